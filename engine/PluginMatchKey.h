#pragma once

#include <juce_core/juce_core.h>

// What a plug-in is recognised by when a record of it (a session's identity,
// a pointer map) is matched with a plug-in found on this system.
struct PluginMatchKey
{
    juce::String formatName;
    juce::String manufacturer;
    juce::int32 uniqueId = 0;  // 0 when not known
    juce::StringArray names;   // any one in common will do

    // The same unique id in formats that agree, or else formats and makers
    // that agree and a name in common. Texts are compared trimmed and
    // ignoring case; an empty one agrees with anything but is never a name
    // in common.
    bool matches (const PluginMatchKey& other) const;
};
