#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String systemReason (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }

    // O_NONBLOCK: an open of a FIFO returns at once (for writing with no
    // reader, with ENXIO); O_NOCTTY: a terminal in the file's place never
    // becomes ours.
    constexpr int safeOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    bool isRegularDescriptor (int fd)
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    }

    class Descriptor
    {
    public:
        explicit Descriptor (int f) noexcept : fd (f) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int get() const noexcept { return fd; }

    private:
        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };
}

namespace RegularFile
{
juce::String tooLargeReason (juce::int64 limit)
{
    constexpr juce::int64 megabyte = 1024 * 1024;
    const auto size = limit >= megabyte && limit % megabyte == 0 ? juce::String (limit / megabyte) + " MB"
                                                                : juce::String (limit) + " bytes";
    return "too large (over " + size + ")";
}

juce::String whyNotRegular (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return systemReason (errno);

    return S_ISREG (info.st_mode) ? juce::String() : notRegularReason;
}

bool isRegular (const juce::File& file)
{
    return whyNotRegular (file).isEmpty();
}

bool isSomethingElse (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode);
}

bool read (const juce::File& file, juce::MemoryBlock& bytes, juce::String& reason, juce::int64 limit, Links links)
{
    bytes.reset();
    reason.clear();

    // A look first, so that no device is opened at all in the usual case;
    // the descriptor's own check below is what holds against a swap.
    if (links == Links::refuse)
    {
        struct stat info {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode))
        {
            reason = linkReason;
            return false;
        }
    }

    if (reason = whyNotRegular (file); reason.isNotEmpty())
        return false;

    const Descriptor fd (::open (file.getFullPathName().toRawUTF8(),
                                 O_RDONLY | safeOpenFlags | (links == Links::refuse ? O_NOFOLLOW : 0)));

    if (fd.get() < 0)
    {
        reason = links == Links::refuse && errno == ELOOP ? linkReason : systemReason (errno);
        return false;
    }

    struct stat info {};

    if (::fstat (fd.get(), &info) != 0)
    {
        reason = systemReason (errno);
        return false;
    }

    if (! S_ISREG (info.st_mode))
    {
        reason = notRegularReason;
        return false;
    }

    if ((juce::int64) info.st_size > limit)
    {
        reason = tooLargeReason (limit);
        return false;
    }

    // Read to the end, not to the size seen: the file may grow meanwhile,
    // and some files (those of /proc) tell no size. One byte more than the
    // size seen, so that the end shows without a second allocation.
    const auto cap = (size_t) limit + 1;
    size_t capacity = juce::jmin (cap, (size_t) info.st_size + 1), used = 0;
    bytes.setSize (capacity);

    for (;;)
    {
        if (used == capacity)
        {
            if (capacity >= cap)
            {
                reason = tooLargeReason (limit);
                bytes.reset();
                return false;
            }

            capacity = juce::jmin (cap, juce::jmax (capacity * 2, (size_t) 65536));
            bytes.setSize (capacity);
        }

        const auto got = ::read (fd.get(), static_cast<char*> (bytes.getData()) + used, capacity - used);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            reason = systemReason (errno);
            bytes.reset();
            return false;
        }

        if (got == 0)
            break;

        used += (size_t) got;
    }

    bytes.setSize (used);
    return true;
}

int openForWriting (const juce::File& file, int flags, OtherThing other, juce::String& reason)
{
    reason.clear();
    const auto path = file.getFullPathName();
    const auto modeFlags = O_WRONLY | O_CREAT | safeOpenFlags | flags;

    const auto refusedOrReplaced = [&]() -> int
    {
        if (other == OtherThing::refuse)
        {
            reason = notRegularReason;
            return -1;
        }

        if (::unlink (path.toRawUTF8()) != 0 && errno != ENOENT)
        {
            reason = notRegularReason + " (" + systemReason (errno) + ")";
            return -1;
        }

        // A new name of our own: whatever appears there in between is
        // not written through.
        const auto fd = ::open (path.toRawUTF8(), (modeFlags & ~O_TRUNC) | O_EXCL | O_NOFOLLOW, 0644);

        if (fd < 0)
            reason = systemReason (errno);

        return fd;
    };

    // As with reading: no device is opened for a look.
    if (isSomethingElse (file))
        return refusedOrReplaced();

    const auto fd = ::open (path.toRawUTF8(), modeFlags, 0644);

    if (fd >= 0)
    {
        if (isRegularDescriptor (fd))
            return fd;

        ::close (fd);
        return refusedOrReplaced();
    }

    const auto error = errno;

    // ENXIO: a FIFO with no reader; ELOOP: a link where O_NOFOLLOW allows none.
    if (error == ENXIO || error == ELOOP)
        return refusedOrReplaced();

    reason = systemReason (error);
    return -1;
}
}
