#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

// Real pointer input for user-interface tests: the X server's test extension
// moves the pointer and presses its buttons, so events arrive as a user's
// would, through the framework's own event handling.
namespace RealInput
{
    // False when there is no display or it lacks the test extension.
    bool isAvailable();

    // Moves the pointer to a point on the screen, in the framework's
    // (logical) coordinates.
    void moveTo (juce::Point<int> screenPosition);

    // Presses or releases X button 1 (left), 2 (middle) or 3 (right).
    void press (int button);
    void release (int button);

    // Presses and releases a key (an X key symbol name such as "p" or
    // "Escape") with the named modifier keys ("Control_L", "Shift_L") held.
    void tapKey (const char* keySymbol, std::initializer_list<const char*> modifiers = {});

    // Turns the wheel one notch (X button 4 up, 5 down) where the pointer
    // is, with the named modifier keys held.
    void turnWheel (bool up, std::initializer_list<const char*> modifiers = {});

    // Moves to the middle of the component and waits up to two seconds for
    // the framework to see the pointer over it (a window just shown takes a
    // while to get its input). False when it never did.
    bool moveOnto (juce::Component& component);

    // Moves to the middle of the component and clicks there with the button.
    void clickOn (juce::Component& component, int button);

    // Lets the framework take what the server sent: runs the message loop
    // for the given time.
    void settle (int milliseconds = 60);

    // Sends the window a window manager's close request and returns once the
    // server has passed it on. False when it could not be sent.
    bool sendCloseRequest (unsigned long window);

    // Raises the window and puts the pointer in it. Menus and call-outs stay
    // open only while our process has the focus, and with no window manager
    // only this gives it.
    void takeFocus (juce::Component& window);
}
