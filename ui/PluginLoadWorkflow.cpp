/*
 * Brings the ways of opening a plug-in file, such as the chooser, a drop or an outside path,
 * together in loadFileAndRefresh, which loads and then updates the view. Below it
 * loadPluginFileIntoCurrentTab settles which plug-in of the file is meant and hands that to the
 * engine; the repair calls this inner step directly, without the refresh. The engine loads into
 * the selected tab, so a caller that wants another tab must select it first. Dialogs can outlast
 * the view, so a safe pointer to it is taken before them and tested before anything else is
 * touched.
 */
#include "PluginLoadWorkflow.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/HostedEditorPanel.h"
#include "ui/PluginFileTypes.h"
#include "ui/PresetSafetyScope.h"
#include "ui/PresetWorkflow.h"
#include "ui/TabStrip.h"
#include "widgets/UiServices.h"

namespace
{
    // A path as given from outside: a command line or a second start may
    // bring blanks around it and a pair of quotes.
    juce::String unquotedPath (const juce::String& pathText)
    {
        // Blanks go first, so that quotes behind them are found; blanks inside the quotes stay.
        // The length test keeps a single quote mark, which is both first and last character, from
        // counting as a pair.
        auto path = pathText.trim();

        if (path.length() >= 2 && path.startsWithChar ('"') && path.endsWithChar ('"'))
            path = path.substring (1, path.length() - 1);

        return path;
    }
}

//==============================================================================
PluginLoadWorkflow::PluginLoadWorkflow (MainViewContext c, HostedEditorPanel& panel, TabStrip& tabStrip, PresetWorkflow& workflow)
    : context (std::move (c)),
      editorPanel (panel),
      tabs (tabStrip),
      presets (workflow),
      repair (context, { [this] { return presets.savePreset(); },
                         [this] (const juce::File& file) { return loadPluginFileIntoCurrentTab (file); } })
{
}

// Builds the text of one row in the shell choice. Name "Bass", maker "Maker", an instrument in
// VST3 format gives "Maker - Bass [Synth] [VST3]"; the name "Maker Bass" already starts with the
// maker and gets no prefix. With both names blank, index 0 becomes "Plugin 1".
juce::String PluginLoadWorkflow::makeShellChoiceLabel (const juce::PluginDescription& type, int index)
{
    auto text = type.name.trim();
    if (text.isEmpty())
        text = type.descriptiveName.trim();
    if (text.isEmpty())
        text = "Plugin " + juce::String (index + 1);

    const auto manufacturer = type.manufacturerName.trim();
    if (manufacturer.isNotEmpty() && ! text.startsWithIgnoreCase (manufacturer))
        text = manufacturer + " - " + text;

    text << (type.isInstrument ? " [Synth]" : " [FX]");

    if (const auto format = type.pluginFormatName.trim(); format.isNotEmpty())
        text << " [" << format << "]";

    return text;
}

//==============================================================================
void PluginLoadWorkflow::loadPluginButtonClicked()
{
    auto& core = context.processor.getPluginCore();

    // A tab whose plug-in is missing goes to the repair, which can put the saved state back with
    // the replacement; a plain load is for the other tabs.
    if (core.isMissingPluginTab (core.getSelectedTabIndex()))
        repair.locateMissingPlugins();
    else
        loadPluginIntoMainSlot();
}

void PluginLoadWorkflow::loadPluginIntoMainSlot()
{
    debugLog ("[Plugin] loadPluginIntoMainSlot opened chooser");

    juce::Component::SafePointer<juce::Component> safeThis (&context.view);
    const auto chosen = UiServices::choosers().choose (
        PluginFileTypes::makeChooserRequest ("Select a plugin to associate with the current tab", context.dialogParent()));

    // The pointer is tested first, as the view may have gone while the chooser was open. An empty
    // result is a cancelled chooser and changes nothing.
    if (safeThis == nullptr || chosen.isEmpty())
        return;

    loadFileAndRefresh (chosen.getFirst(), true);
}

// The result has three cases: true for loaded, false for a failed load or a cancelled shell
// choice, and no value when the view has gone. Callers here that need a plain bool turn the last
// into false, so they cannot tell it from a failure.
std::optional<bool> PluginLoadWorkflow::loadFileAndRefresh (const juce::File& file, bool markModifiedOnFailure,
                                                   const char* loadedLog, const char* failedLog)
{
    juce::Component::SafePointer<juce::Component> safeThis (&context.view);
    const auto loaded = loadPluginFileIntoCurrentTab (file);
    if (safeThis == nullptr)
        return std::nullopt;

    // Either text may be null, in which case that outcome is not logged.
    if (auto* text = loaded ? loadedLog : failedLog)
        debugLog (text);

    auto& core = context.processor.getPluginCore();

    if (loaded)
    {
        core.refreshTabs();
    }
    else if (markModifiedOnFailure)
    {
        // The chooser and an outside path that replaces the session ask for this mark; drops and
        // loads into a new tab do not.
        core.markSessionModified();
    }

    context.refresh();
    return loaded;
}

// Returns the one plug-in to load from the file, or null when the scan fails, finds nothing or the
// user cancels. Only the first two show a notice, since a cancel needs no explanation.
std::unique_ptr<juce::PluginDescription> PluginLoadWorkflow::choosePluginDescription (const juce::File& file)
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;

    if (! context.processor.getPluginCore().scanPluginFile (file.getFullPathName(), types, error) || types.isEmpty())
    {
        UiServices::Notice notice;
        notice.icon = juce::MessageBoxIconType::WarningIcon;
        notice.title = "Plugin Load Failed";
        // The scan can come back without an error text and still have found no type, so there is a
        // text for that case.
        notice.text = error.isNotEmpty() ? error : juce::String ("No plugin type found in file.");
        notice.parent = context.dialogParent();
        UiServices::notices().show (notice);
        return {};
    }

    // A single type needs no question. The description is copied because the array owns the
    // originals and deletes them on return.
    if (types.size() == 1)
        return std::make_unique<juce::PluginDescription> (*types.getFirst());

    UiServices::ChoiceQuestion question;
    question.title = "Select Shell Plugin";
    question.text = "This plugin file contains multiple plugins.\n\nChoose which one to load:";
    question.choiceName = "pluginChoice";
    question.choiceLabel = "Plugin:";
    for (int i = 0; i < types.size(); ++i)
        question.items.add (makeShellChoiceLabel (*types[i], i));
    question.buttons = { "Load", "Cancel" };
    question.width = 400;
    question.height = 300;
    question.parent = context.dialogParent();

    const auto answer = UiServices::prompts().askChoice (question);

    // Buttons count from 1, so 1 is Load. Item ids count from 1 too: with three types, id 2 takes
    // types[1], and id 0, nothing selected, falls through to null.
    if (answer.result == 1 && answer.selectedId >= 1 && answer.selectedId <= types.size())
        return std::make_unique<juce::PluginDescription> (*types[answer.selectedId - 1]);

    return {};
}

bool PluginLoadWorkflow::loadPluginFileIntoCurrentTab (const juce::File& file)
{
    debugLog ("[PluginLoadDiagnostic] 70 UI load begin | path=" + file.getFullPathName());

    juce::Component::SafePointer<juce::Component> safeThis (&context.view);
    const auto description = choosePluginDescription (file);

    // The shell choice is a modal loop, during which the view may have gone.
    if (safeThis == nullptr)
        return false;

    if (description == nullptr)
    {
        debugLog ("[PluginLoadDiagnostic] 71 UI load stopped | no description selected");
        return false;
    }

    debugLog ("[PluginLoadDiagnostic] 72 description selected | name=" + description->name
              + " | format=" + description->pluginFormatName);

    debugLog ("[PluginLoadDiagnostic] 73 hosted editor clear begin");
    // The editor is cleared only once a description is settled, so a cancelled choice leaves it on
    // screen, and before the engine changes the plug-in in the tab.
    editorPanel.clearHostedEditor();
    debugLog ("[PluginLoadDiagnostic] 74 hosted editor clear returned");

    debugLog ("[PluginLoadDiagnostic] 75 core load call begin");
    bool loaded = false;
    {
        // The scope needs a name to live through the engine's call, and the braces end it as soon
        // as that call returns.
        const PresetSafetyScope scope (context.processor, "Load Plugin");
        loaded = context.processor.getPluginCore().loadPluginIntoSelectedTab (*description);
    }
    debugLog (juce::String ("[PluginLoadDiagnostic] 76 core load call returned | success=") + trueOrFalse (loaded));
    return loaded;
}

//==============================================================================
bool PluginLoadWorkflow::isInterestedInFileDrag (const juce::StringArray& files)
{
    debugLog ("[DragDrop] isInterestedInFileDrag called | count=" + juce::String (files.size()));

    // One plug-in among the dragged files is enough to accept the whole drag; filesDropped sorts
    // out the rest.
    for (const auto& path : files)
    {
        debugLogAdvanced ("[DragDrop] candidate path=" + path);

        if (auto* extension = PluginFileTypes::extensionOf (path))
        {
            debugLog (juce::String ("[DragDrop] accepted ") + extension + " file");
            return true;
        }
    }

    debugLogAdvanced ("[DragDrop] no accepted files");
    return false;
}

void PluginLoadWorkflow::filesDropped (const juce::StringArray& files, int x, int y)
{
    debugLog ("[DragDrop] filesDropped called | count=" + juce::String (files.size()) + " | x=" + juce::String (x)
              + " | y=" + juce::String (y));

    auto& core = context.processor.getPluginCore();
    const auto selected = core.getSelectedTabIndex();
    // The target is fixed once for the whole drop, because opening a new tab for one file can move
    // the selection. A selection out of range, such as -1, falls back to tab 0.
    const auto target = selected >= 0 && selected < core.getNumTabs() ? selected : 0;

    juce::Component::SafePointer<juce::Component> safeThis (&context.view);

    for (const auto& path : files)
    {
        debugLogAdvanced ("[DragDrop] dropped path=" + path);

        const auto handled = handleDroppedPluginFile (juce::File::createFileWithoutCheckingPath (path), target);

        // Handling a file can open dialogs, so the view is tested before the next path is tried.
        if (safeThis == nullptr)
            return;

        // The first file that loads ends the drop, so one drop loads at most one plug-in.
        if (handled)
        {
            debugLog ("[DragDrop] handled successfully");
            return;
        }
    }

    debugLog ("[DragDrop] filesDropped received, but nothing handled");
}

bool PluginLoadWorkflow::handleDroppedPluginFile (const juce::File& file, int targetTabIndex)
{
    const auto path = file.getFullPathName();

    if (! PluginFileTypes::isPluginFileName (path))
    {
        debugLogAdvanced ("[DragDrop] rejected unsupported file: " + path);
        return false;
    }

    debugLog ("[DragDrop] handleDroppedPluginFile | file=" + path + " | targetTabIndex=" + juce::String (targetTabIndex));

    auto& core = context.processor.getPluginCore();

    // This also catches the fallback to tab 0 when there are no tabs at all.
    if (targetTabIndex < 0 || targetTabIndex >= core.getNumTabs())
    {
        debugLog ("[DragDrop] invalid target tab index");
        return false;
    }

    juce::Component::SafePointer<juce::Component> safeThis (&context.view);

    auto loadIntoTarget = [&] (const char* loadedText, const char* failedText)
    {
        // The load goes to the selected tab, and the selection may not be the target, so it is set
        // just before.
        core.selectTab (targetTabIndex);

        return loadFileAndRefresh (file, false, loadedText, failedText).value_or (false);
    };

    // Type 0 is treated as an empty tab: there is nothing to replace, so no question is asked.
    if (core.getTabListModel().getEntry (targetTabIndex).type == 0)
    {
        debugLog ("[DragDrop] target tab is empty, loading directly");
        return loadIntoTarget ("[DragDrop] plugin loaded into empty tab", "[DragDrop] failed to load plugin into empty tab");
    }

    // The answer is the button's place in the question: 1 opens a new tab, 2 replaces, and
    // anything else leaves the tabs as they are.
    const auto action = askPluginDropAction (file, targetTabIndex);
    if (safeThis == nullptr)
        return false;

    if (action == 1)
    {
        debugLog ("[DragDrop] user chose Open New Tab");
        return openPluginInNewTab (file);
    }

    if (action == 2)
    {
        debugLog ("[DragDrop] user chose Replace Plugin");
        return loadIntoTarget ("[DragDrop] plugin replaced successfully", "[DragDrop] plugin replace failed");
    }

    debugLog ("[DragDrop] user cancelled drop action");
    return false;
}

int PluginLoadWorkflow::askPluginDropAction (const juce::File& file, int tabIndex)
{
    auto& core = context.processor.getPluginCore();

    // An index out of range gives 0, which the caller takes as a cancel.
    if (tabIndex < 0 || tabIndex >= core.getNumTabs())
        return 0;

    auto label = core.getTabListModel().getEntry (tabIndex).label.trim();
    if (label.isEmpty())
        label = "Current Plugin";

    UiServices::Question question;
    question.title = "Plugin Drop";
    question.text = "Replace this tab's plugin:\n" + label + "\n\nWith dropped plugin:\n" + file.getFileName()
                    + "\n\nWhat would you like to do?";
    question.buttons = { "Open New Tab", "Replace Plugin", "Cancel" };
    question.returnAndEscapeKeys = false;
    question.width = 460;
    question.height = 250;
    question.parent = context.dialogParent();
    return UiServices::prompts().ask (question);
}

//==============================================================================
bool PluginLoadWorkflow::openPluginInNewTab (const juce::File& file)
{
    // The load below relies on the new tab being the selected one, so the tab has to come first.
    tabs.addEmptyTabAndShowIt();

    // The new tab stays, empty, when the load fails or is cancelled.
    return loadFileAndRefresh (file, false).value_or (false);
}

bool PluginLoadWorkflow::openPluginPathExternally (const juce::String& pathText, bool openInNewTab)
{
    // Replacing the session in the middle of a preset load would be undone
    // by the load, or undo it.
    if (presets.refuseWhileLoading ("openPluginPathExternally"))
        return false;

    const auto path = unquotedPath (pathText);
    // A relative path is resolved against the working directory, so "x.so" started from /work
    // becomes /work/x.so; an absolute path is taken as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    const auto isPluginName = path.isNotEmpty() && PluginFileTypes::isPluginFileName (path);

    // The test is for existence of any kind, not for a plain file, because a ".vst3" bundle is a
    // folder. It comes before the session is touched, so a bad path costs the user nothing.
    if (! isPluginName || ! file.exists())
    {
        debugLog ("[ExternalOpen] plugin path not opened | path=" + path
                  + " | reason=" + (isPluginName ? "not found" : "not a plugin path"));
        UiServices::Notice notice;
        notice.icon = juce::MessageBoxIconType::WarningIcon;
        notice.title = "Plugin Open Failed";
        notice.text = "Selvaran could not open this plugin path:\n\n" + path;
        notice.parent = context.dialogParent();
        UiServices::notices().show (notice);
        return false;
    }

    debugLog ("[ExternalOpen] plugin path=" + path + " | openInNewTab=" + trueOrFalse (openInNewTab));

    if (openInNewTab)
        return openPluginInNewTab (file);

    auto& core = context.processor.getPluginCore();
    // The order matters: the new session replaces the tabs, then its first tab is selected, and
    // only then does the load go into it.
    startNewSession();
    core.selectTab (0);

    return loadFileAndRefresh (file, true).value_or (false);
}

//==============================================================================
void PluginLoadWorkflow::replacePlugin()
{
    debugLog ("[Plugin] replacePlugin requested");
    loadPluginIntoMainSlot();
}

void PluginLoadWorkflow::newPlugin()
{
    debugLog ("[Plugin] newPlugin requested");
    // The tab is added before the chooser opens, so cancelling the chooser leaves the empty tab in
    // place.
    tabs.addEmptyTabAndShowIt();
    loadPluginIntoMainSlot();
}

void PluginLoadWorkflow::newTab()          { tabs.newTab(); }
void PluginLoadWorkflow::closeCurrentTab() { tabs.closeCurrentTab(); }

void PluginLoadWorkflow::startNewSession()
{
    // The load may ask which plug-in of the file to take, in a nested loop
    // of this same round.
    const HostedEditorPanel::NestedLoopMayFollow deferDelete (editorPanel);
    // The guard above is a named local so that it is still alive during this call.
    presets.createNewPreset (false);
}
