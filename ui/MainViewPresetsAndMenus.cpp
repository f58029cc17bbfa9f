// The view's preset and menu members: it makes its preset workflow, the
// browsing beside it and the menu model over both, and hands each call on.

#include "MainView.h"

#include "engine/PluginProcessor.h"
#include "ui/MenuModel.h"
#include "ui/PresetBrowsing.h"
#include "ui/PresetWorkflow.h"

//==============================================================================
void MainView::makePresetsAndMenus()
{
    // The parts are the view's own and go with it: the view is there
    // whenever they call it back.
    presets = std::make_unique<PresetWorkflow> (makeContext(), menuExtension, bypassAndSolo, PresetWorkflow::Actions {
        [this] { clearHostedEditor(); },
        [this] { refreshDirtyUiOnly(); },
        [this] { loadTabBypassFlags(); },
        [this] { dismissMidiAssignmentsPopup(); },
        [this] { showPresetLoadingPanel(); },
        [this]
        {
            const juce::ScopedValueSetter<bool> resetting (resettingUi, true);
            refreshFromCore();
        },
        [this] { return showingRoutingView(); },
        [this] { return showingRecordingView(); },
        [this] { if (showingRoutingView()) page = Page::plugin; },
        [this] (bool pending) { pendingStartupReport = pending; startupReportTicks = 0; },
        [this] { lastDirtyState = processor.getPluginCore().isSessionModified(); },
        [this] { locateMissingPlugins(); } });

    presetBrowsing = std::make_unique<PresetBrowsing> (makeContext(), presetComboBox, PresetBrowsing::Actions {
        [this] { return promptToSaveIfNeeded(); },
        [this] (const juce::File& file) { return loadSessionFromFile (file); },
        [this] { queueNewPreset(); },
        [this] { refreshDirtyUiOnly(); },
        [this] (int menuItemID) { return getRecentPresetForMenuId (menuItemID, MenuModel::recentPresetsMenuBaseId); } });

    menus = std::make_unique<MenuModel> (makeContext(), menuExtension, *presets, *presetBrowsing, MenuModel::Commands {
        [this] { newTab(); },
        [this] { closeCurrentTab(); },
        [this] { replacePlugin(); },
        [this] { newPlugin(); },
        [this] { locateMissingPlugins(); },
        [this] { addPluginScanFolder(); },
        [this] { showPluginScanFolders(); },
        [this] { clearPluginScanFolders(); },
        [this] { showMidiSettingsDialog(); },
        [this] { sendMidiPanic(); },
        [this] { toggleRecordingView(); },
        [this] { showAboutDialog(); },
        [this] { return showingRecordingView(); },
        [this] { refreshDirtyUiOnly(); } });
}

void MainView::showPresetLoadingPanel()
{
    const auto recordingVisible = showingRecordingView();
    dismissMidiAssignmentsPopup();
    if (! recordingVisible)
        page = Page::plugin;
    loadPluginButton.setVisible (false);
    statusLabel.setText ("Loading Preset...\n\nPlease wait...", juce::dontSendNotification);
    statusLabel.setVisible (! recordingVisible);
    hostedEditorContainer.setVisible (! recordingVisible);
    if (recordingVisible)
        recordingView.toFront (false);
    routingView.setVisible (false);
    macroMappingsView.setVisible (false);
    resized();
    repaint();
}

//==============================================================================
bool MainView::refusePresetCommandWhileLoading (const char* command) { return presets->refuseWhileLoading (command); }
bool MainView::promptToSaveIfNeeded()                        { return presets->promptToSaveIfNeeded(); }
int MainView::showUnsavedChangesPrompt (juce::Component* p)  { return PresetWorkflow::showUnsavedChangesPrompt (p); }
bool MainView::savePreset()                                  { return presets->savePreset(); }
bool MainView::savePresetAs()                                { return presets->savePresetAs(); }
bool MainView::saveSessionToFile (const juce::File& file)    { return presets->saveSessionToFile (file); }
void MainView::loadPresetFromFile()                          { presets->loadPresetFromFile(); }
bool MainView::loadSessionFromFile (const juce::File& file)  { return presets->loadSessionFromFile (file); }
void MainView::queueNewPreset()                              { presets->queueNewPreset(); }
void MainView::createNewPreset (bool scheduleUiReset)        { presets->createNewPreset (scheduleUiReset); }
void MainView::reloadCurrentPreset()                         { presets->reloadCurrentPreset(); }
void MainView::deleteCurrentPreset()                         { presets->deleteCurrentPreset(); }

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
juce::PopupMenu MainView::getMenuForIndex (int, const juce::String& menuName) { return menus->getMenuForIndex (menuName); }
void MainView::menuItemSelected (int menuItemID, int)        { menus->menuItemSelected (menuItemID); }
juce::PopupMenu MainView::buildRecentPresetsMenu (int baseId) { return menus->buildRecentPresetsMenu (baseId); }
juce::File MainView::getRecentPresetForMenuId (int menuItemID, int baseId) const
{
    return menus->getRecentPresetForMenuId (menuItemID, baseId);
}
void MainView::showInstructions()                            { menus->showInstructions(); }
