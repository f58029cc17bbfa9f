// The settings file is edited by people and left half-written by crashes. The
// input is the settings file, and after its first zero byte (when it has one)
// the backup file. A store loads them and every getter is read; the store
// then saves, and a second store must read exactly the same values, because
// each setter rewrites the whole file it read. The stored device states of
// both programs are restored as the standalone program restores them, and
// their "audioSetup" read as the framework reads it.
#include "FuzzSupport.h"

#include "engine/SafeXml.h"
#include "engine/SettingsStore.h"
#include "platform/ModuleLocation.h"
#include "standalone/StandaloneCommandLine.h"

#include <algorithm>
#include <cstdio>

namespace
{
    juce::File settingsFolder()
    {
        return FuzzSupport::runFolder().getChildFile ("Settings");
    }

    // The alpha is included, so a change in transparency alone is seen: red 10, green 20, blue 30
    // with alpha 40 gives "280A141E".
    juce::String text (const juce::Colour& c)       { return c.toDisplayString (true); }
    // The count tells apart lists that join to the same text: one entry "a|b" gives "a|b#1", while
    // "a" and "b" give "a|b#2". In the same way no entries give "#0" and one empty entry gives
    // "#1".
    juce::String text (const juce::StringArray& a)  { return a.joinIntoString ("|") + "#" + juce::String (a.size()); }
    juce::String text (const juce::String& s)       { return s; }
    // A getter returning const char* would land here, because a pointer converts to bool before it
    // converts to juce::String, and its text would be lost.
    juce::String text (bool b)                      { return b ? "true" : "false"; }
    juce::String text (int i)                       { return juce::String (i); }

    // Exact, so that a value that moved by one bit is seen.
    juce::String text (double d)
    {
        // Prints the bits in hexadecimal, so 0.5 becomes "0x1p-1". Floats come here too, as they
        // widen to double without loss. NaN prints as text and so equals itself, which a
        // comparison of numbers would not give.
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%a", d);
        return buffer;
    }

    // What the program can ever see of the settings, in one list.
    juce::StringArray valuesOf (const SettingsStore& s)
    {
        // The getters run in a fixed order, so the lists of two stores line up entry by entry. A
        // new getter has to be added by hand, or a loss of its value on saving goes unseen.
        juce::StringArray v;

       // The getter's name becomes part of the entry, as in "getWindowX=120", so a reported
       // difference says which setting moved. The overload of text is picked by the getter's
       // return type.
       #define SVI_VALUE(getter) v.add (#getter "=" + text (s.getter()))
        SVI_VALUE (getDebugLoggingEnabled);
        SVI_VALUE (getAdvancedDebugLoggingEnabled);
        SVI_VALUE (getClearDebugLogOnStartup);
        SVI_VALUE (getWindowX);
        SVI_VALUE (getWindowY);
        SVI_VALUE (getRoutingWindowWidth);
        SVI_VALUE (getRoutingWindowHeight);
        SVI_VALUE (getLastPresetPath);
        SVI_VALUE (getMidiDevice);
        SVI_VALUE (getStandaloneMidiOutputDeviceIdentifier);
        SVI_VALUE (getStandaloneSendGeneratedMidiToOutput);
        SVI_VALUE (getStandaloneMidiThruEnabled);
        SVI_VALUE (getAudioDevice);
        SVI_VALUE (getAudioDeviceState);
        SVI_VALUE (getDefaultTempoBpm);
        SVI_VALUE (getMetronomeMode);
        SVI_VALUE (getRecordingCountInMode);
        SVI_VALUE (getMidiRecordingModeSelected);
        SVI_VALUE (getRecordExternalMidiNotes);
        SVI_VALUE (getRecordExternalMidiControllers);
        SVI_VALUE (getRecordHostedMidiOutput);
        SVI_VALUE (getAutoSaveAfterPluginRepair);
        SVI_VALUE (getMidiAutoAssignMode);
        SVI_VALUE (getPointerControlXccNumber);
        SVI_VALUE (getPointerControlYccNumber);
        SVI_VALUE (getPointerControlAdjustCcNumber);
        SVI_VALUE (getPointerControlTabCcNumber);
        SVI_VALUE (getPointerControlTabSwitchCooldownMs);
        SVI_VALUE (getPointerControlLeftMouseCcNumber);
        SVI_VALUE (getPointerControlMiddleMouseCcNumber);
        SVI_VALUE (getPointerControlRightMouseCcNumber);
        SVI_VALUE (getPointerControlCursorUpKeyCcNumber);
        SVI_VALUE (getPointerControlCursorDownKeyCcNumber);
        SVI_VALUE (getPointerControlEnterKeyCcNumber);
        SVI_VALUE (getPointerControlToleranceCcNumber);
        SVI_VALUE (getPointerControlSensitivityCcNumber);
        SVI_VALUE (getPointerControlXSnapWeight);
        SVI_VALUE (getPointerControlYSnapWeight);
        SVI_VALUE (getPointerControlOverlayTransparency);
        SVI_VALUE (getPointerControlShowCrosshair);
        SVI_VALUE (getPointerControlPointSize);
        SVI_VALUE (getPointerControlAdjustSensitivity);
        SVI_VALUE (getPointerControlAdjustCcMode);
        SVI_VALUE (getPointerControlAdjustMethod);
        SVI_VALUE (getPointerControlDragReturnDelayMs);
        SVI_VALUE (getPointerControlSnapXEnabled);
        SVI_VALUE (getPointerControlSnapYEnabled);
        SVI_VALUE (getPointerControlCrosshairColour);
        SVI_VALUE (getPointerControlPointColour);
        SVI_VALUE (getPointerControlPreviewColour);
        SVI_VALUE (getPointerControlFreeZoneColour);
        SVI_VALUE (getMidiMonitorWindowWidth);
        SVI_VALUE (getMidiMonitorWindowHeight);
        SVI_VALUE (getMidiMonitorHideClock);
        SVI_VALUE (getMidiMonitorHideActiveSense);
        SVI_VALUE (getMidiMonitorShowNote);
        SVI_VALUE (getMidiMonitorShowPitchBend);
        SVI_VALUE (getMidiMonitorShowCc);
        SVI_VALUE (getMidiMonitorShowNrpnRpn);
        SVI_VALUE (getMidiMonitorShowProgramChange);
        SVI_VALUE (getMidiMonitorShowAftertouch);
        SVI_VALUE (getMidiMonitorShowSysEx);
        SVI_VALUE (getMidiMonitorShowRealtime);
        SVI_VALUE (getMidiMonitorShowSystemCommon);
        SVI_VALUE (getRecentPresets);
        SVI_VALUE (getEnabledMidiDevices);
        SVI_VALUE (getPluginScanFolders);
       #undef SVI_VALUE

        // One entry for each record, so a lost or added record also changes the length of the
        // list. An empty name still shows, as in "28:0|".
        for (const auto& device : s.getEnabledMidiDeviceRecords())
            v.add ("enabledMidiDevice=" + device.identifier + "|" + device.name);

        const auto output = s.getStandaloneMidiOutputDevice();
        v.add ("standaloneMidiOutputDevice=" + output.identifier + "|" + output.name);

        // Asks for ten columns, although the setter used for the seeds takes eight widths, so
        // numbers without a width of their own are tried as well.
        for (int column = 0; column <= 9; ++column)
            v.add ("column" + juce::String (column) + "=" + juce::String (s.getMidiMonitorColumnWidth (column, -7)));

        return v;
    }

    // Runs to the longer length. Reading past the end of a StringArray gives an empty string, and
    // the entries made by valuesOf start with a name, so an entry missing from one list always
    // counts as a difference.
    void reportDifference (const juce::StringArray& before, const juce::StringArray& after)
    {
        for (int i = 0; i < juce::jmax (before.size(), after.size()); ++i)
            if (before[i] != after[i])
                FuzzSupport::fail ("a setting changed when the file was saved and read again: "
                                   + before[i].quoted() + " became " + after[i].quoted());
    }

    // Works through the real settings file: the store writes it and its bytes are copied out as
    // seeds. The module folder must therefore be set before this runs.
    void writeSeeds (const juce::File& folder)
    {
        const auto file = getSettingsFile();
        // Reads the file at the moment of the call, so each copy holds what has been saved up to
        // that point.
        auto copy = [&] (const juce::String& name)
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            FuzzSupport::writeSeed (folder, name, bytes);
        };

        SettingsStore store;
        store.setDebugLoggingEnabled (true);
        // The negative coordinate puts a minus sign into the seed.
        store.setWindowPosition (120, -40);
        store.setRoutingWindowSize (900, 640);
        store.setLastPresetPath (getPresetsFolder().getChildFile ("Live Set.xml").getFullPathName());
        store.addRecentPreset (getPresetsFolder().getChildFile ("Sub/Older.xml").getFullPathName());
        store.addRecentPreset (getPresetsFolder().getChildFile ("Live Set.xml").getFullPathName());
        store.setMidiDevice ("USB Keys");
        store.setStandaloneMidiOutputDevice ({ "hw:1,0", "USB Synth" });
        store.setAudioDevice ("Built-in");
        // The value is XML itself, so its quotes and brackets have to survive being stored inside
        // another XML file.
        store.setAudioDeviceState ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\"/>");
        // 133.3 has no exact binary form, so this shows whether the decimal text in the file gives
        // back the very same double.
        store.setDefaultTempoBpm (133.3);
        store.setMetronomeMode (2);
        store.setRecordingCountInMode (4);
        store.setMidiRecordingSources (false, true, true);
        store.setMidiAutoAssignMode ("allTabs");
        store.setPointerControlXccNumber (30);
        store.setPointerControlTabSwitchCooldownMs (400);
        store.setPointerControlXSnapWeight (0.5f);
        // The casts pick the constructor that takes red, green, blue and alpha as bytes. Alpha 40
        // of 255 is partly transparent, while the three-part colour on the next line is opaque.
        store.setPointerControlCrosshairColour (juce::Colour ((juce::uint8) 10, (juce::uint8) 20, (juce::uint8) 30, (juce::uint8) 40));
        store.setPointerControlPointColour (juce::Colour ((juce::uint8) 200, (juce::uint8) 100, (juce::uint8) 50));
        store.setMidiMonitorWindowSize (1024, 500);
        // Eleven flags, as many as there are getMidiMonitorHide and getMidiMonitorShow getters in
        // valuesOf. They are mixed so that a swap of neighbours can show.
        store.setMidiMonitorFilters (true, true, false, true, false, true, false, true, false, true, false);
        store.setMidiMonitorColumnWidths (80, 90, 100, 50, 40, 40, 300, 120);
        // The last record has an identifier but no name.
        store.setEnabledMidiDeviceRecords ({ { "20:0", "USB Keys" }, { "24:0", "Pads" }, { "28:0", "" } });
        // One absolute folder and one relative folder.
        store.setPluginScanFolders ({ "/usr/lib/vst3", "../Plugins" });
        copy ("full.xml");

        // A new store loads what was just written, so this seed is the full one without its recent
        // presets.
        SettingsStore().clearRecentPresets();
        copy ("no-recent-presets.xml");

        // A settings file cut short, and the backup that stands in for it.
        juce::MemoryBlock withBackup;
        withBackup.append ("<SelvaranSettings metronomeMode=", 31);
        // The length is given because the text is a lone zero byte, which would otherwise end the
        // string. It is where the fuzz target splits its input, so what follows becomes the backup
        // file.
        withBackup.append ("\0", 1);
        juce::MemoryBlock full;
        // Read again here, so the backup part holds the settings as they stand after the recent
        // presets were cleared.
        file.loadFileAsData (full);
        withBackup.append (full.getData(), full.getSize());
        FuzzSupport::writeSeed (folder, "cut-short-with-backup.xml", withBackup);

        FuzzSupport::writeSeed (folder, "empty-root.xml", juce::String ("<SelvaranSettings/>"));

        // Device states of both programs: as the program writes them, and
        // ones the parser cannot take (it loops for ever on the first).
        juce::PropertySet device (false);
        device.setValue ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>");
        device.setValue ("shouldMuteInput", "1");
        device.setValue ("filterState", "AAAA");
        // Taken before audioSetup is replaced below, so the two texts differ in that value alone.
        const auto good = StandaloneCommandLine::propertiesToText (device);
        device.setValue ("audioSetup", "<e><?" "?>x");
        const auto badSetup = StandaloneCommandLine::propertiesToText (device);

        const std::pair<const char*, juce::String> states[] {
            { "device-state.xml", good }, { "device-state-bad-setup.xml", badSetup }, { "device-state-bad.xml", "<e><?" "?>x" } };

        for (const auto& [name, state] : states)
        {
            // The root is built directly, not through a store, so that both attributes can be
            // given the same raw text, including one that does not parse.
            juce::XmlElement root ("SelvaranSettings");
            root.setAttribute ("audioDeviceState", state);
            root.setAttribute ("audioDeviceState32", state);
            FuzzSupport::writeSeed (folder, name, root.toString());
        }
    }

    void restoreDeviceStates (const SettingsStore& store)
    {
        // Starts with what the store gives out, which need not be what the main file holds, for
        // instance when that file is cut short. The raw attributes are added only if the main file
        // parses, and a missing one adds an empty text, which is restored like the others.
        juce::StringArray states { store.getAudioDeviceState() };

        if (const auto root = SafeXml::parseFile (getSettingsFile()))
            for (auto* key : { "audioDeviceState", "audioDeviceState32" })
                states.add (root->getStringAttribute (key));

        for (const auto& state : states)
        {
            // A new set for each state, so an audioSetup from the one before cannot stand in for a
            // missing one.
            juce::PropertySet properties (false);
            StandaloneCommandLine::restoreProperties (properties, state);
            // The returned element is dropped, since the parsing itself is what is tested.
            properties.getXmlValue ("audioSetup");
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Must come before the seeds, because writeSeeds saves through a SettingsStore and so needs
    // the settings file to lie in the run folder.
    ModuleLocation::setModuleFolderForTesting (FuzzSupport::runFolder());
    FuzzSupport::makeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = getSettingsFile();
    const auto backup = file.getSiblingFile ("settings-backup.xml");

    const auto* end = data + size;
    // Without a zero byte, split equals end and the whole input is the settings file. For the
    // bytes A, B, 0, C the settings file gets "AB" and the backup "C".
    const auto* split = std::find (data, end, (uint8_t) 0);

    // If the input starts with the zero byte, there is nothing to write and replaceWithData
    // deletes the file, so the store has to manage without it.
    if (! file.replaceWithData (data, (size_t) (split - data)))
        FuzzSupport::fail ("cannot write the settings file");

    if (split != end)
    {
        // The -1 leaves out the zero byte itself. Later zero bytes stay in the backup, as only the
        // first one splits.
        if (! backup.replaceWithData (split + 1, (size_t) (end - split - 1)))
            FuzzSupport::fail ("cannot write the backup file");
    }
    else
    {
        // A backup left by an earlier input would otherwise take part in this one.
        backup.deleteFile();
    }

    SettingsStore store;
    const auto before = valuesOf (store);
    // Has to run before the save below, which replaces the input's bytes in the file that
    // restoreDeviceStates reads.
    restoreDeviceStates (store);

    // Saved explicitly, because no setter is called here that would write the file.
    store.saveSettings();
    // A new store has to get its values from disk, whereas asking the first one again would only
    // show what it holds in memory.
    const auto after = valuesOf (SettingsStore());

    if (before != after)
        reportDifference (before, after);

    return 0;
}
