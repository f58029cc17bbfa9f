// The main view's repair of plug-ins a restore could not find: the run over
// the engine's list of missing plug-ins, one replacement with the saved
// state, the summary and the save after it, and the plug-in scan folders.

#include "MainView.h"

#include "engine/Base64Text.h"
#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/SessionState.h"
#include "ui/PresetSafetyScope.h"
#include "ui/UiServices.h"

namespace
{
    // The identity a missing tab keeps is the one its record was made from.
    bool recordMatches (const MissingPluginRecord& record, const PluginIdentity& identity)
    {
        // All six fields must agree, the saved state included. Two tabs with the same plug-in but
        // different saved states are therefore told apart, while two with equal states both match.
        return record.pluginName == identity.pluginName && record.pluginPath == identity.pluginPath
               && record.pluginFormatName == identity.pluginFormatName
               && record.pluginManufacturer == identity.pluginManufacturer && record.pluginState == identity.pluginState
               && record.isInstrument == identity.isInstrument;
    }

    juce::String listSection (const char* heading, const juce::StringArray& entries)
    {
        // An empty list gives an empty string, so its heading disappears from the summary too. One
        // entry "A" under "Restored:\n" gives "Restored:\n  - A\n\n", where the blank line
        // separates it from what follows.
        if (entries.isEmpty())
            return {};

        juce::String text (heading);
        for (const auto& entry : entries)
            text << "  - " << entry << "\n";
        return text + "\n";
    }

    // A replacement is a plug-in file, or a ".vst3" bundle, which is a folder.
    bool isReplacementCandidate (const juce::File& file)
    {
        // A plain file passes whatever its extension; only a folder has to carry the bundle
        // extension. Whether the file really is a loadable plug-in shows when the load is tried.
        return file.existsAsFile() || (file.isDirectory() && file.hasFileExtension (".vst3"));
    }

    void showInfo (const juce::String& title, const juce::String& text, juce::Component* parent)
    {
        UiServices::Notice notice;
        notice.title = title;
        notice.text = text;
        notice.parent = parent;
        UiServices::notices().show (notice);
    }
}

//==============================================================================
void MainView::locateMissingPlugins()
{
    auto& core = processor.getPluginCore();

    // With nothing to repair the user still gets an answer, because the command can be chosen at
    // any time from a menu or a report.
    if (core.getMissingPlugins().isEmpty())
    {
        showInfo ("Locate Missing Plugins", "There are no unresolved missing plugins.", getDialogParent());
        return;
    }

    // The run works on a copy: each replacement changes the engine's list.
    const auto records = core.getMissingPlugins();
    // Names for the final summary. A record that is dealt with goes into one list or the other,
    // with the reason in brackets where there is one.
    juce::StringArray restored, notRepaired;
    // Every dialog below runs the event loop, and the view can be deleted meanwhile. This pointer
    // then turns null, so it is tested after each dialog before a member is touched.
    SafePointer<MainView> safeThis (this);

    for (int i = 0; i < records.size(); ++i)
    {
        const auto& record = records.getReference (i);

        juce::String message;
        message << "Missing plugin " << (i + 1) << " of " << records.size() << ":\n\n"
                << "Name: " << record.pluginName << "\n";
        // Maker and format can be blank in a record; their lines are then left out instead of
        // showing an empty label.
        if (record.pluginManufacturer.isNotEmpty())
            message << "Manufacturer: " << record.pluginManufacturer << "\n";
        if (record.pluginFormatName.isNotEmpty())
            message << "Format: " << record.pluginFormatName << "\n";
        message << "\nWould you like to locate this plugin now?";

        UiServices::Question question;
        question.icon = juce::MessageBoxIconType::WarningIcon;
        question.title = "Repair Missing Plugin";
        question.text = message;
        // The answers are numbered by button from 1, with the last one giving 0: Locate is 1, Skip
        // is 2 and Cancel is 0. The tests below depend on this order.
        question.buttons = { "Locate", "Skip", "Cancel" };
        question.parent = getDialogParent();

        const auto answer = UiServices::prompts().ask (question);
        if (safeThis == nullptr)
            return;

        // Cancel ends the run but not the summary. With four records and a cancel at the second,
        // that one is listed as cancelled and the third and fourth are not mentioned.
        if (answer == 0)
        {
            notRepaired.add (record.pluginName + " (cancelled)");
            break;
        }

        if (answer == 2)
        {
            notRepaired.add (record.pluginName);
            continue;
        }

        // False covers several outcomes: no matching tab left, a dismissed dialog, an unsuitable
        // choice or a failed load. The summary reports them all as not located.
        const auto replaced = locateReplacementPlugin (record);
        if (safeThis == nullptr)
            return;

        if (replaced)
        {
            // The load took the tab's record off the engine's list.
            restored.add (record.pluginName);
        }
        else
        {
            notRepaired.add (record.pluginName + " (not located)");
        }
    }

    if (restored.isEmpty() && notRepaired.isEmpty())
        return;

    auto summary = listSection ("Restored:\n", restored) + listSection ("Not repaired:\n", notRepaired);

    // With no plug-in replaced there are no new paths to store, so the run ends with a plain
    // notice and no offer to save.
    if (restored.isEmpty())
    {
        showInfo ("Plugin Repair Complete", summary.trimEnd(), getDialogParent());
        return;
    }

    // The summary claims a save only when one was written; otherwise it
    // offers the save again.
    if (settings.getAutoSaveAfterPluginRepair())
    {
        // Saving may open dialogs of its own, so the view is checked again before the result is
        // used.
        const auto saved = savePreset();
        if (safeThis == nullptr)
            return;

        if (saved)
        {
            showInfo ("Plugin Repair Complete", (summary + "Preset was saved automatically.").trimEnd(), getDialogParent());
            return;
        }

        summary << "The preset was not saved automatically (the save was cancelled or failed).\n";
    }

    // Reached with automatic saving switched off and also after an automatic save that did not
    // succeed; in the second case the line added above explains why the question appears.
    summary << "Save the preset now to store the repaired plugin paths.";

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::InfoIcon;
    question.title = "Plugin Repair Complete";
    question.text = summary.trimEnd();
    question.buttons = { "Save Now", "Later" };
    question.parent = getDialogParent();

    // The order of the two conditions matters: the question is asked first, and only then is it
    // known whether the view outlived it.
    if (UiServices::prompts().ask (question) == 1 && safeThis != nullptr)
        savePreset();
}

// Returns the index of the tab the record belongs to, or -1. It changes nothing, so it can be
// called again whenever time has passed.
int MainView::findRepairTarget (const MissingPluginRecord& record) const
{
    // Tabs may have moved, closed or been added since the restore wrote the
    // record's index: only a missing tab that keeps this plug-in will do.
    auto& core = processor.getPluginCore();

    const auto stillMissing = [&] (int index)
    {
        const auto* tab = core.getTab (index);
        // The null test comes first and shields the identity read at the end.
        return tab != nullptr && core.isMissingPluginTab (index) && recordMatches (record, tab->problem.identity);
    };

    // The recorded index is tried before the search. If tabs 1 and 3 hold equal identities and the
    // record says 3, tab 3 is taken and not the first match.
    if (stillMissing (record.tabIndex))
        return record.tabIndex;

    for (int i = 0; i < core.getNumTabs(); ++i)
        if (stillMissing (i))
            return i;

    return -1;
}

// Repairs one tab: choose a file, confirm it, find the tab, load, then give back the saved state.
// True means that the plug-in loaded, even if its state could not be restored. The record must
// outlive the call, which is why the caller passes one from its own copy.
bool MainView::locateReplacementPlugin (const MissingPluginRecord& record)
{
    auto& core = processor.getPluginCore();

    // Tested before any dialog opens, so the user is not asked to find a file that has nowhere to
    // go.
    if (findRepairTarget (record) < 0)
    {
        debugLog ("[Repair] no missing tab holds " + record.pluginName + " any more");
        return false;
    }

    const auto scanFolders = settings.getPluginScanFolders();

    UiServices::ChooserRequest request;
    request.title = "Locate Plugin: " + record.pluginName;
    // Only the first scan folder is used, as the place where the chooser opens; the others are not
    // searched.
    request.initialLocation = scanFolders.isEmpty() ? getModuleFolder() : juce::File (scanFolders[0]);
    request.patterns = getPluginChooserPatterns();
    // Folders must be selectable as well as files, because a bundle is a folder on disk.
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::canSelectDirectories;
    request.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    const auto chosen = UiServices::choosers().choose (request);

    // An empty result means that nothing was chosen. It is tested before getFirst, so the
    // candidate check gets a real choice.
    if (safeThis == nullptr || chosen.isEmpty() || ! isReplacementCandidate (chosen.getFirst()))
        return false;

    const auto file = chosen.getFirst();

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Confirm Replacement Plugin";
    question.text = "Use this file as the replacement for:\n" + record.pluginName + "\n\nSelected:\n" + file.getFullPathName();
    question.buttons = { "Use Replacement", "Cancel" };
    question.parent = getDialogParent();

    const auto confirmed = UiServices::prompts().ask (question) == 1;
    if (safeThis == nullptr || ! confirmed)
        return false;

    // The dialogs ran the event loop: look for the tab again.
    const auto target = findRepairTarget (record);
    if (target < 0)
    {
        debugLog ("[Repair] no missing tab holds " + record.pluginName + " any more");
        return false;
    }

    // Kept so that a failed load can put the user back on the tab they were on.
    const auto previousSelection = core.getSelectedTabIndex();
    core.selectTab (target);
    // The engine and the list model each hold a selection, and both are moved together here and in
    // the rollback below.
    core.getTabListModel().setSelected (target);

    // The load goes into whichever tab is current, so the selection above has to come first.
    const auto loaded = loadPluginFileIntoCurrentTab (file);
    // The view is gone, so the state restore and the refresh are skipped and only the load's
    // result is passed back.
    if (safeThis == nullptr)
        return loaded;

    if (! loaded)
    {
        core.selectTab (previousSelection);
        core.getTabListModel().setSelected (previousSelection);
        refreshFromCore();
        repaint();
        return false;
    }

    // A saved state that does not decode is left out: the replacement keeps
    // its defaults.
    juce::MemoryBlock state;
    // The conditions run from left to right: no saved text, text that does not decode, and text
    // that decodes to zero bytes all skip the restore. The text comes from the record, since the
    // load has replaced what the tab held.
    if (record.pluginState.isNotEmpty() && Base64Text::decode (record.pluginState, state) && state.getSize() > 0)
    {
        // The scope covers the state call alone and ends before the tabs and the view are
        // refreshed. The state goes to the selected tab, which is still the target.
        const PresetSafetyScope scope (processor, "Restore Replacement Plugin State");
        core.setSelectedPluginState (state.getData(), (int) state.getSize());
    }

    core.refreshTabs();
    markEngineSelectionInTabList();
    refreshFromCore();
    repaint();
    return true;
}

//==============================================================================
void MainView::addPluginScanFolder()
{
    UiServices::ChooserRequest request;
    request.title = "Select Plugin Scan Folder";
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Only folders can be picked here, and the test below confirms that the choice is an existing
    // one before it is stored.
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    request.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    const auto chosen = UiServices::choosers().choose (request);

    if (safeThis == nullptr || chosen.isEmpty() || ! chosen.getFirst().isDirectory())
        return;

    const auto path = chosen.getFirst().getFullPathName();
    settings.addPluginScanFolder (path);
    showInfo ("Plugin Scan Folder Added", "Added:\n" + path, getDialogParent());
}

void MainView::showPluginScanFolders()
{
    const auto folders = settings.getPluginScanFolders();

    // An empty list gets its own message, so the heading below does not appear with nothing under
    // it.
    if (folders.isEmpty())
    {
        showInfo ("Plugin Scan Folders", "No plugin scan folders have been configured.", getDialogParent());
        return;
    }

    juce::String text ("Configured plugin scan folders:\n\n");
    for (const auto& folder : folders)
        text << folder << "\n";

    showInfo ("Plugin Scan Folders", text.trimEnd(), getDialogParent());
}

void MainView::clearPluginScanFolders()
{
    // With no folders there is nothing to confirm, so the command ends without a dialog.
    if (settings.getPluginScanFolders().isEmpty())
        return;

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Clear Plugin Scan Folders";
    question.text = "Remove all configured plugin scan folders?";
    question.buttons = { "Clear All", "Cancel" };
    question.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    // The question runs before the pointer is tested, so settings is not reached through a view
    // that was deleted during the dialog.
    if (UiServices::prompts().ask (question) != 1 || safeThis == nullptr)
        return;

    // The whole list is replaced by an empty one; folders are not removed singly.
    settings.setPluginScanFolders ({});
    showInfo ("Plugin Scan Folders", "All plugin scan folders have been cleared.", getDialogParent());
}
