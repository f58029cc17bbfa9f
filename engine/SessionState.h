#pragma once

#include "MacroMapping.h"
#include "PluginIdentity.h"

#include <juce_core/juce_core.h>

#include <cmath>

// One tab of a session as it travels in presets and state chunks.
struct TabState
{
    juce::int32 index = -1;
    juce::int32 type = 0; // 0 Empty, 1 Synth, 2 FX
    juce::String tabName;
    bool bypassed = false;
    bool hasSavedWindowBounds = false;
    juce::int32 savedWindowWidth = 0, savedWindowHeight = 0;
    juce::StringArray midiAssignments;
    float pointerLaneTolerance = 30.0f;
    juce::int32 pointerAdjustSensitivity = 1;
    juce::int32 pointerAdjustMethodOverride = 0;
    juce::String selectedGlobalPointerMapRelativePath;
    juce::String selectedGlobalPointerMapName;
    bool hasPlugin = false;
    PluginIdentity identity;
};

// The whole session: the tabs in order and the macro mappings.
struct SessionState
{
    juce::String name;
    double hostTempoBpm = 120.0;
    juce::int32 selectedTabIndex = 0;
    juce::Array<TabState> tabs;
    juce::Array<MacroMapping> macroMappings;
};

// A plug-in file a restore could not find, for Locate Missing Plugins.
struct MissingPluginRecord
{
    juce::int32 tabIndex = -1;
    juce::String pluginName;
    juce::String pluginPath;
    juce::String pluginPathRelative;
    juce::String pluginPathDriveFlexible;
    juce::String pluginState;
    juce::String pluginFormatName;
    bool isInstrument = false;
    juce::String pluginManufacturer;
    juce::String pluginVersion;

    // The record of the plug-in of the tab at that index.
    static MissingPluginRecord of (const PluginIdentity& identity, int index)
    {
        MissingPluginRecord record;
        record.tabIndex = index;
        forEachIdentityField ([&] (auto field, auto identityField) { record.*field = identity.*identityField; });
        return record;
    }

    // Made of this identity, whatever tab it names.
    bool isOf (const PluginIdentity& identity) const
    {
        auto same = true;
        forEachIdentityField ([&] (auto field, auto identityField) { same = same && this->*field == identity.*identityField; });
        return same;
    }

    bool operator== (const MissingPluginRecord& other) const
    {
        auto same = tabIndex == other.tabIndex;
        forEachIdentityField ([&] (auto field, auto) { same = same && this->*field == other.*field; });
        return same;
    }

private:
    // Every field but the index, with the identity's field it is copied from.
    template <typename Visit>
    static void forEachIdentityField (Visit&& visit)
    {
        visit (&MissingPluginRecord::pluginName, &PluginIdentity::pluginName);
        visit (&MissingPluginRecord::pluginPath, &PluginIdentity::pluginPath);
        visit (&MissingPluginRecord::pluginPathRelative, &PluginIdentity::pluginPathRelative);
        visit (&MissingPluginRecord::pluginPathDriveFlexible, &PluginIdentity::pluginPathDriveFlexible);
        visit (&MissingPluginRecord::pluginState, &PluginIdentity::pluginState);
        visit (&MissingPluginRecord::pluginFormatName, &PluginIdentity::pluginFormatName);
        visit (&MissingPluginRecord::isInstrument, &PluginIdentity::isInstrument);
        visit (&MissingPluginRecord::pluginManufacturer, &PluginIdentity::pluginManufacturer);
        visit (&MissingPluginRecord::pluginVersion, &PluginIdentity::pluginVersion);
    }
};

// Ranges of the values a file may carry; whatever a file says is brought
// into them on reading (a NaN tolerance gives the default).
namespace SessionLimits
{
    constexpr float minLaneTolerance = 1.0f, maxLaneTolerance = 128.0f, defaultLaneTolerance = 30.0f;
    constexpr int minSensitivity = 1, maxSensitivity = 20;
    constexpr int minMethodOverride = 0, maxMethodOverride = 2;
    constexpr int minWindowSize = 100, maxWindowSize = 16384;

    inline float clampLaneTolerance (float tolerance) noexcept
    {
        // NaN fails both comparisons of jlimit.
        if (std::isnan (tolerance))
            return defaultLaneTolerance;
        return juce::jlimit (minLaneTolerance, maxLaneTolerance, tolerance);
    }

    inline int clampSensitivity (int value) noexcept    { return juce::jlimit (minSensitivity, maxSensitivity, value); }
    inline int clampMethodOverride (int value) noexcept { return juce::jlimit (minMethodOverride, maxMethodOverride, value); }
    inline int clampWindowSize (int value) noexcept     { return juce::jlimit (minWindowSize, maxWindowSize, value); }
}
