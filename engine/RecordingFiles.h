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
}
