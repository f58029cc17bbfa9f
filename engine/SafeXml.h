#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// XML from outside (presets, host state chunks, settings, pointer maps, the
// load marker) parsed only when the framework's parser can take it safely:
// valid UTF-8, nothing but the plain forms our writers produce (no document
// type, so no outside files; no processing instruction inside an element,
// on which the parser loops for ever), and elements nested no deeper than
// our documents ever are (the parser recurses once per level).
namespace SafeXml
{
    std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

    // Null for a file that is missing, unreadable, not a regular file, too
    // large (platform/RegularFile.h) or refused as above; the reason, when
    // asked for, says which ("not well-formed XML" for the last).
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String* reason = nullptr);

    // What parseFile and the other readers say of a file they read whole
    // but could not take as XML.
    inline const juce::String notXmlReason { "not well-formed XML" };
}
