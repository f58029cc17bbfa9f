#include "AtomicFile.h"

#include <cstdio>

namespace AtomicFile
{
    bool replaceWith (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        const juce::TemporaryFile temporary (target);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return std::rename (temporary.getFile().getFullPathName().toRawUTF8(),
                            target.getFullPathName().toRawUTF8()) == 0;
    }

    bool replaceWithXml (const juce::File& target, const juce::XmlElement& element)
    {
        juce::MemoryOutputStream text;
        element.writeTo (text, juce::XmlElement::TextFormat());
        return replaceWith (target, text.getMemoryBlock());
    }
}
