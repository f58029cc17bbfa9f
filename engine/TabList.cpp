#include "TabList.h"

#include "DebugLog.h"
#include "MidiMessageRules.h"
#include "platform/LockOwnership.h"

namespace
{
    std::function<void (const juce::String&)>& lockViolationHandler()
    {
        static std::function<void (const juce::String&)> handler;
        return handler;
    }
}

TabList::TabList (Hooks h) : hooks (std::move (h)) {}

//==============================================================================
void TabList::setLockViolationHandler (std::function<void (const juce::String&)> handler)
{
    lockViolationHandler() = std::move (handler);
}

void TabList::reportMissingLock (const char* change) const
{
    debugLog ("[PresetSafety] tab change without the callback lock | change=" + juce::String (change));

    if (auto& handler = lockViolationHandler())
        handler (change);
    else
        jassertfalse;
}

// The list the audio pass runs may change only while the audio pass waits.
void TabList::checkListChange (const char* change) const
{
    if (callbackLock != nullptr && processedTabs == &tabs && ! LockOwnership::isHeldByCurrentThread (*callbackLock))
        reportMissingLock (change);
}

void TabList::checkInstanceChange (const TabSlot& tab, const char* change) const
{
    if (callbackLock != nullptr && processedTabs->contains (&tab) && ! LockOwnership::isHeldByCurrentThread (*callbackLock))
        reportMissingLock (change);
}

//==============================================================================
void TabList::select (int index)
{
    if (! juce::isPositiveAndBelow (index, tabs.size()))
        return;

    selectedIndex = index;
    rebuild();
}

void TabList::refreshSelectedInstance() noexcept
{
    auto* tab = getSelected();
    selectedInstance.store (tab != nullptr ? tab->instance.get() : nullptr);
}

void TabList::rebuild()
{
    model.clear();

    for (int i = 0; i < tabs.size(); ++i)
    {
        const auto& tab = *tabs.getUnchecked (i);
        auto label = tab.tabName.isNotEmpty() ? tab.tabName : juce::String ("Empty");
        int type = 0;

        if (tab.problem.isProblem)
        {
            if (tab.problem.pluginName.isNotEmpty())
                label = tab.problem.pluginName;

            type = tab.problem.type;
        }
        else if (tab.slotModel != nullptr && tab.slotModel->isLoaded() && tab.instance != nullptr)
        {
            // The kept description: asking the instance would call into a
            // VST2 plug-in, and a faulted one must never be called again.
            type = tab.keptDescription.isInstrument ? 1 : 2;

            if (tab.keptDescription.name.isNotEmpty())
                label = tab.keptDescription.name;
        }

        model.addTab (label, type, i == selectedIndex);
    }

    selectedIndex = tabs.isEmpty() ? 0 : juce::jlimit (0, tabs.size() - 1, selectedIndex);

    if (model.size() > 0)
        model.setSelected (selectedIndex);

    refreshSelectedInstance();

    if (hooks.rebuilt != nullptr)
        hooks.rebuilt();
}

//==============================================================================
TabSlot& TabList::add (const juce::String& name, int maxBlockSize)
{
    checkListChange ("addTab");

    auto* tab = new TabSlot();
    tab->tabName = name.isEmpty() ? juce::String ("Empty") : name;
    tab->audio.midiBuffer.ensureSize (65536);
    tab->audio.preparedMaxBlockSize = maxBlockSize;
    tab->audio.workBuffer.setSize (2, maxBlockSize);
    tab->audio.workBuffer.clear();
    setAssignments (*tab, { MidiMessageRules::allChannelsLabel });

    // A list built aside gets its room when it starts playing.
    if (! isBuildingAside() && hooks.makeRoomForTabs != nullptr)
        hooks.makeRoomForTabs (tabs.size() + 1);

    tabs.add (tab);
    updateEffectiveBypass(); // muted while another tab is soloed
    selectedIndex = tabs.size() - 1;
    rebuild();
    return *tab;
}

void TabList::removeSelected()
{
    tabs.remove (selectedIndex);
    selectedIndex = juce::jlimit (0, tabs.size() - 1, selectedIndex);
    updateEffectiveBypass(); // the last solo may have gone with it
    rebuild();
}

bool TabList::move (int from, int to)
{
    if (! juce::isPositiveAndBelow (from, tabs.size()) || ! juce::isPositiveAndBelow (to, tabs.size()) || from == to)
        return false;

    checkListChange ("moveTab");

    const auto selected = selectedIndex;
    tabs.move (from, to);

    if (from == selected)
        selectedIndex = to;
    else if (from < selected && selected <= to)
        selectedIndex = selected - 1;
    else if (to <= selected && selected < from)
        selectedIndex = selected + 1;

    rebuild();
    return true;
}

void TabList::startBuildingAside()
{
    const ScopedCallbackLock lock (*this);
    retiredTabs.swapWith (tabs);
    processedTabs = &retiredTabs;
}

void TabList::playBuiltTabs()
{
    const ScopedCallbackLock lock (*this);

    if (hooks.makeRoomForTabs != nullptr)
        hooks.makeRoomForTabs (tabs.size());

    processedTabs = &tabs;
}

//==============================================================================
bool TabList::isBypassed (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->bypassed.load();
}

bool TabList::isUserBypassed (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->userBypassed;
}

void TabList::setUserBypassed (TabSlot& tab, bool shouldBeBypassed)
{
    tab.userBypassed = shouldBeBypassed;
    updateEffectiveBypass();
}

void TabList::clearBypassAndSolo (TabSlot& tab)
{
    tab.userBypassed = false;
    tab.soloOrder = 0;
    updateEffectiveBypass();
}

void TabList::hold (TabSlot& tab)
{
    tab.userBypassed = true;
    tab.soloOrder = 0;
    tab.held = true;
    updateEffectiveBypass();
}

juce::Array<int> TabList::getSoloed() const
{
    juce::Array<int> soloed;

    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.getUnchecked (i)->soloOrder > 0)
            soloed.add (i);

    std::sort (soloed.begin(), soloed.end(),
               [this] (int a, int b) { return tabs.getUnchecked (a)->soloOrder < tabs.getUnchecked (b)->soloOrder; });
    return soloed;
}

void TabList::setSoloed (const juce::Array<int>& tabIndices)
{
    for (auto* tab : tabs)
        tab->soloOrder = 0;

    lastSoloOrder = 0;

    for (auto index : tabIndices)
        if (auto* tab = tabs[index]; tab != nullptr && tab->soloOrder == 0)
            tab->soloOrder = ++lastSoloOrder;

    updateEffectiveBypass();
}

void TabList::updateEffectiveBypass()
{
    auto anySolo = false;
    for (auto* tab : tabs)
        anySolo = anySolo || tab->soloOrder > 0;

    for (auto* tab : tabs)
    {
        tab->bypassed = anySolo ? tab->soloOrder == 0 : tab->userBypassed;

        if (! tab->bypassed.load())
            tab->held = false;
    }

    if (hooks.bypassChanged != nullptr)
        hooks.bypassChanged();
}

//==============================================================================
void TabList::buildMidiChannelChoices()
{
    midiChannelChoices.clear();
    midiChannelChoices.add (MidiMessageRules::allChannelsLabel);

    for (int channel = 1; channel <= 16; ++channel)
        midiChannelChoices.add (MidiMessageRules::labelForChannel (channel));
}

int TabList::getNumMidiAssignments (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr ? tab->midiAssignments.size() : 0;
}

bool TabList::isMidiAssignmentSet (int index, const juce::String& label) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->midiAssignments.contains (label);
}

bool TabList::setMidiAssignment (int index, const juce::String& label, bool on)
{
    auto* tab = tabs[index];
    if (tab == nullptr)
        return false;

    auto labels = tab->midiAssignments;

    if (on)
        labels.addIfNotAlreadyThere (label);
    else
        labels.removeString (label);

    setAssignments (*tab, labels);
    return true;
}

void TabList::setAssignments (TabSlot& tab, const juce::StringArray& labels)
{
    tab.midiAssignments = labels;
    tab.channelMask.store (MidiMessageRules::channelMaskFromLabels (labels), std::memory_order_relaxed);
}
