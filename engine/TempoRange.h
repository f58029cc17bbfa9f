#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// The tempi the program plays, records and stores, in beats per minute.
namespace TempoRange
{
    constexpr double minimumBpm = 20.0, maximumBpm = 300.0;
    constexpr double fallbackBpm = 120.0;

    // Into the range; a NaN comes back as it is.
    inline double clamp (double bpm) noexcept
    {
        return juce::jlimit (minimumBpm, maximumBpm, bpm);
    }

    // Into the range; a value that is not finite gives the fallback tempo.
    inline double clampOrFallback (double bpm) noexcept
    {
        return std::isfinite (bpm) ? clamp (bpm) : fallbackBpm;
    }
}
