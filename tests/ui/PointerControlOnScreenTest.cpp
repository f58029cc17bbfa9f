// The pointer-control engine and its X11 layer on the virtual display: what
// the engine does must arrive at the X server, read back over a connection
// of the test's own (and once by another program), and reach a plain X
// window as that window's own events.

#include "platform/X11PointerKeyboard.h"
#include "tools/PointerControlEngine.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <vector>

namespace
{
    // A window of the test's own connection that records what reaches it.
    class TestWindow
    {
    public:
        // The window covers x 200 to 499 and y 150 to 349 on the screen. The tests rely on these
        // numbers: screen pixel 351,251 is 151,101 in the window's own events, since 351 - 200 =
        // 151 and 251 - 150 = 101.
        static constexpr int x = 200, y = 150, width = 300, height = 200;

        // A null name makes Xlib take the display from the environment. If the open fails, display
        // stays null and no window is made, so a test has to assert isOpen() before it uses the
        // other methods.
        TestWindow() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;

            XSetWindowAttributes attributes {};
            // Override-redirect keeps a window manager from moving or framing the window. With the
            // border width of 0 its events then count from exactly x, y.
            attributes.override_redirect = True;
            attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask;
            window = XCreateWindow (display, DefaultRootWindow (display), x, y, width, height, 0, CopyFromParent,
                                    InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
            XMapRaised (display, window);
            // The server must have mapped the window before it gets the focus, because X answers a
            // focus request for a window that is not viewable with an error.
            XSync (display, False);
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
            // Throws away what arrived during the setup, so the first take() of a test starts from
            // an empty list.
            take();
        }

        ~TestWindow()
        {
            if (display == nullptr)
                return;

            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }

        bool isOpen() const     { return display != nullptr; }

        juce::Rectangle<int> screenBounds() const  { return { x, y, width, height }; }

        // The events so far, as text: "press 1 at 151,101", "release 4", "key Up", "motion".
        juce::StringArray take()
        {
            // The round trip brings in the events the server has already produced for this
            // connection; False keeps them in the queue instead of discarding them. Each call
            // empties the queue, so a test step sees just what came after the previous take().
            XSync (display, False);
            juce::StringArray events;

            while (XPending (display) > 0)
            {
                // Motion events in a row become one entry, because their number depends on timing.
                // The entry keeps the text of the first of the run: "motion holding 1" if button 1
                // was down then, otherwise "motion". A press, release or key between two motions
                // starts a new entry.
                XEvent e;
                XNextEvent (display, &e);

                if (e.type == ButtonPress || e.type == ButtonRelease)
                    events.add (juce::String (e.type == ButtonPress ? "press " : "release ") + juce::String ((int) e.xbutton.button)
                                + " at " + juce::String (e.xbutton.x) + "," + juce::String (e.xbutton.y));
                else if (e.type == KeyPress || e.type == KeyRelease)
                    events.add (juce::String (e.type == KeyPress ? "key " : "key up ")
                                + juce::String (XKeysymToString (XLookupKeysym (&e.xkey, 0))));
                else if (e.type == MotionNotify && (events.isEmpty() || ! events[events.size() - 1].startsWith ("motion")))
                    events.add ((e.xmotion.state & Button1Mask) != 0 ? "motion holding 1" : "motion");
            }

            return events;
        }

        juce::Point<int> pointer() const
        {
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            // Asked relative to the root window, the answer is in screen pixels and does not
            // depend on where the test window lies.
            XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &wx, &wy, &mask);
            return { rootX, rootY };
        }

        void warpPointer (juce::Point<int> p)
        {
            // With the root as destination and no source window, p is an absolute screen position.
            // The sync makes the server carry it out before another connection asks for the
            // pointer.
            XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, p.x, p.y);
            XSync (display, False);
        }

        unsigned int buttonMask() const
        {
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &wx, &wy, &mask);
            // Drops the modifier keys and the wheel buttons from the mask, so a test can compare
            // with a single button or with 0.
            return mask & (Button1Mask | Button2Mask | Button3Mask);
        }

    private:
        Display* const display;
        Window window = 0;
    };

    // Gives the same "x,y" form as pointerFromXdotool(), so both readings compare with one
    // expected text and a failure prints readable numbers.
    juce::String describe (juce::Point<int> p)  { return juce::String (p.x) + "," + juce::String (p.y); }

    // The pointer as another program sees it.
    juce::String pointerFromXdotool()
    {
        juce::ChildProcess xdotool;

        // The message is returned in place of a position, so a missing tool shows up as the actual
        // value in the failed comparison.
        if (! xdotool.start ("xdotool getmouselocation"))
            return "xdotool did not start";

        const auto output = xdotool.readAllProcessOutput();   // "x:351 y:251 screen:0 window:..."
        return output.fromFirstOccurrenceOf ("x:", false, false).upToFirstOccurrenceOf (" ", false, false) + ","
               + output.fromFirstOccurrenceOf ("y:", false, false).upToFirstOccurrenceOf (" ", false, false);
    }
}

TEST (PointerControlOnScreen, EngineInputReachesTheServerAndTheWindow)
{
    TestWindow window;
    ASSERT_TRUE (window.isOpen()) << "needs the virtual display";

    // Puts the pointer outside the window before the engine is created. The engine starts from
    // 20,20, and the target bounds then pull it to their nearest corner, 200,150.
    window.warpPointer ({ 20, 20 });
    PointerControlEngine engine;     // the desktop's own pointer and keyboard
    engine.setTargetBounds (window.screenBounds());
    engine.setTolerance (30);
    EXPECT_EQ (describe (engine.getCursorPosition()), "200,150") << "started from the real pointer, clamped into the editor";

    {
        SCOPED_TRACE ("an absolute move puts the pointer on the computed pixel");
        // Both results are rounded to the nearest pixel: 351.2 gives 351 and 250.8 gives 251,
        // where cutting off the fraction would give 250.
        engine.setAbsoluteX (64);   // 300 * 64 / 127 + 200 = 351.2
        engine.setAbsoluteY (64);   // 200 * 64 / 127 + 150 = 250.8
        EXPECT_EQ (pointerFromXdotool(), "351,251");
        EXPECT_EQ (describe (window.pointer()), "351,251");
        // Removes the motion of this step, so the next list begins with the press.
        window.take();
    }

    {
        SCOPED_TRACE ("a press and a release reach the window at that spot");
        // The engine counts buttons from 0 as left, middle, right, which are X buttons 1, 2 and 3.
        // The mask is read between press and release to show that the button is really held in the
        // meantime.
        engine.setMouseButton (0, true);
        EXPECT_EQ (window.buttonMask(), (unsigned int) Button1Mask);
        engine.setMouseButton (0, false);
        engine.setMouseButton (2, true);
        engine.setMouseButton (2, false);
        engine.setMouseButton (1, true);
        EXPECT_EQ (window.buttonMask(), (unsigned int) Button2Mask);
        engine.setMouseButton (1, false);
        EXPECT_EQ (window.take().joinIntoString ("; "),
                   "press 1 at 151,101; release 1 at 151,101; press 3 at 151,101; release 3 at 151,101; "
                   "press 2 at 151,101; release 2 at 151,101");
    }

    {
        SCOPED_TRACE ("the wheel arrives as buttons 4 (away from the user) and 5");
        // Each wheel step is a full press and release: 2 gives two clicks of button 4, and -1
        // gives one click of button 5.
        engine.wheelAdjust (2);
        engine.wheelAdjust (-1);
        EXPECT_EQ (window.take().joinIntoString ("; "),
                   "press 4 at 151,101; release 4 at 151,101; press 4 at 151,101; release 4 at 151,101; "
                   "press 5 at 151,101; release 5 at 151,101");
    }

    {
        SCOPED_TRACE ("keys reach the focused window");
        // Key indices 0, 1 and 2 are Up, Down and Return. They reach this window because its
        // constructor took the input focus.
        engine.setKey (0, true);
        engine.setKey (0, false);
        engine.setKey (1, true);
        engine.setKey (1, false);
        engine.setKey (2, true);
        engine.setKey (2, false);
        EXPECT_EQ (window.take().joinIntoString ("; "), "key Up; key up Up; key Down; key up Down; key Return; key up Return");
    }

    {
        SCOPED_TRACE ("a drag moves up by exactly the amount with the button held, and returns");
        // Positive amounts move up, so y goes from 251 to 236, and -4 brings it back down to 240.
        // Button 1 stays down between the two calls.
        engine.dragAdjust (15);
        EXPECT_EQ (describe (window.pointer()), "351,236");
        EXPECT_EQ (window.buttonMask(), (unsigned int) Button1Mask);
        engine.dragAdjust (-4);
        EXPECT_EQ (describe (window.pointer()), "351,240");
        engine.checkDragReturn (0);
        EXPECT_FALSE (engine.isDragging());
        EXPECT_EQ (describe (window.pointer()), "351,251");
        EXPECT_EQ (window.buttonMask(), 0u);
        EXPECT_EQ (window.take().joinIntoString ("; "),
                   "motion; press 1 at 151,101; motion holding 1; release 1 at 151,90; motion");
    }

    {
        SCOPED_TRACE ("the engine's own moves are not the user's, the user's are taken over");
        engine.trackPhysicalCursor();
        // Moves the engine to the left edge, 300 * 0 / 127 + 200 = 200, and leaves y at 251.
        // Tracking afterwards must keep that position, while the warp below, which the engine did
        // not make, replaces it.
        engine.setAbsoluteX (0);
        engine.trackPhysicalCursor();
        EXPECT_EQ (engine.getVirtualPosition(), juce::Point<float> (200, 251));

        window.warpPointer ({ 260, 170 });
        engine.trackPhysicalCursor();
        EXPECT_EQ (engine.getVirtualPosition(), juce::Point<float> (260, 170));
    }

    engine.reset();
    window.warpPointer ({ 10, 10 });
}

// Logical pixels become the server's physical ones and back, as on a scaled
// desktop; the virtual display itself has a scale of 1.
TEST (PointerControlOnScreen, LayerConvertsLogicalToPhysicalPixels)
{
    TestWindow window;
    ASSERT_TRUE (window.isOpen()) << "needs the virtual display";

    // The first function turns logical into physical pixels, the second goes back. The position
    // 150,110 is therefore sent as 300,220, and the even 500,420 is read as 250,210 with nothing
    // lost in the integer division.
    X11PointerKeyboard::Scaling twice { [] (juce::Point<int> p) { return p * 2; },
                                        [] (juce::Point<int> p) { return p / 2; } };
    X11PointerKeyboard layer (nullptr, twice);

    ASSERT_TRUE (layer.setPointerPosition ({ 150, 110 }));
    EXPECT_EQ (describe (window.pointer()), "300,220");

    window.warpPointer ({ 500, 420 });
    juce::Point<int> read;
    ASSERT_TRUE (layer.getPointerPosition (read));
    EXPECT_EQ (describe (read), "250,210");

    // Relative moves are the mouse's own, not positions: not converted.
    ASSERT_TRUE (layer.moveBy (0, -7));
    // 420 - 7 = 413; a converted step would have moved 14 pixels, to 406.
    EXPECT_EQ (describe (window.pointer()), "500,413");

    // The framework's displays are the default: the identity here.
    X11PointerKeyboard plain;
    ASSERT_TRUE (plain.setPointerPosition ({ 123, 45 }));
    EXPECT_EQ (describe (window.pointer()), "123,45");
    ASSERT_TRUE (plain.getPointerPosition (read));
    EXPECT_EQ (describe (read), "123,45");
    window.warpPointer ({ 10, 10 });
}
