#pragma once

#include "ui/MainViewContext.h"
#include "ui/MissingPluginRepair.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class HostedEditorPanel;
class PresetWorkflow;
class TabStrip;

// Putting plug-in files into tabs: the chooser for the current tab, the
// choice inside a shell file, drops, a path given from outside, and the New
// Plugin... and Replace Plugin... commands. The repair of plug-ins a restore
// could not find loads through it. New tabs are the tab strip's, which this
// holds; the strip reaches back only through the view's Replace Plugin slot.
// Message thread only.
class PluginLoadWorkflow
{
public:
    // The parts it works with are the view's, made before it.
    PluginLoadWorkflow (MainViewContext, HostedEditorPanel&, TabStrip&, PresetWorkflow&);

    static juce::String makeShellChoiceLabel (const juce::PluginDescription& type, int index);

    void loadPluginButtonClicked();
    void loadPluginIntoMainSlot();
    bool loadPluginFileIntoCurrentTab (const juce::File& file);
    // Loads into the selected tab and shows the result; nothing when the view
    // went during the load.
    std::optional<bool> loadFileAndRefresh (const juce::File& file, bool markModifiedOnFailure,
                                            const char* loadedLog = nullptr, const char* failedLog = nullptr);
    std::unique_ptr<juce::PluginDescription> choosePluginDescription (const juce::File& file);

    bool isInterestedInFileDrag (const juce::StringArray& files);
    void filesDropped (const juce::StringArray& files, int x, int y);
    bool handleDroppedPluginFile (const juce::File& file, int targetTabIndex);
    int askPluginDropAction (const juce::File& file, int tabIndex);

    bool openPluginInNewTab (const juce::File& file);
    bool openPluginPathExternally (const juce::String& pathText, bool openInNewTab);
    void replacePlugin();
    void newPlugin();
    void newTab();          // the tab strip's
    void closeCurrentTab(); // the tab strip's

    MissingPluginRepair& getRepair() noexcept             { return repair; }
    const MissingPluginRepair& getRepair() const noexcept { return repair; }

private:
    void startNewSession(); // New Preset without asking, before a load

    MainViewContext context;
    HostedEditorPanel& editorPanel;
    TabStrip& tabs;
    PresetWorkflow& presets;
    MissingPluginRepair repair;
};
