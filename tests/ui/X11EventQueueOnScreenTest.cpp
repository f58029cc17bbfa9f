// An X event that reaches the framework's connection while a round trip on
// it waits for its reply is read into Xlib's queue, and the framework reads
// that queue only when the connection has more to read. With nothing more
// coming (an idle program on a quiet display) the event waited there until
// the next input: a window manager's close request did nothing until the
// pointer moved. The view's timer has the framework read it.

#include "support/EditorFixture.h"
#include "support/RealInput.h"

#include <gtest/gtest.h>

namespace
{
    // A window of the framework's own, as the standalone program's, around
    // a view; it counts the close requests it is given.
    struct CountingWindow final : juce::DocumentWindow
    {
        explicit CountingWindow (juce::Component& content)
            : juce::DocumentWindow ("Queue test", juce::Colours::black, juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (&content, true);
            setTopLeftPosition (60, 60);
            setVisible (true);
        }

        void closeButtonPressed() override { ++closes; }

        int closes = 0;
    };
}

TEST (X11EventQueueOnScreen, ACloseRequestReadDuringARoundTripIsTakenWithoutFurtherInput)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display";

    TestHelpers::EditorFixture f;
    CountingWindow window (*f.editor);
    ASSERT_NE (window.getPeer(), nullptr);

    // Until the first paints and the view's first ticks are over.
    RealInput::settle (1000);
    ASSERT_EQ (window.closes, 0);

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (RealInput::sendCloseRequest ((unsigned long) window.getPeer()->getNativeHandle()));

        // A round trip on the framework's connection (the window's state
        // property) reads the request off it before the loop looks there.
        EXPECT_TRUE (window.isShowing());

        // Left in the queue, it would wait there for good: no input comes. A
        // tick takes it; on a busy display server a tick's own round trips
        // may take the wake message in its place, and a later tick's does.
        for (int waited = 0; waited < 5000 && window.closes < round; waited += 20)
            RealInput::settle (20);

        EXPECT_EQ (window.closes, round);
    }
}
