#pragma once

#include "ui/MainViewContext.h"
#include "tools/PointerEditOverlayContent.h"

// The desktop window (MainView::PointerEditOverlayHost) that carries the
// pointer edit overlay over the hosted editor (and a strip below it for the
// overlay's bar). The view hides it when it is not wanted and deletes it
// only in its destructor: the overlay's own buttons run inside its mouse
// handlers. Hidden, the overlay reads no side buttons.
//
// A see-through window needs a compositing manager. Without one the window
// paints a snapshot of the screen it covers beneath the overlay's drawing,
// taken while it is hidden: before it shows, and again whenever the editor
// moves or changes size (hidden, then shown once the editor has repainted).
// A compositor can start or stop while the overlay shows: the view's timer
// asks at each tick, and the overlay changes over then (hidden first when it
// needs a snapshot).
class PointerEditOverlayHost : public juce::Component,
                               private juce::Timer
{
public:
    // What the overlay asks of the view beyond its context; all but the last
    // go to the overlay's content.
    struct Actions
    {
        std::function<void()> exitEditMode;
        std::function<void (int)> cycleMap;
        std::function<void()> mapFilesChanged;
        std::function<void()> mapDeleted;
        std::function<void (bool)> pressActiveChanged;
        std::function<void()> updateOverlay; // the view shows it again if it still wants it
    };

    PointerEditOverlayHost (const MainViewContext&, Actions);
    ~PointerEditOverlayHost() override;

    // Shows the overlay over this area of the screen, or keeps it there.
    void showOver (juce::Rectangle<int> screenArea);

    // True while it paints a snapshot beneath the overlay (no compositor).
    bool showsSnapshot() const noexcept    { return snapshot.isValid(); }

    void paint (juce::Graphics&) override;
    void resized() override    { content.setBounds (getLocalBounds()); }
    void visibilityChanged() override    { content.setSideButtonPolling (isVisible()); }

    PointerEditOverlayContent& getContent() noexcept    { return content; }

private:
    // What the editor takes to repaint what the hidden window uncovered.
    static constexpr int repaintWaitMs = 150;

    void place (juce::Rectangle<int> screenArea);
    void timerCallback() override;

    PointerEditOverlayContent content;
    std::function<void()> updateOverlay;
    juce::Image snapshot;
    juce::Rectangle<int> shownArea;
    // Whether a compositor ran when it was last placed, not whether it holds
    // a snapshot: one that could not be taken must not hide it at every tick.
    bool shownComposited = false;
};
