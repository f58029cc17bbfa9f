/*
 * Drives tab edits through a whole PluginCore and reads the outcome back from both the core and
 * its tab list model, since the two must agree on order, labels and selection. A new core already
 * holds one empty tab, so the helpers and expected indices start from that. Fake plug-ins are
 * handed over to the core, and some tests keep a reference or a flag to watch one afterwards.
 * Table cases build a fresh core for each row, so no selection, status text or modified flag leaks
 * from one row to the next.
 */
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include "engine/PluginCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    // Builds a plug-in that passes audio at gain 1. An instrument gets no inputs and an effect
    // gets two, so the bus layout agrees with the instrument flag.
    std::unique_ptr<FakePluginInstance> makeTabFake (const juce::String& name, bool instrument = false)
    {
        FakePluginInstance::Options options;
        options.name = name;
        options.isInstrument = instrument;
        options.inputs = instrument ? 0 : 2;
        return std::make_unique<FakePluginInstance> (options, FakePluginInstance::gain (1.0f));
    }

    // Reads the labels through the model rather than the tabs, so a comparison also fails when the
    // model has not followed a change. An empty tab given a name shows that name, which lets tests
    // tell tabs apart without loading anything.
    juce::StringArray labelsOf (PluginCore& core)
    {
        juce::StringArray labels;
        auto& model = core.getTabListModel();

        for (int i = 0; i < model.size(); ++i)
            labels.add (model.getLabel (i));

        return labels;
    }

    // Tabs A, B, C, D and nothing else.
    void makeFourTabs (PluginCore& core)
    {
        for (auto* name : { "A", "B", "C", "D" })
            core.addTab (name);

        // The core started with its own empty tab at index 0, so there are five tabs here. Closing
        // that one shifts A to D down to indices 0 to 3, which the callers' case tables count on.
        core.selectTab (0);
        core.closeSelectedTab();
        ASSERT_EQ (labelsOf (core), juce::StringArray ({ "A", "B", "C", "D" }));
    }

    // Waits for a dirty-tracking suppression to run out.
    void waitUntilNotSuppressed (PluginCore& core)
    {
        // Polls up to 200 times with 5 ms between, so about a second at least before giving up.
        // The assertion afterwards makes a suppression that never ends a failure instead of a
        // hang.
        for (int i = 0; i < 200 && core.isDirtyTrackingSuppressed(); ++i)
            juce::Thread::sleep (5);

        ASSERT_FALSE (core.isDirtyTrackingSuppressed());
    }
}

//==============================================================================
TEST (TabOperations, NewEngineHasOneSelectedEmptyTab)
{
    PluginCore core;

    EXPECT_EQ (core.getNumTabs(), 1);
    EXPECT_EQ (core.getSelectedTabIndex(), 0);
    EXPECT_EQ (core.getTabType (0), 0);
    EXPECT_EQ (core.getTab (0)->instance, nullptr);

    auto& model = core.getTabListModel();
    ASSERT_EQ (model.size(), 1);
    const auto entry = model.getEntry (0);
    EXPECT_EQ (entry.label, "Empty");
    EXPECT_EQ (entry.type, 0);
    EXPECT_TRUE (entry.selected);

    EXPECT_EQ (core.getStatusText(), "Ready");
    EXPECT_FALSE (core.hasPresetLoadReport());
    EXPECT_FALSE (core.isSessionModified());
    EXPECT_EQ (core.getSessionName(), "Untitled");
    // A new tab listens to every channel through a real assignment: the label is set and counts as
    // one, so an untouched tab does not report zero assignments.
    EXPECT_TRUE (core.isMidiAssignmentSet (0, "MIDI Ch: All"));
    EXPECT_EQ (core.getNumMidiAssignments (0), 1);
}

TEST (TabOperations, ClosingTheOnlyTabLeavesOneEmptyTab)
{
    PluginCore core;
    // Set when the fake is destroyed. It is read straight after the close, so the plug-in has to
    // be gone by the time closeSelectedTab returns, not at some later point.
    std::atomic<bool> destroyed { false };
    auto fake = makeTabFake ("Lead", true);
    fake->destroyedFlag = &destroyed;
    TestHelpers::placeInSelectedTab (core, std::move (fake));
    ASSERT_EQ (core.getTabListModel().getLabel (0), "Lead");

    // The close succeeds even though the tab count stays at one: the plug-in goes and an empty tab
    // is there in its place, so index 0 remains a valid selection.
    EXPECT_TRUE (core.closeSelectedTab());

    EXPECT_TRUE (destroyed.load());
    EXPECT_EQ (core.getNumTabs(), 1);
    EXPECT_EQ (core.getTab (0)->instance, nullptr);
    EXPECT_EQ (core.getTabType (0), 0);
    EXPECT_EQ (labelsOf (core), juce::StringArray ({ "Empty" }));
    EXPECT_EQ (core.getSelectedTabIndex(), 0);
}

TEST (TabOperations, MoveTabReordersAndKeepsTheSelectedTabSelected)
{
    struct Case
    {
        const char* name;
        // The target is the index the tab has after the move. Moving 0 to 3 turns ABCD into BCDA,
        // so a selected C slides from 2 to 1. Moving 3 to 0 gives DABC, and a selected B goes from
        // 1 to 2. With four tabs, 4 is out of range as a target too and does not mean "append".
        int selected, from, to;
        bool moved;
        juce::StringArray order;
        int selectedAfter;
    };

    const std::vector<Case> cases {
        { "selected tab shifts left", 2, 0, 3, true, { "B", "C", "D", "A" }, 1 },
        { "selected tab shifts right", 1, 3, 0, true, { "D", "A", "B", "C" }, 2 },
        { "selected tab itself moves", 1, 1, 3, true, { "A", "C", "D", "B" }, 3 },
        { "selected tab at the target of a move right", 2, 0, 2, true, { "B", "C", "A", "D" }, 1 },
        { "selected tab at the target of a move left", 1, 3, 1, true, { "A", "D", "B", "C" }, 2 },
        { "selected tab outside the moved range", 3, 0, 1, true, { "B", "A", "C", "D" }, 3 },
        { "same index", 1, 2, 2, false, { "A", "B", "C", "D" }, 1 },
        { "negative source", 1, -1, 2, false, { "A", "B", "C", "D" }, 1 },
        { "target past the end", 1, 0, 4, false, { "A", "B", "C", "D" }, 1 },
        { "source past the end", 1, 4, 0, false, { "A", "B", "C", "D" }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        makeFourTabs (core);
        core.selectTab (c.selected);
        // A marker text: a refused move must leave it standing, while a successful one replaces
        // it.
        core.setStatusText ("before");
        core.clearSessionModified();

        EXPECT_EQ (core.moveTab (c.from, c.to), c.moved);
        EXPECT_EQ (labelsOf (core), c.order);
        EXPECT_EQ (core.getSelectedTabIndex(), c.selectedAfter);
        EXPECT_EQ (core.getTabListModel().getSelectedIndex(), c.selectedAfter);
        EXPECT_EQ (core.getStatusText(), c.moved ? "Tab reordered" : "before");
    }
}

TEST (TabOperations, MovedTabsTakeTheirSettingsAlong)
{
    PluginCore core;
    makeFourTabs (core);
    // Both settings go on A at index 0. After the move the order is B, C, A, D, so they must show
    // at index 2, and index 0, now B, must have neither. Settings stored by index instead of by
    // tab would fail both halves.
    core.setTabBypassed (0, true);
    core.setMidiAssignment (0, "MIDI Ch: 3", true);

    ASSERT_TRUE (core.moveTab (0, 2));
    EXPECT_TRUE (core.isTabBypassed (2));
    EXPECT_TRUE (core.isMidiAssignmentSet (2, "MIDI Ch: 3"));
    EXPECT_FALSE (core.isTabBypassed (0));
    EXPECT_FALSE (core.isMidiAssignmentSet (0, "MIDI Ch: 3"));
}

TEST (TabOperations, SettingsAreClampedToTheirRanges)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct ToleranceCase { float given, stored; };
    // The tolerance stays within 1 to 128. NaN compares false with both limits, so an ordinary
    // clamp would let it through; it has to end up as 30 instead.
    for (const auto& c : std::vector<ToleranceCase> { { 0.2f, 1.0f }, { 500.0f, 128.0f }, { nan, 30.0f }, { 64.0f, 64.0f } })
    {
        SCOPED_TRACE ("tolerance " + std::to_string (c.given));
        PluginCore core;
        core.setTabPointerLaneTolerance (0, c.given);
        EXPECT_EQ (core.getTabPointerLaneTolerance (0), c.stored);
    }

    struct IntCase { int given, stored; };
    // The range is 1 to 20 with both ends included: -3 is raised to 1, 25 is lowered to 20, and 7
    // is kept.
    for (const auto& c : std::vector<IntCase> { { -3, 1 }, { 25, 20 }, { 7, 7 } })
    {
        SCOPED_TRACE ("sensitivity " + std::to_string (c.given));
        PluginCore core;
        core.setTabPointerAdjustSensitivity (0, c.given);
        EXPECT_EQ (core.getTabPointerAdjustSensitivity (0), c.stored);
    }

    // Methods run from 0 to 2. A number outside goes to the nearer end, so 7 becomes 2 and -1
    // becomes 0.
    for (const auto& c : std::vector<IntCase> { { 7, 2 }, { -1, 0 }, { 1, 1 } })
    {
        SCOPED_TRACE ("adjust method " + std::to_string (c.given));
        PluginCore core;
        core.setTabPointerAdjustMethod (0, c.given);
        EXPECT_EQ (core.getTabPointerAdjustMethod (0), c.stored);
    }

    PluginCore core;
    EXPECT_FALSE (core.hasSavedWindowBounds());
    // Width and height are limited separately: 50 is raised to the minimum width of 100 while the
    // height of 300 stays. Storing a size is also what makes the core report saved bounds.
    core.setSavedWindowSize (50, 300);
    EXPECT_TRUE (core.hasSavedWindowBounds());
    EXPECT_EQ (core.getSavedWindowWidth(), 100);
    EXPECT_EQ (core.getSavedWindowHeight(), 300);
}

TEST (TabOperations, ToggleMidiAssignmentTwiceRestoresTheTab)
{
    // The two labels start from opposite states. Channel 2 is off in a new tab and is switched on
    // first; "All" is on and is switched off first.
    for (auto* label : { "MIDI Ch: 2", "MIDI Ch: All" })
    {
        SCOPED_TRACE (label);
        PluginCore core;
        const auto maskBefore = core.getTab (0)->channelMask.load();
        const auto wasSet = core.isMidiAssignmentSet (0, label);

        core.toggleMidiAssignment (0, label);
        EXPECT_NE (core.isMidiAssignmentSet (0, label), wasSet);
        // The label and the mask are checked together because the audio pass reads the mask; a
        // label that changed alone would have no effect on what is heard.
        EXPECT_NE (core.getTab (0)->channelMask.load(), maskBefore);

        core.toggleMidiAssignment (0, label);
        // Both rows end with "All" as the single assignment. For channel 2 this means that taking
        // away the last channel brings "All" back, so the tab is not left deaf.
        EXPECT_TRUE (core.isMidiAssignmentSet (0, "MIDI Ch: All"));
        EXPECT_EQ (core.getNumMidiAssignments (0), 1);
        EXPECT_EQ (core.getTab (0)->channelMask.load(), maskBefore);
    }
}

//==============================================================================
TEST (TabOperations, SessionIsModifiedOnlyWhenThereIsSomethingToLose)
{
    struct Operation
    {
        const char* name;
        std::function<void (PluginCore&)> apply;
    };

    const std::vector<Operation> operations {
        { "markSessionModified", [] (PluginCore& core) { core.markSessionModified(); } },
        { "bypass", [] (PluginCore& core) { core.setTabBypassed (0, true); } },
        { "MIDI assignment", [] (PluginCore& core) { core.toggleMidiAssignment (0, "MIDI Ch: 4"); } },
    };

    enum class Preset { none, missingFile, existingFile };

    // Two instance states, three preset states and three edits give 18 combinations. An edit
    // counts if a plug-in is loaded or the preset file exists on disk; a path to a missing file
    // counts the same as no path.
    for (const bool withInstance : { false, true })
    {
        for (const auto preset : { Preset::none, Preset::missingFile, Preset::existingFile })
        {
            for (const auto& operation : operations)
            {
                SCOPED_TRACE (std::string (withInstance ? "instance" : "no instance") + ", preset "
                              + (preset == Preset::none ? "none" : preset == Preset::missingFile ? "missing" : "exists")
                              + ", " + operation.name);

                TestHelpers::TemporaryFolder folder;
                PluginCore core;

                if (withInstance)
                    TestHelpers::placeInSelectedTab (core, makeTabFake ("Fx"));

                if (preset != Preset::none)
                {
                    const auto file = folder.get().getChildFile ("Session.svi");
                    if (preset == Preset::existingFile)
                        ASSERT_TRUE (file.replaceWithText ("x"));
                    // getPresetFile returns a reference, so this assigns the core's own path
                    // without loading the file. The text "x" is therefore enough to make it exist.
                    core.getPresetFile() = file;
                }

                // Set-up steps may themselves mark the session, so the flag is cleared last and
                // whatever is read below comes from the one edit.
                core.clearSessionModified();

                // Right after the instance was placed, direct edits count.
                operation.apply (core);
                EXPECT_EQ (core.isSessionModified(), withInstance || preset == Preset::existingFile);
            }
        }
    }
}

TEST (TabOperations, ParameterCallbacksCountOnlyAfterTheLoadSettles)
{
    for (const bool withPresetFile : { false, true })
    {
        SCOPED_TRACE (withPresetFile ? "with preset file" : "without preset file");
        TestHelpers::TemporaryFolder folder;
        PluginCore core;

        if (withPresetFile)
        {
            const auto file = folder.get().getChildFile ("Session.svi");
            ASSERT_TRUE (file.replaceWithText ("x"));
            core.getPresetFile() = file;
        }

        auto fake = makeTabFake ("Fx");
        // The core takes over the pointer, not a copy, so this reference stays good for as long as
        // the tab keeps its plug-in.
        auto& instance = *fake;
        TestHelpers::placeInSelectedTab (core, std::move (fake));
        core.clearSessionModified();

        // Plug-ins report parameters while they settle after loading.
        ASSERT_TRUE (core.isDirtyTrackingSuppressed());
        instance.reportParameterChange (0, 0.25f);
        EXPECT_FALSE (core.isSessionModified());
        // Suppression holds back only the modified flag. The callback still arrives and is
        // counted, so the counter proves that the report was not simply lost.
        EXPECT_EQ (core.getTab (0)->counters.parameterCallbacksTotal.load(), 1);

        core.suppressDirtyTrackingFor (30);
        instance.reportParameterChange (1, 0.75f);
        EXPECT_FALSE (core.isSessionModified());

        // The same kind of report that was ignored twice must count once the suppression has run
        // out. That shows the earlier results came from timing and not from the parameter or its
        // value.
        waitUntilNotSuppressed (core);
        instance.reportParameterChange (0, 0.5f);
        EXPECT_TRUE (core.isSessionModified());
    }
}

//==============================================================================
TEST (TabOperations, LoadedTabsAreLabelledWithThePluginName)
{
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, makeTabFake ("Warm Pad", true));
    TestHelpers::addTabWith (core, makeTabFake ("Tape Delay"));
    core.addTab ("Spare");

    EXPECT_EQ (labelsOf (core), juce::StringArray ({ "Warm Pad", "Tape Delay", "Spare" }));

    auto& model = core.getTabListModel();
    // Type 1 is an instrument, 2 an effect and 0 an empty tab. "Spare" has a name but no plug-in,
    // so it stays 0. It was added last and is the selected tab.
    EXPECT_EQ (model.getEntry (0).type, 1);
    EXPECT_EQ (model.getEntry (1).type, 2);
    EXPECT_EQ (model.getEntry (2).type, 0);
    EXPECT_EQ (model.getSelectedIndex(), 2);

    // Clears a tab that is not selected. The tab itself stays in the list, and the model reference
    // taken earlier must show the change without being fetched again.
    core.clearTab (0);
    EXPECT_EQ (model.getLabel (0), "Empty");
    EXPECT_EQ (model.getEntry (0).type, 0);
}

TEST (TabOperations, AClearedTabKeepsNothingOfItsPlugin)
{
    struct Case { const char* name; bool instrument; bool faulted; };
    const Case cases[] = { { "instrument", true, false }, { "effect", false, false }, { "faulted effect", false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        FakePluginInstance::Options options;
        options.name = "Warm Pad";
        options.isInstrument = c.instrument;
        options.inputs = c.instrument ? 0 : 2;
        TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (options,
            c.faulted ? FakePluginInstance::throwing() : FakePluginInstance::gain (1.0f)));

        if (c.faulted)
        {
            // The throwing plug-in only becomes faulted when audio runs through it, so one block
            // has to be processed before the clear can be tested on a faulted tab.
            TestHelpers::prepareAndRunOneBlock (core);
            ASSERT_TRUE (core.isTabFaulted (0));
        }

        // Without this check the test could pass on a tab that never held anything.
        ASSERT_NE (core.getTabType (0), (int) TabSlot::empty);
        ASSERT_TRUE (core.clearTab (0));

        EXPECT_EQ (core.getTabType (0), (int) TabSlot::empty);
        // The built state is checked as well as the live type: a name or plug-in state left behind
        // here would describe a plug-in the tab no longer has.
        const auto state = core.buildTabState (0);
        EXPECT_FALSE (state.hasPlugin);
        EXPECT_EQ (state.type, (int) TabSlot::empty);
        EXPECT_TRUE (state.identity.pluginName.isEmpty());
        EXPECT_TRUE (state.identity.pluginState.isEmpty());
    }
}

TEST (TabOperations, OperationsReportTheirStatus)
{
    struct Case
    {
        const char* name;
        std::function<void (PluginCore&)> apply;
        const char* status;
    };

    const std::vector<Case> cases {
        { "move", [] (PluginCore& core) { core.moveTab (0, 1); }, "Tab reordered" },
        { "close", [] (PluginCore& core) { core.closeSelectedTab(); }, "Tab closed" },
        { "clear", [] (PluginCore& core) { core.clearTab (1); }, "Tab cleared" },
        { "panic", [] (PluginCore& core) { core.queueMidiPanic(); }, "MIDI Panic queued" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        // Leaves the empty tab at index 0 and the effect at index 1, so the move from 0 to 1 is
        // valid and clearTab (1) has a plug-in to remove.
        TestHelpers::addTabWith (core, makeTabFake ("Fx"));
        core.setStatusText ("before");

        c.apply (core);
        EXPECT_EQ (core.getStatusText(), c.status);
    }
}

// A standing status (the standalone's lost audio device) is read over the
// texts that operations set meanwhile, and once cleared the latest shows.
TEST (TabOperations, AStandingStatusStaysOverTheOperationsOwnUntilCleared)
{
    PluginCore core;
    TestHelpers::addTabWith (core, makeTabFake ("Fx"));
    core.addTab ("Second");
    core.setStandingStatusText ("Audio device stopped: JACK system");

    // Three texts are set underneath: the move's, "Preset loaded" and the panic's. None shows
    // while the standing text is there, and clearing it uncovers the last one, not the one from
    // before it was set.
    core.moveTab (0, 1);
    core.setStatusText ("Preset loaded");
    core.queueMidiPanic();
    EXPECT_EQ (core.getStatusText(), "Audio device stopped: JACK system");

    core.setStandingStatusText ({});
    EXPECT_EQ (core.getStatusText(), "MIDI Panic queued");
}

TEST (TabOperations, ClosingTheSelectedTabKeepsASelectionInRange)
{
    struct Case
    {
        int selected;
        juce::StringArray remaining;
        int selectedAfter;
    };

    // The selected index stays where it is if a tab still exists there, so closing B at 1 selects
    // C. Closing D at 3 leaves three tabs, and the selection drops to 2, the new last one.
    const std::vector<Case> cases {
        { 3, { "A", "B", "C" }, 2 },
        { 0, { "B", "C", "D" }, 0 },
        { 1, { "A", "C", "D" }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("closing " + std::to_string (c.selected));
        PluginCore core;
        makeFourTabs (core);
        core.selectTab (c.selected);

        EXPECT_TRUE (core.closeSelectedTab());
        EXPECT_EQ (labelsOf (core), c.remaining);
        EXPECT_EQ (core.getSelectedTabIndex(), c.selectedAfter);
        EXPECT_EQ (core.getTabListModel().getSelectedIndex(), c.selectedAfter);
    }
}
