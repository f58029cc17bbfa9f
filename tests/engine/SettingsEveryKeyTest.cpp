// Every setting of the store, one at a time: moved away from its default by
// its setter, read back by a fresh store from the same file, and read by
// every getter, so that a getter reading its neighbour's key, or a setter
// writing one, shows up as the wrong getter changing.
#include "engine/BuildNames.h"
#include "engine/SettingsStore.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

namespace
{
    // These overloads turn whatever a getter returns into the text that gets compared. A plain
    // string literal must not be passed: its pointer converts to bool before it converts to
    // juce::String, and the result would be "true".
    juce::String text (bool value)                  { return value ? "true" : "false"; }
    juce::String text (int value)                   { return juce::String (value); }
    juce::String text (double value)                { return juce::String (value, 3); }
    juce::String text (float value)                 { return juce::String ((double) value, 3); }
    // The quotes make an empty string show as ''.
    juce::String text (const juce::String& value)   { return "'" + value + "'"; }
    juce::String text (juce::Colour value)          { return value.toDisplayString (true); }
    juce::String text (const juce::StringArray& v)  { return "[" + v.joinIntoString (", ") + "]"; }
    juce::String text (const StoredMidiDevice& d)   { return d.identifier + " named " + text (d.name); }

    juce::String text (const std::vector<StoredMidiDevice>& devices)
    {
        juce::StringArray parts;
        for (const auto& d : devices)
            parts.add (text (d));
        return text (parts);
    }

    // The row lambdas call this when they run, so the path belongs to the presets folder in force
    // at that moment and not to the one at the time the table was built.
    juce::String presetPath (const char* name) { return getPresetsFolder().getChildFile (name).getFullPathName(); }

    // One way to read the store; the name starts with the getter's.
    struct Reading
    {
        // Also the key of the map that readAll returns, so it has to be unique. An argument
        // follows after a space, as in getMidiMonitorColumnWidth 3, and the coverage test cuts the
        // name there.
        juce::String name;
        std::function<juce::String (const SettingsStore&)> read;
    };

   // Takes name and call from the same token, so a reading cannot be labelled with another
   // getter's name. It fits only getters that take no argument.
   #define SVI_READING(getter) Reading { #getter, [] (const SettingsStore& s) { return text (s.getter()); } }

    // The getters without arguments come from the macro; the column getter is added ten times, for
    // 0 to 9. Only 1 to 8 are columns a row can move: 0 and 9 sit just outside and have to keep
    // giving the caller's default. A new getter needs an entry here, or the coverage test reports
    // it.
    std::vector<Reading> everyReading()
    {
        std::vector<Reading> readings {
            SVI_READING (getDebugLoggingEnabled),
            SVI_READING (getAdvancedDebugLoggingEnabled),
            SVI_READING (getClearDebugLogOnStartup),
            SVI_READING (getWindowX),
            SVI_READING (getWindowY),
            SVI_READING (getRoutingWindowWidth),
            SVI_READING (getRoutingWindowHeight),
            SVI_READING (getLastPresetPath),
            SVI_READING (getMidiDevice),
            SVI_READING (getStandaloneMidiOutputDeviceIdentifier),
            SVI_READING (getStandaloneMidiOutputDevice),
            SVI_READING (getStandaloneSendGeneratedMidiToOutput),
            SVI_READING (getStandaloneMidiThruEnabled),
            SVI_READING (getAudioDevice),
            SVI_READING (getAudioDeviceState),
            SVI_READING (getDefaultTempoBpm),
            SVI_READING (getMetronomeMode),
            SVI_READING (getRecordingCountInMode),
            SVI_READING (getMidiRecordingModeSelected),
            SVI_READING (getRecordExternalMidiNotes),
            SVI_READING (getRecordExternalMidiControllers),
            SVI_READING (getRecordHostedMidiOutput),
            SVI_READING (getAutoSaveAfterPluginRepair),
            SVI_READING (getMidiAutoAssignMode),
            SVI_READING (getPointerControlXccNumber),
            SVI_READING (getPointerControlYccNumber),
            SVI_READING (getPointerControlAdjustCcNumber),
            SVI_READING (getPointerControlTabCcNumber),
            SVI_READING (getPointerControlTabSwitchCooldownMs),
            SVI_READING (getPointerControlLeftMouseCcNumber),
            SVI_READING (getPointerControlMiddleMouseCcNumber),
            SVI_READING (getPointerControlRightMouseCcNumber),
            SVI_READING (getPointerControlCursorUpKeyCcNumber),
            SVI_READING (getPointerControlCursorDownKeyCcNumber),
            SVI_READING (getPointerControlEnterKeyCcNumber),
            SVI_READING (getPointerControlToleranceCcNumber),
            SVI_READING (getPointerControlSensitivityCcNumber),
            SVI_READING (getPointerControlXSnapWeight),
            SVI_READING (getPointerControlYSnapWeight),
            SVI_READING (getPointerControlOverlayTransparency),
            SVI_READING (getPointerControlShowCrosshair),
            SVI_READING (getPointerControlPointSize),
            SVI_READING (getPointerControlAdjustSensitivity),
            SVI_READING (getPointerControlAdjustCcMode),
            SVI_READING (getPointerControlAdjustMethod),
            SVI_READING (getPointerControlDragReturnDelayMs),
            SVI_READING (getPointerControlSnapXEnabled),
            SVI_READING (getPointerControlSnapYEnabled),
            SVI_READING (getPointerControlCrosshairColour),
            SVI_READING (getPointerControlPointColour),
            SVI_READING (getPointerControlPreviewColour),
            SVI_READING (getPointerControlFreeZoneColour),
            SVI_READING (getMidiMonitorWindowWidth),
            SVI_READING (getMidiMonitorWindowHeight),
            SVI_READING (getMidiMonitorHideClock),
            SVI_READING (getMidiMonitorHideActiveSense),
            SVI_READING (getMidiMonitorShowNote),
            SVI_READING (getMidiMonitorShowPitchBend),
            SVI_READING (getMidiMonitorShowCc),
            SVI_READING (getMidiMonitorShowNrpnRpn),
            SVI_READING (getMidiMonitorShowProgramChange),
            SVI_READING (getMidiMonitorShowAftertouch),
            SVI_READING (getMidiMonitorShowSysEx),
            SVI_READING (getMidiMonitorShowRealtime),
            SVI_READING (getMidiMonitorShowSystemCommon),
            SVI_READING (getRecentPresets),
            SVI_READING (getEnabledMidiDevices),
            SVI_READING (getEnabledMidiDeviceRecords),
            SVI_READING (getPluginScanFolders),
        };

        // The caller's default (77) comes back for a column the file lacks.
        for (int column = 0; column <= 9; ++column)
            readings.push_back ({ "getMidiMonitorColumnWidth " + juce::String (column),
                                  [column] (const SettingsStore& s) { return text (s.getMidiMonitorColumnWidth (column, 77)); } });

        return readings;
    }

   #undef SVI_READING

    // One setter call (with what it needs first) and what it changes: the
    // readings named, to these texts ($PRESETS for the presets folder), and
    // the keys the file then holds.
    struct Change
    {
        // Must be spelled as in the store's header, since the coverage test compares it with the
        // declared names. One setter may have several rows.
        const char* setter;
        // Runs on a store in a fresh folder, and may call other setters or create files before the
        // call under test.
        std::function<void (SettingsStore&)> apply;
        // A reading left out is expected at its default, so an empty map says that the call puts
        // everything back.
        std::map<juce::String, juce::String> changed;
        // The full set and not a selection: one key more or less in the file fails the row.
        std::set<juce::String> keys;
    };

    // One key for each letter in parts: pointerControlPointColour with RGB gives
    // pointerControlPointColourR, pointerControlPointColourG and pointerControlPointColourB.
    std::set<juce::String> colourKeySet (const char* prefix, const char* parts)
    {
        std::set<juce::String> keys;
        for (auto* p = parts; *p != 0; ++p)
            keys.insert (juce::String (prefix) + *p);
        return keys;
    }

    // Eight widths of 77 but the one given.
    std::vector<int> widthsWith (int column, int width)
    {
        // 77 is also the default that everyReading passes to the getter, so a column stored as 77
        // reads the same as one the file lacks. Parentheses matter here: braces would make a
        // vector of the two numbers 8 and 77.
        std::vector<int> widths (8, 77);
        // Columns count from 1 and must stay within 1 to 8: column 3 with 303 fills index 2.
        widths[(size_t) column - 1] = width;
        return widths;
    }

    std::set<juce::String> columnKeys()
    {
        return { "midiMonitorColumnTime", "midiMonitorColumnSource", "midiMonitorColumnType", "midiMonitorColumnChannel",
                 "midiMonitorColumnData1", "midiMonitorColumnData2", "midiMonitorColumnDescription", "midiMonitorColumnRawHex" };
    }

    // Only used as a set, so the order carries no meaning here, unlike in filterGetters.
    const char* const filterKeys[] = {
        "midiMonitorHideClock", "midiMonitorHideActiveSense", "midiMonitorShowNote", "midiMonitorShowPitchBend",
        "midiMonitorShowCc", "midiMonitorShowNrpnRpn", "midiMonitorShowProgramChange", "midiMonitorShowAftertouch",
        "midiMonitorShowSysEx", "midiMonitorShowRealtime", "midiMonitorShowSystemCommon"
    };

    // Entry i must name the getter for the argument at index i of setMidiMonitorFilters, since the
    // filter rows pair them that way. Index 4, for example, switches on the fifth argument and
    // expects getMidiMonitorShowCc to read true.
    const char* const filterGetters[] = {
        "getMidiMonitorHideClock", "getMidiMonitorHideActiveSense", "getMidiMonitorShowNote", "getMidiMonitorShowPitchBend",
        "getMidiMonitorShowCc", "getMidiMonitorShowNrpnRpn", "getMidiMonitorShowProgramChange", "getMidiMonitorShowAftertouch",
        "getMidiMonitorShowSysEx", "getMidiMonitorShowRealtime", "getMidiMonitorShowSystemCommon"
    };

    // Builds the table both tests walk through. Each row has to stand alone, as it is applied in a
    // fresh folder, and the readings it names must end up away from their defaults; only the two
    // clearing rows name no reading. The lambdas run after this function has returned, so they may
    // capture by value but not refer to its locals.
    std::vector<Change> everyChange()
    {
        // A setter of one clamped number or switch: it writes one key and
        // moves one reading.
        #define SVI_ONE(setter, value, getter, expected, key) \
            Change { #setter, [] (SettingsStore& s) { s.setter (value); }, { { #getter, expected } }, { key } }

        // The fourth argument is the text the overloads above produce, so strings carry quotes and
        // 97.5 is 97.500. Switches whose default is on, such as the crosshair's, are moved to
        // false. The key is written out by hand because it need not match the setter:
        // setPointerControlAdjustCcNumber stores pointerControlAdjustCcNumberNew.
        std::vector<Change> changes {
            SVI_ONE (setDebugLoggingEnabled, true, getDebugLoggingEnabled, "true", "debugLoggingEnabled"),
            SVI_ONE (setAdvancedDebugLoggingEnabled, true, getAdvancedDebugLoggingEnabled, "true", "advancedDebugLoggingEnabled"),
            SVI_ONE (setClearDebugLogOnStartup, false, getClearDebugLogOnStartup, "false", "clearDebugLogOnStartup"),
            SVI_ONE (setMidiDevice, "USB Keys", getMidiDevice, "'USB Keys'", "midiDevice"),
            SVI_ONE (setStandaloneSendGeneratedMidiToOutput, true, getStandaloneSendGeneratedMidiToOutput, "true", "standaloneSendGeneratedMidiToOutput"),
            SVI_ONE (setStandaloneMidiThruEnabled, true, getStandaloneMidiThruEnabled, "true", "standaloneMidiThruEnabled"),
            SVI_ONE (setAudioDevice, "Dummy", getAudioDevice, "'Dummy'", "audioDevice"),
            SVI_ONE (setAudioDeviceState, "<DEVICESETUP/>", getAudioDeviceState, "'<DEVICESETUP/>'", BuildNames::audioDeviceStateKey),
            SVI_ONE (setDefaultTempoBpm, 97.5, getDefaultTempoBpm, "97.500", "defaultTempoBpm"),
            SVI_ONE (setMetronomeMode, 2, getMetronomeMode, "2", "metronomeMode"),
            SVI_ONE (setRecordingCountInMode, 4, getRecordingCountInMode, "4", "recordingCountInMode"),
            SVI_ONE (setMidiRecordingModeSelected, true, getMidiRecordingModeSelected, "true", "midiRecordingModeSelected"),
            SVI_ONE (setAutoSaveAfterPluginRepair, true, getAutoSaveAfterPluginRepair, "true", "autoSaveAfterPluginRepair"),
            SVI_ONE (setMidiAutoAssignMode, "allTabs", getMidiAutoAssignMode, "'allTabs'", "midiAutoAssignMode"),
            SVI_ONE (setPointerControlXccNumber, 101, getPointerControlXccNumber, "101", "pointerControlXccNumber"),
            SVI_ONE (setPointerControlYccNumber, 102, getPointerControlYccNumber, "102", "pointerControlYccNumber"),
            SVI_ONE (setPointerControlAdjustCcNumber, 103, getPointerControlAdjustCcNumber, "103", "pointerControlAdjustCcNumberNew"),
            SVI_ONE (setPointerControlTabCcNumber, 104, getPointerControlTabCcNumber, "104", "pointerControlTabCcNumber"),
            SVI_ONE (setPointerControlTabSwitchCooldownMs, 640, getPointerControlTabSwitchCooldownMs, "640", "pointerControlTabSwitchCooldownMs"),
            SVI_ONE (setPointerControlLeftMouseCcNumber, 105, getPointerControlLeftMouseCcNumber, "105", "pointerControlLeftMouseCcNumber"),
            SVI_ONE (setPointerControlMiddleMouseCcNumber, 106, getPointerControlMiddleMouseCcNumber, "106", "pointerControlMiddleMouseCcNumber"),
            SVI_ONE (setPointerControlRightMouseCcNumber, 107, getPointerControlRightMouseCcNumber, "107", "pointerControlRightMouseCcNumber"),
            SVI_ONE (setPointerControlCursorUpKeyCcNumber, 108, getPointerControlCursorUpKeyCcNumber, "108", "pointerControlCursorUpKeyCcNumber"),
            SVI_ONE (setPointerControlCursorDownKeyCcNumber, 109, getPointerControlCursorDownKeyCcNumber, "109", "pointerControlCursorDownKeyCcNumber"),
            SVI_ONE (setPointerControlEnterKeyCcNumber, 110, getPointerControlEnterKeyCcNumber, "110", "pointerControlEnterKeyCcNumber"),
            SVI_ONE (setPointerControlToleranceCcNumber, 111, getPointerControlToleranceCcNumber, "111", "pointerControlToleranceCcNumber"),
            SVI_ONE (setPointerControlSensitivityCcNumber, 112, getPointerControlSensitivityCcNumber, "112", "pointerControlSensitivityCcNumber"),
            SVI_ONE (setPointerControlXSnapWeight, 0.375f, getPointerControlXSnapWeight, "0.375", "pointerControlXSnapWeight"),
            SVI_ONE (setPointerControlYSnapWeight, 0.625f, getPointerControlYSnapWeight, "0.625", "pointerControlYSnapWeight"),
            SVI_ONE (setPointerControlOverlayTransparency, 120, getPointerControlOverlayTransparency, "120", "pointerControlOverlayTransparency"),
            SVI_ONE (setPointerControlShowCrosshair, false, getPointerControlShowCrosshair, "false", "pointerControlShowCrosshair"),
            SVI_ONE (setPointerControlPointSize, 11, getPointerControlPointSize, "11", "pointerControlPointSize"),
            SVI_ONE (setPointerControlAdjustSensitivity, 13, getPointerControlAdjustSensitivity, "13", "pointerControlAdjustSensitivity"),
            SVI_ONE (setPointerControlAdjustCcMode, 3, getPointerControlAdjustCcMode, "3", "pointerControlAdjustCcMode"),
            SVI_ONE (setPointerControlAdjustMethod, 2, getPointerControlAdjustMethod, "2", "pointerControlAdjustMethod"),
            SVI_ONE (setPointerControlDragReturnDelayMs, 2500, getPointerControlDragReturnDelayMs, "2500", "pointerControlDragReturnDelayMs"),
            SVI_ONE (setPointerControlSnapXEnabled, true, getPointerControlSnapXEnabled, "true", "pointerControlSnapXEnabled"),
            SVI_ONE (setPointerControlSnapYEnabled, true, getPointerControlSnapYEnabled, "true", "pointerControlSnapYEnabled"),
        };

        #undef SVI_ONE

        const auto add = [&] (Change c) { changes.push_back (std::move (c)); };

        // Two-value setters: one value away from its default at a time.
        add ({ "setWindowPosition", [] (SettingsStore& s) { s.setWindowPosition (37, -1); },
               { { "getWindowX", "37" } }, { "windowX", "windowY" } });
        // -1 is the default here, so the x reading has to stay put while y moves. Both keys are
        // expected all the same, as one call writes the pair. The mirrored rows would also show
        // swapped arguments.
        add ({ "setWindowPosition", [] (SettingsStore& s) { s.setWindowPosition (-1, 41); },
               { { "getWindowY", "41" } }, { "windowX", "windowY" } });
        // The defaults are 850 by 600, so this changes the width alone and the next row the height
        // alone.
        add ({ "setRoutingWindowSize", [] (SettingsStore& s) { s.setRoutingWindowSize (901, 600); },
               { { "getRoutingWindowWidth", "901" } }, { "routingWindowWidth", "routingWindowHeight" } });
        add ({ "setRoutingWindowSize", [] (SettingsStore& s) { s.setRoutingWindowSize (850, 601); },
               { { "getRoutingWindowHeight", "601" } }, { "routingWindowWidth", "routingWindowHeight" } });
        add ({ "setMidiMonitorWindowSize", [] (SettingsStore& s) { s.setMidiMonitorWindowSize (1234, 384); },
               { { "getMidiMonitorWindowWidth", "1234" } }, { "midiMonitorWindowWidth", "midiMonitorWindowHeight" } });
        add ({ "setMidiMonitorWindowSize", [] (SettingsStore& s) { s.setMidiMonitorWindowSize (800, 987); },
               { { "getMidiMonitorWindowHeight", "987" } }, { "midiMonitorWindowWidth", "midiMonitorWindowHeight" } });

        // Back to the defaults: the keys go.
        add ({ "clearRoutingWindowSize", [] (SettingsStore& s) { s.setRoutingWindowSize (901, 601); s.clearRoutingWindowSize(); },
               {}, {} });

        // The defaults are true, true, false in the order of the arguments. Each of the three rows
        // flips one of them, and all three keys are expected each time.
        const std::set<juce::String> sourceKeys { "recordExternalMidiNotes", "recordExternalMidiControllers", "recordHostedMidiOutput" };
        add ({ "setMidiRecordingSources", [] (SettingsStore& s) { s.setMidiRecordingSources (false, true, false); },
               { { "getRecordExternalMidiNotes", "false" } }, sourceKeys });
        add ({ "setMidiRecordingSources", [] (SettingsStore& s) { s.setMidiRecordingSources (true, false, false); },
               { { "getRecordExternalMidiControllers", "false" } }, sourceKeys });
        add ({ "setMidiRecordingSources", [] (SettingsStore& s) { s.setMidiRecordingSources (true, true, true); },
               { { "getRecordHostedMidiOutput", "true" } }, sourceKeys });

        // The filters all default to off: one on at a time.
        const std::set<juce::String> allFilterKeys (std::begin (filterKeys), std::end (filterKeys));

        // The lambda copies i, because it runs after the loop has ended; the getter's name is
        // looked up at once.
        for (int i = 0; i < 11; ++i)
            add ({ "setMidiMonitorFilters", [i] (SettingsStore& s)
                   {
                       bool f[11] = {};
                       f[i] = true;
                       s.setMidiMonitorFilters (f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
                   },
                   { { filterGetters[i], "true" } }, allFilterKeys });

        // Every column at the reader's default but one.
        for (int column = 1; column <= 8; ++column)
            add ({ "setMidiMonitorColumnWidths", [column] (SettingsStore& s)
                   {
                       // Column 3 gets 303 and the others 77, so only the reading of column 3
                       // differs from a file without widths.
                       const auto w = widthsWith (column, 300 + column);
                       s.setMidiMonitorColumnWidths (w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
                   },
                   { { "getMidiMonitorColumnWidth " + juce::String (column), juce::String (300 + column) } }, columnKeys() });

        // Colours: every part differs from the default's.
        add ({ "setPointerControlCrosshairColour", [] (SettingsStore& s) { s.setPointerControlCrosshairColour (juce::Colour (0x40112233u)); },
               { { "getPointerControlCrosshairColour", "40112233" } }, colourKeySet ("pointerControlCrosshairColour", "RGBA") });
        // Only R, G and B keys are expected, so the row uses a fully opaque colour, which reads
        // back with FF in front. The crosshair and free zone rows also have an A key and use
        // alphas of 40 and 80.
        add ({ "setPointerControlPointColour", [] (SettingsStore& s) { s.setPointerControlPointColour (juce::Colour (0xff445566u)); },
               { { "getPointerControlPointColour", "FF445566" } }, colourKeySet ("pointerControlPointColour", "RGB") });
        add ({ "setPointerControlPreviewColour", [] (SettingsStore& s) { s.setPointerControlPreviewColour (juce::Colour (0xff778899u)); },
               { { "getPointerControlPreviewColour", "FF778899" } }, colourKeySet ("pointerControlPreviewColour", "RGB") });
        add ({ "setPointerControlFreeZoneColour", [] (SettingsStore& s) { s.setPointerControlFreeZoneColour (juce::Colour (0x80a1b2c3u)); },
               { { "getPointerControlFreeZoneColour", "80A1B2C3" } }, colourKeySet ("pointerControlFreeZoneColour", "RGBA") });

        // Paths and devices.
        add ({ "setLastPresetPath", [] (SettingsStore& s) { s.setLastPresetPath (presetPath ("Live.xml")); },
               { { "getLastPresetPath", "'$PRESETS/Live.xml'" } }, { BuildNames::lastPresetPathKey } });
        // One call moves two readings, since the identifier has a getter of its own besides the
        // one for the whole device.
        add ({ "setStandaloneMidiOutputDevice", [] (SettingsStore& s) { s.setStandaloneMidiOutputDevice ({ "20-0", "Synth Port" }); },
               { { "getStandaloneMidiOutputDeviceIdentifier", "'20-0'" }, { "getStandaloneMidiOutputDevice", "20-0 named 'Synth Port'" } },
               { "standaloneMidiOutputDeviceIdentifier", "standaloneMidiOutputDeviceName" } });
        add ({ "setStandaloneMidiOutputDeviceIdentifier", [] (SettingsStore& s)
               {
                   // A device with a name goes in first, to show that the new identifier does not
                   // inherit it: the name must read empty and its key must be gone from the file.
                   s.setStandaloneMidiOutputDevice ({ "20-0", "Synth Port" });
                   s.setStandaloneMidiOutputDeviceIdentifier ("21-0");
               },
               { { "getStandaloneMidiOutputDeviceIdentifier", "'21-0'" }, { "getStandaloneMidiOutputDevice", "21-0 named ''" } },
               { "standaloneMidiOutputDeviceIdentifier" } });

        add ({ "addRecentPreset", [] (SettingsStore& s) { s.addRecentPreset (presetPath ("A.xml")); s.addRecentPreset (presetPath ("B.xml")); },
               { { "getRecentPresets", "[$PRESETS/B.xml, $PRESETS/A.xml]" } }, { BuildNames::recentPresetsElement } });
        // After the clearing no empty element may stay behind: the row expects no keys at all.
        add ({ "clearRecentPresets", [] (SettingsStore& s) { s.addRecentPreset (presetPath ("A.xml")); s.clearRecentPresets(); },
               {}, {} });
        add ({ "removeMissingRecentPresets", [] (SettingsStore& s)
               {
                   s.addRecentPreset (presetPath ("Gone.xml"));
                   s.addRecentPreset (presetPath ("Here.xml"));
                   // Has to come before the removal, or this entry would go like Gone.xml, which
                   // is never created. The call also makes missing parent folders.
                   juce::File (presetPath ("Here.xml")).create();
                   s.removeMissingRecentPresets();
               },
               { { "getRecentPresets", "[$PRESETS/Here.xml]" } }, { BuildNames::recentPresetsElement } });

        add ({ "setEnabledMidiDevices", [] (SettingsStore& s) { s.setEnabledMidiDevices ({ "20-0", "24-1" }); },
               { { "getEnabledMidiDevices", "[20-0, 24-1]" }, { "getEnabledMidiDeviceRecords", "[20-0 named '', 24-1 named '']" } },
               { "EnabledMidiDevices" } });
        add ({ "setEnabledMidiDeviceRecords", [] (SettingsStore& s) { s.setEnabledMidiDeviceRecords ({ { "20-0", "Keys" } }); },
               { { "getEnabledMidiDevices", "[20-0]" }, { "getEnabledMidiDeviceRecords", "[20-0 named 'Keys']" } },
               { "EnabledMidiDevices" } });

        add ({ "setPluginScanFolders", [] (SettingsStore& s) { s.setPluginScanFolders ({ "/opt/a", "/opt/b" }); },
               { { "getPluginScanFolders", "[/opt/a, /opt/b]" } }, { "PluginScanFolders" } });
        add ({ "addPluginScanFolder", [] (SettingsStore& s) { s.addPluginScanFolder ("/opt/c"); },
               { { "getPluginScanFolders", "[/opt/c]" } }, { "PluginScanFolders" } });
        add ({ "removePluginScanFolder", [] (SettingsStore& s) { s.setPluginScanFolders ({ "/opt/a", "/opt/b" }); s.removePluginScanFolder ("/opt/a"); },
               { { "getPluginScanFolders", "[/opt/b]" } }, { "PluginScanFolders" } });

        return changes;
    }

    // Loads one new store and asks it for every reading, so the values come from the file and not
    // from the writer's memory. The result is keyed by Reading::name.
    std::map<juce::String, juce::String> readAll (const std::vector<Reading>& readings)
    {
        const SettingsStore store;
        std::map<juce::String, juce::String> values;
        for (const auto& r : readings)
            values[r.name] = r.read (store);
        return values;
    }

    // The attributes and child elements of the settings file's root.
    std::set<juce::String> keysInTheFile()
    {
        std::set<juce::String> keys;
        const auto document = juce::XmlDocument::parse (getSettingsFile());

        // A missing or malformed file leaves the set empty. That fails every row that names keys,
        // while the clearing rows accept it just like a root without content.
        if (document == nullptr)
            return keys;

        for (int i = 0; i < document->getNumAttributes(); ++i)
            keys.insert (document->getAttributeName (i));
        for (auto* child : document->getChildIterator())
            keys.insert (child->getTagName());

        return keys;
    }

    // A std::set is sorted, so equal sets give equal text, and a failed comparison prints both
    // lists in full.
    juce::String listed (const std::set<juce::String>& keys)
    {
        juce::StringArray names;
        for (const auto& k : keys)
            names.add (k);
        return names.joinIntoString (" ");
    }

    // The member functions the store's class declares, by name.
    std::set<juce::String> declaredMembers()
    {
        // Reads the header from the source tree at run time, so the test needs the sources at
        // SVI_SOURCE_DIR. The part looked at runs from the class to its first "private:" label;
        // members declared after that are not seen.
        const auto header = juce::File (SVI_SOURCE_DIR).getChildFile ("engine/SettingsStore.h").loadFileAsString();
        const auto start = header.indexOf ("class SettingsStore");
        const auto end = header.indexOf (start, "private:");
        std::set<juce::String> names;

        juce::StringArray lines;
        lines.addLines (header.substring (start, end));
        // Wants a type, a separator and then the name before the line's first opening parenthesis:
        // "int getWindowX() const;" gives getWindowX. Type and name must share a line. A
        // constructor without a leading word does not match, nor does a destructor, whose ~ fits
        // no part of the pattern.
        const std::regex member (R"(^\s*[A-Za-z_][\w:<>&,\s]*[\s&*](\w+)\s*\()");

        for (const auto& line : lines)
        {
            std::smatch match;
            // Needs a name of its own: match holds iterators into this string.
            const auto l = line.toStdString();

            if (! line.trimStart().startsWith ("//") && std::regex_search (l, match, member))
                names.insert (juce::String (match[1].str()));
        }

        return names;
    }
}

// The defaults come from a store in a fresh folder, then each row runs in a folder of its own: one
// store writes, the file's keys are compared, and a second store reads everything back. Checking
// every reading and not just the named ones is what exposes a write to a neighbour's key.
TEST (SettingsEveryKey, EachSetterMovesOnlyItsOwnGetterThroughTheFile)
{
    const auto readings = everyReading();
    std::map<juce::String, juce::String> defaults;

    {
        const TestHelpers::ScopedModuleFolder folder;
        defaults = readAll (readings);
    }

    for (const auto& change : everyChange())
    {
        // The first changed reading tells apart rows that share a setter, as in
        // setMidiMonitorFilters (getMidiMonitorShowCc). A row without changes has no first entry
        // to dereference, hence the fixed text.
        const auto trace = juce::String (change.setter) + " (" + (change.changed.empty() ? juce::String ("back to defaults")
                                                                                       : change.changed.begin()->first) + ")";
        SCOPED_TRACE (trace);
        const TestHelpers::ScopedModuleFolder folder;

        {
            SettingsStore writer;
            change.apply (writer);
            // Stops the test at once, since the comparisons below mean nothing if the file was not
            // written.
            ASSERT_TRUE (writer.getLastWriteResult().wasOk());
        }

        EXPECT_EQ (listed (keysInTheFile()), listed (change.keys));

        const auto after = readAll (readings);

        for (const auto& r : readings)
        {
            // After setWindowPosition (37, -1), getWindowX is expected at 37 and getWindowY at its
            // default. $PRESETS is filled in here and not in the table, because the table is built
            // before this row's folder exists.
            const auto expected = change.changed.count (r.name) != 0
                                      ? change.changed.at (r.name).replace ("$PRESETS", getPresetsFolder().getFullPathName())
                                      : defaults.at (r.name);
            EXPECT_EQ (after.at (r.name), expected) << r.name;
        }

        // A row that named a reading not in the list, or changed nothing.
        for (const auto& [name, value] : change.changed)
        {
            // A mistyped name would slip through the loop above, which goes by the readings, and
            // the lookup on the next line would throw.
            ASSERT_EQ (defaults.count (name), 1u) << name;
            EXPECT_NE (value, defaults.at (name)) << name << " is its default";
        }
    }
}

// A getter or setter added to the store without a row here fails: the rows
// are what the test above checks.
TEST (SettingsEveryKey, EveryGetterAndSetterOfTheStoreHasARow)
{
    // Members that are neither a reading nor a change. The constructor is listed because the
    // pattern picks up its name when a word such as explicit stands before it.
    std::set<juce::String> covered { "SettingsStore", "saveSettings", "getLastWriteResult" };

    // All ten column readings shrink to the one name getMidiMonitorColumnWidth; a name without a
    // space stays whole.
    for (const auto& r : everyReading())
        covered.insert (r.name.upToFirstOccurrenceOf (" ", false, false));

    for (const auto& c : everyChange())
        covered.insert (c.setter);

    const auto declared = declaredMembers();
    // Without this guard a header that was moved or reformatted could give an empty set, and the
    // check for missing rows would pass on nothing.
    ASSERT_TRUE (declared.count ("getMetronomeMode") == 1 && declared.count ("setMidiMonitorFilters") == 1)
        << "the header's members were not found: " << listed (declared);

    std::set<juce::String> missing;
    for (const auto& name : declared)
        if (covered.count (name) == 0)
            missing.insert (name);

    EXPECT_EQ (listed (missing), juce::String());

    // Every reading is moved by some row.
    std::set<juce::String> moved;
    // Covers a gap the names alone leave: a getter can be listed as a reading without any setter
    // row touching it.
    for (const auto& c : everyChange())
        for (const auto& [name, value] : c.changed)
            moved.insert (name);

    std::set<juce::String> unmoved;
    for (const auto& r : everyReading())
        if (moved.count (r.name) == 0)
            unmoved.insert (r.name);

    // Columns 0 and 9 must stay unmoved and be the only ones. The order is that of the sorted set.
    EXPECT_EQ (listed (unmoved), juce::String ("getMidiMonitorColumnWidth 0 getMidiMonitorColumnWidth 9"));
}
