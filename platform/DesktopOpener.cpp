#include "DesktopOpener.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
    DesktopOpener* overrideOpener = nullptr;

    void reportOnMessageThread (DesktopOpener::Completion whenDone, DesktopOpener::Outcome outcome)
    {
        if (whenDone == nullptr)
            return;

        // Dropped by the framework when the event loop is already gone.
        juce::MessageManager::callAsync ([whenDone = std::move (whenDone), outcome] { whenDone (outcome); });
    }

    DesktopOpener::Outcome outcomeOfStatus (int status)
    {
        DesktopOpener::Outcome outcome;
        outcome.kind = DesktopOpener::Outcome::Kind::finished;
        outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return outcome;
    }

    // Polls rather than blocks until the limit, then blocks: the report must
    // not wait for a program that keeps running.
    void waitForExit (pid_t child, int waitLimitMs, DesktopOpener::Completion whenDone)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitLimitMs;

        for (;;)
        {
            int status = 0;
            const auto result = ::waitpid (child, &status, WNOHANG);

            if (result == child)
                return reportOnMessageThread (std::move (whenDone), outcomeOfStatus (status));

            if (result < 0 && errno != EINTR)
            {
                DesktopOpener::Outcome lost;
                lost.kind = DesktopOpener::Outcome::Kind::finished;
                lost.exitCode = -1;
                return reportOnMessageThread (std::move (whenDone), lost);
            }

            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                break;

            juce::Thread::sleep (10);
        }

        DesktopOpener::Outcome running;
        running.kind = DesktopOpener::Outcome::Kind::stillRunning;
        reportOnMessageThread (std::move (whenDone), running);

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    }
}

DesktopOpener& DesktopOpener::current()
{
    static SpawningDesktopOpener system;
    return overrideOpener != nullptr ? *overrideOpener : system;
}

DesktopOpener::ScopedOverride::ScopedOverride (DesktopOpener& replacement)
    : previous (overrideOpener)
{
    overrideOpener = &replacement;
}

DesktopOpener::ScopedOverride::~ScopedOverride()
{
    overrideOpener = previous;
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
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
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
        Outcome outcome;
        outcome.kind = Outcome::Kind::notStarted;
        outcome.detail = std::strerror (error);
        reportOnMessageThread (std::move (whenDone), outcome);
        return;
    }

    std::thread (waitForExit, child, waitLimitMs, std::move (whenDone)).detach();
}
