#include "PluginCore.h"

#include "DebugLog.h"
#include "HostedInstanceListener.h"
#include "MidiMessageRules.h"
#include "platform/FaultGuard.h"
#include "platform/XErrorHandlers.h"
#include "platform/LockOwnership.h"
#include "platform/MillisecondClock.h"
#include "platform/QuitSignals.h"

namespace
{
    juce::uint32 now() noexcept { return juce::Time::getMillisecondCounter(); }

    std::function<void (const juce::String&)>& tabChangeLockViolationHandler()
    {
        static std::function<void (const juce::String&)> handler;
        return handler;
    }
}

TabSlot::TabSlot() = default;
TabSlot::~TabSlot() = default;

PluginCore::PluginCore()
{
    FaultGuard::installHandlers();
    addTab ("Empty");
    sessionModified = false;
    rebuildTabList();
}

PluginCore::~PluginCore()
{
    // The processor is going: no audio pass runs any more.
    callbackLock = nullptr;

    if (restoreGuard.wroteLoadMarker())
        restoreGuard.deleteLoadMarker();

    chain.forgetPreparation();

    processedTabs = &tabs;

    for (auto* list : { &retiredTabs, &tabs })
    {
        for (auto* tab : *list)
        {
            detachListener (*tab);
            disposeTabInstance (*tab, "PluginCore destructor", true);
        }

        list->clear();
    }
}

//==============================================================================
void PluginCore::setTabChangeLockViolationHandler (std::function<void (const juce::String&)> handler)
{
    tabChangeLockViolationHandler() = std::move (handler);
}

void PluginCore::reportMissingLock (const char* change) const
{
    debugLog ("[PresetSafety] tab change without the callback lock | change=" + juce::String (change));

    if (auto& handler = tabChangeLockViolationHandler())
        handler (change);
    else
        jassertfalse;
}

// The list the audio pass runs may change only while the audio pass waits.
void PluginCore::checkTabListChange (const char* change) const
{
    if (callbackLock != nullptr && processedTabs == &tabs && ! LockOwnership::isHeldByCurrentThread (*callbackLock))
        reportMissingLock (change);
}

void PluginCore::checkInstanceChange (const TabSlot& tab, const char* change) const
{
    if (callbackLock != nullptr && processedTabs->contains (&tab) && ! LockOwnership::isHeldByCurrentThread (*callbackLock))
        reportMissingLock (change);
}

//==============================================================================
juce::String PluginCore::getSessionName() const
{
    if (currentPresetFile.existsAsFile())
        return currentPresetFile.getFileNameWithoutExtension();

    return "Untitled";
}

void PluginCore::markSessionModified()
{
    for (auto* tab : tabs)
    {
        if (tab->instance != nullptr)
        {
            sessionModified = true;
            return;
        }
    }

    if (currentPresetFile.existsAsFile())
        sessionModified = true;
}

void PluginCore::suppressDirtyTrackingFor (int milliseconds)
{
    const auto t = now();
    dirtyTrackingSuppressedUntil = milliseconds > 0 ? MillisecondClock::deadlineAfter (t, milliseconds)
                                                    : (t == 0 ? 1u : t);
}

bool PluginCore::isDirtyTrackingSuppressed() const
{
    return MillisecondClock::isBefore (now(), dirtyTrackingSuppressedUntil.load());
}

juce::String PluginCore::getStatusText() const
{
    if (auto* tab = getSelectedTab(); tab != nullptr && tab->isFaulted())
        return "Hosted plugin processing stopped after a fault";

    return statusText;
}

//==============================================================================
void PluginCore::selectTab (int index)
{
    if (! juce::isPositiveAndBelow (index, tabs.size()))
        return;

    selectedTabIndex = index;
    rebuildTabList();
}

bool PluginCore::addTab (const juce::String& name)
{
    checkTabListChange ("addTab");

    auto* tab = new TabSlot();
    tab->tabName = name.isEmpty() ? juce::String ("Empty") : name;
    tab->audio.midiBuffer.ensureSize (65536);
    tab->audio.preparedMaxBlockSize = chain.getMaxBlockSize();
    tab->audio.workBuffer.setSize (2, chain.getMaxBlockSize());
    tab->audio.workBuffer.clear();
    setAssignments (*tab, { MidiMessageRules::allChannelsLabel });

    // The audio pass fills effectOrder without growing it. A restore that
    // builds its tabs aside grows it when it installs them.
    if (processedTabs == &tabs)
        chain.makeRoomForTabs (tabs.size() + 1);

    tabs.add (tab);
    updateEffectiveBypass(); // muted while another tab is soloed
    selectedTabIndex = tabs.size() - 1;
    rebuildTabList();
    markSessionModified();
    return true;
}

bool PluginCore::closeSelectedTab()
{
    auto* tab = getSelectedTab();
    if (tab == nullptr)
        return false;

    if (tabs.size() == 1)
    {
        resetSession();
        return true;
    }

    checkTabListChange ("closeSelectedTab");

    detachListener (*tab);
    disposeTabInstance (*tab, "Close tab", true);
    tabs.remove (selectedTabIndex);
    selectedTabIndex = juce::jlimit (0, tabs.size() - 1, selectedTabIndex);
    updateEffectiveBypass(); // the last solo may have gone with it
    rebuildTabList();
    markSessionModified();
    statusText = "Tab closed";
    return true;
}

bool PluginCore::clearTab (int index)
{
    auto* tab = tabs[index];
    if (tab == nullptr)
        return false;

    checkTabListChange ("clearTab");
    detachListener (*tab);
    disposeTabInstance (*tab, "Clear tab", true);
    tab->slotModel->reset();
    tab->type = TabSlot::empty;
    tab->keptDescription = {};
    tab->keptState.reset();
    tab->tabName = "Empty";
    tab->userBypassed = false;
    tab->soloOrder = 0;
    updateEffectiveBypass();
    tab->pointer = {};
    clearProblemState (*tab);
    setAssignments (*tab, { MidiMessageRules::allChannelsLabel });

    rebuildTabList();
    markSessionModified();
    statusText = "Tab cleared";
    return true;
}

bool PluginCore::moveTab (int from, int to)
{
    if (! juce::isPositiveAndBelow (from, tabs.size()) || ! juce::isPositiveAndBelow (to, tabs.size()) || from == to)
        return false;

    checkTabListChange ("moveTab");
    moveTabSlot (from, to);
    rebuildTabList();
    markSessionModified();
    statusText = "Tab reordered";
    return true;
}

void PluginCore::moveTabSlot (int from, int to)
{
    const auto selected = selectedTabIndex;
    tabs.move (from, to);

    if (from == selected)
        selectedTabIndex = to;
    else if (from < selected && selected <= to)
        selectedTabIndex = selected - 1;
    else if (to <= selected && selected < from)
        selectedTabIndex = selected + 1;
}

//==============================================================================
bool PluginCore::isTabBypassed (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->bypassed.load();
}

bool PluginCore::isTabUserBypassed (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->userBypassed;
}

void PluginCore::setTabBypassed (int index, bool shouldBeBypassed)
{
    if (auto* tab = tabs[index])
    {
        tab->userBypassed = shouldBeBypassed;
        updateEffectiveBypass();
        markSessionModified();
    }
}

juce::Array<int> PluginCore::getSoloedTabs() const
{
    juce::Array<int> soloed;

    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.getUnchecked (i)->soloOrder > 0)
            soloed.add (i);

    std::sort (soloed.begin(), soloed.end(),
               [this] (int a, int b) { return tabs.getUnchecked (a)->soloOrder < tabs.getUnchecked (b)->soloOrder; });
    return soloed;
}

void PluginCore::setSoloedTabs (const juce::Array<int>& tabIndices)
{
    for (auto* tab : tabs)
        tab->soloOrder = 0;

    lastSoloOrder = 0;

    for (auto index : tabIndices)
        if (auto* tab = tabs[index]; tab != nullptr && tab->soloOrder == 0)
            tab->soloOrder = ++lastSoloOrder;

    updateEffectiveBypass();
}

void PluginCore::updateEffectiveBypass()
{
    auto anySolo = false;
    for (auto* tab : tabs)
        anySolo = anySolo || tab->soloOrder > 0;

    for (auto* tab : tabs)
        tab->bypassed = anySolo ? tab->soloOrder == 0 : tab->userBypassed;

    chain.latencyMayHaveChanged();
}

//==============================================================================
void PluginCore::buildMidiChannelChoices()
{
    midiChannelChoices.clear();
    midiChannelChoices.add (MidiMessageRules::allChannelsLabel);

    for (int channel = 1; channel <= 16; ++channel)
        midiChannelChoices.add (MidiMessageRules::labelForChannel (channel));
}

int PluginCore::getNumMidiAssignments (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr ? tab->midiAssignments.size() : 0;
}

bool PluginCore::isMidiAssignmentSet (int index, const juce::String& label) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->midiAssignments.contains (label);
}

void PluginCore::setMidiAssignment (int index, const juce::String& label, bool on)
{
    auto* tab = tabs[index];
    if (tab == nullptr)
        return;

    auto labels = tab->midiAssignments;

    if (on)
        labels.addIfNotAlreadyThere (label);
    else
        labels.removeString (label);

    setAssignments (*tab, labels);
    markSessionModified();
}

void PluginCore::toggleMidiAssignment (int index, const juce::String& label)
{
    setMidiAssignment (index, label, ! isMidiAssignmentSet (index, label));
}

void PluginCore::setAssignments (TabSlot& tab, const juce::StringArray& labels)
{
    tab.midiAssignments = labels;
    tab.channelMask.store (MidiMessageRules::channelMaskFromLabels (labels), std::memory_order_relaxed);
}

void PluginCore::queueMidiPanic()
{
    chain.requestMidiPanic();
    statusText = "MIDI Panic queued";
}

void PluginCore::setSavedWindowSize (int width, int height)
{
    savedWindowBoundsValid = true;
    savedWindowWidth = juce::jmax (100, width);
    savedWindowHeight = juce::jmax (100, height);
}

SlotModel* PluginCore::getSelectedSlotModel() const
{
    auto* tab = getSelectedTab();
    return tab != nullptr ? tab->slotModel.get() : nullptr;
}

//==============================================================================
bool PluginCore::isProblemTab (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->problem.isProblem;
}

bool PluginCore::isMissingPluginTab (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->problem.isProblem && tab->problem.isMissingPlugin;
}

bool PluginCore::isFailedLoadTab (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->problem.isProblem && tab->problem.isLoadFailed;
}

juce::String PluginCore::getProblemPluginName (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->problem.isProblem ? tab->problem.pluginName : juce::String();
}

juce::String PluginCore::getProblemMessage (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->problem.isProblem ? tab->problem.message : juce::String();
}

void PluginCore::clearProblemState (TabSlot& tab)
{
    tab.problem = {};
}

void PluginCore::setPresetLoadReport (const juce::String& text, bool hasIssues)
{
    presetLoadReport = text;
    presetLoadReportIssues = hasIssues;
}

void PluginCore::clearPresetLoadReport()
{
    presetLoadReport.clear();
    presetLoadReportIssues = false;
}

void PluginCore::keepRestoreWarningsForReport (const juce::StringArray& warnings)
{
    clearPresetLoadReport();
    restoreWarningsForReport = warnings;
}

bool PluginCore::hasPresetLoadReport() const
{
    return presetLoadReport.trim().isNotEmpty();
}

bool PluginCore::isTabFaulted (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->isFaulted();
}

juce::String PluginCore::getTabPluginName (int tabIndex) const
{
    auto* tab = tabs[tabIndex];
    return tab != nullptr ? MacroBank::pluginNameOf (*tab) : juce::String();
}

int PluginCore::getTabType (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr ? tab->type : 0;
}

//==============================================================================
void PluginCore::rebuildTabList()
{
    tabListModel.clear();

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

        tabListModel.addTab (label, type, i == selectedTabIndex);
    }

    selectedTabIndex = tabs.isEmpty() ? 0 : juce::jlimit (0, tabs.size() - 1, selectedTabIndex);

    if (tabListModel.size() > 0)
        tabListModel.setSelected (selectedTabIndex);

    refreshSelectedInstance();
    macros.publishRouting();
    chain.latencyMayHaveChanged();
}

void PluginCore::refreshSelectedInstance() noexcept
{
    auto* tab = getSelectedTab();
    selectedInstance.store (tab != nullptr ? tab->instance.get() : nullptr);
}

//==============================================================================
void PluginCore::installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    auto* tab = getSelectedTab();
    if (tab == nullptr || instance == nullptr)
        return;

    checkInstanceChange (*tab, "installInstanceInSelectedTab");

    if (tab->instance != nullptr)
    {
        detachListener (*tab);
        disposeTabInstance (*tab, "Unload main slot", true);
    }

    const bool preparedNow = chain.isPrepared();

    if (preparedNow)
    {
        debugLog ("[PluginLoadDiagnostic] 30 prepareToPlay call begin");
        XErrorHandlers::Keeper xErrorHandlers;
        instance->prepareToPlay (chain.getSampleRate(), chain.getBlockSize());

        if (const auto replaced = xErrorHandlers.putBackIfReplaced(); replaced.any())
            debugLog ("[Plugin] " + replaced.describe (instance->getName(), "prepare"));

        debugLog ("[PluginLoadDiagnostic] 31 prepareToPlay call returned");
    }
    else
    {
        debugLog ("[PluginLoadDiagnostic] 31 prepareToPlay skipped | playback not prepared");
    }

    auto description = instance->getPluginDescription();
    tab->type = description.isInstrument ? TabSlot::synth : TabSlot::fx;

    debugLog ("[PluginLoadDiagnostic] 40 channel query begin");
    const auto inputs = instance->getTotalNumInputChannels();
    const auto outputs = instance->getTotalNumOutputChannels();
    debugLog ("[PluginLoadDiagnostic] 41 channel query returned | inputs=" + juce::String (inputs)
              + " | outputs=" + juce::String (outputs));

    const auto channels = juce::jmax (2, inputs, outputs);
    debugLog ("[PluginLoadDiagnostic] 42 scratch buffer allocation begin | channels=" + juce::String (channels)
              + " | samples=" + juce::String (chain.getMaxBlockSize()));
    chain.sizeTabBuffers (*tab, channels);
    tab->audio.reserveMidiBuffers();
    tab->audio.givenMidi.ensureSize (TabAudioBuffers::midiReserveBytes);
    debugLog ("[PluginLoadDiagnostic] 43 scratch buffer allocation returned");

    debugLog ("[PluginLoadDiagnostic] 50 instance ownership transfer begin");
    tab->faulted.store (false, std::memory_order_release);
    tab->instanceActive.store (preparedNow);
    tab->resetRequested.store (false, std::memory_order_relaxed);
    tab->audio.generatingMidi = false;
    tab->keptDescription = description;
    tab->keptState.reset();
    instance->getStateInformation (tab->keptState);
    tab->instance = std::move (instance);
    AudioChain::takeMainBusLayout (*tab);
    debugLog ("[PluginLoadDiagnostic] 51 instance ownership transfer returned");

    debugLog ("[PluginLoadDiagnostic] 52 listener attach begin");
    attachListener (*tab);
    debugLog ("[PluginLoadDiagnostic] 53 listener attach returned");

    tab->slotModel->setLoaded (true);
    tab->slotModel->setPluginName (description.name);
    tab->slotModel->setPluginPath (description.fileOrIdentifier);
    tab->slotModel->setErrorText ({});

    tab->pointer.jumpPoints.clear();
    tab->pointer.freeZones.clear();
    restoreGuard.forgetMissingPluginOf (*tab, selectedTabIndex);
    clearProblemState (*tab);

    statusText = "Plugin instantiated";
    refreshSelectedInstance();
    macros.publishRouting();
    chain.latencyMayHaveChanged();
    markSessionModified();
    suppressDirtyTrackingFor (1500);

    // Its creation and preparation may have put its own crash handlers in
    // front of the guard's, or its own quit handlers in front of ours.
    FaultGuard::reinstallHandlersIfReplaced();
    QuitSignals::reinstallIfReplaced();
}

void PluginCore::attachListener (TabSlot& tab)
{
    if (tab.instance != nullptr)
        tab.listener = std::make_unique<HostedInstanceListener> (*this, tab, *tab.instance);
}

void PluginCore::detachListener (TabSlot& tab)
{
    if (tab.listener != nullptr)
        tab.listener->detach();
}

PluginCore::DeferredDisposal::DeferredDisposal (PluginCore& c)
    : core (c), outer (c.deferredDisposal)
{
    core.deferredDisposal = this;
}

PluginCore::DeferredDisposal::~DeferredDisposal()
{
    core.deferredDisposal = outer;

    for (auto& instance : retired)
        core.disposeRetired (std::move (instance));
}

void PluginCore::disposeRetired (std::unique_ptr<RetiredInstance> retired)
{
    if (deferredDisposal != nullptr)
        deferredDisposal->retired.push_back (std::move (retired));
    else if (instanceDisposer != nullptr)
        instanceDisposer (std::move (retired));
    // Otherwise it goes here, with the pointer.
}

void PluginCore::disposeTabInstance (TabSlot& tab, const juce::String& context, bool releaseFirst)
{
    detachListener (tab);

    if (tab.instance != nullptr)
    {
        checkInstanceChange (tab, "disposeTabInstance");

        // A touch reported by this instance is resolved while it is there;
        // then no other thread may reach the instance or the tab through
        // the macros before either goes.
        macros.takeOverLastTouched();
        macros.publishRouting (&tab);
    }

    if (tab.instance == nullptr)
    {
        PluginHosting::releaseListener (tab);
        tab.faulted.store (false, std::memory_order_release);
        return;
    }

    if (tab.isFaulted())
    {
        PluginHosting::abandonFaultedInstance (tab, context);
        refreshSelectedInstance();
        chain.latencyMayHaveChanged();
        return;
    }

    // Out of the tab first, so no audio pass can reach it any more; the
    // release and the deletion follow, outside the callback lock when the
    // caller defers them or the interface takes them.
    const auto active = tab.instanceActive.exchange (false);
    auto retired = std::make_unique<RetiredInstance> (std::move (tab.listener), std::move (tab.instance),
                                                      releaseFirst && active);
    tab.faulted.store (false, std::memory_order_release);
    refreshSelectedInstance();
    chain.latencyMayHaveChanged();
    disposeRetired (std::move (retired));
}

void PluginCore::stopFaultedInstanceTimers()
{
    for (auto* tab : *processedTabs)
        stopFaultedInstanceTimers (*tab);
}

void PluginCore::serviceAudioThreadRequests()
{
    carryOutPendingInstanceResets();

    if (chain.takeNewFaults())
        stopFaultedInstanceTimers();
}

void PluginCore::unloadSelectedTab()
{
    auto* tab = getSelectedTab();
    if (tab == nullptr)
        return;

    if (tab->instance != nullptr)
        detachListener (*tab);

    disposeTabInstance (*tab, "Unload main slot", true);
    tab->slotModel->reset();
    dirtyTrackingSuppressedUntil = 0;
}

//==============================================================================
void PluginCore::teardownTabs (const juce::String& contextPrefix)
{
    checkTabListChange ("teardownTabs");
    disposeTabList (tabs, contextPrefix);
    resetSessionWideState();
}

void PluginCore::disposeTabList (juce::OwnedArray<TabSlot>& list, const juce::String& contextPrefix)
{
    for (int i = 0; i < list.size(); ++i)
    {
        auto& tab = *list.getUnchecked (i);
        const auto index = juce::String (i);
        debugLog ("[PresetTeardown] 12 listener detach begin | tab=" + index);
        detachListener (tab);
        debugLog ("[PresetTeardown] 13 listener detach returned | tab=" + index);
        debugLog ("[PresetTeardown] 14 plugin disposal begin | tab=" + index);
        disposeTabInstance (tab, contextPrefix + index, true);
        debugLog ("[PresetTeardown] 17 plugin disposal returned | tab=" + index);
    }

    debugLog ("[PresetTeardown] 18 hosted tabs clear begin");
    list.clear();
    debugLog ("[PresetTeardown] 18 hosted tabs clear returned");
}

void PluginCore::resetSessionWideState()
{
    selectedTabIndex = 0;
    savedWindowWidth = 800;
    savedWindowHeight = 500;
    savedWindowBoundsValid = false;
    refreshSelectedInstance();
    macros.reset();
}

// The old session keeps playing from retiredTabs while the new one is built
// in tabs; the audio pass waits only for the swaps.
void PluginCore::retireTabs()
{
    {
        const ScopedCallbackLock lock (*this);
        retiredTabs.swapWith (tabs);
        processedTabs = &retiredTabs;
    }

    resetSessionWideState();
}

void PluginCore::installRestoredTabs()
{
    {
        const ScopedCallbackLock lock (*this);
        chain.makeRoomForTabs (tabs.size());
        processedTabs = &tabs;
    }

    // No longer reached by the audio pass: disposed of without the lock.
    disposeTabList (retiredTabs, "Preset restore tab ");
}

//==============================================================================
void PluginCore::releaseResources()
{
    // While the instances are still prepared: a save after the release (the
    // standalone's at shut-down) keeps the muted VST3 effects' changes.
    deliverPendingParameterChanges();
    chain.release();
}

void PluginCore::carryOutPendingInstanceResets()
{
    if (! hasPendingInstanceResets())
        return;

    // Cleared under the lock: the block that asked has ended, so every tab's
    // request of it is in.
    const ScopedCallbackLock lock (*this);
    chain.clearPendingInstanceResets();
    auto& list = *processedTabs;

    for (int i = 0; i < list.size(); ++i)
    {
        auto& tab = *list.getUnchecked (i);

        // A released instance has nothing to reset; the VST3 host's reset
        // would activate it again behind the release.
        if (! tab.resetRequested.exchange (false, std::memory_order_relaxed) || tab.instance == nullptr || tab.isFaulted()
            || ! tab.instanceActive.load())
            continue;

        auto& instance = *tab.instance;

        if (FaultGuard::run ([&instance] { instance.reset(); }))
            continue;

        chain.markTabFaulted (tab);
        debugLog ("[PluginQuarantine] hosted reset faulted | tab=" + juce::String (i)
                  + " | plugin=" + tab.keptDescription.name);
    }
}

void PluginCore::resetSession()
{
    debugLog ("[PresetTeardown] 11 core reset entered | tabs=" + juce::String (tabs.size()));
    teardownTabs ("New preset tab ");

    currentPresetFile = juce::File();
    sessionModified = false;
    clearPresetLoadReport();
    restoreWarningsForReport.clear();
    statusText = "Ready";
    dirtyTrackingSuppressedUntil = 0;
    addTab ("Empty");
    sessionModified = false;
    debugLog ("[PresetTeardown] 18 core reset complete");
}

//==============================================================================
void PluginCore::instanceParameterChanged (TabSlot& tab, juce::AudioProcessor& instance, int parameterIndex, float newValue)
{
    macros.recordParameterTouch (tab, instance, parameterIndex, newValue);
    tab.counters.parameterCallbacksTotal.fetch_add (1, std::memory_order_relaxed);
    macros.feedBackParameterChange (tab, parameterIndex, newValue);

    // The reporting instance sits in a tab, so the session holds an instance
    // and the change counts; no need to walk the tabs from this thread.
    if (! isDirtyTrackingSuppressed())
        sessionModified = true;
}

void PluginCore::instanceChanged (TabSlot& tab, juce::AudioProcessor& instance)
{
    tab.counters.processorChangedCallbacksTotal.fetch_add (1, std::memory_order_relaxed);

    if (&instance == selectedInstance.load() && ! isDirtyTrackingSuppressed())
        sessionModified = true;
}
