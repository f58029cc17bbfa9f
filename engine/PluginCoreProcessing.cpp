// The engine's audio pass: runs on the audio thread under the processor's
// callback lock. Nothing here allocates, locks or logs in the steady state.

#include "PluginCore.h"

#include "MidiMessageRules.h"
#include "ProcessTiming.h"
#include "platform/FaultGuard.h"

#include <cstring>

namespace
{
    // The widest of host, plug-in inputs and plug-in outputs, because one buffer carries both
    // directions. A stereo host with a plug-in of four inputs and two outputs needs 4 channels.
    // The tab must hold an instance.
    int requiredChannels (const TabSlot& tab, int hostChannels) noexcept
    {
        return juce::jmax (hostChannels,
                           juce::jmax (0, tab.instance->getTotalNumInputChannels()),
                           juce::jmax (0, tab.instance->getTotalNumOutputChannels()));
    }

    // Tells whether the block fits the sizes the tab was prepared for. A tab that does not fit is
    // left out of the block, so its buffers need not grow on the audio thread.
    bool isWithinCapacity (const TabSlot& tab, int hostChannels, int numSamples) noexcept
    {
        return requiredChannels (tab, hostChannels) <= tab.preparedChannels
            && numSamples <= tab.preparedMaxBlockSize;
    }

    void addInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, int numChannels, int numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            destination.addFrom (ch, 0, source, ch, 0, numSamples);
    }

    void copyInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, int numChannels, int numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            destination.copyFrom (ch, 0, source, ch, 0, numSamples);
    }

    // First sample whose exponent bits are all ones: an infinity or a NaN.
    bool holdsInvalidSample (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        // A buffer flagged as cleared holds only zeros, so the scan can be skipped.
        if (buffer.hasBeenCleared())
            return false;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                // Copying the bytes reads the bit pattern without breaking the aliasing rules. The
                // integer test also works where fast floating-point settings let a NaN comparison
                // be optimised away. As an example, 1.0f is 0x3f800000 and passes, while infinity
                // is 0x7f800000 and is caught.
                juce::uint32 bits;
                std::memcpy (&bits, samples + i, sizeof (bits));

                if ((bits & 0x7f800000u) == 0x7f800000u)
                    return true;
            }
        }

        return false;
    }

    // Sizes are compared before the bytes, so memcmp never reads past the shorter event.
    bool sameEvent (const juce::MidiMessageMetadata& a, const juce::MidiMessageMetadata& b) noexcept
    {
        return a.samplePosition == b.samplePosition && a.numBytes == b.numBytes
            && std::memcmp (a.data, b.data, (size_t) a.numBytes) == 0;
    }

    // Rises fast and falls slowly: from 0 with a peak of 1 the meter goes to 0.6 and then 0.84,
    // while from 1 with silence it drops to 0.92. The step is taken once per block, so the speed
    // in time depends on the block length.
    float followPeak (float meter, float peak) noexcept
    {
        return meter + (peak - meter) * (peak > meter ? 0.6f : 0.08f);
    }
}

//==============================================================================
void PluginCore::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Cleared first and set again at the very end, so that processBlock does no work with buffers
    // or instances that are only half prepared.
    prepared = false;
    currentSampleRate = sampleRate;
    currentBlockSize = samplesPerBlock;
    // Keeps the buffers at one sample or more if the host announces 0. processBlock refuses blocks
    // longer than this.
    maxBlockSize = juce::jmax (1, samplesPerBlock);

    // Two channels are the most that processBlock accepts.
    inputCopy.setSize (2, maxBlockSize);
    inputCopy.clear();
    outputMix.setSize (2, maxBlockSize);
    outputMix.clear();

    incomingMidi.clear();
    // Reserved here so that adding events during the audio pass can use memory that is already
    // there.
    incomingMidi.ensureSize (65536);
    soundOffMidi.clear();
    soundOffMidi.ensureSize (8192);
    // Both release sets are built once and hold the same events; the audio pass only has to copy
    // them.
    MidiMessageRules::fillReleaseControllerSet (soundOffMidi);
    panicMidi.clear();
    panicMidi.ensureSize (8192);
    panicMidi.addEvents (soundOffMidi, 0, -1, 0);

    // A request still pending from before is dropped by a new prepare.
    soundOffRequested = false;
    midiPanicRequested = false;
    engineStateChanged = false;
    effectOrder.clearQuick();
    // Room for each tab present now, so that processBlock can add indexes without allocating.
    effectOrder.ensureStorageAllocated (tabs.size());

    for (auto* tab : tabs)
    {
        tab->midiBuffer.clear();
        tab->midiBuffer.ensureSize (65536);
        tab->givenMidi.clear();
        tab->givenMidi.ensureSize (65536);
        tab->generatingMidi = false;

        int channels = 2;

        // A faulted instance is not called, but its tab still gets buffers of the default two
        // channels.
        if (tab->instance != nullptr && ! tab->faulted)
        {
            tab->instance->prepareToPlay (sampleRate, samplesPerBlock);
            // At least two channels even for a mono plug-in, since the host may deliver stereo.
            channels = juce::jmax (2, tab->instance->getTotalNumInputChannels(), tab->instance->getTotalNumOutputChannels());
        }

        sizeTabBuffers (*tab, channels);
    }

    prepared = true;
}

void PluginCore::releaseResources()
{
    // Set before the instances let go of their resources, so a later processBlock returns before
    // it reaches one of them.
    prepared = false;

    for (auto* tab : tabs)
        if (tab->instance != nullptr && ! tab->faulted)
            tab->instance->releaseResources();
}

//==============================================================================
void PluginCore::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    // The audio buffer stays as the host delivered it. The acquire load pairs with the store that
    // ends prepareToPlay, so what was set up before it is visible here.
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
        // Must come before midi is cleared, because the same buffer brings the input and takes the
        // output.
        MidiMessageRules::addEventsInRange (incomingMidi, midi, numSamples);
        // The exchange reads and clears the flag in one step, so a request raised at that moment
        // is served either now or in the next block.
        const auto soundOff = soundOffRequested.exchange (false);
        panicServed = midiPanicRequested.exchange (false);
        requestServed = soundOff || panicServed;
        midi.clear();

        if (requestServed)
        {
            engineStateChanged = true;
            // If both requests are pending, both flags are used up and the panic decides how the
            // block is treated.
            const auto& releaseSet = panicServed ? panicMidi : soundOffMidi;
            // The releases go two ways: to the plug-ins through incomingMidi and to the host
            // through midi.
            MidiMessageRules::addEventsInRange (incomingMidi, releaseSet, numSamples);
            MidiMessageRules::addEventsInRange (midi, releaseSet, numSamples);
        }
    }
    else
    {
        midi.clear();
    }

    // The audio passes through unchanged, for example with three channels, or with 600 samples
    // after a prepare for 512. Releases already put into midi still go out.
    if (tabs.isEmpty() || numSamples <= 0 || numChannels <= 0 || numChannels > 2 || numSamples > maxBlockSize)
        return;

    // The final argument keeps the existing allocation; the check above has made sure that the
    // size fits into it.
    inputCopy.setSize (numChannels, numSamples, false, false, true);
    copyInto (inputCopy, buffer, numChannels, numSamples);
    outputMix.setSize (numChannels, numSamples, false, false, true);
    outputMix.clear();

    effectOrder.clearQuick();

    // Effects are collected and their buffers cleared before any instrument runs, because
    // instruments add their sound straight into an effect's work buffer. The bypass state is read
    // once, so the chain stays the same for the whole block.
    for (int i = 0; i < tabs.size(); ++i)
    {
        auto& tab = *tabs.getUnchecked (i);

        if (! tab.bypassed.load (std::memory_order_relaxed) && ! tab.faulted && tab.instance != nullptr
            && tab.type == TabSlot::fx && isWithinCapacity (tab, numChannels, numSamples))
        {
            effectOrder.add (i);
            const auto channels = requiredChannels (tab, numChannels);
            tab.workBuffer.setSize (channels, numSamples, false, false, true);
            tab.workBuffer.clear();
            tab.dryBuffer.setSize (channels, numSamples, false, false, true);
            tab.dryBuffer.clear();
        }
    }

    // The host's input enters at the first effect only, or goes straight to the mix when no effect
    // takes part.
    if (effectOrder.isEmpty())
        copyInto (outputMix, inputCopy, numChannels, numSamples);
    else
        addInto (tabs.getUnchecked (effectOrder.getFirst())->workBuffer, inputCopy, numChannels, numSamples);

    // Instruments, bypassed ones included: they still get the releases.
    for (int i = 0; i < tabs.size(); ++i)
    {
        auto& tab = *tabs.getUnchecked (i);

        if (tab.instance == nullptr || tab.type != TabSlot::synth || tab.faulted)
            continue;

        const auto bypassed = tab.bypassed.load (std::memory_order_relaxed);
        filterMidiForTab (i, incomingMidi, tab.midiBuffer, bypassed);
        // processBlock replaces the contents of midiBuffer with the plug-in's output, so a copy of
        // the input is kept for collectGeneratedMidi to compare with.
        tab.givenMidi.clear();
        tab.givenMidi.addEvents (tab.midiBuffer, 0, -1, 0);

        if (! isWithinCapacity (tab, numChannels, numSamples))
            continue;

        tab.workBuffer.setSize (requiredChannels (tab, numChannels), numSamples, false, false, true);
        // clear does nothing on a buffer that is still flagged as cleared. Dropping the flag first
        // makes it really write zeros, even if a plug-in wrote through a raw pointer.
        tab.workBuffer.setNotClear();
        tab.workBuffer.clear();

        if (! runGuardedCall (i, tab, playHead, panicServed))
        {
            afterFailedCall (tab);
            continue;
        }

        // A bypassed instrument was run only to take its releases; its sound and its MIDI are
        // discarded.
        if (bypassed)
            continue;

        // In a block with a request the release set is already in midi, so the plug-ins' own
        // output is not added to it.
        if (! requestServed)
            collectGeneratedMidi (tab, midi);

        auto* destination = &outputMix;

        // effectOrder is ascending, so the first larger index is the nearest effect after the
        // instrument. With effects at 0, 3 and 5, an instrument at 1 feeds effect 3 and one at 6
        // goes straight to the mix.
        for (auto effectIndex : effectOrder)
        {
            if (effectIndex > i)
            {
                destination = &tabs.getUnchecked (effectIndex)->workBuffer;
                break;
            }
        }

        addInto (*destination, tab.workBuffer, numChannels, numSamples);
    }

    // Runs after all instruments, since an effect's input is complete only when each instrument
    // before it has been added.
    for (int k = 0; k < effectOrder.size(); ++k)
    {
        const auto i = effectOrder.getUnchecked (k);
        runEffectStage (i, *tabs.getUnchecked (i), numChannels, numSamples, playHead, requestServed, panicServed, midi);

        auto& destination = k + 1 < effectOrder.size() ? tabs.getUnchecked (effectOrder.getUnchecked (k + 1))->workBuffer
                                                        : outputMix;
        // Added, not copied, because the next effect's buffer may already hold instruments.
        addInto (destination, tabs.getUnchecked (i)->workBuffer, numChannels, numSamples);
    }

    copyInto (buffer, outputMix, numChannels, numSamples);
    updateMeters (inputCopy, outputMix);
}

// Expects the effect's input in workBuffer and leaves its output there; processBlock passes that
// on to the next stage.
void PluginCore::runEffectStage (int tabIndex, TabSlot& tab, int numChannels, int numSamples, juce::AudioPlayHead* playHead,
                                 bool requestServed, bool panicServed, juce::MidiBuffer& midi)
{
    filterMidiForTab (tabIndex, incomingMidi, tab.midiBuffer, false);
    tab.givenMidi.clear();
    tab.givenMidi.addEvents (tab.midiBuffer, 0, -1, 0);

    auto& work = tab.workBuffer;
    // Clears channels that the plug-in does not read as input. With two inputs and a buffer of
    // four channels, channels 2 and 3 are cleared; a plug-in that reports no inputs keeps the
    // host's channels.
    auto firstUnusedInput = tab.instance->getTotalNumInputChannels();
    if (firstUnusedInput < 1)
        firstUnusedInput = numChannels;
    firstUnusedInput = juce::jlimit (0, work.getNumChannels(), firstUnusedInput);

    for (int ch = firstUnusedInput; ch < work.getNumChannels(); ++ch)
        work.clear (ch, 0, numSamples);

    const auto channels = requiredChannels (tab, numChannels);
    // Taken after the clearing and before the call, so a failed effect can hand on exactly the
    // signal it was given.
    copyInto (tab.dryBuffer, work, channels, numSamples);

    if (runGuardedCall (tabIndex, tab, playHead, panicServed))
    {
        // True means that the output was mostly releases and was not forwarded; the effect is then
        // reset.
        if (! requestServed && collectGeneratedMidi (tab, midi))
            tab.instance->reset();
    }
    else
    {
        afterFailedCall (tab);
        // afterFailedCall has silenced the work buffer, so the dry signal must be put back after
        // it, not before. The chain sounds as if the effect were bypassed.
        copyInto (work, tab.dryBuffer, channels, numSamples);
    }
}

// Needs workBuffer sized and midiBuffer filled. Returns false only if the guarded call failed, and
// the caller must then run afterFailedCall. Invalid audio counts as success, but the buffer comes
// back silent.
bool PluginCore::runGuardedCall (int tabIndex, TabSlot& tab, juce::AudioPlayHead* playHead, bool panicServed)
{
    auto& counters = tab.counters;
    // These totals only serve as a starting point: the difference after the call gives the
    // callbacks that arrived during it.
    const auto parameterCallbacksBefore = counters.parameterCallbacksTotal.load (std::memory_order_relaxed);
    const auto changedCallbacksBefore = counters.processorChangedCallbacksTotal.load (std::memory_order_relaxed);

    tab.instance->setPlayHead (playHead);
    // A failed call raises this count but not the completed one, so the two drift apart by one for
    // each failure.
    counters.processCallsStarted.fetch_add (1, std::memory_order_relaxed);

    const auto start = juce::Time::getHighResolutionTicks();
    const auto succeeded = callProcessBlockGuarded (*tab.instance, tab.workBuffer, tab.midiBuffer);
    const auto end = juce::Time::getHighResolutionTicks();

    if (! succeeded)
        return false;

    const auto elapsed = ProcessTiming::ticksToMicroseconds (end - start);
    counters.lastProcessTimeUs.store (elapsed, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (counters.maxProcessTimeUs, elapsed);
    counters.processCallsCompleted.fetch_add (1, std::memory_order_relaxed);
    counters.lastBlockParameterCallbacks.store (counters.parameterCallbacksTotal.load (std::memory_order_relaxed) - parameterCallbacksBefore,
                                                std::memory_order_relaxed);
    counters.lastBlockProcessorChangedCallbacks.store (counters.processorChangedCallbacksTotal.load (std::memory_order_relaxed) - changedCallbacksBefore,
                                                       std::memory_order_relaxed);

    // Done after the call, so the plug-in has processed the releases before its state is dropped.
    if (panicServed)
        tab.instance->reset();

    // Covers all channels of the work buffer, also those beyond the host's that are not mixed.
    const auto invalid = holdsInvalidSample (tab.workBuffer, tab.workBuffer.getNumSamples());

    if (invalid)
    {
        // One bad sample silences the tab's whole block, which keeps it out of later effects and
        // the mix. The tab is not marked as faulted and is called again in the next block.
        tab.workBuffer.setNotClear();
        tab.workBuffer.clear();
        lastInvalidAudioTab.store (tabIndex, std::memory_order_relaxed);
        invalidAudioBlocks.fetch_add (1, std::memory_order_relaxed);
    }

    counters.lastBlockInvalidAudio.store (invalid, std::memory_order_relaxed);
    return true;
}

void PluginCore::afterFailedCall (TabSlot& tab)
{
    tab.counters.processingFaultsCaught.fetch_add (1, std::memory_order_relaxed);
    tab.instance->setPlayHead (nullptr);
    // Takes the tab out of the following blocks: both loops in processBlock, prepareToPlay and
    // releaseResources skip a faulted tab.
    tab.faulted = true;
    tab.generatingMidi = false;
    tab.workBuffer.setNotClear();
    tab.workBuffer.clear();
    tab.midiBuffer.clear();
    engineStateChanged = true;
}

bool PluginCore::callProcessBlockGuarded (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    return FaultGuard::run ([&] { instance.processBlock (audio, midi); });
}

//==============================================================================
void PluginCore::filterMidiForTab (int tabIndex, const juce::MidiBuffer& source, juce::MidiBuffer& destination, bool releaseOnly)
{
    // Emptied before the tab is looked up, so a missing tab leaves no events from an earlier
    // block.
    destination.clear();

    auto* tab = tabs[tabIndex];
    if (tab == nullptr)
        return;

    // Read once, so a change of mask during the block does not split its events between two
    // settings.
    const auto mask = tab->channelMask.load (std::memory_order_relaxed);

    for (const auto event : source)
    {
        if (releaseOnly && ! MidiMessageRules::passesReleaseOnlyFilter (event.data, event.numBytes))
            continue;

        // Applied to releases as well: in release-only mode an event has to pass both filters.
        if (MidiMessageRules::passesChannelMask (mask, event.data, event.numBytes))
            destination.addEvent (event.data, event.numBytes, event.samplePosition);
    }
}

// Adds to midi what the plug-in produced itself and leaves out what it merely passed through.
// Returns true when the output looks like a panic, in which case nothing is forwarded.
bool PluginCore::collectGeneratedMidi (TabSlot& tab, juce::MidiBuffer& midi)
{
    const auto& output = tab.midiBuffer;
    auto& counters = tab.counters;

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

    // At least 64 releases that make up three quarters of the output. 96 of 128 qualify, as 384 is
    // not below 384; 96 of 129 do not, as 384 is below 387. The wide type keeps the products from
    // overflowing.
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
        tab.generatingMidi = false;
        return true;
    }

    // An output event is new when it occurs more often in the output so far
    // than in what the plug-in was given. Both buffers are sorted by sample
    // position, so only events of the same position are compared.
    auto given = tab.givenMidi.cbegin();
    const auto givenEnd = tab.givenMidi.cend();
    auto groupStart = output.cbegin();
    const auto outputEnd = output.cend();

    while (groupStart != outputEnd)
    {
        const auto position = (*groupStart).samplePosition;
        auto groupEnd = groupStart;
        while (groupEnd != outputEnd && (*groupEnd).samplePosition == position)
            ++groupEnd;

        // Skips events the plug-in was given at positions where it put out nothing.
        while (given != givenEnd && (*given).samplePosition < position)
            ++given;
        auto givenGroupEnd = given;
        while (givenGroupEnd != givenEnd && (*givenGroupEnd).samplePosition == position)
            ++givenGroupEnd;

        // Counting handles duplicates. If one note was given and two equal ones come out, the
        // first has seen 1 against 1 and is passed over, while the second has 2 against 1 and is
        // new.
        for (auto event = groupStart; event != groupEnd; ++event)
        {
            const auto current = *event;
            int seen = 0, timesGiven = 0;

            // The comparison comes before the exit test, so the event counts itself and seen is at
            // least 1.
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
                // Stays set in later blocks, because the releases of generated notes may arrive
                // long after the notes.
                tab.generatingMidi = true;
                midi.addEvent (current.data, current.numBytes, current.samplePosition);
            }
            else if (tab.generatingMidi && MidiMessageRules::isReleaseMessage (current.data, current.numBytes))
            {
                // This release equals one that was given, yet it may also end a note the plug-in
                // made itself, so it goes out once the tab has generated MIDI.
                midi.addEvent (current.data, current.numBytes, current.samplePosition);
            }
        }

        // Both positions move on together, so each group is compared only with the input of its
        // own sample position.
        groupStart = groupEnd;
        given = givenGroupEnd;
    }

    return false;
}

void PluginCore::updateMeters (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const auto peaks = [] (const juce::AudioBuffer<float>& buffer, float& left, float& right)
    {
        left = right = 0.0f;
        const auto n = buffer.getNumSamples();

        // A mono buffer shows the same level on both sides; with a second channel the right side
        // is overwritten below.
        if (buffer.getNumChannels() >= 1)
            left = right = buffer.getMagnitude (0, 0, n);

        if (buffer.getNumChannels() >= 2)
            right = buffer.getMagnitude (1, 0, n);
    };

    float inLeft, inRight, outLeft, outRight;
    peaks (input, inLeft, inRight);
    peaks (output, outLeft, outRight);

    const auto follow = [] (std::atomic<float>& meter, float peak)
    {
        // The load and the store are separate steps, which is enough as long as no other thread
        // writes the meters.
        meter.store (followPeak (meter.load (std::memory_order_relaxed), peak), std::memory_order_relaxed);
    };

    follow (inputMeterLeft, inLeft);
    follow (inputMeterRight, inRight);
    follow (outputMeterLeft, outLeft);
    follow (outputMeterRight, outRight);
}
