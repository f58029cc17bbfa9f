#pragma once

#include <juce_core/juce_core.h>

namespace AtomicFile
{
    // Writes a new file beside the target, syncs it to the disk and renames
    // it over the target.
    // rename() swaps the name in one step whether or not the target exists, so
    // a reader (or a crash) sees either the old file or the new one, whole.
    // Stale temporaries of earlier writes to the folder are removed first.
    // A failure leaves the target as it was and no temporary behind; its
    // message is the system's text for the error ("No space left on device").
    juce::Result replaceWith (const juce::File& target, const juce::MemoryBlock& bytes);

    // The framework's default XML text, written as above.
    juce::Result replaceWithXml (const juce::File& target, const juce::XmlElement& element);

    // Writes a file of a few bytes in the folder and removes it again, so
    // that a full disk or a file size limit shows as a read-only folder does
    // (for root too). The temporary's name is the writes' own.
    juce::Result probeWritable (const juce::File& folder);

    // Removes the temporaries older than staleTemporaryAgeSeconds that
    // killed writes left in the folder (and in its sub-folders); the files
    // removed.
    juce::Array<juce::File> removeStaleTemporaries (const juce::File& folder, bool includeSubFolders);

    // Writes every byte to the descriptor, again after an interruption.
    // False on a short write (a full disk, a file size limit): the caller
    // must not leave what it wrote in place of a good file.
    bool writeAll (int fd, const void* data, size_t size);

    // The new file's name while it is written: hidden, and with an extension
    // no reader takes for a preset, map or settings file, so one left by a
    // crash is never listed. Only replaceWith makes names of this pattern.
    bool isTemporaryName (const juce::String& fileName);

    // A temporary this old no longer belongs to a write in progress (one
    // takes milliseconds); a younger one may, in this or another process.
    constexpr int staleTemporaryAgeSeconds = 60;
}
