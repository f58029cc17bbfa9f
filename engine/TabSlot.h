#pragma once

#include "PluginIdentity.h"
#include "SlotModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class HostedInstanceListener;

// Per-tab counters the audio pass and the hosted instance's callbacks write
// and the diagnostics report reads.
struct TabRuntimeCounters
{
    using Counter = std::atomic<juce::int32>;

    // Written or read by the audio pass in every block.
    Counter processCallsStarted { 0 }, processCallsCompleted { 0 };
    Counter parameterCallbacksTotal { 0 }, processorChangedCallbacksTotal { 0 };
    Counter lastBlockParameterCallbacks { 0 }, lastBlockProcessorChangedCallbacks { 0 };
    Counter lastProcessTimeUs { 0 }, maxProcessTimeUs { 0 };
    Counter lastMidiEventCount { 0 }, maxMidiEventCount { 0 };
    Counter lastReleaseEventCount { 0 }, maxReleaseEventCount { 0 };
    std::atomic<bool> lastBlockInvalidAudio { false };

    // Written only on a hosted panic or a fault.
    Counter hostedPanicDetections { 0 };

    struct PanicSnapshot
    {
        Counter processTimeUs { 0 }, midiEventCount { 0 }, releaseEventCount { 0 };
        std::atomic<bool> invalidAudio { false };
        Counter parameterCallbacks { 0 }, processorChangedCallbacks { 0 };
    } panicSnapshot;

    Counter processingFaultsCaught { 0 };
};

// The buffers of one tab's audio pass. Sized on the message thread (at an
// install or a prepare, under the callback lock); from then on only the audio
// thread touches them, and it never grows them.
struct TabAudioBuffers
{
    // What the audio pass seldom or never touches comes first, so what it
    // reads every block (from midiBuffer on) ends up beside the tab's other
    // hot fields (see TabSlot).

    // A reserved buffer to put back in midiBuffer's place when a hosted call
    // hands back a small one of its own (the VST2 host swaps its buffer with
    // ours every block), so the audio pass never grows one.
    juce::MidiBuffer spareMidiBuffer;
    juce::AudioBuffer<float> dryBuffer;

    juce::MidiBuffer midiBuffer;
    static constexpr int midiReserveBytes = 65536;
    const juce::uint8* reservedMidiStorage[2] {};

    // Reserves both buffers and notes their storage (message thread, or prepare).
    void reserveMidiBuffers()
    {
        midiBuffer.ensureSize (midiReserveBytes);
        spareMidiBuffer.ensureSize (midiReserveBytes);
        reservedMidiStorage[0] = midiBuffer.data.begin();
        reservedMidiStorage[1] = spareMidiBuffer.data.begin();
    }

    bool isReservedMidiStorage (const juce::MidiBuffer& b) const noexcept
    {
        const auto* storage = b.data.begin();
        return storage != nullptr && (storage == reservedMidiStorage[0] || storage == reservedMidiStorage[1]);
    }

    juce::MidiBuffer givenMidi;
    // The buffer's header and its clear flag lie 288 bytes apart, with only
    // the channel pointers in between: what follows it shares the flag's line.
    juce::AudioBuffer<float> workBuffer;
    bool generatingMidi = false;
    // Per block: whether an effect's workBuffer has taken its first signal
    // yet (that one is copied in, so the buffer needs no clearing first), and
    // the effect tab an instrument's output went into (-1 the output, -2
    // nowhere).
    bool workHasSignal = false;
    int mixedInto = -2;

    // What the buffers were sized for, and the instance's main bus channel
    // counts: the audio pass feeds the chain to the main input only and
    // spreads a mono main output over the chain.
    int preparedChannels = 2;
    int preparedMaxBlockSize = 512;
    int mainInputChannels = 0, mainOutputChannels = 0;
};

// The tab's pointer-map settings: the map file it selected and the jump
// points and free zones in the hosted editor's coordinates, with the lane
// tolerance, the adjust sensitivity and the adjust method. Message thread.
struct TabPointerSettings
{
    juce::String relativePath, name;
    juce::Array<juce::Point<float>> jumpPoints;
    juce::Array<juce::Rectangle<float>> freeZones;
    float laneTolerance = 30.0f;
    int adjustSensitivity = 1;
    int adjustMethodOverride = 0;
};

// A tab whose plug-in a restore or a reload could not bring back: it keeps
// the identity it was restored from, so saving again loses nothing. Message
// thread.
struct TabProblem
{
    bool isProblem = false, isMissingPlugin = false, isLoadFailed = false;
    juce::String pluginName, message;
    int type = 0;
    bool hasType = false;
    PluginIdentity identity;
};

// One tab. Created by PluginCore::addTab, owned by the engine's tab list.
//
// The fields are ordered for the audio pass: what it reads or writes in every
// block (the buffers' headers, the instance pointer and type, the flags, the
// channel mask and the counters) lies in two runs of about 100 bytes, four or
// five cache lines wherever the allocation starts, everything else apart
// (aligning the tab to a cache line measured slower in the bench). The
// instance goes after the slot model and before the listener, so it is
// destroyed before the one and after the other.
struct TabSlot
{
    enum Type { empty = 0, synth = 1, fx = 2 };

    // What the tab shows of its instance (with tabName). Message thread.
    std::unique_ptr<SlotModel> slotModel = std::make_unique<SlotModel>();

    TabAudioBuffers audio;

    // The instance. Message thread; the audio pass reads instance and type,
    // which change only under the callback lock.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int type = empty;

    // Set for good by whichever thread's guarded call caught the fault; every
    // thread checks it before calling the instance.
    std::atomic<bool> faulted { false };
    bool isFaulted() const noexcept { return faulted.load (std::memory_order_acquire); }
    void markFaulted() noexcept     { faulted.store (true, std::memory_order_release); }
    // What the audio pass reads: the user's flag, or, while any tab is
    // soloed, whether this one is not. The user's flag and the solo are
    // the message thread's; a save holds the user's flag.
    std::atomic<bool> bypassed { false };
    // Held after a start that followed an abnormal end: bypassed, and as an
    // instrument not even given its releases, so its plug-in is not called
    // at all until the tab plays again (see TabList::hold).
    std::atomic<bool> held { false };
    // A reset the audio pass asked for (a panic); the message thread carries
    // it out under the callback lock.
    std::atomic<bool> resetRequested { false };

    // The MIDI channels the tab takes (message thread), and the same as a bit
    // mask for the audio pass, which must not walk strings (see
    // MidiMessageRules::channelMaskFromLabels).
    std::atomic<juce::uint32> channelMask { 1u << 16 };

    TabRuntimeCounters counters;

    // From here on, what the audio pass does not touch.
    juce::String tabName { "Empty" };

    // Copies taken when the instance was put in the tab, so a faulted instance
    // never has to be asked again; the state is refreshed while it is healthy.
    juce::PluginDescription keptDescription;
    juce::MemoryBlock keptState;

    // Receives the instance's callbacks; outlives in-flight callbacks.
    std::unique_ptr<HostedInstanceListener> listener;

    // Prepared and not released since (message thread, and the host's
    // prepare and release). The instance is released once before it goes:
    // deleted while active, or deactivated twice, plug-ins misbehave.
    std::atomic<bool> instanceActive { false };

    // The user's bypass flag and the solo (see bypassed).
    bool userBypassed = false;
    int soloOrder = 0; // 0 when not soloed, else later solos have higher numbers

    // The labels channelMask is made from.
    juce::StringArray midiAssignments { "MIDI Ch: All" };

    TabPointerSettings pointer;
    TabProblem problem;

    // The instance's latest parameter change for the last-touched record,
    // stored by whichever thread reports it (PackedChange) and stamped from
    // the engine's touch sequence; the message thread takes it over.
    std::atomic<juce::uint64> lastParameterChange { 0 };
    std::atomic<juce::uint64> lastParameterChangeStamp { 0 };

    TabSlot();
    ~TabSlot();
    JUCE_DECLARE_NON_COPYABLE (TabSlot)
};
