#include "StateChunk.h"

#include "Base64Text.h"
#include "PresetFile.h"
#include "SafeXml.h"

#include <cmath>

namespace StateChunk
{
    namespace
    {
        const char* const stateTag = "SELVARAN_STATE";
        const char* const macroValuesTag = "MacroValues";
        const char* const macroTag = "Macro";
        constexpr juce::uint32 binaryXmlMagic = 0x21324356;
        constexpr size_t headerSize = 8;

        // Only the macros away from 0 are written: most chunks carry few.
        void writeMacroValues (const StateChunkContents& contents, juce::XmlElement& xml)
        {
            if (! contents.hasMacroValues)
                return;

            auto* values = xml.createNewChildElement (macroValuesTag);

            for (int i = 0; i < (int) contents.macroValues.size(); ++i)
            {
                if (contents.macroValues[(size_t) i] != 0.0f)
                {
                    auto* macro = values->createNewChildElement (macroTag);
                    macro->setAttribute ("index", i);
                    macro->setAttribute ("value", (double) contents.macroValues[(size_t) i]);
                }
            }
        }

        // A value outside 0..1 is clamped; one without a valid index or a
        // number is skipped.
        void readMacroValues (const juce::XmlElement& xml, StateChunkContents& contents)
        {
            const auto* values = xml.getChildByName (macroValuesTag);
            contents.hasMacroValues = values != nullptr;

            if (values == nullptr)
                return;

            for (const auto* macro : values->getChildWithTagNameIterator (macroTag))
            {
                const auto index = macro->getIntAttribute ("index", -1);
                const auto value = macro->getDoubleAttribute ("value", std::nan (""));

                if (juce::isPositiveAndBelow (index, (int) contents.macroValues.size()) && ! std::isnan (value))
                    contents.macroValues[(size_t) index] = (float) juce::jlimit (0.0, 1.0, value);
            }
        }
    }

    void write (const StateChunkContents& contents, juce::MemoryBlock& out)
    {
        juce::XmlElement xml (stateTag);
        xml.setAttribute ("sessionName", contents.sessionName);
        xml.setAttribute ("currentPresetFile", contents.currentPresetFile);
        xml.setAttribute ("selectedTabIndex", contents.selectedTabIndex);
        xml.setAttribute ("sendGeneratedMidiToHost", contents.sendGeneratedMidiToHost ? 1 : 0);
        xml.setAttribute ("midiThruEnabled", contents.midiThruEnabled ? 1 : 0);
        xml.setAttribute ("sessionDataXmlBase64", contents.sessionDataXmlBase64);
        writeMacroValues (contents, xml);

        {
            juce::MemoryOutputStream stream (out, false);
            stream.writeInt ((int) binaryXmlMagic);
            stream.writeInt (0);
            xml.writeTo (stream, juce::XmlElement::TextFormat().singleLine());
            stream.writeByte (0);
        }

        // The length counts the text only, not the header or the zero byte.
        const auto textLength = (juce::uint32) (out.getSize() - headerSize - 1);
        auto* length = static_cast<juce::uint8*> (out.getData()) + 4;

        for (int i = 0; i < 4; ++i)
            length[i] = (juce::uint8) (textLength >> (8 * i));
    }

    bool read (const void* data, size_t size, StateChunkContents& contents)
    {
        if (data == nullptr || size <= headerSize)
            return false;

        auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
            return false;

        // The framework's reader would parse whatever part of the text is
        // there; a cut-off chunk is refused instead.
        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (textLength == 0 || textLength > size - headerSize)
            return false;

        const auto xml = SafeXml::parse (bytes + headerSize, textLength);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTag))
            return false;

        StateChunkContents read;
        read.sessionName = xml->getStringAttribute ("sessionName");
        read.currentPresetFile = xml->getStringAttribute ("currentPresetFile").trim();
        read.selectedTabIndex = xml->getIntAttribute ("selectedTabIndex", 0);
        read.sendGeneratedMidiToHost = xml->getBoolAttribute ("sendGeneratedMidiToHost", true);
        read.midiThruEnabled = xml->getBoolAttribute ("midiThruEnabled", false);
        read.sessionDataXmlBase64 = xml->getStringAttribute ("sessionDataXmlBase64");
        readMacroValues (*xml, read);
        contents = std::move (read);
        return true;
    }

    juce::String encodeSession (const SessionState& session)
    {
        juce::MemoryOutputStream text;
        PresetFile::createPresetXml (session)->writeTo (text, juce::XmlElement::TextFormat());
        return Base64Text::encode (text.getMemoryBlock());
    }

    bool decodeSession (const juce::String& base64, SessionState& session)
    {
        juce::MemoryBlock bytes;

        if (! Base64Text::decode (base64, bytes))
            return false;

        const auto xml = SafeXml::parse (bytes.getData(), bytes.getSize());

        if (xml == nullptr)
            return false;

        SessionState fresh;
        juce::StringArray warnings;

        if (! PresetFile::readPresetXml (*xml, fresh, warnings))
            return false;

        session = std::move (fresh);
        return true;
    }
}
