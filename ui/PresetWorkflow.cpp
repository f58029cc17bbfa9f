// Whole sessions as preset files: the prompt for unsaved changes, Save,
// Save As, Load, New Preset, Revert and Delete; and the report of the last
// restore, which a load builds and shows.

#include "PresetWorkflow.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "ui/BypassAndSoloMirror.h"
#include "ui/HostedEditorPanel.h"
#include "ui/MainViewMenuExtension.h"
#include "ui/PresetLoadReport.h"
#include "ui/PresetSafetyScope.h"
#include "ui/TabStrip.h"
#include "widgets/UiServices.h"
#include "platform/NextEventLoopRound.h"

namespace
{
    // Where the choosers start: the folder of the last preset when that file
    // is still there, else the presets folder.
    juce::File presetStartFolder (const SettingsStore& settings)
    {
        const auto last = settings.getLastPresetPath().trim();

        // The absolute-path test comes before the juce::File is built, because its constructor
        // asserts on a relative path.
        if (last.isNotEmpty() && juce::File::isAbsolutePath (last))
            if (const juce::File file (last); file.existsAsFile())
                return file.getParentDirectory();

        return getPresetsFolder();
    }

    // The extension test ignores case, so "Lead.XML" stays as it is. Otherwise whatever follows
    // the last dot is replaced: "Lead" and "Lead.v2" both become "Lead.xml", which is why the
    // result can name a file the user never typed.
    juce::File withPresetExtension (const juce::File& chosen)
    {
        return chosen.hasFileExtension ("xml") ? chosen : chosen.withFileExtension (".xml");
    }
}

//==============================================================================
PresetWorkflow::PresetWorkflow (MainViewContext c, MainViewMenuExtension* extension, BypassAndSoloMirror& mirror,
                                HostedEditorPanel& panel, TabStrip& tabStrip, Actions a)
    : context (std::move (c)), menuExtension (extension), bypassAndSolo (mirror), editorPanel (panel), tabs (tabStrip),
      actions (std::move (a))
{
}

//==============================================================================
bool PresetWorkflow::refuseWhileLoading (const char* command)
{
    // The load's message pump runs timers, posted messages and input; none of
    // them may start another session change inside the load.
    if (! loadingPreset)
        return false;

    debugLog (juce::String ("[Preset] ") + command + " refused | a preset load is running");
    return true;
}

//==============================================================================
bool PresetWorkflow::promptToSaveIfNeeded()
{
    // False means "do not go on", just as for a cancelled prompt, so a caller needs no case of its
    // own for a running load.
    if (refuseWhileLoading ("promptToSaveIfNeeded"))
        return false;

    auto& core = context.processor.getPluginCore();
    const auto dirty = core.isSessionModified();
    debugLog (juce::String ("[Preset] promptToSaveIfNeeded | dirty=") + trueOrFalse (dirty));

    if (! dirty)
        return true;

    // The view can be closed while the prompt is open. From here on the pointer is tested before
    // anything of this object or the engine is used again.
    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    const auto choice = showUnsavedChangesPrompt (context.dialogParent());

    if (safeView == nullptr)
        return false;

    if (choice == 1)
    {
        debugLog ("[Preset] promptToSaveIfNeeded | user chose discard");
        return true;
    }

    if (choice == 2)
    {
        debugLog ("[Preset] promptToSaveIfNeeded | user chose save");
        // The return value is not needed: saveSessionToFile() clears the modified flag only once
        // the file is written, and that flag is what the test below reads.
        savePreset();

        // A cancelled chooser or a failed write leaves the session dirty, and
        // whatever asked must not go on and throw it away.
        return safeView != nullptr && ! core.isSessionModified();
    }

    debugLog ("[Preset] promptToSaveIfNeeded | user chose cancel");
    return false;
}

// Gives 2 for save, 1 for discard and 0 for anything else, so an answer that is neither of the
// first two buttons counts as cancel.
int PresetWorkflow::showUnsavedChangesPrompt (juce::Component* parent)
{
    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Unsaved Changes";
    question.text = "Save changes to the current preset before continuing?";
    question.buttons = { "Save", "Discard", "Cancel" };
    question.parent = parent;

    // The buttons' result numbers are 1, 2 and 0; ours are 2 save, 1 discard.
    switch (UiServices::prompts().ask (question))
    {
        case 1:  return 2;
        case 2:  return 1;
        default: return 0;
    }
}

//==============================================================================
bool PresetWorkflow::savePreset()
{
    debugLog ("[Preset] savePreset requested");

    if (refuseWhileLoading ("savePreset"))
        return false;

    auto& core = context.processor.getPluginCore();
    const auto file = core.getPresetFile();

    // With its file still on disk the session is written straight over it, without a question. A
    // new session has no file and goes on to Save As.
    if (file.existsAsFile())
    {
        const auto saved = saveSessionToFile (file);
        actions.refreshDirtyUi();
        return saved;
    }

    // The remembered file may be gone and Save As write that very path again:
    // only Save As knows whether it wrote.
    return savePresetAs();
}

bool PresetWorkflow::savePresetAs()
{
    debugLog ("[Preset] savePresetAs requested");

    if (refuseWhileLoading ("savePresetAs"))
        return false;

    const auto current = context.processor.getPluginCore().getPresetFile();
    // Offers the current preset's name while its file exists; a session without one, or whose file
    // has gone, starts as "Untitled.xml".
    const auto startName = current.existsAsFile() ? current.getFileNameWithoutExtension() : juce::String ("Untitled");

    UiServices::ChooserRequest request;
    request.title = "Save Selvaran preset";
    request.initialLocation = presetStartFolder (context.settings).getChildFile (startName + ".xml");
    request.patterns = "*.xml";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;
    request.parent = context.dialogParent();

    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    const auto chosen = UiServices::choosers().choose (request);

    // An empty result is a cancelled chooser. The view is tested first, since it may have been
    // closed while the chooser was open.
    if (safeView == nullptr || chosen.isEmpty() || chosen.getFirst() == juce::File())
        return false;

    const auto target = withPresetExtension (chosen.getFirst());

    // The chooser warned about the name that was typed; the name we write may
    // be another one, and an existing file of that name is not replaced unasked.
    if (target != chosen.getFirst() && target.exists())
    {
        // Example: "Lead.v2" is typed and no such file exists, so the chooser has nothing to warn
        // about, but the write would go to an existing "Lead.xml".
        UiServices::Question question;
        question.icon = juce::MessageBoxIconType::WarningIcon;
        question.title = "Replace Preset";
        question.text = "Presets are saved as \"" + target.getFileName() + "\", which already exists in\n"
                        + target.getParentDirectory().getFullPathName() + "\n\nReplace it?";
        question.buttons = { "Replace", "Cancel" };
        question.parent = context.dialogParent();

        const auto answer = UiServices::prompts().ask (question);

        if (safeView == nullptr)
            return false;

        // Only the first button, "Replace", lets the write go on; every other answer leaves the
        // existing file alone.
        if (answer != 1)
        {
            debugLog ("[Preset] savePresetAs cancelled | not replacing " + target.getFullPathName());
            return false;
        }
    }

    const auto success = saveSessionToFile (target);
    debugLog (juce::String ("[Preset] savePresetAs completed | success=") + trueOrFalse (success) + " | hosted editor preserved");
    return success;
}

// The one place where a session is written, for Save and Save As alike. It takes a snapshot under
// the lock, writes it without the lock, and changes the current file, the recent list and the
// modified flag only after the write has succeeded. It asks nothing about replacing a file: that
// is settled before the call.
bool PresetWorkflow::saveSessionToFile (const juce::File& file)
{
    debugLog ("[Preset] saveSessionToFile | file=" + file.getFullPathName());

    if (refuseWhileLoading ("saveSessionToFile"))
        return false;

    auto& core = context.processor.getPluginCore();

    // The window's size is passed on only while the routing page is shown, so the size of another
    // page is not stored from here. It is set before the snapshot below is taken.
    if (actions.routingPageShown())
        if (auto* editor = context.editorWindow())
            core.setSavedWindowSize (editor->getWidth(), editor->getHeight());

    SessionState session;
    session.hostTempoBpm = 120.0;

    {
        // The scope ends with the snapshot: the slow part, writing to disk, must not keep the
        // audio thread waiting. The session is declared outside the block for that reason.
        const PresetSafetyScope scope (context.processor, "Save Preset State");
        session = core.buildSessionState();
    }

    // The name follows the file: saving to "Lead.xml" names the session "Lead".
    session.name = file.getFileNameWithoutExtension();
    session.hostTempoBpm = menuExtension != nullptr ? menuExtension->getTempoBpm() : 120.0;

    // Must be read before the write, as afterwards nothing tells whether the file was there
    // earlier. The failure notice chooses its wording by it.
    const auto existed = file.existsAsFile();

    if (const auto written = PresetFile::writePresetFile (session, file); written.failed())
    {
        // The preset file, the dirty flag and the settings stay as they were.
        debugLog ("[Preset] saveSessionToFile failed | reason=" + written.getErrorMessage());
        core.setStatusText ("Preset save failed");
        actions.refreshDirtyUi();
        showSaveFailedNotice (file, existed, written.getErrorMessage());
        return false;
    }

    debugLog ("[Preset] saveSessionToFile success");
    // Reached only after a successful write. The modified flag is cleared before the two view
    // callbacks at the end, so that they find the clean state.
    core.setPresetFile (file);
    context.settings.setLastPresetPath (file.getFullPathName());
    context.settings.addRecentPreset (file.getFullPathName());
    core.clearSessionModified();
    core.setStatusText ("Preset saved");
    core.suppressDirtyTrackingFor (2500);
    actions.noteDirtyState();
    actions.refreshDirtyUi();
    return true;
}

void PresetWorkflow::showSaveFailedNotice (const juce::File& file, bool existed, const juce::String& reason)
{
    UiServices::Notice notice;
    notice.icon = juce::MessageBoxIconType::WarningIcon;
    notice.title = "Preset Not Saved";
    notice.text = "The preset \"" + file.getFileName() + "\" could not be saved.\n\nReason: " + reason + "\n\n"
                  + (existed ? "The file on disk was left as it was." : "No file was written.")
                  + " The session keeps its unsaved changes.";
    notice.parent = context.dialogParent();
    UiServices::notices().show (notice);
}

//==============================================================================
void PresetWorkflow::loadPresetFromFile()
{
    // Neither this nor loadSessionFromFile() asks about unsaved changes. A caller that wants to
    // offer saving them has to call promptToSaveIfNeeded() first.
    if (refuseWhileLoading ("loadPresetFromFile"))
        return;

    debugLog ("[Preset] loadPresetFromFile chooser opened");

    UiServices::ChooserRequest request;
    request.title = "Load Selvaran preset";
    request.initialLocation = presetStartFolder (context.settings);
    request.patterns = "*.xml";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    request.parent = context.dialogParent();

    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    const auto chosen = UiServices::choosers().choose (request);

    if (safeView != nullptr && ! chosen.isEmpty() && chosen.getFirst() != juce::File())
        loadSessionFromFile (chosen.getFirst());
}

// Works in steps: read the file, show the loading panel, restore the engine, store a report, then
// queue the refresh of the view. The file is read in full before anything is touched, so an
// unreadable one costs the user nothing. True means the engine has the new session; the view
// follows in a later message, so a caller must not expect the new tabs on screen when this
// returns.
bool PresetWorkflow::loadSessionFromFile (const juce::File& file)
{
    if (loadingPreset)
    {
        debugLog ("[Preset] loadSessionFromFile refused | a preset load is running | file=" + file.getFullPathName());
        return false;
    }

    debugLog ("[Preset] loadSessionFromFile | file=" + file.getFullPathName());

    auto& core = context.processor.getPluginCore();
    SessionState session;
    session.hostTempoBpm = 120.0;
    juce::StringArray warnings;
    juce::Component::SafePointer<juce::Component> safeView (&context.view);

    if (juce::String reason; ! PresetFile::readPresetFile (file, session, warnings, &reason))
    {
        // Nothing of the running session has been touched.
        debugLog ("[Preset] loadSessionFromFile failed during parse/load");
        // The session may hold what was read before the error. With success false the report takes
        // its tab count from that session and not from the engine, whose tabs belong to the
        // session still running.
        buildPresetLoadReport (file, session, warnings, false,
                               "The preset file could not be read or was not a valid Selvaran preset.\n\nReason: " + reason);
        core.setStatusText ("Preset load failed");
        actions.refreshDirtyUi();
        // Posted, so that this call and its caller have returned before the dialog opens. The view
        // may be gone by then, hence the test inside.
        juce::MessageManager::callAsync ([this, safeView]
        {
            if (safeView != nullptr)
                showPresetLoadReportDialog (false);
        });
        return false;
    }

    // Set before the message loop runs below, because whatever is delivered there could start a
    // save, a load or a new preset. The failed read above has returned already and so never leaves
    // the flag set.
    loadingPreset = true;

    bypassAndSolo.clear();
    actions.showLoadingPanel();

    // Lets the "Loading Preset..." panel reach the screen.
    {
        const NextEventLoopRound::NestedLoopScope nested;
        // Runs messages for about 10 ms. Timers, input and a request to close the window can all
        // be handled in that time, so the view has to be tested again afterwards.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // No member is touched on this way out, not even loadingPreset, since this object may have
    // gone along with the view.
    if (safeView == nullptr)
    {
        // The window closed meanwhile: the running session stays as it was.
        debugLog ("[Preset] loadSessionFromFile abandoned | view closed before the restore");
        return false;
    }

    // The engine builds the new tabs while the old ones play and holds the
    // callback lock only while it swaps them, so no scope is held here: one
    // would hold the audio thread for the whole restore.
    editorPanel.clearHostedEditor();
    // Collected in a list of its own and then appended, so the warnings from reading the file are
    // kept and come first in the report.
    juce::StringArray restoreWarnings;
    const auto success = core.restoreSessionState (session, restoreWarnings);
    warnings.addArray (restoreWarnings);

    // A failed restore shows its report whatever it says; a successful one shows it only when the
    // report has issues.
    auto showReport = true;

    if (success)
    {
        if (menuExtension != nullptr)
            menuExtension->setTempoBpm (session.hostTempoBpm);

        // Has to come before presetLoadReportHasIssues() is asked below, which answers for the
        // report stored here.
        buildPresetLoadReport (file, session, warnings, true, {});

        if (warnings.isEmpty())
            debugLog ("[Preset] loadSessionFromFile success");
        else
            debugLog ("[Preset] loadSessionFromFile success with warnings | count=" + juce::String (warnings.size()));

        // Only a restore that worked makes this file the current one, the one savePreset() would
        // write to and Revert would read.
        core.setPresetFile (file);
        context.settings.setLastPresetPath (file.getFullPathName());
        context.settings.addRecentPreset (file.getFullPathName());
        core.clearSessionModified();
        core.setStatusText (warnings.isEmpty() ? "Preset loaded" : "Preset loaded with warnings");
        actions.noteDirtyState();
        showReport = core.presetLoadReportHasIssues();
    }
    else
    {
        debugLog ("[Preset] loadSessionFromFile failed during restoreSessionData");
        buildPresetLoadReport (file, session, warnings, false, "The preset was parsed, but the session could not be restored.");
        core.setStatusText ("Preset load failed");
    }

    // Cleared on both outcomes and before the refresh is queued, so that commands are accepted
    // again by the time it runs. Left set, it would have every later save, load and new preset
    // refused.
    loadingPreset = false;

    debugLog (juce::String ("[Preset] deferred preset UI refresh queued | success=") + trueOrFalse (success));

    // The refresh attaches the new tab's editor, and a VST3 plug-in made
    // with the framework then takes all its descriptors out of our event
    // loop and puts them back. A round the chooser or the short loop above
    // has run in may still call the ones taken out, once freed; a posted
    // message can still run in this round, so it waits for a later one.
    const auto refresh = [this, safeView, success, showReport]
    {
        if (safeView != nullptr)
            runDeferredPresetRefresh (success, showReport);
    };

    // When no later round can be arranged, an ordinary posted message still brings the refresh, so
    // the loading panel does not stay up.
    if (! NextEventLoopRound::call (refresh))
        juce::MessageManager::callAsync (refresh);

    return success;
}

// Runs after a failed restore as well: the loading panel is showing and the hosted editor has been
// cleared, so the view must be rebuilt from whatever session the engine now has.
void PresetWorkflow::runDeferredPresetRefresh (bool success, bool showReport)
{
    debugLog (juce::String ("[Preset] deferred preset UI refresh begin | success=") + trueOrFalse (success));
    context.refresh();

    if (success)
    {
        // Only for a restored session. Its own report takes the place of the one waiting from
        // startup, so that one is no longer pending.
        tabs.loadTabBypassFlags();
        actions.setStartupReportPending (false);
    }

    debugLog (juce::String ("[Preset] deferred preset UI refresh complete | success=") + trueOrFalse (success));

    // Comes last, so the dialog opens over the refreshed view and not over the loading panel.
    if (showReport)
        showPresetLoadReportDialog (false);
}

//==============================================================================
void PresetWorkflow::queueNewPreset()
{
    if (refuseWhileLoading ("queueNewPreset"))
        return;

    debugLog ("[Preset] New Preset operation queued");

    // The work is posted, so the command that asked for it returns first. A load may begin before
    // the message arrives, which is why createNewPreset() tests for one again.
    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    juce::MessageManager::callAsync ([this, safeView]
    {
        if (safeView == nullptr)
            return;

        debugLog ("[Preset] queued New Preset operation begin");
        createNewPreset (true);
    });
}

// Empties the session at once, without asking about unsaved changes. With scheduleUiReset true the
// view follows in two later steps, a refresh in a posted message and a resize after a short delay;
// with false the caller has to refresh the view itself.
void PresetWorkflow::createNewPreset (bool scheduleUiReset)
{
    if (refuseWhileLoading ("createNewPreset"))
        return;

    auto& core = context.processor.getPluginCore();
    debugLog ("[Preset] createNewPreset requested");
    debugLog ("[PresetTeardown] 00 New Preset teardown begin");

    // The editor goes first and without the lock: only the tear-down of the
    // tabs keeps the audio thread waiting.
    editorPanel.clearHostedEditor();
    debugLog ("[PresetTeardown] 09 editor clear returned to New Preset");

    bypassAndSolo.clear();
    debugLog ("[PresetTeardown] 10 core reset begin");

    {
        const PresetSafetyScope scope (context.processor, "New Preset");
        core.resetSession();
    }

    debugLog ("[PresetTeardown] 19 core reset returned");

    // Without a file the next Save goes to Save As and cannot write the empty session over the old
    // preset. The modified flag is cleared after the reset, so a mark made by the reset itself
    // does not stay.
    core.setPresetFile ({});
    core.clearSessionModified();
    if (menuExtension != nullptr)
        menuExtension->setTempoBpm (menuExtension->getDefaultTempoBpm());
    actions.setStartupReportPending (false);
    actions.leaveRoutingPage();

    if (! scheduleUiReset)
    {
        debugLog ("[PresetTeardown] 20 deferred UI reset skipped | caller will refresh");
        return;
    }

    debugLog ("[PresetTeardown] 20 deferred UI reset scheduled");
    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    juce::MessageManager::callAsync ([this, safeView]
    {
        if (safeView != nullptr)
            runDeferredNewPresetUiReset();
    });
}

// First stage of the view's reset. The resize is left to a second stage 150 ms later, when the
// refreshed view has had time to settle, and both stages test the view before they touch this
// object.
void PresetWorkflow::runDeferredNewPresetUiReset()
{
    debugLog ("[PresetTeardown] 21 deferred UI reset begin");
    debugLog ("[PresetTeardown] 22 refreshFromCore begin");

    actions.refreshResettingUi();
    debugLog ("[PresetTeardown] 23 refreshFromCore returned");
    context.view.repaint();
    tabs.loadTabBypassFlags();

    debugLog ("[PresetTeardown] 24 delayed default editor resize scheduled");
    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    juce::Timer::callAfterDelay (150, [this, safeView]
    {
        if (safeView != nullptr)
            runDelayedDefaultEditorResize();
    });

    debugLog ("[PresetTeardown] 26 deferred UI reset complete");
}

void PresetWorkflow::runDelayedDefaultEditorResize()
{
    // The delay gives the user time to change pages, and the default size is not forced on the
    // recording page.
    if (actions.recordingPageShown())
    {
        debugLog ("[PresetTeardown] 25 delayed default editor resize skipped | Recording View visible");
        return;
    }

    auto& core = context.processor.getPluginCore();

    // An untouched new session has one tab with no instance in it. Anything else means a plug-in
    // or a tab was added during the delay, and resizing now would undo the size the window has for
    // it.
    if (core.getSelectedInstance() != nullptr || core.getNumTabs() != 1)
    {
        debugLog ("[PresetTeardown] 25 delayed default editor resize skipped | state changed");
        return;
    }

    if (auto* editor = context.editorWindow())
    {
        debugLog ("[PresetTeardown] 25 delayed default editor resize begin");
        editor->setSize (EditorWindowSize::defaultWidth, EditorWindowSize::defaultHeight);
        debugLog ("[PresetTeardown] 25 delayed default editor resize returned");
    }
}

//==============================================================================
void PresetWorkflow::reloadCurrentPreset()
{
    debugLog ("[Preset] reloadCurrentPreset requested");

    if (refuseWhileLoading ("reloadCurrentPreset"))
        return;

    tabs.dismissMidiAssignmentsPopup();

    auto& core = context.processor.getPluginCore();
    const auto file = core.getPresetFile();

    // Covers a session that was never saved as well as one whose file has since been moved or
    // deleted; in both cases the running session stays as it is.
    if (! file.existsAsFile())
    {
        debugLog ("[Preset] reloadCurrentPreset | no saved preset file exists");
        core.setStatusText ("No saved preset to reload");
        actions.refreshDirtyUi();
        context.view.repaint();
        return;
    }

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Revert Preset";
    question.text = "Discard all unsaved changes and reload \"" + file.getFileNameWithoutExtension() + "\"?";
    question.buttons = { "Revert Changes", "Cancel" };
    question.parent = context.dialogParent();

    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    const auto answer = UiServices::prompts().ask (question);

    if (safeView == nullptr)
        return;

    // The confirmation covers the loss of the unsaved changes, so the load follows without the
    // usual save prompt. If a load has begun while the question was open, loadSessionFromFile()
    // refuses this one.
    if (answer == 1)
    {
        debugLog ("[Preset] reloadCurrentPreset | user confirmed | file=" + file.getFullPathName());
        loadSessionFromFile (file);
    }
    else
    {
        debugLog ("[Preset] reloadCurrentPreset | user cancelled");
    }
}

// Deletes the file first and resets the session only when that has worked, so a failed delete
// leaves both the session and its link to the file in place.
void PresetWorkflow::deleteCurrentPreset()
{
    auto& core = context.processor.getPluginCore();
    const auto file = core.getPresetFile();

    if (! file.existsAsFile() || refuseWhileLoading ("deleteCurrentPreset"))
        return;

    debugLog ("[Preset] deleteCurrentPreset requested | file=" + file.getFullPathName());

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Delete Current Preset";
    question.text = "Delete preset file?\n\n" + file.getFullPathName();
    question.buttons = { "Delete", "Cancel" };
    question.parent = context.dialogParent();

    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    const auto answer = UiServices::prompts().ask (question);

    if (safeView == nullptr || answer != 1)
        return;

    // JUCE also returns true when the file no longer exists, so one that vanished while the
    // question was open counts as deleted and the session is still reset.
    if (! file.deleteFile())
    {
        debugLog ("[Preset] deleteCurrentPreset failed");
        core.setStatusText ("Preset delete failed");
        actions.refreshDirtyUi();
        return;
    }

    debugLog ("[Preset] deleteCurrentPreset success");
    // As for a new preset, the hosted editor goes before the lock is taken, so closing it does not
    // hold up the audio thread.
    editorPanel.clearHostedEditor();

    {
        // Only the engine's change holds the lock; settings and the view follow.
        const PresetSafetyScope scope (context.processor, "Delete Preset");

        // Another file may have become current while the question was open; only the deleted one
        // is forgotten.
        if (core.getPresetFile() == file)
            core.setPresetFile ({});

        core.resetSession();
    }

    // Has to follow the delete: only now is the file missing, so that its entry is dropped from
    // the recent list.
    context.settings.removeMissingRecentPresets();
    actions.setStartupReportPending (false);
    core.setStatusText ("Preset deleted");

    if (auto* editor = context.editorWindow())
        editor->setSize (EditorWindowSize::defaultWidth, EditorWindowSize::defaultHeight);

    // Refreshes directly instead of posting a message, so the view shows the empty session by the
    // time this returns.
    context.refresh();
}

//==============================================================================
void PresetWorkflow::buildPresetLoadReport (const juce::File& file, const SessionState& session, const juce::StringArray& warnings,
                                      bool success, const juce::String& failureText)
{
    // Gathers what the engine says of its tabs, lets PresetLoadReport::build() make the text, and
    // stores the result in the engine. There it outlives this view, so a reopened editor can still
    // show it.
    auto& core = context.processor.getPluginCore();

    PresetLoadReport::Input input;
    input.presetFile = file;
    input.session = session;
    input.warnings = warnings;
    input.success = success;
    input.failureText = failureText;
    input.missingPlugins = core.getMissingPlugins();

    // One entry is added for every tab, in order, because the report matches engine tabs to
    // session tabs by index and numbers them from it. Leaving one out would shift the names of all
    // that follow.
    for (int i = 0; i < core.getNumTabs(); ++i)
    {
        PresetLoadReport::EngineTab tab;
        tab.missing = core.isMissingPluginTab (i);
        tab.failed = core.isFailedLoadTab (i);
        tab.problemPluginName = core.getProblemPluginName (i);
        tab.problemMessage = core.getProblemMessage (i);
        tab.pointerMapSource = core.getPointerMapSourceText (i);
        tab.freeZones = core.getPointerFreeZones (i).size();
        input.engineTabs.add (tab);
    }

    const auto report = PresetLoadReport::build (input);
    core.setPresetLoadReport (report.text, report.hasIssues);
}

void PresetWorkflow::buildCurrentSessionReport()
{
    auto& core = context.processor.getPluginCore();
    SessionState session;

    {
        // Held for the snapshot only; the report is put together after the lock is released.
        const PresetSafetyScope scope (context.processor, "Build Preset Load Report");
        session = core.buildSessionState();
    }

    // The session came from the host's last restore, or from none.
    buildPresetLoadReport (core.getPresetFile(), session, core.getRestoreWarningsForReport(), true, {});
}

void PresetWorkflow::queueStartupReportIfNeeded()
{
    // A report the engine already holds (a preset load's, or this restore's
    // once built) stays: a reopened editor must not replace it with a bare
    // one, nor show it twice.
    auto& core = context.processor.getPluginCore();
    // Only sets a flag and builds nothing: the report itself is made and shown later.
    if (core.hasPresetLoadReport())
        return;

    auto anyProblemTab = false;
    for (int i = 0; i < core.getNumTabs(); ++i)
        anyProblemTab = anyProblemTab || core.isProblemTab (i);

    // Any one of the three is enough: a missing plug-in, a tab with a problem, or a warning from
    // the restore. A session that came back whole raises no report.
    if (! core.getMissingPlugins().isEmpty() || anyProblemTab || ! core.getRestoreWarningsForReport().isEmpty())
    {
        actions.setStartupReportPending (true);
    }
}

// With manual true a report is built on the spot when none is stored, so the menu command has
// something to show. With false it shows what is stored and builds nothing.
void PresetWorkflow::showPresetLoadReportDialog (bool manual)
{
    debugLog (juce::String ("[UI] showPresetLoadReportDialog requested | manual=") + (manual ? "true" : "false"));

    auto& core = context.processor.getPluginCore();

    if (manual && ! core.hasPresetLoadReport())
    {
        debugLog ("[UI] showPresetLoadReportDialog | no stored report, building current-session report");
        buildCurrentSessionReport();
    }

    auto text = core.getPresetLoadReport();
    // Nothing stored, or only blanks: the window then explains itself instead of opening empty.
    if (text.trim().isEmpty())
        text = PresetLoadReport::noReportText();

    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    // The locate button depends on what is missing now, not on what the stored text says, so an
    // old report opened again after the plug-ins were found comes without it. The dialog may
    // outlast the view, hence the test before the callback is used.
    auto* content = new PresetLoadReportDialogContent (text, ! core.getMissingPlugins().isEmpty(), [this, safeView]
    {
        if (safeView != nullptr)
            actions.locateMissingPlugins();
    });

    context.keepDialog (launchOwnedDialog (content, "Preset Load Report", juce::Colour (0xff1d2230), true,
                                           context.dialogParent()));
}
