#pragma once

#include <cstdint>

// Deadlines on the framework's 32-bit millisecond counter. The counter wraps
// after about 49 days, so deadlines are compared by signed difference; 0 is
// kept to mean "no deadline".
namespace MillisecondClock
{
    inline uint32_t deadlineAfter (uint32_t now, int milliseconds) noexcept
    {
        const auto deadline = now + (uint32_t) (milliseconds > 0 ? milliseconds : 0);
        return deadline == 0 ? 1u : deadline;
    }

    inline bool isBefore (uint32_t now, uint32_t deadline) noexcept
    {
        return deadline != 0 && (int32_t) (deadline - now) > 0;
    }
}
