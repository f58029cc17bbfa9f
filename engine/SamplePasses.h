#pragma once

#include <juce_core/juce_core.h>

// The audio pass's work on samples. A pass that moves a channel also tells
// what it wrote, so the samples are not read again for the meters. Where the
// processor has 32-byte vectors the passes use them (chosen once, at load).
namespace SamplePasses
{
    // What a pass saw of the samples it read and wrote.
    struct Summary
    {
        // Magnitudes (the bits without the sign) compare as unsigned bit
        // patterns, and every infinity or NaN lies above the largest finite
        // one: the largest among the source's samples and among those
        // written tells both the peak and whether any was invalid.
        juce::uint32 sourceLargest = 0, writtenLargest = 0;

        static constexpr juce::uint32 firstInvalid = 0x7f800000u; // an infinity's magnitude

        bool sourceHoldsInvalid() const noexcept   { return sourceLargest >= firstInvalid; }
        bool writtenHoldsInvalid() const noexcept  { return writtenLargest >= firstInvalid; }
        // The largest magnitude written; meaningful only when all were finite.
        float peak() const noexcept;
    };

    // destination = source, or destination += source, over numSamples. The
    // two must not overlap.
    Summary copy (float* destination, const float* source, int numSamples) noexcept;
    Summary add (float* destination, const float* source, int numSamples) noexcept;

    // True when a sample is an infinity or a NaN. Stops within a chunk of the
    // first one.
    bool holdsInvalid (const float* samples, int numSamples) noexcept;

    // Whether the passes above run on 32-byte vectors here.
    bool usesWideVectors() noexcept;

    // The same passes on 16-byte vectors only: what the others fall back to.
    // Tests hold both to the same results.
    namespace Narrow
    {
        Summary copy (float* destination, const float* source, int numSamples) noexcept;
        Summary add (float* destination, const float* source, int numSamples) noexcept;
        bool holdsInvalid (const float* samples, int numSamples) noexcept;
    }
}
