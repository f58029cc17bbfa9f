#pragma once

#include <type_traits>

// Runs a call into foreign code (a hosted plug-in) so that a thrown exception
// or a hardware fault inside it (SIGSEGV, SIGBUS, SIGFPE, SIGILL) comes back
// as a failed result instead of ending the process.
//
// A fault is caught by jumping out of the signal handler back to the guarded
// call. Whatever the foreign code held at that moment (its locks, its heap
// state) stays as it was, so whoever gets `false` must never call into that
// code again. abort() and heap corruption left behind are not caught.
//
// Arming costs one sigsetjmp without a signal-mask save (no system call).
// Each thread gets an alternate signal stack on its first guarded call, so a
// stack overflow inside the call is caught as well. The per-thread states and
// their stacks come from a pool made with the handlers, so a thread's first
// guarded call neither allocates nor maps memory while the pool lasts. Faults
// outside a guarded call go to the handlers that were installed before ours.
namespace FaultGuard
{
    // Threads that can hold a pooled state at the same time; more threads
    // still work, each allocating its state on its first guarded call.
    constexpr int pooledThreads = 16;

    // Installs the process-wide handlers and makes the pool once; later calls
    // do nothing.
    void installHandlers();

    // Foreign code (a plug-in's crash reporter, a host) may install its own
    // handlers after ours, which would take every fault from the guard. This
    // puts ours back in front wherever one was replaced; the replaced handler
    // then gets the faults outside a guarded call, and hands on to the ones
    // before it as it would have. A handler that is installed again and again
    // is remembered once. A few system calls, no allocation; for the message
    // thread after anything that ran foreign set-up code. True when one was
    // put back.
    bool reinstallHandlersIfReplaced();

    // Sets up this thread's alternate signal stack (done by the first guarded
    // call otherwise). Lets a caller keep that one-off cost out of a timed path.
    void prepareCurrentThread();

    // Calls fn (context). True when it returned normally.
    bool call (void (*fn) (void*), void* context);

    template <typename Callable>
    bool run (Callable&& callable)
    {
        using Target = std::remove_reference_t<Callable>;
        return call ([] (void* c) { (*static_cast<Target*> (c)) (); }, (void*) &callable);
    }

    // Number of faults and exceptions caught in this process, for diagnostics.
    int getNumCaughtFaults() noexcept;

    // Threads that found the pool empty and allocated their state, for diagnostics.
    int getNumThreadsOutsidePool() noexcept;
}
