#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <vector>

struct TabSlot;
namespace juce { class AudioProcessor; }

// One mapped macro: moving macro macroIndex moves parameter parameterIndex of
// the plug-in in the tab at position tabIndex. The names are kept for labels
// and display only; the target is addressed by position and index.
struct MacroMapping
{
    juce::int32 macroIndex = 0;
    juce::String label;
    juce::int32 tabIndex = 0;
    juce::String pluginName;
    juce::int32 parameterIndex = 0;
    juce::String parameterName;
    bool enabled = true;
};

// The hosted parameter that changed last.
struct LastTouchedParameter
{
    juce::int32 tabIndex = -1;
    juce::String pluginName;
    juce::int32 parameterIndex = -1;
    juce::String parameterName;
    float value = 0.0f;
    bool touched = false;
};

// The rules on a mapping list that do not need the engine.
namespace MacroMappingList
{
    using List = juce::Array<MacroMapping>;

    constexpr int numMacros = 128;

    juce::String makeLabel (int macroIndex, const juce::String& pluginName, const juce::String& parameterName);
    juce::String describe (const LastTouchedParameter& touched);

    int find (const List& list, int macroIndex) noexcept;
    int findForParameter (const List& list, int tabIndex, int parameterIndex) noexcept;
    int findFreeMacroIndex (const List& list) noexcept;

    // The drag reorder: in macro order, the entry of from takes the place of
    // to and the used macro numbers are handed out again in that order.
    // False, with the list unchanged, when from equals to or either is unused.
    bool move (List& list, int fromMacroIndex, int toMacroIndex);

    // The entries of macros a and b exchange their macro numbers and list
    // positions. False when either has no entry.
    bool swap (List& list, int macroA, int macroB);
}

// A parameter or macro change as one 64-bit word (the index in the high half,
// the value's bits in the low half), so that a reader on another thread can
// never pair the index of one change with the value of another.
namespace PackedChange
{
    inline juce::uint64 pack (int index, float value) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return ((juce::uint64) (juce::uint32) index << 32) | bits;
    }

    inline int index (juce::uint64 word) noexcept { return (int) (juce::int32) (juce::uint32) (word >> 32); }

    inline float value (juce::uint64 word) noexcept
    {
        const auto bits = (juce::uint32) word;
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
}

// What the threads that apply macro values and feed them back may read: the
// targets in list order, each tab position's instance and the feedback
// callback. The message thread builds a new one after every change to any of
// them and publishes it whole (PublishedSnapshot).
struct MacroRouting
{
    struct Target
    {
        int macroIndex = -1, tabIndex = -1, parameterIndex = -1;
        bool enabled = false;
    };

    // A tab that holds no instance has an empty entry, so a tab that is about
    // to go is never reachable through a published routing.
    struct Tab
    {
        TabSlot* tab = nullptr;
        juce::AudioProcessor* instance = nullptr;
    };

    std::vector<Target> targets;
    std::vector<Tab> tabs;
    std::function<void (int macroIndex, float value)> feedback;

    // First target of the macro, null when none.
    const Target* findTarget (int macroIndex) const noexcept;
    // First target of that tab position and parameter, null when none.
    const Target* findTarget (int tabIndex, int parameterIndex) const noexcept;
    // Position of the tab in this routing, -1 when it holds no instance here.
    int findTab (const TabSlot& tab) const noexcept;
};
