// The one tempo range: the recorder's clamp gives the fallback tempo for a
// value that is not finite; the plain clamp, which the play head, the tempo
// field and the settings use, keeps infinities at the ends and a NaN as it is.

#include "engine/TempoRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (TempoRange, ClampsIntoTwentyToThreeHundred)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case { double bpm, clamped, clampedOrFallback; };
    const Case cases[] = {
        { 120.5,  120.5, 120.5 },
        { 20.0,   20.0,  20.0 },
        { 300.0,  300.0, 300.0 },
        { 19.99,  20.0,  20.0 },
        { 300.01, 300.0, 300.0 },
        { -5.0,   20.0,  20.0 },
        { 0.0,    20.0,  20.0 },
        { inf,    300.0, 120.0 },
        { -inf,   20.0,  120.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (TempoRange::clamp (c.bpm), c.clamped) << c.bpm;
        EXPECT_EQ (TempoRange::clampOrFallback (c.bpm), c.clampedOrFallback) << c.bpm;
    }

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (std::isnan (TempoRange::clamp (nan)));
    EXPECT_EQ (TempoRange::clampOrFallback (nan), 120.0);
}
