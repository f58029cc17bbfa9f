/*
 * Names recording files, prepares their folder and reports what keeps a recorder from arming.
 */
#include "RecordingFiles.h"

#include "platform/ModuleLocation.h"

namespace RecordingFiles
{
    juce::File getFolder()
    {
        return ModuleLocation::getModuleFolder().getChildFile ("Recordings");
    }

    juce::File chooseFreeFile (const juce::File& folder, juce::Time time, const juce::String& extension)
    {
        const auto base = "Recording " + time.formatted ("%Y-%m-%d %H-%M-%S");
        auto file = folder.getChildFile (base + extension);

        // Counts up from 2 until a name is free: with the plain name and " (2)" taken, the result
        // ends in " (3)". Nothing is created.
        for (int n = 2; file.exists(); ++n)
            file = folder.getChildFile (base + " (" + juce::String (n) + ")" + extension);

        return file;
    }

    juce::String checkBeforeArming (double sampleRate, const juce::String& ownProblem)
    {
        // Negated so that NaN is refused along with zero and negative rates.
        if (! (sampleRate > 0.0))
            return "No active audio device sample rate is available.";

        if (ownProblem.isNotEmpty())
            return ownProblem;

        const auto folder = getFolder();
        // Succeeds as well when the folder already exists.
        if (const auto created = folder.createDirectory(); created.failed())
            return "The Recordings folder could not be created:\n\n" + folder.getFullPathName() + "\n\n" + created.getErrorMessage();

        return {};
    }

    juce::Result failArm (juce::CriticalSection& statusLock, juce::String& statusText, const juce::String& message)
    {
        {
            // Held for the assignment alone and released before the result is built.
            const juce::ScopedLock lock (statusLock);
            statusText = message;
        }

        return juce::Result::fail (message);
    }
}
