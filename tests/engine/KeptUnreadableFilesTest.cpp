#include "engine/KeptUnreadableFiles.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    juce::Time at (int hour, int minute, int second)
    {
        return juce::Time (2026, 11, 16, hour, minute, second, 0, true); // 16 December, local time
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }
}

TEST (KeptUnreadableFiles, NamesCarryTheTimeAndATakenNameIsNeverReplaced)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("settings.xml");

    EXPECT_EQ (KeptUnreadableFiles::keptFileName (file, at (10, 15, 0), 1), "settings.unreadable-2026-12-16-101500.xml");
    EXPECT_EQ (KeptUnreadableFiles::keptFileName (file, at (9, 5, 7), 3), "settings.unreadable-2026-12-16-090507-3.xml");

    ASSERT_TRUE (file.getSiblingFile ("settings.unreadable-2026-12-16-101500.xml").replaceWithText ("kept before"));
    ASSERT_TRUE (file.replaceWithText ("damaged"));

    const auto kept = KeptUnreadableFiles::keepAside (file, at (10, 15, 0));
    EXPECT_EQ (kept.getFileName(), "settings.unreadable-2026-12-16-101500-2.xml");
    EXPECT_EQ (kept.loadFileAsString(), "damaged");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (file.getSiblingFile ("settings.unreadable-2026-12-16-101500.xml").loadFileAsString(), "kept before");

    // Nothing to keep: no file, or a folder of that name.
    EXPECT_EQ (KeptUnreadableFiles::keepAside (file, at (10, 16, 0)), juce::File());
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (KeptUnreadableFiles::keepAside (file, at (10, 16, 0)), juce::File());
}

TEST (KeptUnreadableFiles, ASixthKeptFileRemovesTheOldestOfThatFileOnly)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("settings.xml");
    const auto backup = folder.get().getChildFile ("settings-backup.xml");

    ASSERT_TRUE (backup.replaceWithText ("old backup"));
    ASSERT_TRUE (KeptUnreadableFiles::keepAside (backup, at (8, 0, 0)) != juce::File());

    // Out of order on purpose: the time in the name decides, and two in one
    // second by their number.
    const std::pair<juce::Time, const char*> keeps[] {
        { at (10, 0, 3), "c" }, { at (10, 0, 1), "a" }, { at (10, 0, 2), "b" },
        { at (10, 0, 2), "b2" }, { at (10, 0, 5), "e" }, { at (10, 0, 4), "d" } };

    for (const auto& [time, text] : keeps)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        ASSERT_TRUE (KeptUnreadableFiles::keepAside (file, time) != juce::File()) << text;
    }

    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ({
        "settings-backup.unreadable-2026-12-16-080000.xml",
        "settings.unreadable-2026-12-16-100002-2.xml",
        "settings.unreadable-2026-12-16-100002.xml",
        "settings.unreadable-2026-12-16-100003.xml",
        "settings.unreadable-2026-12-16-100004.xml",
        "settings.unreadable-2026-12-16-100005.xml" }));

    // Files of other names are never touched.
    ASSERT_TRUE (folder.get().getChildFile ("settings.unreadable-notes.xml").replaceWithText ("mine"));
    ASSERT_TRUE (file.replaceWithText ("f"));
    ASSERT_TRUE (KeptUnreadableFiles::keepAside (file, at (10, 0, 6)) != juce::File());
    EXPECT_TRUE (folder.get().getChildFile ("settings.unreadable-notes.xml").existsAsFile());
    EXPECT_FALSE (folder.get().getChildFile ("settings.unreadable-2026-12-16-100002.xml").exists());
    EXPECT_TRUE (folder.get().getChildFile ("settings.unreadable-2026-12-16-100002-2.xml").exists());
}
