// The key grab against the X server itself: a window standing for ours with
// a window inside it, as a hosted plug-in's editor is, and keys sent through
// the test extension with the pointer over that inner window.

#include "support/RealInput.h"

#include "platform/X11KeyGrab.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

// X's event type, under a name that leaves the framework's KeyPress alone.
constexpr int xKeyPress = KeyPress;
#undef KeyPress

namespace
{
    // Windows of another client: one that stands for our window, a window
    // inside it as a hosted plug-in's editor is, and a top-level window that
    // can take the focus. The inner and the outside window record the key
    // presses they are given. Our window is a plain one: the grab needs
    // nothing of the framework's windows, and their focus handling stays out
    // of the test.
    struct Windows
    {
        Display* display = XOpenDisplay (nullptr);
        Window ours = 0, inner = 0, outside = 0;

        Windows()
        {
            ours = makeWindow (DefaultRootWindow (display), { 100, 100, 400, 300 }, NoEventMask);
            inner = makeWindow (ours, { 50, 50, 300, 200 }, KeyPressMask);
            outside = makeWindow (DefaultRootWindow (display), { 700, 500, 200, 150 }, KeyPressMask);
            XSync (display, False);
        }

        ~Windows() { XCloseDisplay (display); }

        Window makeWindow (Window parent, juce::Rectangle<int> area, long events)
        {
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            const auto w = XCreateWindow (display, parent, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                          (unsigned int) area.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent,
                                          CWOverrideRedirect, &attributes);
            XSelectInput (display, w, events);
            XMapRaised (display, w);
            return w;
        }

        void focus (Window w)
        {
            XSetInputFocus (display, w, RevertToParent, CurrentTime);
            XSync (display, False);
        }

        // The windows that were given a press of P since the last call.
        std::vector<Window> pressesOfP()
        {
            std::vector<Window> seen;
            XSync (display, False);
            const auto p = XKeysymToKeycode (display, XK_p);

            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type == xKeyPress && event.xkey.keycode == p)
                    seen.push_back (event.xkey.window);
            }

            return seen;
        }
    };

    const juce::KeyPress ctrlShiftP ('P', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
}

TEST (X11KeyGrabOnScreen, TheKeyComesHereOverAnotherClientsWindowInsideOursWhateverTheLockKeys)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";

    Windows windows;

    int taken = 0;
    X11KeyGrab grab (ctrlShiftP, [&] { ++taken; });
    ASSERT_TRUE (grab.setWindow (windows.ours));

    // Focus on our window, as a window manager gives it; the pointer over
    // the plug-in's window, where X sends the keys.
    windows.focus (windows.ours);
    RealInput::moveTo ({ 100 + 200, 100 + 150 });
    RealInput::settle (100);
    windows.pressesOfP();

    struct Case
    {
        const char* what;
        std::initializer_list<const char*> modifiers;
        const char* lock;
        bool takenHere;
    };

    const Case cases[] {
        { "Ctrl+Shift+P",             { "Control_L", "Shift_L" },          nullptr,       true },
        { "Ctrl+Shift+P, Caps Lock",  { "Control_L", "Shift_L" },          "Caps_Lock",   true },
        { "Ctrl+Shift+P, Num Lock",   { "Control_L", "Shift_L" },          "Num_Lock",    true },
        { "Ctrl+P",                   { "Control_L" },                     nullptr,       false },
        { "Shift+P",                  { "Shift_L" },                       nullptr,       false },
        { "Ctrl+Shift+Alt+P",         { "Control_L", "Shift_L", "Alt_L" }, nullptr,       false },
    };

    for (const auto& c : cases)
    {
        if (c.lock != nullptr)
            RealInput::tapKey (c.lock);

        const auto before = taken;
        RealInput::tapKey ("p", c.modifiers);
        RealInput::settle (150);
        const auto seenByPlugin = windows.pressesOfP();

        if (c.lock != nullptr)
            RealInput::tapKey (c.lock);

        EXPECT_EQ (taken - before, c.takenHere ? 1 : 0) << c.what;
        EXPECT_EQ (seenByPlugin.size(), c.takenHere ? 0u : 1u) << c.what;
    }

    // A plug-in that takes the keyboard itself loses the key too.
    windows.focus (windows.inner);
    RealInput::tapKey ("p", { "Control_L", "Shift_L" });
    RealInput::settle (150);
    EXPECT_EQ (taken, 4) << "focus in the plug-in's window";
    EXPECT_TRUE (windows.pressesOfP().empty());
}

TEST (X11KeyGrabOnScreen, TheKeyStaysWithAnotherWindowThatHasTheFocusAndWithAWindowLetGo)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";

    Windows windows;

    int taken = 0;
    X11KeyGrab grab (ctrlShiftP, [&] { ++taken; });
    ASSERT_TRUE (grab.setWindow (windows.ours));
    RealInput::moveTo ({ 100 + 200, 100 + 150 });

    const auto press = [&]
    {
        RealInput::tapKey ("p", { "Control_L", "Shift_L" });
        RealInput::settle (150);
        return windows.pressesOfP();
    };

    // Another program's window has the keyboard: the key is its own.
    windows.focus (windows.outside);
    RealInput::settle (100);
    windows.pressesOfP();
    EXPECT_EQ (press(), std::vector<Window> { windows.outside });
    EXPECT_EQ (taken, 0);

    // Our window has it again: taken; then let go of, the plug-in has it.
    windows.focus (windows.ours);
    EXPECT_TRUE (press().empty());
    EXPECT_EQ (taken, 1);

    EXPECT_FALSE (grab.setWindow (0));
    EXPECT_EQ (press(), std::vector<Window> { windows.inner });
    EXPECT_EQ (taken, 1);
}
