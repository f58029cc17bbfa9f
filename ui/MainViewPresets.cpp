// The main view's handling of whole sessions as preset files: the prompt
// for unsaved changes, Save, Save As, Load, New Preset, Revert and Delete.

#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "ui/PresetSafetyScope.h"
#include "ui/SelvaranPluginEditor.h"
#include "widgets/UiServices.h"
#include "platform/NextEventLoopRound.h"

namespace
{
    // Where the choosers start: the folder of the last preset when that file
    // is still there, else the presets folder.
    juce::File presetStartFolder (const SettingsStore& settings)
    {
        const auto last = settings.getLastPresetPath().trim();

        // The test for an absolute path comes before the File is built, because juce::File expects
        // a full path.
        if (last.isNotEmpty() && juce::File::isAbsolutePath (last))
            if (const juce::File file (last); file.existsAsFile())
                return file.getParentDirectory();

        return getPresetsFolder();
    }

    juce::File withPresetExtension (const juce::File& chosen)
    {
        // The extension test ignores case, so "Lead.XML" stays as it is. "Lead" becomes
        // "Lead.xml", and so does "Lead.v2", because the part after the last dot is replaced.
        return chosen.hasFileExtension ("xml") ? chosen : chosen.withFileExtension (".xml");
    }
}

//==============================================================================
bool MainView::refusePresetCommandWhileLoading (const char* command)
{
    // The load's message pump runs timers, posted messages and input; none of
    // them may start another session change inside the load.
    if (! loadingPreset)
        return false;

    // True tells the calling command to give up at once, before it has changed anything.
    debugLog (juce::String ("[Preset] ") + command + " refused | a preset load is running");
    return true;
}

//==============================================================================
bool MainView::promptToSaveIfNeeded()
{
    // For the caller, false means "do not go on" and true means that the running session may be
    // replaced.
    if (refusePresetCommandWhileLoading ("promptToSaveIfNeeded"))
        return false;

    auto& core = processor.getPluginCore();
    const auto dirty = core.isSessionModified();
    debugLog (juce::String ("[Preset] promptToSaveIfNeeded | dirty=") + trueOrFalse (dirty));

    if (! dirty)
        return true;

    // The prompt waits for its answer, and the view can be deleted in the meantime. Members may be
    // used again only after this pointer has been tested.
    SafePointer<MainView> safeThis (this);
    const auto choice = showUnsavedChangesPrompt (getDialogParent());

    if (safeThis == nullptr)
        return false;

    if (choice == 1)
    {
        debugLog ("[Preset] promptToSaveIfNeeded | user chose discard");
        return true;
    }

    if (choice == 2)
    {
        debugLog ("[Preset] promptToSaveIfNeeded | user chose save");
        // The dirty flag is what counts here, not the returned value: saveSessionToFile clears it
        // only after the file has been written. The pointer is tested first, since a chooser may
        // have been open as well.
        savePreset();

        // A cancelled chooser or a failed write leaves the session dirty, and
        // whatever asked must not go on and throw it away.
        return safeThis != nullptr && ! core.isSessionModified();
    }

    debugLog ("[Preset] promptToSaveIfNeeded | user chose cancel");
    return false;
}

int MainView::showUnsavedChangesPrompt (juce::Component* parent)
{
    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Unsaved Changes";
    question.text = "Save changes to the current preset before continuing?";
    // The order of the buttons sets their result numbers, so moving one means changing the switch
    // below.
    question.buttons = { "Save", "Discard", "Cancel" };
    question.parent = parent;

    // The buttons' result numbers are 1, 2 and 0; ours are 2 save, 1 discard.
    switch (UiServices::prompts().ask (question))
    {
        case 1:  return 2;
        case 2:  return 1;
        // Whatever is neither Save nor Discard counts as cancel, the answer that keeps the
        // session.
        default: return 0;
    }
}

//==============================================================================
bool MainView::savePreset()
{
    debugLog ("[Preset] savePreset requested");

    if (refusePresetCommandWhileLoading ("savePreset"))
        return false;

    auto& core = processor.getPluginCore();
    const auto file = core.getPresetFile();

    // A preset that still has its file is written over without a question; a session with no file,
    // or whose file has gone, goes to Save As.
    if (file.existsAsFile())
    {
        const auto saved = saveSessionToFile (file);
        refreshDirtyUiOnly();
        return saved;
    }

    // The remembered file may be gone and Save As write that very path again:
    // only Save As knows whether it wrote.
    return savePresetAs();
}

bool MainView::savePresetAs()
{
    debugLog ("[Preset] savePresetAs requested");

    if (refusePresetCommandWhileLoading ("savePresetAs"))
        return false;

    const auto current = processor.getPluginCore().getPresetFile();
    // The old name is offered only while its file exists; otherwise the chooser starts with
    // "Untitled.xml".
    const auto startName = current.existsAsFile() ? current.getFileNameWithoutExtension() : juce::String ("Untitled");

    UiServices::ChooserRequest request;
    request.title = "Save Selvaran preset";
    request.initialLocation = presetStartFolder (settings).getChildFile (startName + ".xml");
    request.patterns = "*.xml";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;
    request.parent = getDialogParent();

    // The view may be gone when the chooser returns, so the pointer is tested before settings or
    // the dialog parent are used again.
    SafePointer<MainView> safeThis (this);
    const auto chosen = UiServices::choosers().choose (request);

    if (safeThis == nullptr || chosen.isEmpty() || chosen.getFirst() == juce::File())
        return false;

    // The name can change here: with "Lead" typed, the chooser looked for "Lead", but "Lead.xml"
    // is what gets written.
    const auto target = withPresetExtension (chosen.getFirst());

    // The chooser warned about the name that was typed; the name we write may
    // be another one, and an existing file of that name is not replaced unasked.
    if (target != chosen.getFirst() && target.exists())
    {
        UiServices::Question question;
        question.icon = juce::MessageBoxIconType::WarningIcon;
        question.title = "Replace Preset";
        question.text = "Presets are saved as \"" + target.getFileName() + "\", which already exists in\n"
                        + target.getParentDirectory().getFullPathName() + "\n\nReplace it?";
        question.buttons = { "Replace", "Cancel" };
        question.parent = getDialogParent();

        const auto answer = UiServices::prompts().ask (question);

        if (safeThis == nullptr)
            return false;

        if (answer != 1)
        {
            debugLog ("[Preset] savePresetAs cancelled | not replacing " + target.getFullPathName());
            return false;
        }
    }

    // Returns the outcome of the write itself, which savePreset passes on to its own caller.
    const auto success = saveSessionToFile (target);
    debugLog (juce::String ("[Preset] savePresetAs completed | success=") + trueOrFalse (success) + " | hosted editor preserved");
    return success;
}

bool MainView::saveSessionToFile (const juce::File& file)
{
    debugLog ("[Preset] saveSessionToFile | file=" + file.getFullPathName());

    if (refusePresetCommandWhileLoading ("saveSessionToFile"))
        return false;

    auto& core = processor.getPluginCore();

    // Goes before buildSessionState, so that the size is already in the core when the state is
    // gathered. Outside the routing view the size held by the core is left alone.
    if (showingRoutingView())
        if (auto* editor = findParentComponentOfClass<SelvaranPluginEditor>())
            core.setSavedWindowSize (editor->getWidth(), editor->getHeight());

    SessionState session;
    session.hostTempoBpm = 120.0;

    {
        // The braces end the scope before the file is written, so that slow disk work does not
        // keep the audio thread waiting.
        const PresetSafetyScope scope (processor, "Save Preset State");
        session = core.buildSessionState();
    }

    // Name and tempo are set after the build because its result replaces the whole session object,
    // the 120 from above included. A file "Lead.xml" gives the name "Lead".
    session.name = file.getFileNameWithoutExtension();
    session.hostTempoBpm = menuExtension != nullptr ? menuExtension->getTempoBpm() : 120.0;

    if (! PresetFile::writePresetFile (session, file))
    {
        // The preset file, the dirty flag and the settings stay as they were.
        debugLog ("[Preset] saveSessionToFile failed");
        core.setStatusText ("Preset save failed");
        refreshDirtyUiOnly();
        return false;
    }

    debugLog ("[Preset] saveSessionToFile success");
    // Reached only after a successful write, so the remembered file and the recent list do not
    // point to a preset that failed to save.
    core.setPresetFile (file);
    settings.setLastPresetPath (file.getFullPathName());
    settings.addRecentPreset (file.getFullPathName());
    core.clearSessionModified();
    core.setStatusText ("Preset saved");
    // Comes after the flag has been cleared, so that changes reported in the wake of the save do
    // not mark the session as modified straight away.
    core.suppressDirtyTrackingFor (2500);
    // Keeps the stored state level with the core, so that the save itself is not taken for a later
    // change.
    lastDirtyState = core.isSessionModified();
    refreshDirtyUiOnly();
    return true;
}

//==============================================================================
void MainView::loadPresetFromFile()
{
    if (refusePresetCommandWhileLoading ("loadPresetFromFile"))
        return;

    debugLog ("[Preset] loadPresetFromFile chooser opened");

    UiServices::ChooserRequest request;
    request.title = "Load Selvaran preset";
    request.initialLocation = presetStartFolder (settings);
    request.patterns = "*.xml";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    request.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    const auto chosen = UiServices::choosers().choose (request);

    // A cancelled chooser leaves the session as it is. The result of the load can be ignored
    // because loadSessionFromFile reports its own failures.
    if (safeThis != nullptr && ! chosen.isEmpty() && chosen.getFirst() != juce::File())
        loadSessionFromFile (chosen.getFirst());
}

bool MainView::loadSessionFromFile (const juce::File& file)
{
    // The load runs in steps: read the file, show the waiting panel, take the old editor away,
    // restore the session, then queue the refresh. True means that the session was restored; the
    // view itself catches up later.
    if (loadingPreset)
    {
        debugLog ("[Preset] loadSessionFromFile refused | a preset load is running | file=" + file.getFullPathName());
        return false;
    }

    debugLog ("[Preset] loadSessionFromFile | file=" + file.getFullPathName());

    auto& core = processor.getPluginCore();
    SessionState session;
    session.hostTempoBpm = 120.0;
    juce::StringArray warnings;
    SafePointer<MainView> safeThis (this);

    // The whole file is read into a local session first, so a bad file is found before the editor
    // or the tabs are touched.
    if (! PresetFile::readPresetFile (file, session, warnings))
    {
        // Nothing of the running session has been touched.
        debugLog ("[Preset] loadSessionFromFile failed during parse/load");
        buildPresetLoadReport (file, session, warnings, false,
                               "The preset file could not be read or was not a valid Selvaran preset.");
        core.setStatusText ("Preset load failed");
        refreshDirtyUiOnly();
        // Posted, so that the caller gets its false before the dialog opens.
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->showPresetLoadReportDialog (false);
        });
        return false;
    }

    // Set only after the file has been read, so the early return above has nothing to undo. From
    // here on the other preset commands are refused until the flag is cleared near the end.
    loadingPreset = true;

    // Noted before the page and the visibilities change. A load started from the recording view
    // leaves that view in front and shows no loading panel over it.
    const auto recordingVisible = showingRecordingView();
    dismissMidiAssignmentsPopup();
    if (! recordingVisible)
        page = Page::plugin;
    // The bypass and solo states belong to the tabs about to be replaced; runDeferredPresetRefresh
    // loads the flags again after a success.
    bypassAndSolo.clear();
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

    // Lets the "Loading Preset..." panel reach the screen.
    {
        const NextEventLoopRound::NestedLoopScope nested;
        // Running the loop for up to 10 ms delivers other messages besides the repaint. One of
        // them may delete the view, which is why the pointer is tested next.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    if (safeThis == nullptr)
    {
        // The window closed meanwhile: the running session stays as it was.
        debugLog ("[Preset] loadSessionFromFile abandoned | view closed before the restore");
        return false;
    }

    // The engine builds the new tabs while the old ones play and holds the
    // callback lock only while it swaps them, so no scope is held here: one
    // would hold the audio thread for the whole restore.
    clearHostedEditor();
    // Collected apart and then added behind the warnings from reading, so that the report covers
    // both stages.
    juce::StringArray restoreWarnings;
    const auto success = core.restoreSessionState (session, restoreWarnings);
    warnings.addArray (restoreWarnings);

    // Stays true after a failure, so the report is shown then; after a success it depends on
    // whether the report has issues.
    auto showReport = true;

    if (success)
    {
        if (menuExtension != nullptr)
            menuExtension->setTempoBpm (session.hostTempoBpm);

        // The report has to be built before presetLoadReportHasIssues is asked below.
        buildPresetLoadReport (file, session, warnings, true, {});

        if (warnings.isEmpty())
            debugLog ("[Preset] loadSessionFromFile success");
        else
            debugLog ("[Preset] loadSessionFromFile success with warnings | count=" + juce::String (warnings.size()));

        core.setPresetFile (file);
        settings.setLastPresetPath (file.getFullPathName());
        settings.addRecentPreset (file.getFullPathName());
        // Comes after the restore, so that changes made by loading do not count as the user's own
        // and bring up the prompt for unsaved changes.
        core.clearSessionModified();
        core.setStatusText (warnings.isEmpty() ? "Preset loaded" : "Preset loaded with warnings");
        lastDirtyState = core.isSessionModified();
        showReport = core.presetLoadReportHasIssues();
    }
    else
    {
        debugLog ("[Preset] loadSessionFromFile failed during restoreSessionData");
        buildPresetLoadReport (file, session, warnings, false, "The preset was parsed, but the session could not be restored.");
        // The preset file, the recent list and the dirty flag are not touched in this branch. The
        // refresh below still runs, because the editor has already been removed and the loading
        // panel may be showing.
        core.setStatusText ("Preset load failed");
    }

    // Cleared before the refresh is queued, so that commands are accepted again by the time it
    // runs.
    loadingPreset = false;

    debugLog (juce::String ("[Preset] deferred preset UI refresh queued | success=") + trueOrFalse (success));

    // The refresh attaches the new tab's editor, and a VST3 plug-in made
    // with the framework then takes all its descriptors out of our event
    // loop and puts them back. A round the chooser or the short loop above
    // has run in may still call the ones taken out, once freed; a posted
    // message can still run in this round, so it waits for a later one.
    const auto refresh = [safeThis, success, showReport]
    {
        if (safeThis != nullptr)
            safeThis->runDeferredPresetRefresh (success, showReport);
    };

    // When a later round cannot be arranged, a posted message takes its place; without it the view
    // would stay on the loading panel.
    if (! NextEventLoopRound::call (refresh))
        juce::MessageManager::callAsync (refresh);

    return success;
}

void MainView::runDeferredPresetRefresh (bool success, bool showReport)
{
    debugLog (juce::String ("[Preset] deferred preset UI refresh begin | success=") + trueOrFalse (success));
    // Runs after a failed restore too, since the load has changed the page and hidden views in
    // either case.
    refreshFromCore();
    repaint();

    if (success)
    {
        loadTabBypassFlags();
        // A startup report still waiting is dropped: the session it was about has been replaced.
        pendingStartupReport = false;
        startupReportTicks = 0;
    }

    debugLog (juce::String ("[Preset] deferred preset UI refresh complete | success=") + trueOrFalse (success));

    // Last, so that the view behind the dialog already shows the outcome of the load.
    if (showReport)
        showPresetLoadReportDialog (false);
}

//==============================================================================
void MainView::queueNewPreset()
{
    if (refusePresetCommandWhileLoading ("queueNewPreset"))
        return;

    debugLog ("[Preset] New Preset operation queued");

    SafePointer<MainView> safeThis (this);
    // Posted, so that the click or menu command behind it has returned before the editor and the
    // tabs are torn down. createNewPreset tests for a running load again, because one may have
    // begun in between.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis == nullptr)
            return;

        debugLog ("[Preset] queued New Preset operation begin");
        safeThis->createNewPreset (true);
    });
}

void MainView::createNewPreset (bool scheduleUiReset)
{
    // Asks nothing about unsaved changes, so a caller that wants to keep them has to prompt first.
    // With scheduleUiReset false the caller must also refresh the view itself.
    if (refusePresetCommandWhileLoading ("createNewPreset"))
        return;

    auto& core = processor.getPluginCore();
    debugLog ("[Preset] createNewPreset requested");
    debugLog ("[PresetTeardown] 00 New Preset teardown begin");

    // The editor goes first and without the lock: only the tear-down of the
    // tabs keeps the audio thread waiting.
    clearHostedEditor();
    debugLog ("[PresetTeardown] 09 editor clear returned to New Preset");

    bypassAndSolo.clear();
    debugLog ("[PresetTeardown] 10 core reset begin");

    {
        // The scope covers the reset alone and ends with these braces, before the file, the tempo
        // and the page are dealt with.
        const PresetSafetyScope scope (processor, "New Preset");
        core.resetSession();
    }

    debugLog ("[PresetTeardown] 19 core reset returned");

    // With no file remembered, the next Save goes to Save As and cannot overwrite the previous
    // preset.
    core.setPresetFile ({});
    // Follows the reset, so that emptying the session does not itself count as an unsaved change.
    core.clearSessionModified();
    if (menuExtension != nullptr)
        menuExtension->setTempoBpm (menuExtension->getDefaultTempoBpm());
    pendingStartupReport = false;
    startupReportTicks = 0;
    // Only the routing view is left for the plug-in page; a recording view stays open.
    if (showingRoutingView())
        page = Page::plugin;

    if (! scheduleUiReset)
    {
        debugLog ("[PresetTeardown] 20 deferred UI reset skipped | caller will refresh");
        return;
    }

    debugLog ("[PresetTeardown] 20 deferred UI reset scheduled");
    SafePointer<MainView> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->runDeferredNewPresetUiReset();
    });
}

void MainView::runDeferredNewPresetUiReset()
{
    debugLog ("[PresetTeardown] 21 deferred UI reset begin");
    debugLog ("[PresetTeardown] 22 refreshFromCore begin");

    {
        // The flag is set for the length of this refresh only and goes back to its former value at
        // the brace.
        const juce::ScopedValueSetter<bool> resetting (resettingUi, true);
        refreshFromCore();
    }

    debugLog ("[PresetTeardown] 23 refreshFromCore returned");
    repaint();
    loadTabBypassFlags();

    debugLog ("[PresetTeardown] 24 delayed default editor resize scheduled");
    SafePointer<MainView> safeThis (this);
    // The resize comes 150 ms after the refresh. The view may close or the session may change in
    // that time, hence the pointer here and the tests in runDelayedDefaultEditorResize.
    juce::Timer::callAfterDelay (150, [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->runDelayedDefaultEditorResize();
    });

    debugLog ("[PresetTeardown] 26 deferred UI reset complete");
}

void MainView::runDelayedDefaultEditorResize()
{
    if (showingRecordingView())
    {
        debugLog ("[PresetTeardown] 25 delayed default editor resize skipped | Recording View visible");
        return;
    }

    auto& core = processor.getPluginCore();

    // A new session has one tab and no plug-in. If the user has loaded a plug-in or added a tab
    // during the delay, the window keeps its present size.
    if (core.getSelectedInstance() != nullptr || core.getNumTabs() != 1)
    {
        debugLog ("[PresetTeardown] 25 delayed default editor resize skipped | state changed");
        return;
    }

    if (auto* editor = findParentComponentOfClass<SelvaranPluginEditor>())
    {
        debugLog ("[PresetTeardown] 25 delayed default editor resize begin");
        editor->setSize (SelvaranPluginEditor::defaultWidth, SelvaranPluginEditor::defaultHeight);
        debugLog ("[PresetTeardown] 25 delayed default editor resize returned");
    }
}

//==============================================================================
void MainView::reloadCurrentPreset()
{
    debugLog ("[Preset] reloadCurrentPreset requested");

    if (refusePresetCommandWhileLoading ("reloadCurrentPreset"))
        return;

    dismissMidiAssignmentsPopup();

    auto& core = processor.getPluginCore();
    // A copy taken before the question, so the preset named in the dialog is the one reloaded,
    // even if the core's preset file changes meanwhile.
    const auto file = core.getPresetFile();

    // A remembered path whose file has gone counts as no preset: the session is kept and only the
    // status text says so.
    if (! file.existsAsFile())
    {
        debugLog ("[Preset] reloadCurrentPreset | no saved preset file exists");
        core.setStatusText ("No saved preset to reload");
        refreshDirtyUiOnly();
        repaint();
        return;
    }

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Revert Preset";
    question.text = "Discard all unsaved changes and reload \"" + file.getFileNameWithoutExtension() + "\"?";
    question.buttons = { "Revert Changes", "Cancel" };
    question.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    const auto answer = UiServices::prompts().ask (question);

    if (safeThis == nullptr)
        return;

    if (answer == 1)
    {
        debugLog ("[Preset] reloadCurrentPreset | user confirmed | file=" + file.getFullPathName());
        // Takes the normal load path, so a file that cannot be read leaves the running session and
        // its changes in place.
        loadSessionFromFile (file);
    }
    else
    {
        debugLog ("[Preset] reloadCurrentPreset | user cancelled");
    }
}

void MainView::deleteCurrentPreset()
{
    auto& core = processor.getPluginCore();
    const auto file = core.getPresetFile();

    // Without a file on disk the command ends silently; there is nothing to ask about.
    if (! file.existsAsFile() || refusePresetCommandWhileLoading ("deleteCurrentPreset"))
        return;

    debugLog ("[Preset] deleteCurrentPreset requested | file=" + file.getFullPathName());

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Delete Current Preset";
    question.text = "Delete preset file?\n\n" + file.getFullPathName();
    question.buttons = { "Delete", "Cancel" };
    question.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    const auto answer = UiServices::prompts().ask (question);

    if (safeThis == nullptr || answer != 1)
        return;

    // The file goes first. If that fails, the session and its editor are still whole, and only the
    // status text changes.
    if (! file.deleteFile())
    {
        debugLog ("[Preset] deleteCurrentPreset failed");
        core.setStatusText ("Preset delete failed");
        refreshDirtyUiOnly();
        return;
    }

    debugLog ("[Preset] deleteCurrentPreset success");
    // Removed before the scope is entered, as in createNewPreset, so that closing the editor does
    // not hold up the audio thread.
    clearHostedEditor();

    {
        // Only the engine's change holds the lock; settings and the view follow.
        const PresetSafetyScope scope (processor, "Delete Preset");

        // The question may have been open for a while. The remembered path is forgotten only if it
        // is still the file just deleted.
        if (core.getPresetFile() == file)
            core.setPresetFile ({});

        core.resetSession();
    }

    // Works only after the deletion: the path now counts as missing and drops out of the recent
    // list.
    settings.removeMissingRecentPresets();
    pendingStartupReport = false;
    startupReportTicks = 0;
    core.setStatusText ("Preset deleted");

    // The window is resized and refreshed directly here, without the posted message and the 150 ms
    // delay of New Preset.
    if (auto* editor = findParentComponentOfClass<SelvaranPluginEditor>())
        editor->setSize (SelvaranPluginEditor::defaultWidth, SelvaranPluginEditor::defaultHeight);

    refreshFromCore();
    repaint();
}

