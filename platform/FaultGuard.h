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
// stack overflow inside the call is caught as well. Faults outside a guarded
// call go to the handlers that were installed before ours.
namespace FaultGuard
{
    // Installs the process-wide handlers once; later calls do nothing.
    void installHandlers();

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
}
