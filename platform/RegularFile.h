#pragma once

#include <juce_core/juce_core.h>

// Files the program opens from its folders or from a user's choice, opened so
// that nothing in a file's place can stall the calling thread: a FIFO blocks
// an open until a writer (or reader) comes, a device may never answer. Only a
// regular file is read or written; anything else is refused with
// notRegularReason. The check is made on the opened descriptor, so a FIFO
// swapped in after a look at the name still cannot block.
//
// A regular file on a mount that stops answering (a dead network share) can
// still stall a read: no open flag helps against that.
namespace RegularFile
{
    inline const juce::String notRegularReason { "not a regular file" };

    // Far above anything the program writes: its largest files are the
    // settings (the session twice base-64 encoded) and presets, a few MB even
    // for sixteen tabs of plug-ins with big states. A larger file is refused
    // unread rather than taking the memory of a 32-bit process.
    constexpr juce::int64 maxReadBytes = (juce::int64) 256 * 1024 * 1024;

    // "too large (over 256 MB)" for the limit.
    juce::String tooLargeReason (juce::int64 limit = maxReadBytes);

    // Whether a link in the file's place is followed or refused as a link
    // (for a file the program alone writes, which a link never is).
    enum class Links { follow, refuse };
    inline const juce::String linkReason { "a link" };

    // The whole file when it is a regular file of at most `limit` bytes;
    // otherwise false with the reason: notRegularReason, tooLargeReason,
    // linkReason, or the system's text for a failed open or read.
    bool read (const juce::File& file, juce::MemoryBlock& bytes, juce::String& reason,
               juce::int64 limit = maxReadBytes, Links links = Links::follow);

    // Empty when the path (links followed) names a regular file; otherwise
    // why not (notRegularReason, or the system's text, such as "No such file
    // or directory" for a missing file or a broken link). Opens nothing.
    juce::String whyNotRegular (const juce::File& file);
    bool isRegular (const juce::File& file);

    // True when something is at the path (links followed) that is not a
    // regular file: a FIFO, socket, device or folder. False for a regular
    // file and for nothing at all.
    bool isSomethingElse (const juce::File& file);

    enum class OtherThing { refuse, replace };

    // A descriptor open for writing (O_WRONLY | O_CREAT | O_CLOEXEC and the
    // given flags, such as O_APPEND or O_TRUNC), never blocking on what is at
    // the path. What is there and not a regular file (with O_NOFOLLOW, a
    // link too) is refused, or removed and a new file made in its place.
    // -1 with the reason on failure.
    int openForWriting (const juce::File& file, int flags, OtherThing, juce::String& reason);
}
