// The audio pass's sample passes: both their vector widths must write
// exactly what a plain copy or add writes, and tell every infinity and NaN
// and the largest magnitude wherever in the block it lies, tails included.

#include "engine/SamplePasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using Summary = SamplePasses::Summary;
    using MixPass = std::function<Summary (float*, const float*, int)>;
    using ScanPass = std::function<bool (const float*, int)>;

    struct Width
    {
        const char* name;
        MixPass copy, add;
        ScanPass scan;
    };

    // The narrow passes always; the dispatching ones too, which are the wide
    // ones on a processor that has them.
    std::vector<Width> widths()
    {
        return {
            { "narrow", SamplePasses::Narrow::copy, SamplePasses::Narrow::add, SamplePasses::Narrow::holdsInvalid },
            { SamplePasses::usesWideVectors() ? "wide" : "dispatched (narrow here)",
              SamplePasses::copy, SamplePasses::add, SamplePasses::holdsInvalid },
        };
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (a)) == 0;
    }

    // Block lengths around the vector widths and the scan's chunk.
    const int lengths[] = { 1, 3, 7, 8, 9, 31, 37, 64, 65, 127, 128, 511, 512 };

    std::vector<float> signal (int n, float scale, float offset)
    {
        std::vector<float> samples ((size_t) n);
        for (int i = 0; i < n; ++i)
            samples[(size_t) i] = scale * std::sin (0.37f * (float) i + offset) + 0.001f * (float) (i % 5);
        return samples;
    }

    float largestMagnitude (const std::vector<float>& samples)
    {
        float largest = 0.0f;
        for (auto s : samples)
            largest = std::max (largest, std::abs (s));
        return largest;
    }
}

TEST (SamplePasses, CopyAndAddWriteWhatPlainLoopsWriteAndTellTheLargestMagnitude)
{
    for (const auto& width : widths())
    {
        for (const auto n : lengths)
        {
            SCOPED_TRACE (std::string (width.name) + ", " + std::to_string (n) + " samples");

            // The largest magnitude on a negative sample, where a pass that
            // forgot the sign would miss it; one tiny denormal beside it.
            auto source = signal (n, 0.7f, 0.1f);
            source[(size_t) (n - 1) / 2] = -0.93f;
            source[0] = std::numeric_limits<float>::denorm_min();
            const auto existing = signal (n, 0.2f, 1.3f);

            std::vector<float> copied ((size_t) n, 5.0f);
            const auto copySummary = width.copy (copied.data(), source.data(), n);

            auto added = existing;
            const auto addSummary = width.add (added.data(), source.data(), n);

            std::vector<float> expectedSum ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameBits (copied[(size_t) i], source[(size_t) i])) << "sample " << i;
                expectedSum[(size_t) i] = existing[(size_t) i] + source[(size_t) i];
                ASSERT_TRUE (sameBits (added[(size_t) i], expectedSum[(size_t) i])) << "sample " << i;
            }

            EXPECT_FALSE (copySummary.sourceHoldsInvalid() || copySummary.writtenHoldsInvalid());
            EXPECT_FALSE (addSummary.sourceHoldsInvalid() || addSummary.writtenHoldsInvalid());
            EXPECT_EQ (copySummary.peak(), largestMagnitude (source));
            EXPECT_EQ (addSummary.peak(), largestMagnitude (expectedSum));
        }
    }
}

TEST (SamplePasses, EveryInfinityAndNanIsFoundWhereverItLies)
{
    const float invalidValues[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity() };

    for (const auto& width : widths())
    {
        for (const auto n : lengths)
        {
            // First, last, and one inside the vector body.
            for (const auto position : { 0, n - 1, n / 2 })
            {
                for (const auto value : invalidValues)
                {
                    SCOPED_TRACE (std::string (width.name) + ", " + std::to_string (n) + " samples, "
                                  + std::to_string (value) + " at " + std::to_string (position));
                    auto samples = signal (n, 0.5f, 0.0f);
                    samples[(size_t) position] = value;

                    EXPECT_TRUE (width.scan (samples.data(), n));

                    // Adding: what the source held, told apart from what the
                    // destination held before.
                    std::vector<float> destination ((size_t) n, 0.0f);
                    const auto copied = width.copy (destination.data(), samples.data(), n);
                    EXPECT_TRUE (copied.sourceHoldsInvalid() && copied.writtenHoldsInvalid());
                    const auto addedInto = width.add (destination.data(), signal (n, 0.1f, 0.0f).data(), n);
                    EXPECT_FALSE (addedInto.sourceHoldsInvalid());
                    EXPECT_TRUE (addedInto.writtenHoldsInvalid());
                    auto clean = signal (n, 0.1f, 0.0f);
                    const auto added = width.add (clean.data(), samples.data(), n);
                    EXPECT_TRUE (added.sourceHoldsInvalid() && added.writtenHoldsInvalid());
                }
            }

            // The largest finite values are none, alone or summed to one.
            SCOPED_TRACE (std::string (width.name) + ", " + std::to_string (n) + " samples, largest finite");
            std::vector<float> largest ((size_t) n, -std::numeric_limits<float>::max());
            std::vector<float> destination ((size_t) n, 0.0f);
            EXPECT_FALSE (width.scan (largest.data(), n));
            const auto copied = width.copy (destination.data(), largest.data(), n);
            EXPECT_FALSE (copied.writtenHoldsInvalid());
            EXPECT_EQ (copied.peak(), std::numeric_limits<float>::max());
            const auto overflowed = width.add (destination.data(), largest.data(), n);
            EXPECT_FALSE (overflowed.sourceHoldsInvalid());
            EXPECT_TRUE (overflowed.writtenHoldsInvalid());
        }
    }
}
