#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

            // The manager claims the display's compositing selection as it starts.
            for (int waited = 0; started && waited < 2000 && ! juce::Desktop::canUseSemiTransparentWindows(); waited += 50)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        ~ScopedCompositor()
        {
            if (started && process.isRunning())
                process.kill();
        }

        // Ends the manager and waits until the server has given its
        // selection up, as when a user stops it.
        void stop()
        {
            if (started && process.isRunning())
                process.kill();

            for (int waited = 0; waited < 2000 && juce::Desktop::canUseSemiTransparentWindows(); waited += 50)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        bool isRunning()    { return started && process.isRunning(); }

    private:
        juce::ChildProcess process;
        bool started = false;
    };
}
