// Repairing tabs whose plug-in files went missing, with our real test
// plug-ins as the files the user finds: the run's questions and summary, the
// saved state on the replacement, tabs that moved since the restore, and the
// save after the repair. Prompts and choosers are scripted.

#include "support/EditorFixture.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "engine/SessionState.h"

#include <gtest/gtest.h>

namespace
{
    // Returns the normalised 0 to 1 value of the first parameter with this name. When there is
    // none it records a failure without ending the test and returns -1, a value outside that
    // range, so a comparison made with the result fails too.
    float parameterValue (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter->getValue();

        ADD_FAILURE() << "no parameter " << name << " in " << instance.getName();
        return -1.0f;
    }

    // Takes a normalised value. A name that matches nothing is passed over silently here;
    // parameterValue is the one that reports it.
    void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float value)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                parameter->setValueNotifyingHost (value);
    }

    // The same core serves twice: savedTab loads a plug-in into it to produce a TabState, and
    // restore then fills it with the finished states. Since savedTab resets the session, every
    // savedTab call has to come before the restore whose tabs a test wants to keep.
    struct RepairFixture : TestHelpers::EditorFixture
    {
        // The tab a real plug-in with one changed parameter saves, under
        // another name and, unless kept, at a path that does not exist.
        TabState savedTab (const char* pluginPath, const juce::String& parameter, float value, const juce::String& name,
                           bool keepPath = false)
        {
            {
                const TestHelpers::ScopedEngineLock lock (core());
                core().resetSession();
            }
            EXPECT_TRUE (core().loadPluginFileIntoSelectedTab (pluginPath));
            setParameter (*core().getSelectedInstance(), parameter, value);
            // Built after the parameter was set, so the saved state holds the changed value.
            // getFirst returns a copy, so the edits below touch only the returned tab and not the
            // session in the core.
            auto tab = core().buildSessionState().tabs.getFirst();
            tab.identity.pluginName = name;
            if (! keepPath)
            {
                // With the name "A" this gives "/nonexistent/A.vst3". The other two paths are
                // emptied as well, because either of them could still lead a restore to the real
                // file.
                tab.identity.pluginPath = "/nonexistent/" + name + ".vst3";
                tab.identity.pluginPathRelative = tab.identity.pluginPathDriveFlexible = {};
            }
            return tab;
        }

        // Goes straight to the core, so the view has to be refreshed by hand afterwards. The
        // warnings are dropped; the tests read the missing-plugin records instead.
        void restore (const juce::Array<TabState>& tabs)
        {
            SessionState session;
            session.tabs = tabs;
            juce::StringArray warnings;
            core().restoreSessionState (session, warnings);
            view().refreshFromCore();
        }

        juce::String instanceName (int tab)
        {
            auto* slot = core().getTab (tab);
            return slot != nullptr && slot->instance != nullptr ? slot->instance->getName() : juce::String ("<none>");
        }

        // Keeps the order of the records and any duplicates: two missing tabs named A and one
        // named B give "A", "A", "B".
        juce::StringArray missingNames()
        {
            juce::StringArray names;
            for (const auto& record : core().getMissingPlugins())
                names.add (record.pluginName);
            return names;
        }
    };
}

TEST (MissingPluginRepair, LocateSkipCancelAsksPerRecordAndSumsUp)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);
    RepairFixture f;
    auto a = f.savedTab (SVI_TEST_SYNTH_VST3, "Level", 0.3f, "A");
    // B and C start as copies of A and so share its saved plug-in state; only the identity is
    // changed.
    auto b = a;
    b.identity.pluginName = "B";
    b.identity.pluginPath = "/nonexistent/B.vst3";
    // With both fields empty, the question about B must leave out its Manufacturer and Format
    // lines, as the expected text for the second record shows.
    b.identity.pluginManufacturer = b.identity.pluginFormatName = {};
    auto c = a;
    c.identity.pluginName = "C";
    c.identity.pluginPath = "/nonexistent/C.vst3";
    f.restore ({ a, b, c });
    ASSERT_EQ (f.missingNames(), (juce::StringArray { "A", "B", "C" }));
    // An empty manufacturer would drop its line from the question, and the text expected for A
    // below would then be wrong for a reason unrelated to the repair.
    ASSERT_TRUE (a.identity.pluginManufacturer.isNotEmpty());

    // Locate, use the file; skip; cancel; "Later".
    f.services.prompts.answers = { 1, 1, 2, 0, 0 };
    // One entry per opened chooser, each a list of picked files. One is enough, since A is the
    // only record answered with Locate.
    f.services.chooser.results = { { juce::File (SVI_TEST_SYNTH_VST3) } };
    f.view().locateMissingPlugins();

    const auto& asked = f.services.prompts.asked;
    // Three repair questions, A's confirmation and the summary. An answer counts buttons from 1,
    // with 0 for the last one: 1 is Locate or Use Replacement, 2 is Skip, 0 is Cancel or Later.
    // This is an ASSERT because the entries are indexed below.
    ASSERT_EQ (asked.size(), 5u);
    EXPECT_EQ (asked[0].title, "Repair Missing Plugin");
    EXPECT_EQ (asked[0].buttons, (juce::StringArray { "Locate", "Skip", "Cancel" }));
    EXPECT_EQ (asked[0].text, "Missing plugin 1 of 3:\n\nName: A\nManufacturer: " + a.identity.pluginManufacturer
                                  + "\nFormat: VST3\n\nWould you like to locate this plugin now?");
    EXPECT_EQ (asked[1].title, "Confirm Replacement Plugin");
    EXPECT_EQ (asked[1].text, "Use this file as the replacement for:\nA\n\nSelected:\n" + juce::File (SVI_TEST_SYNTH_VST3).getFullPathName());
    EXPECT_EQ (asked[1].buttons, (juce::StringArray { "Use Replacement", "Cancel" }));
    EXPECT_EQ (asked[2].text, "Missing plugin 2 of 3:\n\nName: B\n\nWould you like to locate this plugin now?");
    EXPECT_EQ (asked[3].text.upToFirstOccurrenceOf ("\n", false, false), "Missing plugin 3 of 3:");
    EXPECT_EQ (asked[4].title, "Plugin Repair Complete");
    EXPECT_EQ (asked[4].buttons, (juce::StringArray { "Save Now", "Later" }));
    // A skipped record is listed by name alone, while the one at which the run was cancelled
    // carries the reason.
    EXPECT_EQ (asked[4].text, "Restored:\n  - A\n\nNot repaired:\n  - B\n  - C (cancelled)\n\n"
                              "Save the preset now to store the repaired plugin paths.");

    ASSERT_EQ (f.services.chooser.requests.size(), 1u);
    const auto& request = f.services.chooser.requests.front();
    EXPECT_EQ (request.title, "Locate Plugin: A");
    EXPECT_EQ (request.initialLocation, getModuleFolder());
    // A VST3 plug-in can be a bundle, which is a folder on disk, so a chooser limited to files
    // could not pick it.
    EXPECT_NE (request.flags & juce::FileBrowserComponent::canSelectDirectories, 0);

    // The replacement carries the saved state; the others stay missing and
    // repairable.
    EXPECT_EQ (f.instanceName (0), "SviTestSynth");
    EXPECT_FALSE (f.core().isProblemTab (0));
    EXPECT_NEAR (parameterValue (*f.core().getTab (0)->instance, "Level"), 0.3f, 1.0e-6f);
    EXPECT_TRUE (f.core().isMissingPluginTab (1));
    EXPECT_TRUE (f.core().isMissingPluginTab (2));
    EXPECT_EQ (f.missingNames(), (juce::StringArray { "B", "C" }));
    // The summary came as a question because there was something to save. A run that repairs
    // nothing shows its summary as a notice instead.
    EXPECT_TRUE (f.services.notices.shown.empty());
    EXPECT_TRUE (f.core().isSessionModified());
}

// A missing-plugin record remembers a tab index. Both rounds make that index point at a different
// tab before the repair runs, then check that the synth living in the session is neither replaced
// nor reset.
TEST (MissingPluginRepair, NeverLoadsOverATabThatMovedIntoTheRecordsPlace)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3);

    for (const auto closeMissingTab : { false, true })
    {
        SCOPED_TRACE (closeMissingTab ? "the missing tab was closed" : "the tabs were moved");
        RepairFixture f;
        // The path is kept for the synth, so it loads on restore and the effect is the only
        // missing tab.
        const auto synth = f.savedTab (SVI_TEST_SYNTH_VST3, "Level", 0.25f, "SviTestSynth", true);
        const auto effect = f.savedTab (SVI_TEST_EFFECT_VST3, "Gain", 0.65f, "Gone FX");
        f.restore ({ synth, effect });
        ASSERT_EQ (f.instanceName (0), "SviTestSynth");
        ASSERT_TRUE (f.core().isMissingPluginTab (1));
        // Pins the index the record starts with; the changes below only test something if it is 1.
        ASSERT_EQ (f.core().getMissingPlugins().getFirst().tabIndex, 1);

        {
            const TestHelpers::ScopedEngineLock lock (f.core());
            if (closeMissingTab)
            {
                f.core().selectTab (1);
                f.core().closeSelectedTab();
                f.core().addTab ({}); // an empty tab now has index 1
            }
            else
            {
                f.core().moveTab (1, 0); // the synth now has index 1
            }
        }
        // Closing tab 1 leaves the synth at 0. Moving tab 1 to 0 pushes the synth to 1, exactly
        // the index the record still names.
        const auto synthIndex = closeMissingTab ? 0 : 1;
        // The synth is made the selected tab, so a repair that loaded into whatever is selected
        // would overwrite it and be caught.
        f.core().selectTab (synthIndex);
        f.view().refreshFromCore();
        auto* synthInstance = f.core().getTab (synthIndex)->instance.get();
        ASSERT_NE (synthInstance, nullptr);

        f.services.prompts.answers = { 1, 1, 0 };
        f.services.chooser.results = { { juce::File (SVI_TEST_EFFECT_VST3) } };
        f.view().locateMissingPlugins();

        // The same address means the synth was never reloaded. It must be an ASSERT: had the
        // instance been replaced, the pointer used on the next line would be dangling.
        ASSERT_EQ (f.core().getTab (synthIndex)->instance.get(), synthInstance);
        EXPECT_NEAR (parameterValue (*synthInstance, "Level"), 0.25f, 1.0e-6f);

        if (closeMissingTab)
        {
            // Nowhere to put it: not located, and no chooser opened for it.
            EXPECT_TRUE (f.services.chooser.requests.empty());
            EXPECT_EQ (f.instanceName (1), "<none>");
            ASSERT_EQ (f.services.notices.shown.size(), 1u);
            EXPECT_EQ (f.services.notices.shown[0].title, "Plugin Repair Complete");
            EXPECT_EQ (f.services.notices.shown[0].text, "Not repaired:\n  - Gone FX (not located)");
            // Closing the tab does not resolve its record; the plug-in still counts as missing
            // after the run.
            EXPECT_EQ (f.missingNames(), (juce::StringArray { "Gone FX" }));
        }
        else
        {
            // The missing tab, wherever it went, gets the replacement and its state.
            EXPECT_EQ (f.instanceName (0), "SviTestEffect");
            EXPECT_NEAR (parameterValue (*f.core().getTab (0)->instance, "Gain"), 0.65f, 1.0e-6f);
            EXPECT_TRUE (f.core().getMissingPlugins().isEmpty());
            // The synth at index 1 was selected before the run, so the repair itself moved the
            // selection to the tab it filled.
            EXPECT_EQ (f.core().getSelectedTabIndex(), 0);
        }
    }
}

TEST (MissingPluginRepair, AutoSaveClaimsASaveOnlyWhenOneWasWritten)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);

    struct Case
    {
        const char* name;
        // Makes the answer of the Save As chooser; an empty array means it was cancelled. It is a
        // function because the fixture's folder does not exist until the loop has built the
        // fixture.
        std::function<juce::Array<juce::File> (const juce::File& folder)> saveAsChoice;
        bool saved;
        bool rememberedFileDeleted = false; // the session's preset file is Repaired.xml, deleted since
        bool writeFailed = false;           // told in a notice of its own
    };

    const Case cases[] = {
        { "Save As cancelled", [] (const juce::File&) { return juce::Array<juce::File>(); }, false },
        { "Save As into a path under a regular file",
          [] (const juce::File& folder)
          {
              // A regular file cannot be the parent of another file, so the write below it fails
              // whatever rights the test runs with.
              const auto blocker = folder.getChildFile ("not a folder");
              blocker.replaceWithText ("x");
              return juce::Array<juce::File> { blocker.getChildFile ("Repaired.xml") };
          },
          false, false, true },
        { "Save As written", [] (const juce::File& folder) { return juce::Array<juce::File> { folder.getChildFile ("Repaired.xml") }; }, true },
        { "Save As writing the deleted preset's own path",
          [] (const juce::File& folder) { return juce::Array<juce::File> { folder.getChildFile ("Repaired.xml") }; }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RepairFixture f;
        f.restore ({ f.savedTab (SVI_TEST_SYNTH_VST3, "Level", 0.5f, "A") });
        f.view().menuItemSelected (2600, 0); // Options > Plugin Repairs > Auto-Save Preset After Plugin Repair
        ASSERT_TRUE (f.access().settings().getAutoSaveAfterPluginRepair());
        if (c.rememberedFileDeleted)
            f.core().getPresetFile() = f.folder.get().getChildFile ("Repaired.xml");
        // No case starts with a preset file on disk, so the automatic save has nothing to
        // overwrite and must open Save As. It also means a file found at the end was written by
        // this run.
        ASSERT_FALSE (f.core().getPresetFile().existsAsFile());

        f.services.prompts.answers = { 1, 1, 0 }; // locate, use it, and "Later" if asked
        // Used in order: the first chooser picks the replacement plug-in, the second picks where
        // the preset goes.
        f.services.chooser.results = { { juce::File (SVI_TEST_SYNTH_VST3) }, c.saveAsChoice (f.folder.get()) };
        f.view().locateMissingPlugins();

        ASSERT_EQ (f.services.chooser.requests.size(), 2u);
        EXPECT_EQ (f.services.chooser.requests[1].title, "Save Selvaran preset");
        EXPECT_EQ (f.core().isSessionModified(), ! c.saved);

        const auto& asked = f.services.prompts.asked;
        if (c.saved)
        {
            // Only the repair question and the confirmation. After a successful save nothing is
            // left to ask, so the summary is a notice and the scripted 0 stays unused.
            EXPECT_EQ (asked.size(), 2u);
            ASSERT_EQ (f.services.notices.shown.size(), 1u);
            EXPECT_EQ (f.services.notices.shown[0].title, "Plugin Repair Complete");
            EXPECT_EQ (f.services.notices.shown[0].text, "Restored:\n  - A\n\nPreset was saved automatically.");
            EXPECT_TRUE (f.core().getPresetFile().existsAsFile());
        }
        else
        {
            // A failed write is told in its own notice before the summary question, whereas a
            // cancelled chooser is the user's own doing and brings none.
            if (c.writeFailed)
            {
                ASSERT_EQ (f.services.notices.shown.size(), 1u);
                EXPECT_EQ (f.services.notices.shown[0].title, "Preset Not Saved");
            }
            else
            {
                EXPECT_TRUE (f.services.notices.shown.empty());
            }

            ASSERT_EQ (asked.size(), 3u);
            EXPECT_EQ (asked[2].title, "Plugin Repair Complete");
            EXPECT_EQ (asked[2].buttons, (juce::StringArray { "Save Now", "Later" }));
            EXPECT_EQ (asked[2].text, "Restored:\n  - A\n\n"
                                      "The preset was not saved automatically (the save was cancelled or failed).\n"
                                      "Save the preset now to store the repaired plugin paths.");
        }

        // One save request per case: the automatic one. Answering "Later" must not start another.
        EXPECT_EQ (TestHelpers::debugLogTexts ("[Preset] savePreset requested").size(), 1);
    }
}

// A missing tab is resolved whichever way it gets a plug-in; a later repair
// run asks only about the tabs still missing.
TEST (MissingPluginRepair, ATabFilledByReplaceOrDropLeavesTheList)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3);

    struct Case
    {
        const char* name;
        std::function<void (RepairFixture&)> fill; // fills tab 1, which is selected
    };

    const Case cases[] = {
        { "Replace Plugin...",
          [] (RepairFixture& f)
          {
              f.services.chooser.results = { { juce::File (SVI_TEST_EFFECT_VST3) } };
              f.view().replacePlugin();
          } },
        { "a drop onto the tab, Replace Plugin",
          [] (RepairFixture& f)
          {
              f.services.prompts.answers = { 2 }; // "Replace Plugin", if asked
              f.view().filesDropped ({ SVI_TEST_EFFECT_VST3 }, 10, 10);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RepairFixture f;
        const auto a = f.savedTab (SVI_TEST_SYNTH_VST3, "Level", 0.3f, "A");
        auto b = a;
        b.identity.pluginName = "B";
        b.identity.pluginPath = "/nonexistent/B.vst3";
        auto aAgain = a; // the same plug-in twice: one record each
        f.restore ({ a, aAgain, b });
        ASSERT_EQ (f.missingNames(), (juce::StringArray { "A", "A", "B" }));

        // Moved first: the records' indices are stale.
        {
            const TestHelpers::ScopedEngineLock lock (f.core());
            // The records were made for A, A, B at 0, 1, 2. Now B sits at 0 and the first A at 1,
            // so filling tab 1 has to resolve the record made for index 0.
            f.core().moveTab (2, 0); // B, A, A
        }
        f.core().selectTab (1);
        // The core and the tab list model each hold a selection, so both are set before the view
        // is refreshed.
        f.core().getTabListModel().setSelected (1);
        f.view().refreshFromCore();

        c.fill (f);

        ASSERT_EQ (f.instanceName (1), "SviTestEffect");
        EXPECT_FALSE (f.core().isProblemTab (1));
        // Exactly one A goes. Resolving by name would have removed both, since the two records are
        // otherwise alike.
        EXPECT_EQ (f.missingNames().joinIntoString (", "), "A, B");

        // The run asks about the two tabs still missing, then "Later".
        f.services.prompts.asked.clear();
        // Skips both. Nothing gets repaired, so the summary is no question and two prompts are all
        // there are. The earlier prompts were cleared first because the drop may have asked one of
        // its own.
        f.services.prompts.answers = { 2, 2 };
        f.view().locateMissingPlugins();
        EXPECT_EQ (f.services.prompts.asked.size(), 2u);
        if (! f.services.prompts.asked.empty())
            EXPECT_EQ (f.services.prompts.asked[0].text.upToFirstOccurrenceOf ("\n", false, false), "Missing plugin 1 of 2:");
        EXPECT_TRUE (f.core().isMissingPluginTab (0));
        EXPECT_TRUE (f.core().isMissingPluginTab (2));
    }
}
