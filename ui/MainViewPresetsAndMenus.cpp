// The view's parts and its preset and menu members: it makes the parts, and
// hands each preset and menu call on.

#include "MainView.h"

#include "engine/PluginProcessor.h"
#include "ui/MenuModel.h"
#include "ui/PresetBrowsing.h"
#include "ui/PresetWorkflow.h"
#include "ui/TabStrip.h"

//==============================================================================
void MainView::makeParts()
{
    // Each part gets the ones made before it; the slots left are the view's
    // own work, and the two calls back over a cycle (Replace Plugin from the
    // tab menu, Locate Missing Plugins from the load report).
    tabBar = std::make_unique<TabStrip> (makeContext(), bypassAndSolo, hostedEditorContainer, TabStrip::Actions {
        [this] { replacePlugin(); },
        [this] { hidePointerEditOverlay(); },
        [this] { hideRecordingView(); },
        [this] { page = Page::plugin; },
        [this] { updatePointerEditOverlay(); },
        [this] { toolbar.repaint(); } });

    // The order of these statements matters: *tabBar is dereferenced here, so the tab strip has to
    // exist first, and the later parts take *presets in the same way. Moving a part above one it
    // is given would dereference an empty pointer. The actions capture the bare this pointer, so
    // they may run only while the view is alive.
    presets = std::make_unique<PresetWorkflow> (makeContext(), menuExtension, bypassAndSolo, hostedEditorContainer, *tabBar,
                                                PresetWorkflow::Actions {
        [this] { refreshDirtyUiOnly(); },
        [this] { showPresetLoadingPanel(); },
        [this]
        {
            // The setter puts resettingUi back to its former value when the lambda ends, even on
            // an early exit, so the flag covers exactly this one refresh.
            const juce::ScopedValueSetter<bool> resetting (resettingUi, true);
            refreshFromCore();
        },
        [this] { return showingRoutingView(); },
        [this] { return showingRecordingView(); },
        [this] { if (showingRoutingView()) page = Page::plugin; },
        [this] (bool pending) { pendingStartupReport = pending; startupReportTicks = 0; },
        [this] { lastDirtyState = processor.getPluginCore().isSessionModified(); },
        [this] { locateMissingPlugins(); } });

    // A plug-in load is given both the tab strip and the preset workflow, so it can only be made
    // after those two.
    pluginLoading = std::make_unique<PluginLoadWorkflow> (makeContext(), hostedEditorContainer, *tabBar, *presets);

    // The browsing part is handed the preset workflow made above and, as its one call back, the
    // refresh of the unsaved-changes display.
    presetBrowsing = std::make_unique<PresetBrowsing> (makeContext(), presetComboBox, *presets, PresetBrowsing::Actions {
        [this] { refreshDirtyUiOnly(); } });

    // The menu model comes last because it takes all four parts made before it. Its commands are
    // the entries that the view carries out itself.
    menus = std::make_unique<MenuModel> (makeContext(), menuExtension, *presets, *presetBrowsing, *tabBar, *pluginLoading,
                                         MenuModel::Commands {
        [this] { showMidiSettingsDialog(); },
        [this] { sendMidiPanic(); },
        [this] { toggleRecordingView(); },
        [this] { showAboutDialog(); },
        [this] { return showingRecordingView(); },
        [this] { refreshDirtyUiOnly(); } });
}

// Puts the view into its waiting state by switching child components on and off. An open recording
// view stays in front and keeps its page; otherwise the view goes to the plug-in page and shows
// the message there.
void MainView::showPresetLoadingPanel()
{
    // Read once at the start, so that the page, the label and the editor area below all follow the
    // same answer.
    const auto recordingVisible = showingRecordingView();
    dismissMidiAssignmentsPopup();
    if (! recordingVisible)
        page = Page::plugin;
    loadPluginButton.setVisible (false);
    // The text is set even when the label stays hidden behind the recording view. No notification
    // is sent, so label listeners do not take it for an edit.
    statusLabel.setText ("Loading Preset...\n\nPlease wait...", juce::dontSendNotification);
    statusLabel.setVisible (! recordingVisible);
    // The editor area and the label share one condition: both show, or neither does.
    hostedEditorContainer.setVisible (! recordingVisible);
    if (recordingVisible)
        recordingView.toFront (false);
    // The routing and macro views are hidden in both cases, unlike the recording view.
    routingView.setVisible (false);
    macroMappingsView.setVisible (false);
    // Changing visibility does not lay out the children again by itself, so the layout is run by
    // hand before the repaint is requested.
    resized();
    repaint();
}

//==============================================================================
bool MainView::refusePresetCommandWhileLoading (const char* command) { return presets->refuseWhileLoading (command); }
// Like the other forwarders that use presets, this needs makeParts to have run, since the pointer
// is not checked. The result comes back unchanged.
bool MainView::promptToSaveIfNeeded()                        { return presets->promptToSaveIfNeeded(); }
// Called through the class and not through presets, so this one works without a workflow object.
int MainView::showUnsavedChangesPrompt (juce::Component* p)  { return PresetWorkflow::showUnsavedChangesPrompt (p); }
bool MainView::savePreset()                                  { return presets->savePreset(); }
bool MainView::savePresetAs()                                { return presets->savePresetAs(); }
bool MainView::saveSessionToFile (const juce::File& file)    { return presets->saveSessionToFile (file); }
void MainView::loadPresetFromFile()                          { presets->loadPresetFromFile(); }
bool MainView::loadSessionFromFile (const juce::File& file)  { return presets->loadSessionFromFile (file); }
void MainView::queueNewPreset()                              { presets->queueNewPreset(); }
// The flag goes through as given; the view schedules no reset of its own here.
void MainView::createNewPreset (bool scheduleUiReset)        { presets->createNewPreset (scheduleUiReset); }
void MainView::reloadCurrentPreset()                         { presets->reloadCurrentPreset(); }
void MainView::deleteCurrentPreset()                         { presets->deleteCurrentPreset(); }

// The view adds nothing to the report: file, session, warnings and outcome reach the workflow as
// they came.
void MainView::buildPresetLoadReport (const juce::File& file, const SessionState& session, const juce::StringArray& warnings,
                                      bool success, const juce::String& failureText)
{
    presets->buildPresetLoadReport (file, session, warnings, success, failureText);
}
void MainView::buildCurrentSessionReport()                   { presets->buildCurrentSessionReport(); }
void MainView::showPresetLoadReportDialog (bool manual)      { presets->showPresetLoadReportDialog (manual); }
void MainView::queueStartupReportIfNeeded()                  { presets->queueStartupReportIfNeeded(); }

//==============================================================================
void MainView::loadRecentPreset (int menuItemID)             { presetBrowsing->loadRecentPreset (menuItemID); }
juce::PopupMenu MainView::rebuildPresetsMenu()               { return presetBrowsing->rebuildPresetsMenu(); }
// visited is passed on by reference, so whatever the callee adds to it remains in the caller's
// array for the next call.
bool MainView::addPresetFolderToMenu (juce::PopupMenu& menu, const juce::File& folder, juce::StringArray& visited, int depth)
{
    return presetBrowsing->addPresetFolderToMenu (menu, folder, visited, depth);
}
void MainView::loadPresetsMenuItem (int menuItemID)          { presetBrowsing->loadPresetsMenuItem (menuItemID); }
void MainView::rebuildPresetDropdown()                       { presetBrowsing->rebuildPresetDropdown(); }
void MainView::handlePresetSelection()                       { presetBrowsing->handlePresetSelection(); }
void MainView::openPresetsFolder()                           { presetBrowsing->openPresetsFolder(); }
void MainView::backupPresets()                               { presetBrowsing->backupPresets(); }

//==============================================================================
juce::StringArray MainView::getMenuBarNames()                { return menus->getMenuBarNames(); }
// The menu's position is dropped and only its name decides, so a menu can be moved along the bar
// freely, but its name has to agree with the one getMenuBarNames gives.
juce::PopupMenu MainView::getMenuForIndex (int, const juce::String& menuName) { return menus->getMenuForIndex (menuName); }
// The index of the top-level menu is dropped, so an item ID must identify its command without help
// from the menu it sits in.
void MainView::menuItemSelected (int menuItemID, int)        { menus->menuItemSelected (menuItemID); }
// This and the lookup below go straight to the browsing part, not through the menu model. The base
// ID is the caller's choice and is passed to both.
juce::PopupMenu MainView::buildRecentPresetsMenu (int baseId) { return presetBrowsing->buildRecentPresetsMenu (baseId); }
juce::File MainView::getRecentPresetForMenuId (int menuItemID, int baseId) const
{
    return presetBrowsing->getRecentPresetForMenuId (menuItemID, baseId);
}
void MainView::showInstructions()                            { menus->showInstructions(); }
