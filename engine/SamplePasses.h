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
        // Bit 31 is set when a sample's exponent bits were all ones (an
        // infinity or a NaN): among the source's samples, among those written.
        juce::uint32 sourceCarry = 0, writtenCarry = 0;
        // Magnitudes compare as unsigned bit patterns: the bits of the
        // largest one written.
        juce::uint32 largestMagnitude = 0;

        bool sourceHoldsInvalid() const noexcept   { return (sourceCarry & 0x80000000u) != 0; }
        bool writtenHoldsInvalid() const noexcept  { return (writtenCarry & 0x80000000u) != 0; }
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
