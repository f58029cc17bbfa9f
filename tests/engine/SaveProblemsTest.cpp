// What keeps the program from saving, found at start: a folder of ours that
// takes no file (read-only, full, or a file in its place), and the
// temporaries that saves killed half-way left behind.

#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "engine/SaveProblems.h"
#include "platform/AtomicFile.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace
{
    // Without the log, which the check writes to.
    juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
            if (file != getDebugLogFile())
                names.add (file.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }
}

TEST (StartupFolderCheck, AFolderThatTakesNoFileIsToldWithItsReason)
{
    struct Case
    {
        const char* what;
        const char* fileInPlaceOf;      // a regular file where a folder belongs, or none
        std::optional<rlim_t> sizeLimit;
        const char* unwritableFolder;   // relative to the module folder; none when all take files
        int error;
    };

    const Case cases[] {
        { "folders that take files", nullptr, std::nullopt, nullptr, 0 },
        { "a full disk", nullptr, rlim_t (0), "", EFBIG },
        { "a file where Settings belongs", "Settings", std::nullopt, "Settings", ENOTDIR },
        { "a file where the presets folder belongs", BuildNames::presetsFolderName, std::nullopt, BuildNames::presetsFolderName, ENOTDIR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHelpers::ScopedModuleFolder module;

        if (c.fileInPlaceOf != nullptr)
            ASSERT_TRUE (module.get().getChildFile (c.fileInPlaceOf).replaceWithText ("not a folder"));

        const auto before = filesBelow (module.get());

        {
            std::optional<TestHelpers::ScopedFileSizeLimit> limit;
            if (c.sizeLimit)
                limit.emplace (*c.sizeLimit);
            SaveProblems::checkFoldersOncePerRun();
        }

        const auto notices = SaveProblems::takePendingNotices();

        if (c.unwritableFolder == nullptr)
        {
            EXPECT_TRUE (notices.empty());
        }
        else
        {
            const auto folder = juce::String (c.unwritableFolder).isEmpty() ? module.get() : module.get().getChildFile (c.unwritableFolder);
            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].text, "Settings, presets and the session cannot be saved in " + folder.getFullPathName()
                                            + "\n\nReason: " + juce::String (std::strerror (c.error)));
        }

        // The check's own file is gone again, whatever happened to it.
        EXPECT_EQ (filesBelow (module.get()), before);

        // Once per run.
        SaveProblems::checkFoldersOncePerRun();
        EXPECT_TRUE (SaveProblems::takePendingNotices().empty());
    }
}

// A save killed between writing its temporary and the rename leaves the
// temporary. The next start removes those older than a minute from every
// folder our saves write in, at any depth; a younger one may belong to a
// save of another running copy, and a file that only looks alike is not ours.
TEST (StartupFolderCheck, StaleTemporariesGoFromEveryFolderOfOurSaves)
{
    TestHelpers::ScopedModuleFolder module;
    const auto now = juce::Time::getCurrentTime();
    const auto stale = now - juce::RelativeTime::minutes (2);
    const auto young = now - juce::RelativeTime::seconds (30);

    const auto put = [&] (const juce::String& path, juce::Time modified)
    {
        const auto file = module.get().getChildFile (path);
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (file.replaceWithText ("<SelvaranPreset/>"));
        EXPECT_TRUE (file.setLastModificationTime (modified));
        return path;
    };

    juce::StringArray removed, kept;

    for (const auto* folder : { "Settings", "Presets", "Presets/Live/2026", "Presets32", "PointerMaps", "PointerMaps/Acme/Skins" })
    {
        const juce::String base (folder);
        ASSERT_TRUE (AtomicFile::isTemporaryName (".svi-write-00000000deadbeef.tmp"));
        removed.add (put (base + "/.svi-write-00000000deadbeef.tmp", stale));
        kept.add (put (base + "/.svi-write-0123456789abcdef.tmp", young));
        kept.add (put (base + "/Song.xml", stale));
    }

    kept.add (put ("Presets/.svi-write-notours.tmp", stale));
    kept.add (put ("Recordings/.svi-write-00000000deadbeef.tmp", stale));

    SaveProblems::checkFoldersOncePerRun();

    for (const auto& path : removed)
        EXPECT_FALSE (module.get().getChildFile (path).exists()) << path;
    for (const auto& path : kept)
        EXPECT_TRUE (module.get().getChildFile (path).existsAsFile()) << path;

    EXPECT_TRUE (SaveProblems::takePendingNotices().empty());
}
