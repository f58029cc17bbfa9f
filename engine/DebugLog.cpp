#include "DebugLog.h"

#include "BuildNames.h"
#include "SettingsStore.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <utility>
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
    // the file was deleted or renamed meanwhile. Guarded by debugLogLock and,
    // like it, never destroyed.
    struct OpenLog
    {
        int fd = -1;
        juce::String path;
        dev_t device {};
        ino_t inode {};

        // The log's path for the module folder it was computed for, so a line
        // costs no path building or folder creation while the file stays put.
        juce::File folder;
        juce::String pathForFolder;

        // The last path refused as no regular file, told once.
        juce::String refusedPath;
    };

    OpenLog& openLog()
    {
        static auto* log = new OpenLog();
        return *log;
    }

    void closeLog()
    {
        auto& log = openLog();

        if (log.fd >= 0)
            ::close (log.fd);

        log.fd = -1;
        log.path.clear();
    }

    const juce::String& currentLogPath()
    {
        auto& log = openLog();
        const auto folder = getModuleFolder();

        if (log.pathForFolder.isEmpty() || folder != log.folder)
        {
            log.folder = folder;
            log.pathForFolder = getDebugLogFile().getFullPathName();
        }

        return log.pathForFolder;
    }

    bool stillNamesOpenFile (const juce::String& path)
    {
        const auto& log = openLog();
        struct stat named {};
        return ::stat (path.toRawUTF8(), &named) == 0 && named.st_dev == log.device && named.st_ino == log.inode;
    }

    void appendLine (const juce::String& line)
    {
        auto& log = openLog();
        const auto& path = currentLogPath();

        if (log.fd >= 0 && (path != log.path || ! stillNamesOpenFile (path)))
            closeLog();

        if (log.fd < 0)
        {
            // Creates the folder when it went missing.
            const auto file = getDebugLogFile();

            // O_APPEND puts each line at the end in one write, also when a
            // second process (the plug-in in another host) appends to it.
            // A FIFO or device in the log's place (someone's, such as a link
            // to /dev/null) is left alone: the lines are lost, as in a folder
            // that cannot be written, and the terminal is told once.
            juce::String reason;
            log.fd = RegularFile::openForWriting (file, O_APPEND, RegularFile::OtherThing::refuse, reason);
            if (log.fd < 0)
            {
                if (reason == RegularFile::notRegularReason && log.refusedPath != file.getFullPathName())
                {
                    log.refusedPath = file.getFullPathName();
                    std::fprintf (stderr, "%s: the debug log %s is %s; no log lines are written to it\n",
                                  BuildNames::applicationName, log.refusedPath.toRawUTF8(), reason.toRawUTF8());
                }

                return;
            }

            struct stat opened {};
            if (::fstat (log.fd, &opened) != 0)
            {
                closeLog();
                return;
            }

            log.device = opened.st_dev;
            log.inode = opened.st_ino;
            log.path = file.getFullPathName();
        }

        const char* data = line.toRawUTF8();
        auto remaining = line.getNumBytesAsUTF8();

        while (remaining > 0)
        {
            const auto written = ::write (log.fd, data, remaining);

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

    // Only a log of ours is removed, not a FIFO or device put in its place.
    if (const auto file = getDebugLogFile(); ! RegularFile::isSomethingElse (file))
        file.deleteFile();
}

juce::File getPreviousDebugLogFile()
{
    const auto log = getDebugLogFile();
    return log.getSiblingFile (log.getFileNameWithoutExtension() + "-previous" + log.getFileExtension());
}

void keepPreviousDebugLogOnce()
{
    const juce::ScopedLock lock (debugLogLock());
    static bool done = false;

    if (std::exchange (done, true))
        return;

    closeLog();

    if (const auto log = getDebugLogFile(); RegularFile::isRegular (log))
        ::rename (log.getFullPathName().toRawUTF8(), getPreviousDebugLogFile().getFullPathName().toRawUTF8());
}
