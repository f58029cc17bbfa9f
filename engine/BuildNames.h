#pragma once

// The names that differ in the 32-bit standalone build, so that a 32-bit and a
// 64-bit program installed in one folder share "settings.xml" but keep their
// own device state, presets and log.
namespace BuildNames
{
   #if SVI_NAMES_32
    inline constexpr const char* applicationName      = "SelvaranInterface32";
    inline constexpr const char* audioDeviceStateKey  = "audioDeviceState32";
    inline constexpr const char* lastPresetPathKey    = "lastPresetPath32";
    inline constexpr const char* recentPresetsElement = "recentPresets32";
    inline constexpr const char* presetsFolderName    = "Presets32";
    inline constexpr const char* debugLogFileName     = "debug32.log";
   #else
    inline constexpr const char* applicationName      = "SelvaranInterface";
    inline constexpr const char* audioDeviceStateKey  = "audioDeviceState";
    inline constexpr const char* lastPresetPathKey    = "lastPresetPath";
    inline constexpr const char* recentPresetsElement = "recentPresets";
    inline constexpr const char* presetsFolderName    = "Presets";
    inline constexpr const char* debugLogFileName     = "debug.log";
   #endif
}
