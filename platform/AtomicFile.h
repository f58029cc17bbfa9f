#pragma once

#include <juce_core/juce_core.h>

namespace AtomicFile
{
    // Writes a new file beside the target and renames it over the target.
    // rename() swaps the name in one step whether or not the target exists, so
    // a reader (or a crash) sees either the old file or the new one, whole.
    bool replaceWith (const juce::File& target, const juce::MemoryBlock& bytes);

    // The framework's default XML text, written as above.
    bool replaceWithXml (const juce::File& target, const juce::XmlElement& element);
}
