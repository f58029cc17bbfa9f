/*
 * Reads two mouse buttons from the X server each time it is asked. The first query or isAvailable
 * call runs open, which looks for XInput 2 and a master pointer and keeps the outcome for good.
 * Each query then fetches that device's button mask and tests two bits. The members have no lock,
 * so calls must stay on one thread.
 */
#include "SideButtonSource.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace
{
    bool isButtonSet (const XIButtonState& buttons, int button)
    {
        // mask_len counts bytes: a one-byte mask covers buttons 0 to 7, so button 8 reads as not
        // held instead of past the end.
        return button < buttons.mask_len * 8 && XIMaskIsSet (buttons.mask, button) != 0;
    }
}

SideButtonSource& SideButtonSource::current()
{
    static XInputSideButtonSource system;
    return OverridableSeam<SideButtonSource>::current (system);
}

//==============================================================================
XInputSideButtonSource::XInputSideButtonSource() = default;

XInputSideButtonSource::~XInputSideButtonSource()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool XInputSideButtonSource::open()
{
    // A failure is remembered too, so polling does not attempt a new connection each time.
    if (triedToOpen)
        return display != nullptr;

    triedToOpen = true;
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return false;

    int opcode = 0, event = 0, error = 0;
    // In: the version asked for, 2.0; out: the one the server supports.
    int major = 2, minor = 0;
    int device = -1;

    if (XQueryExtension (d, "XInputExtension", &opcode, &event, &error)
        && XIQueryVersion (d, &major, &minor) == Success)
    {
        // The first master pointer: the one the user moves (a client
        // pointer is not always set for a fresh connection).
        int count = 0;
        if (auto* devices = XIQueryDevice (d, XIAllMasterDevices, &count))
        {
            for (int i = 0; i < count && device < 0; ++i)
                if (devices[i].use == XIMasterPointer)
                    device = devices[i].deviceid;

            XIFreeDeviceInfo (devices);
        }
    }

    // display is set only together with a valid device, so a non-null display means that query can
    // run.
    if (device >= 0)
    {
        display = d;
        pointerDevice = device;
        return true;
    }

    XCloseDisplay (d);
    return false;
}

bool XInputSideButtonSource::isAvailable()
{
    return open();
}

SideButtonSource::State XInputSideButtonSource::query()
{
    State state;
    if (! open())
        return state;

    auto* d = static_cast<Display*> (display);
    Window root = 0, child = 0;
    double rootX = 0, rootY = 0, winX = 0, winY = 0;
    XIButtonState buttons {};
    XIModifierState modifiers {};
    XIGroupState group {};

    // The buttons are reported even when the pointer is on another screen.
    XIQueryPointer (d, pointerDevice, DefaultRootWindow (d), &root, &child,
                    &rootX, &rootY, &winX, &winY, &buttons, &modifiers, &group);

    if (buttons.mask != nullptr)
    {
        state.back = isButtonSet (buttons, 8);
        state.forward = isButtonSet (buttons, 9);
    }

    // Xlib allocates the mask for every query and leaves it to the caller, so polling would leak
    // without this.
    if (buttons.mask != nullptr)
        XFree (buttons.mask);

    return state;
}
