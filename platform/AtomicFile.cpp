#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

        juce::Result failure (int error)
        {
            return juce::Result::fail (juce::String::fromUTF8 (std::strerror (error)));
        }

        // A file of our own beside the target, never one another writer has
        // open; -1 with errno set when none can be made.
        int openTemporary (const juce::File& target, juce::File& temporary)
        {
            auto fd = -1;

            for (int attempt = 0; attempt < 4 && fd < 0; ++attempt)
            {
                temporary = makeTemporaryName (target);
                fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

                if (fd < 0 && errno != EEXIST)
                    break;
            }

            return fd;
        }

        // 0, or the errno of the step that failed; the descriptor is closed.
        int writeAndClose (int fd, const void* data, size_t size, bool sync)
        {
            // A write that takes no bytes sets no errno: the disk is full.
            errno = 0;
            auto error = 0;

            if (! writeAll (fd, data, size))
                error = errno != 0 ? errno : ENOSPC;
            else if (sync && ::fsync (fd) != 0)
                error = errno;

            // Some file systems (NFS) tell of a full disk only here.
            if (::close (fd) != 0 && error == 0)
                error = errno;

            return error;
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

    juce::Array<juce::File> removeStaleTemporaries (const juce::File& folder, bool includeSubFolders)
    {
        const auto staleBefore = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (staleTemporaryAgeSeconds);
        juce::Array<juce::File> removed;

        // Links are not followed: what lies elsewhere is not ours to clean.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, includeSubFolders, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
            if (isTemporaryName (entry.getFile().getFileName()) && entry.getModificationTime() < staleBefore)
                if (entry.getFile().deleteFile())
                    removed.add (entry.getFile());

        return removed;
    }

    juce::Result replaceWith (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        removeStaleTemporaries (target.getParentDirectory(), false);

        juce::File temporary;
        const auto fd = openTemporary (target, temporary);

        if (fd < 0)
            return failure (errno);

        if (const auto error = writeAndClose (fd, bytes.getData(), bytes.getSize(), true); error != 0)
        {
            temporary.deleteFile();
            return failure (error);
        }

        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            const auto error = errno;
            temporary.deleteFile();
            return failure (error);
        }

        return juce::Result::ok();
    }

    juce::Result replaceWithXml (const juce::File& target, const juce::XmlElement& element)
    {
        juce::MemoryOutputStream text;
        element.writeTo (text, juce::XmlElement::TextFormat());
        return replaceWith (target, text.getMemoryBlock());
    }

    juce::Result probeWritable (const juce::File& folder)
    {
        juce::File temporary;
        const auto fd = openTemporary (folder.getChildFile ("probe"), temporary);

        if (fd < 0)
            return failure (errno);

        static constexpr char probeText[] = "SVI write check\n";
        const auto error = writeAndClose (fd, probeText, sizeof (probeText) - 1, false);
        temporary.deleteFile();
        return error == 0 ? juce::Result::ok() : failure (error);
    }
}
