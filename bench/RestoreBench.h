#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Bench
{
    // Times restoring a session of real plug-in tabs against the framework
    // doing the same scans, creations and state sets alone, and prints the
    // result with a breakdown. Message thread. Returns false when it could
    // not run (plug-ins missing).
    bool runRestoreBench (int numTabs, int repetitions);

    // How long a host's audio thread (128-sample blocks, paced in real time)
    // waits for the callback lock while the processor restores a state chunk
    // of that many real tabs over a playing session of as many.
    bool runRestoreLockWaitBench (int numTabs, int repetitions);
}
