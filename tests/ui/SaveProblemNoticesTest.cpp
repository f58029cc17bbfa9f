// Settings that cannot be written, told by the main view: once per run, with
// the reason, and in a host when the editor next opens.

#include "support/EditorFixture.h"
#include "support/ScopedFileSizeLimit.h"

#include "engine/SettingsStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace
{
    // Two setters' writes cut short as on a full disk (for root too); the
    // file is big enough that the limit stops it and not the log. The file
    // as it was before them.
    juce::MemoryBlock failTwoSettingsWrites()
    {
        SettingsStore().setMidiDevice (juce::String::repeatedString ("x", 4000));
        juce::MemoryBlock before;
        getSettingsFile().loadFileAsData (before);

        const TestHelpers::ScopedFileSizeLimit limit (2000);
        SettingsStore().setMetronomeMode (1);
        SettingsStore().setMetronomeMode (2);
        return before;
    }

    juce::MemoryBlock settingsBytes()
    {
        juce::MemoryBlock bytes;
        getSettingsFile().loadFileAsData (bytes);
        return bytes;
    }
}

TEST (SaveProblemNotices, AFailedSettingsWriteIsShownOnceWithItsReason)
{
    struct Case { const char* what; bool editorOpenAtTheFailure; };

    for (const auto& c : { Case { "editor open", true }, Case { "editor opened after the failure", false } })
    {
        SCOPED_TRACE (c.what);
        TestHelpers::EditorFixture f { TestHelpers::EditorFixture::WithoutEditor {} };

        if (c.editorOpenAtTheFailure)
            f.createEditor();

        const auto settingsBefore = failTwoSettingsWrites();
        EXPECT_EQ (settingsBytes(), settingsBefore);
        f.settle (200);

        if (! c.editorOpenAtTheFailure)
        {
            // A host's plug-in without its editor has nobody to tell yet.
            EXPECT_TRUE (f.services.notices.shown.empty());
            f.createEditor();
            f.settle (200);
        }

        ASSERT_EQ (f.services.notices.shown.size(), 1u);
        const auto& notice = f.services.notices.shown[0];
        EXPECT_EQ (notice.title, "Settings Not Saved");
        EXPECT_EQ (notice.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (notice.parent, f.view().getDialogParent());
        EXPECT_TRUE (notice.text.contains (getSettingsFile().getFullPathName())) << notice.text;
        EXPECT_TRUE (notice.text.contains ("Reason: " + juce::String (std::strerror (EFBIG)))) << notice.text;

        // More failures later in the run, and another editor: no more notices.
        failTwoSettingsWrites();
        f.reopenEditor();
        f.settle (200);
        EXPECT_EQ (f.services.notices.shown.size(), 1u);
    }
}
