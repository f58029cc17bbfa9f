#include "SamplePasses.h"

#include <cstring>

#if (defined (__x86_64__) || defined (__i386__)) && defined (__GNUC__)
 #define SVI_WIDE_VECTORS 1
 #define SVI_WIDE_TARGET __attribute__ ((target ("avx2")))
#else
 #define SVI_WIDE_VECTORS 0
 #define SVI_WIDE_TARGET
#endif

namespace SamplePasses
{
    namespace
    {
        constexpr juce::uint32 exponentMask = 0x7f800000u, exponentStep = 0x00800000u, magnitudeMask = 0x7fffffffu;

        juce::uint32 bitsOf (float sample) noexcept
        {
            juce::uint32 bits;
            std::memcpy (&bits, &sample, sizeof (bits));
            return bits;
        }

        // Plain loops without branches, which the compiler vectorises for
        // whichever target the caller is compiled for: exponent all ones,
        // and only then, carries into the top bit; non-negative floats
        // order as their bit patterns do.
        template <bool adding>
        __attribute__ ((always_inline)) inline Summary mix (float* __restrict destination, const float* __restrict source,
                                                            int numSamples) noexcept
        {
            juce::uint32 sourceCarry = 0, writtenCarry = 0, largest = 0;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto sample = adding ? destination[i] + source[i] : source[i];
                destination[i] = sample;
                const auto bits = bitsOf (sample);
                writtenCarry |= (bits & exponentMask) + exponentStep;
                if (adding)
                    sourceCarry |= (bitsOf (source[i]) & exponentMask) + exponentStep;
                const auto magnitude = bits & magnitudeMask;
                largest = magnitude > largest ? magnitude : largest;
            }

            return { adding ? sourceCarry : writtenCarry, writtenCarry, largest };
        }

        __attribute__ ((always_inline)) inline bool scan (const float* samples, int numSamples) noexcept
        {
            constexpr int chunk = 64;

            for (int start = 0; start < numSamples; start += chunk)
            {
                const auto count = juce::jmin (chunk, numSamples - start);
                juce::uint32 carry = 0;

                for (int i = 0; i < count; ++i)
                    carry |= (bitsOf (samples[start + i]) & exponentMask) + exponentStep;

                if ((carry & 0x80000000u) != 0)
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
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        }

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
        float value;
        std::memcpy (&value, &largestMagnitude, sizeof (value));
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
