// Presets are files people swap, so any bytes may be one. The input goes the
// way readPresetFile takes a file's bytes. A session that was read must save,
// and saving it and reading it back must give the same session; each tab's
// plug-in state must decode safely, and what decodes must encode back to the
// same bytes.
#include "FuzzSupport.h"

#include "engine/Base64Text.h"
#include "engine/PresetFile.h"
#include "engine/SafeXml.h"

#include <cstring>

namespace
{
    // Sessions are compared through this text, so a field that createPresetXml does not write can
    // change without being noticed here.
    juce::String textOf (const SessionState& session)
    {
        return PresetFile::createPresetXml (session)->toString();
    }

    // Takes the same two steps as the fuzz input, parse and then read. The null test comes first
    // because the document is dereferenced, and the warnings are dropped since only success counts
    // here.
    bool readBack (const juce::String& text, SessionState& session)
    {
        const auto xml = SafeXml::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
        juce::StringArray warnings;
        return xml != nullptr && PresetFile::readPresetXml (*xml, session, warnings);
    }

    void checkPluginState (const juce::String& text)
    {
        juce::MemoryBlock state;

        if (! Base64Text::decode (text, state))
        {
            // Bytes decoded before the error was met must not stay behind, or a caller could take
            // them for a state.
            FuzzSupport::check (state.isEmpty(), "a refused plug-in state left bytes behind");
            return;
        }

        // Compared by hand: the framework's comparison passes null to memcmp
        // for empty blocks.
        juce::MemoryBlock again;
        // The decoded bytes are compared, not the texts, so a text spelled differently from what
        // encode writes is still accepted. The sizes are tested before memcmp, which reads
        // state.getSize() bytes from both blocks.
        FuzzSupport::check (Base64Text::decode (Base64Text::encode (state), again)
                                && again.getSize() == state.getSize()
                                && (state.isEmpty() || std::memcmp (again.getData(), state.getData(), state.getSize()) == 0),
                            "a plug-in state changed when encoded and decoded again");
    }

    // Must give the same session on each call: it is a seed, and also the known content that a
    // refused preset has to leave alone. The first tab fills most fields, the second a few, and
    // the third has no plug-in.
    SessionState seedSession()
    {
        SessionState session;
        session.name = "Live Set";
        session.hostTempoBpm = 98.5;
        session.selectedTabIndex = 1;

        TabState synth;
        synth.index = 0;
        synth.type = 1;
        synth.tabName = "Keys";
        synth.hasSavedWindowBounds = true;
        synth.savedWindowWidth = 640;
        synth.savedWindowHeight = 480;
        synth.midiAssignments.add ("USB Keys");
        synth.pointerLaneTolerance = 12.5f;
        synth.pointerAdjustSensitivity = 4;
        synth.pointerAdjustMethodOverride = 2;
        synth.selectedGlobalPointerMapRelativePath = "Fuzz Audio - Keys.xml";
        synth.selectedGlobalPointerMapName = "Fuzz Audio - Keys";
        synth.hasPlugin = true;
        synth.identity.pluginName = "Keys";
        synth.identity.pluginDescriptiveName = "Keys Deluxe";
        synth.identity.pluginPath = "/usr/lib/vst3/Keys.vst3";
        synth.identity.pluginPathRelative = "../vst3/Keys.vst3";
        synth.identity.pluginPathDriveFlexible = "/usr/lib/vst3/Keys.vst3";
        synth.identity.pluginFormatName = "VST3";
        synth.identity.pluginFileOrIdentifier = "/usr/lib/vst3/Keys.vst3";
        synth.identity.pluginUniqueId = 0x4b657973;
        synth.identity.isInstrument = true;
        synth.identity.pluginManufacturer = "Fuzz Audio";
        synth.identity.pluginVersion = "1.0.0";
        // The array's size includes the closing zero, so the state is 21 bytes long. With control
        // bytes, 0xff and a zero in it, it cannot pass through as plain text.
        const char stateBytes[] = "\x01\x02\x03 plug-in state \xff\xfe";
        synth.identity.pluginState = Base64Text::encode (juce::MemoryBlock (stateBytes, sizeof (stateBytes)));
        session.tabs.add (synth);

        TabState effect;
        effect.index = 1;
        effect.type = 2;
        effect.tabName = "Delay";
        effect.bypassed = true;
        effect.hasPlugin = true;
        effect.identity.pluginName = "Delay";
        effect.identity.pluginFormatName = "VST";
        effect.identity.pluginPath = "/usr/lib/vst/Delay.so";
        // A plug-in whose state is an empty block, the case checkPluginState has to keep away from
        // memcmp.
        effect.identity.pluginState = Base64Text::encode (juce::MemoryBlock());
        session.tabs.add (effect);

        TabState empty;
        empty.index = 2;
        session.tabs.add (empty);

        MacroMapping mapping;
        mapping.macroIndex = 3;
        mapping.label = "Cutoff";
        mapping.tabIndex = 0;
        mapping.pluginName = "Keys";
        mapping.parameterIndex = 17;
        mapping.parameterName = "Filter Cutoff";
        session.macroMappings.add (mapping);
        // add stored a copy, so the same object can be changed for the second mapping. What is not
        // set again carries over, such as the label "Cutoff".
        mapping.macroIndex = 0;
        mapping.enabled = false;
        mapping.tabIndex = 1;
        mapping.parameterIndex = 0;
        session.macroMappings.add (mapping);

        return session;
    }

    void writeSeeds (const juce::File& folder)
    {
        FuzzSupport::writeSeed (folder, "session.xml", textOf (seedSession()));
        FuzzSupport::writeSeed (folder, "empty-session.xml", textOf (SessionState()));

        // This seed goes through the file writer, so the corpus also has the bytes just as they
        // are put on disk.
        const auto file = folder.getChildFile ("written-file.xml");
        if (! PresetFile::writePresetFile (seedSession(), file))
            FuzzSupport::fail ("cannot write a preset file");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // No folder is set up, because the inputs are handled in memory.
    FuzzSupport::makeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto xml = SafeXml::parse (data, size);

    if (xml == nullptr)
        return 0;

    // Made once, on the first input that parses, and kept for later ones. This works because
    // seedSession gives the same session each time.
    static const auto untouched = textOf (seedSession());
    // The reader gets a filled session, not a blank one, so that a refusal halfway through shows
    // as a changed, cleared or added value.
    auto session = seedSession();
    juce::StringArray warnings;

    if (! PresetFile::readPresetXml (*xml, session, warnings))
    {
        FuzzSupport::check (textOf (session) == untouched, "a refused preset changed the session");
        return 0;
    }

    // Tabs without a plug-in are included, so an empty state text is decoded as well.
    for (const auto& tab : session.tabs)
        checkPluginState (tab.identity.pluginState);

    // The input itself is not the yardstick, since it may be laid out differently or lack
    // attributes. The first reading settles the values, and saving and reading from then on must
    // not move them.
    const auto saved = textOf (session);
    // Starts blank, so nothing can be carried over from the first session except through the saved
    // text.
    SessionState again;
    FuzzSupport::check (readBack (saved, again), "a preset that was read cannot be read again once saved");
    FuzzSupport::check (textOf (again) == saved, "a session changed when saved and read again");
    return 0;
}
