#pragma once

#include "MacroMapping.h"
#include "PluginQuarantine.h"
#include "PublishedSnapshot.h"
#include "PointerMapStore.h"
#include "SessionState.h"
#include "TabListModel.h"
#include "TabSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

// The hosting engine: the tabs, each with one hosted instance, run in tab
// order on the audio thread. Everything but the audio pass runs on the
// message thread; changes to the tab list or a tab's instance are made while
// the processor's callback lock is held and processing is suspended.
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
    void clearSessionModified() noexcept                { sessionModified = false; }
    void markSessionModified();
    void suppressDirtyTrackingFor (int milliseconds);
    bool isDirtyTrackingSuppressed() const;
    juce::String getStatusText() const;
    void setStatusText (const juce::String& text)      { statusText = text; }

    // One empty tab, nothing else (the quarantine is kept).
    void resetSession();

    //==============================================================================
    // The processor's callback lock, which the audio pass runs under. Once it
    // is set, every change to the tab list the audio pass reads (a tab added,
    // closed, moved or cleared, an instance put in or taken out) checks that
    // the calling thread holds it, in every build.
    void setCallbackLock (const juce::CriticalSection* lock) noexcept { callbackLock = lock; }
    const juce::CriticalSection* getCallbackLock() const noexcept     { return callbackLock; }

    // Called with the change's name when that check fails, after a log line;
    // without one the check asserts.
    static void setTabChangeLockViolationHandler (std::function<void (const juce::String& change)> handler);

    //==============================================================================
    // Session capture and restore (PluginCoreSession.cpp). The capture never
    // calls a faulted instance: such a tab is captured from the description
    // and state kept in it. A problem tab is captured from the identity it
    // was restored from, so saving again loses nothing.
    TabState buildTabState (int index) const;
    TabState buildSelectedTabState() const;
    SessionState buildSessionState();
    bool restoreSessionState (const SessionState& session, juce::StringArray& warnings);
    bool restoreTab (int index, const TabState& state, juce::StringArray& warnings);
    bool restoreSelectedTab (const TabState& state, juce::StringArray& warnings);
    const juce::Array<MissingPluginRecord>& getMissingPlugins() const noexcept { return missingPlugins; }
    // A repaired plug-in leaves the list (the first record equal to this one
    // in every field); the others stay unresolved. False when none is equal.
    bool removeMissingPlugin (const MissingPluginRecord& record);

    juce::AudioPluginInstance* getSelectedInstance() const;
    juce::String getSelectedPluginPath() const;
    void getSelectedPluginState (juce::MemoryBlock& block) const;
    bool setSelectedPluginState (const void* data, int size);

    //==============================================================================
    // Tabs
    TabListModel& getTabListModel() noexcept            { return tabListModel; }
    int getNumTabs() const noexcept                     { return tabs.size(); }
    int getSelectedTabIndex() const noexcept            { return selectedTabIndex; }
    void selectTab (int index);
    void refreshTabs()                                  { rebuildTabList(); }
    bool addTab (const juce::String& name);
    bool closeSelectedTab();
    bool clearTab (int index);
    bool moveTab (int from, int to);

    // The user's bypass flag per tab and the soloed tabs (in the order they
    // were soloed) decide the flag the audio pass reads: while any tab is
    // soloed every other tab is muted, whatever its own flag.
    bool isTabBypassed (int index) const;               // the one the audio pass reads
    bool isTabUserBypassed (int index) const;
    void setTabBypassed (int index, bool shouldBeBypassed);
    juce::Array<int> getSoloedTabs() const;
    void setSoloedTabs (const juce::Array<int>& tabIndices);

    // A muted effect gets no process calls, so a VST3 one never receives the
    // parameter changes made in its editor meanwhile: one call on a sample
    // of silence, its output dropped, hands them over before a save and
    // before the instances are released.
    void deliverPendingParameterChanges();
    int getTabPointerAdjustMethod (int index) const;
    void setTabPointerAdjustMethod (int index, int method);
    float getTabPointerLaneTolerance (int index) const;
    void setTabPointerLaneTolerance (int index, float tolerance);
    int getTabPointerAdjustSensitivity (int index) const;
    void setTabPointerAdjustSensitivity (int index, int sensitivity);

    const juce::StringArray& getMidiChannelChoices() const noexcept { return midiChannelChoices; }
    void buildMidiChannelChoices();
    int getNumMidiAssignments (int index) const;
    bool isMidiAssignmentSet (int index, const juce::String& label) const;
    void setMidiAssignment (int index, const juce::String& label, bool on);
    void toggleMidiAssignment (int index, const juce::String& label);

    void requestSoundOff() noexcept                     { soundOffRequested = true; }
    void queueMidiPanic();

    // The resets the audio pass asked for after a panic, carried out on the
    // message thread inside the fault guard, with the callback lock held. An
    // instance that faults in its reset faults its tab.
    bool hasPendingInstanceResets() const noexcept      { return instanceResetsPending.load (std::memory_order_acquire); }
    void carryOutPendingInstanceResets();

    // The message thread's part of what the audio pass reports: the resets
    // above, and cutting newly faulted instances off from the framework's
    // own calls (stopFaultedInstanceTimers). The processor's timer calls it.
    void serviceAudioThreadRequests();
    bool consumeEngineStateChanged() noexcept           { return engineStateChanged.exchange (false); }

    void setSavedWindowSize (int width, int height);
    int getSavedWindowWidth() const noexcept            { return savedWindowWidth; }
    int getSavedWindowHeight() const noexcept           { return savedWindowHeight; }
    bool hasSavedWindowBounds() const noexcept          { return savedWindowBoundsValid; }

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

    float getInputMeterLeft() const noexcept            { return inputMeterLeft.load (std::memory_order_relaxed); }
    float getInputMeterRight() const noexcept           { return inputMeterRight.load (std::memory_order_relaxed); }
    float getOutputMeterLeft() const noexcept           { return outputMeterLeft.load (std::memory_order_relaxed); }
    float getOutputMeterRight() const noexcept          { return outputMeterRight.load (std::memory_order_relaxed); }

    int getLastInvalidAudioTab() const noexcept         { return lastInvalidAudioTab.load (std::memory_order_relaxed); }
    int getInvalidAudioBlocks() const noexcept          { return invalidAudioBlocks.load (std::memory_order_relaxed); }

    // Read-only view of a tab for diagnostics, views and tests; null for an
    // index outside the list.
    const TabSlot* getTab (int index) const noexcept    { return tabs[index]; }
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
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }

    // Takes a created instance into the selected tab: prepares it when the
    // engine is prepared, classifies the tab, sizes its buffers, keeps its
    // description and state, and attaches the listener. Plug-in loading goes
    // through here; until it exists, tests use it directly.
    void installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance);

    // Deletes the tab's instance, or abandons a faulted one without calling it.
    void disposeTabInstance (TabSlot& tab, const juce::String& context, bool releaseFirst);

    // An instance taken out of its tab, with the listener it may still call:
    // deleting it releases the instance when it is still active, deletes it,
    // then the listener. No audio pass reaches it, so this needs no lock.
    struct RetiredInstance
    {
        RetiredInstance (std::unique_ptr<HostedInstanceListener> l, std::unique_ptr<juce::AudioPluginInstance> i,
                         bool stillActive);
        ~RetiredInstance();

        std::unique_ptr<HostedInstanceListener> listener;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        bool active = false;
    };

    // Who deletes retired instances; without one the engine deletes them at
    // once. The interface hands them to a later round of the event loop
    // (platform/NextEventLoopRound.h). Message thread.
    using InstanceDisposer = std::function<void (std::unique_ptr<RetiredInstance>)>;
    void setInstanceDisposer (InstanceDisposer disposer)  { instanceDisposer = std::move (disposer); }

    // The framework's own timers keep calling a hosted instance after it
    // faulted. A VST2 instance's are cut off (its idle timer stops at the
    // next tick); a VST3 one's cannot be reached. Message thread, once the
    // audio thread has marked the tab faulted; repeating it does nothing.
    void stopFaultedInstanceTimers (TabSlot& tab);
    void stopFaultedInstanceTimers();

    // Removes the selected tab's instance.
    void unloadSelectedTab();

    //==============================================================================
    // Plug-in loading. Message thread; a load takes the callback lock itself
    // for the unload and the install, and creates the instance without it,
    // so the audio pass plays on meanwhile. A call from another thread is carried out
    // on the message thread and waited for, so such a caller must not hold a
    // lock the message thread may be waiting on.
    void ensurePluginFormatsRegistered();
    bool scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types, juce::String& error);
    bool loadPluginIntoSelectedTab (const juce::PluginDescription& description);
    bool loadPluginFileIntoSelectedTab (const juce::String& path);
    bool reloadTab (int index);

    static bool isOwnVst3File (const juce::File& file);
    static bool isOwnVst3Description (const juce::PluginDescription& description);
    static juce::String getPluginDisplayName (const PluginIdentity& identity);

    // The identity files keep of a plug-in with this description and state.
    static PluginIdentity makeIdentity (const juce::PluginDescription& description, const juce::MemoryBlock& state);

    //==============================================================================
    // Quarantine and load guard (session restore)
    juce::String getQuarantineKey (const PluginIdentity& identity) const { return PluginQuarantine::getKey (identity); }
    bool isPluginQuarantined (const PluginIdentity& identity, juce::String* reason = nullptr) const;
    void quarantinePlugin (const PluginIdentity& identity, const juce::String& reason);
    void unquarantinePlugin (const PluginIdentity& identity);

    static juce::File getPluginLoadMarkerFile();
    void writePluginLoadMarker (const PluginIdentity& identity, int tabIndex);
    void deletePluginLoadMarker();
    void checkInterruptedPluginLoad (juce::StringArray& warnings);

    // The restore's load of one plug-in file into the selected tab, with the
    // quarantine rules.
    bool loadPluginForRestore (const juce::File& file, const PluginIdentity& identity);
    static bool descriptionMatchesIdentity (const juce::PluginDescription& description, const PluginIdentity& identity);
    void markProblemTab (int index, const PluginIdentity& identity, bool missing, const juce::String& message);

    //==============================================================================
    // Pointer maps: a tab's jump points and free zones, kept in files below
    // the "PointerMaps" folder and found by the tab's plug-in. Matching uses
    // the description kept in the tab, never the instance. Message thread.
    static juce::File getPointerMapsFolder();
    juce::Array<juce::File> findMatchingPointerMaps (int tabIndex) const;
    juce::File resolveSelectedPointerMapFile (int tabIndex) const;
    bool hasPointerMapForTab (int tabIndex) const;
    bool loadSelectedPointerMap (int tabIndex);
    bool applyPointerMapFile (int tabIndex, const juce::File& file);
    bool selectPointerMapByRelativePath (int tabIndex, const juce::String& relativePath);
    juce::Array<PointerMapChoice> getPointerMapChoices (int tabIndex) const;
    juce::String getPointerMapSourceText (int tabIndex) const;
    juce::String getSelectedPointerMapName (int tabIndex) const;
    juce::String getSelectedPointerMapRelativePath (int tabIndex) const;
    bool savePointerMap (int tabIndex, const juce::String& name);
    bool savePointerMapAs (int tabIndex, const juce::String& name, bool overwrite);
    static bool pointerMapFileExists (const juce::String& name);
    bool deleteSelectedPointerMap (int tabIndex, juce::String* deletedName = nullptr);

    const juce::Array<juce::Point<float>>& getPointerJumpPoints (int tabIndex) const;
    void setPointerJumpPoints (int tabIndex, const juce::Array<juce::Point<float>>& points);
    const juce::Array<juce::Rectangle<float>>& getPointerFreeZones (int tabIndex) const;
    void setPointerFreeZones (int tabIndex, const juce::Array<juce::Rectangle<float>>& zones);
    void addPointerFreeZone (int tabIndex, juce::Rectangle<float> zone);
    bool removePointerFreeZone (int tabIndex, int zoneIndex);

    //==============================================================================
    // Audio thread
    void prepareToPlay (double sampleRate, int samplesPerBlock);
    void releaseResources();
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead);

    void filterMidiForTab (int tabIndex, const juce::MidiBuffer& source, juce::MidiBuffer& destination, bool releaseOnly);
    static bool callProcessBlockGuarded (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi);
    bool collectGeneratedMidi (TabSlot& tab, juce::MidiBuffer& midi);
    void updateMeters (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);

    bool isPrepared() const noexcept                    { return prepared.load(); }

    // The chain's latency for the host: the longest path through the tabs
    // that run (not empty, bypassed or faulted). The host input passes
    // through every running effect; a running instrument's output through
    // its own latency and that of the running effects after it. Changes to
    // the tabs, a bypass, an instance, a fault or a hosted instance's own
    // latency report mark the figure stale (any thread, no allocation); the
    // message thread takes the new one.
    int computeChainLatency() const;
    void chainLatencyMayHaveChanged() noexcept          { chainLatencyStale = true; }
    bool takeChainLatencyChange (int& latencySamples);
    double getSampleRate() const noexcept               { return currentSampleRate; }
    int getBlockSize() const noexcept                   { return currentBlockSize; }
    int getMaxBlockSize() const noexcept                { return maxBlockSize; }

    //==============================================================================
    // Macros: the last-touched parameter, the mapping list with its one-level
    // undo, and the 128 macro values (PluginCoreMacros.cpp). All on the
    // message thread except setMacroValue and setMacroValueSilently (any
    // thread; the host sets macros from its audio thread) and getMacroValue.
    static constexpr int numMacros = MacroMappingList::numMacros;

    bool hasLastTouchedParameter() const;
    LastTouchedParameter getLastTouchedParameter() const;
    juce::String getLastTouchedDescription() const;
    void setLastTouchedParameter (const juce::AudioProcessor* instance, int parameterIndex, float value);
    juce::String getTabPluginName (int tabIndex) const;
    int findTabIndexOfInstance (const juce::AudioProcessor* instance) const;

    const juce::Array<MacroMapping>& getMacroMappings() const noexcept { return macroMappings; }
    bool hasMacroMapping (int macroIndex) const;
    int findMacroMappingIndex (int macroIndex) const;
    int findMacroMappingForParameter (int tabIndex, int parameterIndex) const;
    int findFreeMacroIndex() const;
    bool mapLastTouchedToMacro();
    bool replaceMacroTarget (int macroIndex);
    bool deleteMacroMapping (int macroIndex);
    void clearMacroMappings();
    bool moveMacroMapping (int fromMacroIndex, int toMacroIndex);
    bool swapMacroWithPrevious (int macroIndex);
    bool swapMacroWithNext (int macroIndex);
    void snapshotMacroMappingsForUndo();
    bool undoMacroMappingEdit();
    bool canUndoMacroMappingEdit() const noexcept       { return macroUndoAvailable; }

    // The session restore's take-over of a saved list: no edit, no undo.
    void setMacroMappings (const juce::Array<MacroMapping>& mappings);

    float getMacroValue (int index) const noexcept;
    void setMacroValue (int index, float value);
    void setMacroValueSilently (int index, float value) noexcept;

    // When this returns, no thread is inside the previous callback any more.
    void setMacroFeedbackCallback (std::function<void (int macroIndex, float value)> callback);
    void allowMacroFeedbackFor (int milliseconds);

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

    // The callback lock around one change, when the engine has one (a bare
    // engine in a test has none).
    struct ScopedCallbackLock
    {
        explicit ScopedCallbackLock (const PluginCore& c) : lock (c.callbackLock) { if (lock != nullptr) lock->enter(); }
        ~ScopedCallbackLock()                                                     { if (lock != nullptr) lock->exit(); }
        const juce::CriticalSection* lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedCallbackLock)
    };

    void rebuildTabList();
    void checkTabListChange (const char* change) const;
    void checkInstanceChange (const TabSlot& tab, const char* change) const;
    void reportMissingLock (const char* change) const;
    void retireTabs();
    void resetSessionWideState();
    void installRestoredTabs();
    void disposeTabList (juce::OwnedArray<TabSlot>& list, const juce::String& contextPrefix);
    void moveTabSlot (int from, int to);
    void updateEffectiveBypass();
    TabSlot* getSelectedTab() const noexcept            { return tabs[selectedTabIndex]; }
    void refreshSelectedInstance() noexcept;
    void clearProblemState (TabSlot& tab);
    void attachListener (TabSlot& tab);
    void detachListener (TabSlot& tab);
    void releaseListener (TabSlot& tab);
    void sizeTabBuffers (TabSlot& tab, int channels);
    static void takeMainBusLayout (TabSlot& tab);
    void setAssignments (TabSlot& tab, const juce::StringArray& labels);
    void runEffectStage (int tabIndex, TabSlot& tab, int numChannels, int numSamples, juce::AudioPlayHead* playHead,
                         bool requestServed, bool panicServed, juce::MidiBuffer& midi);
    bool runGuardedCall (int tabIndex, TabSlot& tab, juce::AudioPlayHead* playHead, bool panicServed);
    void afterFailedCall (TabSlot& tab);
    void markTabFaulted (TabSlot& tab) noexcept;
    void requestInstanceReset (TabSlot& tab) noexcept;
    static void keepMidiBufferReserved (TabSlot& tab) noexcept;
    void teardownTabs (const juce::String& contextPrefix);
    bool loadOnMessageThread (const juce::PluginDescription& description);

    void reportRestoredPointerMap (int index, const TabState& state, const juce::String& savedPath,
                                   const juce::String& savedName, juce::StringArray& warnings);

    void resetMacroState();
    void takeOverLastTouched() const;
    void noteLastTouched (int position, int parameterIndex, juce::AudioProcessorParameter& parameter, float value) const;
    void pointAtLastTouched (MacroMapping& mapping) const;
    void recordParameterTouch (TabSlot& tab, const juce::AudioProcessor& instance, int parameterIndex, float value) noexcept;
    void feedBackParameterChange (TabSlot& tab, int parameterIndex, float value);
    void publishMacroRouting (const TabSlot* leaving = nullptr);
    void macroMappingsEdited();

    juce::File currentPresetFile;
    std::atomic<bool> sessionModified { false };
    TabListModel tabListModel;
    juce::OwnedArray<TabSlot> tabs;
    // The list the audio pass runs: tabs, except while a restore builds the
    // new session's tabs in tabs and the old ones keep playing from
    // retiredTabs. Changed only under the callback lock.
    juce::OwnedArray<TabSlot>* processedTabs = &tabs;
    juce::OwnedArray<TabSlot> retiredTabs;
    const juce::CriticalSection* callbackLock = nullptr;
    juce::String presetLoadReport;
    bool presetLoadReportIssues = false;
    juce::StringArray restoreWarningsForReport;
    int selectedTabIndex = 0;
    int lastSoloOrder = 0;
    juce::String statusText { "Ready" };
    juce::AudioPluginFormatManager formatManager;
    bool pluginFormatsRegistered = false;
    PluginQuarantine sessionQuarantine;
    juce::Array<MissingPluginRecord> missingPlugins;
    bool wroteLoadMarker = false; // only the engine that wrote the marker deletes it at destruction

    std::atomic<bool> prepared { false };
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    std::atomic<bool> soundOffRequested { false }, midiPanicRequested { false }, engineStateChanged { false };
    std::atomic<bool> instanceResetsPending { false }, newFaultsSeen { false };
    int maxBlockSize = 512;
    juce::AudioBuffer<float> inputCopy, outputMix;
    juce::MidiBuffer incomingMidi, soundOffMidi, panicMidi;
    juce::Array<int> effectOrder;
    std::atomic<bool> chainLatencyStale { true };
    int takenChainLatency = 0;

    int savedWindowWidth = 800, savedWindowHeight = 500;
    bool savedWindowBoundsValid = false;
    juce::StringArray midiChannelChoices { "MIDI Ch: All" };
    std::atomic<juce::uint32> dirtyTrackingSuppressedUntil { 0 };

    std::atomic<float> inputMeterLeft { 0.0f }, inputMeterRight { 0.0f };
    std::atomic<float> outputMeterLeft { 0.0f }, outputMeterRight { 0.0f };
    std::atomic<int> lastInvalidAudioTab { -1 };
    std::atomic<int> invalidAudioBlocks { 0 };

    // The selected tab's instance, for callbacks that arrive on other threads.
    std::atomic<juce::AudioProcessor*> selectedInstance { nullptr };

    // Macros. The list, the record and the undo snapshot belong to the
    // message thread; other threads see the targets, the tab positions and
    // the callback only through macroRouting.
    juce::Array<MacroMapping> macroMappings;
    mutable LastTouchedParameter lastTouched;
    juce::Array<MacroMapping> macroUndoSnapshot;
    bool macroUndoAvailable = false;
    struct MacroValue { std::atomic<float> value { 0.0f }; };
    MacroValue macroValues[numMacros];
    std::function<void (int, float)> macroFeedbackCallback;
    std::atomic<juce::uint32> macroFeedbackDeadline { 0 };
    std::atomic<bool> applyingMacro { false };
    std::atomic<juce::uint64> touchSequence { 0 };
    mutable juce::uint64 touchSequenceTakenOver = 0;
    PublishedSnapshot<MacroRouting> macroRouting { std::make_unique<MacroRouting>() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCore)
};
