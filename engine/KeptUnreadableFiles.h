#pragma once

#include <juce_core/juce_core.h>

// A file the program could not read is renamed beside itself before anything
// writes over it, so that what it held can still be recovered by hand:
// "settings.xml" becomes "settings.unreadable-2026-12-16-101500.xml". A name
// already taken gets "-2", "-3" and so on; only the newest few of one file
// are kept.
namespace KeptUnreadableFiles
{
    constexpr int maxKeptPerFile = 5;

    // The kept file, or an empty file when the rename failed (the file is
    // then where it was). Older kept copies of the same file beyond the
    // newest maxKeptPerFile are deleted.
    juce::File keepAside (const juce::File& file, juce::Time now);

    // "name.unreadable-YYYY-MM-DD-HHMMSS[-n].ext" in local time; n > 1 only.
    juce::String keptFileName (const juce::File& file, juce::Time time, int number);
}
