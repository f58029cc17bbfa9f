/*
 * Runs the plug-in's main view: it builds the rows and pages, connects them to the processor's
 * core and keeps the display in step with it. State flows one way: commands change the core, then
 * refreshFromCore rereads it and rebuilds the lists, the hosted editor, the empty-slot panel and
 * the layout, while refreshDirtyUiOnly does just the session name and its dirty mark. A timer
 * polls what is not announced here, such as the dirty state, window visibility, mouse side buttons
 * and expired messages. Tab and loading work is passed on to tabBar and pluginLoading, and hosted
 * editors to hostedEditorContainer. Editors must go before the plug-in instances they belong to,
 * which shapes the restore hook, the instance disposer and the destructor.
 */
#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/SaveProblems.h"
#include "engine/SettingsReadNotes.h"
#include "ui/MenuModel.h"
#include "ui/PointerEditOverlayHost.h"
#include "ui/PresetBrowsing.h"
#include "ui/PresetWorkflow.h"
#include "ui/SelvaranPluginEditor.h"
#include "ui/StatusMetersComponent.h"
#include "ui/TabStrip.h"
#include "widgets/UiServices.h"
#include "platform/MillisecondClock.h"
#include "platform/NextEventLoopRound.h"
#include "platform/SideButtonSource.h"
#include "platform/X11EventQueue.h"

namespace
{
    namespace Colours
    {
        const juce::Colour viewBackground { 0xff23283a };
        const juce::Colour menuRow { 0xff1e2430 };
        const juce::Colour toolbarRow { 0xff1d2230 };
        const juce::Colour statusRow { 0xff0f3460 };
        const juce::Colour panelFill { 0xff2c3e58 };
        const juce::Colour panelOutline { 0xff3e556f };
        const juce::Colour bandLine { 0xff31445e };
        const juce::Colour badge { 0xffb31f32 };
        const juce::Colour statusText { 0xffd3d3d3 };
        const juce::Colour loadButton { 0xff5a5a64 };
        const juce::Colour loadButtonText { 0xfff5f5f5 };
        const juce::Colour labelText { 0xffd3d3d3 };
        const juce::Colour detailText { 0xffff6b6b };
    }

    // Stays in front of both kinds of status text, the passing message and the core's own, because
    // getStatusBarText joins it on last.
    const juce::String statusPrefix { "SelvaranInterface VST3  |  " };

    // Pads but does not cut: 7 gives "07" and 123 gives "123", so a recording of a hundred hours
    // or more still shows its full hour count.
    juce::String twoDigits (juce::int64 number)
    {
        return juce::String (number).paddedLeft ('0', 2);
    }

}

//==============================================================================
// The processor's word that a host restores a state chunk: the hosted editor
// goes first, the new session is shown after.
class MainView::StateRestoreHook final : public SelvaranPluginProcessor::StateRestoreListener
{
public:
    // Registers itself on construction, so the view must be ready for a restore by then;
    // connectToEngine makes the hook after the view's rows and pages exist.
    explicit StateRestoreHook (MainView& v) : view (v) { view.processor.setStateRestoreListener (this); }

    ~StateRestoreHook() override
    {
        // Another view may have registered its own hook since. Unregistering without this test
        // would cut that view off from state restores.
        if (view.processor.getStateRestoreListener() == this)
            view.processor.setStateRestoreListener (nullptr);
    }

    void stateRestoreWillBegin() override { view.clearHostedEditor(); }
    void stateRestoreDidEnd() override
    {
        // As after our own preset load: the old session's solos and flags
        // must not be applied to the new one.
        view.bypassAndSolo.clearSolos();
        // The flags are reloaded before the refresh, the same order as in the constructor, so the
        // rebuilt tabs and pages are drawn from the restored session's flags.
        view.loadTabBypassFlags();
        view.refreshFromCore();

        // The host's restore has no report of its own: this view shows it
        // as at start-up.
        view.queueStartupReportIfNeeded();
    }

private:
    // A plain reference is enough because the view owns the hook and resets it in its destructor,
    // before its own members go.
    MainView& view;
};

//==============================================================================
MainView::MainView (SelvaranPluginProcessor& p, MenuExtension* extension)
    : processor (p),
      menuExtension (extension),
      hostedEditorContainer (makeContext(), makeHostedEditorActions()),
      routingView(),
      macroMappingsView(),
      recordingView (p.getAudioRecorder(), p.getMidiRecorder(), settings),
      pointerDispatcher (p.getPluginCore(), settings, pointerControl,
                         { [this] (int tab) { selectTab (tab); },
                           [this] (const juce::String& text) { showStatusMessage (text); },
                           [this] { return pointerEditMode; },
                           [this] { if (pointerEditOverlayHost != nullptr) pointerEditOverlayHost->getContent().repaint(); } })
{
    // The rows added below use the view's parts without null checks, tabBar for one, so the parts
    // are made first.
    makeParts();
    startDiagnosticLog();
    addMenuAndToolbarRows();
    addTabStripRow();
    addContentPanel();
    connectToolViews();

    // Both last-known states start from the present values, so the first timer tick does not take
    // the starting state for a change.
    lastDirtyState = processor.getPluginCore().isSessionModified();
    lastShowingState = isShowing();

    pointerControl.setSnapWeights (settings.getPointerControlXSnapWeight(), settings.getPointerControlYSnapWeight());
    pointerControl.setTolerance (30);

    connectToEngine();
    // The timer starts after the engine is connected, since each tick uses the core, the hosted
    // editor's container and the pointer control.
    startTimer (timerPeriodMs);

    loadTabBypassFlags();
    refreshFromCore();
    toolbar.repaint();

    // This just queues the report. timerCallback shows it once the window has been showing for a
    // while, and then only if the report has issues.
    queueStartupReportIfNeeded();
}

// The order matters here: logging is switched on, the last run's log is kept, the file is cleared,
// and only then are the start-up lines written. Clearing any later would wipe them.
void MainView::startDiagnosticLog()
{
    // The log is how a user's problem reaches us: always on while the view
    // lives, whatever the settings say about the plain log.
    setDebugLogEnabled (true);
    setAdvancedDebugLogEnabled (settings.getAdvancedDebugLoggingEnabled());
    if (settings.getClearDebugLogOnStartup())
    {
        // In a host, the first view of the process keeps what the last run
        // wrote; the standalone program did so as it started.
        keepPreviousDebugLogOnce();
        clearDebugLog();
    }
    debugLog (juce::String ("[PluginLoadDiagnostic] 00 diagnostic build startup | baseline=") + JucePlugin_VersionString);

    // In a host there is no start of our own to tell it at: the first view does.
    if (const auto note = SettingsReadNotes::takeReadFromBackupNote(); note.isNotEmpty())
        debugLog ("[Startup] " + note);
    if (const auto notice = takeSettingsNotReadNotice(); notice.isNotEmpty())
    {
        debugLog ("[Startup] " + notice);
        // The notice goes to the core's status text and not to showStatusMessage, so it does not
        // expire with the passing messages.
        processor.getPluginCore().setStatusText (notice);
    }

    // The timer shows what this finds, and later failed settings writes.
    SaveProblems::checkFoldersOncePerRun();
}

// Called from every timer tick, so a problem found long after start-up, such as a failed settings
// write, is shown as well.
void MainView::showSaveProblems()
{
    for (const auto& problem : SaveProblems::takePendingNotices())
        UiServices::notices().show ({ juce::MessageBoxIconType::WarningIcon, problem.title, problem.text, getDialogParent() });
}

void MainView::addMenuAndToolbarRows()
{
    // The view is itself the menu model. The destructor therefore detaches it from the menu bar
    // before the view is taken apart.
    menuBar = std::make_unique<juce::MenuBarComponent> (this);
    menuBar->setColour (juce::PopupMenu::backgroundColourId, Colours::menuRow);
    addAndMakeVisible (*menuBar);

    if (menuExtension != nullptr)
    {
        // The extension may offer no component, in which case the row holds the menu alone. Adding
        // it as a child does not hand over ownership: a JUCE parent does not delete its children.
        extensionComponent = menuExtension->getToolbarComponent();
        if (extensionComponent != nullptr)
            addAndMakeVisible (extensionComponent);
    }

    // Key presses reach keyPressed only while the view or one of its children has the focus.
    // mouseDown takes it back after a click on the view's own area.
    setWantsKeyboardFocus (true);
    tooltipWindow.setOpaque (false);

    toolbar.addDefaultItems (toolbarFactory);
    toolbar.setColour (juce::Toolbar::backgroundColourId, Colours::toolbarRow);
    addAndMakeVisible (toolbar);

    addAndMakeVisible (presetComboBox);
    presetComboBox.setTextWhenNothingSelected ("Untitled");
    // Runs for the user's choices. refreshDirtyUiOnly sets the box's text without notification so
    // that a redraw is not handled as a preset being picked.
    presetComboBox.onChange = [this] { handlePresetSelection(); };

    addAndMakeVisible (pointerMapComboBox);
    pointerMapComboBox.setTextWhenNothingSelected ("Map: None");
    pointerMapComboBox.setTooltip ("Select the external pointer map for the current plugin");
    // With the wheel enabled, scrolling while the pointer rests on the box would switch the
    // pointer map.
    pointerMapComboBox.setScrollWheelEnabled (false);
    connectPointerMapBox();
}

void MainView::addTabStripRow()
{
    tabBar->addToView();
}

void MainView::addContentPanel()
{
    loadPluginButton.setButtonText ("Click to Load Plugin...");
    loadPluginButton.setColour (juce::TextButton::buttonColourId, Colours::loadButton);
    loadPluginButton.setColour (juce::TextButton::textColourOffId, Colours::loadButtonText);
    loadPluginButton.setColour (juce::TextButton::textColourOnId, Colours::loadButtonText);
    loadPluginButton.onClick = [this] { pluginLoading->loadPluginButtonClicked(); };
    // The button is added before the hosted editor's container and so lies beneath it;
    // updateEmptySlotPanel brings it to the front when it is needed.
    addAndMakeVisible (loadPluginButton);

    addAndMakeVisible (hostedEditorContainer);
    // The tool pages are added hidden, because the view starts with the plug-in's page and they
    // share its rectangle.
    addChildComponent (routingView);
    addChildComponent (macroMappingsView);
    addChildComponent (recordingView);

    recordingView.onCloseRequested = [this] { closeRecordingView(); };
    recordingView.onStatusChanged = [this] { repaint(); };

    addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, Colours::labelText);
    statusLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    // The label is a wide strip over the content area, so clicks on it must fall through to what
    // lies beneath. The same holds for the detail text below.
    statusLabel.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (detailEditor);
    detailEditor.setMultiLine (true, true);
    detailEditor.setReadOnly (true);
    detailEditor.setScrollbarsShown (false);
    detailEditor.setCaretVisible (false);
    detailEditor.setJustification (juce::Justification::centred);
    detailEditor.setColour (juce::TextEditor::textColourId, Colours::detailText);
    detailEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    detailEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    detailEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    detailEditor.applyFontToAllText (juce::Font (15.0f, juce::Font::bold));
    detailEditor.setInterceptsMouseClicks (false, false);
    detailEditor.setVisible (false);

    // resized() uses the meters and tabBar without a null check, so the view must not be given a
    // size before these exist.
    statusMeters = std::make_unique<StatusMetersComponent> (processor);
    addAndMakeVisible (*statusMeters);
}

void MainView::connectToEngine()
{
    auto& core = processor.getPluginCore();

    // Before any prompt or chooser can run a nested loop. A plug-in's event
    // loop is the host's, which gathers no rounds of ours.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_VST3)
        NextEventLoopRound::reserveRoundList();

    // A hosted editor and its instance often go in the same round of the
    // event loop (a new preset, a load, a closed tab); the instances wait
    // for the next one (platform/NextEventLoopRound.h says why).
    core.setInstanceDisposer ([] (std::unique_ptr<PluginCore::RetiredInstance> retired)
    {
        // The instance sits in a shared pointer because a unique_ptr capture would make the lambda
        // impossible to copy, which a std::function does not accept. It also keeps the instance
        // reachable here if the call below is refused.
        auto held = std::make_shared<std::unique_ptr<PluginCore::RetiredInstance>> (std::move (retired));
        // A false result means that no later round will do the work, so the instance is deleted on
        // the spot.
        if (! NextEventLoopRound::call ([held] { held->reset(); }))
            held->reset();
    });

    core.buildMidiChannelChoices();
    stateRestoreHook = std::make_unique<StateRestoreHook> (*this);
}

// Teardown goes from the outside in. The timer stops first so that no tick meets a half-dismantled
// view, then dialogs, disposer and restore hook go, and the hosted editor last, while the
// container it lives in is still whole.
MainView::~MainView()
{
    debugLog ("[MainView] destructor | shutting down");
    stopTimer();

    // The list holds safe pointers, so a dialog that has already closed gives null here, and
    // deleting null does nothing.
    for (auto& window : launchedDialogs)
        delete window.getComponent();
    launchedDialogs.clear();
    processor.getPluginCore().setInstanceDisposer (nullptr);
    // From here on a host's restore no longer reaches this view, which is about to give up its
    // editor and parts.
    stateRestoreHook.reset();
    if (menuBar != nullptr)
        menuBar->setModel (nullptr);

    hidePointerEditOverlay();

    dismissMidiAssignmentsPopup();
    clearHostedEditor();
    // clearHostedEditor may leave the editor waiting for a later round of the event loop. The view
    // will not be there for one, so whatever waits is deleted now.
    hostedEditorContainer.deleteRetiringEditors();
    pointerEditOverlayHost.reset();
    savePresetToolbarButton = nullptr;
    savePresetAsToolbarButton = nullptr;
    debugLog ("[MainView] destructor complete");
}

//==============================================================================
// The view's callbacks capture a bare `this` where the view's own members
// hold them (its parts, pages and controls): those go with the view, and what
// of theirs runs later (a posted call, a menu's answer) checks a SafePointer
// of its own first. The view's own deferred work, and its work after a
// nested loop (a prompt, a chooser), checks a SafePointer to the view.
MainViewContext MainView::makeContext()
{
    // The container is built from this inside the constructor's initialiser list, before the
    // constructor body has run. The lambdas just store the view's address and must not be called
    // until the members they use exist.
    return { processor, settings, *this,
             [this] { return getDialogParent(); },
             [this] (const juce::String& text) { showStatusMessage (text); },
             [this] { refreshFromCore(); repaint(); },
             [this] (juce::DialogWindow* window) { keepLaunchedDialog (window); },
             [this]() -> juce::Component* { return findParentEditor(); },
             [this] (int width, int height)
             {
                 // Without an enclosing SelvaranPluginEditor there is no window to size, and the
                 // request is dropped.
                 if (auto* editor = findParentEditor())
                     editor->resizeForHostedPlugin (width, height);
             } };
}

HostedEditorPanel::Actions MainView::makeHostedEditorActions()
{
    // The order of these lambdas must match the order of the fields in HostedEditorPanel::Actions.
    // Several share a signature, so swapping two of those would compile and do the wrong thing.
    return { [this] { return isToolViewShown(); },
             [this] { return resettingUi; },
             [this] { return pointerEditMode || overlayPressActive; },
             [this] { return getMenuRowHeight() - menuRowHeight; },
             [this]
             {
                 // An attached editor takes the place of the whole empty-slot panel. Clearing it
                 // brings back the headline alone; the button and the detail text return when
                 // updateEmptySlotPanel next finds a use for them.
                 statusLabel.setVisible (false);
                 detailEditor.setVisible (false);
                 loadPluginButton.setVisible (false);
             },
             [this] { statusLabel.setVisible (true); },
             [this] { updatePointerEditOverlay(); },
             [this] { resized(); repaint(); } };
}

SelvaranPluginEditor* MainView::findParentEditor() const
{
    // Gives null while the view sits in no such editor, so callers have to test the result.
    return findParentComponentOfClass<SelvaranPluginEditor>();
}

// Falls back to the view itself, so a caller gets a usable parent even before the view is placed
// in an editor window.
juce::Component* MainView::getDialogParent()
{
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (dynamic_cast<SelvaranPluginEditor*> (parent) != nullptr)
            return parent;

    return this;
}

// A newer message replaces the old one and restarts its time. The timer takes it down again, after
// which the core's own status text shows through.
void MainView::showStatusMessage (const juce::String& text)
{
    transientStatusText = text;
    transientStatusExpiry = MillisecondClock::deadlineAfter (UiServices::clock().getMillisecondCounter(), transientStatusMs);
    repaint();
}

juce::String MainView::getStatusBarText() const
{
    return statusPrefix + (transientStatusText.isNotEmpty() ? transientStatusText
                                                             : processor.getPluginCore().getStatusText());
}

// MIDI wins when both recorders are active, for the label as well as the time. An armed recorder
// shows its badge before it captures anything. For example, 176544000 samples at 48000 Hz are 3678
// seconds, shown as 01:01:18.
juce::String MainView::getRecordingBadgeText (const AudioRecordingStatus& audio, const MidiRecordingStatus& midi)
{
    const auto midiRecords = midi.armed || midi.capturing;
    const auto audioRecords = audio.armed || audio.capturing;

    if (! midiRecords && ! audioRecords)
        return {};

    const auto samples = midiRecords ? midi.samplesElapsed : audio.samplesWritten;
    const auto rate = midiRecords ? midi.sampleRate : audio.sampleRate;
    // A recorder that has no sample rate yet reads as zero seconds instead of dividing by zero.
    const auto seconds = rate > 0.0 ? (juce::int64) ((double) samples / rate) : (juce::int64) 0;

    return juce::String (midiRecords ? "MIDI REC  " : "REC  ")
           + twoDigits (seconds / 3600) + ":" + twoDigits ((seconds / 60) % 60) + ":" + twoDigits (seconds % 60);
}

// Every page except the plug-in's own counts as a tool view, so a newly added page is covered
// without a change here.
bool MainView::isToolViewShown() const
{
    return page != Page::plugin;
}

// An extension can make the row taller but not shorter than the plain menu row. paint, resized and
// the window fitting all take the height from here, so they agree.
int MainView::getMenuRowHeight() const
{
    return menuExtension != nullptr ? juce::jmax (menuRowHeight, menuExtension->getToolbarComponentHeight())
                                    : menuRowHeight;
}

//==============================================================================
int MainView::getMenuRowMinimumWidth()
{
    // Adds up the width of each menu name as the current look-and-feel measures it, then the
    // extension's width: the least at which neither covers the other.
    const auto names = getMenuBarNames();
    int width = 0;

    for (int i = 0; i < names.size(); ++i)
        width += menuBar->getLookAndFeel().getMenuBarItemWidth (*menuBar, i, names[i]);

    if (extensionComponent != nullptr && menuExtension != nullptr)
        width += menuExtension->getToolbarComponentWidth();

    return width;
}

// Carves the rows off the edges in turn, so each row gets what the earlier ones left and the
// content area takes the rest. paint repeats the same row heights and must be changed along with
// this.
void MainView::resized()
{
    auto r = getLocalBounds();

    const auto m = getMenuRowHeight();
    auto menuRow = r.removeFromTop (m);

    if (extensionComponent != nullptr && menuExtension != nullptr)
    {
        // Limited to the row's width, so in a very narrow window the extension takes the whole row
        // and the menu shrinks to nothing.
        const auto w = juce::jlimit (0, menuRow.getWidth(), menuExtension->getToolbarComponentWidth());
        extensionComponent->setBounds (menuRow.removeFromRight (w));
    }

    // In a taller row the menu keeps its normal height and is centred: with 10 px to spare it sits
    // 5 px down.
    if (m > menuRowHeight)
        menuBar->setBounds (menuRow.getX(), menuRow.getY() + (menuRow.getHeight() - menuRowHeight) / 2,
                            menuRow.getWidth(), menuRowHeight);
    else
        menuBar->setBounds (menuRow);

    auto toolbarRow = r.removeFromTop (toolbarRowHeight);
    // Of these 220 px, 14 go to the outer margins and 4 to the inset, which leaves the preset box
    // 202 px wide. The map box on the right gets 146 of its 158 px in the same way.
    auto presetArea = toolbarRow.removeFromLeft (220);
    presetArea.removeFromLeft (8);
    presetArea.removeFromRight (6);
    presetComboBox.setBounds (presetArea.reduced (2, 4));
    auto mapArea = toolbarRow.removeFromRight (158);
    mapArea.removeFromRight (8);
    pointerMapComboBox.setBounds (mapArea.reduced (2, 4));
    toolbar.setBounds (toolbarRow);

    auto statusRow = r.removeFromBottom (statusRowHeight);
    statusMeters->setBounds (statusRow.removeFromRight (metersWidth));

    auto inner = r.reduced (12, 8);
    tabBar->layout (inner.removeFromTop (tabRowHeight), r.getY() + 6);

    const auto content = inner.reduced (8);
    // All the pages get the same rectangle, hidden ones too, so changing pages is a matter of
    // visibility.
    for (auto* c : std::initializer_list<juce::Component*> { &hostedEditorContainer, &routingView, &macroMappingsView, &recordingView })
        c->setBounds (content);

    const auto cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();
    const auto c = cy + ch / 2;
    // The tall form also serves a headline of several lines (a plug-in
    // without an editor): 32 px would show only the middle of it.
    const auto loading = statusLabel.getText().containsIgnoreCase ("Loading Preset")
                         || statusLabel.getText().containsChar ('\n');

    // Offsets are from the content's middle. The normal form puts the label at -115 to -83, the
    // button at -71 to -29 and the details from -13; the tall form puts them at -60 to 50, 62 to
    // 104 and from 120. Both keep gaps of 12 and 16 px. The form depends on the label's text, so
    // the text must be set before resized() runs.
    statusLabel.setBounds (cx + 24, loading ? c - 60 : c - 115, juce::jmax (0, cw - 48), loading ? 110 : 32);
    loadPluginButton.setBounds (cx + cw / 2 - 120, loading ? c + 62 : c - 71, 240, 42);
    detailEditor.setBounds (cx + 44, loading ? c + 120 : c - 13, cw - 88, 150);

    hostedEditorContainer.putEditorAtTopLeft();
}

void MainView::paint (juce::Graphics& g)
{
    g.fillAll (Colours::viewBackground);

    auto r = getLocalBounds();
    g.setColour (Colours::menuRow);
    g.fillRect (r.removeFromTop (juce::jmin (getMenuRowHeight(), r.getHeight())));
    g.setColour (Colours::toolbarRow);
    g.fillRect (r.removeFromTop (toolbarRowHeight));
    auto statusRow = r.removeFromBottom (statusRowHeight);
    g.setColour (Colours::statusRow);
    g.fillRect (statusRow);

    // The meters are a child component at the right end of this row, so text and badge are kept to
    // their left.
    auto statusArea = statusRow.withTrimmedRight (juce::jmin (metersWidth, statusRow.getWidth()));

    const auto badgeText = getRecordingBadgeText (processor.getAudioRecorder().getAudioRecordingStatus(),
                                                  processor.getMidiRecorder().getMidiRecordingStatus());
    if (badgeText.isNotEmpty())
    {
        // The badge takes at most half of the status area: 138 px when there is room, but 100 px
        // of an area 200 px wide, leaving the rest to the status text.
        const auto e = juce::jmin (statusArea.getWidth() / 2, 138);
        const auto strip = statusArea.removeFromRight (e);
        const auto badge = juce::Rectangle<int> (strip.getX() + 4, strip.getY() + 3,
                                                 juce::jmax (0, e - 8), juce::jmax (0, strip.getHeight() - 6));
        g.setColour (Colours::badge);
        g.fillRoundedRectangle (badge.toFloat(), 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (badgeText, badge, juce::Justification::centred, false);
    }

    g.setColour (Colours::statusText);
    g.setFont (juce::Font (14.0f));
    g.drawText (getStatusBarText(),
                statusArea.getX() + 8, statusArea.getY(), juce::jmax (0, statusArea.getWidth() - 16), statusArea.getHeight(),
                juce::Justification::centredLeft, true);

    const auto panel = r.reduced (2);
    g.setColour (Colours::panelFill);
    g.fillRect (panel);
    g.setColour (Colours::panelOutline);
    g.drawRect (panel, 1);
    const auto band = juce::jmin (tabRowHeight, panel.getHeight());
    g.setColour (Colours::toolbarRow);
    g.fillRect (panel.withHeight (band));
    g.setColour (Colours::bandLine);
    // Half a pixel above the band's lower edge, so the 1 px line fills exactly the band's last
    // pixel row. With the panel at 60 and a band of 34, the line's centre is 93.5 and it covers
    // row 93.
    const auto lineY = (float) panel.getY() + (float) band - 0.5f;
    g.drawLine ((float) panel.getX(), lineY, (float) panel.getRight(), lineY, 1.0f);
}

//==============================================================================
bool MainView::keyPressed (const juce::KeyPress& key)
{
    if (key == panicKey())
    {
        sendMidiPanic();
        // True marks the key as used. Other keys return false and go on to the parent components.
        return true;
    }

    return false;
}

void MainView::mouseDown (const juce::MouseEvent&)
{
    grabKeyboardFocus();
}

void MainView::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The event's position is converted to the view's coordinates first, since it may have arrived
    // through a child. What the tab strip does not use goes to the base class, which passes it up
    // to the parent.
    if (! tabBar->scrollByWheel (event.getEventRelativeTo (this).getPosition(), wheel))
        juce::Component::mouseWheelMove (event, wheel);
}

//==============================================================================
// The tab strip's commands, as the rest of the program calls them.
void MainView::rebuildTabButtons()                               { tabBar->rebuildTabButtons(); }
void MainView::updateTabScrollButtons()                          { tabBar->updateTabScrollButtons(); }
void MainView::newTab()                                          { tabBar->newTab(); }
void MainView::closeCurrentTab()                                 { tabBar->closeCurrentTab(); }
void MainView::selectTab (int index)                             { tabBar->selectTab (index); }
void MainView::closeTab (int index)                              { tabBar->closeTab (index); }
void MainView::showTabContextMenuAsync (int index, juce::Component* button) { tabBar->showTabContextMenuAsync (index, button); }
void MainView::handleTabContextCommand (int command, int index) { tabBar->handleTabContextCommand (command, index); }
void MainView::showMidiAssignmentsPopup (int index, juce::Component* anchor) { tabBar->showMidiAssignmentsPopup (index, anchor); }
void MainView::dismissMidiAssignmentsPopup()                     { tabBar->dismissMidiAssignmentsPopup(); }
void MainView::loadTabBypassFlags()                              { tabBar->loadTabBypassFlags(); }
void MainView::applyBypassAndSolo()                              { tabBar->applyBypassAndSolo(); }
void MainView::toggleTabBypass (int index)                       { tabBar->toggleTabBypass (index); }
void MainView::toggleTabSolo (int index)                         { tabBar->toggleTabSolo (index); }
void MainView::clearAllSolos()                                   { tabBar->clearAllSolos(); }
void MainView::onRoutingTabMoved (int from, int to)              { tabBar->onRoutingTabMoved (from, to); }
void MainView::filesDropped (const juce::StringArray& files, int x, int y) { pluginLoading->filesDropped (files, x, y); }
bool MainView::isInterestedInFileDrag (const juce::StringArray& files)     { return pluginLoading->isInterestedInFileDrag (files); }

//==============================================================================
void MainView::timerCallback()
{
    auto& core = processor.getPluginCore();

    processor.updateRuntimeDiagnostics();
    handlePointerControlMidi();
    pointerControl.trackPhysicalCursor();
    pointerControl.checkDragReturn ((double) settings.getPointerControlDragReturnDelayMs());

    // The overlay follows the hosted editor tick by tick, but not during a press on it, where an
    // update would disturb the gesture under way.
    if (pointerEditMode && ! overlayPressActive)
        updatePointerEditOverlay();

    pollSideButtons();
    detectHostedEditorSizeChange();
    showSaveProblems();

    // The dirty state is polled and compared, so the name and toolbar are redrawn once per change
    // and not at every tick.
    if (core.isSessionModified() != lastDirtyState)
    {
        lastDirtyState = core.isSessionModified();
        debugLogAdvanced (juce::String ("[MainView] timerCallback | dirty state changed | dirty=") + trueOrFalse (lastDirtyState));
        // In Pointer Edit Mode just the toolbar colour is renewed; the preset list is not rebuilt.
        if (pointerEditMode)
        {
            updateToolbarDirtyColour();
            repaint();
        }
        else
        {
            refreshDirtyUiOnly();
        }
    }

    // A zero expiry stands for no message. The test also succeeds at the exact moment of the
    // deadline.
    if (transientStatusExpiry != 0
        && ! MillisecondClock::isBefore (UiServices::clock().getMillisecondCounter(), transientStatusExpiry))
    {
        transientStatusExpiry = 0;
        transientStatusText.clear();
        if (! pointerEditMode)
            refreshDirtyUiOnly();
        repaint();
    }

    // The start-up report waits about 2 s of showing window.
    if (pendingStartupReport && isShowing())
    {
        // Ticks count only while the window shows; hiding it pauses the count without resetting
        // it. With a delay of 3, three showing ticks are counted and the fourth acts.
        if (startupReportTicks < startupReportDelayTicks)
        {
            ++startupReportTicks;
        }
        else
        {
            // Cleared before the dialog opens, so a tick that arrives while it is up does not open
            // a second one.
            pendingStartupReport = false;
            startupReportTicks = 0;
            // A report left by a preset load is used as it is; one is built from the current
            // session only when there is none.
            if (! core.hasPresetLoadReport())
                buildCurrentSessionReport();
            if (core.presetLoadReportHasIssues())
                showPresetLoadReportDialog (false);
        }
    }

    const auto showing = isShowing();
    if (showing != lastShowingState)
    {
        debugLog (juce::String ("[Window] timerCallback | visibility changed | isShowing=") + trueOrFalse (showing));
        // Stored before the change is acted on, so a tick that comes in meanwhile does not handle
        // it twice.
        lastShowingState = showing;

        if (! showing)
        {
            dismissMidiAssignmentsPopup();
            // A hidden window keeps no hosted editor. The plug-in stays loaded, and showing the
            // window again makes a new editor for it below.
            clearHostedEditor();
            resized();
            repaint();
        }
        else if (hostedEditorContainer.getEditor() != nullptr)
        {
            debugLog ("[Window] show already has hosted editor; plugin reload skipped");
        }
        else
        {
            refreshHostedEditorForWindowReopen();
        }
    }

    // The window-state checks above are round trips on the display, which
    // may leave an event read but not handled.
    X11EventQueue::wakeIfEventsWait();
}

void MainView::pollSideButtons()
{
    // Read at every tick, so a press made while the conditions failed is not
    // taken for a new one later.
    const auto held = SideButtonSource::current().query();
    // A press is the step from up to down: a button held for three ticks counts once, at the
    // first.
    const auto backPressed = held.back && ! sideButtonBackWasDown;
    const auto forwardPressed = held.forward && ! sideButtonForwardWasDown;
    sideButtonBackWasDown = held.back;
    sideButtonForwardWasDown = held.forward;

    const auto* editor = hostedEditorContainer.getEditor();
    // The recording page needs no test of its own: refreshFromCore hides the editor's container on
    // every tool page, so the last condition fails there.
    if (! isShowing() || pointerEditMode || overlayPressActive || showingRoutingView() || showingMacroMappingsView()
        || editor == nullptr || ! editor->isShowing())
        return;

    // Back and forward pressed within the same tick cancel out, and the map stays as it is.
    if (backPressed != forwardPressed)
        cyclePointerMap (backPressed ? -1 : 1);
}

// The full refresh, needed after tabs, presets or pages change. The editor is settled first, the
// empty-slot panel then reads whether there is one, and the layout comes after both because it
// depends on the panel's text.
void MainView::refreshFromCore()
{
    auto& core = processor.getPluginCore();
    debugLogAdvanced (juce::String ("[MainView] refreshFromCore | showingRoutingView=") + trueOrFalse (showingRoutingView())
                      + " | dirty=" + trueOrFalse (core.isSessionModified())
                      + " | selectedTab=" + juce::String (core.getSelectedTabIndex()));

    if (! showingRoutingView())
        dismissMidiAssignmentsPopup();

    rebuildPresetDropdown();
    rebuildTabButtons();
    rebuildRoutingView();
    rebuildPointerMapBox();

    macroMappingsView.setMappings (core.getMacroMappings());
    macroMappingsView.setUndoEnabled (core.canUndoMacroMappingEdit());
    bypassAndSolo.coverTabs (core.getNumTabs());

    // The recording page leaves the editor as it stands, merely hidden, while the routing and
    // macro pages clear it. On the plug-in's page it is made or brought up to date.
    if (showingRecordingView())
        debugLogAdvanced ("[MainView] refreshFromCore | hosted editor refresh deferred while Recording View is visible");
    else if (showingRoutingView() || showingMacroMappingsView())
        clearHostedEditor();
    else
        refreshHostedEditor();

    // Must follow the branches above, since the headline depends on whether an editor is attached
    // or still pending.
    updateEmptySlotPanel();

    routingView.setVisible (showingRoutingView());
    macroMappingsView.setVisible (showingMacroMappingsView());
    hostedEditorContainer.setVisible (! isToolViewShown());
    if (showingRecordingView())
        recordingView.toFront (false);

    refreshDirtyUiOnly();
    resized();
    updatePointerEditOverlay();
}

void MainView::refreshDirtyUiOnly()
{
    auto& core = processor.getPluginCore();
    debugLogAdvanced ("[MainView] refreshDirtyUiOnly | sessionName=" + core.getSessionName()
                      + " | dirty=" + trueOrFalse (core.isSessionModified()));

    // A session called "Bass" shows as "Bass *" once it is modified. The star exists just in the
    // box and is not part of the session's name.
    auto text = core.getSessionName();
    if (core.isSessionModified())
        text << " *";

    rebuildPresetDropdown();
    // The selection is dropped first so that the box can show free text, which need not match any
    // preset in the list.
    presetComboBox.setSelectedId (0, juce::dontSendNotification);
    presetComboBox.setText (text, juce::dontSendNotification);
    updateToolbarDirtyColour();
    repaint();
}

// Picks one of three states: a tool page empties the panel, a loaded slot gets a headline only if
// it has no editor, and a slot without a plug-in gets the load button. It does not show or hide
// the headline, which the hosted editor's callbacks do.
void MainView::updateEmptySlotPanel()
{
    auto& core = processor.getPluginCore();
    detailEditor.applyFontToAllText (juce::Font (15.0f, juce::Font::bold));

    auto showPanel = [this] (const juce::String& buttonText, const juce::String& label, const juce::String& detail)
    {
        loadPluginButton.setButtonText (buttonText);
        loadPluginButton.setVisible (true);
        // The hosted editor's container was added later and covers the button, so without this the
        // button could not be clicked.
        loadPluginButton.toFront (false);
        statusLabel.setText (label, juce::dontSendNotification);
        detailEditor.setText (detail, false);
        detailEditor.applyFontToAllText (juce::Font (15.0f, juce::Font::bold));
    };

    if (isToolViewShown())
    {
        loadPluginButton.setVisible (false);
        detailEditor.setText ({}, false);
        statusLabel.setColour (juce::Label::textColourId, Colours::labelText);
        statusLabel.setText ({}, juce::dontSendNotification);
    }
    else if (auto* slot = core.getSelectedSlotModel(); slot != nullptr && slot->isLoaded())
    {
        loadPluginButton.setVisible (false);
        detailEditor.setText ({}, false);

        // A faulted plug-in is not asked for an editor: the panel says why
        // there is none.
        const auto faulted = core.isTabFaulted (core.getSelectedTabIndex());
        // An editor that waits for its round counts as present, which avoids a flash of the
        // headline before it appears. The line breaks in the text also make resized() choose the
        // tall form.
        statusLabel.setText (hostedEditorContainer.getEditor() != nullptr || hostedEditorContainer.isAttachPending() ? juce::String()
                                                     : "Hosted plugin instantiated\n\nSlot: " + slot->getSlotName()
                                                           + "\nStatus: " + (faulted ? core.getStatusText() : slot->getStatusText())
                                                           + (faulted ? juce::String() : juce::String ("\n\nThis plugin does not provide an editor.")),
                             juce::dontSendNotification);
    }
    else
    {
        // A missing plug-in is tested first, as it is the case where the button offers to locate
        // the file. Only these two problem cases bring a detail message; a plain empty slot has
        // none.
        const auto tab = core.getSelectedTabIndex();

        if (core.isMissingPluginTab (tab))
            showPanel ("Locate Missing Plugin...", "Missing plugin - locate to repair", core.getProblemMessage (tab));
        else if (core.isFailedLoadTab (tab))
            showPanel ("Click to Load Plugin...", "Empty slot - drop or click to load", core.getProblemMessage (tab));
        else
            showPanel ("Click to Load Plugin...", "Empty slot - drop or click to load", {});
    }

    // One rule for every branch above: those that left the text empty also hide the box, so no
    // stale problem message stays behind from another tab.
    detailEditor.setVisible (detailEditor.getText().isNotEmpty());
}

//==============================================================================
void MainView::sendMidiPanic()
{
    debugLog ("[MIDI] sendMidiPanic requested");
    dismissMidiAssignmentsPopup();
    // The core is given the panic as a queued request. The light refresh after it leaves the tabs,
    // the hosted editor and the tool pages alone.
    processor.getPluginCore().queueMidiPanic();
    refreshDirtyUiOnly();
    repaint();
}
