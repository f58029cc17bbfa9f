#pragma once

#include "TabListModel.h"
#include "TabSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// The engine's tabs in their order, which is the routing: the records, the
// selection, the bypass and solo flags, the MIDI channel assignments and the
// model the tab strip shows. Message thread; the audio pass only reads the
// processed list.
//
// The processed list is the list itself, except while a restore builds the
// new session's tabs in it and the old ones keep playing from the retired
// list. Once a callback lock is set, every change to the processed list, or
// to an instance in it, checks that the calling thread holds the lock, in
// every build: the audio pass must never see a half-changed list.
class TabList
{
public:
    // What the owner does when the list changes; any may be left empty.
    struct Hooks
    {
        // Room in the audio pass's own per-tab storage for this many tabs,
        // so the pass never grows it. Called under the callback lock when
        // the tabs are the processed ones.
        std::function<void (int tabCount)> makeRoomForTabs;
        // After every rebuild of the model: positions, instances or the
        // selection may have changed.
        std::function<void()> rebuilt;
        // A flag the audio pass reads changed.
        std::function<void()> bypassChanged;
    };

    explicit TabList (Hooks hooks);

    int size() const noexcept                           { return tabs.size(); }
    // Null for an index outside the list.
    TabSlot* operator[] (int index) const noexcept      { return tabs[index]; }
    const juce::OwnedArray<TabSlot>& getTabs() const noexcept { return tabs; }
    // For a teardown, which checks the change itself.
    juce::OwnedArray<TabSlot>& getTabs() noexcept       { return tabs; }
    // What the audio pass runs; the pointer itself changes under the lock.
    juce::OwnedArray<TabSlot>* const& getProcessedTabs() const noexcept { return processedTabs; }
    bool isBuildingAside() const noexcept               { return processedTabs != &tabs; }

    //==============================================================================
    void setCallbackLock (const juce::CriticalSection* lock) noexcept { callbackLock = lock; }
    const juce::CriticalSection* getCallbackLock() const noexcept     { return callbackLock; }

    // Called with the change's name when a check fails, after a log line;
    // without one the check asserts.
    static void setLockViolationHandler (std::function<void (const juce::String& change)> handler);
    void checkListChange (const char* change) const;
    void checkInstanceChange (const TabSlot& tab, const char* change) const;

    // The callback lock around one change, when there is one (a bare engine
    // in a test has none).
    struct ScopedCallbackLock
    {
        explicit ScopedCallbackLock (const TabList& list) : lock (list.callbackLock) { if (lock != nullptr) lock->enter(); }
        ~ScopedCallbackLock()                                                          { if (lock != nullptr) lock->exit(); }
        const juce::CriticalSection* lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedCallbackLock)
    };

    //==============================================================================
    // The selection. setSelectedIndex moves it without a rebuild, for the
    // operations that work on a tab by selecting it for a while.
    int getSelectedIndex() const noexcept               { return selectedIndex; }
    TabSlot* getSelected() const noexcept               { return tabs[selectedIndex]; }
    void setSelectedIndex (int index) noexcept          { selectedIndex = index; }
    // A valid index is selected and the model rebuilt; any other does nothing.
    void select (int index);
    // The selected tab's instance, for callbacks that arrive on other threads.
    juce::AudioProcessor* getSelectedInstance() const noexcept { return selectedInstance.load(); }
    void refreshSelectedInstance() noexcept;

    TabListModel& getModel() noexcept                   { return model; }
    const TabListModel& getModel() const noexcept       { return model; }
    // The model anew from the tabs, with the selection clamped into range.
    void rebuild();

    //==============================================================================
    // A new tab, selected, with its buffers sized for this block size.
    TabSlot& add (const juce::String& name, int maxBlockSize);
    // Deletes the selected tab's record; its instance has gone already.
    void removeSelected();
    // False unless both are valid and differ; the selection follows its tab.
    bool move (int from, int to);

    // A restore: the old tabs go on playing from the retired list while the
    // new ones are built, and the audio pass waits only for the two swaps.
    void startBuildingAside();
    void playBuiltTabs();
    juce::OwnedArray<TabSlot>& getRetiredTabs() noexcept { return retiredTabs; }
    // The engine is going: no audio pass runs any more.
    void stopBuildingAside() noexcept                   { processedTabs = &tabs; }

    //==============================================================================
    // The user's bypass flag per tab and the soloed tabs (in the order they
    // were soloed) decide the flag the audio pass reads: while any tab is
    // soloed every other tab is muted, whatever its own flag.
    bool isBypassed (int index) const;
    bool isUserBypassed (int index) const;
    void setUserBypassed (TabSlot& tab, bool shouldBeBypassed);
    juce::Array<int> getSoloed() const;
    void setSoloed (const juce::Array<int>& tabIndices);
    void clearBypassAndSolo (TabSlot& tab);
    // Bypasses the tab and keeps its instrument from being called for its
    // releases; the hold ends once the tab plays again, by its own flag or a solo.
    void hold (TabSlot& tab);

    //==============================================================================
    const juce::StringArray& getMidiChannelChoices() const noexcept { return midiChannelChoices; }
    void buildMidiChannelChoices();
    int getNumMidiAssignments (int index) const;
    bool isMidiAssignmentSet (int index, const juce::String& label) const;
    // False for an index outside the list.
    bool setMidiAssignment (int index, const juce::String& label, bool on);
    // The labels, and the same as the channel mask the audio pass reads.
    static void setAssignments (TabSlot& tab, const juce::StringArray& labels);

private:
    void updateEffectiveBypass();
    void reportMissingLock (const char* change) const;

    Hooks hooks;
    TabListModel model;
    juce::OwnedArray<TabSlot> tabs;
    juce::OwnedArray<TabSlot>* processedTabs = &tabs;
    juce::OwnedArray<TabSlot> retiredTabs;
    const juce::CriticalSection* callbackLock = nullptr;
    int selectedIndex = 0;
    int lastSoloOrder = 0;
    juce::StringArray midiChannelChoices { "MIDI Ch: All" };
    std::atomic<juce::AudioProcessor*> selectedInstance { nullptr };

    JUCE_DECLARE_NON_COPYABLE (TabList)
};
