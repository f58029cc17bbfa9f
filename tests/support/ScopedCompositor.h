#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A compositing manager (Debian's xcompmgr) on the test's display for the
// scope: see-through desktop windows are see-through only with one. Stopped,
// by its own process, when the scope ends.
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

        bool isRunning()    { return started && process.isRunning(); }

    private:
        juce::ChildProcess process;
        bool started = false;
    };
}
