/*
 * Carries SIGTERM, SIGINT and SIGHUP from handler context to a callback through a non-blocking
 * pipe. install makes the pipe before any handler goes in, stores the callback and keeps the
 * handlers it replaces; readSignals then drains the pipe and tells the first request from later
 * ones. While installed, a further install only swaps the callback. The callback and quitRequested
 * have no lock, so install, readSignals and uninstallForTests must share the message thread.
 */
#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace QuitSignals
{
    namespace
    {
        constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };
        constexpr int numQuitSignals = (int) (sizeof (quitSignals) / sizeof (quitSignals[0]));

        // Set before the first handler goes in and never changed after, so
        // the handler reads it without a lock. One pipe for the process,
        // never unregistered: the framework may still call its callback from
        // a round a nested loop left behind.
        int readEnd = -1, writeEnd = -1;

        // Read by reinstallIfReplaced on whichever thread prepares the plug-ins.
        std::atomic<bool> installed { false };
        bool quitRequested = false;
        Callback callback;
        struct sigaction found[numQuitSignals];

        // Only async-signal-safe calls; a full pipe drops the byte, and a
        // quit is then already waiting in it.
        void onSignal (int sig)
        {
            // The write may change errno while the interrupted code is still about to read its
            // own, so it is put back below.
            const auto savedErrno = errno;
            const auto byte = (unsigned char) sig;
            [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
            errno = savedErrno;
        }

        bool isOurs (const struct sigaction& action) noexcept
        {
            // The flag goes first: with SA_SIGINFO set, the action holds sa_sigaction and
            // sa_handler means nothing.
            return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == onSignal;
        }

        bool putOursInFront (int sig)
        {
            struct sigaction current {};

            if (sigaction (sig, nullptr, &current) != 0 || isOurs (current))
                return false;

            struct sigaction ours {};
            ours.sa_handler = onSignal;
            ours.sa_flags = SA_RESTART;
            sigemptyset (&ours.sa_mask);
            return sigaction (sig, &ours, nullptr) == 0;
        }

        void readSignals (int)
        {
            unsigned char bytes[32];

            for (;;)
            {
                const auto count = ::read (readEnd, bytes, sizeof (bytes));

                if (count < 0 && errno == EINTR)
                    continue;

                // An empty pipe ends here with EAGAIN, which is the loop's normal way out.
                if (count <= 0)
                    return;

                for (ssize_t i = 0; i < count; ++i)
                {
                    // Set before the callback runs, so a nested event loop inside it already
                    // counts as later. Bytes 15 and 2 in one read give (15, true), then (2,
                    // false).
                    const auto first = ! quitRequested;
                    quitRequested = true;

                    // A copy: the callback may install another.
                    if (auto fn = callback)
                        fn (bytes[i], first);
                }
            }
        }

        bool ensurePipe()
        {
            // After uninstallForTests the pipe is still registered, so it is reused and not
            // watched twice.
            if (readEnd >= 0)
                return true;

            int ends[2] {};
            if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
                return false;

            readEnd = ends[0];
            writeEnd = ends[1];
            juce::LinuxEventLoop::registerFdCallback (readEnd, readSignals);
            return true;
        }
    }

    bool install (Callback onSignal)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || ! ensurePipe())
            return false;

        callback = std::move (onSignal);

        // Skipped when already installed: found would otherwise record our own handler as the one
        // to restore.
        if (! installed)
        {
            quitRequested = false;

            for (int i = 0; i < numQuitSignals; ++i)
            {
                found[i] = {};
                sigaction (quitSignals[i], nullptr, &found[i]);
                putOursInFront (quitSignals[i]);
            }

            // Set last, so that another thread in reinstallIfReplaced does nothing until found is
            // filled.
            installed = true;
        }

        return true;
    }

    bool reinstallIfReplaced()
    {
        if (! installed)
            return false;

        bool putBack = false;

        // The call stands left of the ||, so the remaining signals are still checked after one was
        // put back.
        for (const auto sig : quitSignals)
            putBack = putOursInFront (sig) || putBack;

        return putBack;
    }

    const char* getSignalName (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGTERM: return "SIGTERM";
            case SIGINT:  return "SIGINT";
            case SIGHUP:  return "SIGHUP";
            default:      return "another signal";
        }
    }

    void uninstallForTests()
    {
        if (installed)
            for (int i = 0; i < numQuitSignals; ++i)
                sigaction (quitSignals[i], &found[i], nullptr);

        installed = false;
        quitRequested = false;
        callback = nullptr;
    }
}
