#include "PluginCore.h"

#include "DebugLog.h"
#include "HostedInstanceListener.h"
#include "MidiMessageRules.h"
#include "platform/FaultGuard.h"
#include "platform/XErrorHandlers.h"
#include "platform/LockOwnership.h"
#include "platform/MillisecondClock.h"
#include "platform/QuitSignals.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <vector>

#include <pluginterfaces/vst/ivstcomponent.h>

// Last: its macros stay out of the headers above.
#include <pluginterfaces/vst2.x/aeffect.h>

namespace
{
    // Stands in for a faulted VST2 instance's entry point. The framework's
    // idle timer stops at the first 0 it gets, and its editor's timer and
    // every other dispatch of the framework's get nothing from the plug-in.
    t_fstPtrInt dispatchToFaultedVst2 (AEffect*, int, int, t_fstPtrInt, void* const, float)
    {
        return 0;
    }

    // A missing tab that gets a plug-in, by repair, replace, drop or any other
    // load, is resolved: its record goes, or a later repair run would ask
    // about it. Records keep the index of the restore, which moves and closes
    // may have made stale, so the tab is known by the identity it kept.
    void forgetMissingPluginRecordOf (const TabSlot& tab, int index, juce::Array<MissingPluginRecord>& records)
    {
        if (! tab.isProblem || ! tab.isMissingPlugin)
            return;

        const auto& identity = tab.missingPluginIdentity;
        const auto madeFrom = [&identity] (const MissingPluginRecord& record)
        {
            return record.pluginName == identity.pluginName && record.pluginPath == identity.pluginPath
                   && record.pluginPathRelative == identity.pluginPathRelative
                   && record.pluginPathDriveFlexible == identity.pluginPathDriveFlexible
                   && record.pluginState == identity.pluginState && record.pluginFormatName == identity.pluginFormatName
                   && record.isInstrument == identity.isInstrument
                   && record.pluginManufacturer == identity.pluginManufacturer
                   && record.pluginVersion == identity.pluginVersion;
        };

        // Of equal records (the same plug-in in two tabs), the one that still
        // names this index.
        auto found = -1;
        for (int i = 0; i < records.size(); ++i)
        {
            const auto& record = records.getReference (i);
            if (! madeFrom (record))
                continue;

            if (found < 0 || record.tabIndex == index)
                found = i;

            if (record.tabIndex == index)
                break;
        }

        if (found >= 0)
            records.remove (found);
    }

    // Faulted instances are given up, never deleted: the crashed call may have
    // left their locks and heap as they were. Kept reachable here so that leak
    // checkers see them as intended.
    void keepAbandoned (juce::AudioPluginInstance* instance, HostedInstanceListener* listener)
    {
        static std::mutex mutex;
        static auto* instances = new std::vector<void*>();
        const std::lock_guard<std::mutex> lock (mutex);
        instances->push_back (instance);
        instances->push_back (listener);
    }

    // The framework unloads plug-in modules at shutdown whether instances
    // remain or not; an abandoned instance's threads would then run unmapped
    // code. Marks every loaded object inside the plug-in's file or bundle as
    // never to be unloaded.
    void keepModuleLoaded (const juce::String& pluginPath)
    {
        if (pluginPath.isEmpty())
            return;

        struct Search
        {
            std::string prefix;
            std::vector<std::string> matches;
        } search { pluginPath.toStdString(), {} };

        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* context)
        {
            auto& s = *static_cast<Search*> (context);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";

            if (name.compare (0, s.prefix.size(), s.prefix) == 0
                && (name.size() == s.prefix.size() || name[s.prefix.size()] == '/'))
                s.matches.push_back (name);

            return 0;
        }, &search);

        // Outside the iteration: it holds the loader's lock.
        for (const auto& name : search.matches)
            dlopen (name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }

    juce::uint32 now() noexcept { return juce::Time::getMillisecondCounter(); }

    // The framework's VST3 instance lets go of its component before the
    // interfaces it took from it (the audio processor, the connection
    // point), so the component is deleted while those are still held, which
    // plug-ins report or trip over. A reference of ours makes it go last.
    struct LastComponentReference
    {
        explicit LastComponentReference (juce::AudioPluginInstance& instance)
        {
            struct Finder final : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
                Steinberg::Vst::IComponent* component = nullptr;
            } finder;

            instance.getExtensions (finder);
            component = finder.component;

            if (component != nullptr)
                component->addRef();
        }

        ~LastComponentReference()
        {
            if (component != nullptr)
                component->release();
        }

        Steinberg::Vst::IComponent* component = nullptr;
        JUCE_DECLARE_NON_COPYABLE (LastComponentReference)
    };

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

    if (wroteLoadMarker)
        deletePluginLoadMarker();

    prepared = false;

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
    tab->midiBuffer.ensureSize (65536);
    tab->preparedMaxBlockSize = maxBlockSize;
    tab->workBuffer.setSize (2, maxBlockSize);
    tab->workBuffer.clear();
    setAssignments (*tab, { MidiMessageRules::allChannelsLabel });
    tab->pointerLaneTolerance = 30.0f;
    tab->pointerAdjustSensitivity = 1;

    // The audio pass fills effectOrder without growing it. A restore that
    // builds its tabs aside grows it when it installs them.
    if (processedTabs == &tabs)
        effectOrder.ensureStorageAllocated (tabs.size() + 1);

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
    tab->pointerAdjustMethodOverride = 0;
    tab->pointerMapRelativePath.clear();
    tab->pointerMapName.clear();
    tab->jumpPoints.clear();
    tab->freeZones.clear();
    tab->pointerLaneTolerance = 30.0f;
    tab->pointerAdjustSensitivity = 1;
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

    chainLatencyMayHaveChanged();
}

int PluginCore::getTabPointerAdjustMethod (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr ? tab->pointerAdjustMethodOverride : 0;
}

void PluginCore::setTabPointerAdjustMethod (int index, int method)
{
    if (auto* tab = tabs[index])
    {
        tab->pointerAdjustMethodOverride = SessionLimits::clampMethodOverride (method);
        markSessionModified();
    }
}

float PluginCore::getTabPointerLaneTolerance (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr ? tab->pointerLaneTolerance : 30.0f;
}

void PluginCore::setTabPointerLaneTolerance (int index, float tolerance)
{
    if (auto* tab = tabs[index])
    {
        tab->pointerLaneTolerance = SessionLimits::clampLaneTolerance (tolerance);
        markSessionModified();
    }
}

int PluginCore::getTabPointerAdjustSensitivity (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr ? tab->pointerAdjustSensitivity : 1;
}

void PluginCore::setTabPointerAdjustSensitivity (int index, int sensitivity)
{
    if (auto* tab = tabs[index])
    {
        tab->pointerAdjustSensitivity = SessionLimits::clampSensitivity (sensitivity);
        markSessionModified();
    }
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
    auto* tab = tabs[index];
    if (tab == nullptr)
        return;

    auto labels = tab->midiAssignments;

    if (labels.contains (label))
        labels.removeString (label);
    else
        labels.add (label);

    setAssignments (*tab, labels);
    markSessionModified();
}

void PluginCore::setAssignments (TabSlot& tab, const juce::StringArray& labels)
{
    tab.midiAssignments = labels;
    tab.channelMask.store (MidiMessageRules::channelMaskFromLabels (labels), std::memory_order_relaxed);
}

void PluginCore::queueMidiPanic()
{
    midiPanicRequested = true;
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
    return tab != nullptr && tab->isProblem;
}

bool PluginCore::isMissingPluginTab (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->isProblem && tab->isMissingPlugin;
}

bool PluginCore::isFailedLoadTab (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->isProblem && tab->isLoadFailed;
}

juce::String PluginCore::getProblemPluginName (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->isProblem ? tab->problemPluginName : juce::String();
}

juce::String PluginCore::getProblemMessage (int index) const
{
    auto* tab = tabs[index];
    return tab != nullptr && tab->isProblem ? tab->problemMessage : juce::String();
}

void PluginCore::clearProblemState (TabSlot& tab)
{
    tab.isProblem = tab.isMissingPlugin = tab.isLoadFailed = false;
    tab.problemPluginName.clear();
    tab.problemMessage.clear();
    tab.problemType = 0;
    tab.hasProblemType = false;
    tab.missingPluginIdentity = {};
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

        if (tab.isProblem)
        {
            if (tab.problemPluginName.isNotEmpty())
                label = tab.problemPluginName;

            type = tab.problemType;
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
    publishMacroRouting();
    chainLatencyMayHaveChanged();
}

void PluginCore::refreshSelectedInstance() noexcept
{
    auto* tab = getSelectedTab();
    selectedInstance.store (tab != nullptr ? tab->instance.get() : nullptr);
}

//==============================================================================
void PluginCore::sizeTabBuffers (TabSlot& tab, int channels)
{
    tab.preparedChannels = channels;
    tab.preparedMaxBlockSize = maxBlockSize;
    tab.workBuffer.setSize (channels, maxBlockSize);
    tab.workBuffer.clear();

    if (tab.type == TabSlot::fx)
    {
        tab.dryBuffer.setSize (channels, maxBlockSize);
        tab.dryBuffer.clear();
    }
}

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

    const bool preparedNow = prepared;

    if (preparedNow)
    {
        debugLog ("[PluginLoadDiagnostic] 30 prepareToPlay call begin");
        XErrorHandlers::Keeper xErrorHandlers;
        instance->prepareToPlay (currentSampleRate, currentBlockSize);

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
              + " | samples=" + juce::String (maxBlockSize));
    sizeTabBuffers (*tab, channels);
    tab->reserveMidiBuffers();
    tab->givenMidi.ensureSize (TabSlot::midiReserveBytes);
    debugLog ("[PluginLoadDiagnostic] 43 scratch buffer allocation returned");

    debugLog ("[PluginLoadDiagnostic] 50 instance ownership transfer begin");
    tab->faulted.store (false, std::memory_order_release);
    tab->instanceActive.store (preparedNow);
    tab->resetRequested.store (false, std::memory_order_relaxed);
    tab->generatingMidi = false;
    tab->keptDescription = description;
    tab->keptState.reset();
    instance->getStateInformation (tab->keptState);
    tab->instance = std::move (instance);
    takeMainBusLayout (*tab);
    debugLog ("[PluginLoadDiagnostic] 51 instance ownership transfer returned");

    debugLog ("[PluginLoadDiagnostic] 52 listener attach begin");
    attachListener (*tab);
    debugLog ("[PluginLoadDiagnostic] 53 listener attach returned");

    tab->slotModel->setLoaded (true);
    tab->slotModel->setPluginName (description.name);
    tab->slotModel->setPluginPath (description.fileOrIdentifier);
    tab->slotModel->setErrorText ({});

    tab->jumpPoints.clear();
    tab->freeZones.clear();
    forgetMissingPluginRecordOf (*tab, selectedTabIndex, missingPlugins);
    clearProblemState (*tab);

    statusText = "Plugin instantiated";
    refreshSelectedInstance();
    publishMacroRouting();
    chainLatencyMayHaveChanged();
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

PluginCore::RetiredInstance::RetiredInstance (std::unique_ptr<HostedInstanceListener> l,
                                              std::unique_ptr<juce::AudioPluginInstance> i,
                                              bool stillActive)
    : listener (std::move (l)), instance (std::move (i)), active (stillActive)
{
}

PluginCore::RetiredInstance::~RetiredInstance()
{
    // The formats' order: deactivated, then deleted. Once it is gone none of
    // its threads can still be on the way into the listener.
    if (instance != nullptr)
    {
        const LastComponentReference component (*instance);

        if (active)
            instance->releaseResources();

        instance.reset();
    }

    if (listener != nullptr)
        listener->waitUntilIdle();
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

void PluginCore::releaseListener (TabSlot& tab)
{
    if (tab.listener == nullptr)
        return;

    tab.listener->detach();

    if (tab.isFaulted())
    {
        keepAbandoned (nullptr, tab.listener.release());
    }
    else
    {
        tab.listener->waitUntilIdle();
        tab.listener.reset();
    }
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
        takeOverLastTouched();
        publishMacroRouting (&tab);
    }

    if (tab.instance == nullptr)
    {
        releaseListener (tab);
        tab.faulted.store (false, std::memory_order_release);
        return;
    }

    if (tab.isFaulted())
    {
        stopFaultedInstanceTimers (tab);

        auto name = tab.slotModel != nullptr ? tab.slotModel->getPluginName() : juce::String();
        if (name.isEmpty())
            name = "Unknown";

        keepModuleLoaded (tab.keptDescription.fileOrIdentifier);
        keepAbandoned (tab.instance.release(), nullptr);
        releaseListener (tab);
        tab.faulted.store (false, std::memory_order_release);
        debugLog ("[PluginQuarantine] faulted instance abandoned without cleanup | context=" + context
                  + " | plugin=" + name);
    }
    else
    {
        // Out of the tab first, so no audio pass can reach it any more; the
        // release and the deletion follow, outside the callback lock when
        // the caller defers them or the interface takes them.
        const auto active = tab.instanceActive.exchange (false);
        auto retired = std::make_unique<RetiredInstance> (std::move (tab.listener), std::move (tab.instance),
                                                          releaseFirst && active);
        tab.faulted.store (false, std::memory_order_release);
        refreshSelectedInstance();
        chainLatencyMayHaveChanged();
        disposeRetired (std::move (retired));
        return;
    }

    refreshSelectedInstance();
    chainLatencyMayHaveChanged();
}

void PluginCore::stopFaultedInstanceTimers (TabSlot& tab)
{
    if (! tab.isFaulted() || tab.instance == nullptr)
        return;

    // The framework's VST2 instance hands out the plug-in's entry structure
    // without calling the plug-in, and every call it makes, its timers'
    // included, goes through that structure's dispatcher.
    struct Vst2EffectFinder final : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override { effect = client.getAEffectPtr(); }
        AEffect* effect = nullptr;
    };

    Vst2EffectFinder finder;
    tab.instance->getExtensions (finder);

    if (auto* effect = finder.effect;
        effect != nullptr && effect->magic == kEffectMagic && effect->dispatcher != dispatchToFaultedVst2)
    {
        effect->dispatcher = dispatchToFaultedVst2;
        debugLog ("[PluginQuarantine] faulted VST2 instance cut off from the framework's calls | plugin="
                  + tab.keptDescription.name);
    }
}

void PluginCore::stopFaultedInstanceTimers()
{
    for (auto* tab : *processedTabs)
        stopFaultedInstanceTimers (*tab);
}

void PluginCore::serviceAudioThreadRequests()
{
    carryOutPendingInstanceResets();

    if (newFaultsSeen.exchange (false, std::memory_order_acquire))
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
    resetMacroState();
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
        effectOrder.ensureStorageAllocated (tabs.size());
        processedTabs = &tabs;
    }

    // No longer reached by the audio pass: disposed of without the lock.
    disposeTabList (retiredTabs, "Preset restore tab ");
}

//==============================================================================
void PluginCore::carryOutPendingInstanceResets()
{
    if (! hasPendingInstanceResets())
        return;

    // Cleared under the lock: the block that asked has ended, so every tab's
    // request of it is in.
    const ScopedCallbackLock lock (*this);
    instanceResetsPending.store (false, std::memory_order_relaxed);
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

        markTabFaulted (tab);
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
    recordParameterTouch (tab, instance, parameterIndex, newValue);
    tab.counters.parameterCallbacksTotal.fetch_add (1, std::memory_order_relaxed);
    feedBackParameterChange (tab, parameterIndex, newValue);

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
