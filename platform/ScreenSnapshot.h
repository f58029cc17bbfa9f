#pragma once

#include "OverridableSeam.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What the screen shows, for a window that cannot be see-through: without a
// compositing manager a desktop window's transparent pixels are black, so
// such a window paints a picture of what it covers instead, taken while it
// is hidden. Message thread.
class ScreenSnapshot
{
public:
    virtual ~ScreenSnapshot() = default;

    // True when a compositing manager runs on the display (it owns the
    // _NET_WM_CM_S<screen> selection): see-through windows then work.
    virtual bool compositorRuns() = 0;

    // The screen's pixels in an area given in the framework's (logical)
    // coordinates, at the screen's own resolution; black where the area
    // leaves the screen. Invalid when the screen could not be read.
    virtual juce::Image take (juce::Rectangle<int> screenArea) = 0;

    // The one the program uses: the X server's, or the one a test put in place.
    static ScreenSnapshot& current();

    // Puts another in place for its lifetime; overrides nest.
    using ScopedOverride = OverridableSeam<ScreenSnapshot>::ScopedOverride;
};

// Reads the root window with XGetImage, over a connection of its own made
// for each snapshot (they are rare: when the overlay shows or its editor
// moves). The compositor is asked at every tick while the overlay shows, so
// that question keeps one connection from its first time on.
class X11ScreenSnapshot final : public ScreenSnapshot
{
public:
    X11ScreenSnapshot();
    ~X11ScreenSnapshot() override;

    bool compositorRuns() override;
    juce::Image take (juce::Rectangle<int> screenArea) override;

private:
    struct SelectionConnection;
    std::unique_ptr<SelectionConnection> selectionConnection;
};
