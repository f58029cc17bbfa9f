#pragma once

#include <juce_core/juce_core.h>

class PluginCore;

// The view's copy of the engine's user bypass flags and solos, which the tab
// commands edit and the routing page and toolbar read. A flag list shorter
// than the tab list reads as "not bypassed" for the missing tabs; every change
// goes back to the engine through applyTo.
class BypassAndSoloMirror
{
public:
    void loadFrom (const PluginCore& core);
    void applyTo (PluginCore& core);
    void clear();
    void coverTabs (int numTabs); // pads the flags with "not bypassed"

    void toggleBypass (int index, int numTabs);
    void toggleSolo (int index);
    bool clearSolos(); // false when none was soloed

    // A tab put at the end, cleared, closed, or moved in the list.
    void tabAdded()                                     { bypassFlags.add (false); }
    void tabCleared (int index);
    void tabClosed (int index);
    void tabMoved (int from, int to, int numTabs);

    bool isBypassed (int index) const                   { return bypassFlags[index]; }
    bool hasFlagFor (int index) const                   { return juce::isPositiveAndBelow (index, bypassFlags.size()); }
    const juce::Array<int>& getSoloedTabs() const       { return soloedTabs; }
    const juce::Array<bool>& getBypassFlags() const     { return bypassFlags; }

private:
    juce::Array<int> soloedTabs; // in the order they were soloed
    juce::Array<bool> bypassFlags;
};
