#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/ScreenSnapshot.h"

// A compositing manager (Debian's xcompmgr) on the test's display for the
// scope: see-through desktop windows are see-through only with one. Stopped,
// by its own process, when the scope ends or earlier.
namespace TestHelpers
{
    class ScopedCompositor
    {
    public:
        ScopedCompositor()
        {
            started = process.start (juce::StringArray { "xcompmgr" }, 0);

            // The manager claims the display's compositing selection as it
            // starts: a loaded machine may take a while.
            claimed = started && waitForSelection (true);
        }

        // The next scope finds the display without a manager.
        ~ScopedCompositor()     { stop(); }

        // Ends the manager and waits until the server has given its
        // selection up, as when a user stops it.
        void stop()
        {
            if (! started)
                return;
            if (process.isRunning())
                process.kill();
            waitForSelection (false);
            started = false;
        }

        bool isRunning()    { return claimed && process.isRunning(); }

    private:
        // The selection's owner as the server has it now. (The framework's
        // semi-transparency check says no on this display whether a manager
        // runs or not, so it cannot tell.)
        static bool waitForSelection (bool owned)
        {
            X11ScreenSnapshot screen;
            for (int waited = 0; waited < 10000; waited += 50)
            {
                if (screen.compositorRuns() == owned)
                    return true;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }
            return false;
        }

        juce::ChildProcess process;
        bool started = false, claimed = false;
    };
}
