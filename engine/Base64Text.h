#pragma once

#include <juce_core/juce_core.h>

// The framework's base-64 text form of a memory block: the decimal byte
// count, a dot, then six-bit digits from its own table (not RFC 4648).
namespace Base64Text
{
    juce::String encode (const juce::MemoryBlock& block);

    // For text from outside (presets, state chunks). The framework's decoder
    // trusts the count: a negative one throws, a huge one allocates that much
    // and a small one drops data silently. So the text is checked first: 1-10
    // decimal digits, a count within 32-bit signed range, a dot, then exactly
    // as many table digits as the count needs. False, with out empty, otherwise.
    bool decode (const juce::String& text, juce::MemoryBlock& out);
}
