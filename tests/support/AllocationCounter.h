#pragma once

#include <cstdint>

// Counts heap allocations (malloc and everything built on it, operator new
// included) made by threads while they are armed. The test executable
// replaces the C allocator's entry points to do this; in sanitizer builds the
// sanitizer owns them and the counter is unavailable.
namespace AllocationCounter
{
    bool isAvailable() noexcept;

    void armCurrentThread() noexcept;
    void disarmCurrentThread() noexcept;

    int64_t getCount() noexcept;
    void reset() noexcept;

    bool isCurrentThreadArmed() noexcept;

    struct ScopedArm
    {
        ScopedArm() noexcept    { armCurrentThread(); }
        ~ScopedArm()            { disarmCurrentThread(); }
    };

    // For a test's own set-up inside an armed stretch.
    struct ScopedDisarm
    {
        ScopedDisarm() noexcept : wasArmed (isCurrentThreadArmed()) { disarmCurrentThread(); }
        ~ScopedDisarm()         { if (wasArmed) armCurrentThread(); }
        const bool wasArmed;
    };
}
