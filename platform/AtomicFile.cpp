#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace AtomicFile
{
    namespace
    {
        const juce::String temporaryPrefix { ".svi-write-" };
        const juce::String temporarySuffix { ".tmp" };
        constexpr int temporaryDigits = 16;

        // The name leaves out the target's, so a target name near the
        // system's length limit still gets a temporary.
        juce::File makeTemporaryName (const juce::File& target)
        {
            juce::Random random;
            const auto digits = juce::String::toHexString (random.nextInt64()).paddedLeft ('0', temporaryDigits)
                                    .getLastCharacters (temporaryDigits);
            return target.getSiblingFile (temporaryPrefix + digits + temporarySuffix);
        }

        void removeStaleTemporaries (const juce::File& folder)
        {
            const auto staleBefore = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (staleTemporaryAgeSeconds);

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                if (isTemporaryName (entry.getFile().getFileName()) && entry.getModificationTime() < staleBefore)
                    entry.getFile().deleteFile();
        }

        bool writeAndClose (int fd, const juce::MemoryBlock& bytes)
        {
            const auto ok = writeAll (fd, bytes.getData(), bytes.getSize()) && ::fsync (fd) == 0;
            return ::close (fd) == 0 && ok;
        }
    }

    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        size_t written = 0;

        while (written < size)
        {
            const auto n = ::write (fd, bytes + written, size - written);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            written += (size_t) n;
        }

        return true;
    }

    bool isTemporaryName (const juce::String& fileName)
    {
        if (! (fileName.startsWith (temporaryPrefix) && fileName.endsWith (temporarySuffix)))
            return false;

        const auto digits = fileName.substring (temporaryPrefix.length(), fileName.length() - temporarySuffix.length());
        return digits.length() == temporaryDigits && digits.containsOnly ("0123456789abcdef");
    }

    bool replaceWith (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        removeStaleTemporaries (target.getParentDirectory());

        // A file of our own, never one another writer has open.
        juce::File temporary;
        auto fd = -1;

        for (int attempt = 0; attempt < 4 && fd < 0; ++attempt)
        {
            temporary = makeTemporaryName (target);
            fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (fd < 0 && errno != EEXIST)
                break;
        }

        if (fd < 0)
            return false;

        if (! writeAndClose (fd, bytes))
        {
            temporary.deleteFile();
            return false;
        }

        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            temporary.deleteFile();
            return false;
        }

        return true;
    }

    bool replaceWithXml (const juce::File& target, const juce::XmlElement& element)
    {
        juce::MemoryOutputStream text;
        element.writeTo (text, juce::XmlElement::TextFormat());
        return replaceWith (target, text.getMemoryBlock());
    }
}
