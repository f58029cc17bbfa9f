#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/PointerEditOverlayHost.h"
#include "ui/SelvaranPluginEditor.h"
#include "ui/StatusMetersComponent.h"
#include "ui/TabButton.h"
#include "widgets/UiServices.h"
#include "ui/HostedEditor.h"
#include "platform/MillisecondClock.h"
#include "platform/NextEventLoopRound.h"
#include "platform/SideButtonSource.h"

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

    const juce::String statusPrefix { "SelvaranInterface VST3  |  " };

    juce::String threeDigits (int number)
    {
        return juce::String (number).paddedLeft ('0', 3);
    }

    juce::String twoDigits (juce::int64 number)
    {
        return juce::String (number).paddedLeft ('0', 2);
    }

    const char* trueOrFalse (bool b) { return b ? "true" : "false"; }

    // Kept reachable for the process's life, as the engine keeps the faulted
    // instances themselves: deleting either would run the plug-in's code.
    void keepAbandonedEditor (juce::AudioProcessorEditor* editor)
    {
        static auto* editors = new std::vector<juce::AudioProcessorEditor*>();
        editors->push_back (editor);
    }
}

//==============================================================================
// The processor's word that a host restores a state chunk: the hosted editor
// goes first, the new session is shown after.
class MainView::StateRestoreHook final : public SelvaranPluginProcessor::StateRestoreListener
{
public:
    explicit StateRestoreHook (MainView& v) : view (v) { view.processor.setStateRestoreListener (this); }

    ~StateRestoreHook() override
    {
        if (view.processor.getStateRestoreListener() == this)
            view.processor.setStateRestoreListener (nullptr);
    }

    void stateRestoreWillBegin() override { view.clearHostedEditor(); }
    void stateRestoreDidEnd() override
    {
        // As after our own preset load: the old session's solos and flags
        // must not be applied to the new one.
        view.soloedTabs.clear();
        view.loadTabBypassFlags();
        view.refreshFromCore();

        // The host's restore has no report of its own: this view shows it
        // as at start-up.
        view.queueStartupReportIfNeeded();
    }

private:
    MainView& view;
};

//==============================================================================
MainView::MainView (SelvaranPluginProcessor& p, MenuExtension* extension)
    : processor (p),
      menuExtension (extension),
      routingView(),
      macroMappingsView(),
      recordingView (p.getAudioRecorder(), p.getMidiRecorder(), settings)
{
    auto& core = processor.getPluginCore();

    // The log is how a user's problem reaches us: always on while the view
    // lives, whatever the settings say about the plain log.
    setDebugLogEnabled (true);
    setAdvancedDebugLogEnabled (settings.getAdvancedDebugLoggingEnabled());
    if (settings.getClearDebugLogOnStartup())
        clearDebugLog();
    debugLog (juce::String ("[PluginLoadDiagnostic] 00 diagnostic build startup | baseline=") + JucePlugin_VersionString);

    // In a host there is no start of our own to tell it at: the first view does.
    if (const auto notice = takeSettingsNotReadNotice(); notice.isNotEmpty())
    {
        debugLog ("[Startup] " + notice);
        core.setStatusText (notice);
    }

    menuBar = std::make_unique<juce::MenuBarComponent> (this);
    menuBar->setColour (juce::PopupMenu::backgroundColourId, Colours::menuRow);
    addAndMakeVisible (*menuBar);

    if (menuExtension != nullptr)
    {
        extensionComponent = menuExtension->getToolbarComponent();
        if (extensionComponent != nullptr)
            addAndMakeVisible (extensionComponent);
    }

    setWantsKeyboardFocus (true);
    tooltipWindow.setOpaque (false);

    toolbar.addDefaultItems (toolbarFactory);
    toolbar.setColour (juce::Toolbar::backgroundColourId, Colours::toolbarRow);
    addAndMakeVisible (toolbar);

    addAndMakeVisible (presetComboBox);
    presetComboBox.setTextWhenNothingSelected ("Untitled");
    presetComboBox.onChange = [safeView = SafePointer<MainView> (this)] { if (safeView != nullptr) safeView->handlePresetSelection(); };

    addAndMakeVisible (pointerMapComboBox);
    pointerMapComboBox.setTextWhenNothingSelected ("Map: None");
    pointerMapComboBox.setTooltip ("Select the external pointer map for the current plugin");
    pointerMapComboBox.setScrollWheelEnabled (false);
    connectPointerMapBox();

    tabViewport.setViewedComponent (&tabStrip, false);
    tabViewport.setScrollBarsShown (false, false, false, false);
    tabViewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (tabViewport);

    for (auto* b : { &scrollTabsLeftButton, &scrollTabsRightButton, &addTabButton })
        addAndMakeVisible (*b);

    SafePointer<MainView> safeThis (this);
    scrollTabsLeftButton.onClick = [safeThis] { if (safeThis != nullptr) safeThis->scrollTabsBy (-120); };
    scrollTabsRightButton.onClick = [safeThis] { if (safeThis != nullptr) safeThis->scrollTabsBy (120); };
    addTabButton.onClick = [safeThis] { if (safeThis != nullptr) safeThis->newTab(); };

    loadPluginButton.setButtonText ("Click to Load Plugin...");
    loadPluginButton.setColour (juce::TextButton::buttonColourId, Colours::loadButton);
    loadPluginButton.setColour (juce::TextButton::textColourOffId, Colours::loadButtonText);
    loadPluginButton.setColour (juce::TextButton::textColourOnId, Colours::loadButtonText);
    loadPluginButton.onClick = [safeThis] { if (safeThis != nullptr) safeThis->loadPluginButtonClicked(); };
    addAndMakeVisible (loadPluginButton);

    addAndMakeVisible (hostedEditorContainer);
    addChildComponent (routingView);
    addChildComponent (macroMappingsView);
    addChildComponent (recordingView);

    recordingView.onCloseRequested = [safeThis] { if (safeThis != nullptr) safeThis->closeRecordingView(); };
    recordingView.onStatusChanged = [safeThis] { if (safeThis != nullptr) safeThis->repaint(); };

    addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, Colours::labelText);
    statusLabel.setFont (juce::Font (18.0f, juce::Font::bold));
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

    statusMeters = std::make_unique<StatusMetersComponent> (processor);
    addAndMakeVisible (*statusMeters);

    routingView.onMoveTab = [safeThis] (int from, int to) { if (safeThis != nullptr) safeThis->onRoutingTabMoved (from, to); };
    routingView.onToggleBypass = [safeThis] (int tab) { if (safeThis != nullptr) safeThis->toggleTabBypass (tab); };
    routingView.onToggleSolo = [safeThis] (int tab) { if (safeThis != nullptr) safeThis->toggleTabSolo (tab); };
    routingView.onSelectTab = [safeThis] (int tab)
    {
        if (safeThis == nullptr || ! juce::isPositiveAndBelow (tab, safeThis->processor.getPluginCore().getNumTabs()))
            return;
        safeThis->showingRoutingView = false;
        safeThis->selectTab (tab);
    };
    routingView.onCloseTab = [safeThis] (int tab) { if (safeThis != nullptr) safeThis->closeTab (tab); };
    routingView.onShowMidiAssignments = [safeThis] (int tab, juce::Component& anchor)
    {
        if (safeThis != nullptr)
            safeThis->showMidiAssignmentsPopup (tab, &anchor);
    };
    routingView.onShowPluginDiagnostics = [safeThis] (int tab, juce::Component&)
    {
        if (safeThis != nullptr)
            safeThis->showPluginDiagnosticsDialog (tab);
    };
    routingView.onRefreshMidi = [safeThis]
    {
        if (safeThis == nullptr)
            return;
        safeThis->processor.getPluginCore().buildMidiChannelChoices();
        safeThis->refreshFromCore();
        safeThis->repaint();
    };
    routingView.onAdjustMethodChanged = [safeThis] (int tab, int method)
    {
        if (safeThis == nullptr)
            return;
        safeThis->processor.getPluginCore().setTabPointerAdjustMethod (tab, method);
        safeThis->refreshFromCore();
        safeThis->repaint();
    };

    macroMappingsView.onDeleteMapping = [safeThis] (int macro)
    {
        if (safeThis == nullptr || ! safeThis->processor.getPluginCore().deleteMacroMapping (macro))
            return;
        safeThis->showStatusMessage ("Deleted Macro " + threeDigits (macro + 1));
        safeThis->refreshFromCore();
        safeThis->repaint();
    };
    macroMappingsView.onMoveMapping = [safeThis] (int from, int to)
    {
        if (safeThis == nullptr || ! safeThis->processor.getPluginCore().moveMacroMapping (from, to))
            return;
        safeThis->showStatusMessage ("Moved mapping to Macro " + threeDigits (to + 1));
        safeThis->refreshFromCore();
        safeThis->repaint();
    };
    macroMappingsView.onReplaceMapping = [safeThis] (int macro)
    {
        if (safeThis != nullptr)
            safeThis->onReplaceMacroMapping (macro);
    };
    macroMappingsView.onUndo = [safeThis]
    {
        if (safeThis == nullptr || ! safeThis->processor.getPluginCore().undoMacroMappingEdit())
            return;
        safeThis->showStatusMessage ("Restored previous macro mappings");
        safeThis->refreshFromCore();
        safeThis->repaint();
    };
    macroMappingsView.onClearAll = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->clearAllMacroMappingsAfterAsking();
    };

    lastDirtyState = core.isSessionModified();
    lastShowingState = isShowing();

    pointerControl.setSnapWeights (settings.getPointerControlXSnapWeight(), settings.getPointerControlYSnapWeight());
    pointerControl.setTolerance (30);

    // Before any prompt or chooser can run a nested loop. A plug-in's event
    // loop is the host's, which gathers no rounds of ours.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_VST3)
        NextEventLoopRound::reserveRoundList();

    // A hosted editor and its instance often go in the same round of the
    // event loop (a new preset, a load, a closed tab); the instances wait
    // for the next one (platform/NextEventLoopRound.h says why).
    core.setInstanceDisposer ([] (std::unique_ptr<PluginCore::RetiredInstance> retired)
    {
        auto held = std::make_shared<std::unique_ptr<PluginCore::RetiredInstance>> (std::move (retired));
        if (! NextEventLoopRound::call ([held] { held->reset(); }))
            held->reset();
    });

    core.buildMidiChannelChoices();
    stateRestoreHook = std::make_unique<StateRestoreHook> (*this);
    startTimer (timerPeriodMs);

    loadTabBypassFlags();
    refreshFromCore();
    toolbar.repaint();

    queueStartupReportIfNeeded();
}

MainView::~MainView()
{
    debugLog ("[MainView] destructor | shutting down");
    stopTimer();

    for (auto& window : launchedDialogs)
        delete window.getComponent();
    launchedDialogs.clear();
    processor.getPluginCore().setInstanceDisposer (nullptr);
    stateRestoreHook.reset();
    if (menuBar != nullptr)
        menuBar->setModel (nullptr);

    hidePointerEditOverlay();

    dismissMidiAssignmentsPopup();
    clearHostedEditor();
    retiringEditors.clear();
    pointerEditOverlayHost.reset();
    savePresetToolbarButton = nullptr;
    savePresetAsToolbarButton = nullptr;
    debugLog ("[MainView] destructor complete");
}

//==============================================================================
juce::Component* MainView::getDialogParent()
{
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (dynamic_cast<SelvaranPluginEditor*> (parent) != nullptr)
            return parent;

    return this;
}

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

juce::String MainView::getRecordingBadgeText (const AudioRecordingStatus& audio, const MidiRecordingStatus& midi)
{
    const auto midiRecords = midi.armed || midi.capturing;
    const auto audioRecords = audio.armed || audio.capturing;

    if (! midiRecords && ! audioRecords)
        return {};

    const auto samples = midiRecords ? midi.samplesElapsed : audio.samplesWritten;
    const auto rate = midiRecords ? midi.sampleRate : audio.sampleRate;
    const auto seconds = rate > 0.0 ? (juce::int64) ((double) samples / rate) : (juce::int64) 0;

    return juce::String (midiRecords ? "MIDI REC  " : "REC  ")
           + twoDigits (seconds / 3600) + ":" + twoDigits ((seconds / 60) % 60) + ":" + twoDigits (seconds % 60);
}

int MainView::getTabButtonWidth (const juce::String& text)
{
    return juce::jlimit (58, 230, 8 * text.length() + 22);
}

bool MainView::isToolViewShown() const
{
    return showingRoutingView || showingMacroMappingsView || recordingView.isVisible();
}

int MainView::getMenuRowHeight() const
{
    return menuExtension != nullptr ? juce::jmax (menuRowHeight, menuExtension->getToolbarComponentHeight())
                                    : menuRowHeight;
}

//==============================================================================
int MainView::getMenuRowMinimumWidth()
{
    const auto names = getMenuBarNames();
    int width = 0;

    for (int i = 0; i < names.size(); ++i)
        width += menuBar->getLookAndFeel().getMenuBarItemWidth (*menuBar, i, names[i]);

    if (extensionComponent != nullptr && menuExtension != nullptr)
        width += menuExtension->getToolbarComponentWidth();

    return width;
}

void MainView::resized()
{
    auto r = getLocalBounds();

    const auto m = getMenuRowHeight();
    auto menuRow = r.removeFromTop (m);

    if (extensionComponent != nullptr && menuExtension != nullptr)
    {
        const auto w = juce::jlimit (0, menuRow.getWidth(), menuExtension->getToolbarComponentWidth());
        extensionComponent->setBounds (menuRow.removeFromRight (w));
    }

    if (m > menuRowHeight)
        menuBar->setBounds (menuRow.getX(), menuRow.getY() + (menuRow.getHeight() - menuRowHeight) / 2,
                            menuRow.getWidth(), menuRowHeight);
    else
        menuBar->setBounds (menuRow);

    auto toolbarRow = r.removeFromTop (toolbarRowHeight);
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
    auto tabRow = inner.removeFromTop (tabRowHeight);
    auto buttonsArea = tabRow.removeFromRight (82);
    const auto buttonY = r.getY() + 6;
    scrollTabsLeftButton.setBounds (buttonsArea.getX(), buttonY, 24, 24);
    scrollTabsRightButton.setBounds (buttonsArea.getX() + 26, buttonY, 24, 24);
    addTabButton.setBounds (buttonsArea.getX() + 52, buttonY, 24, 24);
    tabViewport.setBounds (tabRow.getX() + 4, tabRow.getY(), juce::jmax (0, tabRow.getWidth() - 8), tabRowHeight);

    auto x = 0;
    for (auto* button : tabButtons)
    {
        const auto w = getTabButtonWidth (button->getButtonText());
        button->setBounds (x, 0, w, 24);
        x += w + 2;
    }
    const auto stripWidth = tabButtons.isEmpty() ? 0 : x - 2;
    tabStrip.setSize (juce::jmax (tabViewport.getWidth(), stripWidth), 24);
    updateTabScrollButtons();

    const auto content = inner.reduced (8);
    for (auto* c : std::initializer_list<juce::Component*> { &hostedEditorContainer, &routingView, &macroMappingsView, &recordingView })
        c->setBounds (content);

    const auto cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();
    const auto c = cy + ch / 2;
    // The tall form also serves a headline of several lines (a plug-in
    // without an editor): 32 px would show only the middle of it.
    const auto loading = statusLabel.getText().containsIgnoreCase ("Loading Preset")
                         || statusLabel.getText().containsChar ('\n');

    statusLabel.setBounds (cx + 24, loading ? c - 60 : c - 115, juce::jmax (0, cw - 48), loading ? 110 : 32);
    loadPluginButton.setBounds (cx + cw / 2 - 120, loading ? c + 62 : c - 71, 240, 42);
    detailEditor.setBounds (cx + 44, loading ? c + 120 : c - 13, cw - 88, 150);

    if (hostedEditor != nullptr)
        hostedEditor->setTopLeftPosition (0, 0);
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

    auto statusArea = statusRow.withTrimmedRight (juce::jmin (metersWidth, statusRow.getWidth()));

    const auto badgeText = getRecordingBadgeText (processor.getAudioRecorder().getAudioRecordingStatus(),
                                                  processor.getMidiRecorder().getMidiRecordingStatus());
    if (badgeText.isNotEmpty())
    {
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
    const auto lineY = (float) panel.getY() + (float) band - 0.5f;
    g.drawLine ((float) panel.getX(), lineY, (float) panel.getRight(), lineY, 1.0f);
}

//==============================================================================
bool MainView::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('P', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0))
    {
        sendMidiPanic();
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
    if (! tabViewport.getBounds().contains (event.getEventRelativeTo (this).getPosition()))
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    const auto delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    const auto step = (int) std::lround (delta * 80.0f);
    tabViewport.setViewPosition (juce::jmax (0, tabViewport.getViewPositionX() - step), tabViewport.getViewPositionY());
    updateTabScrollButtons();
}

void MainView::scrollTabsBy (int deltaX)
{
    tabViewport.setViewPosition (juce::jmax (0, tabViewport.getViewPositionX() + deltaX), 0);
    updateTabScrollButtons();
}

void MainView::updateTabScrollButtons()
{
    const auto x = tabViewport.getViewPositionX();
    scrollTabsLeftButton.setEnabled (x > 0);
    scrollTabsRightButton.setEnabled (x + tabViewport.getViewWidth() < tabStrip.getWidth());
    scrollTabsLeftButton.repaint();
    scrollTabsRightButton.repaint();
}

//==============================================================================
juce::StringArray MainView::getMenuBarNames()
{
    juce::StringArray names { "File", "Presets" };

    if (menuExtension != nullptr)
        for (const auto& name : menuExtension->getExtraMenuNames())
            if (name.isNotEmpty() && ! names.contains (name))
                names.add (name);

    names.addArray ({ "MIDI", "Options", "Help" });
    return names;
}

//==============================================================================
void MainView::timerCallback()
{
    auto& core = processor.getPluginCore();

    processor.updateRuntimeDiagnostics();
    handlePointerControlMidi();
    pointerControl.trackPhysicalCursor();
    pointerControl.checkDragReturn ((double) settings.getPointerControlDragReturnDelayMs());

    if (pointerEditMode && ! overlayPressActive)
        updatePointerEditOverlay();

    pollSideButtons();
    detectHostedEditorSizeChange();

    if (core.isSessionModified() != lastDirtyState)
    {
        lastDirtyState = core.isSessionModified();
        debugLogAdvanced (juce::String ("[MainView] timerCallback | dirty state changed | dirty=") + trueOrFalse (lastDirtyState));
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
        if (startupReportTicks < startupReportDelayTicks)
        {
            ++startupReportTicks;
        }
        else
        {
            pendingStartupReport = false;
            startupReportTicks = 0;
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
        lastShowingState = showing;

        if (! showing)
        {
            dismissMidiAssignmentsPopup();
            clearHostedEditor();
            resized();
            repaint();
        }
        else if (hostedEditor != nullptr)
        {
            debugLog ("[Window] show already has hosted editor; plugin reload skipped");
        }
        else
        {
            refreshHostedEditorForWindowReopen();
        }
    }
}

void MainView::pollSideButtons()
{
    // Read at every tick, so a press made while the conditions failed is not
    // taken for a new one later.
    const auto held = SideButtonSource::current().query();
    const auto backPressed = held.back && ! sideButtonBackWasDown;
    const auto forwardPressed = held.forward && ! sideButtonForwardWasDown;
    sideButtonBackWasDown = held.back;
    sideButtonForwardWasDown = held.forward;

    if (! isShowing() || pointerEditMode || overlayPressActive || showingRoutingView || showingMacroMappingsView
        || hostedEditor == nullptr || ! hostedEditor->isShowing())
        return;

    if (backPressed != forwardPressed)
        cyclePointerMap (backPressed ? -1 : 1);
}

void MainView::refreshFromCore()
{
    auto& core = processor.getPluginCore();
    debugLogAdvanced (juce::String ("[MainView] refreshFromCore | showingRoutingView=") + trueOrFalse (showingRoutingView)
                      + " | dirty=" + trueOrFalse (core.isSessionModified())
                      + " | selectedTab=" + juce::String (core.getSelectedTabIndex()));

    if (! showingRoutingView)
        dismissMidiAssignmentsPopup();

    rebuildPresetDropdown();
    rebuildTabButtons();
    rebuildRoutingView();
    rebuildPointerMapBox();

    macroMappingsView.setMappings (core.getMacroMappings());
    macroMappingsView.setUndoEnabled (core.canUndoMacroMappingEdit());

    while (tabBypassFlags.size() < core.getNumTabs())
        tabBypassFlags.add (false);

    if (recordingView.isVisible())
        debugLogAdvanced ("[MainView] refreshFromCore | hosted editor refresh deferred while Recording View is visible");
    else if (showingRoutingView || showingMacroMappingsView)
        clearHostedEditor();
    else
        refreshHostedEditor();

    updateEmptySlotPanel();

    routingView.setVisible (showingRoutingView);
    macroMappingsView.setVisible (showingMacroMappingsView);
    hostedEditorContainer.setVisible (! isToolViewShown());
    if (recordingView.isVisible())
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

    auto text = core.getSessionName();
    if (core.isSessionModified())
        text << " *";

    rebuildPresetDropdown();
    presetComboBox.setSelectedId (0, juce::dontSendNotification);
    presetComboBox.setText (text, juce::dontSendNotification);
    updateToolbarDirtyColour();
    repaint();
}

void MainView::updateEmptySlotPanel()
{
    auto& core = processor.getPluginCore();
    detailEditor.applyFontToAllText (juce::Font (15.0f, juce::Font::bold));

    auto showPanel = [this] (const juce::String& buttonText, const juce::String& label, const juce::String& detail)
    {
        loadPluginButton.setButtonText (buttonText);
        loadPluginButton.setVisible (true);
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
        statusLabel.setText (hostedEditor != nullptr || hostedEditorAttachPending ? juce::String()
                                                     : "Hosted plugin instantiated\n\nSlot: " + slot->getSlotName()
                                                           + "\nStatus: " + (faulted ? core.getStatusText() : slot->getStatusText())
                                                           + (faulted ? juce::String() : juce::String ("\n\nThis plugin does not provide an editor.")),
                             juce::dontSendNotification);
    }
    else
    {
        const auto tab = core.getSelectedTabIndex();

        if (core.isMissingPluginTab (tab))
            showPanel ("Locate Missing Plugin...", "Missing plugin - locate to repair", core.getProblemMessage (tab));
        else if (core.isFailedLoadTab (tab))
            showPanel ("Click to Load Plugin...", "Empty slot - drop or click to load", core.getProblemMessage (tab));
        else
            showPanel ("Click to Load Plugin...", "Empty slot - drop or click to load", {});
    }

    detailEditor.setVisible (detailEditor.getText().isNotEmpty());
}

void MainView::refreshHostedEditor()
{
    debugLog ("[PluginLoadDiagnostic] 80 editor refresh begin");

    const auto closingLine = [this]() -> juce::String
    {
        if (isToolViewShown())
            return "[PluginLoadDiagnostic] 80 editor refresh skipped | non-plugin view visible";

        clearHostedEditor();
        debugLog ("[PluginLoadDiagnostic] 81 editor clear returned");

        // A faulted instance is never called again: its tab is shown as one
        // without an instance.
        auto& core = processor.getPluginCore();
        auto* instance = core.isTabFaulted (core.getSelectedTabIndex()) ? nullptr : core.getSelectedInstance();

        if (instance == nullptr)
        {
            debugLog ("[PluginLoadDiagnostic] 82 editor refresh stopped | no plugin instance");

            if (resettingUi)
                return "[PluginLoadDiagnostic] 82 parent editor resize deferred | New Preset reset";

            debugLog ("[PluginLoadDiagnostic] 82 default parent editor resize begin");
            resizeParentEditorToFitHostedPlugin();
            return "[PluginLoadDiagnostic] 82 default parent editor resize returned";
        }

        debugLog ("[PluginLoadDiagnostic] 83 hasEditor call begin");
        const auto hasEditor = instance->hasEditor();
        debugLog (juce::String ("[PluginLoadDiagnostic] 84 hasEditor call returned | hasEditor=") + trueOrFalse (hasEditor));

        if (! hasEditor)
        {
            resizeParentEditorToFitHostedPlugin();
            return {};
        }

        // A round a nested loop has run in may still call the callbacks an
        // editor's attach takes out of the event loop; the editor comes in a
        // round none has touched.
        if (attachHostedEditorInCleanRound())
            return "[PluginLoadDiagnostic] 80 editor attach deferred | a nested loop ran in this round";

        debugLog ("[PluginLoadDiagnostic] 90 createEditorAndMakeActive call begin");
        XErrorHandlers::Keeper xErrorHandlers;
        auto editor = HostedEditor::createEditorAndMakeActive (*instance);
        // Before the attach, whose X requests may fail harmlessly.
        HostedEditor::putBackXErrorHandlers (xErrorHandlers, *instance, "editor creation");
        debugLog (juce::String ("[PluginLoadDiagnostic] 91 createEditorAndMakeActive call returned | success=")
                  + trueOrFalse (editor != nullptr));
        hostedEditor = std::move (editor);
        debugLog ("[PluginLoadDiagnostic] 92 editor ownership transfer returned");

        if (hostedEditor != nullptr)
        {
            debugLog ("[PluginLoadDiagnostic] 93 editor attach begin");
            hostedEditorContainer.addAndMakeVisible (*hostedEditor);
            hostedEditor->setTopLeftPosition (0, 0);
            hostedEditor->setVisible (true);
            hostedEditor->toFront (true);
            HostedEditor::putBackXErrorHandlers (xErrorHandlers, *instance, "editor attach");
            debugLog ("[PluginLoadDiagnostic] 94 editor attach returned | width=" + juce::String (hostedEditor->getWidth())
                      + " | height=" + juce::String (hostedEditor->getHeight()));

            lastHostedEditorWidth = hostedEditor->getWidth();
            lastHostedEditorHeight = hostedEditor->getHeight();
            lastHostedEditorResizeTime = 0;
            statusLabel.setVisible (false);
            detailEditor.setVisible (false);
            loadPluginButton.setVisible (false);

            // A plug-in's view often settles its size and place only once it
            // is attached to the window: look again when that has happened.
            juce::MessageManager::callAsync ([safeThis = SafePointer<MainView> (this)]
            {
                if (safeThis == nullptr || safeThis->isToolViewShown())
                    return;

                if (auto* e = safeThis->hostedEditor.get())
                {
                    XErrorHandlers::Keeper xErrorHandlers;
                    e->setTopLeftPosition (0, 0);
                    e->setVisible (true);
                    e->toFront (true);
                    HostedEditor::putBackXErrorHandlers (xErrorHandlers, e->processor, "editor attach");
                }

                safeThis->resizeParentEditorToFitHostedPlugin();
                safeThis->resized();
                safeThis->repaint();
            });
        }
        else
        {
            resizeParentEditorToFitHostedPlugin();
        }

        updatePointerEditOverlay();
        return "[PluginLoadDiagnostic] 99 editor refresh complete";
    }();

    if (closingLine.isNotEmpty())
        debugLog (closingLine);
}

bool MainView::attachHostedEditorInCleanRound()
{
    if (! NextEventLoopRound::nestedLoopTouchedThisRound())
        return false;

    if (hostedEditorAttachPending)
        return true;

    SafePointer<MainView> safeThis (this);
    hostedEditorAttachPending = NextEventLoopRound::call ([safeThis]
    {
        if (safeThis == nullptr)
            return;

        // The view as it is by then: another tab, a tool view or another
        // nested loop meanwhile is taken as it comes.
        safeThis->hostedEditorAttachPending = false;
        safeThis->refreshFromCore();
        safeThis->repaint();
    });

    return hostedEditorAttachPending;
}

void MainView::clearHostedEditor()
{
    debugLog (juce::String ("[PresetTeardown] 01 editor clear entered | hasEditor=") + trueOrFalse (hostedEditor != nullptr));

    if (hostedEditor != nullptr)
    {
        debugLogAdvanced ("[HostedEditor] clearing hosted editor");

        // The editor's own processor: the selection has often moved on by
        // now. This call is the framework's own bookkeeping, never the
        // plug-in's code.
        debugLog ("[PresetTeardown] 02 editorBeingDeleted call begin");
        hostedEditor->processor.editorBeingDeleted (hostedEditor.get());
        debugLog ("[PresetTeardown] 03 editorBeingDeleted call returned");

        debugLog ("[PresetTeardown] 04 editor detach begin");
        // A host closing us takes our window off the screen before it
        // deletes us. Taking the editor out of the container now would tell
        // its embedded window, which holds the keyboard focus, of the change
        // through that window, which is gone; deleting the editor detaches it
        // without that.
        if (getPeer() != nullptr)
            hostedEditorContainer.removeChildComponent (hostedEditor.get());
        debugLog ("[PresetTeardown] 05 editor detach returned");

        debugLog ("[PresetTeardown] 06 editor delete begin");
        if (isFaultedInstance (hostedEditor->processor))
        {
            // Deleting it would call into the plug-in that faulted; like its
            // instance, it is let go and kept until the process ends.
            debugLog ("[PresetTeardown] 06 editor of a faulted plugin abandoned without delete");
            hostedEditor->setVisible (false);
            keepAbandonedEditor (hostedEditor.release());
        }
        else if (hostedEditor != nullptr && (NextEventLoopRound::nestedLoopTouchedThisRound() || editorDeleteMayMeetANestedLoop))
        {
            // Its display connections leave the event loop with it. A round a
            // nested loop (the chooser, a prompt, the load's short loop) has
            // run in, or one the caller says a prompt may yet run in, could
            // still call them once freed: it goes in a round none touched.
            // Otherwise it goes at once: some plug-ins keep one connection to
            // their views, and a new view made while the old one waits cuts
            // the old one off.
            debugLog ("[PresetTeardown] 06 editor delete deferred | until a round no nested loop touched");
            // Hidden only where it is on the screen, for the reason above.
            if (getPeer() != nullptr)
                hostedEditor->setVisible (false);
            retiringEditors.push_back (std::move (hostedEditor));
            SafePointer<MainView> safeThis (this);
            if (! NextEventLoopRound::call ([safeThis] { if (safeThis != nullptr) safeThis->retiringEditors.clear(); }))
                retiringEditors.clear();
        }
        hostedEditor.reset();
        debugLog ("[PresetTeardown] 07 editor delete returned");
    }

    lastHostedEditorWidth = lastHostedEditorHeight = 0;
    lastHostedEditorResizeTime = 0;
    statusLabel.setVisible (true);
    updatePointerEditOverlay();

    debugLog ("[PresetTeardown] 08 editor clear complete");
}

bool MainView::isFaultedInstance (const juce::AudioProcessor& instance) const
{
    auto& core = processor.getPluginCore();

    for (int i = 0; i < core.getNumTabs(); ++i)
        if (auto* tab = core.getTab (i); tab != nullptr && tab->instance.get() == &instance)
            return tab->isFaulted();

    return false;
}

SelvaranPluginEditor* MainView::findParentEditor() const
{
    return findParentComponentOfClass<SelvaranPluginEditor>();
}

void MainView::resizeParentEditorToFitHostedPlugin()
{
    auto* editor = findParentEditor();
    if (editor == nullptr)
        return;

    const auto extra = menuExtension != nullptr ? juce::jmax (0, menuExtension->getToolbarComponentHeight() - menuRowHeight) : 0;

    if (hostedEditor != nullptr)
    {
        const auto w = hostedEditor->getWidth() > 0 ? hostedEditor->getWidth() : SelvaranPluginEditor::defaultWidth;
        const auto h = (hostedEditor->getHeight() > 0 ? hostedEditor->getHeight() : SelvaranPluginEditor::defaultHeight) + extra;
        debugLogAdvanced ("[HostedEditor] resizeParentEditorToFitHostedPlugin | size=" + juce::String (w) + "x" + juce::String (h));
        editor->resizeForHostedPlugin (w, h);
    }
    else
    {
        debugLogAdvanced ("[HostedEditor] resizeParentEditorToFitHostedPlugin | no hosted editor, using default 800x"
                          + juce::String (SelvaranPluginEditor::defaultHeight + extra));
        editor->setSize (SelvaranPluginEditor::defaultWidth, SelvaranPluginEditor::defaultHeight + extra);
    }
}

void MainView::detectHostedEditorSizeChange()
{
    if (hostedEditor == nullptr || ! hostedEditor->isShowing())
    {
        lastHostedEditorWidth = lastHostedEditorHeight = 0;
        lastHostedEditorResizeTime = 0;
        return;
    }

    if (! isShowing() || isToolViewShown() || pointerEditMode || overlayPressActive)
        return;

    const auto w = hostedEditor->getWidth(), h = hostedEditor->getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (lastHostedEditorWidth <= 0 || lastHostedEditorHeight <= 0)
    {
        lastHostedEditorWidth = w;
        lastHostedEditorHeight = h;
        return;
    }

    if (std::abs (w - lastHostedEditorWidth) <= hostedEditorSizeTolerancePx
        && std::abs (h - lastHostedEditorHeight) <= hostedEditorSizeTolerancePx)
        return;

    // The last size stays until the change is taken, so a later tick sees it again.
    const auto now = UiServices::clock().getMillisecondCounter();
    if (lastHostedEditorResizeTime != 0 && now - lastHostedEditorResizeTime < (juce::uint32) hostedEditorResizeIntervalMs)
        return;

    debugLogAdvanced ("[HostedEditor] detected hosted editor size change | old=" + juce::String (lastHostedEditorWidth) + "x"
                      + juce::String (lastHostedEditorHeight) + " | new=" + juce::String (w) + "x" + juce::String (h));
    lastHostedEditorWidth = w;
    lastHostedEditorHeight = h;
    lastHostedEditorResizeTime = now != 0 ? now : 1;
    resizeParentEditorToFitHostedPlugin();
    resized();
    repaint();
}

void MainView::refreshHostedEditorForWindowReopen()
{
    debugLogAdvanced ("[Window] refreshHostedEditorForWindowReopen requested");
    if (isToolViewShown())
        return;

    clearHostedEditor();

    // Only the editor is made again, a moment later; never the plug-in.
    juce::MessageManager::callAsync ([safeThis = SafePointer<MainView> (this)]
    {
        if (safeThis == nullptr || safeThis->isToolViewShown())
            return;

        safeThis->refreshHostedEditor();
        safeThis->resized();
        safeThis->repaint();
    });
}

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

    const auto last = channels[channels.size() - 1];
    channels.remove (channels.size() - 1);
    return "MIDI Ch: " + channels.joinIntoString (", ") + " and " + last;
}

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
        info.bypassed = i < tabBypassFlags.size() ? tabBypassFlags[i] : core.isTabUserBypassed (i);
        info.soloed = soloedTabs.contains (i);
        info.mutedBySolo = ! soloedTabs.isEmpty() && ! info.soloed && ! info.bypassed;
        info.midiChannelText = midiChannelText (core.getTab (i) != nullptr ? core.getTab (i)->midiAssignments : juce::StringArray());
        info.routingDescription = core.getRoutingDescription (i);
        info.adjustMethod = core.getTabPointerAdjustMethod (i);
        info.attention = core.isProblemTab (i);
        info.problemMessage = core.getProblemMessage (i);
        modules.add (info);
    }

    routingView.setModules (modules);
}

// Sizes from presets and settings are taken only within the window's limits.
static void applyWindowSize (SelvaranPluginEditor& editor, int width, int height)
{
    editor.setSize (juce::jlimit (SelvaranPluginEditor::minimumWidth, SelvaranPluginEditor::maximumWidth, width),
                    juce::jlimit (SelvaranPluginEditor::minimumHeight, SelvaranPluginEditor::maximumHeight, height));
}

void MainView::toggleRoutingView()
{
    debugLog (juce::String ("[Routing] toggleRoutingView requested | current=") + trueOrFalse (showingRoutingView));
    dismissMidiAssignmentsPopup();
    recordingView.setVisible (false);

    showingRoutingView = ! showingRoutingView;
    if (showingRoutingView)
        showingMacroMappingsView = false;

    debugLog (juce::String ("[Routing] toggleRoutingView new state=") + trueOrFalse (showingRoutingView));
    refreshFromCore();
    repaint();

    if (auto* editor = findParentEditor())
    {
        auto& core = processor.getPluginCore();

        if (! showingRoutingView)
            resizeParentEditorToFitHostedPlugin();
        else if (core.hasSavedWindowBounds())
            applyWindowSize (*editor, core.getSavedWindowWidth(), core.getSavedWindowHeight());
        else
            editor->resetToDefaultSize();
    }

    updatePointerEditOverlay();
}

void MainView::toggleMacroMappingsView()
{
    dismissMidiAssignmentsPopup();
    recordingView.setVisible (false);

    if (showingMacroMappingsView)
    {
        showingMacroMappingsView = false;
        refreshFromCore();
        repaint();
        resizeParentEditorToFitHostedPlugin();
        updatePointerEditOverlay();
        return;
    }

    showingRoutingView = false;
    showingMacroMappingsView = true;
    refreshFromCore();
    repaint();
    if (auto* editor = findParentEditor())
        editor->resetToDefaultSize();
    updatePointerEditOverlay();
}

void MainView::toggleRecordingView()
{
    if (menuExtension == nullptr)
        return;

    if (recordingView.isVisible())
    {
        closeRecordingView();
        return;
    }

    debugLog ("[Recording] Recording View opened");
    dismissMidiAssignmentsPopup();
    overlayPressActive = false;
    if (pointerEditOverlayHost != nullptr)
        pointerEditOverlayHost->setVisible (false);

    showingRoutingView = showingMacroMappingsView = false;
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

void MainView::closeRecordingView()
{
    if (! recordingView.isVisible())
        return;

    debugLog ("[Recording] Recording View closed");
    recordingView.setVisible (false);

    if (! showingRoutingView && ! showingMacroMappingsView)
    {
        hostedEditorContainer.setVisible (true);
        if (hostedEditor != nullptr)
            resizeParentEditorToFitHostedPlugin();
        else
            refreshFromCore();
    }

    resized();
    repaint();
    updatePointerEditOverlay();
}

//==============================================================================

//==============================================================================
void MainView::sendMidiPanic()
{
    debugLog ("[MIDI] sendMidiPanic requested");
    dismissMidiAssignmentsPopup();
    processor.getPluginCore().queueMidiPanic();
    refreshDirtyUiOnly();
    repaint();
}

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

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Clear All Macro Mappings";
    question.text = "Delete all macro mappings?";
    question.buttons = { "Clear All", "Cancel" };
    question.parent = getDialogParent();

    SafePointer<MainView> safeThis (this);
    const auto answer = UiServices::prompts().ask (question);

    if (safeThis == nullptr || answer != 1)
        return;

    core.clearMacroMappings();
    showStatusMessage ("Cleared all macro mappings");
    refreshFromCore();
    repaint();
}
