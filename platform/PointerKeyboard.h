#pragma once

#include <juce_graphics/juce_graphics.h>

// The desktop's pointer and keyboard as the pointer-control engine drives
// them: input arrives as a user's would, at the real pointer and the focused
// window. Positions are the framework's logical screen pixels; each
// implementation converts to the system's own. Every call can fail (no
// display, a lost connection) and says so; none ends the process.
class PointerKeyboard
{
public:
    enum class Button { left, middle, right };
    enum class Key { cursorUp, cursorDown, enter };

    virtual ~PointerKeyboard() = default;

    // Where the pointer is; false (position untouched) when it cannot be read.
    virtual bool getPointerPosition (juce::Point<int>& position) = 0;

    // Puts the pointer there at once.
    virtual bool setPointerPosition (juce::Point<int> position) = 0;

    // Presses or releases a button wherever the pointer is.
    virtual bool setButton (Button button, bool down) = 0;

    // Turns the wheel by whole notches; positive turns away from the user.
    virtual bool turnWheel (int notches) = 0;

    // Moves the pointer as the mouse itself would, in the system's own
    // pixels: a relative move is not a position, so it is not converted.
    virtual bool moveBy (int dx, int dy) = 0;

    virtual bool setKey (Key key, bool down) = 0;

    // Undoes what would keep the pointer hidden from the user, where the
    // system lets another program do that.
    virtual void showPointer() = 0;
};
