/*
 * Exercises macro mappings through PluginCore and the list rules beneath it, with fake plug-ins
 * standing in for hosted ones. A parameter change reported by a fake becomes the last-touched
 * record, mapping or replacing turns that record into a list entry, and setting a macro value
 * drives the parameter at the entry's tab position. The reverse path, from a hosted change to the
 * feedback callback, depends on a time window that has to be opened first. The tests run from pure
 * list rules through edits and undo to values, and end with a run on two threads.
 */
#include "engine/PluginCore.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    // Indices into the fake's parameters. The first two are named "Value" and "Other"; the third
    // has no name, so labels and descriptions fall back to numbers. Index 3 is already out of
    // range.
    constexpr int valueParameter = 0, otherParameter = 1, unnamedParameter = 2;

    // The caller owns the result, so a test that still needs the fake takes a raw pointer before
    // moving it into a core. Passing FakePluginInstance::throwing() as the function makes the tab
    // fault on its first processed block.
    std::unique_ptr<FakePluginInstance> makeMappedFake (const char* name, FakePluginInstance::ProcessFunction fn = {})
    {
        FakePluginInstance::Options options;
        options.name = name;
        return std::make_unique<FakePluginInstance> (options, std::move (fn));
    }

    MacroMapping mapping (int macro, int tab, int parameter, const char* label = "", bool enabled = true)
    {
        MacroMapping m;
        m.macroIndex = macro;
        m.label = label;
        m.tabIndex = tab;
        m.parameterIndex = parameter;
        m.enabled = enabled;
        return m;
    }

    // Joins the entries in list order, not macro order, so one string comparison checks both the
    // positions and which target each macro drives. Macros 4 and 9 labelled A and X give "4:A
    // 9:X".
    juce::String targetsOf (const juce::Array<MacroMapping>& list)
    {
        juce::StringArray parts;
        for (const auto& m : list)
            parts.add (juce::String (m.macroIndex) + ":" + m.label);
        return parts.joinIntoString (" ");
    }

    // A core with two fake effects, "Comp" in tab 0 and "Delay" in tab 1.
    struct TwoTabs
    {
        // The raw pointers are taken before the moves, which leave a and b empty. Placing Comp
        // first and adding Delay second gives the tab indices 0 and 1 that the mappings rely on.
        TwoTabs()
        {
            auto a = makeMappedFake ("Comp");
            auto b = makeMappedFake ("Delay");
            comp = a.get();
            delay = b.get();
            TestHelpers::placeInSelectedTab (core, std::move (a));
            TestHelpers::addTabWith (core, std::move (b));
        }

        PluginCore core;
        // Neither pointer owns anything: the core holds the instances, so these are valid only
        // while their tabs keep them.
        FakePluginInstance* comp = nullptr;
        FakePluginInstance* delay = nullptr;
    };
}

//==============================================================================
TEST (MacroMappingRules, LabelsAndDescriptionsFollowTheNamesThatExist)
{
    struct Case
    {
        int macro;
        const char* plugin;
        const char* parameter;
        const char* label;
    };

    // The plug-in and parameter names are joined when both exist, and a parameter name can stand
    // alone. Without one the label is the macro number counted from one, so index 4 reads "Macro
    // 5".
    const std::vector<Case> labels {
        { 0, "Comp", "Threshold", "Comp Threshold" },
        { 4, "", "Threshold", "Threshold" },
        { 4, "Comp", "", "Macro 5" }, // never the plug-in name alone
        { 127, "", "", "Macro 128" },
    };

    for (const auto& c : labels)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (MacroMappingList::makeLabel (c.macro, c.plugin, c.parameter), c.label);
    }

    LastTouchedParameter touched;
    EXPECT_EQ (MacroMappingList::describe (touched), "None");

    // Tabs are shown counted from one but an unnamed parameter by its raw index, so tab 0 with
    // parameter 5 reads "Tab 1" and "Parameter 5".
    touched.touched = true;
    touched.tabIndex = 0;
    touched.parameterIndex = 5;
    EXPECT_EQ (MacroMappingList::describe (touched), "Tab 1 / Unknown Plugin / Parameter 5");

    touched.tabIndex = 2;
    touched.pluginName = "Comp";
    touched.parameterName = "Ratio";
    EXPECT_EQ (MacroMappingList::describe (touched), "Tab 3 / Comp / Ratio");
}

// A move takes one target out of the macro order and reinserts it, while the set of used macro
// numbers stays the same. Moving 2 to 7 turns the order A B C D into B C A D, which is dealt out
// again over 2, 5, 7 and 9. Both ends must be mapped and must differ.
TEST (MacroMappingRules, MoveRenumbersInMacroOrderAndLabelsTravel)
{
    struct Case
    {
        int from, to;
        bool moved;
        const char* expected;
    };

    // Macros 2, 5, 7 and 9 drive A, B, C and D (the labels name the
    // targets); the list starts out of macro order.
    const std::vector<Case> cases {
        { 2, 7, true, "2:B 5:C 7:A 9:D" },
        { 9, 5, true, "2:A 5:D 7:B 9:C" },
        { 7, 2, true, "2:C 5:A 7:B 9:D" },
        { 5, 5, false, "7:C 2:A 9:D 5:B" },
        { 5, 6, false, "7:C 2:A 9:D 5:B" },
        { 0, 9, false, "7:C 2:A 9:D 5:B" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        MacroMappingList::List list { mapping (7, 2, 0, "C"), mapping (2, 0, 0, "A"), mapping (9, 3, 0, "D"), mapping (5, 1, 0, "B") };

        // A successful move also leaves the list sorted by macro, while a refused one has to leave
        // even the unsorted starting order untouched.
        EXPECT_EQ (MacroMappingList::move (list, c.from, c.to), c.moved);
        EXPECT_EQ (targetsOf (list), c.expected);
    }
}

TEST (MacroMappingRules, SwapsExchangeTargetsButKeepListPositions)
{
    PluginCore core;
    core.setMacroMappings ({ mapping (4, 0, 0, "A"), mapping (9, 0, 1, "X"), mapping (3, 1, 0, "B") });

    // Macro 3 trades targets with macro 4. The entry for 4 stays first in the list but now carries
    // B, and its tab index has to travel with the label.
    EXPECT_TRUE (core.swapMacroWithNext (3));
    EXPECT_EQ (targetsOf (core.getMacroMappings()), "4:B 9:X 3:A");
    EXPECT_EQ (core.getMacroMappings()[0].tabIndex, 1);

    EXPECT_TRUE (core.swapMacroWithPrevious (4));
    EXPECT_EQ (targetsOf (core.getMacroMappings()), "4:A 9:X 3:B");

    // The neighbour is the adjacent macro number, not the nearest mapped one or the next list
    // entry. At 0 and 127 there is no neighbour at all.
    EXPECT_FALSE (core.swapMacroWithPrevious (9)); // 8 unmapped
    EXPECT_FALSE (core.swapMacroWithNext (9));     // 10 unmapped
    EXPECT_FALSE (core.swapMacroWithPrevious (0));
    EXPECT_FALSE (core.swapMacroWithNext (127));
    // Swaps take no undo snapshot, not even the two that succeeded; swapping back reverses them.
    EXPECT_FALSE (core.canUndoMacroMappingEdit());
}

//==============================================================================
TEST (MacroMappings, HostedChangesBecomeTheLastTouchedParameterAndMapToTheLowestFreeMacro)
{
    TwoTabs session;
    auto& core = session.core;

    EXPECT_FALSE (core.hasLastTouchedParameter());
    EXPECT_EQ (core.getLastTouchedDescription(), "None");
    EXPECT_FALSE (core.mapLastTouchedToMacro());
    EXPECT_TRUE (core.getMacroMappings().isEmpty());

    // Reported from a thread of the plug-in's own: taken over on this one.
    std::thread ([&] { session.delay->reportParameterChange (otherParameter, 0.3f); }).join();

    // The join has finished by now, so the report is complete before this read and the result does
    // not depend on thread timing.
    const auto touched = core.getLastTouchedParameter();
    EXPECT_TRUE (touched.touched);
    EXPECT_EQ (touched.tabIndex, 1);
    EXPECT_EQ (touched.pluginName, "Delay");
    EXPECT_EQ (touched.parameterIndex, otherParameter);
    EXPECT_EQ (touched.parameterName, "Other");
    EXPECT_FLOAT_EQ (touched.value, 0.3f);
    EXPECT_EQ (core.getLastTouchedDescription(), "Tab 2 / Delay / Other");

    // The latest report wins, whichever tab it came from.
    session.delay->reportParameterChange (valueParameter, 0.1f);
    session.comp->reportParameterChange (unnamedParameter, 0.6f);
    EXPECT_EQ (core.getLastTouchedDescription(), "Tab 1 / Comp / Parameter 2");

    // Macros 0, 1 and 3 are taken, though their tab 5 does not exist: a stale mapping still
    // occupies its number. That leaves 2 as the lowest free macro.
    core.setMacroMappings ({ mapping (0, 5, 0), mapping (1, 5, 1), mapping (3, 5, 2) });
    ASSERT_TRUE (core.mapLastTouchedToMacro());

    // The new entry is appended, so it sits at list index 3 although its macro is 2.
    const auto& made = core.getMacroMappings().getReference (3);
    EXPECT_EQ (made.macroIndex, 2);
    EXPECT_EQ (made.tabIndex, 0);
    EXPECT_EQ (made.parameterIndex, unnamedParameter);
    EXPECT_EQ (made.pluginName, "Comp");
    EXPECT_EQ (made.label, "Macro 3");
    EXPECT_TRUE (made.enabled);
    // Mapping marks the session as modified but takes no undo snapshot.
    EXPECT_FALSE (core.canUndoMacroMappingEdit());
    EXPECT_TRUE (core.isSessionModified());

    // The same target twice: refused.
    EXPECT_FALSE (core.mapLastTouchedToMacro());

    session.comp->reportParameterChange (valueParameter, 0.2f);
    ASSERT_TRUE (core.mapLastTouchedToMacro());
    // Macros 0 to 3 are all in use now, so the next free one is 4.
    EXPECT_EQ (core.getMacroMappings().getLast().macroIndex, 4);
    EXPECT_EQ (core.getMacroMappings().getLast().label, "Comp Value");
}

TEST (MacroMappings, ReportsThatCannotBecomeTheRecordLeaveTheEarlierTouch)
{
    // Whether or not the good touch was read before the others came.
    for (const bool readBetween : { true, false })
    {
        SCOPED_TRACE (readBetween ? "read between" : "read at the end");
        PluginCore core;
        auto faulting = makeMappedFake ("Crashy", FakePluginInstance::throwing());
        auto* crashy = faulting.get();
        TestHelpers::placeInSelectedTab (core, std::move (faulting));
        auto healthy = makeMappedFake ("Delay");
        auto* delay = healthy.get();
        TestHelpers::addTabWith (core, std::move (healthy));

        // The throwing process function runs here and faults tab 0. This has to come before the
        // reports, because Crashy's touch is rejected on account of the fault.
        TestHelpers::prepareAndRunOneBlock (core);
        ASSERT_TRUE (core.isTabFaulted (0));

        delay->reportParameterChange (otherParameter, 0.4f);
        if (readBetween)
            EXPECT_EQ (core.getLastTouchedDescription(), "Tab 2 / Delay / Other");

        crashy->reportParameterChange (valueParameter, 0.7f);   // a thread of its own still reports
        core.setLastTouchedParameter (delay, 3, 0.9f);          // no such parameter
        core.setLastTouchedParameter (delay, -1, 0.9f);
        core.setLastTouchedParameter (crashy, valueParameter, 0.7f);

        const auto touched = core.getLastTouchedParameter();
        EXPECT_TRUE (touched.touched);
        EXPECT_EQ (touched.tabIndex, 1);
        EXPECT_EQ (touched.parameterIndex, otherParameter);
        EXPECT_FLOAT_EQ (touched.value, 0.4f);
        EXPECT_EQ (core.getLastTouchedDescription(), "Tab 2 / Delay / Other");
        // Working out the record must not call into the faulted instance, not even to ask for a
        // parameter name.
        EXPECT_EQ (crashy->callsAfterFault.load(), 0);
    }
}

TEST (MacroMappings, MappingIsRefusedForATargetAlreadyMappedOrWhenNoMacroIsFree)
{
    struct Case
    {
        const char* name;
        juce::Array<MacroMapping> existing;
    };

    // These fill every macro with targets on tab 7, none of them the touched parameter in tab 0,
    // so the refusal can come only from the lack of a free macro.
    juce::Array<MacroMapping> full;
    for (int macro = 0; macro < 128; ++macro)
        full.add (mapping (macro, 7, macro));

    const std::vector<Case> cases {
        { "mapped", { mapping (3, 0, valueParameter) } },
        { "mapped but disabled", { mapping (3, 0, valueParameter, "", false) } },
        { "all 128 used", full },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoTabs session;
        session.core.setMacroMappings (c.existing);
        session.comp->reportParameterChange (valueParameter, 0.5f);

        EXPECT_FALSE (session.core.mapLastTouchedToMacro());
        EXPECT_EQ (session.core.getMacroMappings().size(), c.existing.size());
    }
}

TEST (MacroMappings, UndoRestoresTheListBeforeTheLastUndoableEdit)
{
    TwoTabs session;
    auto& core = session.core;

    session.comp->reportParameterChange (valueParameter, 0.5f);
    ASSERT_TRUE (core.mapLastTouchedToMacro()); // macro 0 -> Comp Value
    session.delay->reportParameterChange (valueParameter, 0.5f);
    ASSERT_TRUE (core.mapLastTouchedToMacro()); // macro 1 -> Delay Value
    // Holds "0:Comp Value 1:Delay Value", the state before the deletion, which undo has to bring
    // back.
    const auto mapped = targetsOf (core.getMacroMappings());

    // Delete, map anew (no snapshot), undo: the deleted one is back, the new one gone.
    ASSERT_TRUE (core.deleteMacroMapping (0));
    session.delay->reportParameterChange (otherParameter, 0.5f);
    ASSERT_TRUE (core.mapLastTouchedToMacro());
    // Deleting macro 0 made it the lowest free number again, so Delay Other takes it, but at the
    // end of the list.
    EXPECT_EQ (targetsOf (core.getMacroMappings()), "1:Delay Value 0:Delay Other");
    ASSERT_TRUE (core.canUndoMacroMappingEdit());
    EXPECT_TRUE (core.undoMacroMappingEdit());
    EXPECT_EQ (targetsOf (core.getMacroMappings()), mapped);
    EXPECT_FALSE (core.undoMacroMappingEdit());

    // Replacing with the target the macro already drives changes nothing.
    session.delay->reportParameterChange (valueParameter, 0.5f);
    EXPECT_FALSE (core.replaceMacroTarget (1));
    EXPECT_FALSE (core.canUndoMacroMappingEdit());
    // The touched target, Delay Value, belongs to macro 1. Giving it to macro 0 as well would map
    // one parameter twice.
    EXPECT_FALSE (core.replaceMacroTarget (0)); // another entry has it
    EXPECT_FALSE (core.replaceMacroTarget (5)); // unmapped

    // A real replacement keeps the list position and relabels by the rule.
    session.comp->reportParameterChange (unnamedParameter, 0.5f);
    ASSERT_TRUE (core.replaceMacroTarget (1));
    EXPECT_EQ (targetsOf (core.getMacroMappings()), "0:Comp Value 1:Macro 2");
    EXPECT_EQ (core.getMacroMappings()[1].tabIndex, 0);

    // Now that there is something to undo, the same no-op keeps it.
    ASSERT_TRUE (core.canUndoMacroMappingEdit());
    EXPECT_FALSE (core.replaceMacroTarget (1));
    EXPECT_TRUE (core.canUndoMacroMappingEdit());

    ASSERT_TRUE (core.moveMacroMapping (0, 1));
    EXPECT_EQ (targetsOf (core.getMacroMappings()), "0:Macro 2 1:Comp Value");
    // Macro 3 is unmapped, so the move is refused. The refusal must leave the snapshot of the move
    // before it in place, as the undo that follows depends on it.
    EXPECT_FALSE (core.moveMacroMapping (0, 3));
    EXPECT_TRUE (core.undoMacroMappingEdit());
    EXPECT_EQ (targetsOf (core.getMacroMappings()), "0:Comp Value 1:Macro 2");

    core.clearMacroMappings();
    EXPECT_TRUE (core.getMacroMappings().isEmpty());
    EXPECT_TRUE (core.undoMacroMappingEdit());
    EXPECT_EQ (core.getMacroMappings().size(), 2);
}

//==============================================================================
TEST (MacroValues, SetMacroValueClampsStoresAndMovesTheMappedParameter)
{
    TwoTabs session;
    auto& core = session.core;
    // Macro 0 reaches Delay in tab 1. The others each fail for one reason: macro 1 is disabled,
    // macro 2 names a tab that does not exist, and macro 3 a parameter that does not exist.
    core.setMacroMappings ({ mapping (0, 1, otherParameter), mapping (1, 0, valueParameter, "", false),
                             mapping (2, 9, valueParameter), mapping (3, 0, 99) });

    struct Case
    {
        float value, stored;
    };

    for (const auto& c : std::vector<Case> { { 0.25f, 0.25f }, { -0.5f, 0.0f }, { 1.7f, 1.0f } })
    {
        SCOPED_TRACE (c.value);
        core.setMacroValue (0, c.value);
        EXPECT_FLOAT_EQ (core.getMacroValue (0), c.stored);
        EXPECT_FLOAT_EQ (session.delay->getParameterValue (otherParameter), c.stored);
    }

    // Disabled, stale tab and stale parameter: stored, nothing applied.
    const auto callsBefore = session.comp->getSetValueCalls (valueParameter);
    for (int macro : { 1, 2, 3 })
    {
        core.setMacroValue (macro, 0.9f);
        EXPECT_FLOAT_EQ (core.getMacroValue (macro), 0.9f);
    }
    EXPECT_EQ (session.comp->getSetValueCalls (valueParameter), callsBefore);

    // The silent setter changes the stored value alone, so the parameter keeps the 1.0 left by the
    // clamped 1.7 above.
    core.setMacroValueSilently (0, 0.4f);
    EXPECT_FLOAT_EQ (core.getMacroValue (0), 0.4f);
    EXPECT_FLOAT_EQ (session.delay->getParameterValue (otherParameter), 1.0f);

    core.setMacroValue (128, 0.5f);
    core.setMacroValue (-1, 0.5f);
    EXPECT_EQ (core.getMacroValue (128), 0.0f);

    // A macro value applied to a hosted parameter makes it the last touched one.
    core.setMacroValue (0, 0.6f);
    EXPECT_EQ (core.getLastTouchedDescription(), "Tab 2 / Delay / Other");

    // The mapping follows the position, not the plug-in.
    ASSERT_TRUE (core.moveTab (1, 0));
    // After the move Comp sits in tab 1, where macro 0 still points, so Comp gets 0.15 and Delay
    // keeps its earlier 0.6.
    core.setMacroValue (0, 0.15f);
    EXPECT_FLOAT_EQ (session.comp->getParameterValue (otherParameter), 0.15f);
    EXPECT_FLOAT_EQ (session.delay->getParameterValue (otherParameter), 0.6f);
}

TEST (MacroValues, AMappingOnAFaultedTabIsNeverApplied)
{
    PluginCore core;
    auto fake = makeMappedFake ("Crashy", FakePluginInstance::throwing());
    auto* crashy = fake.get();
    TestHelpers::placeInSelectedTab (core, std::move (fake));
    core.setMacroMappings ({ mapping (0, 0, valueParameter) });

    // Applied once while the tab is healthy, which shows the mapping works and that the fault
    // alone stops the later value.
    core.setMacroValue (0, 0.3f);
    EXPECT_FLOAT_EQ (crashy->getParameterValue (valueParameter), 0.3f);

    TestHelpers::prepareAndRunOneBlock (core);
    ASSERT_TRUE (core.isTabFaulted (0));

    const auto calls = crashy->getSetValueCalls (valueParameter);
    core.setMacroValue (0, 0.8f);
    EXPECT_FLOAT_EQ (core.getMacroValue (0), 0.8f);
    EXPECT_EQ (crashy->getSetValueCalls (valueParameter), calls);
    EXPECT_EQ (crashy->callsAfterFault.load(), 0);
}

TEST (MacroValues, FeedbackReachesTheCallbackOnlyInsideTheWindowAndNeverForAppliedMacros)
{
    TwoTabs session;
    auto& core = session.core;
    core.setMacroMappings ({ mapping (6, 1, valueParameter), mapping (7, 1, otherParameter, "", false) });

    std::vector<std::pair<int, float>> fed;
    core.setMacroFeedbackCallback ([&] (int macro, float value) { fed.emplace_back (macro, value); });

    session.delay->reportParameterChange (valueParameter, 0.5f); // window never opened
    EXPECT_TRUE (fed.empty());

    // The window is long enough to stay open through the next checks, so a missing callback there
    // cannot be blamed on its expiry.
    core.allowMacroFeedbackFor (10000);
    session.delay->reportParameterChange (valueParameter, 1.5f);
    session.delay->reportParameterChange (otherParameter, 0.5f); // disabled
    session.comp->reportParameterChange (valueParameter, 0.5f);  // unmapped
    // One of the three reports gets through, and its 1.5 arrives clamped to 1.0.
    ASSERT_EQ (fed.size(), 1u);
    EXPECT_EQ (fed[0].first, 6);
    EXPECT_FLOAT_EQ (fed[0].second, 1.0f);
    // The engine stores nothing itself: the receiver does.
    EXPECT_EQ (core.getMacroValue (6), 0.0f);

    core.setMacroValue (6, 0.2f); // the change it causes is the macro's own
    EXPECT_EQ (fed.size(), 1u);

    // The new, shorter window replaces the long one still running, and the sleep outlasts it, so
    // the report comes too late.
    core.allowMacroFeedbackFor (1);
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    session.delay->reportParameterChange (valueParameter, 0.5f);
    EXPECT_EQ (fed.size(), 1u);

    // The window is reopened so that the removed callback is the one reason nothing arrives. An
    // empty callback has to be accepted and not called.
    core.allowMacroFeedbackFor (10000);
    core.setMacroFeedbackCallback ({});
    session.delay->reportParameterChange (valueParameter, 0.5f);
    EXPECT_EQ (fed.size(), 1u);
}

TEST (MacroValues, SessionResetEmptiesMappingsRecordAndValuesButKeepsUndo)
{
    TwoTabs session;
    auto& core = session.core;
    session.comp->reportParameterChange (valueParameter, 0.5f);
    ASSERT_TRUE (core.mapLastTouchedToMacro());
    session.comp->reportParameterChange (otherParameter, 0.5f);
    ASSERT_TRUE (core.mapLastTouchedToMacro());
    // Leaves the undo snapshot that the reset is expected to keep.
    ASSERT_TRUE (core.deleteMacroMapping (1));
    core.setMacroValue (0, 0.7f);
    core.setMacroValueSilently (100, 0.4f);

    core.resetSession();

    EXPECT_TRUE (core.getMacroMappings().isEmpty());
    EXPECT_FALSE (core.hasLastTouchedParameter());
    EXPECT_EQ (core.getLastTouchedDescription(), "None");
    // Covers the whole range, since macro 100 was set without any mapping and has to be cleared
    // too.
    for (int macro = 0; macro < 128; ++macro)
        ASSERT_EQ (core.getMacroValue (macro), 0.0f) << macro;
    EXPECT_TRUE (core.canUndoMacroMappingEdit());
}

//==============================================================================
// Macro values arrive on an audio thread and hosted instances report from a
// thread of their own while the message thread edits the mappings and the
// tabs: loads, closes, moves, clears. Nothing may crash or reach an instance
// that is gone (the sanitizer build checks the latter).
TEST (MacroValues, ConcurrentApplicationSurvivesMappingAndTabEdits)
{
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, makeMappedFake ("First"));
    core.setMacroFeedbackCallback ([] (int, float) {});
    // A window of a minute keeps the feedback path active while the two threads run.
    core.allowMacroFeedbackFor (60000);

    std::atomic<bool> stop { false };
    std::atomic<int> applied { 0 };

    // The thread uses core, stop and applied by reference, so it has to be joined before any of
    // them goes out of scope.
    std::thread audio ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Cycles through macros 0 to 3 with values from 0.00 to 0.99. These are the numbers
            // mapped first, so the values often meet an entry that is just being edited.
            core.setMacroValue (i % 4, (float) (i % 100) / 100.0f);
            applied.fetch_add (1);
        }
    });

    for (int round = 0; round < 300; ++round)
    {
        core.addTab ("More");
        TestHelpers::placeInSelectedTab (core, makeMappedFake ("Fx"));
        // Reports a change from the instance just placed, which makes it the last touched one for
        // the mapping call below. The remainder walks through its three parameters.
        core.getTab (core.getSelectedTabIndex())->instance->getParameters()[round % 3]->setValueNotifyingHost (0.5f);
        // The result is ignored here, as with the edits below: a refusal is as valid as a success,
        // and what counts is that the lists change under the other thread.
        core.mapLastTouchedToMacro();

        // Closing a tab once there are more than three keeps the count small, and the changing
        // selection destroys instances at different positions.
        if (core.getNumTabs() > 3)
        {
            core.selectTab (round % core.getNumTabs());
            core.closeSelectedTab();
        }

        core.moveTab (0, core.getNumTabs() - 1);
        // On an empty list getLast and getFirst return a default mapping, so these calls need no
        // check of their own.
        core.moveMacroMapping (0, core.getMacroMappings().getLast().macroIndex);

        if (round % 7 == 0)
            core.clearTab (0);
        if (round % 11 == 0)
            core.deleteMacroMapping (core.getMacroMappings().getFirst().macroIndex);
        // Resets in rounds 49, 99 and so on up to 299, which empties everything while values are
        // still arriving.
        if (round % 50 == 49)
            core.resetSession();
    }

    // The flag has to be set before the join, since the audio loop has no other way to end.
    stop = true;
    audio.join();
    EXPECT_GT (applied.load(), 0);
}
