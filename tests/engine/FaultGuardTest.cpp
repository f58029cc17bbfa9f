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

    struct FaultKind
    {
        const char* name;
        void (*fault)();
    };

    const std::vector<FaultKind>& faultKinds()
    {
        static const std::vector<FaultKind> kinds {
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
            for (const auto& kind : faultKinds())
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
    EXPECT_EQ (FaultGuard::getNumCaughtFaults() - faultsBefore, rounds * (int) faultKinds().size());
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
