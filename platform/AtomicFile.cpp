#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace AtomicFile
{
    namespace
    {
        // Plain writes, no sync: the framework's stream syncs on every flush.
        bool writeUnsynced (const juce::File& file, const juce::MemoryBlock& bytes)
        {
            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;

            auto* data = static_cast<const char*> (bytes.getData());
            size_t written = 0;

            while (written < bytes.getSize())
            {
                const auto n = ::write (fd, data + written, bytes.getSize() - written);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    break;

                written += (size_t) n;
            }

            return ::close (fd) == 0 && written == bytes.getSize();
        }
    }

    bool replaceWith (const juce::File& target, const juce::MemoryBlock& bytes, Durability durability)
    {
        const juce::TemporaryFile temporary (target);

        if (durability == Durability::processCrash)
        {
            if (! writeUnsynced (temporary.getFile(), bytes))
                return false;
        }
        else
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

    bool replaceWithXml (const juce::File& target, const juce::XmlElement& element, Durability durability)
    {
        juce::MemoryOutputStream text;
        element.writeTo (text, juce::XmlElement::TextFormat());
        return replaceWith (target, text.getMemoryBlock(), durability);
    }
}
