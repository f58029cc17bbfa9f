#pragma once

#include "AudioPassWake.h"
#include "TabSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The tabs' audio pass: prepares the tabs' instances and buffers, runs them
// in tab order (instruments into the effects after them, effects in a
// chain), meters the input and output and keeps the chain's latency. It runs
// on the audio thread under the processor's callback lock and never
// allocates, locks or logs there; prepare and release come from the host.
//
// It runs the list the engine points it at (processedTabs: the engine's tabs,
// except while a restore builds the new ones aside), and computes the latency
// of the message thread's list.
class AudioChain
{
public:
    AudioChain (juce::OwnedArray<TabSlot>* const& processedTabs, const juce::OwnedArray<TabSlot>& tabs);

    void prepare (double sampleRate, int samplesPerBlock);
    // Releases each instance that is still active, once.
    void release();
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead);

    bool isPrepared() const noexcept                    { return prepared.load(); }
    // The processor is going: no audio pass runs any more.
    void forgetPreparation() noexcept                   { prepared = false; }
    double getSampleRate() const noexcept               { return currentSampleRate; }
    int getBlockSize() const noexcept                   { return currentBlockSize; }
    int getMaxBlockSize() const noexcept                { return maxBlockSize; }

    // Sizes the tab's buffers for the prepared block size (message thread,
    // under the callback lock when the tab is in the list the pass runs).
    void sizeTabBuffers (TabSlot& tab, int channels);
    static void takeMainBusLayout (TabSlot& tab);
    // The pass fills its effect order without growing it: room for this many tabs.
    void makeRoomForTabs (int count)                    { effectOrder.ensureStorageAllocated (count); }

    void filterMidiForTab (int tabIndex, const juce::MidiBuffer& source, juce::MidiBuffer& destination, bool releaseOnly);
    static bool callProcessBlockGuarded (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi);
    bool collectGeneratedMidi (TabSlot& tab, juce::MidiBuffer& midi);
    void updateMeters (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);

    // See PluginCore::computeChainLatency.
    int computeLatency() const;
    void latencyMayHaveChanged() noexcept               { latencyStale = true; askForService(); }
    bool takeLatencyChange (int& latencySamples);

    // Requests the next block with samples serves: the release set, or the
    // panic's.
    void requestSoundOff() noexcept                     { soundOffRequested = true; }
    void requestMidiPanic() noexcept                    { midiPanicRequested = true; }
    bool consumeEngineStateChanged() noexcept           { return engineStateChanged.exchange (false); }

    // Whichever thread's guarded call caught the fault: the audio pass, the
    // panic's reset, the parameter hand-over. Audio-thread safe.
    void markTabFaulted (TabSlot& tab) noexcept;

    // What the pass asks of the message thread: the resets a panic needs
    // (flagged in each tab), and a look at newly faulted tabs.
    bool hasPendingInstanceResets() const noexcept      { return instanceResetsPending.load (std::memory_order_acquire); }
    void clearPendingInstanceResets() noexcept          { instanceResetsPending.store (false, std::memory_order_relaxed); }
    bool takeNewFaults() noexcept                       { return newFaultsSeen.exchange (false, std::memory_order_acquire); }

    // Who brings the message thread to the requests above, the latency
    // change and the faults; none by default (a test serves by hand).
    void setServiceWake (AudioPassWake* wake) noexcept  { serviceWake.store (wake, std::memory_order_release); }

    float getInputMeterLeft() const noexcept            { return inputMeterLeft.load (std::memory_order_relaxed); }
    float getInputMeterRight() const noexcept           { return inputMeterRight.load (std::memory_order_relaxed); }
    float getOutputMeterLeft() const noexcept           { return outputMeterLeft.load (std::memory_order_relaxed); }
    float getOutputMeterRight() const noexcept          { return outputMeterRight.load (std::memory_order_relaxed); }
    int getLastInvalidAudioTab() const noexcept         { return lastInvalidAudioTab.load (std::memory_order_relaxed); }
    int getInvalidAudioBlocks() const noexcept          { return invalidAudioBlocks.load (std::memory_order_relaxed); }

private:
    void runEffectStage (int tabIndex, TabSlot& tab, TabSlot* next, int numChannels, int numSamples,
                         juce::AudioPlayHead* playHead, bool requestServed, bool panicServed, juce::MidiBuffer& midi);
    bool runGuardedCall (TabSlot& tab, juce::AudioPlayHead* playHead, bool panicServed);
    void finishOutput (int tabIndex, TabSlot& tab, int numChannels, int numSamples, TabSlot* destination, bool spread);
    void mixInputAgain (int tabIndex, TabSlot& tab, const TabSlot* leftOut, bool withEffectBefore, int numChannels, int numSamples);
    void afterFailedCall (TabSlot& tab);
    void requestInstanceReset (TabSlot& tab) noexcept;
    static void keepMidiBufferReserved (TabSlot& tab) noexcept;
    void askForService() noexcept;

    juce::OwnedArray<TabSlot>* const& processedTabs;
    const juce::OwnedArray<TabSlot>& tabs;

    std::atomic<bool> prepared { false };
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    int maxBlockSize = 512;
    std::atomic<bool> soundOffRequested { false }, midiPanicRequested { false }, engineStateChanged { false };
    std::atomic<bool> instanceResetsPending { false }, newFaultsSeen { false };
    juce::AudioBuffer<float> inputCopy, outputMix;
    juce::MidiBuffer incomingMidi, soundOffMidi, panicMidi;
    juce::Array<int> effectOrder;
    std::atomic<bool> latencyStale { true };
    std::atomic<AudioPassWake*> serviceWake { nullptr };
    int takenLatency = 0;

    std::atomic<float> inputMeterLeft { 0.0f }, inputMeterRight { 0.0f };
    std::atomic<float> outputMeterLeft { 0.0f }, outputMeterRight { 0.0f };
    std::atomic<int> lastInvalidAudioTab { -1 };
    std::atomic<int> invalidAudioBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioChain)
};
