/*
 * Moves an unreadable file to a free, time-stamped name beside it and then thins out the older
 * copies. keepAside() tries one numbered name after another until a move succeeds or fails for
 * another reason than a taken name. Only after a successful move does removeOldest() list the
 * copies, reading stamp and number back out of their names, so keptFileName() and parseKept() must
 * agree on the format.
 */
#include "KeptUnreadableFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace KeptUnreadableFiles
{
namespace
{
    constexpr const char* marker = ".unreadable-";
    constexpr int stampLength = 17; // YYYY-MM-DD-HHMMSS

    juce::String prefixOf (const juce::File& file)
    {
        return file.getFileNameWithoutExtension() + marker;
    }

    struct Kept
    {
        juce::File file;
        juce::String stamp;
        int number = 1;
    };

    // The stamp and number of a kept copy of the file; false for any other name.
    bool parseKept (const juce::File& original, const juce::File& candidate, Kept& kept)
    {
        const auto name = candidate.getFileName();
        const auto prefix = prefixOf (original);
        const auto extension = original.getFileExtension();

        if (! name.startsWith (prefix) || ! name.endsWith (extension))
            return false;

        // For settings.xml, "settings.unreadable-2026-12-16-101500-2.xml" leaves
        // "2026-12-16-101500-2" here: a 17-character stamp, then "-2", which gives number 2.
        const auto middle = name.substring (prefix.length(), name.length() - extension.length());
        const auto stamp = middle.substring (0, stampLength);

        if (stamp.length() != stampLength || ! stamp.containsOnly ("0123456789-"))
            return false;

        const auto rest = middle.substring (stampLength);
        int number = 1;

        if (rest.isNotEmpty())
        {
            if (! rest.startsWithChar ('-') || rest.length() < 2 || ! rest.substring (1).containsOnly ("0123456789"))
                return false;

            number = rest.substring (1).getIntValue();
        }

        kept = { candidate, stamp, number };
        return true;
    }

    enum class Moved { yes, nameTaken, failed };

    // A rename that never replaces: link() fails on a taken name; where the
    // file system has no links, a plain rename after the check.
    Moved moveWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        const auto source = from.getFullPathName(), target = to.getFullPathName();

        if (::link (source.toRawUTF8(), target.toRawUTF8()) == 0)
            return ::unlink (source.toRawUTF8()) == 0 ? Moved::yes : Moved::failed;

        // errno still belongs to the failed link() here, so no other call may come in between.
        if (errno == EEXIST)
            return Moved::nameTaken;

        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            return Moved::failed;

        // rename() would silently replace an existing target, so the name is checked first on this
        // path.
        if (to.exists())
            return Moved::nameTaken;

        return std::rename (source.toRawUTF8(), target.toRawUTF8()) == 0 ? Moved::yes : Moved::failed;
    }

    void removeOldest (const juce::File& original)
    {
        std::vector<Kept> kept;

        // The wildcard also matches names that merely begin alike; parseKept() drops those, so
        // they are never counted or deleted.
        for (const auto& child : original.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                               prefixOf (original) + "*"))
            if (Kept k; parseKept (original, child, k))
                kept.push_back (k);

        std::sort (kept.begin(), kept.end(), [] (const Kept& a, const Kept& b)
        {
            // Newest first. The stamp has a fixed width with the largest unit in front, so
            // comparing text compares times; within one second the numbers decide, as numbers, so
            // 10 ranks above 9.
            return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
        });

        // With seven copies and a limit of five, entries 5 and 6, the two oldest, are deleted.
        for (size_t i = (size_t) maxKeptPerFile; i < kept.size(); ++i)
            kept[i].file.deleteFile();
    }
}

juce::String keptFileName (const juce::File& file, juce::Time time, int number)
{
    return prefixOf (file) + time.formatted ("%Y-%m-%d-%H%M%S")
           + (number > 1 ? "-" + juce::String (number) : juce::String())
           + file.getFileExtension();
}

juce::File keepAside (const juce::File& file, juce::Time now)
{
    if (! file.existsAsFile())
        return {};

    // A kept file is never replaced: the first free number wins.
    for (int number = 1; number < 1000; ++number)
    {
        const auto target = file.getSiblingFile (keptFileName (file, now, number));

        switch (moveWithoutReplacing (file, target))
        {
            // Continues the for loop, not the switch: same stamp, next number.
            case Moved::nameTaken: continue;
            case Moved::failed:    return {};
            case Moved::yes:       removeOldest (file); return target;
        }
    }

    return {};
}
}
