#pragma once

#include "SessionState.h"

#include <juce_core/juce_core.h>

#include <memory>

// A session as the XML document of a preset file (also the session payload of
// the state chunk). Plain functions: they know nothing of the engine.
namespace PresetFile
{
    std::unique_ptr<juce::XmlElement> createPresetXml (const SessionState& session);

    // False, with the session as it was, when the root is not a preset.
    // Otherwise the session is replaced by what the document says, values
    // brought into their ranges. The warnings are only emptied: restore
    // warnings come from the restore itself.
    bool readPresetXml (const juce::XmlElement& element, SessionState& session, juce::StringArray& warnings);

    // Written beside the target and renamed over it; a failure leaves an
    // existing file as it was and says why (the system's text for the error).
    juce::Result writePresetFile (const SessionState& session, const juce::File& file);
    // False when the file cannot be read (the reason says why: not a regular
    // file, too large, the system's text), is not XML or is no preset.
    bool readPresetFile (const juce::File& file, SessionState& session, juce::StringArray& warnings,
                         juce::String* reason = nullptr);

    juce::String tabTypeToName (int type);
    int tabTypeFromName (const juce::String& text);
}
