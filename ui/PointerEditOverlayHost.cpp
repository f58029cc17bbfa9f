#include "PointerEditOverlayHost.h"

#include "engine/PluginProcessor.h"
#include "platform/ScreenSnapshot.h"

PointerEditOverlayHost::PointerEditOverlayHost (const MainViewContext& context, Actions actions)
    : content (context.processor.getPluginCore(), context.settings),
      updateOverlay (std::move (actions.updateOverlay))
{
    setOpaque (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    content.onStatus = context.showStatus;
    content.getDialogParent = context.dialogParent;
    content.onExitEditMode = std::move (actions.exitEditMode);
    content.onCycleMap = std::move (actions.cycleMap);
    content.onMapFilesChanged = std::move (actions.mapFilesChanged);
    content.onMapDeleted = std::move (actions.mapDeleted);
    content.onPressActiveChanged = std::move (actions.pressActiveChanged);

    addAndMakeVisible (content);
}

PointerEditOverlayHost::~PointerEditOverlayHost() = default;

void PointerEditOverlayHost::showOver (juce::Rectangle<int> screenArea)
{
    // Hidden for a new snapshot: the timer asks the view again.
    if (isTimerRunning())
        return;

    auto& screen = ScreenSnapshot::current();
    const auto composited = screen.compositorRuns();

    if (isVisible() && screenArea == shownArea && composited == shownComposited)
        return place (screenArea);

    shownComposited = composited;

    if (composited)
    {
        snapshot = {};
    }
    else if (isVisible())
    {
        setVisible (false);
        startTimer (repaintWaitMs);
        return;
    }
    else
    {
        snapshot = screen.take (screenArea);
    }

    place (screenArea);
}

void PointerEditOverlayHost::paint (juce::Graphics& g)
{
    if (snapshot.isValid())
        g.drawImage (snapshot, getLocalBounds().toFloat());
}

void PointerEditOverlayHost::place (juce::Rectangle<int> screenArea)
{
    shownArea = screenArea;
    setBounds (screenArea);
    setVisible (true);
    toFront (false);
    repaint();
}

// The editor has repainted: the view shows the overlay again if it still
// wants it (not when a tool view hid it meanwhile), and the snapshot is taken
// as it shows.
void PointerEditOverlayHost::timerCallback()
{
    stopTimer();
    updateOverlay();
}
