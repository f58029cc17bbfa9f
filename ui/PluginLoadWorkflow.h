#pragma once

#include "ui/MainViewContext.h"
#include "ui/MissingPluginRepair.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// Putting plug-in files into tabs: the chooser for the current tab, the
// choice inside a shell file, drops, a path given from outside, and the New
// Tab, Close Current Tab, New Plugin... and Replace Plugin... commands. The
// repair of plug-ins a restore could not find loads through it. Message
// thread only.
class PluginLoadWorkflow
{
public:
    // What the workflow asks of the rest of the view.
    struct Actions
    {
        std::function<void()> clearHostedEditor;
        std::function<void()> tabAdded;                   // a "not bypassed" entry for it, applied
        std::function<void (int index)> closeSelectedTab; // with the strip's bookkeeping
        std::function<void()> startNewSession;            // New Preset without asking, before a load
        std::function<bool (const char* command)> refuseWhilePresetLoads;
        std::function<bool()> savePreset;                 // true when written
    };

    PluginLoadWorkflow (MainViewContext, Actions);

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
    void newTab();
    void closeCurrentTab();

    MissingPluginRepair& getRepair() noexcept             { return repair; }
    const MissingPluginRepair& getRepair() const noexcept { return repair; }

private:
    void addEmptyTabAndShowIt();

    MainViewContext context;
    Actions actions;
    MissingPluginRepair repair;
};
