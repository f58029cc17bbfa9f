// The scenarios' retries against a plain X window of the test's own that
// takes presses and does nothing with them, as a program that needs a
// second click would: a try that never reached a window is done again, a
// try a window took is not.

#include "ProgramRig.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <X11/Xlib.h>

namespace
{
    class PressTakingWindow
    {
    public:
        static constexpr int x = 300, y = 200, width = 200, height = 150;

        PressTakingWindow() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;

            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask;
            window = XCreateWindow (display, DefaultRootWindow (display), x, y, width, height, 0, CopyFromParent,
                                    InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
            XMapRaised (display, window);
            XSync (display, False);
        }

        ~PressTakingWindow()
        {
            if (display == nullptr)
                return;

            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }

        bool isOpen() const     { return display != nullptr; }

        static juce::Point<int> inside()    { return { x + width / 2, y + height / 2 }; }
        // No window there: the bare screen, which no client takes presses of.
        static juce::Point<int> outside()   { return { x + width + 100, y + height + 100 }; }

    private:
        Display* const display;
        Window window = 0;
    };
}

TEST (RetriesOnScreen, ATryNoWindowTookIsDoneAgain)
{
    PressTakingWindow window;
    ASSERT_TRUE (window.isOpen());

    int tries = 0;
    EXPECT_TRUE (Retries::until ("a click", "second click", 3, [&] { return tries == 2; }, [&]
    {
        ++tries;
        ProgramDisplay::click (tries == 1 ? PressTakingWindow::outside() : PressTakingWindow::inside());
    }));
    EXPECT_EQ (tries, 2);

    const auto takenBefore = Retries::inputTaken();
    ProgramDisplay::click (PressTakingWindow::outside());
    EXPECT_TRUE (Retries::note ("a click of a loop's own", "nothing", takenBefore));
}

TEST (RetriesOnScreen, ATryAWindowTookIsNeverDoneAgain)
{
    PressTakingWindow window;
    ASSERT_TRUE (window.isOpen());

    // Taken, and nothing follows: the test fails at the first try.
    int tries = 0;
    bool result = true;
    EXPECT_NONFATAL_FAILURE (result = Retries::until ("a click", "outcome", 3, [] { return false; }, [&]
    {
        ++tries;
        ProgramDisplay::click (PressTakingWindow::inside());
    }), "a click: the program took the try (1 press or key delivered to it) and showed no outcome");
    EXPECT_FALSE (result);
    EXPECT_EQ (tries, 1);

    // Taken, and the outcome comes late: the wait is longer, not a second click.
    tries = 0;
    double takenAt = 0;
    EXPECT_TRUE (Retries::until ("a click", "late outcome", 3,
                                 [&] { return takenAt > 0 && juce::Time::getMillisecondCounterHiRes() > takenAt + 3000; }, [&]
    {
        ++tries;
        ProgramDisplay::click (PressTakingWindow::inside());
        takenAt = juce::Time::getMillisecondCounterHiRes();
    }));
    EXPECT_EQ (tries, 1);

    // A loop of its own.
    const auto takenBefore = Retries::inputTaken();
    ProgramDisplay::click (PressTakingWindow::inside());
    EXPECT_NONFATAL_FAILURE (result = Retries::note ("a click of a loop's own", "no file", takenBefore), "the program took the try");
    EXPECT_FALSE (result);
}
