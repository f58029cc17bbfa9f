/*
 * Decides whether two records mean the same plug-in, by unique id or else by name, with two text
 * comparisons that differ only in what an empty text means.
 */
#include "PluginMatchKey.h"

namespace
{
    bool sameGivenText (const juce::String& a, const juce::String& b)
    {
        const auto x = a.trim(), y = b.trim();
        return x.isNotEmpty() && y.isNotEmpty() && x.equalsIgnoreCase (y);
    }

    bool agreeWhereGiven (const juce::String& a, const juce::String& b)
    {
        const auto x = a.trim(), y = b.trim();
        return x.isEmpty() || y.isEmpty() || x.equalsIgnoreCase (y);
    }
}

bool PluginMatchKey::matches (const PluginMatchKey& other) const
{
    const auto formatsAgree = agreeWhereGiven (formatName, other.formatName);

    // Differing ids do not rule out a match: 5 against 7 still goes on to the names.
    if (uniqueId != 0 && other.uniqueId != 0 && uniqueId == other.uniqueId && formatsAgree)
        return true;

    auto nameInCommon = false;

    for (const auto& name : names)
        for (const auto& otherName : other.names)
            nameInCommon = nameInCommon || sameGivenText (name, otherName);

    return formatsAgree && agreeWhereGiven (manufacturer, other.manufacturer) && nameInCommon;
}
