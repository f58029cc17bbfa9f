/*
 * Sets up the surroundings in which the single-instance tests run, with no second program needed.
 * One scope points XDG_RUNTIME_DIR at a temporary folder, and UnansweringPrimary takes a lock file
 * and a socket there and then leaves its callers without an answer. The remaining helpers keep the
 * message thread delivering while time passes or while work runs on another thread. The folder has
 * to be created before the primary that uses it and to outlive it.
 */
#pragma once

#include "platform/SingleInstance.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace SingleInstanceRig
{
    // XDG_RUNTIME_DIR pointed at a fresh folder (or unset) for the scope.
    struct ScopedRuntimeFolder
    {
        TestHelpers::TemporaryFolder temp;
        // The old state is read by the member initialisers, before the constructor's body changes
        // the variable. The flag is kept besides the text because an empty variable and an unset
        // one must each be put back as they were.
        juce::String previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        bool hadPrevious = getenv ("XDG_RUNTIME_DIR") != nullptr;

        explicit ScopedRuntimeFolder (bool set = true)
        {
            if (set)
                setenv ("XDG_RUNTIME_DIR", temp.get().getFullPathName().toRawUTF8(), 1);
            else
                unsetenv ("XDG_RUNTIME_DIR");
        }

        ~ScopedRuntimeFolder()
        {
            if (hadPrevious)
                setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
            else
                unsetenv ("XDG_RUNTIME_DIR");
        }
    };

    inline void dispatchFor (int milliseconds)
    {
        // Dispatches in slices of 20 ms until the time is up, so the wait may run over by about
        // one slice.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // The work on a thread of its own while this (the message) thread
    // delivers messages, as a running instance's would.
    template <typename Work>
    auto whileDispatching (Work&& work)
    {
        // The async policy is needed: a deferred task would never report ready, and the loop below
        // would not end.
        auto result = std::async (std::launch::async, std::forward<Work> (work));

        while (result.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        // Also rethrows here whatever the work threw on its own thread.
        return result.get();
    }

    inline int elapsedSince (std::chrono::steady_clock::time_point start)
    {
        return (int) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    }

    // A process that holds the lock as a running instance does (with its
    // process id written in it, unless 0) and fails to answer in one of the
    // ways a stopped or hung one does.
    class UnansweringPrimary
    {
    public:
        enum class Behaviour
        {
            neverAccepts,     // connections wait in the backlog
            backlogFull,      // and the backlog is full: connect itself is refused for now
            acceptsSilently   // reads each command line and never answers
        };

        UnansweringPrimary (const juce::File& runtime, const juce::String& name, Behaviour behaviour, int pid)
        {
            // The lock belongs to this open descriptor, so another open of the same file conflicts
            // with it even within one process. It lasts until lockFd is closed.
            lockFd = open (runtime.getChildFile (name + ".lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ (flock (lockFd, LOCK_EX | LOCK_NB), 0);
            // The id need not be that of a real process, so a test can look for a number of its
            // choice.
            if (pid > 0)
            {
                const auto text = juce::String (pid) + "\n";
                EXPECT_GT (write (lockFd, text.toRawUTF8(), text.getNumBytesAsUTF8()), 0);
            }

            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            runtime.getChildFile (name + ".socket").getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
            listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ (bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
            // Even a backlog of 0 lets some connection in on Linux, so the queue still has to be
            // filled below.
            EXPECT_EQ (listen (listenFd, behaviour == Behaviour::backlogFull ? 0 : 8), 0);

            if (behaviour == Behaviour::backlogFull)
            {
                for (int i = 0; i < 64; ++i)
                {
                    // Non-blocking, so that the connect that finds the queue full returns EAGAIN
                    // and does not hang the test.
                    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
                    {
                        EXPECT_EQ (errno, EAGAIN);
                        close (fd);
                        break;
                    }
                    // Kept open, since these connections are what fills the queue.
                    waiting.push_back (fd);
                }
                EXPECT_FALSE (waiting.empty());
            }

            // Started last, when the socket is already listening.
            if (behaviour == Behaviour::acceptsSilently)
                reader = std::thread ([this] { readWithoutAnswering(); });
        }

        ~UnansweringPrimary()
        {
            // The reader has to be gone before anything is closed: it polls listenFd and adds to
            // waiting without a lock.
            stop = true;
            if (reader.joinable())
                reader.join();
            for (auto fd : waiting)
                close (fd);
            close (listenFd);
            close (lockFd);
        }

        std::atomic<int> linesRead { 0 };   // connections that sent something

    private:
        void readWithoutAnswering()
        {
            while (! stop)
            {
                pollfd ready { listenFd, POLLIN, 0 };
                // The timeout of 20 ms lets the loop notice stop even when nobody connects.
                if (poll (&ready, 1, 20) <= 0)
                    continue;

                // Read as it comes, kept open, never answered.
                const int client = accept (listenFd, nullptr, nullptr);
                char buffer[4096];
                bool read = false;
                for (;;)
                {
                    pollfd readable { client, POLLIN, 0 };
                    // One client is served at a time, until it hangs up or the object is
                    // destroyed. Others wait in the backlog meanwhile.
                    if (stop || poll (&readable, 1, 20) < 0)
                        break;
                    // No events means that the poll timed out. A hang-up does set one, and the
                    // read below then returns 0 and ends the loop.
                    if (readable.revents == 0)
                        continue;
                    if (::read (client, buffer, sizeof (buffer)) <= 0)
                        break;
                    // Counts a connection at its first bytes alone: a command line that arrives in
                    // two reads adds 1, and a client that sends nothing adds 0.
                    if (! std::exchange (read, true))
                        ++linesRead;
                }
                waiting.push_back (client);
            }
        }

        int lockFd = -1, listenFd = -1;
        // Open descriptors that the destructor closes: the constructor's own connections when the
        // backlog is filled, or the reader's clients when it accepts.
        std::vector<int> waiting;
        std::thread reader;
        std::atomic<bool> stop { false };
    };
}
