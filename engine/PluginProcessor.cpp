/*
 * Sits between the host and the engine: it runs the engine for each audio block, saves and
 * restores the session, and passes MIDI and macro changes between threads. The audio pass leaves
 * controller and monitor events in rings, to be popped elsewhere, and macro changes as a packed
 * word with a sequence number. A wake then has serveAudioPass hand the latest change and the chain
 * latency to the host. A restore sets the engine's macro values without reporting them and arms a
 * guard against outdated host changes, which the next block disarms.
 */
#include "PluginProcessor.h"

#include "AudioThreadScope.h"
#include "MacroParameter.h"
#include "MessageThreadCall.h"
#include "MidiMessageRules.h"
#include "ProcessTiming.h"
#include "SettingsStore.h"
#include "StateChunk.h"

#include <cmath>
#include <cstring>

SelvaranPluginProcessor::SelvaranPluginProcessor (Variant v)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      variant (v)
{
    // Room is set aside here so that filling these buffers during a block does not normally have
    // to allocate on the audio thread.
    inputMidiCopy.ensureSize (65536);
    allNotesOffMidi.ensureSize (8192);
    MidiMessageRules::fillReleaseControllerSet (allNotesOffMidi);

    macroParameters.reserve ((size_t) PluginCore::numMacros);

    // NaN marks a macro with nothing to guard; 0 could not, being an ordinary macro value.
    for (auto& value : macroValuesBeforeRestore)
        value.store (std::nanf (""));

    for (int i = 0; i < PluginCore::numMacros; ++i)
    {
        // The raw pointer is noted before release() hands the ownership to the base class. Both
        // lists grow in the same order, so macroParameters[i] is the parameter of macro i.
        auto parameter = std::make_unique<MacroParameter> (*this, i);
        macroParameters.push_back (parameter.get());
        addParameter (parameter.release());
    }

    // The framework's wrappers hold this lock around processBlock, so while the engine holds it no
    // block can run.
    core.setCallbackLock (&getCallbackLock());
    core.setMacroFeedbackCallback ([this] (int macroIndex, float value) { macroChangedByEngine (macroIndex, value); });
    core.setAudioPassWake (&audioPassWake);
}

SelvaranPluginProcessor::~SelvaranPluginProcessor()
{
    audioRecorder.stopAudioRecording ("Recording stopped: SVI is closing");

    // Once the callback is replaced no thread is inside it any more.
    core.setMacroFeedbackCallback ({});
    // The wake is declared before the engine and so outlives it as a member; it is stopped here
    // because its callback uses the engine.
    audioPassWake.stop();
    stopTimer();
    // A host expects an end for a gesture it saw begin. The parameters belong to the base class
    // and still exist at this point.
    endOpenMacroGesture();
}

//==============================================================================
bool SelvaranPluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    return (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo())
        && output == juce::AudioChannelSet::stereo();
}

// createEditor and createPluginFilter are the plug-in's entry points (ui/PluginEntryPoints.cpp).

void SelvaranPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    stats.getStateCalls.fetch_add (1, std::memory_order_relaxed);
    writeStateChunk (destData, core.buildSessionState());
}

void SelvaranPluginProcessor::getStateInformationAsItPlays (juce::MemoryBlock& destData)
{
    writeStateChunk (destData, core.buildSessionStateAsItPlays());
}

// Shared by both ways of saving, which differ only in how the session was built. The macro values
// travel beside the session because a restore sets them directly.
void SelvaranPluginProcessor::writeStateChunk (juce::MemoryBlock& destData, const SessionState& session)
{
    StateChunkContents contents;
    contents.sessionName = core.getSessionName();
    contents.currentPresetFile = toStoredPresetPath (core.getPresetFile());
    contents.selectedTabIndex = core.getSelectedTabIndex();
    contents.sendGeneratedMidiToHost = sendGeneratedMidiToHost.load();
    contents.midiThruEnabled = midiThruEnabled.load();
    contents.sessionDataXmlBase64 = StateChunk::encodeSession (session);

    for (int i = 0; i < PluginCore::numMacros; ++i)
        contents.macroValues[(size_t) i] = core.getMacroValue (i);

    StateChunk::write (contents, destData);
}

void SelvaranPluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    stats.setStateCalls.fetch_add (1, std::memory_order_relaxed);

    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Hosted instances are created and given their state on the message
    // thread. A host calling from elsewhere restores as the message thread
    // (a hosted plug-in's creation may need the host's main thread, which
    // may be the caller); the lock is never held by a caller that waits for
    // another thread, so a message thread that needs the lock meanwhile
    // cannot deadlock with it.
    MessageThreadCall::callAsMessageThread ([&] { restoreStateChunk (data, (size_t) sizeInBytes); return true; });
}

// The engine builds the new session while the old one plays and holds the
// callback lock only to swap them; a DAW's audio thread waits about a block.
void SelvaranPluginProcessor::restoreStateChunk (const void* data, size_t size)
{
    StateChunkContents contents;
    // An unreadable chunk ends the restore before anything has changed, and before the listener is
    // told of a beginning that would have no end.
    if (! StateChunk::read (data, size, contents))
        return;

    // Set directly and not through the setters, which would ask for a sound-off and a host display
    // update for each changed option.
    sendGeneratedMidiToHost = contents.sendGeneratedMidiToHost;
    midiThruEnabled = contents.midiThruEnabled;

    // Read before the engine is touched: they stand in for values the chunk lacks, and the guard
    // below needs them as the old values.
    std::array<float, PluginCore::numMacros> valuesBefore {};
    for (int i = 0; i < PluginCore::numMacros; ++i)
        valuesBefore[(size_t) i] = core.getMacroValue (i);

    // The hosted editor goes before the instance it belongs to.
    if (stateRestoreListener != nullptr)
        stateRestoreListener->stateRestoreWillBegin();

    SessionState session;
    juce::StringArray warnings;

    if (contents.sessionDataXmlBase64.isNotEmpty() && StateChunk::decodeSession (contents.sessionDataXmlBase64, session))
    {
        core.restoreSessionState (session, warnings);

        // With 3 tabs restored, an index of 3 or -1 is ignored and the selection the engine came
        // up with stands.
        if (juce::isPositiveAndBelow ((int) contents.selectedTabIndex, core.getNumTabs()))
            core.selectTab (contents.selectedTabIndex);
    }
    else
    {
        // A chunk that was read but has no usable session resets the engine instead of leaving the
        // old session in place.
        const juce::ScopedLock lock (getCallbackLock());
        core.resetSession();
    }

    // The host reads back the macro values it saved. They are not applied to
    // the hosted parameters again: the restored plug-in states already hold
    // what the macros did to them. A chunk from before the values travelled
    // in it leaves the ones the host has set (it sets its own before it
    // hands over the chunk).
    const auto& restoredValues = contents.hasMacroValues ? contents.macroValues : valuesBefore;

    for (int i = 0; i < PluginCore::numMacros; ++i)
        core.setMacroValueSilently (i, restoredValues[(size_t) i]);

    // What the engine reported of the old session, or of the restored
    // plug-ins while they were given their states, is not the host's news:
    // the restored values stand.
    consumedMacroSequence.store (pendingMacroSequence.load());

    for (int i = 0; i < PluginCore::numMacros; ++i)
    {
        // A macro that went from 0.2 to 0.7 keeps 0.2 here, so a late host change back to 0.2 can
        // be recognised. One that did not move gets NaN and its host changes pass.
        const auto before = valuesBefore[(size_t) i];
        macroValuesBeforeRestore[(size_t) i].store (before != core.getMacroValue (i) ? before : std::nanf (""));
    }

    // Armed after the old values are stored, so whoever sees the flag set here also finds the
    // values that belong to it.
    restoreGuardArmed = true;

    // The report of the session this replaced would be stale; the next
    // view reports on this restore from its warnings.
    core.keepRestoreWarningsForReport (warnings);

    // A preset file that is no longer there is replaced by an empty File, so the session does not
    // refer to it.
    const auto presetFile = resolveStoredPresetPath (contents.currentPresetFile);
    core.getPresetFile() = presetFile.existsAsFile() ? presetFile : juce::File();

    // Comes after the steps above so that a modified mark they leave does not make a freshly
    // restored session look edited.
    core.clearSessionModified();
    core.suppressDirtyTrackingFor (4000);

    if (stateRestoreListener != nullptr)
        stateRestoreListener->stateRestoreDidEnd();
}

//==============================================================================
void SelvaranPluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    stats.prepareCalls.fetch_add (1, std::memory_order_relaxed);

    inputMidiCopy.clear();
    inputMidiCopy.ensureSize (65536);
    allNotesOffMidi.clear();
    allNotesOffMidi.ensureSize (8192);
    MidiMessageRules::fillReleaseControllerSet (allNotesOffMidi);
    // An option change still waiting from an earlier run is forgotten, so it does not make the
    // first new block send the release messages.
    hostMidiOptionsChanged = false;

    core.prepareToPlay (sampleRate, samplesPerBlock);

    // Only the standalone program records.
    if (auto* extension = standaloneAudioExtension)
    {
        extension->prepare (sampleRate, samplesPerBlock);
        audioRecorder.prepareAudioRecorder (sampleRate, samplesPerBlock);
        midiRecorder.prepareMidiRecorder (sampleRate, samplesPerBlock);
    }
    else
    {
        audioRecorder.releaseAudioRecorder();
        midiRecorder.releaseMidiRecorder();
    }
}

// Undoes prepareToPlay in the opposite order: the recorders, then the extension, then the engine.
void SelvaranPluginProcessor::releaseResources()
{
    stats.releaseCalls.fetch_add (1, std::memory_order_relaxed);
    audioRecorder.releaseAudioRecorder();
    midiRecorder.releaseMidiRecorder();

    if (auto* extension = standaloneAudioExtension)
        extension->release();

    core.releaseResources();
}

void SelvaranPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    using ProcessTiming::ticksToMicroseconds;

    // A recorder stopped from here leaves its file work to its own thread.
    const AudioThreadScope audioThread;

    stats.processCallsStarted.fetch_add (1, std::memory_order_relaxed);

    // The host has given this block its parameter changes.
    if (restoreGuardArmed.load (std::memory_order_relaxed))
        restoreGuardArmed.store (false);

    stats.lastProcessTimeMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    stats.lastInputMidiEventCount.store (midi.getNumEvents(), std::memory_order_relaxed);
    // The four readings split the block: t1 to t2 is the engine, t2 to t3 the work after it, and
    // t0 to t3 the whole. The MIDI preparation before t1 therefore shows only in the outer time.
    const auto t0 = timingClock();

    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // With a mono input and stereo output, channel 1 has no input and may hold leftover data, so
    // it is cleared before the engine sees it. The inner test covers a buffer with fewer channels
    // than the layout.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, numSamples);

    // The engine is handed midi itself and may change it, so MIDI thru needs this copy of what
    // came in.
    inputMidiCopy.clear();
    MidiMessageRules::addEventsInRange (inputMidiCopy, midi, numSamples);

    if (auto* extension = standaloneAudioExtension)
        extension->processMidiInput (inputMidiCopy);

    for (const auto event : midi)
    {
        // 1024 bytes is the room in a monitor slot. A longer message, such as a large system
        // exclusive dump, is left out of the monitor but stays in midi for the engine. The
        // timestamp is the sample offset within the block, not a time.
        if (event.numBytes >= 1 && event.numBytes <= 1024)
            pushMonitorMessage (event.data, event.numBytes, (double) event.samplePosition);

        if (MidiMessageRules::isController (event.data, event.numBytes))
            pushControllerEvent (event.data[1], event.data[2]);
    }

    const auto t1 = timingClock();
    core.processBlock (buffer, midi, getPlayHead());
    const auto t2 = timingClock();

    const auto coreTime = ticksToMicroseconds (t2 - t1);
    stats.lastCoreTimeUs.store (coreTime, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (stats.maxCoreTimeUs, coreTime);

    if (auto* extension = standaloneAudioExtension)
        extension->processMidiOutput (midi);

    // Asked in both variants, so the statistics count it in the standalone program too, though
    // only the plug-in answers it below.
    const auto reset = core.consumeEngineStateChanged();
    if (reset)
        stats.coreOutputResetRequests.fetch_add (1, std::memory_order_relaxed);

    if (variant == Variant::plugin)
    {
        // With no samples the exchange is skipped and the flag stays set, because an empty block
        // has no position to place events at. It is evaluated even when reset is true, so one set
        // of release messages answers both.
        const auto pending = numSamples > 0 && hostMidiOptionsChanged.exchange (false);

        if (reset || pending)
        {
            // The release messages take the place of the whole block's output: neither the
            // engine's MIDI nor the thru copy goes out with them.
            midi.clear();
            MidiMessageRules::addEventsInRange (midi, allNotesOffMidi, numSamples);
        }
        else
        {
            // The two options are independent: with both on the host gets the engine's MIDI merged
            // with the input, with both off it gets none.
            if (! sendGeneratedMidiToHost.load (std::memory_order_relaxed))
                midi.clear();

            if (midiThruEnabled.load (std::memory_order_relaxed))
                MidiMessageRules::addEventsInRange (midi, inputMidiCopy, numSamples);
        }
    }

    // The recorder takes the block before the extension adds its click.
    if (auto* extension = standaloneAudioExtension)
    {
        audioRecorder.pushAudioRecordingBlock (buffer);
        extension->processAudioOutput (buffer);
    }

    const auto t3 = timingClock();
    const auto outerTime = ticksToMicroseconds (t3 - t0);
    const auto postCoreTime = ticksToMicroseconds (t3 - t2);
    stats.lastOuterTimeUs.store (outerTime, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (stats.maxOuterTimeUs, outerTime);
    stats.lastPostCoreTimeUs.store (postCoreTime, std::memory_order_relaxed);
    ProcessTiming::raiseMaximum (stats.maxPostCoreTimeUs, postCoreTime);

    // The counters overlap: a block of 12000 microseconds counts as at least 5 ms and at least 10
    // ms, but not 20 ms.
    if (outerTime >= 5000)
    {
        stats.blocksAtLeast5ms.fetch_add (1, std::memory_order_relaxed);
        stats.lastSlowOuterTimeUs.store (outerTime, std::memory_order_relaxed);
        stats.lastSlowCoreTimeUs.store (coreTime, std::memory_order_relaxed);
        stats.lastSlowPostCoreTimeUs.store (postCoreTime, std::memory_order_relaxed);
    }

    if (outerTime >= 10000)
        stats.blocksAtLeast10ms.fetch_add (1, std::memory_order_relaxed);

    if (outerTime >= 20000)
        stats.blocksAtLeast20ms.fetch_add (1, std::memory_order_relaxed);

    // Counted after the host MIDI stage, so in the plug-in it is what the host receives and not
    // what the engine produced.
    stats.lastOutputMidiEventCount.store (midi.getNumEvents(), std::memory_order_relaxed);
    stats.processCallsCompleted.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
void SelvaranPluginProcessor::pushControllerEvent (int controllerNumber, int value) noexcept
{
    controllerEventQueue.push ([&] (ControllerEvent& slot)
    {
        slot.controllerNumber = controllerNumber;
        slot.value = value;
        slot.valid = true;
    });
}

// size must be from 1 to 1024, the room in a slot; processBlock checks this before it calls.
void SelvaranPluginProcessor::pushMonitorMessage (const juce::uint8* data, int size, double timestamp) noexcept
{
    monitorQueue.push ([&] (MonitorQueueEntry& slot)
    {
        std::memcpy (slot.bytes, data, (size_t) size);
        slot.size = size;
        slot.timestamp = timestamp;
    });
}

bool SelvaranPluginProcessor::popControllerEvent (ControllerEvent& out)
{
    return controllerEventQueue.pop ([&] (ControllerEvent& slot)
    {
        // Copied before the flag is cleared, so out stays valid while the slot left in the ring
        // does not.
        out = slot;
        slot.valid = false;
    });
}

juce::Array<SelvaranPluginProcessor::MonitorMidiEvent> SelvaranPluginProcessor::drainMonitorFifo()
{
    juce::Array<MonitorMidiEvent> events;

    // The work is done in the condition: each successful pop handles one slot, and the empty body
    // runs until nothing is left.
    while (monitorQueue.pop ([&] (MonitorQueueEntry& slot)
    {
        // MidiMessage makes its own copy of the bytes, so the slot can be reused as soon as it is
        // released.
        if (slot.size >= 1 && slot.size <= 1024)
            events.add ({ juce::MidiMessage (slot.bytes, slot.size, slot.timestamp), "Host MIDI", true });

        slot.size = 0;
    }))
    {
    }

    return events;
}

//==============================================================================
void SelvaranPluginProcessor::setSendGeneratedMidiToHost (bool shouldSend)
{
    // exchange returns the old value, so setting an option to what it already is does not
    // interrupt the sound.
    if (sendGeneratedMidiToHost.exchange (shouldSend) != shouldSend)
        hostMidiOptionChanged();
}

void SelvaranPluginProcessor::setMidiThruEnabled (bool shouldPassThrough)
{
    if (midiThruEnabled.exchange (shouldPassThrough) != shouldPassThrough)
        hostMidiOptionChanged();
}

// Notes started under the old option might not get their note-offs under the new one. The engine
// is therefore asked for silence, and the plug-in's next block with samples sends the release
// messages.
void SelvaranPluginProcessor::hostMidiOptionChanged()
{
    core.requestSoundOff();
    hostMidiOptionsChanged = true;
    updateHostDisplay();
}

void SelvaranPluginProcessor::setStandaloneAudioExtension (StandaloneAudioExtension* extension)
{
    // prepareToPlay prepares the recorders only while an extension is set, so they are released
    // before it is taken away.
    if (extension == nullptr && standaloneAudioExtension != nullptr)
    {
        audioRecorder.releaseAudioRecorder();
        midiRecorder.releaseMidiRecorder();
    }

    standaloneAudioExtension = extension;
}

//==============================================================================
void SelvaranPluginProcessor::serveAudioPass()
{
    deliverPendingMacroChange();
    core.serviceAudioThreadRequests();
    reportChainLatency();
}

void SelvaranPluginProcessor::reportChainLatency()
{
    int latency = 0;

    if (core.takeChainLatencyChange (latency))
        setLatencySamples (latency);
}

//==============================================================================
void SelvaranPluginProcessor::macroChangedByEngine (int macroIndex, float value)
{
    if (macroIndex < 0 || macroIndex >= (int) macroParameters.size())
        return;

    // The change is stored before the sequence is raised. In the other order the message thread
    // could read the old change, mark the new number as consumed and miss this one.
    pendingMacroChange.store (PackedChange::pack (macroIndex, juce::jlimit (0.0f, 1.0f, value)));
    pendingMacroSequence.fetch_add (1);
    audioPassWake.request();
}

bool SelvaranPluginProcessor::acceptsHostMacroChange (int macroIndex, float value) noexcept
{
    // Outside the guard's time a change passes at once, without using up the stored value.
    if (! restoreGuardArmed.load() || ! juce::isPositiveAndBelow (macroIndex, PluginCore::numMacros))
        return true;

    // One change per macro is looked at: a later one is the host's own.
    const auto before = macroValuesBeforeRestore[(size_t) macroIndex].exchange (std::nanf (""));

    // With 0.2 stored, a host change to 0.2 is refused and one to 0.5 passes; a second 0.2 passes
    // too, since the first look left NaN. The small tolerance absorbs float rounding.
    return std::isnan (before) || std::abs (juce::jlimit (0.0f, 1.0f, value) - before) > 1.0e-6f;
}

void SelvaranPluginProcessor::deliverPendingMacroChange()
{
    juce::uint64 change = 0;

    for (;;)
    {
        // The sequence is read on both sides of the change, and a report in between starts the
        // loop again. A change stored but not yet counted may be delivered twice, which only
        // repeats a value; the latest one is not lost.
        const auto sequence = pendingMacroSequence.load();
        if (sequence == consumedMacroSequence.load())
            return;

        change = pendingMacroChange.load();

        if (pendingMacroSequence.load() == sequence)
        {
            consumedMacroSequence.store (sequence);
            break;
        }
    }

    const auto index = PackedChange::index (change);

    if (index >= 0 && index < (int) macroParameters.size() && macroParameters[(size_t) index] != nullptr)
    {
        auto& parameter = *macroParameters[(size_t) index];

        // Further moves of the same macro stay in its open gesture. Another macro closes that
        // gesture first, so no two are open together.
        if (index != openGestureMacroIndex.load())
        {
            endOpenMacroGesture();
            parameter.beginChangeGesture();
            openGestureMacroIndex = index;
        }

        // setValueNotifyingHost calls the parameter's setValue before it returns; the index is set
        // just for that time, so this change can be told from one the host makes.
        macroEchoIndex = index;
        parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, PackedChange::value (change)));
        macroEchoIndex = -1;

        // Each change renews the 300 ms hold and restarts the 50 ms timer, so a gesture ends
        // roughly 300 to 350 ms after the last move.
        lastMacroChangeTime = juce::Time::getMillisecondCounter();
        startTimer (macroGestureTimerMs);
    }
    // A change that arrived meanwhile waits for the next poll.
}

void SelvaranPluginProcessor::timerCallback()
{
    // The unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to
    // 10 gives 16.
    if (openGestureMacroIndex.load() >= 0
        && juce::Time::getMillisecondCounter() - lastMacroChangeTime.load() < macroGestureHoldMs)
        return;

    endOpenMacroGesture();
    stopTimer();
}

void SelvaranPluginProcessor::endOpenMacroGesture()
{
    // Taking the index and clearing it in one step means a second call finds -1 and does not end
    // the same gesture again.
    const auto open = openGestureMacroIndex.exchange (-1);

    if (open >= 0 && open < (int) macroParameters.size() && macroParameters[(size_t) open] != nullptr)
        macroParameters[(size_t) open]->endChangeGesture();
}
