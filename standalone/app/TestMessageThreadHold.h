#pragma once

#include "engine/DebugLog.h"

#include <juce_events/juce_events.h>

// Test builds only: with SVI_TEST_HOLD_MESSAGE_THREAD naming a file, the
// message thread stops once the start is done, as a hung plug-in stops it,
// and goes on when that file exists. The other threads run on.
namespace TestMessageThreadHold
{
    inline void queueFromEnvironment()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("SVI_TEST_HOLD_MESSAGE_THREAD", {});

        if (path.isEmpty())
            return;

        // Posted a second time, so that it comes after the step the
        // command-line files queue (the final centring).
        juce::MessageManager::callAsync ([path]
        {
            juce::MessageManager::callAsync ([path]
            {
                debugLog ("[Test] message thread held | until=" + path);

                while (! juce::File (path).exists())
                    juce::Thread::sleep (20);

                debugLog ("[Test] message thread released");
            });
        });
    }
}
