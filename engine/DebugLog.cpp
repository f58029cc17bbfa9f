#include "DebugLog.h"

#include "BuildNames.h"
#include "SettingsStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

    // The log stays open between lines (opening it for each one cost more
    // than the line); it is opened again when the module folder changed or
    // the file was deleted or renamed meanwhile. Guarded by debugLogLock.
    int openFd = -1;
    juce::String openPath;

    void closeLog()
    {
        if (openFd >= 0)
            ::close (openFd);

        openFd = -1;
        openPath.clear();
    }

    bool stillNamesOpenFile (const juce::String& path)
    {
        struct stat opened {}, named {};
        return ::fstat (openFd, &opened) == 0 && ::stat (path.toRawUTF8(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    void appendLine (const juce::String& line)
    {
        const auto path = getDebugLogFile().getFullPathName();

        if (openFd >= 0 && (path != openPath || ! stillNamesOpenFile (path)))
            closeLog();

        if (openFd < 0)
        {
            // O_APPEND puts each line at the end in one write, also when a
            // second process (the plug-in in another host) appends to it.
            openFd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (openFd < 0)
                return;

            openPath = path;
        }

        const char* data = line.toRawUTF8();
        auto remaining = line.getNumBytesAsUTF8();

        while (remaining > 0)
        {
            const auto written = ::write (openFd, data, remaining);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                break;
            }

            data += written;
            remaining -= (size_t) written;
        }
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
    closeLog();
    getDebugLogFile().deleteFile();
}
