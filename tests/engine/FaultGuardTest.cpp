#include "platform/FaultGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <functional>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    volatile int sink = 0;

    void writeToBadAddress()
    {
        *reinterpret_cast<volatile int*> (uintptr_t { 16 }) = 1;
    }

    void divideByZero()
    {
        // Both operands unknown, so the compiler must emit the division.
        volatile int numerator = 7, zero = 0;
        sink = numerator / zero;
    }

    struct GuardedFaultKind
    {
        const char* name;
        void (*fault)();
    };

    const std::vector<GuardedFaultKind>& guardedFaultKinds()
    {
        static const std::vector<GuardedFaultKind> kinds {
            { "std::exception", [] { throw std::runtime_error ("plug-in failure"); } },
            { "thrown int", [] { throw 42; } },
            { "SIGSEGV", writeToBadAddress },
            { "SIGFPE", divideByZero },
            { "SIGILL", [] { __builtin_trap(); } },
            { "SIGBUS sent", [] { raise (SIGBUS); } },
        };
        return kinds;
    }

    // Runs every kind of fault a number of times, each followed by a normal
    // call; returns a description of the first wrong result, empty if none.
    std::string faultRepeatedly (int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            for (const auto& kind : guardedFaultKinds())
            {
                bool reachedTheFault = false;
                const auto returned = FaultGuard::run ([&] { reachedTheFault = true; kind.fault(); sink = 2; });

                if (returned || ! reachedTheFault)
                    return std::string (kind.name) + " not reported as failed in round " + std::to_string (round);

                int value = 0;
                if (! FaultGuard::run ([&] { value = 7; }) || value != 7)
                    return std::string ("normal call after ") + kind.name + " failed in round " + std::to_string (round);
            }
        }

        return {};
    }

    // Runs fn on a thread with a small stack, so that overflowing it is quick.
    void runOnSmallStack (std::function<void()> fn)
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, 256 * 1024);

        pthread_t thread;
        const auto created = pthread_create (&thread, &attributes, [] (void* arg) -> void*
        {
            (*static_cast<std::function<void()>*> (arg))();
            return nullptr;
        }, &fn);

        pthread_attr_destroy (&attributes);
        ASSERT_EQ (created, 0);
        pthread_join (thread, nullptr);
    }

    int recurse (int depth)
    {
        volatile char buffer[1024];
        buffer[0] = (char) depth;
        buffer[sizeof (buffer) - 1] = (char) depth;

        // Never true; keeps the call from becoming a loop.
        if (depth == -1)
            return 0;

        return recurse (depth + 1) + buffer[0] + buffer[sizeof (buffer) - 1];
    }

    // Forks; the child runs fn and exits with 0 if it survives. Returns the
    // child's wait status.
    int statusOfChild (void (*fn)())
    {
        fflush (nullptr);
        const auto pid = fork();

        if (pid == 0)
        {
            // No core files from the faults this test makes on purpose.
            struct rlimit noCore {};
            setrlimit (RLIMIT_CORE, &noCore);
            // Nor the sanitizer's report of them.
            if (const auto devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
                dup2 (devNull, STDERR_FILENO);
            fn();
            _exit (0);
        }

        int status = 0;
        EXPECT_EQ (waitpid (pid, &status, 0), pid);
        return status;
    }
}

TEST (FaultGuard, NormalCallRunsAndReturnsTrue)
{
    const auto faultsBefore = FaultGuard::getNumCaughtFaults();
    int calls = 0;

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (FaultGuard::run ([&] { ++calls; }));

    EXPECT_EQ (calls, 3);
    EXPECT_EQ (FaultGuard::getNumCaughtFaults(), faultsBefore);
}

TEST (FaultGuard, CatchesFaultsRepeatedlyOnTheMainThread)
{
    const auto faultsBefore = FaultGuard::getNumCaughtFaults();
    constexpr int rounds = 20;

    EXPECT_EQ (faultRepeatedly (rounds), "");
    EXPECT_EQ (FaultGuard::getNumCaughtFaults() - faultsBefore, rounds * (int) guardedFaultKinds().size());
}

TEST (FaultGuard, CatchesFaultsOnSeveralThreadsAtOnce)
{
    constexpr int numThreads = 4;
    std::vector<std::string> results (numThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&results, t] { results[(size_t) t] = faultRepeatedly (50); });

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
        EXPECT_EQ (results[(size_t) t], "") << "thread " << t;

    // The main thread's own guard still works after the others ended.
    EXPECT_EQ (faultRepeatedly (1), "");
}

TEST (FaultGuard, CatchesAStackOverflow)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer handles stack overflows itself";
#else
    std::vector<bool> caught;

    runOnSmallStack ([&caught]
    {
        for (int i = 0; i < 3; ++i)
        {
            caught.push_back (! FaultGuard::run ([] { sink = recurse (0); }));

            // The thread's stack is usable again afterwards.
            int value = 0;
            caught.push_back (FaultGuard::run ([&] { value = recurse (-1) + 1; }) && value == 1);
        }
    });

    EXPECT_EQ (caught, std::vector<bool> (6, true));
#endif
}

TEST (FaultGuard, FaultsOutsideAGuardedCallStillEndTheProcess)
{
    struct Case
    {
        const char* name;
        void (*body)();
        int signal;
    };

    const std::vector<Case> cases {
        { "on a thread that never used the guard", []
          {
              FaultGuard::installHandlers();
              std::thread ([] { writeToBadAddress(); }).join();
          }, SIGSEGV },
        { "after guarded calls returned", []
          {
              FaultGuard::run ([] {});
              FaultGuard::run ([] { writeToBadAddress(); });
              writeToBadAddress();
          }, SIGSEGV },
        { "sent, after a guarded call", []
          {
              FaultGuard::run ([] {});
              raise (SIGSEGV);
          }, SIGSEGV },
        { "SIGFPE after a guarded call", []
          {
              FaultGuard::run ([] {});
              divideByZero();
          }, SIGFPE },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto status = statusOfChild (c.body);

#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's own handler came first and reports the fault by exiting.
        EXPECT_FALSE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the fault was swallowed";
#else
        ASSERT_TRUE (WIFSIGNALED (status)) << "child exited with " << WEXITSTATUS (status);
        EXPECT_EQ (WTERMSIG (status), c.signal);
#endif
    }
}

TEST (FaultGuard, NestedCallKeepsTheOuterGuard)
{
    // The inner call faults and is caught; then the outer call faults too and
    // must still come back to its own guard instead of ending the process.
    bool innerCaught = false;

    const auto outer = FaultGuard::run ([&]
    {
        innerCaught = ! FaultGuard::run ([] { writeToBadAddress(); });
        writeToBadAddress();
    });

    EXPECT_TRUE (innerCaught);
    EXPECT_FALSE (outer);
    EXPECT_TRUE (FaultGuard::run ([] {}));
}

//==============================================================================
// Foreign handlers installed after ours, as a hosted plug-in's crash
// reporter does. Each case runs in a child process, which ends with the
// status the handler that finally took the fault gives it.
namespace
{
    volatile sig_atomic_t reporterCalls = 0;
    struct sigaction replacedByReporter {};

    // A crash handler from before the reporter; it tells how often the reporter ran.
    void earlierHandler (int)
    {
        _exit (60 + reporterCalls);
    }

    void reporterThatEnds (int, siginfo_t*, void*)
    {
        ++reporterCalls;
        _exit (70);
    }

    // Calls the handler it replaced, as chaining crash reporters do.
    void reporterThatHandsOn (int sig, siginfo_t* info, void* context)
    {
        ++reporterCalls;

        if ((replacedByReporter.sa_flags & SA_SIGINFO) != 0)
            replacedByReporter.sa_sigaction (sig, info, context);
        else if (replacedByReporter.sa_handler != SIG_DFL && replacedByReporter.sa_handler != SIG_IGN)
            replacedByReporter.sa_handler (sig);
    }

    // Puts the handler it replaced back and returns, so the fault comes again.
    void reporterThatStepsAside (int sig, siginfo_t*, void*)
    {
        ++reporterCalls;
        sigaction (sig, &replacedByReporter, nullptr);
    }

    struct ReporterCase
    {
        const char* name;
        void (*reporter) (int, siginfo_t*, void*);
        int installs;
        int expectedExitStatus;
    };

    const ReporterCase* currentCase = nullptr;

    void installReporter (void (*reporter) (int, siginfo_t*, void*))
    {
        struct sigaction action {};
        action.sa_sigaction = reporter;
        action.sa_flags = SA_SIGINFO;
        sigemptyset (&action.sa_mask);
        sigaction (SIGSEGV, &action, &replacedByReporter);
    }

    // Statuses 2 to 5 tell which step went wrong.
    void hostWithReporter()
    {
        alarm (20); // a fault passed round in a loop fails the case instead of hanging it
        FaultGuard::installHandlers();

        struct sigaction earlier {};
        earlier.sa_handler = earlierHandler;
        sigemptyset (&earlier.sa_mask);
        sigaction (SIGSEGV, &earlier, nullptr);
        FaultGuard::reinstallHandlersIfReplaced();

        for (int i = 0; i < currentCase->installs; ++i)
        {
            installReporter (currentCase->reporter);
            if (! FaultGuard::reinstallHandlersIfReplaced())
                _exit (2);
        }

        if (FaultGuard::reinstallHandlersIfReplaced())
            _exit (3); // nothing was replaced this time

        if (FaultGuard::run ([] { writeToBadAddress(); }))
            _exit (4);

        if (reporterCalls != 0)
            _exit (5); // a caught fault must not reach the reporter

        writeToBadAddress();
        _exit (0);
    }
}

TEST (FaultGuard, HandlersReplacedLaterAreTakenBackAndChainedTo)
{
    // 60 + n: the earlier handler took the fault after the reporter ran n times.
    const ReporterCase cases[] = {
        { "reporter that ends the process", reporterThatEnds, 1, 70 },
        { "reporter that hands on to what it replaced", reporterThatHandsOn, 1, 61 },
        { "reporter that steps aside and returns", reporterThatStepsAside, 1, 61 },
        // Installed again after every load: remembered once, not chained 50 times.
        { "reporter that hands on, installed again and again", reporterThatHandsOn, 50, 61 },
        { "reporter that steps aside, installed again and again", reporterThatStepsAside, 50, 61 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        currentCase = &c;
        const auto status = statusOfChild (hostWithReporter);

        ASSERT_TRUE (WIFEXITED (status)) << "the child ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), c.expectedExitStatus);
    }
}

// A host runs several audio threads; each holds a pooled state while it
// lives. Threads beyond the pool still get a working guard of their own, and
// the states of ended threads serve the next ones.
TEST (FaultGuard, ThreadsBeyondThePoolAreGuardedAndEndedThreadsFreeTheirStates)
{
    FaultGuard::installHandlers();

    const auto runTogether = [] (int numThreads)
    {
        std::vector<std::string> results ((size_t) numThreads);
        std::atomic<int> done { 0 };
        std::vector<std::thread> threads;

        for (int t = 0; t < numThreads; ++t)
        {
            threads.emplace_back ([&, t]
            {
                results[(size_t) t] = faultRepeatedly (2);

                // Every thread holds its state until all have made their calls.
                done.fetch_add (1);
                while (done.load() < numThreads)
                    std::this_thread::yield();
            });
        }

        for (auto& thread : threads)
            thread.join();

        for (int t = 0; t < numThreads; ++t)
            EXPECT_EQ (results[(size_t) t], "") << "thread " << t;
    };

    const auto outsideBefore = FaultGuard::getNumThreadsOutsidePool();
    runTogether (FaultGuard::pooledThreads + 4);
    const auto outside = FaultGuard::getNumThreadsOutsidePool() - outsideBefore;
    EXPECT_GE (outside, 4);

    runTogether (8);
    EXPECT_EQ (FaultGuard::getNumThreadsOutsidePool() - outsideBefore, outside);
}
