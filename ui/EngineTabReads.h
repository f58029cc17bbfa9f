#pragma once

#include "engine/PluginIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginCore;

// The interface's only reads of a tab's own record; everything else it asks
// the engine for by the tab's index.
namespace EngineTabReads
{
    bool hasInstance (const PluginCore& core, int index);
    int findTabOfInstance (const PluginCore& core, const juce::AudioProcessor& instance); // -1 for none
    juce::StringArray getMidiAssignments (const PluginCore& core, int index);
    // Null unless the tab is one a restore could not find its plug-in for.
    const PluginIdentity* getMissingPluginIdentity (const PluginCore& core, int index);
}
