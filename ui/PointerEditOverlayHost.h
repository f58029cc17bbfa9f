#pragma once

#include "ui/MainView.h"
#include "engine/PluginProcessor.h"
#include "tools/PointerEditOverlayContent.h"
#include "platform/ScreenSnapshot.h"

// The desktop window that carries the pointer edit overlay over the hosted
// editor (and a strip below it for the overlay's bar). The view hides it
// when it is not wanted and deletes it only in its destructor: the
// overlay's own buttons run inside its mouse handlers. Hidden, the overlay
// reads no side buttons.
//
// A see-through window needs a compositing manager. Without one the window
// paints a snapshot of the screen it covers beneath the overlay's drawing,
// taken while it is hidden: before it shows, and again whenever the editor
// moves or changes size (hidden, then shown once the editor has repainted).
// A compositor can start or stop while the overlay shows: the view's timer
// asks at each tick, and the overlay changes over then (hidden first when it
// needs a snapshot).
class MainView::PointerEditOverlayHost : public juce::Component,
                                         private juce::Timer
{
public:
    explicit PointerEditOverlayHost (MainView& owner)
        : view (owner), content (owner.processor.getPluginCore(), owner.settings)
    {
        setOpaque (false);
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);

        SafePointer<MainView> safeView (&view);
        content.onStatus = [safeView] (const juce::String& text) { if (safeView != nullptr) safeView->showStatusMessage (text); };
        content.getDialogParent = [safeView]() -> juce::Component* { return safeView != nullptr ? safeView->getDialogParent() : nullptr; };
        content.onExitEditMode = [safeView] { if (safeView != nullptr) safeView->exitPointerEditMode(); };
        content.onCycleMap = [safeView] (int direction) { if (safeView != nullptr) safeView->cyclePointerMap (direction); };
        content.onMapFilesChanged = [safeView] { if (safeView != nullptr) safeView->rebuildPointerMapBox(); };
        content.onMapDeleted = [safeView]
        {
            if (safeView != nullptr)
            {
                safeView->rebuildPointerMapBox();
                safeView->repaint();
            }
        };
        content.onPressActiveChanged = [safeView] (bool active) { if (safeView != nullptr) safeView->overlayPressActive = active; };

        addAndMakeVisible (content);
    }

    ~PointerEditOverlayHost() override = default;

    // Shows the overlay over this area of the screen, or keeps it there.
    void showOver (juce::Rectangle<int> screenArea)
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

    // True while it paints a snapshot beneath the overlay (no compositor).
    bool showsSnapshot() const noexcept    { return snapshot.isValid(); }

    void paint (juce::Graphics& g) override
    {
        if (snapshot.isValid())
            g.drawImage (snapshot, getLocalBounds().toFloat());
    }

    void resized() override    { content.setBounds (getLocalBounds()); }
    void visibilityChanged() override    { content.setSideButtonPolling (isVisible()); }

    PointerEditOverlayContent& getContent() noexcept    { return content; }

private:
    // What the editor takes to repaint what the hidden window uncovered.
    static constexpr int repaintWaitMs = 150;

    void place (juce::Rectangle<int> screenArea)
    {
        shownArea = screenArea;
        setBounds (screenArea);
        setVisible (true);
        toFront (false);
        repaint();
    }

    // The editor has repainted: the view shows the overlay again if it
    // still wants it (not when a tool view hid it meanwhile), and the
    // snapshot is taken as it shows.
    void timerCallback() override
    {
        stopTimer();
        view.updatePointerEditOverlay();
    }

    MainView& view;
    PointerEditOverlayContent content;
    juce::Image snapshot;
    juce::Rectangle<int> shownArea;
    // Whether a compositor ran when it was last placed, not whether it holds
    // a snapshot: one that could not be taken must not hide it at every tick.
    bool shownComposited = false;
};
