#pragma once

#include "TestAudioFormat.h"

// The rate and block size most host tests run real plug-ins at.
namespace HostAudioFormat
{
    using TestAudioFormat::sampleRate;
    constexpr int blockSize = 256;
}
