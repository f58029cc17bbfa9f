#include "FaultGuard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    constexpr int guardedSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL };
    constexpr int numGuardedSignals = (int) (sizeof (guardedSignals) / sizeof (guardedSignals[0]));

    // No member initialisers: the pool is static and must be ready (zeroed)
    // before any constructor could run, also when a guarded call comes first.
    struct ThreadGuardState
    {
        sigjmp_buf jumpBuffer;
        volatile sig_atomic_t armed;
        void* altStack;
        size_t altStackSize;
        bool altStackInstalled;
        bool pooled; // else allocated by its thread, freed when it ends
        int poolIndex;
    };

    // Read inside the signal handler: initial-exec keeps that read free of
    // any lazy allocation, also when this code lives in a loaded plug-in.
    __attribute__ ((tls_model ("initial-exec"))) thread_local ThreadGuardState* threadState = nullptr;

    ThreadGuardState pooledStates[FaultGuard::pooledThreads];
    std::atomic<bool> pooledStateTaken[FaultGuard::pooledThreads] {};

    // Gives a thread's state back when the thread ends. A key rather than a
    // thread_local with a destructor: registering one of those allocates on
    // the thread's first use.
    pthread_key_t stateKey;
    bool stateKeyMade = false;

    std::atomic<bool> handlersInstalled { false };
    std::mutex installMutex;
    std::atomic<int> caughtFaults { 0 };
    std::atomic<int> threadsOutsidePool { 0 };

    size_t altStackBytes() noexcept
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const auto wanted = (size_t) 64 * 1024 + (size_t) SIGSTKSZ;
        return (wanted + page - 1) / page * page;
    }

    int indexOfSignal (int sig) noexcept
    {
        for (int i = 0; i < numGuardedSignals; ++i)
            if (guardedSignals[i] == sig)
                return i;
        return -1;
    }

    //==============================================================================
    // Per signal: the action found before ours at the first install, then
    // each foreign one ours displaced later, oldest first. A link is written
    // before the length that publishes it and never changes after, so the
    // handler reads the chain without a lock while the message thread adds to
    // it. A handler that comes back is not added again; beyond the last link
    // a new one is not kept (its faults outside a guarded call go to the
    // newest kept one).
    constexpr int maxChainLinks = 8;

    struct Chain
    {
        struct sigaction links[maxChainLinks];
        std::atomic<int> length; // static, so zero before anything runs
    };

    Chain chains[numGuardedSignals];

    // This thread's way down a chain. While a link runs (depth > 0), a call
    // back into our handler (a foreign handler calling the one it replaced,
    // which was ours) goes on to the link below. A handler that put back the
    // one it replaced and returned makes the same fault come again; that
    // also goes on below instead of asking the same link forever.
    struct ChainWalk
    {
        int depth, signal, level;
        int lastSignal, lastLevel;
        void* lastAddress;
    };

    __attribute__ ((tls_model ("initial-exec"))) thread_local ChainWalk chainWalk {};

    void faultHandler (int sig, siginfo_t* info, void* ucontext);

    bool isOurs (const struct sigaction& action) noexcept
    {
        return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == faultHandler;
    }

    bool isSameHandler (const struct sigaction& a, const struct sigaction& b) noexcept
    {
        const auto aInfo = (a.sa_flags & SA_SIGINFO) != 0;
        const auto bInfo = (b.sa_flags & SA_SIGINFO) != 0;

        if (aInfo != bInfo)
            return false;

        return aInfo ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
    }

    bool isFunction (const struct sigaction& action) noexcept
    {
        if ((action.sa_flags & SA_SIGINFO) != 0)
            return action.sa_sigaction != nullptr;

        return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr;
    }

    void remember (int index, const struct sigaction& action) noexcept
    {
        auto& chain = chains[index];
        const auto length = chain.length.load (std::memory_order_relaxed);

        if (isOurs (action) || length >= maxChainLinks)
            return;

        for (int k = 0; k < length; ++k)
            if (isSameHandler (chain.links[k], action))
                return;

        chain.links[length] = action;
        chain.length.store (length + 1, std::memory_order_release);
    }

    void defaultAction (int sig, siginfo_t* info) noexcept
    {
        // Put the default back and let the faulting instruction run again
        // (or re-raise a signal that was sent), which ends the process the
        // normal way, with a core dump where enabled.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset (&action.sa_mask);
        sigaction (sig, &action, nullptr);

        if (info == nullptr || info->si_code <= 0)
            raise (sig);
    }

    void chainToPrevious (int sig, siginfo_t* info, void* ucontext) noexcept
    {
        const auto index = indexOfSignal (sig);
        if (index < 0)
            return;

        const auto& chain = chains[index];
        const auto length = chain.length.load (std::memory_order_acquire);

        // Only a fault the kernel raised comes back when a handler returns.
        const auto raisedByFault = info != nullptr && info->si_code > 0;
        void* const address = raisedByFault ? info->si_addr : nullptr;
        auto& walk = chainWalk;
        int level;

        if (walk.depth > 0 && walk.signal == sig)
            level = walk.level - 1;
        else if (raisedByFault && walk.lastSignal == sig && walk.lastAddress == address)
            level = walk.lastLevel - 1;
        else
            level = length - 1;

        walk.lastSignal = 0;

        if (level >= 0 && level < length && isFunction (chain.links[level]))
        {
            const auto& link = chain.links[level];
            const auto outerSignal = walk.signal, outerLevel = walk.level;
            ++walk.depth;
            walk.signal = sig;
            walk.level = level;

            if ((link.sa_flags & SA_SIGINFO) != 0)
                link.sa_sigaction (sig, info, ucontext);
            else
                link.sa_handler (sig);

            --walk.depth;
            walk.signal = outerSignal;
            walk.level = outerLevel;

            if (walk.depth == 0 && raisedByFault)
            {
                walk.lastSignal = sig;
                walk.lastLevel = level;
                walk.lastAddress = address;
            }

            return;
        }

        defaultAction (sig, info);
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

    // Called with installMutex held. True when ours was not in place.
    bool putOursInFront (int index) noexcept
    {
        const auto sig = guardedSignals[index];
        struct sigaction current {};

        if (sigaction (sig, nullptr, &current) != 0 || isOurs (current))
            return false;

        // Kept before ours goes in, so a fault in between already finds it.
        remember (index, current);

        struct sigaction ours {};
        ours.sa_sigaction = faultHandler;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset (&ours.sa_mask);

        struct sigaction displaced {};
        if (sigaction (sig, &ours, &displaced) != 0)
            return false;

        // Replaced once more between the two calls: that one is the newest.
        remember (index, displaced);
        return true;
    }

    //==============================================================================
    void releaseThreadState (void* value)
    {
        auto* state = static_cast<ThreadGuardState*> (value);

        if (threadState == state)
            threadState = nullptr;

        state->armed = 0;

        if (state->altStackInstalled)
        {
            stack_t current {};
            if (sigaltstack (nullptr, &current) == 0 && current.ss_sp == state->altStack)
            {
                stack_t disable {};
                disable.ss_flags = SS_DISABLE;
                sigaltstack (&disable, nullptr);
            }

            state->altStackInstalled = false;
        }

        if (state->pooled)
        {
            // A pooled state keeps its stack for the next thread.
            pooledStateTaken[state->poolIndex].store (false, std::memory_order_release);
            return;
        }

        if (state->altStack != nullptr)
            munmap (state->altStack, state->altStackSize);

        delete state;
    }

    // Drops the key when this code is unloaded (our plug-in in a host), so no
    // thread ending later calls into unmapped code.
    struct StateKeyOwner
    {
        ~StateKeyOwner()
        {
            if (stateKeyMade)
                pthread_key_delete (stateKey);
        }
    } stateKeyOwner;

    // Called with installMutex held, once. The stacks share one mapping, each
    // above a page that is never mapped readable, so an overflow of one does
    // not run into the next.
    void makePool() noexcept
    {
        stateKeyMade = pthread_key_create (&stateKey, releaseThreadState) == 0;

        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const auto stackBytes = altStackBytes();
        const auto stride = page + stackBytes;
        auto* memory = mmap (nullptr, stride * (size_t) FaultGuard::pooledThreads, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);

        for (int i = 0; i < FaultGuard::pooledThreads; ++i)
        {
            auto& state = pooledStates[i];
            state.pooled = true;
            state.poolIndex = i;

            if (memory != MAP_FAILED)
            {
                auto* guardPage = static_cast<char*> (memory) + (size_t) i * stride;
                mprotect (guardPage, page, PROT_NONE);
                state.altStack = guardPage + page;
                state.altStackSize = stackBytes;
            }
        }
    }

    ThreadGuardState* claimPooledState() noexcept
    {
        for (int i = 0; i < FaultGuard::pooledThreads; ++i)
            if (! pooledStateTaken[i].load (std::memory_order_relaxed)
                && ! pooledStateTaken[i].exchange (true, std::memory_order_acquire))
                return &pooledStates[i];

        return nullptr;
    }

    // One system call when the thread has no alternate stack yet; a thread
    // that has one (its creator's, a sanitizer's) keeps it.
    void installAltStack (ThreadGuardState& state) noexcept
    {
        if (state.altStack == nullptr)
        {
            const auto size = altStackBytes();
            auto* memory = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (memory == MAP_FAILED)
                return;

            state.altStack = memory;
            state.altStackSize = size;
        }

        stack_t ours {};
        ours.ss_sp = state.altStack;
        ours.ss_size = state.altStackSize;
        ours.ss_flags = 0;

        stack_t previous {};
        if (sigaltstack (&ours, &previous) != 0)
            return;

        if ((previous.ss_flags & SS_DISABLE) == 0)
        {
            previous.ss_flags &= ~SS_ONSTACK;
            sigaltstack (&previous, nullptr);
            return;
        }

        state.altStackInstalled = true;
    }

    ThreadGuardState& stateForCurrentThread()
    {
        if (threadState == nullptr)
        {
            auto* state = claimPooledState();

            if (state == nullptr)
            {
                state = new ThreadGuardState();
                threadsOutsidePool.fetch_add (1, std::memory_order_relaxed);
            }

            installAltStack (*state);

            if (stateKeyMade)
                pthread_setspecific (stateKey, state);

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

        makePool();

        for (int i = 0; i < numGuardedSignals; ++i)
            putOursInFront (i);

        handlersInstalled.store (true, std::memory_order_release);
    }

    bool reinstallHandlersIfReplaced()
    {
        if (! handlersInstalled.load (std::memory_order_acquire))
        {
            installHandlers();
            return false;
        }

        const std::lock_guard<std::mutex> lock (installMutex);
        bool putBack = false;

        for (int i = 0; i < numGuardedSignals; ++i)
            putBack = putOursInFront (i) || putBack;

        return putBack;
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

    int getNumThreadsOutsidePool() noexcept
    {
        return threadsOutsidePool.load (std::memory_order_relaxed);
    }
}
