#include "DebugLog.h"

#include "BuildNames.h"
#include "SettingsStore.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Never destroyed: threads still running at process exit (abandoned
    // plug-ins, writer threads) may log after static destruction began.
    juce::CriticalSection& debugLogLock()
    {
        static auto* lock = new juce::CriticalSection();
        return *lock;
    }

    // Guarded by debugLogLock.
    bool plainEnabled = true;
    bool advancedEnabled = false;

    void appendLine (const juce::String& line)
    {
        const auto file = getDebugLogFile();

        // O_APPEND puts each line at the end in one write, also when a second
        // process (the plug-in in another host) appends to the same file.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (fd < 0)
            return;

        const char* data = line.toRawUTF8();
        auto remaining = line.getNumBytesAsUTF8();

        while (remaining > 0)
        {
            const auto written = ::write (fd, data, remaining);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                break;
            }

            data += written;
            remaining -= (size_t) written;
        }

        ::close (fd);
    }
}

juce::String formatDebugLogLine (juce::Time time, const juce::String& text, bool advanced)
{
    return time.toString (true, true, true, false) + (advanced ? " | [ADV] " : " | ") + text + "\n";
}

void debugLog (const juce::String& text)
{
    const juce::ScopedLock lock (debugLogLock());

    if (plainEnabled)
        appendLine (formatDebugLogLine (juce::Time::getCurrentTime(), text, false));
}

void debugLogAdvanced (const juce::String& text)
{
    const juce::ScopedLock lock (debugLogLock());

    if (plainEnabled && advancedEnabled)
        appendLine (formatDebugLogLine (juce::Time::getCurrentTime(), text, true));
}

void setDebugLogEnabled (bool enabled)
{
    const juce::ScopedLock lock (debugLogLock());
    plainEnabled = enabled;
}

bool isDebugLogEnabled()
{
    const juce::ScopedLock lock (debugLogLock());
    return plainEnabled;
}

void setAdvancedDebugLogEnabled (bool enabled)
{
    const juce::ScopedLock lock (debugLogLock());
    advancedEnabled = enabled;
}

bool isAdvancedDebugLogEnabled()
{
    const juce::ScopedLock lock (debugLogLock());
    return advancedEnabled;
}

juce::File getDebugLogFile()
{
    return getSettingsFile().getSiblingFile (BuildNames::debugLogFileName);
}

void clearDebugLog()
{
    const juce::ScopedLock lock (debugLogLock());
    getDebugLogFile().deleteFile();
}
