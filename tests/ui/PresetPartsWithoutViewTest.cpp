// The preset workflow and the preset browsing on their own, over a real
// processor and settings file with no view: what they ask of the view and in
// which order, the refusals while a load runs, the report a failed read
// leaves, and the dropdown's entries and choices.

#include "support/ViewPartsFixture.h"

#include "engine/SessionState.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
    using TestHelpers::ViewPartsFixture;
}

TEST (PresetWorkflowAlone, ALoadRefusesEverySessionChangeWhileItRunsAndTellsTheViewEachStep)
{
    TestHelpers::TestMenuExtension extension;
    ViewPartsFixture f (&extension);
    const auto file = getPresetsFolder().getChildFile ("Song.xml");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    extension.tempo = 97.0;
    ASSERT_TRUE (f.workflow->saveSessionToFile (file));
    EXPECT_EQ (f.takeObserved(), "noteDirtyState\nrefreshDirtyUi");
    EXPECT_EQ (f.core().getPresetFile(), file);
    EXPECT_TRUE (f.settings.getRecentPresets().contains (file.getFullPathName()));

    extension.tempo = 120.0;
    f.mirror.coverTabs (1);
    f.mirror.toggleSolo (0);

    // Inside the load's message pump every session change is turned away
    // without touching the view or the files.
    const auto other = getPresetsFolder().getChildFile ("Other.xml");
    juce::StringArray inside;
    auto tried = false; // once: a load that got in would show the panel again
    f.whileLoadingPanelShows = [&]
    {
        if (std::exchange (tried, true))
            return;

        inside.add (f.workflow->isLoading() ? "loading" : "not loading");
        inside.add (f.mirror.getSoloedTabs().isEmpty() ? "mirror empty" : "mirror kept");
        const bool accepted[] = { f.workflow->saveSessionToFile (other), f.workflow->savePreset(),
                                  f.workflow->savePresetAs(), f.workflow->promptToSaveIfNeeded(),
                                  f.workflow->loadSessionFromFile (file) };
        for (auto a : accepted)
            inside.add (a ? "accepted" : "refused");
        f.workflow->createNewPreset (true);
        f.workflow->queueNewPreset();
        f.workflow->reloadCurrentPreset();
        f.workflow->deleteCurrentPreset();
        f.workflow->loadPresetFromFile();
    };

    ASSERT_TRUE (f.workflow->loadSessionFromFile (file));
    EXPECT_EQ (inside, (juce::StringArray { "loading", "mirror empty", "refused", "refused", "refused", "refused", "refused" }));
    EXPECT_FALSE (other.exists());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (f.workflow->isLoading());
    EXPECT_EQ (extension.tempo, 97.0);
    EXPECT_EQ (f.takeObserved(), "showLoadingPanel\nclearHostedEditor\nnoteDirtyState");

    // The view is refreshed in a later message, the bypass flags read again
    // from the engine, and the report stays closed after a clean load.
    f.mirror.toggleBypass (0, 1);
    f.settle();
    EXPECT_EQ (f.takeObserved(), "refresh\nstartupReport cleared");
    EXPECT_FALSE (f.mirror.isBypassed (0));
    EXPECT_FALSE (f.core().presetLoadReportHasIssues());
}

// The report it shows is a window on the display.
TEST (PresetWorkflowAloneOnScreen, AnUnreadableFileLeavesTheSessionAndShowsAFailedReportLater)
{
    ViewPartsFixture f;
    const auto kept = f.writePreset ("Kept.xml");
    f.core().setPresetFile (kept);
    const auto broken = getPresetsFolder().getChildFile ("Broken.xml");
    ASSERT_TRUE (broken.replaceWithText ("<NotAPreset/>"));

    EXPECT_FALSE (f.workflow->loadSessionFromFile (broken));
    EXPECT_EQ (f.takeObserved(), "refreshDirtyUi");
    EXPECT_EQ (f.core().getPresetFile(), kept);
    EXPECT_TRUE (f.core().getPresetLoadReport().contains ("Result: Load failed"));
    EXPECT_TRUE (f.core().presetLoadReportHasIssues());

    f.settle();
    EXPECT_EQ (f.takeObserved(), "dialog Preset Load Report");
}

TEST (PresetWorkflowAlone, TheStartupReportWaitsOnlyForAProblemSessionWithoutAReport)
{
    ViewPartsFixture f;
    f.workflow->queueStartupReportIfNeeded();
    EXPECT_EQ (f.takeObserved(), "");

    PluginIdentity identity;
    identity.pluginName = "Vanished";
    {
        const TestHelpers::ScopedEngineLock lock (f.core());
        f.core().markProblemTab (0, identity, true, "Vanished.vst3 was not found");
    }
    f.workflow->queueStartupReportIfNeeded();
    EXPECT_EQ (f.takeObserved(), "startupReport pending");

    // A report the engine holds is not replaced nor queued again.
    f.core().setPresetLoadReport ("kept", true);
    f.workflow->queueStartupReportIfNeeded();
    EXPECT_EQ (f.takeObserved(), "");
    EXPECT_EQ (f.core().getPresetLoadReport(), "kept");
}

TEST (PresetBrowsingAlone, TheDropdownListsEachNameOnceAndEachChoiceLoadsTheFileItShowed)
{
    ViewPartsFixture f;
    const auto older = f.writePreset ("B/Song.xml"), newer = f.writePreset ("A/Song.xml");
    const auto alpha = f.writePreset ("alpha.xml");
    for (const auto& file : { older, alpha, newer })
        f.settings.addRecentPreset (file.getFullPathName());
    const auto recent = f.settings.getRecentPresets();
    const auto firstSong = recent.indexOf (newer.getFullPathName()) < recent.indexOf (older.getFullPathName()) ? "A/Song.xml"
                                                                                                                : "B/Song.xml";

    f.browsing->rebuildPresetDropdown();
    ASSERT_EQ (f.dropdown.getNumItems(), 3);
    EXPECT_EQ (f.dropdown.getItemText (0), "New Preset");
    EXPECT_EQ (f.dropdown.getItemText (1), "alpha");
    EXPECT_EQ (f.dropdown.getItemText (2), "Song");

    auto choose = [&] (int id)
    {
        f.dropdown.setSelectedId (id, juce::dontSendNotification);
        f.browsing->handlePresetSelection();
        return f.takeObserved();
    };

    const auto question = juce::String ("question: Unsaved Changes");
    f.answerUnsavedChanges (true);
    EXPECT_EQ (choose (3), ViewPartsFixture::loadSteps + ("\n" + question));
    EXPECT_EQ (f.core().getPresetFile().getRelativePathFrom (getPresetsFolder()), firstSong);
    f.settle();
    f.takeObserved();
    // Gone since the list was built: skipped without a question.
    ASSERT_TRUE (alpha.deleteFile());
    f.makeSessionModified();
    EXPECT_EQ (choose (2), "refreshDirtyUi");
    // New Preset runs in a later message.
    f.answerUnsavedChanges (true);
    EXPECT_EQ (choose (1), question);
    f.settle (400);
    EXPECT_TRUE (f.takeObserved().startsWith ("clearHostedEditor\nstartupReport cleared\nleaveRoutingPage"));

    f.answerUnsavedChanges (false);
    EXPECT_EQ (choose (1), "refreshDirtyUi\n" + question);
    f.answerUnsavedChanges (false);
    EXPECT_EQ (choose (3), "refreshDirtyUi\n" + question);
}
