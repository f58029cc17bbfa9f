// The tab list on its own, without an engine: which changes need the
// callback lock while the audio pass runs the list, how the selection and
// the solos follow the tabs, and what the model and the audio pass are told
// of each tab.
#include "support/FakePluginInstance.h"

#include "engine/MidiMessageRules.h"
#include "engine/TabList.h"
#include "platform/LockOwnership.h"

#include <gtest/gtest.h>

namespace
{
    // Collects the failed checks; puts the test run's handler back afterwards.
    struct RecordedTabViolations
    {
        RecordedTabViolations()
        {
            TabList::setLockViolationHandler ([this] (const juce::String& change) { changes.add (change); });
        }

        ~RecordedTabViolations()
        {
            TabList::setLockViolationHandler ([] (const juce::String& change)
            {
                ADD_FAILURE() << "tab change without the callback lock: " << change;
            });
        }

        juce::StringArray changes;
    };

    juce::String names (const TabList& list)
    {
        juce::StringArray result;
        for (auto* tab : list.getTabs())
            result.add (tab->tabName);
        return result.joinIntoString ("");
    }

    TabList::Hooks noHooks() { return {}; }
}

TEST (TabListTest, OnlyTheListThePassRunsNeedsTheLockAndItNeverGrowsItsStorage)
{
    juce::CriticalSection lock;
    juce::Array<int> roomAskedFor;
    juce::Array<bool> roomAskedUnderLock;
    TabList list ({ [&] (int count)
                    {
                        roomAskedFor.add (count);
                        roomAskedUnderLock.add (LockOwnership::isHeldByCurrentThread (lock));
                    }, {}, {} });

    const RecordedTabViolations violations;
    list.add ("A", 64); // no lock set yet: a bare list checks nothing
    list.setCallbackLock (&lock);

    list.add ("B", 64);
    list.move (0, 1);
    {
        const juce::ScopedLock held (lock);
        list.add ("C", 64);
        list.move (0, 2);
    }
    EXPECT_EQ (violations.changes.joinIntoString (" "), "addTab moveTab");
    EXPECT_EQ (roomAskedFor, (juce::Array<int> { 1, 2, 3 })) << "room for each new tab before it is added";

    // A restore: the old tabs play from the retired list, the new ones are
    // built without the lock, and only an instance of a playing tab needs it.
    list.startBuildingAside();
    ASSERT_EQ (list.size(), 0);
    ASSERT_EQ (list.getProcessedTabs(), &list.getRetiredTabs());
    EXPECT_EQ (list.getRetiredTabs().size(), 3);

    auto& built = list.add ("New", 64);
    list.checkInstanceChange (built, "built");
    list.checkInstanceChange (*list.getRetiredTabs()[0], "playing");
    EXPECT_EQ (violations.changes.joinIntoString (" "), "addTab moveTab playing");
    EXPECT_EQ (roomAskedFor.size(), 3) << "a list built aside gets its room when it starts playing";

    list.playBuiltTabs();
    EXPECT_EQ (list.getProcessedTabs(), &list.getTabs());
    EXPECT_EQ (roomAskedFor.getLast(), 1);
    EXPECT_TRUE (roomAskedUnderLock.getLast()) << "the audio pass waits while its storage changes";
}

TEST (TabListTest, TheSelectionAndTheSolosFollowTheirTabs)
{
    struct Case { int selected, from, to; bool moved; const char* order; int selectedAfter; };
    const Case cases[] = {
        { 2, 0, 3, true, "BCDA", 1 },   // the selected tab moves up one
        { 1, 3, 0, true, "DABC", 2 },   // and down one
        { 3, 0, 3, true, "BCDA", 2 },   // from below to the selected tab's place
        { 1, 1, 3, true, "ACDB", 3 },   // the selected tab itself
        { 3, 1, 2, true, "ACBD", 3 },   // beside it: nothing to follow
        { 1, 2, 2, false, "ABCD", 1 },
        { 1, 0, 4, false, "ABCD", 1 },
        { 1, -1, 2, false, "ABCD", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        TabList list (noHooks());
        for (auto* name : { "A", "B", "C", "D" })
            list.add (name, 64);

        list.select (c.selected);
        EXPECT_EQ (list.move (c.from, c.to), c.moved);
        EXPECT_EQ (names (list), c.order);
        EXPECT_EQ (list.getSelectedIndex(), c.selectedAfter);
        EXPECT_EQ (list.getModel().getSelectedIndex(), c.selectedAfter);
    }

    // A solo mutes every other tab whatever its own flag, and goes with its tab.
    int bypassChanges = 0;
    TabList list ({ {}, {}, [&] { ++bypassChanges; } });
    for (auto* name : { "A", "B", "C" })
        list.add (name, 64);

    list.setUserBypassed (*list[1], true);
    list.setSoloed ({ 2, 0 });
    EXPECT_EQ (list.getSoloed(), (juce::Array<int> { 2, 0 })) << "in the order they were soloed";
    list.setSoloed ({ 2 });
    EXPECT_TRUE (list.isBypassed (0));
    EXPECT_TRUE (list.isBypassed (1));
    EXPECT_FALSE (list.isBypassed (2));
    EXPECT_FALSE (list.isUserBypassed (0));

    const auto before = bypassChanges;
    list.select (2);
    list.removeSelected();
    EXPECT_GT (bypassChanges, before);
    EXPECT_EQ (list.getSelectedIndex(), 1) << "the new last tab";
    EXPECT_FALSE (list.isBypassed (0));
    EXPECT_TRUE (list.isBypassed (1)) << "back to the user's own flag";
    EXPECT_TRUE (list.getSoloed().isEmpty());
}

TEST (TabListTest, TheModelAndTheAudioPassSeeWhatEachTabHolds)
{
    int rebuilds = 0;
    TabList list ({ {}, [&] { ++rebuilds; }, {} });
    list.add ("", 64);
    auto& loaded = list.add ("Named", 64);
    auto& problem = list.add ("Problem", 64);

    auto instance = std::make_unique<FakePluginInstance> (FakePluginInstance::Options { "Lead" });
    auto* fake = instance.get();
    loaded.instance = std::move (instance);
    loaded.keptDescription.name = "Lead";
    loaded.keptDescription.isInstrument = true;
    loaded.slotModel->setLoaded (true);
    problem.problem.isProblem = true;
    problem.problem.pluginName = "Lost Bass";
    problem.problem.type = TabSlot::fx;

    list.select (1);
    const auto& model = list.getModel();
    ASSERT_EQ (model.size(), 3);
    EXPECT_EQ (model.getLabel (0), "Empty");
    EXPECT_EQ (model.getEntry (0).type, 0);
    EXPECT_EQ (model.getLabel (1), "Lead") << "a loaded tab shows its plug-in's name";
    EXPECT_EQ (model.getEntry (1).type, 1);
    EXPECT_EQ (model.getLabel (2), "Lost Bass");
    EXPECT_EQ (model.getEntry (2).type, 2);
    EXPECT_EQ (list.getSelectedInstance(), fake) << "for callbacks from other threads";
    EXPECT_EQ (rebuilds, 4);

    // The audio pass reads the channels as a mask, never the labels.
    ASSERT_TRUE (list.setMidiAssignment (1, MidiMessageRules::allChannelsLabel, false));
    ASSERT_TRUE (list.setMidiAssignment (1, "MIDI Ch: 3", true));
    ASSERT_TRUE (list.setMidiAssignment (1, "MIDI Ch: 3", true));
    EXPECT_EQ (list.getNumMidiAssignments (1), 1);
    EXPECT_EQ (loaded.channelMask.load(), MidiMessageRules::channelMaskFromLabels ({ "MIDI Ch: 3" }));
    EXPECT_NE (loaded.channelMask.load(), MidiMessageRules::channelMaskFromLabels ({ MidiMessageRules::allChannelsLabel }));
    EXPECT_FALSE (list.setMidiAssignment (7, "MIDI Ch: 3", true));
}
