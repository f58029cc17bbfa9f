#pragma once

#include "ui/MainViewContext.h"
#include "tools/VstMidiMonitorWindow.h"

class MainViewMenuExtension;
class PresetBrowsing;
class PresetWorkflow;

// The menu bar's menus and their commands: the names, each menu built as it
// opens (so its ticks and enabled states are those of that moment), the item
// IDs and the dispatch of a chosen item; also the Debug switches kept in the
// settings and the MIDI monitor window. The view stays the framework's menu
// bar model and hands each call on. Message thread only.
class MenuModel
{
public:
    // The Recent Presets items are few: their IDs end below 2200, "Delete
    // Current Preset", and load the files they showed when they were built.
    static constexpr int recentPresetsMenuBaseId = 2100;
    static constexpr int maxRecentPresetMenuItems = 10;

    // The view's own commands that menu items start.
    struct Commands
    {
        std::function<void()> newTab, closeCurrentTab, replacePlugin, newPlugin;
        std::function<void()> locateMissingPlugins, addPluginScanFolder, showPluginScanFolders, clearPluginScanFolders;
        std::function<void()> showMidiSettings, sendMidiPanic, toggleRecordingView, showAbout;
        std::function<bool()> recordingPageShown;
        std::function<void()> refreshDirtyUi;
    };

    // The extension may be null (the plug-in build).
    MenuModel (MainViewContext, MainViewMenuExtension*, PresetWorkflow&, PresetBrowsing&, Commands);
    ~MenuModel();

    juce::StringArray getMenuBarNames();
    juce::PopupMenu getMenuForIndex (const juce::String& menuName);
    void menuItemSelected (int menuItemID);

    juce::PopupMenu buildRecentPresetsMenu (int baseId);
    juce::File getRecentPresetForMenuId (int menuItemID, int baseId) const;
    const juce::Array<juce::File>& getRecentPresetMenuFiles() const noexcept { return recentPresetMenuFiles; }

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
    Commands commands;
    juce::Array<juce::File> recentPresetMenuFiles; // item ID base + index
    // Made on first use; its close button only hides it, so it keeps its
    // rows, place and size until the view goes.
    std::unique_ptr<VstMidiMonitorWindow> midiMonitorWindow;
};
