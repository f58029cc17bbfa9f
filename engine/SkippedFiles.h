#pragma once

#include <juce_core/juce_core.h>

// What the program's listings of files (the Presets menu, the presets
// backup, the pointer-map folder, the recent presets) leave out: anything
// that is not a regular file, such as a FIFO, a device or a broken link.
// Listings run on every menu opening and tab change, so each path left out
// is logged once per run, not at every scan.
namespace SkippedFiles
{
    // True for a regular file (links followed). Otherwise false, after a
    // log line the first time this path is left out under the tag in this
    // process: the tag, " skipped | file=", the path, " | reason=" and why.
    bool isListable (const juce::File& file, const juce::String& tag);

    // The same line for a file left out for another reason (one that could
    // not be read); false when it was logged before.
    bool note (const juce::String& tag, const juce::File& file, const juce::String& reason);
}
