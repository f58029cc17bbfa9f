#include "SkippedFiles.h"

#include "DebugLog.h"
#include "platform/RegularFile.h"

#include <mutex>
#include <set>
#include <string>

namespace SkippedFiles
{
bool isListable (const juce::File& file, const juce::String& tag)
{
    const auto why = RegularFile::whyNotRegular (file);

    if (why.isEmpty())
        return true;

    note (tag, file, why);
    return false;
}

bool note (const juce::String& tag, const juce::File& file, const juce::String& reason)
{
    // Never destroyed: a scan may run on a thread still going at exit.
    static auto* lock = new std::mutex();
    static auto* logged = new std::set<std::string>();

    {
        const std::lock_guard<std::mutex> guard (*lock);

        if (! logged->insert ((tag + "\n" + file.getFullPathName()).toStdString()).second)
            return false;
    }

    debugLog (tag + " skipped | file=" + file.getFullPathName() + " | reason=" + reason);
    return true;
}
}
