#include "DesktopOpener.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
    void reportOnMessageThread (DesktopOpener::Completion whenDone, DesktopOpener::Outcome outcome)
    {
        if (whenDone == nullptr)
            return;

        // Dropped by the framework when the event loop is already gone.
        juce::MessageManager::callAsync ([whenDone = std::move (whenDone), outcome] { whenDone (outcome); });
    }

    // The opener's stderr goes to a nameless file rather than a pipe: the
    // file manager it starts inherits it and may write for hours, and a pipe
    // would block it once full, or kill it by SIGPIPE once we stop reading.
    int makeErrorFile()
    {
        const auto* folder = std::getenv ("TMPDIR");
        for (const auto* dir : { folder, "/tmp" })
            if (dir != nullptr && *dir != 0)
                if (const auto fd = ::open (dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0)
                    return fd;
        return -1;
    }

    // The first line with text in it, as the opener's own words for a failure.
    juce::String firstLineOf (int errorFile)
    {
        char text[512];
        const auto length = errorFile >= 0 ? ::pread (errorFile, text, sizeof (text), 0) : 0;
        const auto* end = text + juce::jmax ((ssize_t) 0, length);
        auto* start = text;

        while (start < end && (*start == '\n' || *start == '\r' || *start == ' ' || *start == '\t'))
            ++start;

        const auto* lineEnd = static_cast<const char*> (std::memchr (start, '\n', (size_t) (end - start)));
        return juce::String::fromUTF8 (start, (int) ((lineEnd != nullptr ? lineEnd : end) - start)).trim();
    }

    struct Child
    {
        pid_t pid = 0;
        int errorFile = -1;
        juce::String program;
    };

    DesktopOpener::Outcome finishedOutcome (const Child& child, int exitCode)
    {
        DesktopOpener::Outcome outcome;
        outcome.kind = DesktopOpener::Outcome::Kind::finished;
        outcome.program = child.program;
        outcome.exitCode = exitCode;
        if (exitCode != 0)
            outcome.errorLine = firstLineOf (child.errorFile);
        return outcome;
    }

    // Polls rather than blocks until the limit, then blocks: the report must
    // not wait for a program that keeps running.
    void waitForExit (Child child, int waitLimitMs, DesktopOpener::Completion whenDone)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitLimitMs;
        auto reported = false;

        for (;;)
        {
            int status = 0;
            const auto result = ::waitpid (child.pid, &status, WNOHANG);

            if (result == child.pid)
            {
                reportOnMessageThread (std::move (whenDone), finishedOutcome (child, WIFEXITED (status) ? WEXITSTATUS (status) : -1));
                reported = true;
                break;
            }

            if (result < 0 && errno != EINTR)
            {
                reportOnMessageThread (std::move (whenDone), finishedOutcome (child, -1));
                reported = true;
                break;
            }

            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                break;

            juce::Thread::sleep (10);
        }

        if (! reported)
        {
            DesktopOpener::Outcome running;
            running.kind = DesktopOpener::Outcome::Kind::stillRunning;
            running.program = child.program;
            reportOnMessageThread (std::move (whenDone), running);

            int status = 0;
            while (::waitpid (child.pid, &status, 0) < 0 && errno == EINTR) {}
        }

        if (child.errorFile >= 0)
            ::close (child.errorFile);
    }
}

juce::String DesktopOpener::Outcome::reason() const
{
    const auto name = program.isNotEmpty() ? program : juce::String ("The desktop's opener");

    if (kind == Kind::notStarted)
        return (detail.isNotEmpty() ? detail : name + " could not be started") + ".";

    if (kind == Kind::stillRunning)
        return name + " was still running when the wait ended.";

    const auto ending = exitCode < 0 ? name + " was ended by a signal"
                                     : name + " ended with exit status " + juce::String (exitCode);
    return errorLine.isNotEmpty() ? ending + ": " + errorLine : ending + ".";
}

DesktopOpener& DesktopOpener::current()
{
    static SpawningDesktopOpener system;
    return OverridableSeam<DesktopOpener>::current (system);
}

//==============================================================================
SpawningDesktopOpener::SpawningDesktopOpener (juce::String programToRun, int waitLimit)
    : program (std::move (programToRun)), waitLimitMs (juce::jmax (0, waitLimit))
{
}

void SpawningDesktopOpener::open (const juce::String& path, Completion whenDone)
{
    const auto programText = program.toStdString();
    const auto pathText = path.toStdString();
    char* arguments[] = { const_cast<char*> (programText.c_str()), const_cast<char*> (pathText.c_str()), nullptr };

    // The program (and the file manager it starts, which may outlive us)
    // gets none of our descriptors, such as the audio device or the display
    // connection, and none of the signals we ignore.
    // Its stderr is kept for the reason of a failure.
    const auto errorFile = makeErrorFile();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    if (errorFile >= 0)
        ::posix_spawn_file_actions_adddup2 (&actions, errorFile, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    ::posix_spawnattr_init (&attributes);

    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);
    for (auto signal : { SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGCHLD })
        sigaddset (&defaultSignals, signal);
    ::posix_spawnattr_setsigmask (&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault (&attributes, &defaultSignals);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const auto error = ::posix_spawnp (&child, programText.c_str(), &actions, &attributes, arguments, environ);
    ::posix_spawnattr_destroy (&attributes);
    ::posix_spawn_file_actions_destroy (&actions);

    if (error != 0)
    {
        if (errorFile >= 0)
            ::close (errorFile);

        Outcome outcome;
        outcome.kind = Outcome::Kind::notStarted;
        outcome.program = program;
        outcome.detail = error == ENOENT ? program + " was not found"
                                         : program + " could not be started (" + juce::String (std::strerror (error)) + ")";
        reportOnMessageThread (std::move (whenDone), outcome);
        return;
    }

    std::thread (waitForExit, Child { child, errorFile, program }, waitLimitMs, std::move (whenDone)).detach();
}
