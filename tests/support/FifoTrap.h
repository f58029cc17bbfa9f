#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TestHelpers
{
    // A FIFO where the program expects a file. Code that opens it the plain
    // way blocks until the other end is opened, so a test of it would hang
    // for good: watch() runs code on the calling thread (the message thread,
    // as in the program) and, when it has not returned within the limit,
    // opens the FIFO's other ends again and again until it does. The test
    // then fails on what watch() returned instead of hanging.
    class FifoTrap
    {
    public:
        explicit FifoTrap (const juce::File& where) : path (where)
        {
            // A writer released by the trap may write again after the trap
            // went; that must fail, not end the test process.
            std::signal (SIGPIPE, SIG_IGN);
            where.getParentDirectory().createDirectory();
            made = ::mkfifo (where.getFullPathName().toRawUTF8(), 0600) == 0;
        }

        ~FifoTrap() { ::unlink (path.getFullPathName().toRawUTF8()); }

        bool wasMade() const noexcept { return made; }
        const juce::File& file() const noexcept { return path; }

        // Still the FIFO the trap made: nothing replaced, moved or removed it.
        bool isStillThere() const
        {
            struct stat info {};
            return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
        }

        // True when the code returned within the limit by itself.
        template <typename Code>
        bool returnsWithin (int milliseconds, Code&& code)
        {
            std::atomic<bool> done { false }, hung { false };
            std::thread watchdog ([&]
            {
                const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

                while (! done && juce::Time::getMillisecondCounter() < end)
                    juce::Thread::sleep (5);

                if (done)
                    return;

                hung = true;
                release (done);
            });

            code();
            done = true;
            watchdog.join();
            return ! hung;
        }

        // Lets whatever waits on the FIFO (in this or another process) go,
        // for the time given.
        void releaseFor (int milliseconds) const
        {
            std::atomic<bool> done { false };
            std::thread timer ([&] { juce::Thread::sleep (milliseconds); done = true; });
            release (done);
            timer.join();
        }

    private:
        // A blocked reader needs a writer, a blocked writer a reader; what a
        // writer writes is drained so it never waits on a full pipe.
        void release (const std::atomic<bool>& done) const
        {
            const auto name = path.getFullPathName().toRawUTF8();
            const auto reader = ::open (name, O_RDONLY | O_NONBLOCK);

            while (! done)
            {
                if (const auto writer = ::open (name, O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close (writer);

                char buffer[4096];
                while (reader >= 0 && ::read (reader, buffer, sizeof (buffer)) > 0) {}

                juce::Thread::sleep (5);
            }

            if (reader >= 0)
                ::close (reader);
        }

        juce::File path;
        bool made = false;
    };
}
