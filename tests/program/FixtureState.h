#pragma once

// Our test plug-ins' own state inside the state a preset or session keeps
// for them, read and changed by the program's scenarios.

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <memory>

namespace FixtureState
{
    // The framework's binary form of an XML element: a magic number, the
    // text's size, the text.
    inline std::unique_ptr<juce::XmlElement> xmlFromBinary (const juce::MemoryBlock& block)
    {
        if (block.getSize() < 8 || juce::ByteOrder::littleEndianInt (block.getData()) != 0x21324356)
            return {};
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
        if (size > block.getSize() - 8)
            return {};
        return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) size));
    }

    // A hosted plug-in's own state as the fixture writes it (an XML element),
    // from the base-64 text a preset keeps: the VST3 wrapper's state holds
    // the component's block, which holds the plug-in's.
    inline std::unique_ptr<juce::XmlElement> fixtureState (const juce::String& pluginState)
    {
        juce::MemoryBlock outer, component;
        if (! outer.fromBase64Encoding (pluginState))
            return {};
        const auto wrapper = xmlFromBinary (outer);
        if (wrapper == nullptr || wrapper->getChildByName ("IComponent") == nullptr
            || ! component.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText()))
            return {};
        return xmlFromBinary (component);
    }

    inline juce::MemoryBlock xmlToBinary (const juce::XmlElement& xml)
    {
        const auto text = xml.toString();
        const auto size = text.getNumBytesAsUTF8();
        juce::MemoryBlock block (size + 9, true);
        auto* d = static_cast<char*> (block.getData());
        const juce::uint32 header[] { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                      juce::ByteOrder::swapIfBigEndian ((juce::uint32) size) };
        std::memcpy (d, header, sizeof (header));
        text.copyToUTF8 (d + 8, size + 1);
        return block;
    }

    // The state text with the fixture's own element changed by the edit, as
    // a preset made elsewhere would carry it.
    inline juce::String withFixtureState (const juce::String& pluginState, const std::function<void (juce::XmlElement&)>& edit)
    {
        juce::MemoryBlock outer, component;
        if (! outer.fromBase64Encoding (pluginState))
            return {};
        auto wrapper = xmlFromBinary (outer);
        auto* element = wrapper != nullptr ? wrapper->getChildByName ("IComponent") : nullptr;
        if (element == nullptr || ! component.fromBase64Encoding (element->getAllSubText()))
            return {};
        auto own = xmlFromBinary (component);
        if (own == nullptr)
            return {};
        edit (*own);
        element->deleteAllChildElements();
        element->addTextElement (xmlToBinary (*own).toBase64Encoding());
        return xmlToBinary (*wrapper).toBase64Encoding();
    }
}
