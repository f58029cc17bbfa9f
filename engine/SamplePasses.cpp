/*
 * Copies, adds and scans float samples while following the largest magnitude as an integer, so a
 * single pass yields both the samples and what Summary answers about them. The loops exist once,
 * as functions forced inline; on x86 with a GNU-style compiler they are built into two sets of
 * wrappers, one for AVX2 and one for the build's own target. The public functions choose between
 * the sets by a flag fixed at load. On other targets that flag is a constant false.
 */
#include "SamplePasses.h"

#include <cstring>

#if (defined (__x86_64__) || defined (__i386__)) && defined (__GNUC__)
 #define SVI_WIDE_VECTORS 1
 // Lets single functions use AVX2 in a build whose other code does not, so they may be called only
 // once the processor is known to have it.
 #define SVI_WIDE_TARGET __attribute__ ((target ("avx2")))
#else
 #define SVI_WIDE_VECTORS 0
 #define SVI_WIDE_TARGET
#endif

namespace SamplePasses
{
    namespace
    {
        constexpr juce::uint32 magnitudeMask = 0x7fffffffu;

        // Signed: a magnitude fits in 31 bits, and 16-byte vectors have a
        // signed comparison but no unsigned one.
        juce::int32 magnitudeOf (float sample) noexcept
        {
            juce::uint32 bits;
            // Copying the bytes reads the bit pattern without breaking the aliasing rules. Both
            // 1.0f (0x3f800000) and -1.0f (0xbf800000) give 0x3f800000 once masked.
            std::memcpy (&bits, &sample, sizeof (bits));
            return (juce::int32) (bits & magnitudeMask);
        }

        // Plain loops without branches, which the compiler vectorises for
        // whichever target the caller is compiled for: one maximum of the
        // magnitudes per pass (and one of the source's when adding).
        template <bool adding>
        __attribute__ ((always_inline)) inline Summary mix (float* __restrict destination, const float* __restrict source,
                                                            int numSamples) noexcept
        {
            // Zero is the smallest magnitude, so a pass over no samples reports a peak of 0 and
            // nothing invalid.
            juce::int32 sourceLargest = 0, writtenLargest = 0;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto sample = adding ? destination[i] + source[i] : source[i];
                destination[i] = sample;
                const auto written = magnitudeOf (sample);
                writtenLargest = written > writtenLargest ? written : writtenLargest;

                // A sum can be infinite although both of its terms are finite, and the destination
                // may have held an invalid sample before. The source therefore needs a maximum of
                // its own.
                if (adding)
                {
                    const auto given = magnitudeOf (source[i]);
                    sourceLargest = given > sourceLargest ? given : sourceLargest;
                }
            }

            // A copy writes exactly what it read, so one maximum serves for both.
            return { (juce::uint32) (adding ? sourceLargest : writtenLargest), (juce::uint32) writtenLargest };
        }

        __attribute__ ((always_inline)) inline bool scan (const float* samples, int numSamples) noexcept
        {
            // The early exit sits between chunks, which keeps the inner loop free of branches: 130
            // samples are tested as 64, 64 and 2.
            constexpr int chunk = 64;

            for (int start = 0; start < numSamples; start += chunk)
            {
                const auto count = juce::jmin (chunk, numSamples - start);
                juce::int32 largest = 0;

                for (int i = 0; i < count; ++i)
                {
                    const auto magnitude = magnitudeOf (samples[start + i]);
                    largest = magnitude > largest ? magnitude : largest;
                }

                if ((juce::uint32) largest >= Summary::firstInvalid)
                    return true;
            }

            return false;
        }

       #if SVI_WIDE_VECTORS
        SVI_WIDE_TARGET Summary wideCopy (float* d, const float* s, int n) noexcept  { return mix<false> (d, s, n); }
        SVI_WIDE_TARGET Summary wideAdd (float* d, const float* s, int n) noexcept   { return mix<true> (d, s, n); }
        SVI_WIDE_TARGET bool wideScan (const float* s, int n) noexcept                { return scan (s, n); }

        bool detectWideVectors() noexcept
        {
            // This runs during static initialisation, when the compiler's record of the processor
            // may not be filled in yet.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        }

        // False until this initialiser has run, so a pass called from an earlier static
        // initialiser takes the narrow path.
        const bool wide = detectWideVectors();
       #else
        constexpr bool wide = false;
        Summary wideCopy (float* d, const float* s, int n) noexcept  { return mix<false> (d, s, n); }
        Summary wideAdd (float* d, const float* s, int n) noexcept   { return mix<true> (d, s, n); }
        bool wideScan (const float* s, int n) noexcept                { return scan (s, n); }
       #endif
    }

    float Summary::peak() const noexcept
    {
        // The maximum is a float's bit pattern, not a number to convert: 0x3f800000 has to come
        // out as 1.0f.
        float value;
        std::memcpy (&value, &writtenLargest, sizeof (value));
        return value;
    }

    Summary Narrow::copy (float* d, const float* s, int n) noexcept   { return mix<false> (d, s, n); }
    Summary Narrow::add (float* d, const float* s, int n) noexcept    { return mix<true> (d, s, n); }
    bool Narrow::holdsInvalid (const float* s, int n) noexcept         { return scan (s, n); }

    Summary copy (float* d, const float* s, int n) noexcept   { return wide ? wideCopy (d, s, n) : Narrow::copy (d, s, n); }
    Summary add (float* d, const float* s, int n) noexcept    { return wide ? wideAdd (d, s, n) : Narrow::add (d, s, n); }
    bool holdsInvalid (const float* s, int n) noexcept         { return wide ? wideScan (s, n) : Narrow::holdsInvalid (s, n); }
    bool usesWideVectors() noexcept                            { return wide; }
}
