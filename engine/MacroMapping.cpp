/*
 * Works out labels, lookups and reorderings for a macro mapping list, and answers the same kind of
 * lookup on a published routing. The list functions keep no state: they scan the list they are
 * given, and a failed search yields -1, which the reordering functions turn into a refusal before
 * they write. Macro numbers and tab positions count from 0 and are shown from 1. The routing
 * lookups walk plain vectors without locking or allocating, so the routing must stay alive while a
 * returned target is in use.
 */
#include "MacroMapping.h"

#include <algorithm>

namespace MacroMappingList
{
    juce::String makeLabel (int macroIndex, const juce::String& pluginName, const juce::String& parameterName)
    {
        if (parameterName.isEmpty())
            return "Macro " + juce::String (macroIndex + 1);

        if (pluginName.isEmpty())
            return parameterName;

        return pluginName + " " + parameterName;
    }

    juce::String describe (const LastTouchedParameter& touched)
    {
        if (! touched.touched)
            return "None";

        // Either name may be missing, so each has its own fallback. The parameter number is shown
        // as stored, from 0, unlike the tab: tab 0 with parameter 5 and no names gives "Tab 1 /
        // Unknown Plugin / Parameter 5".
        const auto plugin = touched.pluginName.isNotEmpty() ? touched.pluginName : juce::String ("Unknown Plugin");
        const auto parameter = touched.parameterName.isNotEmpty() ? touched.parameterName
                                                                   : "Parameter " + juce::String (touched.parameterIndex);

        return "Tab " + juce::String (touched.tabIndex + 1) + " / " + plugin + " / " + parameter;
    }

    int find (const List& list, int macroIndex) noexcept
    {
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).macroIndex == macroIndex)
                return i;

        return -1;
    }

    int findForParameter (const List& list, int tabIndex, int parameterIndex) noexcept
    {
        for (int i = 0; i < list.size(); ++i)
        {
            const auto& entry = list.getReference (i);

            if (entry.tabIndex == tabIndex && entry.parameterIndex == parameterIndex)
                return i;
        }

        return -1;
    }

    int findFreeMacroIndex (const List& list) noexcept
    {
        // The lowest free number wins, so deleting a mapping in the middle opens a gap that is
        // filled first: with 0, 1 and 3 used the result is 2.
        for (int macro = 0; macro < numMacros; ++macro)
            if (find (list, macro) < 0)
                return macro;

        return -1;
    }

    bool move (List& list, int fromMacroIndex, int toMacroIndex)
    {
        if (fromMacroIndex == toMacroIndex)
            return false;

        // Work on a copy, so that a refusal below leaves the caller's list as it was.
        auto sorted = list;
        std::stable_sort (sorted.begin(), sorted.end(),
                          [] (const MacroMapping& a, const MacroMapping& b) { return a.macroIndex < b.macroIndex; });

        juce::Array<int> used;
        for (const auto& entry : sorted)
            used.add (entry.macroIndex);

        const auto from = used.indexOf (fromMacroIndex);
        const auto to = used.indexOf (toMacroIndex);

        if (from < 0 || to < 0)
            return false;

        // With macros 2, 5 and 9 holding A, B and C, moving 2 to 9 gives the order B, C, A; the
        // numbers dealt out again make that B on 2, C on 5 and A on 9.
        sorted.move (from, to);

        for (int i = 0; i < sorted.size(); ++i)
            sorted.getReference (i).macroIndex = used[i];

        list = sorted;
        return true;
    }

    bool swap (List& list, int macroA, int macroB)
    {
        const auto a = find (list, macroA);
        const auto b = find (list, macroB);

        if (a < 0 || b < 0)
            return false;

        // Both entries are copied before either slot is overwritten. Each slot keeps its macro
        // number and receives the other's target: 3:X, 7:Y becomes 3:Y, 7:X.
        auto entryA = list[a];
        auto entryB = list[b];
        std::swap (entryA.macroIndex, entryB.macroIndex);
        list.set (a, entryB);
        list.set (b, entryA);
        return true;
    }
}

//==============================================================================
const MacroRouting::Target* MacroRouting::findTarget (int macroIndex) const noexcept
{
    for (const auto& target : targets)
        if (target.macroIndex == macroIndex)
            return &target;

    return nullptr;
}

const MacroRouting::Target* MacroRouting::findTarget (int tabIndex, int parameterIndex) const noexcept
{
    for (const auto& target : targets)
        if (target.tabIndex == tabIndex && target.parameterIndex == parameterIndex)
            return &target;

    return nullptr;
}

int MacroRouting::findTab (const TabSlot& tab) const noexcept
{
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].tab == &tab)
            return (int) i;

    return -1;
}
