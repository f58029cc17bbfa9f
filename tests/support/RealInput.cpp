/*
 * Fakes pointer, wheel and key events on its own X connection, then runs the JUCE message loop so
 * that the framework receives them. A function queues its events, flush() delivers them to the
 * server, and settle() gives the framework time to react. The larger gestures, such as clickOn()
 * and moveOnto(), are built from moveTo(), press() and release(). Callers check isAvailable()
 * first, since the event functions use the connection without testing it for null.
 */
#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace RealInput
{
    namespace
    {
        Display* display()
        {
            // Our own connection, kept for the process: the framework's is its own.
            static Display* d = XOpenDisplay (nullptr);
            return d;
        }

        void flush()
        {
            // XSync waits until the server has processed the queued requests, so a settle() that
            // follows is not racing them. False keeps the events already queued on this
            // connection.
            XSync (display(), False);
        }

        KeyCode keyCode (const char* name)
        {
            // The key symbol is reduced to a physical key and its shift level is lost: "A" and "a"
            // give the same key, so a capital needs "Shift_L" among the modifiers.
            return XKeysymToKeycode (display(), XStringToKeysym (name));
        }

        void holdKeys (std::initializer_list<const char*> keys, bool down)
        {
            for (auto* k : keys)
                XTestFakeKeyEvent (display(), keyCode (k), down ? True : False, CurrentTime);
        }
    }

    bool isAvailable()
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display() != nullptr && XTestQueryExtension (display(), &eventBase, &errorBase, &major, &minor);
    }

    void moveTo (juce::Point<int> screenPosition)
    {
        // X wants physical pixels. At a scale of 2, the logical point (100, 50) is sent as (200,
        // 100).
        const auto scale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
        XTestFakeMotionEvent (display(), -1, juce::roundToInt (screenPosition.x * scale),
                              juce::roundToInt (screenPosition.y * scale), CurrentTime);
        flush();
    }

    void press (int button)
    {
        XTestFakeButtonEvent (display(), (unsigned int) button, True, CurrentTime);
        flush();
    }

    void release (int button)
    {
        XTestFakeButtonEvent (display(), (unsigned int) button, False, CurrentTime);
        flush();
    }

    void tapKey (const char* keySymbol, std::initializer_list<const char*> modifiers)
    {
        // The server takes one connection's requests in order, so the modifiers enclose the key
        // even though a single flush sends everything.
        holdKeys (modifiers, true);
        XTestFakeKeyEvent (display(), keyCode (keySymbol), True, CurrentTime);
        XTestFakeKeyEvent (display(), keyCode (keySymbol), False, CurrentTime);
        holdKeys (modifiers, false);
        flush();
    }

    void turnWheel (bool up, std::initializer_list<const char*> modifiers)
    {
        holdKeys (modifiers, true);
        flush();
        settle (30); // the modifiers reach the framework before the wheel does
        XTestFakeButtonEvent (display(), up ? 4u : 5u, True, CurrentTime);
        XTestFakeButtonEvent (display(), up ? 4u : 5u, False, CurrentTime);
        flush();
        settle (30);
        holdKeys (modifiers, false);
        flush();
    }

    bool moveOnto (juce::Component& component)
    {
        const auto centre = component.getScreenBounds().getCentre();
        // Up to 40 tries of 50 ms. The target alternates between the centre and one pixel to its
        // right, so the pointer really changes place each time.
        for (int waited = 0; waited < 2000; waited += 50)
        {
            // A motion event each time: one sent before the window mapped is lost.
            moveTo (centre.translated ((waited / 50) % 2, 0));
            settle (50);
            // True also counts the component's children, as one of them may cover the centre.
            if (component.isMouseOver (true))
                return true;
        }
        return false;
    }

    void clickOn (juce::Component& component, int button)
    {
        moveTo (component.getScreenBounds().getCentre());
        settle (30);
        press (button);
        settle (30);
        release (button);
        settle();
    }

    bool sendCloseRequest (unsigned long window)
    {
        if (display() == nullptr || window == 0)
            return false;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display(), "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display(), "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;

        // With no event mask the event goes to the client that created the window. A true result
        // says that it was sent, not that the window closed.
        const auto sent = XSendEvent (display(), window, False, NoEventMask, &event) != 0;
        flush();
        return sent;
    }

    void settle (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    void takeFocus (juce::Component& window)
    {
        window.toFront (true);
        moveTo (window.getScreenBounds().getCentre());
        settle (100);
    }
}
