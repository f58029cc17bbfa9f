// Renaming without replacing, on real files in a temporary folder, with
// renameat2 and link answering as a file system without RENAME_NOREPLACE
// (FUSE, older NFS) or without hard links would.

#include "platform/NoReplaceRename.h"
#include "support/ScriptedNoReplaceRename.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>

// Each row scripts the answers of the three calls, then checks the result, the calls made and what
// is left on disk. The fallback keeps the promise not to replace because link itself fails with
// EEXIST when the new name is taken.
TEST (NoReplaceRename, FallsBackToLinkOnlyWhereTheFlagIsUnknownAndNeverReplaces)
{
    using Calls = std::vector<std::string>;

    struct Case
    {
        const char* name;
        // 0 lets a call act on the real files, which is why a taken name still gives EEXIST with
        // all three at 0. Any other value is the error number the call fails with.
        int renameAnswer, linkAnswer, unlinkAnswer;
        bool targetTaken;
        int expected;
        bool renamed;
        Calls calls;
    };

    // In the row where the old name stays, link has already made the second name when unlink fails
    // with EACCES. The second unlink takes the new name away again, so the take is left under its
    // old name only.
    const Case cases[] = {
        { "flag known", 0, 0, 0, false, 0, true, { "renameat2" } },
        { "flag known, name taken", 0, 0, 0, true, EEXIST, false, { "renameat2" } },
        { "EINVAL: link and unlink", EINVAL, 0, 0, false, 0, true, { "renameat2", "link", "unlink" } },
        { "ENOSYS: link and unlink", ENOSYS, 0, 0, false, 0, true, { "renameat2", "link", "unlink" } },
        { "EINVAL, name taken: link refuses", EINVAL, 0, 0, true, EEXIST, false, { "renameat2", "link" } },
        { "EINVAL, no hard links: link's error", EINVAL, EPERM, 0, false, EPERM, false, { "renameat2", "link" } },
        { "EINVAL, old name stays: new one goes", EINVAL, 0, EACCES, false, EACCES, false,
          { "renameat2", "link", "unlink", "unlink" } },
        { "another error: no fallback", EXDEV, 0, 0, false, EXDEV, false, { "renameat2" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::TemporaryFolder folder;
        const auto from = folder.get().getChildFile ("Take.wav");
        const auto to = folder.get().getChildFile ("Renamed.wav");
        ASSERT_TRUE (from.replaceWithText ("the take"));
        if (c.targetTaken)
            ASSERT_TRUE (to.replaceWithText ("another take"));

        // Made anew for each row, so the call list compared below starts empty.
        TestHelpers::ScriptedNoReplaceRename calls;
        calls.renameAnswer = c.renameAnswer;
        calls.linkAnswer = c.linkAnswer;
        calls.unlinkAnswer = c.unlinkAnswer;

        EXPECT_EQ (NoReplaceRename::rename (from, to), c.expected);
        EXPECT_EQ (calls.calls, c.calls);

        if (c.renamed)
        {
            EXPECT_FALSE (from.exists());
            EXPECT_EQ (to.loadFileAsString(), juce::String ("the take"));
        }
        else
        {
            EXPECT_EQ (from.loadFileAsString(), juce::String ("the take"));
            if (c.targetTaken)
                EXPECT_EQ (to.loadFileAsString(), juce::String ("another take"));
            else
                EXPECT_FALSE (to.exists());
        }
    }
}
