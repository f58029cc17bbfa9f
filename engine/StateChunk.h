#pragma once

#include "SessionState.h"

#include <juce_core/juce_core.h>

#include <array>

// What the processor's state chunk carries besides the session itself.
struct StateChunkContents
{
    juce::String sessionName;
    juce::String currentPresetFile;
    juce::int32 selectedTabIndex = 0;
    bool sendGeneratedMidiToHost = true;
    bool midiThruEnabled = false;
    juce::String sessionDataXmlBase64;

    // The macros' values as the host last saw them; the session holds the
    // mappings, not the values. Written as a child element, so readers that
    // do not know it ignore it. A chunk with it gives 0 for every macro it
    // does not list (the writer leaves those at 0 out); a chunk without it,
    // as written before the values travelled in it, reads with
    // hasMacroValues false and all 0: the values are not known.
    bool hasMacroValues = true;
    std::array<float, MacroMappingList::numMacros> macroValues {};
};

// The state chunk's own form, without the processor. The outer form is the
// framework's binary XML (as copyXmlToBinary / getXmlFromBinary) made here
// with juce_core alone.
namespace StateChunk
{
    void write (const StateChunkContents& contents, juce::MemoryBlock& out);

    // False, with contents untouched, for anything but that form with one
    // SELVARAN_STATE element (name in any case). Safe for any bytes.
    bool read (const void* data, size_t size, StateChunkContents& contents);

    // The session's preset document, as XML text in base-64.
    juce::String encodeSession (const SessionState& session);
    bool decodeSession (const juce::String& base64, SessionState& session);
}
