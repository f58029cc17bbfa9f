#include "AudioChain.h"

#include "DebugLog.h"
#include "MidiMessageRules.h"
#include "ProcessTiming.h"
#include "SamplePasses.h"
#include "platform/FaultGuard.h"
#include "platform/QuitSignals.h"
#include "platform/XErrorHandlers.h"

#include <cstring>

#if defined (__i386__) || defined (__x86_64__)
 #include <cpuid.h>
 #include <x86intrin.h>
 #define SVI_HAS_CYCLE_COUNTER 1
#endif

namespace
{
    int requiredChannels (const TabSlot& tab, int hostChannels) noexcept
    {
        return juce::jmax (hostChannels,
                           juce::jmax (0, tab.instance->getTotalNumInputChannels()),
                           juce::jmax (0, tab.instance->getTotalNumOutputChannels()));
    }

    // What the tab's buffers must hold in this block (read once per tab and
    // block), or 0 when they were not prepared for that much.
    int channelsWithinCapacity (const TabSlot& tab, int hostChannels, int numSamples) noexcept
    {
        const auto required = requiredChannels (tab, hostChannels);
        return required <= tab.audio.preparedChannels && numSamples <= tab.audio.preparedMaxBlockSize ? required : 0;
    }

    // A tab's share of the block's MIDI: its channels, or only the releases.
    // Kept events keep their order, so runs of them are copied whole; when
    // every event is kept the buffer is copied in one piece.
    inline void filterMidi (juce::uint32 mask, const juce::MidiBuffer& source, juce::MidiBuffer& destination, bool releaseOnly)
    {
        namespace Raw = MidiMessageRules::RawEvents;
        destination.clear();

        const juce::uint8* runStart = source.data.begin();
        const auto* end = source.data.end();

        if (! releaseOnly && (mask & MidiMessageRules::allChannelsBit) != 0)
        {
            Raw::append (destination, runStart, end);
            return;
        }

        for (auto* event = runStart; event < end;)
        {
            const auto* data = event + Raw::headerSize;
            const auto size = Raw::numBytes (event);
            const auto* next = data + size;

            const auto keep = (! releaseOnly || MidiMessageRules::passesReleaseOnlyFilter (data, size))
                           && MidiMessageRules::passesChannelMask (mask, data, size);

            if (! keep)
            {
                Raw::append (destination, runStart, event);
                runStart = next;
            }

            event = next;
        }

        Raw::append (destination, runStart, end);
    }

    // The tab's MIDI for its call, and the copy of what it was given.
    inline void giveMidi (TabSlot& tab, const juce::MidiBuffer& incoming, bool releaseOnly)
    {
        filterMidi (tab.channelMask.load (std::memory_order_relaxed), incoming, tab.audio.midiBuffer, releaseOnly);
        MidiMessageRules::copyEvents (tab.audio.givenMidi, tab.audio.midiBuffer);
    }

    struct Peaks
    {
        float left = 0.0f, right = 0.0f;
    };

    // What a mix last wrote into a buffer: the peaks of its channels 0 and 1
    // (the left one again for a single channel), trusted only when every
    // sample written was finite; and whether every sample mixed in was.
    struct Written
    {
        Peaks peaks;
        bool wrote = false, finite = true, sourceFinite = true;
    };

    // Adds a signal into a buffer that gathers several (an effect's input,
    // the output). The block's first signal is copied in instead of being
    // added to a buffer cleared for it: the same samples, one pass less. The
    // same pass notes what it wrote, for the meters.
    void mixSignal (juce::AudioBuffer<float>& destination, bool& hasSignal, const juce::AudioBuffer<float>& source,
                    int numChannels, int numSamples, Written* written = nullptr)
    {
        if (source.hasBeenCleared())
            return;

        // A buffer marked clear takes a copy, as the framework's addFrom does.
        const auto copying = ! hasSignal || destination.hasBeenCleared();
        SamplePasses::Summary summaries[2];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* to = destination.getWritePointer (ch);
            const auto* from = source.getReadPointer (ch);
            const auto summary = copying ? SamplePasses::copy (to, from, numSamples) : SamplePasses::add (to, from, numSamples);
            summaries[juce::jmin (ch, 1)] = summary;
        }

        if (! hasSignal)
            for (int ch = numChannels; ch < destination.getNumChannels(); ++ch)
                destination.clear (ch, 0, numSamples);

        hasSignal = true;

        if (written != nullptr && numChannels >= 1)
        {
            const auto& right = summaries[numChannels >= 2 ? 1 : 0];
            written->wrote = true;
            written->finite = ! summaries[0].writtenHoldsInvalid() && ! right.writtenHoldsInvalid();
            written->sourceFinite = ! summaries[0].sourceHoldsInvalid() && ! right.sourceHoldsInvalid();
            written->peaks = { summaries[0].peak(), right.peak() };
        }
    }

    void mixInto (TabSlot& destination, const juce::AudioBuffer<float>& source, int numChannels, int numSamples,
                  Written* written = nullptr)
    {
        mixSignal (destination.audio.workBuffer, destination.audio.workHasSignal, source, numChannels, numSamples, written);
    }

    // What a mono main input gets of a stereo chain: the mean of the two
    // channels, so a centred source keeps its level and neither side is lost.
    void downMixToMainInput (TabSlot& tab, int numChannels, int numSamples)
    {
        auto& work = tab.audio.workBuffer;

        if (tab.audio.mainInputChannels != 1 || numChannels != 2 || work.getNumChannels() < 2 || work.hasBeenCleared())
            return;

        work.applyGain (0, 0, numSamples, 0.5f);
        work.addFrom (0, 0, work, 1, 0, numSamples, 0.5f);
    }

    // A mono main output reaches every channel of the chain.
    void spreadMonoOutput (TabSlot& tab, int numChannels, int numSamples)
    {
        auto& work = tab.audio.workBuffer;

        if (tab.audio.mainOutputChannels != 1)
            return;

        for (int ch = 1; ch < juce::jmin (numChannels, work.getNumChannels()); ++ch)
            work.copyFrom (ch, 0, work, 0, 0, numSamples);
    }

    Peaks peaksOf (const juce::AudioBuffer<float>& buffer) noexcept
    {
        Peaks peaks;
        const auto n = buffer.getNumSamples();

        if (buffer.getNumChannels() >= 1)
            peaks.left = peaks.right = buffer.getMagnitude (0, 0, n);

        if (buffer.getNumChannels() >= 2)
            peaks.right = buffer.getMagnitude (1, 0, n);

        return peaks;
    }

    // A sample whose exponent bits are all ones (an infinity or a NaN) in
    // the channels from firstChannel on.
    bool holdsInvalidSample (const juce::AudioBuffer<float>& buffer, int firstChannel, int numSamples) noexcept
    {
        if (buffer.hasBeenCleared())
            return false;

        for (int ch = firstChannel; ch < buffer.getNumChannels(); ++ch)
            if (SamplePasses::holdsInvalid (buffer.getReadPointer (ch), numSamples))
                return true;

        return false;
    }

    // Counters only the audio pass writes: a plain read and store instead of
    // a locked add.
    void bump (std::atomic<juce::int32>& counter) noexcept
    {
        counter.store (counter.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    bool sameEvent (const juce::MidiMessageMetadata& a, const juce::MidiMessageMetadata& b) noexcept
    {
        return a.samplePosition == b.samplePosition && a.numBytes == b.numBytes
            && std::memcmp (a.data, b.data, (size_t) a.numBytes) == 0;
    }

    // Times the calls into hosted plug-ins: two readings per tab and block.
    // The system clock costs about three times what the processor's time
    // stamp counter does, so the counter is used where it runs at a constant
    // rate, scaled against the system clock once per process.
    namespace CallClock
    {
        std::atomic<double> microsecondsPerCount { 0.0 }; // 0: use the system clock
        std::atomic<bool> calibrated { false };

        bool hasConstantRateCounter() noexcept
        {
           #if SVI_HAS_CYCLE_COUNTER
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (__get_cpuid (0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u)
                return false;
            __get_cpuid (0x80000007u, &a, &b, &c, &d);
            return (d & (1u << 8)) != 0; // invariant time stamp counter
           #else
            return false;
           #endif
        }

        // Busy for about a millisecond, the first time only.
        void calibrate()
        {
            if (calibrated.exchange (true) || ! hasConstantRateCounter())
                return;

           #if SVI_HAS_CYCLE_COUNTER
            const auto window = juce::Time::getHighResolutionTicksPerSecond() / 1000;
            const auto ticksBefore = juce::Time::getHighResolutionTicks();
            const auto countBefore = __rdtsc();
            auto ticksAfter = ticksBefore;

            while (ticksAfter - ticksBefore < window)
                ticksAfter = juce::Time::getHighResolutionTicks();

            const auto countAfter = __rdtsc();

            if (countAfter > countBefore)
                microsecondsPerCount = juce::Time::highResolutionTicksToSeconds (ticksAfter - ticksBefore) * 1.0e6
                                     / (double) (countAfter - countBefore);
           #endif
        }

        // perCount is read once per measurement, so both readings of it come
        // from the same clock.
        juce::int64 now (double perCount) noexcept
        {
           #if SVI_HAS_CYCLE_COUNTER
            if (perCount > 0.0)
                return (juce::int64) __rdtsc();
           #endif
            juce::ignoreUnused (perCount);
            return juce::Time::getHighResolutionTicks();
        }

        juce::int32 toMicroseconds (juce::int64 elapsed, double perCount) noexcept
        {
            if (perCount <= 0.0)
                return ProcessTiming::ticksToMicroseconds (elapsed);

            const auto us = (double) elapsed * perCount;
            return (juce::int32) std::nearbyint (std::clamp (us, 0.0, 2147483647.0));
        }
    }

    float followPeak (float meter, float peak) noexcept
    {
        return meter + (peak - meter) * (peak > meter ? 0.6f : 0.08f);
    }
}

AudioChain::AudioChain (juce::OwnedArray<TabSlot>* const& processed, const juce::OwnedArray<TabSlot>& tabList)
    : processedTabs (processed), tabs (tabList)
{
}

//==============================================================================
void AudioChain::takeMainBusLayout (TabSlot& tab)
{
    auto* instance = tab.instance.get();
    tab.audio.mainInputChannels = instance != nullptr ? juce::jmax (0, instance->getMainBusNumInputChannels()) : 0;
    tab.audio.mainOutputChannels = instance != nullptr ? juce::jmax (0, instance->getMainBusNumOutputChannels()) : 0;
}

//==============================================================================
void AudioChain::sizeTabBuffers (TabSlot& tab, int channels)
{
    tab.audio.preparedChannels = channels;
    tab.audio.preparedMaxBlockSize = maxBlockSize;
    tab.audio.workBuffer.setSize (channels, maxBlockSize);
    tab.audio.workBuffer.clear();

    if (tab.type == TabSlot::fx)
    {
        tab.audio.dryBuffer.setSize (channels, maxBlockSize);
        tab.audio.dryBuffer.clear();
    }
}

void AudioChain::prepare (double sampleRate, int samplesPerBlock)
{
    // The list the audio pass runs (see processedTabs).
    auto& tabs = *processedTabs;
    prepared = false;
    CallClock::calibrate();
    currentSampleRate = sampleRate;
    currentBlockSize = samplesPerBlock;
    maxBlockSize = juce::jmax (1, samplesPerBlock);

    // The pass needs no buffers of its own for the host's input and output:
    // inputCopy only refers to the host's buffer, outputMix is not used.
    inputCopy = juce::AudioBuffer<float>();
    outputMix = juce::AudioBuffer<float>();

    incomingMidi.clear();
    incomingMidi.ensureSize (65536);
    soundOffMidi.clear();
    soundOffMidi.ensureSize (8192);
    MidiMessageRules::fillReleaseControllerSet (soundOffMidi);
    panicMidi.clear();
    panicMidi.ensureSize (8192);
    panicMidi.addEvents (soundOffMidi, 0, -1, 0);

    soundOffRequested = false;
    midiPanicRequested = false;
    engineStateChanged = false;
    effectOrder.clearQuick();
    effectOrder.ensureStorageAllocated (tabs.size());

    for (auto* tab : tabs)
    {
        tab->audio.midiBuffer.clear();
        tab->audio.reserveMidiBuffers();
        tab->audio.givenMidi.clear();
        tab->audio.givenMidi.ensureSize (65536);
        tab->audio.generatingMidi = false;

        int channels = 2;

        if (tab->instance != nullptr && ! tab->isFaulted())
        {
            XErrorHandlers::Keeper xErrorHandlers;
            tab->instance->prepareToPlay (sampleRate, samplesPerBlock);
            tab->instanceActive = true;

            if (const auto replaced = xErrorHandlers.putBackIfReplaced(); replaced.any())
                debugLog ("[Plugin] " + replaced.describe (tab->keptDescription.name, "prepare"));

            channels = juce::jmax (2, tab->instance->getTotalNumInputChannels(), tab->instance->getTotalNumOutputChannels());
            takeMainBusLayout (*tab);
        }

        sizeTabBuffers (*tab, channels);
    }

    // Hosted instances may settle their latency when prepared.
    latencyMayHaveChanged();
    // A plug-in's prepare may have put its own crash handlers in front of
    // the guard's, or its own quit handlers in front of ours.
    FaultGuard::reinstallHandlersIfReplaced();
    QuitSignals::reinstallIfReplaced();
    prepared = true;
}

//==============================================================================
int AudioChain::computeLatency() const
{
    // From the last tab back, so each instrument meets the sum of the
    // running effects after it.
    int effectsAfter = 0, longest = 0;

    for (int i = tabs.size(); --i >= 0;)
    {
        const auto& tab = *tabs.getUnchecked (i);

        if (tab.instance == nullptr || tab.isFaulted() || tab.bypassed.load())
            continue;

        const auto own = juce::jmax (0, tab.instance->getLatencySamples());

        if (tab.type == TabSlot::fx)
            effectsAfter += own;
        else if (tab.type == TabSlot::synth)
            longest = juce::jmax (longest, own + effectsAfter);
    }

    return juce::jmax (longest, effectsAfter);
}

bool AudioChain::takeLatencyChange (int& latencySamples)
{
    if (! latencyStale.exchange (false))
        return false;

    const auto latency = computeLatency();

    if (latency == takenLatency)
        return false;

    takenLatency = latency;
    latencySamples = latency;
    return true;
}

void AudioChain::release()
{
    // The list the audio pass runs (see processedTabs).
    auto& tabs = *processedTabs;
    prepared = false;

    // Once each: a second release deactivates some plug-ins again.
    for (auto* tab : tabs)
        if (tab->instance != nullptr && ! tab->isFaulted() && tab->instanceActive.exchange (false))
            tab->instance->releaseResources();
}

//==============================================================================
void AudioChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    // The list the audio pass runs (see processedTabs).
    auto& tabs = *processedTabs;
    if (! prepared.load (std::memory_order_acquire))
    {
        midi.clear();
        return;
    }

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Requests wait for a block with samples; from here on midi is the
    // block's output MIDI.
    incomingMidi.clear();
    bool requestServed = false, panicServed = false;

    if (numSamples >= 1)
    {
        MidiMessageRules::addEventsInRange (incomingMidi, midi, numSamples);
        // Read before they are taken: a locked exchange in every block costs
        // more than the plain read.
        const auto soundOff = soundOffRequested.load (std::memory_order_relaxed) && soundOffRequested.exchange (false);
        panicServed = midiPanicRequested.load (std::memory_order_relaxed) && midiPanicRequested.exchange (false);
        requestServed = soundOff || panicServed;
        midi.clear();

        if (requestServed)
        {
            engineStateChanged = true;
            const auto& releaseSet = panicServed ? panicMidi : soundOffMidi;
            MidiMessageRules::addEventsInRange (incomingMidi, releaseSet, numSamples);
            MidiMessageRules::addEventsInRange (midi, releaseSet, numSamples);
        }
    }
    else
    {
        midi.clear();
    }

    if (tabs.isEmpty() || numSamples <= 0 || numChannels <= 0 || numChannels > 2 || numSamples > maxBlockSize)
        return;

    // The host's buffer keeps the input until the output is mixed into it
    // at the end, so the input is read in place: no copy, and the output is
    // written once.
    const auto inputSilent = buffer.hasBeenCleared();
    inputCopy.setDataToReferTo (const_cast<float* const*> (buffer.getArrayOfReadPointers()), numChannels, numSamples);
    if (inputSilent)
        inputCopy.clear();

    effectOrder.clearQuick();

    for (int i = 0; i < tabs.size(); ++i)
    {
        auto& tab = *tabs.getUnchecked (i);
        tab.audio.mixedInto = -2;

        if (tab.bypassed.load (std::memory_order_relaxed) || tab.isFaulted() || tab.instance == nullptr || tab.type != TabSlot::fx)
            continue;

        if (const auto channels = channelsWithinCapacity (tab, numChannels, numSamples); channels > 0)
        {
            effectOrder.add (i);
            tab.audio.workBuffer.setSize (channels, numSamples, false, false, true);
            tab.audio.workHasSignal = false; // cleared on first use: see mixInto
        }
    }

    // The input's peaks come from its copy into the first effect when there
    // is one; a sample that is not finite leaves them to the framework's
    // magnitude, as everything else the meters see.
    Written inputWritten;
    if (! effectOrder.isEmpty())
        mixInto (*tabs.getUnchecked (effectOrder.getFirst()), inputCopy, numChannels, numSamples, &inputWritten);

    const auto inputPeaks = inputWritten.wrote && inputWritten.finite ? inputWritten.peaks : peaksOf (buffer);

    // Instruments, bypassed ones included: they still get the releases. A
    // held one is not called at all.
    for (int i = 0; i < tabs.size(); ++i)
    {
        auto& tab = *tabs.getUnchecked (i);

        if (tab.instance == nullptr || tab.type != TabSlot::synth || tab.isFaulted() || tab.held.load (std::memory_order_relaxed))
            continue;

        const auto bypassed = tab.bypassed.load (std::memory_order_relaxed);
        giveMidi (tab, incomingMidi, bypassed);

        const auto channels = channelsWithinCapacity (tab, numChannels, numSamples);
        if (channels == 0)
            continue;

        tab.audio.workBuffer.setSize (channels, numSamples, false, false, true);
        tab.audio.workBuffer.setNotClear();
        tab.audio.workBuffer.clear();

        if (! runGuardedCall (tab, playHead, panicServed))
        {
            afterFailedCall (tab);
            continue;
        }

        if (bypassed)
        {
            finishOutput (i, tab, numChannels, numSamples, nullptr, false);
            continue;
        }

        tab.audio.mixedInto = -1;

        for (auto effectIndex : effectOrder)
        {
            if (effectIndex > i)
            {
                tab.audio.mixedInto = effectIndex;
                break;
            }
        }

        // Instruments for the output are mixed in at the end: the host's
        // buffer still holds the input until then.
        finishOutput (i, tab, numChannels, numSamples,
                      tab.audio.mixedInto >= 0 ? tabs.getUnchecked (tab.audio.mixedInto) : nullptr, true);

        if (! requestServed)
            collectGeneratedMidi (tab, midi);
    }

    for (int k = 0; k < effectOrder.size(); ++k)
    {
        const auto i = effectOrder.getUnchecked (k);
        auto* next = k + 1 < effectOrder.size() ? tabs.getUnchecked (effectOrder.getUnchecked (k + 1)) : nullptr;
        runEffectStage (i, *tabs.getUnchecked (i), next, numChannels, numSamples, playHead, requestServed, panicServed, midi);
    }

    // The output: the input when no effect runs, else nothing yet; then the
    // instruments for the output in tab order, then the last effect.
    // The last mix into it tells the output's peaks; when none wrote, the
    // buffer is silence or, with no effect, still the input.
    bool outputHasSignal = effectOrder.isEmpty();
    Written outputWritten;

    for (auto* tab : tabs)
        if (tab->audio.mixedInto == -1)
            mixSignal (buffer, outputHasSignal, tab->audio.workBuffer, numChannels, numSamples, &outputWritten);

    if (! effectOrder.isEmpty())
        mixSignal (buffer, outputHasSignal, tabs.getUnchecked (effectOrder.getLast())->audio.workBuffer, numChannels, numSamples,
                   &outputWritten);

    if (! outputHasSignal)
        buffer.clear();

    Peaks outputPeaks;
    if (outputWritten.wrote && outputWritten.finite)
        outputPeaks = outputWritten.peaks;
    else if (outputHasSignal && ! outputWritten.wrote)
        outputPeaks = inputPeaks;
    else if (outputHasSignal)
        outputPeaks = peaksOf (buffer);
    const auto follow = [] (std::atomic<float>& meter, float peak)
    {
        meter.store (followPeak (meter.load (std::memory_order_relaxed), peak), std::memory_order_relaxed);
    };

    follow (inputMeterLeft, inputPeaks.left);
    follow (inputMeterRight, inputPeaks.right);
    follow (outputMeterLeft, outputPeaks.left);
    follow (outputMeterRight, outputPeaks.right);
}

void AudioChain::runEffectStage (int tabIndex, TabSlot& tab, TabSlot* next, int numChannels, int numSamples,
                                 juce::AudioPlayHead* playHead, bool requestServed, bool panicServed, juce::MidiBuffer& midi)
{
    giveMidi (tab, incomingMidi, false);

    // The chain feeds the main input only: side-chain inputs, which follow
    // it in the buffer, get silence. An instance without a main input keeps
    // the chain's channels (it has nothing else to read them as).
    auto& work = tab.audio.workBuffer;
    auto firstSilentInput = tab.audio.mainInputChannels;
    if (firstSilentInput < 1 && tab.instance->getTotalNumInputChannels() < 1)
        firstSilentInput = numChannels;
    firstSilentInput = juce::jlimit (0, work.getNumChannels(), firstSilentInput);

    if (! tab.audio.workHasSignal)
        work.clear();

    downMixToMainInput (tab, numChannels, numSamples);

    for (int ch = firstSilentInput; ch < work.getNumChannels(); ++ch)
        work.clear (ch, 0, numSamples);

    if (runGuardedCall (tab, playHead, panicServed))
    {
        finishOutput (tabIndex, tab, numChannels, numSamples, next, true);

        if (! requestServed && collectGeneratedMidi (tab, midi))
            requestInstanceReset (tab);
        return;
    }

    // The effect passes its input through. No copy of it was taken: the
    // signals it was mixed from are all still intact, so it is mixed again.
    afterFailedCall (tab);
    mixInputAgain (tabIndex, tab, nullptr, true, numChannels, numSamples);

    // The chain's channels as they came, not what the main input was given.
    if (! tab.audio.workHasSignal)
        work.clear();

    if (next != nullptr)
        mixInto (*next, work, numChannels, numSamples);
}

// In the order they were first mixed: the host input, the instruments in
// tab order, the effect before.
void AudioChain::mixInputAgain (int tabIndex, TabSlot& tab, const TabSlot* leftOut, bool withEffectBefore,
                                int numChannels, int numSamples)
{
    // The list the audio pass runs (see processedTabs).
    auto& tabs = *processedTabs;
    const auto position = effectOrder.indexOf (tabIndex);
    tab.audio.workHasSignal = false;

    if (position == 0)
        mixInto (tab, inputCopy, numChannels, numSamples);

    for (auto* other : tabs)
        if (other != leftOut && other->type == TabSlot::synth && other->audio.mixedInto == tabIndex)
            mixInto (tab, other->audio.workBuffer, numChannels, numSamples);

    if (position > 0 && withEffectBefore)
        mixInto (tab, tabs.getUnchecked (effectOrder.getUnchecked (position - 1))->audio.workBuffer, numChannels, numSamples);
}

// After a successful call: the invalid-sample scan, the mono output spread
// over the chain and, when the output goes on into an effect, the mix. That
// mix scans what it reads, so only the channels it does not read as the
// plug-in left them are scanned apart (those past the chain's, and for a
// mono output those the spread overwrites). A muted output must not stay in
// the effect it went into: that one's input is mixed again without it.
void AudioChain::finishOutput (int tabIndex, TabSlot& tab, int numChannels, int numSamples, TabSlot* destination, bool spread)
{
    auto& work = tab.audio.workBuffer;
    const auto mixReadsFrom = destination == nullptr ? 0 : (tab.audio.mainOutputChannels == 1 ? 1 : numChannels);
    auto invalid = holdsInvalidSample (work, mixReadsFrom, numSamples);

    if (! invalid && spread)
        spreadMonoOutput (tab, numChannels, numSamples);

    if (! invalid && destination != nullptr)
    {
        Written written;
        mixInto (*destination, work, numChannels, numSamples, &written);

        if (written.wrote && ! written.sourceFinite)
        {
            invalid = true;
            mixInputAgain (tab.type == TabSlot::fx ? effectOrder[effectOrder.indexOf (tabIndex) + 1] : tab.audio.mixedInto,
                           *destination, &tab, false, numChannels, numSamples);
        }
    }

    if (invalid)
    {
        work.setNotClear();
        work.clear();
        lastInvalidAudioTab.store (tabIndex, std::memory_order_relaxed);
        invalidAudioBlocks.fetch_add (1, std::memory_order_relaxed);
    }

    tab.counters.lastBlockInvalidAudio.store (invalid, std::memory_order_relaxed);
}

bool AudioChain::runGuardedCall (TabSlot& tab, juce::AudioPlayHead* playHead, bool panicServed)
{
    auto& counters = tab.counters;
    const auto parameterCallbacksBefore = counters.parameterCallbacksTotal.load (std::memory_order_relaxed);
    const auto changedCallbacksBefore = counters.processorChangedCallbacksTotal.load (std::memory_order_relaxed);

    tab.instance->setPlayHead (playHead);
    bump (counters.processCallsStarted);

    const auto perCount = CallClock::microsecondsPerCount.load (std::memory_order_relaxed);
    const auto start = CallClock::now (perCount);
    const auto succeeded = callProcessBlockGuarded (*tab.instance, tab.audio.workBuffer, tab.audio.midiBuffer);
    const auto end = CallClock::now (perCount);

    if (! succeeded)
        return false;

    keepMidiBufferReserved (tab);

    const auto elapsed = CallClock::toMicroseconds (end - start, perCount);
    counters.lastProcessTimeUs.store (elapsed, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (counters.maxProcessTimeUs, elapsed);
    bump (counters.processCallsCompleted);
    counters.lastBlockParameterCallbacks.store (counters.parameterCallbacksTotal.load (std::memory_order_relaxed) - parameterCallbacksBefore,
                                                std::memory_order_relaxed);
    counters.lastBlockProcessorChangedCallbacks.store (counters.processorChangedCallbacksTotal.load (std::memory_order_relaxed) - changedCallbacksBefore,
                                                       std::memory_order_relaxed);

    if (panicServed)
        requestInstanceReset (tab);

    return true;
}

void AudioChain::keepMidiBufferReserved (TabSlot& tab) noexcept
{
    if (tab.audio.isReservedMidiStorage (tab.audio.midiBuffer) || ! tab.audio.isReservedMidiStorage (tab.audio.spareMidiBuffer))
        return;

    // The foreign buffer is parked in the spare's place for good; the two
    // reserved ones then take turns between us and the wrapper.
    tab.audio.spareMidiBuffer.data.clearQuick();
    tab.audio.spareMidiBuffer.data.addArray (tab.audio.midiBuffer.data);
    tab.audio.midiBuffer.swapWith (tab.audio.spareMidiBuffer);
}

// A reset is not made here: plug-ins allocate in it, the VST3 host turns it
// into a deactivate and activate meant for the message thread, and it would
// run outside the fault guard. The message thread carries it out.
void AudioChain::requestInstanceReset (TabSlot& tab) noexcept
{
    tab.resetRequested.store (true, std::memory_order_relaxed);
    instanceResetsPending.store (true, std::memory_order_release);
    askForService();
}

void AudioChain::askForService() noexcept
{
    if (auto* wake = serviceWake.load (std::memory_order_acquire))
        wake->request();
}

void AudioChain::afterFailedCall (TabSlot& tab)
{
    tab.instance->setPlayHead (nullptr);
    markTabFaulted (tab);
    tab.audio.workBuffer.setNotClear();
    tab.audio.workBuffer.clear();
    tab.audio.midiBuffer.clear();
}

// Whichever thread's guarded call caught the fault: the audio pass, the
// panic's reset, the parameter hand-over. Audio-thread safe.
void AudioChain::markTabFaulted (TabSlot& tab) noexcept
{
    tab.counters.processingFaultsCaught.fetch_add (1, std::memory_order_relaxed);
    tab.markFaulted();
    newFaultsSeen.store (true, std::memory_order_release);
    tab.audio.generatingMidi = false;
    engineStateChanged = true;
    latencyMayHaveChanged(); // the tab no longer runs; asks for service too
}

bool AudioChain::callProcessBlockGuarded (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    return FaultGuard::run ([&] { instance.processBlock (audio, midi); });
}

//==============================================================================
void AudioChain::filterMidiForTab (int tabIndex, const juce::MidiBuffer& source, juce::MidiBuffer& destination, bool releaseOnly)
{
    // The list the audio pass runs (see processedTabs).
    auto& tabs = *processedTabs;
    destination.clear();

    if (auto* tab = tabs[tabIndex])
        filterMidi (tab->channelMask.load (std::memory_order_relaxed), source, destination, releaseOnly);
}

bool AudioChain::collectGeneratedMidi (TabSlot& tab, juce::MidiBuffer& midi)
{
    const auto& output = tab.audio.midiBuffer;
    auto& counters = tab.counters;

    // Nothing came out: the block's counts are zero, the maxima stay, and
    // there is nothing to compare.
    if (output.data.isEmpty())
    {
        counters.lastMidiEventCount.store (0, std::memory_order_relaxed);
        counters.lastReleaseEventCount.store (0, std::memory_order_relaxed);
        return false;
    }

    int total = 0, releases = 0;

    for (const auto event : output)
    {
        ++total;
        if (MidiMessageRules::isReleaseMessage (event.data, event.numBytes))
            ++releases;
    }

    counters.lastMidiEventCount.store (total, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (counters.maxMidiEventCount, total);
    counters.lastReleaseEventCount.store (releases, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (counters.maxReleaseEventCount, releases);

    if (releases >= 64 && (juce::int64) releases * 4 >= (juce::int64) total * 3)
    {
        counters.hostedPanicDetections.fetch_add (1, std::memory_order_relaxed);
        auto& snapshot = counters.panicSnapshot;
        snapshot.processTimeUs.store (counters.lastProcessTimeUs.load (std::memory_order_relaxed), std::memory_order_relaxed);
        snapshot.midiEventCount.store (total, std::memory_order_relaxed);
        snapshot.releaseEventCount.store (releases, std::memory_order_relaxed);
        snapshot.invalidAudio.store (counters.lastBlockInvalidAudio.load (std::memory_order_relaxed), std::memory_order_relaxed);
        snapshot.parameterCallbacks.store (counters.lastBlockParameterCallbacks.load (std::memory_order_relaxed), std::memory_order_relaxed);
        snapshot.processorChangedCallbacks.store (counters.lastBlockProcessorChangedCallbacks.load (std::memory_order_relaxed), std::memory_order_relaxed);
        engineStateChanged = true;
        tab.audio.generatingMidi = false;
        return true;
    }

    // An output event is new when it occurs more often in the output so far
    // than in what the plug-in was given. Both buffers are sorted by sample
    // position, so only events of the same position are compared.
    auto given = tab.audio.givenMidi.cbegin();
    const auto givenEnd = tab.audio.givenMidi.cend();
    auto groupStart = output.cbegin();
    const auto outputEnd = output.cend();

    while (groupStart != outputEnd)
    {
        const auto position = (*groupStart).samplePosition;
        auto groupEnd = groupStart;
        while (groupEnd != outputEnd && (*groupEnd).samplePosition == position)
            ++groupEnd;

        while (given != givenEnd && (*given).samplePosition < position)
            ++given;
        auto givenGroupEnd = given;
        while (givenGroupEnd != givenEnd && (*givenGroupEnd).samplePosition == position)
            ++givenGroupEnd;

        for (auto event = groupStart; event != groupEnd; ++event)
        {
            const auto current = *event;
            int seen = 0, timesGiven = 0;

            for (auto earlier = groupStart;; ++earlier)
            {
                if (sameEvent (*earlier, current))
                    ++seen;
                if (earlier == event)
                    break;
            }

            for (auto g = given; g != givenGroupEnd; ++g)
                if (sameEvent (*g, current))
                    ++timesGiven;

            if (seen > timesGiven)
            {
                tab.audio.generatingMidi = true;
                midi.addEvent (current.data, current.numBytes, current.samplePosition);
            }
            else if (tab.audio.generatingMidi && MidiMessageRules::isReleaseMessage (current.data, current.numBytes))
            {
                midi.addEvent (current.data, current.numBytes, current.samplePosition);
            }
        }

        groupStart = groupEnd;
        given = givenGroupEnd;
    }

    return false;
}

void AudioChain::updateMeters (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const auto in = peaksOf (input), out = peaksOf (output);
    const auto inLeft = in.left, inRight = in.right, outLeft = out.left, outRight = out.right;

    const auto follow = [] (std::atomic<float>& meter, float peak)
    {
        meter.store (followPeak (meter.load (std::memory_order_relaxed), peak), std::memory_order_relaxed);
    };

    follow (inputMeterLeft, inLeft);
    follow (inputMeterRight, inRight);
    follow (outputMeterLeft, outLeft);
    follow (outputMeterRight, outRight);
}
