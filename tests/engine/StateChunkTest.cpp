// The state chunk's binary form and the session it carries.

#include "engine/Base64Text.h"
#include "engine/PresetFile.h"
#include "engine/StateChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{
    // Builds contents whose values strain the text form: a name with a two-byte character, quotes
    // and markup signs, and a value in the first and the last macro. The other 126 macros keep
    // what the type starts them with. Tests compare against a fresh copy of this, so it has to
    // give equal contents on each call.
    StateChunkContents sampleContents()
    {
        StateChunkContents c;
        c.sessionName = juce::String::fromUTF8 ("Song \xc3\xa9 \"1\" <&>");
        c.currentPresetFile = "Presets/Live Set.xml";
        c.selectedTabIndex = 3;
        c.sendGeneratedMidiToHost = false;
        c.midiThruEnabled = true;
        c.sessionDataXmlBase64 = "3.AAAA";
        // 0.3 has no exact float, so a round trip that lost digits in the text would show up in
        // the exact comparison.
        c.macroValues[0] = 0.3f;
        c.macroValues[127] = 1.0f;
        return c;
    }

    // The framework's binary XML around any bytes, with the length adjusted.
    juce::MemoryBlock blockWith (const std::string& text, juce::uint32 magic = 0x21324356, int lengthAdjust = 0)
    {
        // Layout: four bytes of magic, four bytes of length, both little-endian, then the text and
        // one zero byte. The length counts the text alone, so a text of 33 bytes gives a block of
        // 42.
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        // The adjustment changes only the declared length. The text itself is written whole, which
        // lets a test make header and content disagree.
        out.writeInt ((int) text.size() + lengthAdjust);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Compares field by field with EXPECT, so one run reports each difference instead of stopping
    // at the first. Macro values must be equal bit for bit in effect, with no tolerance, and they
    // are compared even when both sides say they are not known.
    void expectSameContents (const StateChunkContents& a, const StateChunkContents& b)
    {
        EXPECT_EQ (a.sessionName, b.sessionName);
        EXPECT_EQ (a.currentPresetFile, b.currentPresetFile);
        EXPECT_EQ (a.selectedTabIndex, b.selectedTabIndex);
        EXPECT_EQ (a.sendGeneratedMidiToHost, b.sendGeneratedMidiToHost);
        EXPECT_EQ (a.midiThruEnabled, b.midiThruEnabled);
        EXPECT_EQ (a.sessionDataXmlBase64, b.sessionDataXmlBase64);
        EXPECT_EQ (a.hasMacroValues, b.hasMacroValues);
        for (size_t i = 0; i < a.macroValues.size(); ++i)
            EXPECT_EQ (a.macroValues[i], b.macroValues[i]) << "macro " << i;
    }

    // Two tabs, one with a plug-in and one without, plus a mapping that points at the first. Each
    // tab's index equals its position in the array, and the selected tab is the second, so a
    // selection that fell back to 0 would be noticed.
    SessionState sampleChunkSession()
    {
        SessionState session;
        session.name = "Song";
        session.selectedTabIndex = 1;

        TabState synth;
        synth.index = 0;
        synth.type = 1;
        synth.tabName = "Lead";
        synth.midiAssignments = { "MIDI Ch: 4" };
        synth.hasPlugin = true;
        synth.identity.pluginName = "Lead";
        synth.identity.pluginPath = "/usr/lib/vst3/Lead.vst3";
        // The number before the dot is the size in bytes: eight characters of six bits each make
        // 48 bits, which is 6 bytes.
        synth.identity.pluginState = "6.AAAAAAAA";
        synth.identity.isInstrument = true;
        session.tabs.add (synth);

        TabState empty;
        empty.index = 1;
        empty.tabName = "Empty";
        session.tabs.add (empty);

        MacroMapping m;
        m.macroIndex = 9;
        m.tabIndex = 0;
        m.parameterIndex = 2;
        session.macroMappings.add (m);
        return session;
    }

    // Encodes the bytes as they stand, without the terminator. Taking a plain char pointer keeps
    // invalid UTF-8 such as a lone 0xff intact, which a detour through juce::String might not.
    juce::String base64Of (const char* bytes)
    {
        return Base64Text::encode (juce::MemoryBlock (bytes, std::strlen (bytes)));
    }
}

//==============================================================================
TEST (StateChunkTest, WriteGivesTheFrameworksBinaryForm)
{
    const auto contents = sampleContents();
    // The 39 characters and their terminator make 40 bytes of earlier content. The write has to
    // replace them, since appending would break the comparison with the framework's block.
    juce::MemoryBlock block ("old content that is longer than nothing", 40);
    StateChunk::write (contents, block);

    // The same element through the framework's own writer.
    juce::XmlElement xml ("SELVARAN_STATE");
    xml.setAttribute ("sessionName", contents.sessionName);
    xml.setAttribute ("currentPresetFile", contents.currentPresetFile);
    xml.setAttribute ("selectedTabIndex", contents.selectedTabIndex);
    // The flags are stored as the numbers 0 and 1, not as words, and the byte comparison below
    // holds the writer to that.
    xml.setAttribute ("sendGeneratedMidiToHost", 0);
    xml.setAttribute ("midiThruEnabled", 1);
    xml.setAttribute ("sessionDataXmlBase64", contents.sessionDataXmlBase64);
    auto* macros = xml.createNewChildElement ("MacroValues");
    // Only the two macros that were set get an element here. The blocks can match only if the
    // writer leaves out macros at 0.
    for (const auto index : { 0, 127 })
    {
        auto* macro = macros->createNewChildElement ("Macro");
        macro->setAttribute ("index", index);
        // The float is widened to double before it becomes text, so the digits after 0.3 include
        // the float's rounding and the writer has to produce the same ones.
        macro->setAttribute ("value", (double) contents.macroValues[(size_t) index]);
    }
    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (xml, framework);

    EXPECT_EQ (block, framework);

    // Must stop the test when it fails: the reads below need the header and the last byte, and the
    // unsigned size minus 9 would wrap round for a shorter block.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    // The element has to stay on a single line, with a space instead of a line break after the
    // declaration.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <SELVARAN_STATE sessionName="));

    const auto parsed = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (parsed, nullptr);
    juce::StringArray names;
    for (int i = 0; i < parsed->getNumAttributes(); ++i)
        names.add (parsed->getAttributeName (i));
    // StringArray equality minds the order, so this fixes the sequence of the attributes as well
    // as their names.
    EXPECT_EQ (names, juce::StringArray ({ "sessionName", "currentPresetFile", "selectedTabIndex",
                                           "sendGeneratedMidiToHost", "midiThruEnabled", "sessionDataXmlBase64" }));
}

TEST (StateChunkTest, ReadGivesBackWhatWasWritten)
{
    // The macro values: some set, all known to be 0 (an empty element), not known.
    for (const int macros : { 0, 1, 2 })
    {
        SCOPED_TRACE (macros);
        // Rounds 0 and 2 run with true, round 1 with false. The two MIDI flags get opposite
        // values, so a reader that swapped them would fail in each round.
        const auto flags = macros != 1;
        auto written = sampleContents();
        written.sendGeneratedMidiToHost = flags;
        written.midiThruEnabled = ! flags;
        // A negative index has to survive as it is: the chunk carries the number and does not
        // correct it.
        written.selectedTabIndex = flags ? 0 : -4;

        if (macros > 0)
            written.macroValues.fill (0.0f);
        // Round 1 has values that are all 0 but known, round 2 the same zeros but not known. Only
        // this flag tells the two apart after reading.
        written.hasMacroValues = macros < 2;

        juce::MemoryBlock block;
        StateChunk::write (written, block);

        StateChunkContents read;
        ASSERT_TRUE (StateChunk::read (block.getData(), block.getSize(), read));
        expectSameContents (read, written);
    }
}

TEST (StateChunkTest, ReadsTheFrameworksBlocksAndDefaults)
{
    // A block made by the framework, with one attribute and a padded preset path.
    juce::XmlElement xml ("selvaran_state");
    xml.setAttribute ("currentPresetFile", "  Presets/A.xml \t");
    // The root element is in lower case here while the writer uses capitals, so a successful read
    // also shows that the case of its name does not matter.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);

    // Starts from filled contents whose flags are the opposite of the expected defaults. An
    // attribute that is missing must therefore be set to its default, not left alone: the tab
    // index goes from 3 to 0.
    auto read = sampleContents();
    ASSERT_TRUE (StateChunk::read (block.getData(), block.getSize(), read));
    EXPECT_EQ (read.sessionName, "");
    EXPECT_EQ (read.currentPresetFile, "Presets/A.xml");
    EXPECT_EQ (read.selectedTabIndex, 0);
    EXPECT_TRUE (read.sendGeneratedMidiToHost);
    EXPECT_FALSE (read.midiThruEnabled);
    EXPECT_EQ (read.sessionDataXmlBase64, "");

    // A chunk from before the macro values were kept: they are not known.
    EXPECT_FALSE (read.hasMacroValues);
    // The sample had 0.3 and 1.0 in the first and last macro, so old values have to be cleared
    // even though the chunk says nothing about macros.
    for (size_t i = 0; i < read.macroValues.size(); ++i)
        EXPECT_EQ (read.macroValues[i], 0.0f) << "macro " << i;
}

TEST (StateChunkTest, MacroValuesReadOnlyWhatFits)
{
    struct Case
    {
        const char* name;
        const char* entry;  // one child of MacroValues
        int index;          // the macro it should set, -1 none
        float value;
    };

    // Index 127 and index 128 stand on either side of the upper limit. A value out of range is
    // pulled in, 7 becoming 1, while an entry with an unusable index or value is skipped without
    // failing the whole read.
    const Case cases[] {
        { "a value between 0 and 1", "<Macro index=\"5\" value=\"0.1\"/>", 5, 0.1f },
        { "the last macro", "<Macro index=\"127\" value=\"0.5\"/>", 127, 0.5f },
        { "above 1 is clamped", "<Macro index=\"5\" value=\"7\"/>", 5, 1.0f },
        { "below 0 is clamped", "<Macro index=\"5\" value=\"-2\"/>", 5, 0.0f },
        { "an index beyond the macros", "<Macro index=\"128\" value=\"0.5\"/>", -1, 0.0f },
        { "a negative index", "<Macro index=\"-1\" value=\"0.5\"/>", -1, 0.0f },
        { "no index", "<Macro value=\"0.5\"/>", -1, 0.0f },
        { "no value", "<Macro index=\"5\"/>", -1, 0.0f },
        { "not a number", "<Macro index=\"5\" value=\"nan\"/>", -1, 0.0f },
        { "another element name", "<Value index=\"5\" value=\"0.5\"/>", -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = std::string ("<SELVARAN_STATE><MacroValues>") + c.entry + "</MacroValues></SELVARAN_STATE>";
        const auto block = blockWith (text);

        StateChunkContents read;
        // Cleared beforehand, so that the true expected below can only come from the read. The
        // MacroValues element alone decides it, even if its one entry is skipped.
        read.hasMacroValues = false;
        ASSERT_TRUE (StateChunk::read (block.getData(), block.getSize(), read));
        EXPECT_TRUE (read.hasMacroValues);

        // Checks all macros, not just the target, to catch a value landing in the wrong place.
        // With an expected index of -1 no macro matches, so all must be 0.
        for (int i = 0; i < (int) read.macroValues.size(); ++i)
            EXPECT_EQ (read.macroValues[(size_t) i], i == c.index ? c.value : 0.0f) << "macro " << i;
    }
}

TEST (StateChunkTest, MalformedBlocksChangeNothing)
{
    const std::string good ("<SELVARAN_STATE sessionName=\"x\"/>");
    const auto goodLength = (int) good.size();

    // Opens 100000 elements inside the root and closes none. The reader has to refuse this without
    // using up the stack, as a parser that calls itself once per level could.
    std::string deep ("<SELVARAN_STATE>");
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    auto truncated = blockWith (good);
    // Removes the zero byte and the last two bytes of text. The header still declares 33 bytes,
    // but only 31 are left.
    truncated.setSize (truncated.getSize() - 3);

    // The good text is 33 bytes in a block of 42. A length raised by 2 asks for 35 after the
    // 8-byte header, one more than the block holds, while raising it by 1 would merely take in the
    // zero byte. Lowering it by 34 stores -1, which reads as 4294967295 when unsigned, so a check
    // that adds the header size in 32 bits would wrap.
    const Case cases[] = {
        { "empty", {} },
        { "size 7", juce::MemoryBlock ("\x56\x43\x32\x21\x01\x00\x00", 7) },
        { "header only", juce::MemoryBlock ("\x56\x43\x32\x21\x00\x00\x00\x00", 8) },
        { "wrong magic", blockWith (good, 0x21324357) },
        { "length 0", blockWith (good, 0x21324356, -goodLength) },
        { "length beyond the block", blockWith (good, 0x21324356, 2) },
        { "length near 4 GB", blockWith (good, 0x21324356, -goodLength - 1) },
        { "text cut off", truncated },
        { "other element", blockWith ("<SELVARAN_STATES sessionName=\"x\"/>") },
        { "not XML", blockWith ("SELVARAN_STATE") },
        { "not UTF-8", blockWith ("<SELVARAN_STATE sessionName=\"\xff\"/>") },
        { "nested too deep", blockWith (deep) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Filled before the read, so a reader that stored some fields and then gave up would be
        // caught by the comparison.
        auto contents = sampleContents();
        EXPECT_FALSE (StateChunk::read (c.block.getData(), c.block.getSize(), contents));
        expectSameContents (contents, sampleContents());
    }

    StateChunkContents contents;
    // A null pointer is refused whatever size comes with it.
    EXPECT_FALSE (StateChunk::read (nullptr, 100, contents));
}

TEST (StateChunkTest, ByteLevelSurprises)
{
    const auto block = blockWith ("<selvaran_state midiThruEnabled=\"1\"/>");

    // Every cut of a good block: refused until the whole text is there, the
    // terminating zero byte itself is not needed.
    for (size_t size = 0; size <= block.getSize(); ++size)
    {
        // The text has 37 bytes and the block 46, so sizes 0 to 44 are refused and 45 and 46
        // accepted.
        StateChunkContents contents;
        EXPECT_EQ (StateChunk::read (block.getData(), size, contents), size >= block.getSize() - 1) << size;
    }

    // Bytes after the text (a host's padding) are ignored.
    auto padded = block;
    // 0xff and 0xfe cannot occur in UTF-8, so the read succeeds only if the encoding check stops
    // at the declared length.
    padded.append ("\xff\xfe garbage", 10);
    StateChunkContents contents;
    ASSERT_TRUE (StateChunk::read (padded.getData(), padded.getSize(), contents));
    EXPECT_TRUE (contents.midiThruEnabled);

    // An invalid multi-byte character right at the end of the text.
    auto dangling = blockWith ("<SELVARAN_STATE/>\xc3");
    // 0xc3 opens a two-byte character. Passing one byte less than the block leaves out the zero,
    // so the data ends on that lead byte and a decoder that fetched the second byte would read
    // past the given size.
    EXPECT_FALSE (StateChunk::read (dangling.getData(), dangling.getSize() - 1, contents));

    // Random damage to a real chunk must never crash (the sanitizer build catches over-reads).
    juce::MemoryBlock real;
    StateChunk::write (sampleContents(), real);
    // A fixed seed makes a failing round repeatable.
    juce::Random random (3);

    for (int i = 0; i < 2000; ++i)
    {
        auto damaged = real;
        // The end of the range is exclusive, so one to four bytes are overwritten, possibly the
        // same one twice.
        for (int n = random.nextInt ({ 1, 5 }); --n >= 0;)
            damaged[random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);

        StateChunkContents ignored;
        // The size passed runs from 0 up to the whole block. The result is not checked, because
        // damage inside an attribute's text may still leave a valid chunk.
        StateChunk::read (damaged.getData(), (size_t) random.nextInt ({ 0, (int) damaged.getSize() + 1 }), ignored);
    }
}

TEST (StateChunkTest, SessionRoundTrip)
{
    const auto written = sampleChunkSession();
    const auto text = StateChunk::encodeSession (written);

    // The default text format with its declaration, as UTF-8 without a terminator.
    juce::MemoryBlock bytes;
    // Has to succeed before the last byte is looked at below, since that index needs at least one
    // byte.
    ASSERT_TRUE (Base64Text::decode (text, bytes));
    EXPECT_EQ (bytes.toString(), PresetFile::createPresetXml (written)->toString());
    EXPECT_TRUE (bytes.toString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_NE (static_cast<const char*> (bytes.getData())[bytes.getSize() - 1], 0);

    SessionState read;
    // Three tabs are there beforehand and two are expected afterwards, so decoding must replace
    // the list. Appending would give five.
    read.tabs.add (TabState());
    read.tabs.add (TabState());
    read.tabs.add (TabState());
    ASSERT_TRUE (StateChunk::decodeSession (text, read));

    EXPECT_EQ (read.name, "Song");
    EXPECT_EQ (read.selectedTabIndex, 1);
    ASSERT_EQ (read.tabs.size(), 2);
    EXPECT_EQ (read.tabs[0].tabName, "Lead");
    EXPECT_TRUE (read.tabs[0].hasPlugin);
    EXPECT_EQ (read.tabs[0].identity.pluginState, "6.AAAAAAAA");
    EXPECT_EQ (read.tabs[0].midiAssignments, juce::StringArray ({ "MIDI Ch: 4" }));
    EXPECT_FALSE (read.tabs[1].hasPlugin);
    ASSERT_EQ (read.macroMappings.size(), 1);
    EXPECT_EQ (read.macroMappings[0].macroIndex, 9);
}

TEST (StateChunkTest, BadSessionDataIsRefused)
{
    // Covers each stage that can fail: the size and dot in front, the decoded bytes as UTF-8, the
    // XML, and the root element's name. One entry claims two billion bytes for four characters,
    // which hold only three.
    const juce::String cases[] = {
        "",
        "abc",
        "-1.AAAA",
        "2000000000.AAAA",
        "0.",
        base64Of ("not XML at all"),
        base64Of ("<Other name=\"x\"/>"),
        base64Of ("<SelvaranPreset name=\"\xff\"/>"),
        base64Of ("<SelvaranPreset><Tab>"),
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        // A filled session shows that a refusal leaves the caller's name and tabs in place.
        auto session = sampleChunkSession();
        EXPECT_FALSE (StateChunk::decodeSession (text, session));
        EXPECT_EQ (session.name, "Song");
        EXPECT_EQ (session.tabs.size(), 2);
    }
}
