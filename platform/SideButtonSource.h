#pragma once

#include "OverridableSeam.h"

// The mouse's side buttons, read from the system at the moment of asking:
// the main view polls them on its timer. The framework sees only buttons
// 1 to 5, so they are read beside it.
class SideButtonSource
{
public:
    struct State
    {
        bool back = false;      // button 8
        bool forward = false;   // button 9
    };

    virtual ~SideButtonSource() = default;
    virtual State query() = 0;

    // The one the program reads: the system's pointer, or the one a test put
    // in place. Message thread.
    static SideButtonSource& current();

    // Puts another source in place for its lifetime; overrides nest.
    using ScopedOverride = OverridableSeam<SideButtonSource>::ScopedOverride;
};

// The X server's master pointer through XInput 2 (XIQueryPointer on the root
// window): the core pointer query's button mask stops at button 5. Opens its
// own connection on first use; without a display, or a server without
// XInput 2, every query says nothing is held.
class XInputSideButtonSource final : public SideButtonSource
{
public:
    XInputSideButtonSource();
    ~XInputSideButtonSource() override;

    State query() override;

    // Whether the display and its XInput 2 were found (after the first query).
    bool isAvailable();

private:
    bool open();

    void* display = nullptr;   // Display*, kept out of this header
    int pointerDevice = -1;
    bool triedToOpen = false;
};
