// The engine's side of session capture and restore: what it hands the
// restorer (SessionRestorer) and what it keeps of the session itself, the
// status after a restore and the selected tab's plug-in state.

#include "PluginCore.h"

#include "DebugLog.h"
#include "platform/FaultGuard.h"

//==============================================================================
SessionState PluginCore::buildSessionState()
{
    deliverPendingParameterChanges();
    return restorer.buildSessionState (getSessionName());
}

bool PluginCore::restoreSessionState (const SessionState& session, juce::StringArray& warnings)
{
    restoreWarningsForReport.clear();

    pointerMaps.startReadingFolderOnce();
    restorer.restoreSessionState (session, warnings);
    pointerMaps.stopReadingFolderOnce();

    statusText = "Preset loaded";
    clearSessionModified();
    suppressDirtyTrackingFor (1500);
    return true;
}

void PluginCore::deliverPendingParameterChanges()
{
    // Mid-restore the tabs are not the ones the audio pass runs.
    if (! chain.isPrepared() || tabList.isBuildingAside())
        return;

    const auto& tabs = tabList.getTabs();

    for (int i = 0; i < tabs.size(); ++i)
    {
        auto& tab = *tabs.getUnchecked (i);

        // Instruments are called while bypassed (for their releases); a held
        // tab's plug-in is not called at all.
        if (tab.instance == nullptr || tab.isFaulted() || ! tab.bypassed.load() || tab.held.load() || tab.type == TabSlot::synth
            || tab.instance->getPluginDescription().pluginFormatName != "VST3")
            continue;

        // One sample of silence whose output goes nowhere: some plug-ins
        // (ZamComp among them) ignore the parameter changes of a call of no
        // samples, which the interface allows for exactly this.
        auto& instance = *tab.instance;
        juce::AudioBuffer<float> silence (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 1);
        silence.clear();
        juce::MidiBuffer noMidi;

        const ScopedCallbackLock lock (tabList);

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

//==============================================================================
bool PluginCore::RestoreEngine::scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types,
                                                juce::String& error)
{
    return core.scanPluginFile (path, types, error);
}

bool PluginCore::RestoreEngine::loadPluginIntoSelectedTab (const juce::PluginDescription& description)
{
    return core.loadPluginIntoSelectedTab (description);
}

void PluginCore::RestoreEngine::addTab (const juce::String& name)
{
    core.addTab (name);
}

void PluginCore::RestoreEngine::unloadSelectedTab()
{
    core.loadEngine.unloadSelectedTab();
}

void PluginCore::RestoreEngine::detachListener (TabSlot& tab)
{
    core.detachListener (tab);
}

void PluginCore::RestoreEngine::disposeTabInstance (TabSlot& tab, const juce::String& context)
{
    core.disposeTabInstance (tab, context, true);
}

bool PluginCore::RestoreEngine::loadSelectedPointerMap (int tabIndex)
{
    return core.loadSelectedPointerMap (tabIndex);
}

juce::File PluginCore::RestoreEngine::resolveSelectedPointerMapFile (int tabIndex) const
{
    return core.resolveSelectedPointerMapFile (tabIndex);
}

juce::Array<juce::File> PluginCore::RestoreEngine::findMatchingPointerMaps (int tabIndex) const
{
    return core.findMatchingPointerMaps (tabIndex);
}

void PluginCore::RestoreEngine::setStatusText (const juce::String& text)
{
    core.statusText = text;
}
