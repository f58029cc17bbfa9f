#pragma once

#include <juce_core/juce_core.h>

namespace LockOwnership
{
    // True when the calling thread holds the lock. The framework's lock has
    // no such query; on Linux it is a bare pthread mutex, which records the
    // thread that holds it.
    bool isHeldByCurrentThread (const juce::CriticalSection& lock) noexcept;
}
