/*
 * Renames through a replaceable set of three calls that hand errors back as values, so the
 * fallback from one-step rename to link and unlink can be decided without reading errno.
 */
#include "NoReplaceRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    int answerOf (int result) { return result == 0 ? 0 : errno; }
}

int NoReplaceRename::rename (const juce::File& from, const juce::File& to)
{
    auto& calls = current();
    // Both strings are kept in locals because the raw pointers below point into them until the
    // last call.
    const auto fromPath = from.getFullPathName();
    const auto toPath = to.getFullPathName();
    const auto* oldName = fromPath.toRawUTF8();
    const auto* newName = toPath.toRawUTF8();

    const auto renameError = calls.renameNoReplace (oldName, newName);
    // Success leaves here too, as does EEXIST: a taken name returns at once and no link is tried.
    if (renameError != EINVAL && renameError != ENOSYS)
        return renameError;

    // The link fails with EEXIST when the new name is taken, so nothing is
    // replaced here either; for a moment the file has both names.
    if (const auto linkError = calls.link (oldName, newName); linkError != 0)
        return linkError;

    if (const auto unlinkError = calls.unlink (oldName); unlinkError != 0)
    {
        // Takes the new link back so only the old name remains; its own result is dropped in
        // favour of the first error.
        calls.unlink (newName);
        return unlinkError;
    }

    return 0;
}

NoReplaceRename& NoReplaceRename::current()
{
    static SystemNoReplaceRename system;
    return OverridableSeam<NoReplaceRename>::current (system);
}

//==============================================================================
int SystemNoReplaceRename::renameNoReplace (const char* from, const char* to)
{
    return answerOf (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int SystemNoReplaceRename::link (const char* from, const char* to)
{
    // Without the leading :: the name would find this method and recurse.
    return answerOf (::link (from, to));
}

int SystemNoReplaceRename::unlink (const char* path)
{
    return answerOf (::unlink (path));
}
