/*
 * Tabs are added, closed, cleared and reordered here, and plug-in instances are put into them and
 * taken out, while the modified flag and status text keep step. Installing prepares the instance
 * and sizes the tab's buffers before the tab owns it, then attaches a listener. Removal goes
 * through disposeTabInstance, which empties the tab first and passes the instance on for release,
 * if need be through a scope that waits until the callback lock is free. Listener callbacks mark
 * the session modified unless that is suppressed. Resets and faults raised during audio processing
 * are handled later by serviceAudioThreadRequests.
 */
#include "PluginCore.h"

#include "DebugLog.h"
#include "HostedInstanceListener.h"
#include "MidiMessageRules.h"
#include "platform/FaultGuard.h"
#include "platform/XErrorHandlers.h"
#include "platform/MillisecondClock.h"
#include "platform/QuitSignals.h"

namespace
{
    juce::uint32 now() noexcept { return juce::Time::getMillisecondCounter(); }
}

TabSlot::TabSlot() = default;
TabSlot::~TabSlot() = default;

PluginCore::PluginCore()
{
    FaultGuard::installHandlers();
    addTab ("Empty");
    // addTab reports a change, and a session that has just been created should not count as
    // modified.
    sessionModified = false;
    rebuildTabList();
}

PluginCore::~PluginCore()
{
    // The processor is going: no audio pass runs any more.
    tabList.setCallbackLock (nullptr);

    if (restoreGuard.wroteLoadMarker())
        restoreGuard.deleteLoadMarker();

    chain.forgetPreparation();

    tabList.stopBuildingAside();

    // Retired tabs may still hold instances as well. Each tab's instance is disposed of before its
    // list is cleared, because the disposal works on the tab.
    for (auto* list : { &tabList.getRetiredTabs(), &tabList.getTabs() })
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
juce::String PluginCore::getSessionName() const
{
    // The file is looked up on each call, so a preset deleted from disk makes the name fall back
    // to "Untitled".
    if (currentPresetFile.existsAsFile())
        return currentPresetFile.getFileNameWithoutExtension();

    return "Untitled";
}

void PluginCore::markSessionModified()
{
    // The counter rises with every call, even when the flag below stays as it was.
    sessionChanges.fetch_add (1);

    for (auto* tab : tabList.getTabs())
    {
        if (tab->instance != nullptr)
        {
            sessionModified = true;
            return;
        }
    }

    // Without any instance the session counts as modified only if a preset file stands behind it:
    // emptying a saved preset is a change, adding an empty tab to an untitled session is not.
    if (currentPresetFile.existsAsFile())
        sessionModified = true;
}

void PluginCore::suppressDirtyTrackingFor (int milliseconds)
{
    const auto t = now();
    // A count of zero or less makes the present moment the deadline, with 1 stored if the clock
    // reads 0. Each call replaces the deadline, so 200 ms asked for during a running 1500 ms
    // shortens it.
    dirtyTrackingSuppressedUntil = milliseconds > 0 ? MillisecondClock::deadlineAfter (t, milliseconds)
                                                    : (t == 0 ? 1u : t);
}

bool PluginCore::isDirtyTrackingSuppressed() const
{
    // The 32-bit millisecond counter wraps after about 49.7 days, and a plain less-than would go
    // wrong across that point.
    return MillisecondClock::isBefore (now(), dirtyTrackingSuppressedUntil.load());
}

juce::String PluginCore::getStatusText() const
{
    // The standing text outranks the fault notice, which outranks the text of the last action. The
    // notice is worked out on each call and not stored, so it goes when another tab is selected or
    // the fault is cleared.
    if (standingStatusText.isNotEmpty())
        return standingStatusText;

    if (auto* tab = getSelectedTab(); tab != nullptr && tab->isFaulted())
        return "Hosted plugin processing stopped after a fault";

    return statusText;
}

//==============================================================================
bool PluginCore::addTab (const juce::String& name)
{
    tabList.add (name, chain.getMaxBlockSize());
    markSessionModified();
    requestSessionWrite();
    return true;
}

bool PluginCore::closeSelectedTab()
{
    auto* tab = getSelectedTab();
    if (tab == nullptr)
        return false;

    // The last tab is not removed: the reset puts a fresh empty one in its place, so the list does
    // not run empty.
    if (tabList.size() == 1)
    {
        resetSession();
        return true;
    }

    tabList.checkListChange ("closeSelectedTab");

    detachListener (*tab);
    // The instance goes before its tab, since its listener was created with a reference to that
    // tab.
    disposeTabInstance (*tab, "Close tab", true);
    tabList.removeSelected();
    markSessionModified();
    requestSessionWrite();
    statusText = "Tab closed";
    return true;
}

// Empties the tab but keeps its place in the list. The kept description and state go too, so
// nothing of the old plug-in is left to be saved or loaded again from them.
bool PluginCore::clearTab (int index)
{
    auto* tab = tabList[index];
    if (tab == nullptr)
        return false;

    tabList.checkListChange ("clearTab");
    detachListener (*tab);
    disposeTabInstance (*tab, "Clear tab", true);
    tab->slotModel->reset();
    tab->type = TabSlot::empty;
    tab->keptDescription = {};
    tab->keptState.reset();
    tab->tabName = "Empty";
    tabList.clearBypassAndSolo (*tab);
    tab->pointer = {};
    clearProblemState (*tab);
    TabList::setAssignments (*tab, { MidiMessageRules::allChannelsLabel });

    rebuildTabList();
    markSessionModified();
    statusText = "Tab cleared";
    return true;
}

bool PluginCore::moveTab (int from, int to)
{
    if (! tabList.move (from, to))
        return false;

    markSessionModified();
    statusText = "Tab reordered";
    return true;
}

//==============================================================================
void PluginCore::setTabBypassed (int index, bool shouldBeBypassed)
{
    if (auto* tab = tabList[index])
    {
        tabList.setUserBypassed (*tab, shouldBeBypassed);
        markSessionModified();
    }
}

juce::StringArray PluginCore::holdAllTabs()
{
    juce::StringArray held;

    for (auto* tab : tabList.getTabs())
    {
        // Empty and faulted tabs are passed over, so the returned names are just those of the tabs
        // held by this call.
        if (tab->instance == nullptr || tab->isFaulted())
            continue;

        tabList.hold (*tab);
        held.add (tab->keptDescription.name.isNotEmpty() ? tab->keptDescription.name : tab->tabName);
    }

    if (! held.isEmpty())
        markSessionModified();

    return held;
}

void PluginCore::setMidiAssignment (int index, const juce::String& label, bool on)
{
    // Only a call that reports a change marks the session modified.
    if (tabList.setMidiAssignment (index, label, on))
        markSessionModified();
}

void PluginCore::toggleMidiAssignment (int index, const juce::String& label)
{
    setMidiAssignment (index, label, ! isMidiAssignmentSet (index, label));
}

void PluginCore::queueMidiPanic()
{
    chain.requestMidiPanic();
    statusText = "MIDI Panic queued";
}

SlotModel* PluginCore::getSelectedSlotModel() const
{
    auto* tab = getSelectedTab();
    return tab != nullptr ? tab->slotModel.get() : nullptr;
}

//==============================================================================
bool PluginCore::isProblemTab (int index) const
{
    auto* tab = tabList[index];
    return tab != nullptr && tab->problem.isProblem;
}

bool PluginCore::isMissingPluginTab (int index) const
{
    auto* tab = tabList[index];
    // The missing and failed marks count only while isProblem is set, so both are tested together.
    return tab != nullptr && tab->problem.isProblem && tab->problem.isMissingPlugin;
}

bool PluginCore::isFailedLoadTab (int index) const
{
    auto* tab = tabList[index];
    return tab != nullptr && tab->problem.isProblem && tab->problem.isLoadFailed;
}

juce::String PluginCore::getProblemPluginName (int index) const
{
    auto* tab = tabList[index];
    return tab != nullptr && tab->problem.isProblem ? tab->problem.pluginName : juce::String();
}

juce::String PluginCore::getProblemMessage (int index) const
{
    auto* tab = tabList[index];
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
    // Clears the report now shown and keeps the warnings apart from it; clearPresetLoadReport does
    // not touch them.
    clearPresetLoadReport();
    restoreWarningsForReport = warnings;
}

bool PluginCore::hasPresetLoadReport() const
{
    // A report of nothing but white space counts as none.
    return presetLoadReport.trim().isNotEmpty();
}

bool PluginCore::isTabFaulted (int index) const
{
    auto* tab = tabList[index];
    return tab != nullptr && tab->isFaulted();
}

juce::String PluginCore::getTabPluginName (int tabIndex) const
{
    auto* tab = tabList[tabIndex];
    return tab != nullptr ? MacroBank::pluginNameOf (*tab) : juce::String();
}

int PluginCore::getTabType (int index) const
{
    auto* tab = tabList[index];
    return tab != nullptr ? tab->type : 0;
}

//==============================================================================
void PluginCore::installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // Without a selected tab the instance is destroyed on return, because the argument owns it.
    auto* tab = getSelectedTab();
    if (tab == nullptr || instance == nullptr)
        return;

    tabList.checkInstanceChange (*tab, "installInstanceInSelectedTab");

    // The former instance leaves before the new one is prepared, so the tab's flags and buffers
    // below belong to one plug-in at a time.
    if (tab->instance != nullptr)
    {
        detachListener (*tab);
        disposeTabInstance (*tab, "Unload main slot", true);
    }

    // Read once, because it decides two things that must agree: whether the instance is prepared
    // here, and whether instanceActive later tells the disposal to release it.
    const bool preparedNow = chain.isPrepared();

    if (preparedNow)
    {
        debugLog ("[PluginLoadDiagnostic] 30 prepareToPlay call begin");
        // Stands around the prepare call, so X error handlers that the plug-in replaces in it are
        // put back straight afterwards.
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

    // At least two channels, and enough for the wider side: 1 in and 1 out give 2, while 2 in and
    // 6 out give 6.
    const auto channels = juce::jmax (2, inputs, outputs);
    debugLog ("[PluginLoadDiagnostic] 42 scratch buffer allocation begin | channels=" + juce::String (channels)
              + " | samples=" + juce::String (chain.getMaxBlockSize()));
    // The buffers are sized before the tab gets the instance, so processing cannot find a plug-in
    // whose channels have no room.
    chain.sizeTabBuffers (*tab, channels);
    tab->audio.reserveMidiBuffers();
    tab->audio.givenMidi.ensureSize (TabAudioBuffers::midiReserveBytes);
    debugLog ("[PluginLoadDiagnostic] 43 scratch buffer allocation returned");

    debugLog ("[PluginLoadDiagnostic] 50 instance ownership transfer begin");
    // Clears what the former plug-in left in the tab; a fault mark that stayed would make the new
    // instance count as faulted.
    tab->faulted.store (false, std::memory_order_release);
    tab->instanceActive.store (preparedNow);
    tab->resetRequested.store (false, std::memory_order_relaxed);
    tab->audio.generatingMidi = false;
    tab->keptDescription = description;
    tab->keptState.reset();
    // The state is read while only this method owns the instance, and before the listener exists,
    // so changes the plug-in reports during the query do not reach the tab.
    instance->getStateInformation (tab->keptState);
    tab->instance = std::move (instance);
    AudioChain::takeMainBusLayout (*tab);
    debugLog ("[PluginLoadDiagnostic] 51 instance ownership transfer returned");

    debugLog ("[PluginLoadDiagnostic] 52 listener attach begin");
    // Has to follow the move above, since attachListener takes the instance from the tab and does
    // nothing without one.
    attachListener (*tab);
    debugLog ("[PluginLoadDiagnostic] 53 listener attach returned");

    tab->slotModel->setLoaded (true);
    tab->slotModel->setPluginName (description.name);
    tab->slotModel->setPluginPath (description.fileOrIdentifier);
    tab->slotModel->setErrorText ({});

    tab->pointer.jumpPoints.clear();
    tab->pointer.freeZones.clear();
    restoreGuard.forgetMissingPluginOf (*tab, tabList.getSelectedIndex());
    clearProblemState (*tab);

    statusText = "Plugin instantiated";
    tabList.refreshSelectedInstance();
    macros.publishRouting();
    chain.latencyMayHaveChanged();
    markSessionModified();
    requestSessionWrite();
    // The installation itself has just been marked as a change. What the plug-in reports about
    // itself in the next 1500 ms does not count as another.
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
    // The listener object stays in the tab; disposeTabInstance later moves it out together with
    // the instance.
    if (tab.listener != nullptr)
        tab.listener->detach();
}

// Scopes may be nested: the previous one is remembered here and put back at the end.
PluginCore::DeferredDisposal::DeferredDisposal (PluginCore& c)
    : core (c), outer (c.deferredDisposal)
{
    core.deferredDisposal = this;
}

PluginCore::DeferredDisposal::~DeferredDisposal()
{
    // Put back before the loop. disposeRetired then hands the instances to the outer scope, or
    // disposes of them; if this scope were still current, it would append to the very list being
    // walked.
    core.deferredDisposal = outer;

    for (auto& instance : retired)
        core.disposeRetired (std::move (instance));
}

// An open deferral scope comes first, then the disposer if one is set. With neither, the instance
// is destroyed at the end of this call, on the calling thread.
void PluginCore::disposeRetired (std::unique_ptr<RetiredInstance> retired)
{
    if (deferredDisposal != nullptr)
        deferredDisposal->retired.push_back (std::move (retired));
    else if (instanceDisposer != nullptr)
        instanceDisposer (std::move (retired));
    // Otherwise it goes here, with the pointer.
}

// Leaves the tab without an instance by one of three ways: an empty tab only loses its listener
// and fault mark, a faulted instance is abandoned, and a working one is moved out whole and
// retired.
void PluginCore::disposeTabInstance (TabSlot& tab, const juce::String& context, bool releaseFirst)
{
    detachListener (tab);

    if (tab.instance != nullptr)
    {
        tabList.checkInstanceChange (tab, "disposeTabInstance");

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
        // No RetiredInstance is made for a faulted plug-in, so it does not take the usual way of
        // release and deletion.
        PluginHosting::abandonFaultedInstance (tab, context);
        tabList.refreshSelectedInstance();
        chain.latencyMayHaveChanged();
        return;
    }

    // Out of the tab first, so no audio pass can reach it any more; the
    // release and the deletion follow, outside the callback lock when the
    // caller defers them or the interface takes them.
    const auto active = tab.instanceActive.exchange (false);
    // The release is asked for only if the caller wants it and the instance was active; one that
    // was never prepared has nothing to release. The listener travels with its instance.
    auto retired = std::make_unique<RetiredInstance> (std::move (tab.listener), std::move (tab.instance),
                                                      releaseFirst && active);
    tab.faulted.store (false, std::memory_order_release);
    tabList.refreshSelectedInstance();
    chain.latencyMayHaveChanged();
    disposeRetired (std::move (retired));
}

void PluginCore::stopFaultedInstanceTimers()
{
    for (auto* tab : *tabList.getProcessedTabs())
        stopFaultedInstanceTimers (*tab);
}

void PluginCore::serviceAudioThreadRequests()
{
    // Resets come first, as one of them may mark a tab faulted; the look for new faults then
    // follows in the same call.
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
    // Unlike clearTab, this leaves the tab's name, type, kept description and assignments as they
    // are, ready for an instance to be installed in it.
    tab->slotModel->reset();
    dirtyTrackingSuppressedUntil = 0;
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
    // Tested before the lock is taken, so the usual call with nothing to do does not hold up the
    // audio side.
    if (! hasPendingInstanceResets())
        return;

    // Cleared under the lock: the block that asked has ended, so every tab's
    // request of it is in.
    const ScopedCallbackLock lock (tabList);
    chain.clearPendingInstanceResets();
    auto& list = *tabList.getProcessedTabs();

    for (int i = 0; i < list.size(); ++i)
    {
        // The request is taken back as the first part of the test below, so it does not linger in
        // a tab that is then skipped for having no active instance.
        auto& tab = *list.getUnchecked (i);

        // A released instance has nothing to reset; the VST3 host's reset
        // would activate it again behind the release.
        if (! tab.resetRequested.exchange (false, std::memory_order_relaxed) || tab.instance == nullptr || tab.isFaulted()
            || ! tab.instanceActive.load())
            continue;

        auto& instance = *tab.instance;

        // A reset that faults is caught by the guard; that tab is marked faulted and the loop goes
        // on, so the other tabs still get their reset.
        if (FaultGuard::run ([&instance] { instance.reset(); }))
            continue;

        chain.markTabFaulted (tab);
        debugLog ("[PluginQuarantine] hosted reset faulted | tab=" + juce::String (i)
                  + " | plugin=" + tab.keptDescription.name);
    }
}

void PluginCore::resetSession()
{
    debugLog ("[PresetTeardown] 11 core reset entered | tabs=" + juce::String (tabList.size()));
    restorer.tearDown ("New preset tab ");

    // Forgotten before addTab runs, because markSessionModified counts an empty session as changed
    // while a preset file exists.
    currentPresetFile = juce::File();
    sessionModified = false;
    clearPresetLoadReport();
    restoreWarningsForReport.clear();
    statusText = "Ready";
    dirtyTrackingSuppressedUntil = 0;
    addTab ("Empty");
    // Cleared a second time because addTab reports a change; the write is then requested with the
    // flag in its final state.
    sessionModified = false;
    requestSessionWrite();
    debugLog ("[PresetTeardown] 18 core reset complete");
}

//==============================================================================
void PluginCore::instanceParameterChanged (TabSlot& tab, juce::AudioProcessor& instance, int parameterIndex, float newValue)
{
    macros.recordParameterTouch (tab, instance, parameterIndex, newValue);
    tab.counters.parameterCallbacksTotal.fetch_add (1, std::memory_order_relaxed);
    // The macros hear of every change, suppressed or not; the suppression below concerns the
    // modified flag and its counter alone.
    macros.feedBackParameterChange (tab, parameterIndex, newValue);

    // The reporting instance sits in a tab, so the session holds an instance
    // and the change counts; no need to walk the tabs from this thread.
    if (! isDirtyTrackingSuppressed())
    {
        sessionModified = true;
        sessionChanges.fetch_add (1);
    }
}

void PluginCore::instanceChanged (TabSlot& tab, juce::AudioProcessor& instance)
{
    tab.counters.processorChangedCallbacksTotal.fetch_add (1, std::memory_order_relaxed);

    // Only the selected tab's instance marks the session here, whereas a parameter change counts
    // from whichever tab it comes.
    if (&instance == tabList.getSelectedInstance() && ! isDirtyTrackingSuppressed())
    {
        sessionModified = true;
        sessionChanges.fetch_add (1);
    }
}

//==============================================================================
void PluginCore::LoadEngine::unloadSelectedTab()
{
    // Declared before the lock and therefore destroyed after it: the old instance is released and
    // deleted once the callback lock is free, so a slow plug-in does not hold up audio.
    const DeferredDisposal disposal (core);
    const ScopedCallbackLock lock (core.tabList);
    core.unloadSelectedTab();
}

void PluginCore::LoadEngine::installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // The same order as in the unload: the lock covers the exchange of instances, and the replaced
    // one goes after it is freed. The new one's prepareToPlay still runs under the lock.
    const DeferredDisposal disposal (core);
    const ScopedCallbackLock lock (core.tabList);
    core.installInstanceInSelectedTab (std::move (instance));
}
