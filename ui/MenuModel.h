#pragma once

#include "ui/MainViewContext.h"
#include "ui/PresetBrowsing.h"
#include "tools/VstMidiMonitorWindow.h"

class MainViewMenuExtension;
class PluginLoadWorkflow;
class PresetWorkflow;
class TabStrip;

// The menu bar's menus and their commands: the names, each menu built as it
// opens (so its ticks and enabled states are those of that moment), the item
// IDs and the dispatch of a chosen item; also the Debug switches kept in the
// settings and the MIDI monitor window. The view stays the framework's menu
// bar model and hands each call on. Message thread only.
class MenuModel
{
public:
    // The Recent Presets items are the browsing's; these are its numbers.
    static constexpr int recentPresetsMenuBaseId = PresetBrowsing::recentPresetsMenuBaseId;
    static constexpr int maxRecentPresetMenuItems = PresetBrowsing::maxRecentPresetMenuItems;

    // The view's own commands that menu items start.
    struct Commands
    {
        std::function<void()> showMidiSettings, sendMidiPanic, toggleRecordingView, showAbout;
        std::function<bool()> recordingPageShown;
        std::function<void()> refreshDirtyUi;
    };

    // The extension may be null (the plug-in build). The other parts the
    // items reach are the view's, made before the menus.
    MenuModel (MainViewContext, MainViewMenuExtension*, PresetWorkflow&, PresetBrowsing&, TabStrip&, PluginLoadWorkflow&,
               Commands);
    ~MenuModel();

    juce::StringArray getMenuBarNames();
    juce::PopupMenu getMenuForIndex (const juce::String& menuName);
    void menuItemSelected (int menuItemID);

    // The Recent Presets table lives in the browsing.
    juce::PopupMenu buildRecentPresetsMenu (int baseId);
    juce::File getRecentPresetForMenuId (int menuItemID, int baseId) const;

    VstMidiMonitorWindow* getMidiMonitorWindow() const noexcept { return midiMonitorWindow.get(); }
    void showInstructions();

private:
    juce::PopupMenu buildFileMenu();
    juce::PopupMenu buildMidiMenu();
    juce::PopupMenu buildOptionsMenu();
    juce::PopupMenu buildHelpMenu();
    void runMenuCommand (int menuItemID);
    void toggleDebugLogging();
    void toggleAdvancedDebugLogging();
    void showMidiMonitor();
    void showPointerControlSettings (float laneTolerance);

    MainViewContext context;
    MainViewMenuExtension* menuExtension = nullptr;
    PresetWorkflow& presets;
    PresetBrowsing& browsing;
    TabStrip& tabs;
    PluginLoadWorkflow& pluginLoading;
    Commands commands;
    // Made on first use; its close button only hides it, so it keeps its
    // rows, place and size until the view goes.
    std::unique_ptr<VstMidiMonitorWindow> midiMonitorWindow;
};
