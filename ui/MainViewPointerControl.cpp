#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/PointerEditOverlayHost.h"
#include "ui/UiServices.h"

namespace
{
    // A relative knob's step for its value, 0 for none. Mode 1 is absolute
    // and has no step; an unknown mode has neither.
    int relativeStep (int mode, int value)
    {
        switch (mode)
        {
            case 2: return value == 127 ? -1 : (value == 1 ? 1 : 0);
            case 3: return value == 63 ? -1 : (value == 65 ? 1 : 0);
            case 4: return value == 15 ? -1 : (value == 17 ? 1 : 0);
            default: return 0;
        }
    }

    // An absolute knob's change from its previous value, the short way
    // round (a knob that wraps from 127 to 0 moved by one).
    int wrappedDelta (int value, int previous)
    {
        if (previous < 0)
            return 0;

        auto delta = value - previous;
        if (delta > 64)
            delta -= 128;
        else if (delta < -64)
            delta += 128;
        return delta;
    }

    juce::String describeBounds (juce::Rectangle<int> r)
    {
        return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
               + juce::String (r.getHeight());
    }

    const char* trueOrFalse (bool b) { return b ? "true" : "false"; }
}

//==============================================================================
void MainView::PointerMapComboBox::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (event, wheel);
}

void MainView::connectPointerMapBox()
{
    SafePointer<MainView> safeThis (this);
    pointerMapComboBox.onChange = [safeThis] { if (safeThis != nullptr) safeThis->handlePointerMapSelection(); };
    pointerMapComboBox.onWheel = [safeThis] (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
    {
        if (safeThis != nullptr)
            safeThis->handlePointerMapWheel (wheel);
    };
}

//==============================================================================
void MainView::refreshPointerControlTarget()
{
    auto& core = processor.getPluginCore();

    const auto skip = [this] (const char* why)
    {
        pointerControl.reset();
        lastTargetBounds = {};
        debugLogAdvanced (juce::String ("[PointerControl] refreshPointerControlTarget | skipped, ") + why);
    };

    // The Macro Mappings view needs no test: it clears the hosted editor.
    if (showingRoutingView || recordingView.isVisible())
        return skip ("showing non-plugin view");

    if (hostedEditor == nullptr || ! hostedEditor->isShowing())
        return skip ("no hosted editor");

    const auto screenBounds = hostedEditor->getScreenBounds();
    if (screenBounds.getWidth() < 1 || screenBounds.getHeight() < 1)
        return skip ("empty bounds");

    const auto tab = core.getSelectedTabIndex();
    if (! juce::isPositiveAndBelow (tab, core.getNumTabs()))
        return skip ("invalid tab index");

    const auto& points = core.getPointerJumpPoints (tab);

    if (screenBounds != lastTargetBounds)
    {
        debugLogAdvanced ("[PointerControl] refreshPointerControlTarget | bounds changed | tabIndex=" + juce::String (tab)
                          + " | bounds=" + describeBounds (screenBounds) + " | points=" + juce::String (points.size()));
        pointerControl.setTargetBounds (screenBounds);
        lastTargetBounds = screenBounds;
    }

    pointerControl.setSnapWeights (settings.getPointerControlXSnapWeight(), settings.getPointerControlYSnapWeight());
    pointerControl.setTolerance (core.getTabPointerLaneTolerance (tab));

    // The marks are kept in the editor's own coordinates: a scaled editor
    // keeps them in place.
    const auto localBounds = hostedEditor->getLocalBounds();
    pointerControl.setJumpPoints (points, localBounds);
    pointerControl.setFreeZones (core.getPointerFreeZones (tab), localBounds);
}

void MainView::handlePointerControlMidi()
{
    SelvaranPluginProcessor::ControllerEvent event;

    // A press held on the overlay is an edit in progress: controller moves
    // queued meanwhile would act on a pointer the user is using.
    if (overlayPressActive)
    {
        while (processor.popControllerEvent (event)) {}
        return;
    }

    refreshPointerControlTarget();

    while (processor.popControllerEvent (event))
        if (event.valid)
            dispatchControllerEvent (event.controllerNumber, event.value);
}

void MainView::dispatchControllerEvent (int cc, int v)
{
    auto& core = processor.getPluginCore();

    // Read for every event: a change in the settings dialog applies from the next one.
    enum Function { xAxis, yAxis, tabSelect, leftButton, middleButton, rightButton, cursorUp, cursorDown, enterKey,
                    adjust, tolerance, sensitivity, none };

    const int numbers[] = { settings.getPointerControlXccNumber(),
                            settings.getPointerControlYccNumber(),
                            settings.getPointerControlTabCcNumber(),
                            settings.getPointerControlLeftMouseCcNumber(),
                            settings.getPointerControlMiddleMouseCcNumber(),
                            settings.getPointerControlRightMouseCcNumber(),
                            settings.getPointerControlCursorUpKeyCcNumber(),
                            settings.getPointerControlCursorDownKeyCcNumber(),
                            settings.getPointerControlEnterKeyCcNumber(),
                            settings.getPointerControlAdjustCcNumber(),
                            settings.getPointerControlToleranceCcNumber(),
                            settings.getPointerControlSensitivityCcNumber() };
    const auto mode = settings.getPointerControlAdjustCcMode();

    // Two functions on one number: the earlier wins.
    auto function = none;
    for (int i = 0; i < (int) none; ++i)
    {
        if (numbers[i] == cc)
        {
            function = (Function) i;
            break;
        }
    }

    const auto tab = core.getSelectedTabIndex();
    const auto validTab = juce::isPositiveAndBelow (tab, core.getNumTabs());
    const auto step = relativeStep (mode, v);
    const auto ccAndValue = juce::String (cc) + " | value=" + juce::String (v);

    switch (function)
    {
        case xAxis:
        case yAxis:
        {
            const auto isX = function == xAxis;
            debugLogAdvanced (juce::String (isX ? "[PointerControl] MIDI X | cc=" : "[PointerControl] MIDI Y | cc=") + ccAndValue);

            if (mode == 1)
                isX ? pointerControl.setAbsoluteX (v) : pointerControl.setAbsoluteY (v);
            else if (step != 0)
                isX ? pointerControl.moveRelativeX (step) : pointerControl.moveRelativeY (step);
            break;
        }

        case tabSelect:
        {
            const auto n = core.getNumTabs();
            if (n <= 0)
                break;

            int target = 0;
            if (mode == 1)
            {
                target = juce::jmin ((n * v) / 128, n - 1);
            }
            else
            {
                if (step == 0)
                    break;

                // A detent knob sends several steps for one turn: one switch per cooldown.
                const auto cooldown = settings.getPointerControlTabSwitchCooldownMs();
                const auto now = UiServices::clock().getMillisecondCounter();
                if (cooldown > 0 && lastTabSwitchTimeMs > 0 && now - lastTabSwitchTimeMs < (juce::uint32) cooldown)
                    break;

                target = juce::jlimit (0, n - 1, tab + step);
            }

            if (target == tab)
                break;

            if (mode != 1)
            {
                const auto now = UiServices::clock().getMillisecondCounter();
                lastTabSwitchTimeMs = now != 0 ? now : 1;
            }

            debugLogAdvanced ("[PointerControl] tab select | cc=" + ccAndValue + " | tabIndex=" + juce::String (target));
            selectTab (target);
            showStatusMessage ("Selected tab " + juce::String (target + 1) + " of " + juce::String (n));
            break;
        }

        case leftButton:
        case middleButton:
        case rightButton:
        case cursorUp:
        case cursorDown:
        case enterKey:
        {
            static const char* const names[] = { "left mouse", "middle mouse", "right mouse",
                                                 "cursor up key", "cursor down key", "enter key" };
            const auto index = (int) function - (int) leftButton;
            const auto down = v >= 10;
            debugLogAdvanced (juce::String ("[PointerControl] ") + names[index] + " CC | cc=" + ccAndValue
                              + " | down=" + trueOrFalse (down));

            if (index < 3)
                pointerControl.setMouseButton (index, down);
            else
                pointerControl.setKey (index - 3, down);
            break;
        }

        case adjust:
        {
            int delta = 0;
            if (mode == 1)
            {
                delta = wrappedDelta (v, lastAdjustValue);
                lastAdjustValue = v;
                if (delta == 0)
                    break;
            }
            else
            {
                delta = step;
                if (delta == 0)
                {
                    lastAdjustValue = -1;
                    break;
                }
            }

            auto method = settings.getPointerControlAdjustMethod();
            if (validTab)
                if (const auto own = core.getTabPointerAdjustMethod (tab); own == 1 || own == 2)
                    method = own;

            const auto tabSensitivity = validTab ? core.getTabPointerAdjustSensitivity (tab) : 1;

            // The hosted parameter this moves in the next moments updates its macro.
            core.allowMacroFeedbackFor (macroFeedbackWindowMs);

            const auto amount = tabSensitivity * delta;
            if (method == 2)
                pointerControl.dragAdjust (amount);
            else
                pointerControl.wheelAdjust (amount);

            if (mode != 1)
                lastAdjustValue = -1;
            break;
        }

        case tolerance:
        {
            // Outside edit mode the knob is only followed, so that entering
            // the mode does not jump.
            int delta = 0;
            if (mode == 1)
            {
                delta = pointerEditMode ? wrappedDelta (v, lastToleranceValue) : 0;
                lastToleranceValue = v;
            }
            else
            {
                delta = pointerEditMode ? step : 0;
                lastToleranceValue = -1;
            }

            if (! pointerEditMode || delta == 0 || ! validTab)
                break;

            const auto newTolerance = juce::jlimit (1.0f, 128.0f, core.getTabPointerLaneTolerance (tab) + (float) delta);
            const auto text = juce::String (newTolerance, 1);
            debugLogAdvanced ("[PointerControl] tolerance changed | delta=" + juce::String (delta) + " | newTolerance=" + text);
            pointerControl.setTolerance (newTolerance);
            core.setTabPointerLaneTolerance (tab, newTolerance);
            core.setStatusText ("Pointer tolerance: " + text);
            showStatusMessage ("Pointer tolerance: " + text);

            if (pointerEditOverlayHost != nullptr)
                pointerEditOverlayHost->getContent().repaint();
            break;
        }

        case sensitivity:
        {
            if (! validTab)
                break;

            int s = 0;
            if (mode == 1)
            {
                s = juce::jmin (v * 19 / 127 + 1, 20);
            }
            else
            {
                if (step == 0)
                    break;
                s = juce::jlimit (1, 20, core.getTabPointerAdjustSensitivity (tab) + step);
            }

            debugLogAdvanced ("[PointerControl] sensitivity changed | ccValue=" + juce::String (v)
                              + " | mappedSensitivity=" + juce::String (s));
            core.setTabPointerAdjustSensitivity (tab, s);
            core.setStatusText ("Adjust sensitivity: " + juce::String (s));
            showStatusMessage ("Adjust sensitivity: " + juce::String (s));
            break;
        }

        case none:
            break;
    }
}

//==============================================================================
void MainView::rebuildPointerMapBox()
{
    auto& core = processor.getPluginCore();
    const juce::ScopedValueSetter<bool> rebuilding (rebuildingPointerMapBox, true);

    pointerMapComboBox.clear (juce::dontSendNotification);
    pointerMapChoices.clear();

    const auto tab = core.getSelectedTabIndex();
    const auto* slot = core.getTab (tab);

    if (! juce::isPositiveAndBelow (tab, core.getNumTabs()) || slot == nullptr || slot->instance == nullptr)
    {
        pointerMapComboBox.setEnabled (false);
        pointerMapComboBox.setText ("Map: None", juce::dontSendNotification);
        return;
    }

    pointerMapComboBox.setEnabled (true);
    pointerMapChoices = core.getPointerMapChoices (tab);

    int selectedId = 0;
    for (int i = 0; i < pointerMapChoices.size(); ++i)
    {
        pointerMapComboBox.addItem (pointerMapChoices.getReference (i).displayName, pointerMapItemIdBase + i);
        if (pointerMapChoices.getReference (i).selected)
            selectedId = pointerMapItemIdBase + i;
    }

    const auto source = core.getPointerMapSourceText (tab);

    if (pointerMapChoices.isEmpty())
    {
        pointerMapComboBox.setEnabled (false);
        pointerMapComboBox.setText (source.isEmpty() || source == "None" ? juce::String ("Map: None") : "Map: " + source,
                                    juce::dontSendNotification);
    }
    else if (selectedId != 0)
    {
        pointerMapComboBox.setSelectedId (selectedId, juce::dontSendNotification);
    }
    else
    {
        pointerMapComboBox.setText (source, juce::dontSendNotification);
    }
}

void MainView::handlePointerMapSelection()
{
    auto& core = processor.getPluginCore();
    const auto tab = core.getSelectedTabIndex();
    const auto index = pointerMapComboBox.getSelectedId() - pointerMapItemIdBase;

    if (rebuildingPointerMapBox || ! juce::isPositiveAndBelow (tab, core.getNumTabs())
        || ! juce::isPositiveAndBelow (index, pointerMapChoices.size()))
        return;

    const auto choice = pointerMapChoices[index];

    if (core.selectPointerMapByRelativePath (tab, choice.relativePath))
    {
        showStatusMessage ("Pointer map selected: " + choice.displayName);
        refreshPointerControlTarget();
        updatePointerEditOverlay();
        refreshDirtyUiOnly();
    }
    else
    {
        showStatusMessage ("Failed to load pointer map: " + choice.displayName);
        rebuildPointerMapBox();
    }

    repaint();
}

void MainView::handlePointerMapWheel (const juce::MouseWheelDetails& wheel)
{
    const auto delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (delta == 0.0f)
        return;

    // One wheel notch arrives as several events on many systems: one map step per interval.
    const auto now = UiServices::clock().getMillisecondCounter();
    if (now - lastMapWheelTimeMs < pointerMapWheelIntervalMs)
        return;

    lastMapWheelTimeMs = now;
    cyclePointerMap (delta < 0.0f ? 1 : -1);
}

void MainView::cyclePointerMap (int direction)
{
    auto& core = processor.getPluginCore();
    const auto tab = core.getSelectedTabIndex();
    const auto* slot = core.getTab (tab);

    if (direction == 0 || ! juce::isPositiveAndBelow (tab, core.getNumTabs()) || slot == nullptr || slot->instance == nullptr)
        return;

    pointerMapChoices = core.getPointerMapChoices (tab);
    const auto n = pointerMapChoices.size();
    if (n < 2)
        return;

    int current = -1;
    for (int i = 0; i < n && current < 0; ++i)
        if (pointerMapChoices.getReference (i).selected)
            current = i;

    if (current < 0)
        if (const auto fromBox = pointerMapComboBox.getSelectedId() - pointerMapItemIdBase; juce::isPositiveAndBelow (fromBox, n))
            current = fromBox;

    const auto next = current >= 0 ? (n + current + direction) % n : (direction < 0 ? n - 1 : 0);
    const auto choice = pointerMapChoices[next];

    if (core.selectPointerMapByRelativePath (tab, choice.relativePath))
    {
        showStatusMessage ("Pointer map: " + choice.displayName);
        rebuildPointerMapBox();
        refreshPointerControlTarget();
        updatePointerEditOverlay();
        refreshDirtyUiOnly();
    }
    else
    {
        showStatusMessage ("Failed to load pointer map: " + choice.displayName);
        rebuildPointerMapBox();
    }

    repaint();
}

//==============================================================================
void MainView::showPointerEditModeOnButton()
{
    if (auto* button = findToolbarButton (10003))
    {
        button->setToggleState (pointerEditMode, juce::dontSendNotification);
        button->repaint();
    }
}

void MainView::setPointerEditMode (bool shouldBeOn)
{
    pointerEditMode = shouldBeOn;
    updatePointerEditOverlay();
    repaint();
    showPointerEditModeOnButton();
}

void MainView::togglePointerEditMode()
{
    setPointerEditMode (! pointerEditMode);
}

void MainView::exitPointerEditMode()
{
    if (! pointerEditMode)
        return;

    pointerEditMode = false;
    showPointerEditModeOnButton();
    updatePointerEditOverlay();
    repaint();
    showStatusMessage ("Pointer Control Edit Mode closed");
}

void MainView::hidePointerEditOverlay()
{
    overlayPressActive = false;
    if (pointerEditOverlayHost != nullptr)
        pointerEditOverlayHost->setVisible (false);
}

void MainView::updatePointerEditOverlay()
{
    const auto editorBounds = hostedEditor != nullptr && hostedEditor->isShowing() ? hostedEditor->getScreenBounds()
                                                                                    : juce::Rectangle<int>();
    const auto wanted = pointerEditMode && ! isToolViewShown() && editorBounds.getWidth() > 0 && editorBounds.getHeight() > 0;

    if (! wanted)
    {
        hidePointerEditOverlay();
        return;
    }

    if (pointerEditOverlayHost == nullptr)
    {
        pointerEditOverlayHost = std::make_unique<PointerEditOverlayHost> (*this);
        // A window of its own over the plug-in's, which is a native window
        // of its own too: a child component would be drawn beneath it.
        pointerEditOverlayHost->addToDesktop (juce::ComponentPeer::windowIsTemporary
                                              | juce::ComponentPeer::windowIgnoresKeyPresses);
    }

    pointerEditOverlayHost->showOver (editorBounds.withHeight (editorBounds.getHeight() + pointerEditOverlayBarHeight));
}
