#pragma once

#include "AudioPassWake.h"
#include "AudioRecordingController.h"
#include "MidiRecordingController.h"
#include "PluginCore.h"
#include "ProcessTiming.h"
#include "SpscRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// The processor the framework drives: the VST3 wrapper in the plug-in, the
// standalone holder in the programs. Owns the engine and feeds the rings that
// carry MIDI from the audio thread to the message thread.
class SelvaranPluginProcessor : public juce::AudioProcessor,
                                private juce::Timer
{
public:
    // The plug-in build returns MIDI to its host (the host MIDI stage) and
    // says it produces MIDI; the standalone programs do neither. Chosen by
    // whoever creates the processor, never asked of the framework here.
    enum class Variant { standalone, plugin };

    // The standalone program's hook into the audio pass; all on the audio thread.
    class StandaloneAudioExtension
    {
    public:
        virtual ~StandaloneAudioExtension() = default;
        virtual void prepare (double sampleRate, int blockSize) = 0;
        virtual void processMidiInput (juce::MidiBuffer& inputCopy) = 0;
        virtual void processMidiOutput (juce::MidiBuffer& midi) = 0;
        virtual void processAudioOutput (juce::AudioBuffer<float>& buffer) = 0;
        virtual void release() = 0;
    };

    // The 128 host-automatable macros (MacroParameter.h).
    class MacroParameter;

    struct ControllerEvent
    {
        int controllerNumber = -1;
        int value = 0;
        bool valid = false;
    };

    struct MonitorQueueEntry
    {
        juce::uint8 bytes[1024];
        int size; // 0 when the slot is free
        double timestamp;
    };

    struct MonitorMidiEvent
    {
        juce::MidiMessage message;
        juce::String source;
        bool valid = false;
    };

    struct RuntimeStats
    {
        using Counter = std::atomic<juce::int32>;
        Counter prepareCalls { 0 }, releaseCalls { 0 };
        Counter processCallsStarted { 0 }, processCallsCompleted { 0 };
        Counter lastOuterTimeUs { 0 }, maxOuterTimeUs { 0 };
        Counter lastCoreTimeUs { 0 }, maxCoreTimeUs { 0 };
        Counter lastPostCoreTimeUs { 0 }, maxPostCoreTimeUs { 0 };
        Counter blocksAtLeast5ms { 0 }, blocksAtLeast10ms { 0 }, blocksAtLeast20ms { 0 };
        Counter lastSlowOuterTimeUs { 0 }, lastSlowCoreTimeUs { 0 }, lastSlowPostCoreTimeUs { 0 };
        Counter lastInputMidiEventCount { 0 }, lastOutputMidiEventCount { 0 };
        Counter coreOutputResetRequests { 0 };
        Counter getStateCalls { 0 }, setStateCalls { 0 };
        std::atomic<juce::uint32> lastProcessTimeMs { 0 };

        // Written only by the diagnostics tick (updateRuntimeDiagnostics).
        Counter suspensionSamples { 0 };
        Counter outerSuspendedNow { 0 }, outerSuspensionObserved { 0 }, outerSuspensionTransitions { 0 };
        Counter hostedInstancePresentNow { 0 };
        Counter hostedSuspendedNow { 0 }, hostedSuspensionObserved { 0 }, hostedSuspensionTransitions { 0 };
        Counter currentActivityGapMs { 0 }, maxActivityGapMs { 0 };
        Counter processInactiveNow { 0 }, processInactiveObserved { 0 }, processInactiveTransitions { 0 };
    };

    // A tick at least this long after the last block counts as inactive.
    static constexpr juce::uint32 processInactiveAfterMs = 250;

    static constexpr int controllerQueueSize = 128;
    static constexpr int macroGestureTimerMs = 50;
    static constexpr juce::uint32 macroGestureHoldMs = 300;
    static constexpr int monitorQueueSize = 512;

    explicit SelvaranPluginProcessor (Variant variant);
    ~SelvaranPluginProcessor() override;

    Variant getVariant() const noexcept                 { return variant; }

    //==============================================================================
    const juce::String getName() const override         { return "SelvaranInterface"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override        { return 0.0; }
    bool acceptsMidi() const override                   { return true; }
    bool producesMidi() const override                  { return variant == Variant::plugin; }
    bool isMidiEffect() const override                  { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                     { return true; }
    int getNumPrograms() override                       { return 1; }
    int getCurrentProgram() override                    { return 0; }
    void setCurrentProgram (int) override               {}
    const juce::String getProgramName (int) override    { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The same chunk taken while the audio plays on: no lock, and muted VST3
    // effects are not handed their pending parameter changes first (their
    // processors may not have them yet). Message thread.
    void getStateInformationAsItPlays (juce::MemoryBlock& destData);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    PluginCore& getPluginCore() noexcept                { return core; }
    AudioRecordingController& getAudioRecorder() noexcept { return audioRecorder; }
    MidiRecordingController& getMidiRecorder() noexcept { return midiRecorder; }
    const RuntimeStats& getRuntimeStats() const noexcept { return stats; }
    // The clock the block timings read; set while no audio runs.
    void setTimingClock (ProcessTiming::TickSource clock) noexcept { timingClock = clock; }

    bool popControllerEvent (ControllerEvent& out);
    juce::Array<MonitorMidiEvent> drainMonitorFifo();

    bool getSendGeneratedMidiToHost() const noexcept    { return sendGeneratedMidiToHost.load(); }
    bool getMidiThruEnabled() const noexcept            { return midiThruEnabled.load(); }
    void setSendGeneratedMidiToHost (bool shouldSend);
    void setMidiThruEnabled (bool shouldPassThrough);

    void setStandaloneAudioExtension (StandaloneAudioExtension* extension);

    // The open editor hears of a state restore on the message thread: it
    // lets go of the hosted plug-in's editor before the old session is torn
    // down, and shows the new one once it stands. The engine knows no more
    // of the interface than this.
    class StateRestoreListener
    {
    public:
        virtual ~StateRestoreListener() = default;
        virtual void stateRestoreWillBegin() = 0;
        virtual void stateRestoreDidEnd() = 0;
    };

    // One at a time (the framework keeps one active editor); null removes it.
    void setStateRestoreListener (StateRestoreListener* listener) noexcept { stateRestoreListener = listener; }
    StateRestoreListener* getStateRestoreListener() const noexcept         { return stateRestoreListener; }

    // Message thread: the main view's timer samples the suspension and
    // activity state between blocks; the text shows it with the stats.
    void updateRuntimeDiagnostics();
    juce::String getRuntimeDiagnosticsText() const;

    // The engine's report that a mapped hosted parameter moved its macro;
    // any thread, the audio thread included: it only stores the change. The
    // message thread polls for it and hands it to the host inside a change
    // gesture (posting a message from here would allocate on the audio
    // thread: the framework's message queue grows its storage per post).
    void macroChangedByEngine (int macroIndex, float value);

private:
    // The message thread's share of what the audio pass leaves it, served
    // when asked for (AudioPassWake): the engine's latest macro change goes
    // to the host, the audio thread's requests are carried out (PluginCore)
    // and a new chain latency reaches the host, whose VST3 wrapper then asks
    // its host to restart the processing.
    void serveAudioPass();
    void reportChainLatency();
    void deliverPendingMacroChange();
    bool acceptsHostMacroChange (int macroIndex, float value) noexcept;
    void restoreStateChunk (const void* data, size_t size);
    void writeStateChunk (juce::MemoryBlock& destData, const SessionState& session);
    void timerCallback() override;
    void endOpenMacroGesture();
    void hostMidiOptionChanged();
    void pushControllerEvent (int controllerNumber, int value) noexcept;
    void pushMonitorMessage (const juce::uint8* data, int size, double timestamp) noexcept;

    const Variant variant;
    StandaloneAudioExtension* standaloneAudioExtension = nullptr;
    StateRestoreListener* stateRestoreListener = nullptr;
    AudioRecordingController audioRecorder;
    MidiRecordingController midiRecorder;
    // Before the engine, which asks it for service until it is gone.
    AudioPassWake audioPassWake { [this] { serveAudioPass(); } };
    PluginCore core;
    std::vector<MacroParameter*> macroParameters; // owned by the parameter tree
    juce::MidiBuffer inputMidiCopy;
    juce::MidiBuffer allNotesOffMidi;
    std::atomic<bool> sendGeneratedMidiToHost { true };
    std::atomic<bool> midiThruEnabled { false };
    std::atomic<bool> hostMidiOptionsChanged { false };
    RuntimeStats stats;
    ProcessTiming::TickSource timingClock = &juce::Time::getHighResolutionTicks;

    // The engine's latest macro change as one word (PackedChange), so the
    // index and the value always come from the same report, whichever
    // threads report; the sequences tell the message thread it is new.
    std::atomic<juce::uint64> pendingMacroChange { 0 };
    std::atomic<juce::uint32> pendingMacroSequence { 0 }, consumedMacroSequence { 0 };
    std::atomic<int> macroEchoIndex { -1 };
    std::atomic<int> openGestureMacroIndex { -1 };
    std::atomic<juce::uint32> lastMacroChangeTime { 0 };

    // A host may hand over, with its first block after a state restore, a
    // macro change it queued before the restore (its own controller already
    // shows the restored value). Until that block, a host change that takes
    // a macro back to its value from before the restore is that change and
    // is dropped; NaN where the restore left the macro as it was.
    std::array<std::atomic<float>, PluginCore::numMacros> macroValuesBeforeRestore;
    std::atomic<bool> restoreGuardArmed { false };
    SpscRing<ControllerEvent, controllerQueueSize> controllerEventQueue;
    SpscRing<MonitorQueueEntry, monitorQueueSize> monitorQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelvaranPluginProcessor)
};
