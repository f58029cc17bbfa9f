#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ProcessTiming
{
    // Where the block timings take their high-resolution ticks.
    using TickSource = juce::int64 (*)() noexcept;

    // High-resolution ticks to whole microseconds, clamped to the int32 range
    // and rounded to nearest with ties to even.
    inline juce::int32 ticksToMicroseconds (juce::int64 ticks) noexcept
    {
        const auto us = juce::Time::highResolutionTicksToSeconds (ticks) * 1000000.0;
        return (juce::int32) std::nearbyint (std::clamp (us, 0.0, 2147483647.0));
    }

    inline void raiseMaximum (std::atomic<juce::int32>& maximum, juce::int32 value) noexcept
    {
        auto current = maximum.load (std::memory_order_relaxed);
        while (value > current && ! maximum.compare_exchange_weak (current, value, std::memory_order_relaxed))
        {
        }
    }
}
