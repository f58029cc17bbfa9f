#include "FaultGuard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    constexpr int guardedSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL };
    constexpr int numGuardedSignals = (int) (sizeof (guardedSignals) / sizeof (guardedSignals[0]));

    struct ThreadGuardState
    {
        sigjmp_buf jumpBuffer;
        volatile sig_atomic_t armed = 0;
        void* altStack = nullptr;
        size_t altStackSize = 0;
    };

    // Read inside the signal handler: initial-exec keeps that read free of
    // any lazy allocation, also when this code lives in a loaded plug-in.
    __attribute__ ((tls_model ("initial-exec"))) thread_local ThreadGuardState* threadState = nullptr;

    // Frees the thread's state and alternate stack when the thread ends.
    struct ThreadStateOwner
    {
        ~ThreadStateOwner()
        {
            if (auto* state = threadState)
            {
                threadState = nullptr;

                if (state->altStack != nullptr)
                {
                    stack_t current {};
                    if (sigaltstack (nullptr, &current) == 0 && current.ss_sp == state->altStack)
                    {
                        stack_t disable {};
                        disable.ss_flags = SS_DISABLE;
                        sigaltstack (&disable, nullptr);
                    }
                    munmap (state->altStack, state->altStackSize);
                }

                delete state;
            }
        }
    };

    thread_local ThreadStateOwner threadStateOwner;

    struct sigaction previousActions[numGuardedSignals];
    std::atomic<bool> handlersInstalled { false };
    std::mutex installMutex;
    std::atomic<int> caughtFaults { 0 };

    int indexOfSignal (int sig) noexcept
    {
        for (int i = 0; i < numGuardedSignals; ++i)
            if (guardedSignals[i] == sig)
                return i;
        return -1;
    }

    void chainToPrevious (int sig, siginfo_t* info, void* ucontext) noexcept
    {
        const auto index = indexOfSignal (sig);
        if (index < 0)
            return;

        const auto& previous = previousActions[index];

        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
        {
            previous.sa_sigaction (sig, info, ucontext);
            return;
        }

        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
        {
            previous.sa_handler (sig);
            return;
        }

        // Default action: put it back and let the faulting instruction run
        // again (or re-raise for a signal that was sent), which ends the
        // process the normal way, with a core dump where enabled.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);
        sigaction (sig, &defaultAction, nullptr);

        if (info == nullptr || info->si_code <= 0)
            raise (sig);
    }

    void faultHandler (int sig, siginfo_t* info, void* ucontext)
    {
        if (auto* state = threadState; state != nullptr && state->armed != 0)
        {
            state->armed = 0;
            siglongjmp (state->jumpBuffer, 1);
        }

        chainToPrevious (sig, info, ucontext);
    }

    ThreadGuardState& stateForCurrentThread()
    {
        if (threadState == nullptr)
        {
            auto* state = new ThreadGuardState();
            (void) &threadStateOwner; // makes sure the owner exists for this thread

            stack_t current {};
            if (sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0)
            {
                const auto size = (size_t) 64 * 1024 + (size_t) SIGSTKSZ;
                auto* memory = mmap (nullptr, size, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);

                if (memory != MAP_FAILED)
                {
                    stack_t altStack {};
                    altStack.ss_sp = memory;
                    altStack.ss_size = size;
                    altStack.ss_flags = 0;

                    if (sigaltstack (&altStack, nullptr) == 0)
                    {
                        state->altStack = memory;
                        state->altStackSize = size;
                    }
                    else
                    {
                        munmap (memory, size);
                    }
                }
            }

            threadState = state;
        }

        return *threadState;
    }
}

namespace FaultGuard
{
    void installHandlers()
    {
        if (handlersInstalled.load (std::memory_order_acquire))
            return;

        const std::lock_guard<std::mutex> lock (installMutex);
        if (handlersInstalled.load (std::memory_order_relaxed))
            return;

        for (int i = 0; i < numGuardedSignals; ++i)
        {
            struct sigaction action {};
            action.sa_sigaction = faultHandler;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            sigemptyset (&action.sa_mask);
            sigaction (guardedSignals[i], &action, &previousActions[i]);
        }

        handlersInstalled.store (true, std::memory_order_release);
    }

    void prepareCurrentThread()
    {
        installHandlers();
        (void) stateForCurrentThread();
    }

    bool call (void (*fn) (void*), void* context)
    {
        if (! handlersInstalled.load (std::memory_order_acquire))
            installHandlers();

        auto& state = stateForCurrentThread();

        // A guarded call inside a guarded call (a hosted plug-in that hosts
        // again) keeps the outer guard: its jump target is put back on return.
        const bool outerArmed = state.armed != 0;
        sigjmp_buf outerJumpBuffer;
        if (outerArmed)
            std::memcpy (&outerJumpBuffer, &state.jumpBuffer, sizeof (sigjmp_buf));

        const auto restoreOuter = [&]
        {
            if (outerArmed)
            {
                std::memcpy (&state.jumpBuffer, &outerJumpBuffer, sizeof (sigjmp_buf));
                state.armed = 1;
            }
            else
            {
                state.armed = 0;
            }
        };

        // No signal mask is saved: the handler runs with SA_NODEFER, so
        // nothing is left blocked after the jump back.
        if (sigsetjmp (state.jumpBuffer, 0) != 0)
        {
            restoreOuter();
            caughtFaults.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        state.armed = 1;

        try
        {
            fn (context);
        }
        catch (abi::__forced_unwind&)
        {
            restoreOuter();
            throw; // thread cancellation must keep unwinding
        }
        catch (...)
        {
            restoreOuter();
            caughtFaults.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        restoreOuter();
        return true;
    }

    int getNumCaughtFaults() noexcept
    {
        return caughtFaults.load (std::memory_order_relaxed);
    }
}
