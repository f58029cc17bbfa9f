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

        for (int n = 2; file.exists(); ++n)
            file = folder.getChildFile (base + " (" + juce::String (n) + ")" + extension);

        return file;
    }
}
