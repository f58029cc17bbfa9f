#pragma once

#include <juce_core/juce_core.h>

namespace AtomicFile
{
    // What the new file must survive: the machine going down (synced to the
    // disk before the rename), or only this process dying (left to the
    // system's cache, which costs nothing; the load marker is such a file).
    enum class Durability { machineCrash, processCrash };

    // Writes a new file beside the target and renames it over the target.
    // rename() swaps the name in one step whether or not the target exists, so
    // a reader (or a crash) sees either the old file or the new one, whole.
    bool replaceWith (const juce::File& target, const juce::MemoryBlock& bytes,
                      Durability durability = Durability::machineCrash);

    // The framework's default XML text, written as above.
    bool replaceWithXml (const juce::File& target, const juce::XmlElement& element,
                         Durability durability = Durability::machineCrash);
}
