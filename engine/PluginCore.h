#pragma once

#include "AudioChain.h"
#include "MacroBank.h"
#include "PluginHosting.h"
#include "PluginLoader.h"
#include "PointerMapStore.h"
#include "RestoreGuard.h"
#include "SessionRestorer.h"
#include "SessionState.h"
#include "TabList.h"
#include "TabListModel.h"
#include "TabPointerMaps.h"
#include "TabSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

// The hosting engine: the tabs, each with one hosted instance, run in tab
// order on the audio thread. Everything but the audio pass runs on the
// message thread; changes to the tab list or a tab's instance are made while
// the processor's callback lock is held and processing is suspended.
//
// It owns the session's status and the hosted instances' coming and going,
// and leaves the rest to collaborators of its own, which the members the
// interface calls forward to:
//  - TabList: the tabs in order, the selection, bypass and solo, the MIDI
//    assignments and the callback-lock checks on changes to the list;
//  - AudioChain: prepare, the audio pass, the chain's latency and the meters;
//  - MacroBank: the macro mappings, values and feedback;
//  - PluginHosting: the plug-in rules and how an instance leaves its tab;
//  - PluginLoader: scanning, loading and reloading plug-ins into the tabs;
//  - TabPointerMaps: the tabs' pointer maps, their jump points and zones;
//  - SessionRestorer: session capture, teardown and restore;
//  - RestoreGuard: the quarantine, the load marker and the missing records.
// A tab, a slot (SlotModel, loadPluginIntoMainSlot) and a module (the Routing
// view's RoutingModuleInfo) are one and the same thing.
class PluginCore
{
public:
    PluginCore();
    ~PluginCore();

    //==============================================================================
    // Session and status
    juce::File& getPresetFile() noexcept                { return currentPresetFile; }
    void setPresetFile (const juce::File& file)         { currentPresetFile = file; }
    juce::String getSessionName() const;
    bool isSessionModified() const noexcept             { return sessionModified.load(); }
    void clearSessionModified() noexcept                { sessionModified = false; requestSessionWrite(); }
    void markSessionModified();

    // For whoever keeps the session on disk while it runs (the standalone
    // program): every marking counts, also of a session already modified,
    // from any thread. The write requests count the moments it should be
    // written at once: a preset saved, loaded or new, a tab added, removed or
    // given a plug-in.
    juce::uint32 getSessionChangeCount() const noexcept { return sessionChanges.load(); }
    juce::uint32 getSessionWriteRequests() const noexcept { return sessionWriteRequests.load(); }
    void requestSessionWrite() noexcept                 { sessionWriteRequests.fetch_add (1); }
    void suppressDirtyTrackingFor (int milliseconds);
    bool isDirtyTrackingSuppressed() const;
    juce::String getStatusText() const;
    void setStatusText (const juce::String& text)      { statusText = text; }
    // A status that stays over the operations' own until it is cleared
    // (the standalone's audio device while it is gone); empty for none.
    void setStandingStatusText (const juce::String& text) { standingStatusText = text; }

    // One empty tab, nothing else (the quarantine is kept).
    void resetSession();

    //==============================================================================
    // The processor's callback lock, which the audio pass runs under. Once it
    // is set, every change to the tab list the audio pass reads (a tab added,
    // closed, moved or cleared, an instance put in or taken out) checks that
    // the calling thread holds it, in every build.
    void setCallbackLock (const juce::CriticalSection* lock) noexcept { tabList.setCallbackLock (lock); }
    const juce::CriticalSection* getCallbackLock() const noexcept     { return tabList.getCallbackLock(); }

    // Called with the change's name when that check fails, after a log line;
    // without one the check asserts.
    static void setTabChangeLockViolationHandler (std::function<void (const juce::String& change)> handler)
                                                        { TabList::setLockViolationHandler (std::move (handler)); }

    //==============================================================================
    // Session capture and restore (SessionRestorer). The capture never
    // calls a faulted instance: such a tab is captured from the description
    // and state kept in it. A problem tab is captured from the identity it
    // was restored from, so saving again loses nothing.
    TabState buildTabState (int index) const            { return restorer.buildTabState (index); }
    TabState buildSelectedTabState() const              { return restorer.buildTabState (tabList.getSelectedIndex()); }
    SessionState buildSessionState();
    // The same without handing muted VST3 effects their pending parameter
    // changes first, which takes the callback lock: for a copy taken while
    // the audio plays on.
    SessionState buildSessionStateAsItPlays()           { return restorer.buildSessionState (getSessionName()); }
    bool restoreSessionState (const SessionState& session, juce::StringArray& warnings);
    bool restoreTab (int index, const TabState& state, juce::StringArray& warnings)
                                                        { return restorer.restoreTab (index, state, warnings); }
    bool restoreSelectedTab (const TabState& state, juce::StringArray& warnings)
                                                        { return restorer.restoreTab (tabList.getSelectedIndex(), state, warnings); }
    const juce::Array<MissingPluginRecord>& getMissingPlugins() const noexcept { return restoreGuard.getMissingPlugins(); }
    // A repaired plug-in leaves the list (the first record equal to this one
    // in every field); the others stay unresolved. False when none is equal.
    bool removeMissingPlugin (const MissingPluginRecord& record) { return restoreGuard.removeMissingPlugin (record); }

    juce::AudioPluginInstance* getSelectedInstance() const;
    juce::String getSelectedPluginPath() const;
    void getSelectedPluginState (juce::MemoryBlock& block) const;
    bool setSelectedPluginState (const void* data, int size);

    //==============================================================================
    // Tabs (TabList)
    TabListModel& getTabListModel() noexcept            { return tabList.getModel(); }
    int getNumTabs() const noexcept                     { return tabList.size(); }
    int getSelectedTabIndex() const noexcept            { return tabList.getSelectedIndex(); }
    void selectTab (int index)                          { tabList.select (index); }
    void refreshTabs()                                  { tabList.rebuild(); }
    bool addTab (const juce::String& name);
    bool closeSelectedTab();
    bool clearTab (int index);
    bool moveTab (int from, int to);

    // The user's bypass flag per tab and the soloed tabs (in the order they
    // were soloed) decide the flag the audio pass reads: while any tab is
    // soloed every other tab is muted, whatever its own flag.
    bool isTabBypassed (int index) const                { return tabList.isBypassed (index); } // the one the audio pass reads
    bool isTabUserBypassed (int index) const            { return tabList.isUserBypassed (index); }
    void setTabBypassed (int index, bool shouldBeBypassed);
    juce::Array<int> getSoloedTabs() const              { return tabList.getSoloed(); }
    void setSoloedTabs (const juce::Array<int>& tabIndices) { tabList.setSoloed (tabIndices); }
    // Every tab with a plug-in held (TabList::hold), for a start after an
    // abnormal end; their labels, in tab order. The session then
    // counts as modified: it no longer plays as its file says.
    juce::StringArray holdAllTabs();
    bool isTabHeld (int index) const                    { auto* tab = tabList[index]; return tab != nullptr && tab->held.load(); }

    // A muted effect gets no process calls, so a VST3 one never receives the
    // parameter changes made in its editor meanwhile: one call on a sample
    // of silence, its output dropped, hands them over before a save and
    // before the instances are released.
    void deliverPendingParameterChanges();
    int getTabPointerAdjustMethod (int index) const     { return pointerMaps.getTabPointerAdjustMethod (index); }
    void setTabPointerAdjustMethod (int index, int method) { pointerMaps.setTabPointerAdjustMethod (index, method); }
    float getTabPointerLaneTolerance (int index) const  { return pointerMaps.getTabPointerLaneTolerance (index); }
    void setTabPointerLaneTolerance (int index, float tolerance) { pointerMaps.setTabPointerLaneTolerance (index, tolerance); }
    int getTabPointerAdjustSensitivity (int index) const { return pointerMaps.getTabPointerAdjustSensitivity (index); }
    void setTabPointerAdjustSensitivity (int index, int sensitivity) { pointerMaps.setTabPointerAdjustSensitivity (index, sensitivity); }

    const juce::StringArray& getMidiChannelChoices() const noexcept { return tabList.getMidiChannelChoices(); }
    void buildMidiChannelChoices()                      { tabList.buildMidiChannelChoices(); }
    int getNumMidiAssignments (int index) const         { return tabList.getNumMidiAssignments (index); }
    bool isMidiAssignmentSet (int index, const juce::String& label) const { return tabList.isMidiAssignmentSet (index, label); }
    void setMidiAssignment (int index, const juce::String& label, bool on);
    void toggleMidiAssignment (int index, const juce::String& label);

    void requestSoundOff() noexcept                     { chain.requestSoundOff(); }
    void queueMidiPanic();

    // The resets the audio pass asked for after a panic, carried out on the
    // message thread inside the fault guard, with the callback lock held. An
    // instance that faults in its reset faults its tab.
    bool hasPendingInstanceResets() const noexcept      { return chain.hasPendingInstanceResets(); }
    void carryOutPendingInstanceResets();

    // The message thread's part of what the audio pass reports: the resets
    // above, and cutting newly faulted instances off from the framework's
    // own calls (stopFaultedInstanceTimers). Called when the wake given here
    // asks for it (the processor's); without one, whoever drives the engine
    // calls it.
    void serviceAudioThreadRequests();
    void setAudioPassWake (AudioPassWake* wake) noexcept { chain.setServiceWake (wake); }
    bool consumeEngineStateChanged() noexcept           { return chain.consumeEngineStateChanged(); }

    void setSavedWindowSize (int width, int height)     { restorer.setSavedWindowSize (width, height); }
    int getSavedWindowWidth() const noexcept            { return restorer.getSavedWindowWidth(); }
    int getSavedWindowHeight() const noexcept           { return restorer.getSavedWindowHeight(); }
    bool hasSavedWindowBounds() const noexcept          { return restorer.hasSavedWindowBounds(); }

    SlotModel* getSelectedSlotModel() const;

    bool isProblemTab (int index) const;
    bool isMissingPluginTab (int index) const;
    bool isFailedLoadTab (int index) const;
    juce::String getProblemPluginName (int index) const;
    juce::String getProblemMessage (int index) const;

    void setPresetLoadReport (const juce::String& text, bool hasIssues);
    void clearPresetLoadReport();
    bool hasPresetLoadReport() const;
    bool presetLoadReportHasIssues() const noexcept     { return presetLoadReportIssues; }
    juce::String getPresetLoadReport() const            { return presetLoadReport; }

    // A restore that builds no report of its own (the host's state chunk):
    // the stored report, of an earlier session, goes, and the restore's
    // warnings wait here for the report the next view builds of it. Kept
    // until the next restore or reset.
    void keepRestoreWarningsForReport (const juce::StringArray& warnings);
    const juce::StringArray& getRestoreWarningsForReport() const noexcept { return restoreWarningsForReport; }

    float getInputMeterLeft() const noexcept            { return chain.getInputMeterLeft(); }
    float getInputMeterRight() const noexcept           { return chain.getInputMeterRight(); }
    float getOutputMeterLeft() const noexcept           { return chain.getOutputMeterLeft(); }
    float getOutputMeterRight() const noexcept          { return chain.getOutputMeterRight(); }

    int getLastInvalidAudioTab() const noexcept         { return chain.getLastInvalidAudioTab(); }
    int getInvalidAudioBlocks() const noexcept          { return chain.getInvalidAudioBlocks(); }

    // Read-only view of a tab for diagnostics, views and tests; null for an
    // index outside the list.
    const TabSlot* getTab (int index) const noexcept    { return tabList[index]; }
    bool isTabFaulted (int index) const;
    int getTabType (int index) const;

    //==============================================================================
    // Diagnostics texts (PluginCoreDiagnostics.cpp), message thread. The
    // report asks a healthy instance for its description and state while
    // audio may run; a faulted one is never called: its kept description is
    // shown and "-" stands for what only the instance could tell.
    juce::String buildPluginDiagnosticsReport (int tabIndex) const;
    juce::String getRoutingDescription (int tabIndex) const;

    //==============================================================================
    // Hosted instances
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return loader.getFormatManager(); }

    // Takes a created instance into the selected tab: prepares it when the
    // engine is prepared, classifies the tab, sizes its buffers, keeps its
    // description and state, and attaches the listener. Plug-in loading goes
    // through here; until it exists, tests use it directly.
    void installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance);

    // Deletes the tab's instance, or abandons a faulted one without calling it.
    void disposeTabInstance (TabSlot& tab, const juce::String& context, bool releaseFirst);

    // An instance taken out of its tab (PluginHosting.h).
    using RetiredInstance = PluginHosting::RetiredInstance;

    // Who deletes retired instances; without one the engine deletes them at
    // once. The interface hands them to a later round of the event loop
    // (platform/NextEventLoopRound.h). Message thread.
    using InstanceDisposer = std::function<void (std::unique_ptr<RetiredInstance>)>;
    void setInstanceDisposer (InstanceDisposer disposer)  { instanceDisposer = std::move (disposer); }

    // Cuts faulted instances off from the framework's own timers
    // (PluginHosting::stopFaultedInstanceTimers). Message thread, once the
    // audio thread has marked the tab faulted; repeating it does nothing.
    void stopFaultedInstanceTimers (TabSlot& tab)       { PluginHosting::stopFaultedInstanceTimers (tab); }
    void stopFaultedInstanceTimers();

    // Removes the selected tab's instance.
    void unloadSelectedTab();

    //==============================================================================
    // Plug-in loading (PluginLoader, which says how a load takes the
    // callback lock and what a call from another thread waits for).
    void ensurePluginFormatsRegistered()                { loader.ensurePluginFormatsRegistered(); }
    bool scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types, juce::String& error)
                                                        { return loader.scanPluginFile (path, types, error); }
    bool loadPluginIntoSelectedTab (const juce::PluginDescription& description)
                                                        { return loader.loadPluginIntoSelectedTab (description); }
    bool loadPluginFileIntoSelectedTab (const juce::String& path) { return loader.loadPluginFileIntoSelectedTab (path); }
    bool reloadTab (int index)                          { return loader.reloadTab (index); }

    static bool isOwnVst3File (const juce::File& file)  { return PluginHosting::isOwnVst3File (file); }
    static bool isOwnVst3Description (const juce::PluginDescription& description)
                                                        { return PluginHosting::isOwnVst3Description (description); }
    static juce::String getPluginDisplayName (const PluginIdentity& identity) { return PluginHosting::getDisplayName (identity); }

    // The identity files keep of a plug-in with this description and state.
    static PluginIdentity makeIdentity (const juce::PluginDescription& description, const juce::MemoryBlock& state)
                                                        { return PluginHosting::makeIdentity (description, state); }

    //==============================================================================
    // Quarantine and load guard (session restore, RestoreGuard)
    juce::String getQuarantineKey (const PluginIdentity& identity) const { return restoreGuard.getQuarantineKey (identity); }
    bool isPluginQuarantined (const PluginIdentity& identity, juce::String* reason = nullptr) const
                                                        { return restoreGuard.isQuarantined (identity, reason); }
    void quarantinePlugin (const PluginIdentity& identity, const juce::String& reason) { restoreGuard.quarantine (identity, reason); }
    void unquarantinePlugin (const PluginIdentity& identity) { restoreGuard.unquarantine (identity); }

    static juce::File getPluginLoadMarkerFile()         { return RestoreGuard::getLoadMarkerFile(); }
    void writePluginLoadMarker (const PluginIdentity& identity, int tabIndex) { restoreGuard.writeLoadMarker (identity, tabIndex); }
    void deletePluginLoadMarker()                       { restoreGuard.deleteLoadMarker(); }
    void checkInterruptedPluginLoad (juce::StringArray& warnings) { restoreGuard.checkInterruptedLoad (warnings); }

    // The restore's load of one plug-in file into the selected tab, with the
    // quarantine rules.
    bool loadPluginForRestore (const juce::File& file, const PluginIdentity& identity)
                                                        { return restorer.loadPluginForRestore (file, identity); }
    static bool descriptionMatchesIdentity (const juce::PluginDescription& description, const PluginIdentity& identity)
                                                        { return PluginHosting::descriptionMatchesIdentity (description, identity); }
    void markProblemTab (int index, const PluginIdentity& identity, bool missing, const juce::String& message)
                                                        { restorer.markProblemTab (index, identity, missing, message); }

    //==============================================================================
    // Pointer maps (TabPointerMaps): a tab's jump points and free zones,
    // kept in files below the "PointerMaps" folder. Message thread.
    static juce::File getPointerMapsFolder()            { return PointerMapStore::getFolder(); }
    juce::Array<juce::File> findMatchingPointerMaps (int tabIndex) const { return pointerMaps.findMatchingPointerMaps (tabIndex); }
    juce::File resolveSelectedPointerMapFile (int tabIndex) const { return pointerMaps.resolveSelectedPointerMapFile (tabIndex); }
    bool hasPointerMapForTab (int tabIndex) const       { return pointerMaps.hasPointerMapForTab (tabIndex); }
    bool loadSelectedPointerMap (int tabIndex)          { return pointerMaps.loadSelectedPointerMap (tabIndex); }
    bool applyPointerMapFile (int tabIndex, const juce::File& file) { return pointerMaps.applyPointerMapFile (tabIndex, file); }
    bool selectPointerMapByRelativePath (int tabIndex, const juce::String& relativePath)
                                                        { return pointerMaps.selectPointerMapByRelativePath (tabIndex, relativePath); }
    juce::Array<PointerMapChoice> getPointerMapChoices (int tabIndex) const { return pointerMaps.getPointerMapChoices (tabIndex); }
    juce::String getPointerMapSourceText (int tabIndex) const { return pointerMaps.getPointerMapSourceText (tabIndex); }
    juce::String getSelectedPointerMapName (int tabIndex) const { return pointerMaps.getSelectedPointerMapName (tabIndex); }
    juce::String getSelectedPointerMapRelativePath (int tabIndex) const { return pointerMaps.getSelectedPointerMapRelativePath (tabIndex); }
    // A failed save says why (the write's reason, or that the tab has no map to save).
    juce::Result savePointerMap (int tabIndex, const juce::String& name) { return pointerMaps.savePointerMap (tabIndex, name); }
    juce::Result savePointerMapAs (int tabIndex, const juce::String& name, bool overwrite)
                                                        { return pointerMaps.savePointerMapAs (tabIndex, name, overwrite); }
    static bool pointerMapFileExists (const juce::String& name) { return TabPointerMaps::pointerMapFileExists (name); }
    bool deleteSelectedPointerMap (int tabIndex, juce::String* deletedName = nullptr)
                                                        { return pointerMaps.deleteSelectedPointerMap (tabIndex, deletedName); }

    // The tab's settings, or the defaults for an index outside the list.
    const TabPointerSettings& getPointerSettings (int tabIndex) const { return pointerMaps.getPointerSettings (tabIndex); }

    const juce::Array<juce::Point<float>>& getPointerJumpPoints (int tabIndex) const { return pointerMaps.getPointerJumpPoints (tabIndex); }
    void setPointerJumpPoints (int tabIndex, const juce::Array<juce::Point<float>>& points)
                                                        { pointerMaps.setPointerJumpPoints (tabIndex, points); }
    const juce::Array<juce::Rectangle<float>>& getPointerFreeZones (int tabIndex) const { return pointerMaps.getPointerFreeZones (tabIndex); }
    void setPointerFreeZones (int tabIndex, const juce::Array<juce::Rectangle<float>>& zones)
                                                        { pointerMaps.setPointerFreeZones (tabIndex, zones); }
    void addPointerFreeZone (int tabIndex, juce::Rectangle<float> zone) { pointerMaps.addPointerFreeZone (tabIndex, zone); }
    bool removePointerFreeZone (int tabIndex, int zoneIndex) { return pointerMaps.removePointerFreeZone (tabIndex, zoneIndex); }

    //==============================================================================
    // Audio thread (AudioChain)
    void prepareToPlay (double sampleRate, int samplesPerBlock) { chain.prepare (sampleRate, samplesPerBlock); }
    void releaseResources();
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
                                                        { chain.process (buffer, midi, playHead); }

    void filterMidiForTab (int tabIndex, const juce::MidiBuffer& source, juce::MidiBuffer& destination, bool releaseOnly)
                                                        { chain.filterMidiForTab (tabIndex, source, destination, releaseOnly); }
    static bool callProcessBlockGuarded (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
                                                        { return AudioChain::callProcessBlockGuarded (instance, audio, midi); }
    bool collectGeneratedMidi (TabSlot& tab, juce::MidiBuffer& midi) { return chain.collectGeneratedMidi (tab, midi); }
    void updateMeters (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
                                                        { chain.updateMeters (input, output); }

    bool isPrepared() const noexcept                    { return chain.isPrepared(); }

    // The chain's latency for the host: the longest path through the tabs
    // that run (not empty, bypassed or faulted). The host input passes
    // through every running effect; a running instrument's output through
    // its own latency and that of the running effects after it. Changes to
    // the tabs, a bypass, an instance, a fault or a hosted instance's own
    // latency report mark the figure stale (any thread, no allocation); the
    // message thread takes the new one.
    int computeChainLatency() const                     { return chain.computeLatency(); }
    void chainLatencyMayHaveChanged() noexcept          { chain.latencyMayHaveChanged(); }
    bool takeChainLatencyChange (int& latencySamples)   { return chain.takeLatencyChange (latencySamples); }
    double getSampleRate() const noexcept               { return chain.getSampleRate(); }
    int getBlockSize() const noexcept                   { return chain.getBlockSize(); }
    int getMaxBlockSize() const noexcept                { return chain.getMaxBlockSize(); }

    //==============================================================================
    // Macros (MacroBank). All on the message thread except setMacroValue and
    // setMacroValueSilently (any thread; the host sets macros from its audio
    // thread) and getMacroValue.
    static constexpr int numMacros = MacroBank::numMacros;

    bool hasLastTouchedParameter() const                { return macros.hasLastTouchedParameter(); }
    LastTouchedParameter getLastTouchedParameter() const { return macros.getLastTouchedParameter(); }
    juce::String getLastTouchedDescription() const      { return macros.getLastTouchedDescription(); }
    void setLastTouchedParameter (const juce::AudioProcessor* instance, int parameterIndex, float value)
                                                        { macros.setLastTouchedParameter (instance, parameterIndex, value); }
    juce::String getTabPluginName (int tabIndex) const;
    int findTabIndexOfInstance (const juce::AudioProcessor* instance) const { return MacroBank::findTabOfInstance (tabList.getTabs(), instance); }

    const juce::Array<MacroMapping>& getMacroMappings() const noexcept { return macros.getMappings(); }
    bool hasMacroMapping (int macroIndex) const         { return macros.hasMapping (macroIndex); }
    int findMacroMappingIndex (int macroIndex) const    { return macros.findMappingIndex (macroIndex); }
    int findMacroMappingForParameter (int tabIndex, int parameterIndex) const
                                                        { return macros.findMappingForParameter (tabIndex, parameterIndex); }
    int findFreeMacroIndex() const                      { return macros.findFreeMacroIndex(); }
    bool mapLastTouchedToMacro()                        { return macros.mapLastTouchedToMacro(); }
    bool replaceMacroTarget (int macroIndex)            { return macros.replaceTarget (macroIndex); }
    bool deleteMacroMapping (int macroIndex)            { return macros.deleteMapping (macroIndex); }
    void clearMacroMappings()                           { macros.clearMappings(); }
    bool moveMacroMapping (int fromMacroIndex, int toMacroIndex) { return macros.moveMapping (fromMacroIndex, toMacroIndex); }
    bool swapMacroWithPrevious (int macroIndex)         { return macros.swapWithPrevious (macroIndex); }
    bool swapMacroWithNext (int macroIndex)             { return macros.swapWithNext (macroIndex); }
    void snapshotMacroMappingsForUndo()                 { macros.snapshotForUndo(); }
    bool undoMacroMappingEdit()                         { return macros.undo(); }
    bool canUndoMacroMappingEdit() const noexcept       { return macros.canUndo(); }

    // The session restore's take-over of a saved list: no edit, no undo.
    void setMacroMappings (const juce::Array<MacroMapping>& mappings) { macros.setMappings (mappings); }

    float getMacroValue (int index) const noexcept      { return macros.getValue (index); }
    void setMacroValue (int index, float value)         { macros.setValue (index, value); }
    void setMacroValueSilently (int index, float value) noexcept { macros.setValueSilently (index, value); }

    // When this returns, no thread is inside the previous callback any more.
    void setMacroFeedbackCallback (std::function<void (int macroIndex, float value)> callback)
                                                        { macros.setFeedbackCallback (std::move (callback)); }
    void allowMacroFeedbackFor (int milliseconds)       { macros.allowFeedbackFor (milliseconds); }

    //==============================================================================
    // Called by HostedInstanceListener, from any thread.
    void instanceParameterChanged (TabSlot& tab, juce::AudioProcessor& instance, int parameterIndex, float newValue);
    void instanceChanged (TabSlot& tab, juce::AudioProcessor& instance);

private:
    InstanceDisposer instanceDisposer;

    // Holds the instances the changes in its scope take out of their tabs
    // and disposes of them when it ends: declared before a callback lock, it
    // releases and deletes them after the lock is given back.
    struct DeferredDisposal
    {
        explicit DeferredDisposal (PluginCore& c);
        ~DeferredDisposal();
        PluginCore& core;
        DeferredDisposal* const outer;
        std::vector<std::unique_ptr<RetiredInstance>> retired;
        JUCE_DECLARE_NON_COPYABLE (DeferredDisposal)
    };
    DeferredDisposal* deferredDisposal = nullptr;
    void disposeRetired (std::unique_ptr<RetiredInstance> retired);

    using ScopedCallbackLock = TabList::ScopedCallbackLock;

    // The engine as the session restorer sees it (PluginCoreSession.cpp).
    struct RestoreEngine : SessionRestorer::Engine
    {
        explicit RestoreEngine (PluginCore& c) : core (c) {}

        bool scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types,
                             juce::String& error) override;
        bool loadPluginIntoSelectedTab (const juce::PluginDescription& description) override;
        void addTab (const juce::String& name) override;
        void unloadSelectedTab() override;
        void detachListener (TabSlot& tab) override;
        void disposeTabInstance (TabSlot& tab, const juce::String& context) override;
        bool loadSelectedPointerMap (int tabIndex) override;
        juce::File resolveSelectedPointerMapFile (int tabIndex) const override;
        juce::Array<juce::File> findMatchingPointerMaps (int tabIndex) const override;
        void setStatusText (const juce::String& text) override;

        PluginCore& core;
    };

    // The engine as the plug-in loader sees it (PluginCore.cpp).
    struct LoadEngine : PluginLoader::Engine
    {
        explicit LoadEngine (PluginCore& c) : core (c) {}

        void unloadSelectedTab() override;
        void installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance) override;
        void markSessionModified() override                 { core.markSessionModified(); }
        void markProblemTab (int index, const PluginIdentity& identity, bool missing, const juce::String& message) override
                                                            { core.markProblemTab (index, identity, missing, message); }
        void setStatusText (const juce::String& text) override { core.statusText = text; }

        PluginCore& core;
    };

    TabSlot* getSelectedTab() const noexcept            { return tabList.getSelected(); }
    void rebuildTabList()                               { tabList.rebuild(); }
    void clearProblemState (TabSlot& tab);
    void attachListener (TabSlot& tab);
    void detachListener (TabSlot& tab);

    juce::File currentPresetFile;
    std::atomic<bool> sessionModified { false };
    std::atomic<juce::uint32> sessionChanges { 0 }, sessionWriteRequests { 0 };

    // The audio pass's per-tab storage and the macros' routing follow the
    // list; the hooks run only once everything here is built.
    TabList tabList { { [this] (int count) { chain.makeRoomForTabs (count); },
                        [this] { macros.publishRouting(); chain.latencyMayHaveChanged(); },
                        [this] { chain.latencyMayHaveChanged(); } } };

    juce::String presetLoadReport;
    bool presetLoadReportIssues = false;
    juce::StringArray restoreWarningsForReport;
    juce::String statusText { "Ready" };
    juce::String standingStatusText;
    TabPointerMaps pointerMaps { tabList, [this] { markSessionModified(); } };
    LoadEngine loadEngine { *this };
    // It keeps a reference to the chain below and reads it only in a load.
    PluginLoader loader { tabList, chain, pointerMaps, loadEngine };
    RestoreGuard restoreGuard;

    // After the lists it runs.
    AudioChain chain { tabList.getProcessedTabs(), tabList.getTabs() };

    std::atomic<juce::uint32> dirtyTrackingSuppressedUntil { 0 };

    // After the tab list it reads.
    MacroBank macros { tabList.getTabs(), [this] { markSessionModified(); } };

    RestoreEngine restoreEngine { *this };
    SessionRestorer restorer { tabList, restoreGuard, macros, restoreEngine };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCore)
};
