#pragma once

// The sample rate the tests prepare the engine at, one for every file of a
// test target (its files may be compiled as one).
namespace TestAudioFormat
{
    constexpr double sampleRate = 48000.0;
}
