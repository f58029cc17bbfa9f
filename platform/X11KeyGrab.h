#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// One key combination taken from the X server for a window and every window
// inside it: while the keyboard's focus is the window or lies inside it, or
// the pointer is in it with the focus following the pointer, a press of the
// combination comes here, whatever window is under the pointer (a hosted
// plug-in's own window too), and goes nowhere else, not even to the
// framework. The lock keys (Caps, Num, Scroll Lock) do not change it.
//
// The grab is made through a connection of its own, read on the message
// thread. It ends with the window, with another window given, or with this
// object. Without a display, or with a key the keyboard lacks, nothing is
// grabbed and every call says so.
class X11KeyGrab
{
public:
    // The key's code is a character ('P' and 'p' are the same key); its
    // modifiers may be Ctrl, Shift and Alt. onPress runs once per press, on
    // the message thread.
    X11KeyGrab (const juce::KeyPress& key, std::function<void()> onPress);
    ~X11KeyGrab();

    // Grabs the key on this window (a native window handle, 0 for none) and
    // lets go of the one before. False when no grab could be made.
    bool setWindow (unsigned long window);

    unsigned long getWindow() const noexcept { return window; }

private:
    struct Connection;

    const juce::KeyPress key;
    std::function<void()> onPress;
    std::shared_ptr<Connection> connection;
    unsigned long window = 0;

    JUCE_DECLARE_NON_COPYABLE (X11KeyGrab)
};
