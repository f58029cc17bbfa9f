#pragma once

#include "OverridableSeam.h"

#include <juce_core/juce_core.h>

// Gives a file a new name without ever replacing a file that has that name.
// renameat2 with RENAME_NOREPLACE does it in one step. File systems without
// the flag (FUSE mounts such as NTFS, older NFS) answer EINVAL, and systems
// without the call ENOSYS; there a hard link under the new name, which fails
// when the name is taken, and then removing the old name do the same.
class NoReplaceRename
{
public:
    virtual ~NoReplaceRename() = default;

    // The system calls, each answering 0 or the errno it failed with.
    virtual int renameNoReplace (const char* from, const char* to) = 0;
    virtual int link (const char* from, const char* to) = 0;
    virtual int unlink (const char* path) = 0;

    // 0 when the file has the new name. Otherwise the errno of the step that
    // failed (link's when the fallback ran), and the file keeps its old name.
    static int rename (const juce::File& from, const juce::File& to);

    // The system's calls, or the ones a test put in place.
    static NoReplaceRename& current();

    // Puts other calls in place for its lifetime; overrides nest.
    using ScopedOverride = OverridableSeam<NoReplaceRename>::ScopedOverride;
};

// The calls themselves.
class SystemNoReplaceRename final : public NoReplaceRename
{
public:
    int renameNoReplace (const char* from, const char* to) override;
    int link (const char* from, const char* to) override;
    int unlink (const char* path) override;
};
