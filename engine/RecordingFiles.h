#pragma once

#include <juce_core/juce_core.h>

// Where the two recorders put their files and how they name them.
namespace RecordingFiles
{
    // "Recordings" beside the running module (not created here).
    juce::File getFolder();

    // "Recording <local time>" + extension in folder, or with " (2)", " (3)"
    // ... before the extension when a file or folder of that name exists.
    juce::File chooseFreeFile (const juce::File& folder, juce::Time time, const juce::String& extension);

    // What keeps a recorder from arming, in the order it is checked: no
    // device sample rate, the recorder's own problem, a Recordings folder
    // that cannot be made (it is made here). Empty when nothing does.
    juce::String checkBeforeArming (double sampleRate, const juce::String& ownProblem = {});

    // A failed arm: its message becomes the recorder's status text, written
    // under the recorder's status lock.
    juce::Result failArm (juce::CriticalSection& statusLock, juce::String& statusText, const juce::String& message);
}
