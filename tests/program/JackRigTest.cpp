// The end-to-end scenarios' JACK side: its reader keeps hearing on a busy
// machine, and a reader that stopped hearing says why instead of reporting
// silence.

#include "JackRig.h"

#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace ProgramScenario;

namespace
{
    // Threads that keep every processor this process may use busy, ahead of
    // anything of ordinary priority where they may be (as root).
    struct BusyThreads
    {
        BusyThreads()
        {
            cpu_set_t allowed;
            CPU_ZERO (&allowed);
            sched_getaffinity (0, sizeof (allowed), &allowed);

            for (int i = 0; i < 2 * CPU_COUNT (&allowed); ++i)
                threads.emplace_back ([this]
                {
                    setpriority (PRIO_PROCESS, (id_t) gettid(), -10);
                    volatile unsigned spin = 0;
                    while (! stopping.load())
                        spin = spin + 1;
                });
        }

        ~BusyThreads()
        {
            stopping = true;
            for (auto& t : threads)
                t.join();
        }

        std::atomic<bool> stopping { false };
        std::vector<std::thread> threads;
    };

    struct ServerAndReader
    {
        juce::TemporaryFile folder;
        bool made = folder.getFile().createDirectory().wasOk();
        DummyJackServer server { folder.getFile() };
        PeakReader reader { server.name };
    };
}

// The server runs real-time where it may (as root), as a musician's does:
// the clients' cycles then come before every other thread of the machine.
TEST (JackRig, TheReadersCyclesRunRealTimeAndKeepTheirTimeWhileEveryProcessorIsBusy)
{
    ServerAndReader s;
    ASSERT_NE (s.reader.client, nullptr) << s.server.complaints();
    ASSERT_TRUE (s.reader.connectFrom ("system:capture_1", 5000));
    juce::Thread::sleep (500);

    rlimit realTime {};
    getrlimit (RLIMIT_RTPRIO, &realTime);
    if (geteuid() == 0 || realTime.rlim_cur > 0)
        EXPECT_EQ (s.reader.cyclePolicy(), SCHED_FIFO);

    const auto before = s.reader.cycles();
    {
        const BusyThreads busy;
        juce::Thread::sleep (3000);
        EXPECT_TRUE (s.reader.listening());
    }
    const auto during = s.reader.cycles() - before;

    // 48000 / 256 cycles a second, 5.3 ms each; the scenarios' notes last a
    // few hundred.
    EXPECT_GT (during, 3 * 48000 / 256 * 9 / 10) << s.server.complaints();
    EXPECT_LT (s.reader.longestCycleGap(), 50u) << s.server.complaints();
}

TEST (JackRig, AReaderThatStoppedHearingSaysWhy)
{
    {
        ServerAndReader s;
        ASSERT_NE (s.reader.client, nullptr) << s.server.complaints();
        EXPECT_FALSE (s.reader.listening()) << "before it was connected";
        ASSERT_TRUE (s.reader.connectFrom ("system:capture_1", 5000));
        juce::Thread::sleep (300);
        EXPECT_TRUE (s.reader.listening());

        ASSERT_EQ (jack_disconnect (s.reader.client, "system:capture_1", (juce::String (jack_get_client_name (s.reader.client)) + ":in").toRawUTF8()), 0);
        juce::Thread::sleep (300);
        const auto disconnected = s.reader.listening();
        EXPECT_FALSE (disconnected);
        EXPECT_TRUE (juce::String (disconnected.message()).contains ("no longer connected to system:capture_1")) << disconnected.message();
    }
    {
        ServerAndReader s;
        ASSERT_NE (s.reader.client, nullptr) << s.server.complaints();
        ASSERT_TRUE (s.reader.connectFrom ("system:capture_1", 5000));
        juce::Thread::sleep (300);

        kill (s.server.pid, SIGKILL);
        waitpid (s.server.pid, nullptr, 0);
        s.server.pid = 0;

        juce::Thread::sleep (1500);
        const auto dropped = s.reader.listening();
        EXPECT_FALSE (dropped);
        EXPECT_TRUE (juce::String (dropped.message()).contains ("the server dropped the test's reader")) << dropped.message();
        EXPECT_TRUE (DummyJackServer::registered (s.server.name)) << "JACK gave a killed server's slot back by itself";
    }
    juce::String name;
    {
        // The killed server's slot, taken back by a server of its name that
        // then ends cleanly. Every run would keep one otherwise, and with
        // eight kept no scenario on the machine could start a server.
        ServerAndReader again;
        ASSERT_NE (again.reader.client, nullptr) << again.server.complaints();
        name = again.server.name;
    }
    EXPECT_FALSE (DummyJackServer::registered (name));
}
