/*
 * Ties pointer control, the map box and the edit overlay to the hosted editor of the selected tab.
 * Controller events wait in a queue in the processor; handlePointerControlMidi first gives
 * pointerControl the current target, then empties the queue into the dispatcher. Picks from the
 * box, the wheel and the overlay's cycle action meet in applyPointerMapChoice, which on success
 * renews both target and overlay. Box items and pointerMapChoices share one index, so the two have
 * to be filled together. While overlayPressActive is set, controller events are thrown away.
 */
#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/EngineTabReads.h"
#include "ui/PointerEditOverlayHost.h"
#include "widgets/UiServices.h"

namespace
{
    juce::String describeBounds (juce::Rectangle<int> r)
    {
        return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
               + juce::String (r.getHeight());
    }

}

//==============================================================================
void MainView::PointerMapComboBox::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The base class is not called, so the wheel does not also step the box's own selection.
    if (onWheel)
        onWheel (event, wheel);
}

void MainView::connectPointerMapBox()
{
    pointerMapComboBox.onChange = [this] { handlePointerMapSelection(); };
    pointerMapComboBox.onWheel = [this] (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) { handlePointerMapWheel (wheel); };
}

//==============================================================================
void MainView::refreshPointerControlTarget()
{
    auto& core = processor.getPluginCore();

    // Clearing lastTargetBounds makes the next successful refresh send the bounds again, even when
    // the editor has not moved since.
    const auto skip = [this] (const char* why)
    {
        pointerControl.reset();
        lastTargetBounds = {};
        debugLogAdvanced (juce::String ("[PointerControl] refreshPointerControlTarget | skipped, ") + why);
    };

    // The Macro Mappings view needs no test: it clears the hosted editor.
    if (showingRoutingView() || showingRecordingView())
        return skip ("showing non-plugin view");

    const auto* hostedEditor = hostedEditorContainer.getEditor();
    if (hostedEditor == nullptr || ! hostedEditor->isShowing())
        return skip ("no hosted editor");

    const auto screenBounds = hostedEditor->getScreenBounds();
    if (screenBounds.getWidth() < 1 || screenBounds.getHeight() < 1)
        return skip ("empty bounds");

    const auto tab = core.getSelectedTabIndex();
    // A tab index of -1 or one equal to the tab count ends here, before the calls below use it to
    // look up points, tolerance and zones.
    if (! juce::isPositiveAndBelow (tab, core.getNumTabs()))
        return skip ("invalid tab index");

    const auto& points = core.getPointerJumpPoints (tab);

    // Only the bounds are compared. Weights, tolerance, points and zones are sent on every
    // refresh, so a new map takes effect although the window has stayed where it was.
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
        // These events are dropped, not put off: nothing moves the pointer late when the press
        // ends.
        while (processor.popControllerEvent (event)) {}
        return;
    }

    // Comes before the first dispatch, so that the events act on the tab and the editor position
    // of this moment.
    refreshPointerControlTarget();

    // An event that is not valid is taken off the queue and passed over; it does not stop the ones
    // behind it.
    while (processor.popControllerEvent (event))
        if (event.valid)
            dispatchControllerEvent (event.controllerNumber, event.value);
}

void MainView::dispatchControllerEvent (int cc, int value)
{
    pointerDispatcher.dispatch (cc, value);
}

//==============================================================================
void MainView::rebuildPointerMapBox()
{
    auto& core = processor.getPluginCore();
    // The setter restores the flag on every way out, the early return included. Meanwhile
    // handlePointerMapSelection ignores changes of the box.
    const juce::ScopedValueSetter<bool> rebuilding (rebuildingPointerMapBox, true);

    pointerMapComboBox.clear (juce::dontSendNotification);
    pointerMapChoices.clear();

    const auto tab = core.getSelectedTabIndex();

    if (! EngineTabReads::hasInstance (core, tab))
    {
        pointerMapComboBox.setEnabled (false);
        pointerMapComboBox.setText ("Map: None", juce::dontSendNotification);
        return;
    }

    pointerMapComboBox.setEnabled (true);
    pointerMapChoices = core.getPointerMapChoices (tab);

    // JUCE uses id 0 for "nothing selected", so 0 can stand here for "no choice is marked".
    int selectedId = 0;
    for (int i = 0; i < pointerMapChoices.size(); ++i)
    {
        // The id carries the index: entry 3 gets the base plus 3, and handlePointerMapSelection
        // takes the base off again to reach pointerMapChoices[3].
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
    // A box without a selection gives id 0. The range test below turns away any index that has no
    // entry in pointerMapChoices.
    const auto index = pointerMapComboBox.getSelectedId() - pointerMapItemIdBase;

    if (rebuildingPointerMapBox || ! juce::isPositiveAndBelow (tab, core.getNumTabs())
        || ! juce::isPositiveAndBelow (index, pointerMapChoices.size()))
        return;

    // The array's operator[] returns a copy, so the choice outlives a rebuild of the box, which
    // clears pointerMapChoices. No rebuild is asked for on success, as the box already shows the
    // pick.
    applyPointerMapChoice (tab, pointerMapChoices[index], "Pointer map selected: ", false);
}

void MainView::applyPointerMapChoice (int tab, const PointerMapChoice& choice, const juce::String& appliedText,
                                      bool rebuildBoxWhenApplied)
{
    if (processor.getPluginCore().selectPointerMapByRelativePath (tab, choice.relativePath))
    {
        showStatusMessage (appliedText + choice.displayName);
        if (rebuildBoxWhenApplied)
            rebuildPointerMapBox();
        // The engine has switched maps by now, so the target reads the new map's points before the
        // overlay is brought up to date.
        refreshPointerControlTarget();
        updatePointerEditOverlay();
        refreshDirtyUiOnly();
    }
    else
    {
        showStatusMessage ("Failed to load pointer map: " + choice.displayName);
        // The box may still show the choice that failed; filling it again brings back what the
        // engine reports.
        rebuildPointerMapBox();
    }

    repaint();
}

void MainView::handlePointerMapWheel (const juce::MouseWheelDetails& wheel)
{
    // Sideways movement counts only when there is no vertical movement at all.
    const auto delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (delta == 0.0f)
        return;

    // One wheel notch arrives as several events on many systems: one map step per interval.
    const auto now = UiServices::clock().getMillisecondCounter();
    if (now - lastMapWheelTimeMs < pointerMapWheelIntervalMs)
        return;

    // Stored only for events that pass, so a steady stream still steps once per interval. With an
    // interval of 100, events at 0, 40, 80 and 120 would step at 0 and 120.
    lastMapWheelTimeMs = now;
    cyclePointerMap (delta < 0.0f ? 1 : -1);
}

void MainView::cyclePointerMap (int direction)
{
    auto& core = processor.getPluginCore();
    const auto tab = core.getSelectedTabIndex();

    if (direction == 0 || ! EngineTabReads::hasInstance (core, tab))
        return;

    // Read afresh, so the step starts from the engine's present list and not from the one the box
    // was last filled with.
    pointerMapChoices = core.getPointerMapChoices (tab);
    const auto n = pointerMapChoices.size();
    if (n < 2)
        return;

    int current = -1;
    for (int i = 0; i < n && current < 0; ++i)
        if (pointerMapChoices.getReference (i).selected)
            current = i;

    // With no choice marked by the engine, the item last selected in the box serves as the
    // starting point, provided its index still fits the list.
    if (current < 0)
        if (const auto fromBox = pointerMapComboBox.getSelectedId() - pointerMapItemIdBase; juce::isPositiveAndBelow (fromBox, n))
            current = fromBox;

    // Adding n keeps the sum from going negative. With five maps, a step of -1 from 0 gives (5 + 0
    // - 1) % 5 = 4, and +1 from 4 gives 0. Without a current map, forward starts at the first and
    // backward at the last.
    const auto next = current >= 0 ? (n + current + direction) % n : (direction < 0 ? n - 1 : 0);
    applyPointerMapChoice (tab, pointerMapChoices[next], "Pointer map: ", true);
}

//==============================================================================
void MainView::showPointerEditModeOnButton()
{
    if (auto* button = findToolbarButton (pointerEditModeItemId))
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

    // The flag has to change before updatePointerEditOverlay, which reads it to decide whether to
    // hide the overlay.
    pointerEditMode = false;
    showPointerEditModeOnButton();
    updatePointerEditOverlay();
    repaint();
    showStatusMessage ("Pointer Control Edit Mode closed");
}

void MainView::hidePointerEditOverlay()
{
    // A press cut short by hiding must not leave the flag set, or handlePointerControlMidi would
    // go on discarding events.
    overlayPressActive = false;
    if (pointerEditOverlayHost != nullptr)
        pointerEditOverlayHost->setVisible (false);
}

std::unique_ptr<PointerEditOverlayHost> MainView::makePointerEditOverlayHost()
{
    // The actions capture this view, so the host must not outlive it; the view keeps the host in
    // its own pointer.
    PointerEditOverlayHost::Actions actions;
    actions.exitEditMode = [this] { exitPointerEditMode(); };
    actions.cycleMap = [this] (int direction) { cyclePointerMap (direction); };
    actions.mapFilesChanged = [this] { rebuildPointerMapBox(); };
    actions.mapDeleted = [this]
    {
        rebuildPointerMapBox();
        repaint();
    };
    actions.pressActiveChanged = [this] (bool active) { overlayPressActive = active; };
    actions.updateOverlay = [this] { updatePointerEditOverlay(); };
    return std::make_unique<PointerEditOverlayHost> (makeContext(), std::move (actions));
}

void MainView::updatePointerEditOverlay()
{
    const auto* hostedEditor = hostedEditorContainer.getEditor();
    const auto editorBounds = hostedEditor != nullptr && hostedEditor->isShowing() ? hostedEditor->getScreenBounds()
                                                                                    : juce::Rectangle<int>();
    // An editor that is absent or not showing has empty bounds from above, so the size tests cover
    // that case too.
    const auto wanted = pointerEditMode && ! isToolViewShown() && editorBounds.getWidth() > 0 && editorBounds.getHeight() > 0;

    if (! wanted)
    {
        hidePointerEditOverlay();
        return;
    }

    // Made on first need and then kept: hiding only makes the host invisible, and later calls use
    // the same window.
    if (pointerEditOverlayHost == nullptr)
    {
        pointerEditOverlayHost = makePointerEditOverlayHost();
        // A window of its own over the plug-in's, which is a native window
        // of its own too: a child component would be drawn beneath it.
        pointerEditOverlayHost->addToDesktop (juce::ComponentPeer::windowIsTemporary
                                              | juce::ComponentPeer::windowIgnoresKeyPresses);
    }

    // withHeight leaves the top left corner in place, so the extra strip for the bar lies below
    // the editor.
    pointerEditOverlayHost->showOver (editorBounds.withHeight (editorBounds.getHeight() + pointerEditOverlayBarHeight));
}
