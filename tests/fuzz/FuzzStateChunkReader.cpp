// A host hands the plug-in whatever state chunk it kept, from any version or
// from another plug-in. The input is such a chunk. A refused chunk must leave
// what it was read into alone; what was read must be written and read back
// unchanged, and so must the session it carries.
#include "FuzzSupport.h"

#include "engine/Base64Text.h"
#include "engine/PresetFile.h"
#include "engine/StateChunk.h"

namespace
{
    // A field added to StateChunkContents has to be added here too, or its loss goes unseen. The
    // macro values are compared with ==, so a NaN that the reader let through would count as a
    // change.
    bool operator== (const StateChunkContents& a, const StateChunkContents& b)
    {
        return a.sessionName == b.sessionName && a.currentPresetFile == b.currentPresetFile
            && a.selectedTabIndex == b.selectedTabIndex && a.sendGeneratedMidiToHost == b.sendGeneratedMidiToHost
            && a.midiThruEnabled == b.midiThruEnabled && a.sessionDataXmlBase64 == b.sessionDataXmlBase64
            && a.hasMacroValues == b.hasMacroValues && a.macroValues == b.macroValues;
    }

    // This text stands for the session in the comparisons below, so they see only what
    // createPresetXml writes.
    juce::String textOf (const SessionState& session)
    {
        return PresetFile::createPresetXml (session)->toString();
    }

    // Must give the same session on each call, because the target compares a fresh one with text
    // kept from an earlier call.
    SessionState seedSession()
    {
        SessionState session;
        session.name = "Chunk Set";
        session.hostTempoBpm = 140.0;

        TabState tab;
        tab.index = 0;
        tab.type = 2;
        tab.tabName = "Comp";
        tab.hasPlugin = true;
        tab.identity.pluginName = "Comp";
        tab.identity.pluginFormatName = "VST3";
        tab.identity.pluginPath = "/usr/lib/vst3/Comp.vst3";
        // The length 5 leaves out the closing zero.
        tab.identity.pluginState = Base64Text::encode (juce::MemoryBlock ("state", 5));
        session.tabs.add (tab);

        MacroMapping mapping;
        mapping.macroIndex = 5;
        mapping.label = "Threshold";
        mapping.parameterIndex = 2;
        session.macroMappings.add (mapping);
        return session;
    }

    // Filled with values that are easy to tell from a blank object, so a reader that clears or
    // partly fills its target before refusing is caught. 0.5 is exact in binary, so == is
    // reliable.
    StateChunkContents sentinel()
    {
        StateChunkContents c;
        c.sessionName = "untouched";
        c.currentPresetFile = "/untouched.xml";
        c.selectedTabIndex = 7;
        c.sendGeneratedMidiToHost = false;
        c.midiThruEnabled = true;
        c.sessionDataXmlBase64 = "3.abcd";
        c.hasMacroValues = false;
        c.macroValues.fill (0.5f);
        return c;
    }

    // Three chunks: one with a filled session, one with an encoded blank session, and one whose
    // session text is empty.
    void writeSeeds (const juce::File& folder)
    {
        StateChunkContents contents;
        contents.sessionName = "Chunk Set";
        contents.currentPresetFile = "/presets/Chunk Set.xml";
        contents.selectedTabIndex = 0;
        contents.sessionDataXmlBase64 = StateChunk::encodeSession (seedSession());
        // Macro 5 is the one the seed session maps.
        contents.macroValues[5] = 0.25f;
        contents.macroValues[127] = 1.0f;

        juce::MemoryBlock chunk;
        StateChunk::write (contents, chunk);
        FuzzSupport::writeSeed (folder, "session.bin", chunk);

        // Starts over from defaults, so the names and macro values of the first seed do not leak
        // into the next two.
        contents = {};
        contents.sessionDataXmlBase64 = StateChunk::encodeSession (SessionState());
        // Emptied before each further write, so a seed cannot carry bytes of the chunk before it.
        chunk.reset();
        StateChunk::write (contents, chunk);
        FuzzSupport::writeSeed (folder, "empty-session.bin", chunk);

        contents.sessionDataXmlBase64 = {};
        chunk.reset();
        StateChunk::write (contents, chunk);
        FuzzSupport::writeSeed (folder, "no-session.bin", chunk);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::makeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Read straight into the filled object, so that a refusal can be compared with a fresh
    // sentinel.
    auto contents = sentinel();

    if (! StateChunk::read (data, size, contents))
    {
        FuzzSupport::check (contents == sentinel(), "a refused chunk changed what it was read into");
        return 0;
    }

    juce::MemoryBlock chunk;
    StateChunk::write (contents, chunk);
    // The comparison is between contents, not bytes, so a chunk laid out differently from what
    // write produces may still pass.
    StateChunkContents again;
    FuzzSupport::check (StateChunk::read (chunk.getData(), chunk.getSize(), again),
                        "a chunk that was read cannot be read again once written");
    FuzzSupport::check (again == contents, "a chunk changed when written and read again");

    // Kept across inputs, as it does not depend on the input.
    static const auto untouched = textOf (seedSession());
    auto session = seedSession();

    // The chunk may be sound while the session text in it is empty or damaged. That is no failure,
    // but the session passed in must then be as it was.
    if (! StateChunk::decodeSession (contents.sessionDataXmlBase64, session))
    {
        FuzzSupport::check (textOf (session) == untouched, "a refused session changed the session");
        return 0;
    }

    // Starts blank, so whatever it holds afterwards came through the encoded text.
    SessionState sessionAgain;
    FuzzSupport::check (StateChunk::decodeSession (StateChunk::encodeSession (session), sessionAgain),
                        "a session that was decoded cannot be decoded again once encoded");
    FuzzSupport::check (textOf (sessionAgain) == textOf (session), "a session changed when encoded and decoded again");
    return 0;
}
