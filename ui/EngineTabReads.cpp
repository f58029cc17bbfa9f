/*
 * Looks the tab's record up afresh on each call and turns a null one into an empty answer.
 */
#include "EngineTabReads.h"

#include "engine/PluginCore.h"

namespace EngineTabReads
{
    bool hasInstance (const PluginCore& core, int index)
    {
        const auto* tab = core.getTab (index);
        return tab != nullptr && tab->instance != nullptr;
    }

    // Compares addresses, so a tab without an instance can't match.
    int findTabOfInstance (const PluginCore& core, const juce::AudioProcessor& instance)
    {
        for (int i = 0; i < core.getNumTabs(); ++i)
            if (const auto* tab = core.getTab (i); tab != nullptr && tab->instance.get() == &instance)
                return i;

        return -1;
    }

    juce::StringArray getMidiAssignments (const PluginCore& core, int index)
    {
        const auto* tab = core.getTab (index);
        return tab != nullptr ? tab->midiAssignments : juce::StringArray();
    }

    // The pointer leads into the tab's own record and is valid only as long as that record is.
    const PluginIdentity* getMissingPluginIdentity (const PluginCore& core, int index)
    {
        const auto* tab = core.getTab (index);
        return tab != nullptr && core.isMissingPluginTab (index) ? &tab->problem.identity : nullptr;
    }
}
