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

        // The stream's flush ignores a short write (a full disk, a file size
        // limit), which would put a truncated file in place of a good one.
        if (temporary.getFile().getSize() != (juce::int64) bytes.getSize())
            return false;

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
