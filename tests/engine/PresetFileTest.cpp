// The preset document: its exact text, the reader's rules and the file
// operations, and the base-64 text of plug-in states.

#include "engine/Base64Text.h"
#include "engine/PresetFile.h"
#include "support/TestHelpers.h"

#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
    // Supplies the plug-in of the sample tab with all its fields set, so a field lost in writing
    // or reading shows as a difference from a default PluginIdentity. Most of these values also
    // stand literally in the expected text of the exact-text test, so a change here needs the same
    // change there.
    PluginIdentity presetLeadIdentity()
    {
        PluginIdentity id;
        id.pluginName = "Lead";
        id.pluginDescriptiveName = "Lead Synth";
        id.pluginPath = "/usr/lib/vst3/Lead.vst3";
        id.pluginPathRelative = "Plugins/Lead.vst3";
        id.pluginPathDriveFlexible = "/usr/lib/vst3/Lead.vst3";
        // A plug-in state is a byte count, a dot and base-64 digits of six bits each: 3 bytes are
        // 24 bits, hence exactly four digits.
        id.pluginState = "3.AAAA";
        id.pluginFormatName = "VST3";
        id.pluginFileOrIdentifier = "/usr/lib/vst3/Lead.vst3";
        // A negative id shows that the sign survives; the file round trip covers the other end
        // with the greatest int.
        id.pluginUniqueId = -123456;
        id.isInstrument = true;
        id.pluginManufacturer = "Acme";
        id.pluginVersion = "1.2.3";
        return id;
    }

    // One tab with a plug-in and everything set, one bare tab, one mapping.
    SessionState sampleSession()
    {
        // The values differ from what the reader fills in for absent attributes (name Untitled,
        // tempo 120, selection 0), so a value that is not carried over cannot pass for one that
        // is.
        SessionState session;
        session.name = "Song";
        session.hostTempoBpm = 98.5;
        session.selectedTabIndex = 1;

        TabState synth;
        synth.index = 0;
        synth.type = 1;
        // The ampersand and the quotes must be escaped inside an attribute; the exact-text test
        // expects them as &amp; and &quot;.
        synth.tabName = "Lead & \"Pad\"";
        synth.bypassed = true;
        synth.hasSavedWindowBounds = true;
        synth.savedWindowWidth = 640;
        synth.savedWindowHeight = 480;
        synth.midiAssignments = { "MIDI Ch: 1", "MIDI Ch: 2" };
        // 12.5 has an exact binary form and so a short decimal one, which keeps the expected text
        // plain.
        synth.pointerLaneTolerance = 12.5f;
        synth.pointerAdjustSensitivity = 7;
        synth.pointerAdjustMethodOverride = 2;
        // The outer spaces are there to be trimmed by the writer: the file holds Lead/Main.xml and
        // Main, and a comparison after reading must expect those rather than the strings given
        // here.
        synth.selectedGlobalPointerMapRelativePath = "  Lead/Main.xml ";
        synth.selectedGlobalPointerMapName = " Main";
        synth.hasPlugin = true;
        synth.identity = presetLeadIdentity();
        session.tabs.add (synth);

        // This tab keeps the struct's defaults for what is not set here, so the exact text also
        // pins those: tolerance 30.0, sensitivity 1, method override 0 and window bounds of 0.
        TabState empty;
        empty.index = 1;
        empty.tabName = "Empty";
        // Only spaces, so trimming leaves nothing and the writer omits the attribute altogether
        // instead of writing an empty one.
        empty.selectedGlobalPointerMapRelativePath = "   ";
        session.tabs.add (empty);

        MacroMapping m;
        // The index counts from 0 while the label counts from 1, so index 4 goes with "Macro 5".
        m.macroIndex = 4;
        m.label = "Macro 5: Lead - Cutoff";
        m.tabIndex = 0;
        m.pluginName = "Lead";
        m.parameterIndex = 17;
        m.parameterName = "Cutoff";
        // A macro without this attribute reads as enabled, so only false proves that the value is
        // really written and read.
        m.enabled = false;
        session.macroMappings.add (m);
        return session;
    }

    // Takes the raw bytes without decoding them as text, so a byte-order mark or a changed line
    // end shows up in a comparison.
    juce::MemoryBlock presetBytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Uses EXPECT rather than ASSERT so that one run reports all differing fields. A field added
    // to PluginIdentity has to be added here too, or the round-trip test will not notice its loss.
    void expectSameIdentity (const PluginIdentity& a, const PluginIdentity& b)
    {
        EXPECT_EQ (a.pluginName, b.pluginName);
        EXPECT_EQ (a.pluginDescriptiveName, b.pluginDescriptiveName);
        EXPECT_EQ (a.pluginPath, b.pluginPath);
        EXPECT_EQ (a.pluginPathRelative, b.pluginPathRelative);
        EXPECT_EQ (a.pluginPathDriveFlexible, b.pluginPathDriveFlexible);
        EXPECT_EQ (a.pluginState, b.pluginState);
        EXPECT_EQ (a.pluginFormatName, b.pluginFormatName);
        EXPECT_EQ (a.pluginFileOrIdentifier, b.pluginFileOrIdentifier);
        EXPECT_EQ (a.pluginUniqueId, b.pluginUniqueId);
        EXPECT_EQ (a.isInstrument, b.isInstrument);
        EXPECT_EQ (a.pluginManufacturer, b.pluginManufacturer);
        EXPECT_EQ (a.pluginVersion, b.pluginVersion);
    }

    // Compares field by field, the identity included, and the float tolerance exactly: the decimal
    // text in the file must lead back to the very same float.
    void expectSameTab (const TabState& a, const TabState& b)
    {
        EXPECT_EQ (a.index, b.index);
        EXPECT_EQ (a.type, b.type);
        EXPECT_EQ (a.tabName, b.tabName);
        EXPECT_EQ (a.bypassed, b.bypassed);
        EXPECT_EQ (a.hasSavedWindowBounds, b.hasSavedWindowBounds);
        EXPECT_EQ (a.savedWindowWidth, b.savedWindowWidth);
        EXPECT_EQ (a.savedWindowHeight, b.savedWindowHeight);
        EXPECT_EQ (a.midiAssignments, b.midiAssignments);
        EXPECT_EQ (a.pointerLaneTolerance, b.pointerLaneTolerance);
        EXPECT_EQ (a.pointerAdjustSensitivity, b.pointerAdjustSensitivity);
        EXPECT_EQ (a.pointerAdjustMethodOverride, b.pointerAdjustMethodOverride);
        EXPECT_EQ (a.selectedGlobalPointerMapRelativePath, b.selectedGlobalPointerMapRelativePath);
        EXPECT_EQ (a.selectedGlobalPointerMapName, b.selectedGlobalPointerMapName);
        EXPECT_EQ (a.hasPlugin, b.hasPlugin);
        expectSameIdentity (a.identity, b.identity);
    }

    void expectSameMapping (const MacroMapping& a, const MacroMapping& b)
    {
        EXPECT_EQ (a.macroIndex, b.macroIndex);
        EXPECT_EQ (a.label, b.label);
        EXPECT_EQ (a.tabIndex, b.tabIndex);
        EXPECT_EQ (a.pluginName, b.pluginName);
        EXPECT_EQ (a.parameterIndex, b.parameterIndex);
        EXPECT_EQ (a.parameterName, b.parameterName);
        EXPECT_EQ (a.enabled, b.enabled);
    }

    // Parses a literal document and hands it to the reader, returning the reader's verdict. The
    // session is the caller's and is not reset here, so tests can see whether the reader replaced
    // or kept what it held.
    bool readText (const juce::String& xml, SessionState& session)
    {
        const auto element = juce::parseXML (xml);

        if (element == nullptr)
        {
            // A fixture with a typing error must fail loudly: the foreign-root test expects false,
            // and a plain false from here would let it pass without the reader ever being called.
            ADD_FAILURE() << "fixture does not parse: " << xml;
            return false;
        }

        // Starts with an entry so that the check below proves the reader empties the list, also
        // when it refuses the document.
        juce::StringArray warnings { "left over" };
        const auto ok = PresetFile::readPresetXml (*element, session, warnings);
        EXPECT_TRUE (warnings.isEmpty());
        return ok;
    }

    // For documents that must be accepted. The session starts out default, so the checks that
    // follow see only what the reader put there. A failure is recorded but does not stop the
    // caller.
    SessionState readOk (const juce::String& xml)
    {
        SessionState session;
        EXPECT_TRUE (readText (xml, session)) << xml;
        return session;
    }

    using TestHelpers::ScopedFileSizeLimit;
}

//==============================================================================
TEST (PresetFileTest, WrittenFileHasTheExactText)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Song.xml");
    ASSERT_TRUE (PresetFile::writePresetFile (sampleSession(), file));

    // Attribute order, CR LF, the wrap at 60 characters, the trimmed pointer
    // map, and no pointer-map, plug-in or MIDI entries for the bare tab.
    const char* const expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<SelvaranPreset name=\"Song\" hostTempoBpm=\"98.5\" selectedTabIndex=\"1\">\r\n"
        "  <Tab index=\"0\" type=\"Synth\" tabName=\"Lead &amp; &quot;Pad&quot;\" bypassed=\"1\"\r\n"
        "       hasSavedWindowBounds=\"1\" savedWindowWidth=\"640\" savedWindowHeight=\"480\"\r\n"
        "       pointerLaneTolerance=\"12.5\" pointerAdjustSensitivity=\"7\" pointerAdjustMethodOverride=\"2\"\r\n"
        "       selectedGlobalPointerMapRelativePath=\"Lead/Main.xml\" selectedGlobalPointerMapName=\"Main\"\r\n"
        "       pluginName=\"Lead\" pluginDescriptiveName=\"Lead Synth\" pluginPath=\"/usr/lib/vst3/Lead.vst3\"\r\n"
        "       pluginPathRelative=\"Plugins/Lead.vst3\" pluginPathDriveFlexible=\"/usr/lib/vst3/Lead.vst3\"\r\n"
        "       pluginState=\"3.AAAA\" pluginFormatName=\"VST3\" pluginFileOrIdentifier=\"/usr/lib/vst3/Lead.vst3\"\r\n"
        "       pluginUniqueId=\"-123456\" isInstrument=\"1\" pluginManufacturer=\"Acme\"\r\n"
        "       pluginVersion=\"1.2.3\">\r\n"
        "    <MidiAssignments>\r\n"
        "      <Device identifier=\"MIDI Ch: 1\"/>\r\n"
        "      <Device identifier=\"MIDI Ch: 2\"/>\r\n"
        "    </MidiAssignments>\r\n"
        "  </Tab>\r\n"
        "  <Tab index=\"1\" type=\"Empty\" tabName=\"Empty\" bypassed=\"0\" hasSavedWindowBounds=\"0\"\r\n"
        "       savedWindowWidth=\"0\" savedWindowHeight=\"0\" pointerLaneTolerance=\"30.0\"\r\n"
        "       pointerAdjustSensitivity=\"1\" pointerAdjustMethodOverride=\"0\"/>\r\n"
        "  <MacroMappings>\r\n"
        "    <Macro macroIndex=\"4\" label=\"Macro 5: Lead - Cutoff\" tabIndex=\"0\" pluginName=\"Lead\"\r\n"
        "           parameterIndex=\"17\" parameterName=\"Cutoff\" enabled=\"0\"/>\r\n"
        "  </MacroMappings>\r\n"
        "</SelvaranPreset>\r\n";

    // The line ends are part of the comparison, so the expected text must spell out each CR LF.
    EXPECT_EQ (file.loadFileAsString(), juce::String (expected));
    // The preset is the only entry in the folder, so a successful write leaves nothing else beside
    // it.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (PresetFileTest, TabTypeNames)
{
    EXPECT_EQ (PresetFile::tabTypeToName (1), "Synth");
    EXPECT_EQ (PresetFile::tabTypeToName (2), "FX");

    // 0 is the empty tab itself; 3 and -1 lie just outside the known types and fall back to the
    // same name instead of failing.
    for (const int type : { 0, 3, -1 })
        EXPECT_EQ (PresetFile::tabTypeToName (type), "Empty");

    EXPECT_EQ (PresetFile::tabTypeFromName ("Synth"), 1);
    EXPECT_EQ (PresetFile::tabTypeFromName ("FX"), 2);

    // Type names match exactly, in case and spacing, and a number is not taken for a type. This
    // differs from element names, which the reader accepts in any case.
    for (const auto* text : { "synth", "SYNTH", "fx", " Synth", "Empty", "", "1" })
        EXPECT_EQ (PresetFile::tabTypeFromName (text), 0) << text;
}

TEST (PresetFileTest, FileRoundTripKeepsEverything)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Round Trip.xml");

    auto written = sampleSession();
    juce::MemoryBlock state;

    // The cast wraps at 256, so 1000 bytes run through every byte value at least three times, zero
    // included. 1000 is not a multiple of 3, so the last base-64 digit is only partly used: 8000
    // bits take 1334 digits.
    for (int i = 0; i < 1000; ++i)
    {
        const auto byte = (juce::uint8) i;
        state.append (&byte, 1);
    }

    written.tabs.getReference (0).identity.pluginState = Base64Text::encode (state);
    // The literal is split after \xa4 because a hex escape takes in all hex digits that follow,
    // and the d would become part of it. The name mixes non-ASCII letters, markup characters, an
    // apostrophe and a tab, which need escaping to come back unchanged.
    written.tabs.getReference (0).identity.pluginName = juce::String::fromUTF8 ("L\xc3\xa4" "d <\xc3\xa9> 'x'\t");
    // 12.345 has no exact float form, so this tests that enough decimals are written to find the
    // same float again.
    written.tabs.getReference (0).pointerLaneTolerance = 12.345f;

    TabState effect;
    effect.index = 2;
    effect.type = 2;
    effect.tabName = "Echo";
    // The reader derives this flag from the paths, so it comes back true only because the relative
    // path below is not empty.
    effect.hasPlugin = true;
    effect.identity.pluginPathRelative = "Plugins/Echo.so";   // the only path given
    effect.identity.pluginFormatName = "VST";
    effect.identity.pluginUniqueId = 0x7fffffff;
    written.tabs.add (effect);

    MacroMapping second;
    second.macroIndex = 127;
    second.tabIndex = 2;
    // Index 0 is a real parameter and must stay distinct from -1, the value read when the
    // attribute is absent.
    second.parameterIndex = 0;
    written.macroMappings.add (second);

    ASSERT_TRUE (PresetFile::writePresetFile (written, file));

    SessionState read;
    // The old entry must be gone after a successful read, since the list is replaced and not added
    // to.
    juce::StringArray warnings { "old" };
    ASSERT_TRUE (PresetFile::readPresetFile (file, read, warnings));
    EXPECT_TRUE (warnings.isEmpty());

    EXPECT_EQ (read.name, "Song");
    EXPECT_EQ (read.hostTempoBpm, 98.5);
    EXPECT_EQ (read.selectedTabIndex, 1);
    ASSERT_EQ (read.tabs.size(), 3);

    // The writer trims the pointer-map selection; everything else comes back as it went.
    auto expectedSynth = written.tabs[0];
    expectedSynth.selectedGlobalPointerMapRelativePath = "Lead/Main.xml";
    expectedSynth.selectedGlobalPointerMapName = "Main";
    expectSameTab (read.tabs[0], expectedSynth);

    auto expectedEmpty = written.tabs[1];
    // The selection made of spaces was never written, so it reads back as an empty string.
    expectedEmpty.selectedGlobalPointerMapRelativePath = {};
    expectSameTab (read.tabs[1], expectedEmpty);
    // No plug-in attributes are written for the bare tab, so reading must leave its identity at
    // the defaults.
    expectSameIdentity (read.tabs[1].identity, PluginIdentity());

    expectSameTab (read.tabs[2], effect);

    ASSERT_EQ (read.macroMappings.size(), 2);
    expectSameMapping (read.macroMappings[0], written.macroMappings[0]);
    expectSameMapping (read.macroMappings[1], second);

    // Decoding closes the chain: the state has passed through encoding, escaping, the file and the
    // reader, and must still give the original bytes.
    juce::MemoryBlock decoded;
    ASSERT_TRUE (Base64Text::decode (read.tabs[0].identity.pluginState, decoded));
    EXPECT_EQ (decoded, state);
}

TEST (PresetFileTest, ReaderRules)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        // The check returns void because gtest's ASSERT macros need that. A failed ASSERT leaves
        // only this check, and the loop goes on to the next case.
        std::function<void (const SessionState&)> check;
    };

    const Case cases[] = {
        { "root defaults", "<SelvaranPreset/>", [] (const SessionState& s) {
              EXPECT_EQ (s.name, "Untitled");
              EXPECT_EQ (s.hostTempoBpm, 120.0);
              EXPECT_EQ (s.selectedTabIndex, 0);
              EXPECT_TRUE (s.tabs.isEmpty());
              EXPECT_TRUE (s.macroMappings.isEmpty()); } },
        { "empty name stays empty, negative selection reads 0",
          R"(<SelvaranPreset name="" hostTempoBpm="87.25" selectedTabIndex="-3"/>)", [] (const SessionState& s) {
              EXPECT_EQ (s.name, "");
              EXPECT_EQ (s.hostTempoBpm, 87.25);
              EXPECT_EQ (s.selectedTabIndex, 0); } },
        { "selection beyond the tabs is left to the restore",
          R"(<SelvaranPreset selectedTabIndex="9"><Tab/></SelvaranPreset>)", [] (const SessionState& s) {
              EXPECT_EQ (s.selectedTabIndex, 9); } },
        { "tab defaults", "<SelvaranPreset><Tab/></SelvaranPreset>", [] (const SessionState& s) {
              // The size comes first because the array's [] gives a default-constructed element
              // beyond the end, and a tab that was never read could then look like one with
              // defaults.
              ASSERT_EQ (s.tabs.size(), 1);
              TabState expected;
              expected.index = 0;
              expected.tabName = "Empty";
              expectSameTab (s.tabs[0], expected); } },
        { "lower-case synth is no synth and no instrument",
          R"(<SelvaranPreset><Tab type="synth" pluginPath="/p/Lead.so"/></SelvaranPreset>)", [] (const SessionState& s) {
              // The unknown type name reads as 0, and the default for isInstrument follows the
              // type. The plug-in itself still counts, as that depends on the paths alone.
              EXPECT_EQ (s.tabs[0].type, 0);
              EXPECT_FALSE (s.tabs[0].identity.isInstrument);
              EXPECT_TRUE (s.tabs[0].hasPlugin); } },
        { "Synth without isInstrument is an instrument, FX is not",
          R"(<SelvaranPreset><Tab type="Synth" pluginPath="a"/><Tab type="FX" pluginPath="b"/>
             <Tab type="Synth" pluginPath="c" isInstrument="0"/></SelvaranPreset>)", [] (const SessionState& s) {
              EXPECT_EQ (s.tabs[0].type, 1);
              // An absent isInstrument takes its value from the type, true for Synth only. An
              // explicit attribute wins, which is why the third tab is a Synth but no instrument.
              EXPECT_TRUE (s.tabs[0].identity.isInstrument);
              EXPECT_EQ (s.tabs[1].type, 2);
              EXPECT_FALSE (s.tabs[1].identity.isInstrument);
              EXPECT_FALSE (s.tabs[2].identity.isInstrument); } },
        { "a name and a state alone are no plug-in; any one path is",
          R"(<SelvaranPreset>
               <Tab pluginName="Lead" pluginState="3.AAAA"/>
               <Tab pluginPath="/p/Lead.so"/>
               <Tab pluginPathRelative="Plugins/Lead.so"/>
               <Tab pluginPathDriveFlexible="/p/Lead.so"/>
               <Tab pluginPath=" "/>
             </SelvaranPreset>)", [] (const SessionState& s) {
              ASSERT_EQ (s.tabs.size(), 5);
              EXPECT_FALSE (s.tabs[0].hasPlugin);
              EXPECT_TRUE (s.tabs[1].hasPlugin);
              EXPECT_TRUE (s.tabs[2].hasPlugin);
              EXPECT_TRUE (s.tabs[3].hasPlugin);
              EXPECT_TRUE (s.tabs[4].hasPlugin);                       // not trimmed
              EXPECT_EQ (s.tabs[4].identity.pluginPath, " "); } },
        { "missing index counts the tabs before it",
          R"(<SelvaranPreset><Tab/><Other/><Tab/><Tab index="7"/><Tab/></SelvaranPreset>)", [] (const SessionState& s) {
              // The element called Other does not count. The last tab has three tabs before it and
              // gets 3; the explicit 7 before it does not move the counting on to 8.
              ASSERT_EQ (s.tabs.size(), 4);
              EXPECT_EQ (s.tabs[0].index, 0);
              EXPECT_EQ (s.tabs[1].index, 1);
              EXPECT_EQ (s.tabs[2].index, 7);
              EXPECT_EQ (s.tabs[3].index, 3); } },
        { "MIDI labels trimmed, empty and repeated ones dropped, case counts, first list only",
          R"(<SelvaranPreset><Tab>
               <MidiAssignments>
                 <Device identifier=" MIDI Ch: 1 "/><Device identifier="  "/><Device/>
                 <Device identifier="MIDI Ch: 1"/><Device identifier="midi ch: 1"/>
                 <Other identifier="MIDI Ch: 5"/>
               </MidiAssignments>
               <MidiAssignments><Device identifier="MIDI Ch: 9"/></MidiAssignments>
             </Tab></SelvaranPreset>)", [] (const SessionState& s) {
              // Labels are trimmed before they are compared, so the plain "MIDI Ch: 1" repeats the
              // padded first one and is dropped. The lower-case label differs and stays, in
              // document order.
              EXPECT_EQ (s.tabs[0].midiAssignments, juce::StringArray ({ "MIDI Ch: 1", "midi ch: 1" })); } },
        { "pointer-map selection is trimmed on reading",
          R"(<SelvaranPreset><Tab selectedGlobalPointerMapRelativePath=" a/b.xml "
               selectedGlobalPointerMapName="  b "/></SelvaranPreset>)", [] (const SessionState& s) {
              EXPECT_EQ (s.tabs[0].selectedGlobalPointerMapRelativePath, "a/b.xml");
              EXPECT_EQ (s.tabs[0].selectedGlobalPointerMapName, "b"); } },
        { "macro defaults; without macroIndex or below 0 dropped; no upper bound",
          R"(<SelvaranPreset><MacroMappings>
               <Macro label="no index"/>
               <Macro macroIndex="-1"/>
               <Macro macroIndex="3"/>
               <Macro macroIndex="500" enabled="0"/>
               <Other macroIndex="6"/>
             </MacroMappings></SelvaranPreset>)", [] (const SessionState& s) {
              // Of the five entries only those with macroIndex 3 and 500 stay: one has no index,
              // one is negative and one is not a Macro element.
              ASSERT_EQ (s.macroMappings.size(), 2);
              MacroMapping expected;
              expected.macroIndex = 3;
              expected.tabIndex = -1;
              expected.parameterIndex = -1;
              expected.enabled = true;
              expectSameMapping (s.macroMappings[0], expected);
              EXPECT_EQ (s.macroMappings[1].macroIndex, 500);
              EXPECT_FALSE (s.macroMappings[1].enabled); } },
        { "element names in any case, in any order",
          R"(<selvaranpreset name="x">
               <MACROMAPPINGS><mAcRo macroIndex="2"/></MACROMAPPINGS>
               <TAB tabName="first"><midiassignments><DEVICE identifier="MIDI Ch: 3"/></midiassignments></TAB>
               <tab tabName="second"/>
             </selvaranpreset>)", [] (const SessionState& s) {
              // The mappings come before the tabs here and are still found, so the reader may not
              // depend on the order of the sections. The tabs keep their order among themselves.
              ASSERT_EQ (s.tabs.size(), 2);
              EXPECT_EQ (s.tabs[0].tabName, "first");
              EXPECT_EQ (s.tabs[0].midiAssignments, juce::StringArray ({ "MIDI Ch: 3" }));
              EXPECT_EQ (s.tabs[1].tabName, "second");
              ASSERT_EQ (s.macroMappings.size(), 1);
              EXPECT_EQ (s.macroMappings[0].macroIndex, 2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (readOk (c.xml));
    }
}

TEST (PresetFileTest, ReadValuesAreBroughtIntoRange)
{
    struct Case
    {
        const char* attribute;
        const char* text;
        // Each getter turns its field into a double so that float and int fields share one table.
        // The expected values are exactly representable as float, so comparing with EXPECT_EQ is
        // sound.
        std::function<double (const TabState&)> value;
        double expected;
    };

    const auto tolerance = [] (const TabState& t) { return (double) t.pointerLaneTolerance; };
    const auto sensitivity = [] (const TabState& t) { return (double) t.pointerAdjustSensitivity; };
    const auto method = [] (const TabState& t) { return (double) t.pointerAdjustMethodOverride; };
    const auto width = [] (const TabState& t) { return (double) t.savedWindowWidth; };
    const auto height = [] (const TabState& t) { return (double) t.savedWindowHeight; };

    // Tolerance is held to 1..128, sensitivity to 1..20 and the method to 0..2. Infinite or
    // undefined tolerances give the default 30 instead of a limit: 1e300 is still a finite double
    // and becomes 128, while 1e400 overflows to infinity and becomes 30. Window sizes of 0 or less
    // read as 0, whereas positive ones are held to 100..16384, so 1 becomes 100 but -5 becomes 0.
    const Case cases[] = {
        { "pointerLaneTolerance", "64.5", tolerance, 64.5 },
        { "pointerLaneTolerance", "0", tolerance, 1.0 },
        { "pointerLaneTolerance", "-20", tolerance, 1.0 },
        { "pointerLaneTolerance", "500", tolerance, 128.0 },
        { "pointerLaneTolerance", "1e300", tolerance, 128.0 },
        { "pointerLaneTolerance", "nan", tolerance, 30.0 },
        { "pointerLaneTolerance", "inf", tolerance, 30.0 },
        { "pointerLaneTolerance", "-inf", tolerance, 30.0 },
        { "pointerLaneTolerance", "1e400", tolerance, 30.0 },
        { "pointerAdjustSensitivity", "20", sensitivity, 20 },
        { "pointerAdjustSensitivity", "0", sensitivity, 1 },
        { "pointerAdjustSensitivity", "21", sensitivity, 20 },
        { "pointerAdjustSensitivity", "-7", sensitivity, 1 },
        { "pointerAdjustMethodOverride", "1", method, 1 },
        { "pointerAdjustMethodOverride", "-1", method, 0 },
        { "pointerAdjustMethodOverride", "3", method, 2 },
        { "savedWindowWidth", "640", width, 640 },
        { "savedWindowWidth", "0", width, 0 },
        { "savedWindowWidth", "-5", width, 0 },
        { "savedWindowWidth", "1", width, 100 },
        { "savedWindowWidth", "99999", width, 16384 },
        { "savedWindowHeight", "50", height, 100 },
        { "savedWindowHeight", "20000", height, 16384 },
        { "savedWindowHeight", "-1", height, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=" + c.text);
        const auto session = readOk (juce::String ("<SelvaranPreset><Tab ") + c.attribute + "=\"" + c.text + "\"/></SelvaranPreset>");
        ASSERT_EQ (session.tabs.size(), 1);
        EXPECT_EQ (c.value (session.tabs[0]), c.expected);
    }
}

TEST (PresetFileTest, ForeignRootLeavesTheSessionAsItWas)
{
    // The root must match as a whole name: a different name, a longer one that starts the same,
    // and a known inner element are all refused.
    for (const auto* xml : { "<OtherPreset name=\"x\"><Tab/></OtherPreset>", "<SelvaranPresets/>", "<Tab/>" })
    {
        SCOPED_TRACE (xml);
        // A filled session shows that the reader checks the root before it touches the output; a
        // default one would hide an early reset.
        auto session = sampleSession();
        EXPECT_FALSE (readText (xml, session));
        EXPECT_EQ (session.name, "Song");
        EXPECT_EQ (session.tabs.size(), 2);
        EXPECT_EQ (session.macroMappings.size(), 1);
    }
}

TEST (PresetFileTest, ReadingReplacesTheWholeSession)
{
    // The old session has two tabs, a mapping and selection 1. None of it may shine through where
    // the new document is silent, so absent parts fall back to the defaults.
    auto session = sampleSession();
    ASSERT_TRUE (readText ("<SelvaranPreset><Tab tabName=\"only\"/></SelvaranPreset>", session));
    EXPECT_EQ (session.name, "Untitled");
    EXPECT_EQ (session.selectedTabIndex, 0);
    ASSERT_EQ (session.tabs.size(), 1);
    EXPECT_EQ (session.tabs[0].tabName, "only");
    EXPECT_TRUE (session.macroMappings.isEmpty());
}

TEST (PresetFileTest, UnreadableFilesGiveFalse)
{
    TestHelpers::TemporaryFolder folder;

    // The framework's parser recurses per element: this many levels
    // overflow the stack unless they are refused first.
    const auto deep = "<SelvaranPreset>" + juce::String::repeatedString ("<Tab>", 200000);

    struct Case
    {
        const char* name;
        // A function rather than a file, so each case sets up its file or folder only when its
        // turn comes in the loop.
        std::function<juce::File()> make;
    };

    // The two false arguments ask for UTF-8 without a byte-order mark, and the null line ending
    // leaves the text's own line ends alone.
    const auto withText = [&] (const char* fileName, const juce::String& text) {
        const auto file = folder.get().getChildFile (fileName);
        file.replaceWithText (text, false, false, nullptr);
        return file;
    };

    const Case cases[] = {
        { "missing file", [&] { return folder.get().getChildFile ("missing.xml"); } },
        { "a folder", [&] { auto f = folder.get().getChildFile ("Folder.xml"); f.createDirectory(); return f; } },
        { "empty file", [&] { return withText ("empty.xml", {}); } },
        { "malformed XML", [&] { return withText ("bad.xml", "<SelvaranPreset><Tab tabName=\"x\">"); } },
        { "foreign root", [&] { return withText ("foreign.xml", "<Other/>"); } },
        { "not UTF-8", [&] {
              const auto file = folder.get().getChildFile ("latin1.xml");
              // The byte \xe9 is a letter in Latin-1, but in UTF-8 it opens a sequence that the
              // following quote cannot continue. It is written as raw data because going through a
              // String would encode it anew.
              const char* latin1 = "<SelvaranPreset name=\"\xe9\"/>";
              file.replaceWithData (latin1, std::strlen (latin1));
              return file; } },
        { "nested too deep", [&] { return withText ("deep.xml", deep); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Whatever the reason for the refusal, the caller keeps its session while the old warnings
        // are cleared.
        auto session = sampleSession();
        juce::StringArray warnings { "old" };
        EXPECT_FALSE (PresetFile::readPresetFile (c.make(), session, warnings));
        EXPECT_TRUE (warnings.isEmpty());
        EXPECT_EQ (session.name, "Song");
    }
}

TEST (PresetFileTest, HandWrittenFilesAreRead)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("hand.xml");

    // A byte-order mark, a comment, single quotes, LF line ends, entities.
    const juce::String text = juce::String::fromUTF8 ("\xef\xbb\xbf<?xml version='1.0'?>\n<!-- mine -->\n"
                                                      "<SelvaranPreset name='A &amp; B &#233;&#x41;'>\n"
                                                      "  <Tab tabName=\"x\"><![CDATA[ <Tab> ]]></Tab>\n"
                                                      "</SelvaranPreset>\n");
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    // Checks the fixture itself: without the mark in the file, the read below would pass and prove
    // nothing about it. The size check keeps memcmp within the block.
    const auto written = presetBytesOf (file);
    ASSERT_GT (written.getSize(), 3u);
    ASSERT_EQ (std::memcmp (written.getData(), "\xef\xbb\xbf", 3), 0);

    SessionState session;
    juce::StringArray warnings;
    ASSERT_TRUE (PresetFile::readPresetFile (file, session, warnings));
    // The decimal reference 233 and the hex reference 41 become é and A. The literal is split
    // before the A, which is a hex digit and would otherwise join the escape.
    EXPECT_EQ (session.name, juce::String::fromUTF8 ("A & B \xc3\xa9" "A"));
    // The <Tab> inside the CDATA section is text and must not be counted as a second tab.
    ASSERT_EQ (session.tabs.size(), 1);
    EXPECT_EQ (session.tabs[0].tabName, "x");
}

TEST (PresetFileTest, FailedWriteLeavesTheOldFile)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Song.xml");
    ASSERT_TRUE (PresetFile::writePresetFile (sampleSession(), file));
    const auto before = presetBytesOf (file);

    auto bigger = sampleSession();
    // Makes the name 10,000 characters long, so the new document is far larger than the old file
    // and cannot fit under the limit set below.
    bigger.name = juce::String::repeatedString ("long name ", 1000);

    // Declared outside the inner block so the result outlives the limit. A juce::Result has no
    // public default constructor, hence the placeholder ok().
    auto written = juce::Result::ok();

    {
        // The limit applies to the whole process, so the block holds nothing but the write, and
        // gtest's own output stays outside it. Under POSIX a write beyond the limit yields EFBIG
        // only while SIGXFSZ is ignored or blocked; by default that signal ends the process.
        const ScopedFileSizeLimit limit ((rlim_t) before.getSize() + 100);
        written = PresetFile::writePresetFile (bigger, file);
    }

    // The caller gets the system's own message for the error. Asking strerror for the expected
    // text keeps the test independent of its wording.
    EXPECT_EQ (written.getErrorMessage(), juce::String (std::strerror (EFBIG)));

    EXPECT_EQ (presetBytesOf (file), before);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);   // no temporary file left
}

TEST (PresetFileTest, WriteOverAFolderFails)
{
    TestHelpers::TemporaryFolder folder;
    const auto target = folder.get().getChildFile ("Song.xml");
    // Creating the inner file also creates its parent, so Song.xml becomes a folder that is not
    // empty.
    ASSERT_TRUE (target.getChildFile ("inside").create());

    EXPECT_EQ (PresetFile::writePresetFile (sampleSession(), target).getErrorMessage(), juce::String (std::strerror (EISDIR)));
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    // Counts files only, so the folder Song.xml is left out and 0 means that the failed write left
    // no file beside it.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (PresetFileTest, AFolderThatIsAFileTakesNoPreset)
{
    // A regular file where the folder should be refuses new files, also for
    // a test run as root (which write permissions would not stop).
    TestHelpers::TemporaryFolder folder;
    const auto notAFolder = folder.get().getChildFile ("Presets");
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));
    const auto before = presetBytesOf (notAFolder);

    // The path runs through a regular file, which the system reports as ENOTDIR, and that message
    // has to reach the caller.
    EXPECT_EQ (PresetFile::writePresetFile (sampleSession(), notAFolder.getChildFile ("Song.xml")).getErrorMessage(),
               juce::String (std::strerror (ENOTDIR)));
    EXPECT_EQ (presetBytesOf (notAFolder), before);
    // The one entry is the file itself: nothing was created next to it, and it was not replaced by
    // a folder.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

//==============================================================================
TEST (Base64TextTest, DecodeRefusesMalformedText)
{
    // Valid text is one to ten decimal digits, a dot, then exactly as many base-64 digits as the
    // bytes need, rounded up: 3 bytes take 4 digits and 0 bytes take none. The count must fit a
    // signed 32-bit int, so 4000000000 is refused although it has only ten digits. Signs, spaces,
    // padding and line ends are refused wherever they stand.
    const char* const cases[] = {
        "",
        "abc",
        ".",
        ".AAAA",
        "-1.AAAA",
        "+5.AAAAAAAA",
        " 3.AAAA",
        "3 .AAAA",
        "0x3.AAAA",
        "4000000000.AB",
        "2147483648.",
        "2147483647.",                  // a count the digits cannot fill
        "3.AAA",                        // one digit short
        "3.AAAAA",                      // one digit too many: no silent truncation
        "0.A",
        "3.AA=A",
        "3.AA A",
        "3.AA-A",
        "3.AAAA\n",
        "00000000001.AA",               // 11 count digits
        "1\xc3\xa9.AA",
    };

    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        // Nine old bytes show that a refusal empties the block, so a caller never mistakes earlier
        // content for the decoded state.
        juce::MemoryBlock out ("left over", 9);
        EXPECT_FALSE (Base64Text::decode (juce::String::fromUTF8 (text), out));
        EXPECT_EQ (out.getSize(), 0u);
    }
}

TEST (Base64TextTest, DecodeAcceptsWellFormedText)
{
    struct Case
    {
        const char* text;
        std::vector<juce::uint8> bytes;
    };

    // Each digit carries six bits, the lowest first. In "1.+C" the + is 63 and the C is 3, and 63
    // + 3 * 64 = 255. In "1..." the first dot ends the count and the other two are zero digits.
    // Leading zeros in the count are allowed up to ten digits.
    const Case cases[] = {
        { "0.", {} },
        { "1...", { 0x00 } },                         // '.' is also the digit 0
        { "1.+C", { 0xff } },
        { "0000000003.++++", { 0xff, 0xff, 0xff } },  // 10 count digits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::MemoryBlock out ("left over", 9);
        ASSERT_TRUE (Base64Text::decode (c.text, out));
        EXPECT_EQ (out, juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
    }
}

TEST (Base64TextTest, EncodeDecodeRoundTrips)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (5);

    // The sizes cover the empty block and all three remainders by 3, which decide how many bits of
    // the last digit are used.
    for (int size = 0; size <= 300; ++size)
    {
        juce::MemoryBlock block ((size_t) size);

        for (int i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        const auto text = Base64Text::encode (block);
        // The encoder must produce the same text as the framework's own method, so states written
        // either way are interchangeable. The round trip alone would also accept a private format.
        EXPECT_EQ (text, block.toBase64Encoding());

        juce::MemoryBlock decoded;
        ASSERT_TRUE (Base64Text::decode (text, decoded)) << size << ": " << text;
        EXPECT_EQ (decoded, block) << size;
    }
}
