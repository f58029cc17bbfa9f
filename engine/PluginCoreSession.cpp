// Session capture and restore: the running engine into SessionState and
// back, with the restore's safety rules (moved files, quarantine, the load
// marker, problem tabs that keep what they were restored from). Message
// thread, except that a host may ask for the capture from its own thread.

#include "PluginCore.h"

#include "Base64Text.h"
#include "DebugLog.h"
#include "MessageThreadCall.h"
#include "MidiMessageRules.h"
#include "platform/FaultGuard.h"
#include "SettingsStore.h"

namespace
{
    juce::String firstNonEmpty (std::initializer_list<juce::String> texts)
    {
        for (const auto& text : texts)
            if (text.trim().isNotEmpty())
                return text.trim();

        return {};
    }

    // How a restore's warnings name a tab: a tab that holds a plug-in keeps
    // the captured name "Empty", so the plug-in's own names come first.
    juce::String restoredTabLabel (int index, const TabState& state)
    {
        const auto label = firstNonEmpty ({ state.identity.pluginName, state.identity.pluginDescriptiveName, state.tabName });
        return label.isNotEmpty() ? label : "Tab " + juce::String (index + 1);
    }
}

//==============================================================================
TabState PluginCore::buildTabState (int index) const
{
    TabState state;
    state.index = index;
    state.tabName = "Empty";
    state.hasSavedWindowBounds = savedWindowBoundsValid;
    state.savedWindowWidth = savedWindowWidth;
    state.savedWindowHeight = savedWindowHeight;

    auto* tab = tabs[index];
    if (tab == nullptr)
        return state;

    state.tabName = tab->tabName;
    state.bypassed = tab->userBypassed;
    state.pointerLaneTolerance = tab->pointer.laneTolerance;
    state.pointerAdjustSensitivity = tab->pointer.adjustSensitivity;
    state.pointerAdjustMethodOverride = tab->pointer.adjustMethodOverride;
    state.selectedGlobalPointerMapRelativePath = tab->pointer.relativePath;
    state.selectedGlobalPointerMapName = tab->pointer.name;
    state.midiAssignments = tab->midiAssignments;

    if (tab->instance != nullptr)
    {
        juce::PluginDescription description;
        juce::MemoryBlock block;

        if (tab->isFaulted())
        {
            // Never called again: the copies taken while it was healthy.
            description = tab->keptDescription;
            block = tab->keptState;
        }
        else
        {
            tab->instance->getStateInformation (block);
            tab->instance->fillInPluginDescription (description);

            if (description.fileOrIdentifier.isEmpty())
                description.fileOrIdentifier = tab->keptDescription.fileOrIdentifier;

            // Kept for a later fault; the message thread owns the copy.
            if (MessageThreadCall::isOnMessageThread())
                tab->keptState = block;
        }

        state.type = description.isInstrument ? TabSlot::synth : TabSlot::fx;
        state.hasPlugin = true;
        state.identity = makeIdentity (description, block);
    }
    else if (tab->problem.isProblem && tab->problem.hasType)
    {
        state.type = tab->problem.type;
        state.hasPlugin = true;
        state.identity = tab->problem.identity;
    }

    return state;
}

TabState PluginCore::buildSelectedTabState() const
{
    return buildTabState (selectedTabIndex);
}

void PluginCore::deliverPendingParameterChanges()
{
    // Mid-restore the tabs are not the ones the audio pass runs.
    if (! chain.isPrepared() || processedTabs != &tabs)
        return;

    for (int i = 0; i < tabs.size(); ++i)
    {
        auto& tab = *tabs.getUnchecked (i);

        // Instruments are called while bypassed (for their releases).
        if (tab.instance == nullptr || tab.isFaulted() || ! tab.bypassed.load() || tab.type == TabSlot::synth
            || tab.instance->getPluginDescription().pluginFormatName != "VST3")
            continue;

        // One sample of silence whose output goes nowhere: some plug-ins
        // (ZamComp among them) ignore the parameter changes of a call of no
        // samples, which the interface allows for exactly this.
        auto& instance = *tab.instance;
        juce::AudioBuffer<float> silence (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 1);
        silence.clear();
        juce::MidiBuffer noMidi;

        const ScopedCallbackLock lock (*this);

        if (tab.isFaulted())
            continue;

        instance.setPlayHead (nullptr); // no host position outside the host's own call
        if (FaultGuard::run ([&] { instance.processBlock (silence, noMidi); }))
            continue;

        chain.markTabFaulted (tab);
        debugLog ("[PluginQuarantine] parameter hand-over faulted | tab=" + juce::String (i)
                  + " | plugin=" + tab.keptDescription.name);
    }
}

SessionState PluginCore::buildSessionState()
{
    deliverPendingParameterChanges();

    SessionState session;
    session.name = getSessionName();
    session.hostTempoBpm = 120.0;
    session.selectedTabIndex = selectedTabIndex;

    for (int i = 0; i < tabs.size(); ++i)
        session.tabs.add (buildTabState (i));

    session.macroMappings = macros.getMappings();
    return session;
}

//==============================================================================
bool PluginCore::restoreSessionState (const SessionState& session, juce::StringArray& warnings)
{
    warnings.clear();
    restoreGuard.clearMissingPlugins();
    restoreWarningsForReport.clear();
    checkInterruptedPluginLoad (warnings);

    // The new tabs are found, created, given their state and prepared while
    // the old ones still play; the audio pass waits only while the lists swap.
    // The old tabs are torn down last.
    debugLog ("[PresetTeardown] 11 preset restore teardown entered | tabs=" + juce::String (tabs.size()));
    retireTabs();

    if (session.tabs.isEmpty())
    {
        addTab ("Empty");
    }
    else
    {
        for (const auto& tabState : session.tabs)
            addTab (tabState.tabName.isNotEmpty() ? tabState.tabName : juce::String ("Empty"));

        sessionModified = false;

        for (int i = 0; i < session.tabs.size(); ++i)
        {
            juce::StringArray tabWarnings;
            restoreTab (i, session.tabs.getReference (i), tabWarnings);
            warnings.addArray (tabWarnings);
        }

        selectedTabIndex = juce::jlimit (0, tabs.size() - 1, (int) session.selectedTabIndex);
        refreshSelectedInstance();
        setMacroMappings (session.macroMappings);
        rebuildTabList();
    }

    installRestoredTabs();

    statusText = "Preset loaded";
    sessionModified = false;
    suppressDirtyTrackingFor (1500);
    return true;
}

bool PluginCore::restoreSelectedTab (const TabState& state, juce::StringArray& warnings)
{
    return restoreTab (selectedTabIndex, state, warnings);
}

bool PluginCore::restoreTab (int index, const TabState& state, juce::StringArray& warnings)
{
    warnings.clear();

    auto* tab = tabs[index];
    if (tab == nullptr)
        return false;

    // The loading operations work on the selected tab.
    const auto previousSelection = selectedTabIndex;
    selectedTabIndex = index;

    const auto finish = [&] (bool result)
    {
        selectedTabIndex = juce::jlimit (0, juce::jmax (0, tabs.size() - 1), previousSelection);
        refreshSelectedInstance();
        rebuildTabList();
        return result;
    };

    tab->tabName = state.tabName.isNotEmpty() ? state.tabName : juce::String ("Empty");
    clearProblemState (*tab);

    tab->userBypassed = state.bypassed;
    updateEffectiveBypass();
    tab->pointer.adjustMethodOverride = SessionLimits::clampMethodOverride (state.pointerAdjustMethodOverride);
    tab->pointer.laneTolerance = SessionLimits::clampLaneTolerance (state.pointerLaneTolerance);
    tab->pointer.adjustSensitivity = SessionLimits::clampSensitivity (state.pointerAdjustSensitivity);
    tab->pointer.relativePath = state.selectedGlobalPointerMapRelativePath;
    tab->pointer.name = state.selectedGlobalPointerMapName;
    tab->pointer.jumpPoints.clear();
    tab->pointer.freeZones.clear();

    const auto savedMapPath = state.selectedGlobalPointerMapRelativePath.trim();
    const auto savedMapName = state.selectedGlobalPointerMapName.trim();
    const auto hasMapSelection = savedMapPath.isNotEmpty() || savedMapName.isNotEmpty();

    setAssignments (*tab, state.midiAssignments.isEmpty() ? juce::StringArray { MidiMessageRules::allChannelsLabel }
                                                          : state.midiAssignments);

    if (state.hasSavedWindowBounds && state.savedWindowWidth > 0 && state.savedWindowHeight > 0)
    {
        savedWindowWidth = SessionLimits::clampWindowSize (state.savedWindowWidth);
        savedWindowHeight = SessionLimits::clampWindowSize (state.savedWindowHeight);
        savedWindowBoundsValid = true;
    }

    {
        const DeferredDisposal disposal (*this);
        const ScopedCallbackLock lock (*this);
        unloadSelectedTab();
    }

    if (! state.hasPlugin)
        return finish (true);

    const auto& identity = state.identity;
    const auto displayName = getPluginDisplayName (identity);
    juce::String reason;

    if (isPluginQuarantined (identity, &reason))
    {
        markProblemTab (index, identity, false,
                        "This plugin was skipped because it is quarantined for this session.\n\n"
                        "Plugin: " + displayName + "\n"
                        "Reason: " + reason + "\n\n"
                        "The plugin was not loaded to protect the preset restore process. Use Replace Plugin or "
                        "reload the preset after restarting Selvaran to try again.");
        warnings.add ("Skipped quarantined plugin for tab: " + tab->problem.pluginName + " (" + displayName + "): " + reason);
        tab->slotModel->setPluginPath (identity.pluginPath);
        tab->slotModel->setErrorText ("Quarantined: " + reason);
        statusText = "Skipped quarantined plugin";
        return finish (false);
    }

    const auto located = locateMovedFile (identity.pluginPath, identity.pluginPathRelative, identity.pluginPathDriveFlexible);

    if (located == juce::File())
    {
        markProblemTab (index, identity, true,
                        "This plugin is missing and could not be restored.\n\n"
                        "Plugin: " + displayName + "\n"
                        "Saved path: " + identity.pluginPath + "\n\n"
                        "Use the button above or File > Locate Missing Plugins... to locate the plugin.");
        warnings.add ("Could not locate plugin for tab: " + tab->problem.pluginName);
        statusText = "Plugin file missing";

        restoreGuard.addMissingPlugin (MissingPluginRecord::of (identity, index));
        return finish (false);
    }

    writePluginLoadMarker (identity, index);

    if (! loadPluginForRestore (located, identity))
    {
        deletePluginLoadMarker();
        auto failure = tab->slotModel->getErrorText();
        if (failure.isEmpty())
            failure = "Plugin load failed";

        markProblemTab (index, identity, false,
                        "This plugin file was found, but Selvaran could not load it.\n\n"
                        "Plugin: " + displayName + "\n"
                        "Reason: " + failure + "\n\n"
                        "The plugin has been quarantined for this session so preset restore will not keep retrying "
                        "it. You can replace it manually using the load button below.");
        warnings.add ("Failed to load plugin for tab: " + tab->problem.pluginName + " (quarantined for this session)");
        return finish (false);
    }

    if (hasMapSelection)
        reportRestoredPointerMap (index, state, savedMapPath, savedMapName, warnings);

    if (identity.pluginState.isNotEmpty())
    {
        juce::MemoryBlock block;

        if (! Base64Text::decode (identity.pluginState, block))
        {
            warnings.add ("Invalid plugin state data for tab: " + restoredTabLabel (index, state));
        }
        else if (tab->instance != nullptr && block.getSize() > 0)
        {
            tab->instance->setStateInformation (block.getData(), (int) block.getSize());
            tab->keptState = block;
        }
        else
        {
            warnings.add ("Failed to restore plugin state for tab: " + restoredTabLabel (index, state));
        }
    }

    deletePluginLoadMarker();
    return finish (true);
}

void PluginCore::reportRestoredPointerMap (int index, const TabState& state, const juce::String& savedPath,
                                           const juce::String& savedName, juce::StringArray& warnings)
{
    loadSelectedPointerMap (index);

    const auto folder = getPointerMapsFolder();
    const auto loaded = resolveSelectedPointerMapFile (index);
    const auto found = loaded.existsAsFile();
    const auto loadedPath = found ? PointerMapStore::relativePathOf (loaded, folder).trim() : juce::String();
    const auto loadedName = found ? loaded.getFileNameWithoutExtension().trim() : juce::String();

    const auto tabLabel = restoredTabLabel (index, state);

    auto requested = savedName;
    if (requested.isEmpty())
        requested = juce::File::createFileWithoutCheckingPath (savedPath.replaceCharacter ('\\', '/'))
                        .getFileNameWithoutExtension().trim();
    if (requested.isEmpty())
        requested = "selected external pointer map";

    if (! found)
    {
        auto warning = "External pointer map not found for tab: " + tabLabel + " | requested=" + requested;
        if (savedPath.isNotEmpty())
            warning << " | saved relative path=" << savedPath;
        warnings.add (warning);
        return;
    }

    if (savedPath.isEmpty() || PointerMapStore::sameRelativePath (loadedPath, savedPath))
        return;

    const auto parts = tabLabel + " | requested=" + requested + " | saved relative path=" + savedPath + " | loaded=" + loadedPath;

    if (savedName.isNotEmpty() && savedName.equalsIgnoreCase (loadedName))
    {
        int sameName = 0;
        for (const auto& file : findMatchingPointerMaps (index))
            if (file.getFileNameWithoutExtension().trim().equalsIgnoreCase (savedName))
                ++sameName;

        if (sameName == 1)
        {
            warnings.add ("External pointer map moved for tab: " + parts);
            return;
        }

        if (sameName > 1)
        {
            warnings.add ("External pointer map path changed and filename is duplicated for tab: " + parts
                          + " | matching filenames=" + juce::String (sameName));
            return;
        }
    }

    warnings.add ("External pointer map fallback used for tab: " + parts);
}

//==============================================================================
juce::AudioPluginInstance* PluginCore::getSelectedInstance() const
{
    // A faulted instance is not handed out: no caller may reach it again.
    auto* tab = getSelectedTab();
    return tab != nullptr && ! tab->isFaulted() ? tab->instance.get() : nullptr;
}

juce::String PluginCore::getSelectedPluginPath() const
{
    auto* tab = getSelectedTab();
    return tab != nullptr && tab->slotModel != nullptr ? tab->slotModel->getPluginPath() : juce::String();
}

void PluginCore::getSelectedPluginState (juce::MemoryBlock& block) const
{
    block.reset();
    auto* tab = getSelectedTab();

    if (tab == nullptr || tab->instance == nullptr)
        return;

    if (tab->isFaulted())
        block = tab->keptState;
    else
        tab->instance->getStateInformation (block);
}

bool PluginCore::setSelectedPluginState (const void* data, int size)
{
    auto* tab = getSelectedTab();

    if (tab == nullptr || tab->instance == nullptr || tab->isFaulted() || data == nullptr || size <= 0)
        return false;

    tab->instance->setStateInformation (data, size);
    tab->keptState.replaceAll (data, (size_t) size);
    return true;
}
