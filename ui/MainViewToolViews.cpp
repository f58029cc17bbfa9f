// The main view's tool pages: switching between the hosted editor and the
// Routing, Macro Mappings and Recording views, what the Routing and Macro
// Mappings views show, and what their controls do.

#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/EngineTabReads.h"
#include "ui/PointerEditOverlayHost.h"
#include "ui/SelvaranPluginEditor.h"
#include "widgets/UiServices.h"

namespace
{
    // Pads with leading zeros to at least three digits, so 7 becomes 007 and 42 becomes 042; a
    // longer number keeps all its digits.
    juce::String threeDigits (int number)
    {
        return juce::String (number).paddedLeft ('0', 3);
    }


    // Sizes from presets and settings are taken only within the window's limits.
    void applyWindowSize (SelvaranPluginEditor& editor, int width, int height)
    {
        editor.setSize (juce::jlimit (SelvaranPluginEditor::minimumWidth, SelvaranPluginEditor::maximumWidth, width),
                        juce::jlimit (SelvaranPluginEditor::minimumHeight, SelvaranPluginEditor::maximumHeight, height));
    }
}

//==============================================================================
void MainView::connectToolViews()
{
    // The callbacks hold a bare pointer to this view, so they may run only while it is alive. Tab
    // and macro numbers passed through them count from 0.
    routingView.onMoveTab = [this] (int from, int to) { onRoutingTabMoved (from, to); };
    routingView.onToggleBypass = [this] (int tab) { toggleTabBypass (tab); };
    routingView.onToggleSolo = [this] (int tab) { toggleTabSolo (tab); };
    routingView.onSelectTab = [this] (int tab)
    {
        // The row may refer to a tab that has gone since the page was built. With three tabs, 0 to
        // 2 pass, while -1 and 3 are ignored.
        if (! juce::isPositiveAndBelow (tab, processor.getPluginCore().getNumTabs()))
            return;
        selectTab (tab);
    };
    routingView.onCloseTab = [this] (int tab) { closeTab (tab); };
    routingView.onShowMidiAssignments = [this] (int tab, juce::Component& anchor) { showMidiAssignmentsPopup (tab, &anchor); };
    routingView.onShowPluginDiagnostics = [this] (int tab, juce::Component&) { showPluginDiagnosticsDialog (tab); };
    routingView.onRefreshMidi = [this]
    {
        // The choices are rebuilt before the refresh, so that the refresh comes after the new list
        // is in place.
        processor.getPluginCore().buildMidiChannelChoices();
        refreshFromCore();
        repaint();
    };
    routingView.onAdjustMethodChanged = [this] (int tab, int method)
    {
        processor.getPluginCore().setTabPointerAdjustMethod (tab, method);
        refreshFromCore();
        repaint();
    };

    macroMappingsView.onDeleteMapping = [this] (int macro)
    {
        // A refused deletion leaves the page as it is and shows no message. The status text counts
        // from 1, so index 0 is reported as Macro 001.
        if (! processor.getPluginCore().deleteMacroMapping (macro))
            return;
        showStatusMessage ("Deleted Macro " + threeDigits (macro + 1));
        refreshFromCore();
        repaint();
    };
    macroMappingsView.onMoveMapping = [this] (int from, int to)
    {
        if (! processor.getPluginCore().moveMacroMapping (from, to))
            return;
        showStatusMessage ("Moved mapping to Macro " + threeDigits (to + 1));
        refreshFromCore();
        repaint();
    };
    macroMappingsView.onReplaceMapping = [this] (int macro) { onReplaceMacroMapping (macro); };
    macroMappingsView.onUndo = [this]
    {
        if (! processor.getPluginCore().undoMacroMappingEdit())
            return;
        showStatusMessage ("Restored previous macro mappings");
        refreshFromCore();
        repaint();
    };
    macroMappingsView.onClearAll = [this] { clearAllMacroMappingsAfterAsking(); };
}

// Reduces a tab's assignments to one line of text. "All" wins over single channels; otherwise the
// scan from 1 to 16 puts the channels in ascending order and drops duplicates. Entries for 10, 2
// and 1 give "MIDI Ch: 1, 2 and 10". Whole strings are compared, so an entry for 12 does not count
// as channel 1.
juce::String MainView::midiChannelText (const juce::StringArray& assignments)
{
    if (assignments.contains ("MIDI Ch: All"))
        return "MIDI Ch: All";

    juce::StringArray channels;
    for (int n = 1; n <= 16; ++n)
        if (assignments.contains ("MIDI Ch: " + juce::String (n)))
            channels.add (juce::String (n));

    if (channels.isEmpty())
        return "MIDI Ch: None";

    if (channels.size() == 1)
        return "MIDI Ch: " + channels[0];

    // The last channel is copied before it is removed, so that it can follow "and" while the
    // others are joined with commas.
    const auto last = channels[channels.size() - 1];
    channels.remove (channels.size() - 1);
    return "MIDI Ch: " + channels.joinIntoString (", ") + " and " + last;
}

// Takes a new snapshot of the tabs in model order and hands it to the page as a whole. The
// snapshot doesn't follow later changes, so it must be rebuilt after them.
void MainView::rebuildRoutingView()
{
    auto& core = processor.getPluginCore();
    auto& model = core.getTabListModel();
    debugLogAdvanced ("[Routing] rebuildRoutingView | tabCount=" + juce::String (model.size()));

    juce::Array<RoutingModuleInfo> modules;

    for (int i = 0; i < model.size(); ++i)
    {
        const auto entry = model.getEntry (i);
        RoutingModuleInfo info;
        info.tabIndex = i;
        info.name = entry.label;
        info.kind = entry.type;
        // A flag held by bypassAndSolo takes precedence; the core's own bypass state counts only
        // for a tab that has no such flag.
        info.bypassed = bypassAndSolo.hasFlagFor (i) ? bypassAndSolo.isBypassed (i) : core.isTabUserBypassed (i);
        info.soloed = bypassAndSolo.getSoloedTabs().contains (i);
        // Bypass takes precedence over muting. With tab 0 soloed and tab 1 bypassed, tab 2 is
        // shown as muted by solo, but tab 1 only as bypassed.
        info.mutedBySolo = ! bypassAndSolo.getSoloedTabs().isEmpty() && ! info.soloed && ! info.bypassed;
        info.midiChannelText = midiChannelText (EngineTabReads::getMidiAssignments (core, i));
        info.routingDescription = core.getRoutingDescription (i);
        info.adjustMethod = core.getTabPointerAdjustMethod (i);
        info.attention = core.isProblemTab (i);
        info.problemMessage = core.getProblemMessage (i);
        modules.add (info);
    }

    routingView.setModules (modules);
}

void MainView::toggleRoutingView()
{
    debugLog (juce::String ("[Routing] toggleRoutingView requested | current=") + trueOrFalse (showingRoutingView()));
    dismissMidiAssignmentsPopup();
    // This comes before the page is switched: from the Recording page it first goes back to the
    // plugin page, so the next line then opens Routing.
    hideRecordingView();
    page = showingRoutingView() ? Page::plugin : Page::routing;
    debugLog (juce::String ("[Routing] toggleRoutingView new state=") + trueOrFalse (showingRoutingView()));
    refreshFromCore();
    repaint();

    if (auto* editor = findParentEditor())
    {
        auto& core = processor.getPluginCore();

        // The page has already changed here, so this tests the new state. Leaving Routing fits the
        // window to the hosted plugin; entering it takes the saved size, kept within the limits,
        // or the default size if none is saved.
        if (! showingRoutingView())
            resizeParentEditorToFitHostedPlugin();
        else if (core.hasSavedWindowBounds())
            applyWindowSize (*editor, core.getSavedWindowWidth(), core.getSavedWindowHeight());
        else
            editor->resetToDefaultSize();
    }

    updatePointerEditOverlay();
}

// Works like the Routing toggle, but opening this page uses the default window size even when a
// size has been saved.
void MainView::toggleMacroMappingsView()
{
    dismissMidiAssignmentsPopup();
    hideRecordingView();

    if (showingMacroMappingsView())
    {
        page = Page::plugin;
        refreshFromCore();
        repaint();
        resizeParentEditorToFitHostedPlugin();
        updatePointerEditOverlay();
        return;
    }

    page = Page::macroMappings;
    refreshFromCore();
    repaint();
    if (auto* editor = findParentEditor())
        editor->resetToDefaultSize();
    updatePointerEditOverlay();
}

void MainView::toggleRecordingView()
{
    // Without a menu extension there is no Recording page to open.
    if (menuExtension == nullptr)
        return;

    if (showingRecordingView())
    {
        closeRecordingView();
        return;
    }

    debugLog ("[Recording] Recording View opened");
    dismissMidiAssignmentsPopup();
    // A press still in progress on the overlay is dropped before the overlay is hidden, so it
    // can't carry on behind this page.
    overlayPressActive = false;
    if (pointerEditOverlayHost != nullptr)
        pointerEditOverlayHost->setVisible (false);

    // The visibility of the other pages is set by hand here, without refreshFromCore, so
    // closeRecordingView has to show the hosted editor's container again.
    page = Page::recording;
    routingView.setVisible (false);
    macroMappingsView.setVisible (false);
    // The hosted editor stays attached, hidden with its container.
    hostedEditorContainer.setVisible (false);

    recordingView.refresh();
    recordingView.setVisible (true);
    recordingView.toFront (false);
    resized();
    repaint();
    if (auto* editor = findParentEditor())
        editor->resetToDefaultSize();
}

// Can be called from any page: the page changes only if it was Recording. It leaves the hosted
// editor's container as it is, so the caller has to bring the next page up.
void MainView::hideRecordingView()
{
    recordingView.setVisible (false);
    if (page == Page::recording)
        page = Page::plugin;
}

void MainView::closeRecordingView()
{
    if (! showingRecordingView())
        return;

    debugLog ("[Recording] Recording View closed");
    // The page goes back to the plugin before the resize and refresh below, so they run with the
    // new page set.
    hideRecordingView();

    hostedEditorContainer.setVisible (true);
    // With no hosted editor there is no size to fit, so the page is refreshed instead.
    if (hostedEditorContainer.getEditor() != nullptr)
        resizeParentEditorToFitHostedPlugin();
    else
        refreshFromCore();

    resized();
    repaint();
    updatePointerEditOverlay();
}

//==============================================================================
void MainView::onReplaceMacroMapping (int macro)
{
    auto& core = processor.getPluginCore();

    if (! core.hasLastTouchedParameter())
    {
        showStatusMessage ("No last touched parameter detected");
        refreshDirtyUiOnly();
    }
    else
    {
        // The description is read before the replacement, so the message names the parameter as it
        // stood when the user asked.
        const auto description = core.getLastTouchedDescription();

        if (core.replaceMacroTarget (macro))
        {
            showStatusMessage ("Replaced Macro " + threeDigits (macro + 1) + " with " + description);
            refreshFromCore();
        }
        else
        {
            showStatusMessage ("That parameter is already mapped for this tab");
            refreshDirtyUiOnly();
        }
    }

    repaint();
}

void MainView::clearAllMacroMappingsAfterAsking()
{
    auto& core = processor.getPluginCore();
    if (core.getMacroMappings().isEmpty())
        return;

    // The view may be deleted while the question is open. The safe pointer is tested after the
    // answer, before the core or any member is used.
    SafePointer<MainView> safeThis (this);
    if (! askToClearAll ("Clear All Macro Mappings", "Delete all macro mappings?", getDialogParent()) || safeThis == nullptr)
        return;

    core.clearMacroMappings();
    showStatusMessage ("Cleared all macro mappings");
    refreshFromCore();
    repaint();
}
