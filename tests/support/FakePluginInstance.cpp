/*
 * Implements a hosted plug-in whose audio work is a replaceable function, with counters around the
 * calls the host makes. processBlock records the MIDI it was given, raises a fault flag, runs the
 * function and puts the flag back. A function that throws or crashes never gets that far, so the
 * flag stays up and later calls are counted as made after a fault. The factories at the end build
 * such functions, and some of them keep their state in the instance they are handed.
 */
#include "FakePluginInstance.h"

#include <stdexcept>
#include <thread>

namespace
{
    // Holds its value and call count in atomics, so one thread can read them while another sets
    // the parameter. Only setValue raises the count; the instance's quiet setter writes value
    // directly and leaves it alone.
    struct FakeParameter final : juce::HostedAudioProcessorParameter
    {
        FakeParameter (juce::String i, juce::String n) : id (std::move (i)), name (std::move (n)) {}

        float getValue() const override                         { return value; }
        void setValue (float v) override                        { value = v; ++setValueCalls; }
        float getDefaultValue() const override                  { return 0.5f; }
        juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
        juce::String getLabel() const override                  { return {}; }
        float getValueForText (const juce::String& t) const override { return t.getFloatValue(); }
        juce::String getParameterID() const override            { return id; }

        juce::String id, name;
        std::atomic<float> value { 0.5f };
        std::atomic<int> setValueCalls { 0 };
    };
}

// A count of zero adds no bus at all, so with no main inputs the side chain becomes the first
// input bus. Each with... call returns a changed copy, hence the reassignment.
juce::AudioProcessor::BusesProperties FakePluginInstance::makeBuses (int inputs, int outputs, int sideChainInputs)
{
        juce::AudioProcessor::BusesProperties buses;

        if (inputs > 0)
            buses = buses.withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (inputs), true);

        if (sideChainInputs > 0)
            buses = buses.withInput ("Sidechain", juce::AudioChannelSet::canonicalChannelSet (sideChainInputs), true);

        if (outputs > 0)
            buses = buses.withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (outputs), true);

        return buses;
}

// The base class is built before the members, so makeBuses reads o before it is moved into
// options.
FakePluginInstance::FakePluginInstance (Options o, ProcessFunction p)
    : juce::AudioPluginInstance (makeBuses (o.inputs, o.outputs, o.sideChainInputs)),
      options (std::move (o)),
      process (std::move (p))
{
    // The order fixes the indices the parameter helpers take: 0 is "Value", 1 is "Other", 2 is the
    // one without a name.
    addHostedParameter (std::make_unique<FakeParameter> ("value", "Value"));
    addHostedParameter (std::make_unique<FakeParameter> ("other", "Other"));
    addHostedParameter (std::make_unique<FakeParameter> ("unnamed", ""));
    // Reserved up front so that copying a block's MIDI in processBlock does not have to allocate
    // unless the events outgrow it.
    lastGivenMidi.ensureSize (65536);
}

FakePluginInstance::~FakePluginInstance()
{
    if (destroyedFlag != nullptr)
        *destroyedFlag = true;
}

void FakePluginInstance::noteCall()
{
    if (faultedOnce)
        ++callsAfterFault;
}

void FakePluginInstance::fillInPluginDescription (juce::PluginDescription& d) const
{
    // The same count as noteCall, written out because this method is const and noteCall is not;
    // callsAfterFault is mutable for this.
    if (faultedOnce)
        ++callsAfterFault;

    d.name = options.name;
    d.descriptiveName = options.descriptiveName.value_or (options.name);
    d.pluginFormatName = options.formatName;
    d.category = options.isInstrument ? "Synth" : "Effect";
    d.manufacturerName = options.manufacturer;
    d.version = options.version;
    d.fileOrIdentifier = "/fake/" + options.name;
    // Without a given id the name's hash serves, so two instances of the same name share an id.
    d.uniqueId = d.deprecatedUid = options.uniqueId.value_or (options.name.hashCode());
    d.isInstrument = options.isInstrument;
    // The side chain is left out: 2 main and 2 side-chain inputs are described as 2.
    d.numInputChannels = options.inputs;
    d.numOutputChannels = options.outputs;
}

void FakePluginInstance::prepareToPlay (double, int)
{
    noteCall();
    ++prepareCalls;
}

void FakePluginInstance::releaseResources()
{
    noteCall();
    ++releaseCalls;
}

void FakePluginInstance::reset()
{
    noteCall();
    ++resetCalls;

    if (onReset)
        onReset();
}

// processCalls goes up before the behaviour runs and blocksProcessed after it, so a block that
// faults is in the first count but not in the second. With no behaviour set, audio and MIDI pass
// through unchanged.
void FakePluginInstance::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    noteCall();
    ++processCalls;
    lastGivenMidi.clear();
    // A sample count of -1 takes all events to the end, at their own positions.
    lastGivenMidi.addEvents (midi, 0, -1, 0);

    // Marked before the behaviour runs: a faulting behaviour never returns.
    const auto wasFaulted = faultedOnce.load();
    faultedOnce = true;

    if (process)
        process (*this, audio, midi);

    // Puts back the earlier value, not false, so a good block after a fault does not wipe the
    // fault out. If call 1 throws and call 2 returns, the flag is still up and callsAfterFault is
    // 1.
    faultedOnce = wasFaulted;
    ++blocksProcessed;
}

void FakePluginInstance::getStateInformation (juce::MemoryBlock& block)
{
    noteCall();
    ++getStateCalls;
    // The whole state is the raw bytes of one int, which setStateInformation expects back at
    // exactly that size.
    block.replaceAll (&stateValue, sizeof (stateValue));
}

void FakePluginInstance::setStateInformation (const void* data, int size)
{
    noteCall();
    ++setStateCalls;

    // The hook runs before the copy, so it still sees the old stateValue.
    if (onSetState)
        onSetState();

    // Data of another size leaves stateValue as it was, though the call has been counted.
    if (size == (int) sizeof (stateValue))
        std::memcpy (&stateValue, data, sizeof (stateValue));
}

void FakePluginInstance::reportParameterChange (int index, float value)
{
    // setValueNotifyingHost goes through setValue before it tells the listeners, so
    // getSetValueCalls counts this change too. An index out of range gives null and does nothing.
    if (auto* parameter = getParameters()[index])
        parameter->setValueNotifyingHost (value);
}

float FakePluginInstance::getParameterValue (int index) const
{
    auto* parameter = dynamic_cast<FakeParameter*> (getParameters()[index]);
    // -1 marks an index without a parameter; it lies outside the usual 0 to 1 range of values.
    return parameter != nullptr ? parameter->value.load() : -1.0f;
}

void FakePluginInstance::setParameterValueQuietly (int index, float value)
{
    if (auto* parameter = dynamic_cast<FakeParameter*> (getParameters()[index]))
        parameter->value = value;
}

int FakePluginInstance::getSetValueCalls (int index) const
{
    auto* parameter = dynamic_cast<FakeParameter*> (getParameters()[index]);
    return parameter != nullptr ? parameter->setValueCalls.load() : -1;
}

//==============================================================================
FakePluginInstance::ProcessFunction FakePluginInstance::constant (float value)
{
    return [value] (FakePluginInstance&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), value, audio.getNumSamples());
        midi.clear();
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::gain (float factor)
{
    return [factor] (FakePluginInstance&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        audio.applyGain (factor);
        midi.clear();
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::echoMidi()
{
    return [] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer&) {};
}

FakePluginInstance::ProcessFunction FakePluginInstance::addNoteOnce (int note)
{
    return [note] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        // blocksProcessed goes up only after the behaviour returns, so it is 0 in the first block
        // and 1 in the second.
        if (self.blocksProcessed == 0)
        {
            // A note-on for channel 1 with velocity 100, placed at the block's first sample.
            const juce::uint8 bytes[] = { 0x90, (juce::uint8) note, 100 };
            midi.addEvent (bytes, 3, 0);
        }
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::emitEvents (std::function<void (juce::MidiBuffer&)> fill)
{
    return [fill] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        // Cleared first, so the output holds what fill adds and none of the incoming events.
        midi.clear();
        fill (midi);
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::throwing()
{
    return [] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer&)
    {
        throw std::runtime_error ("fake plug-in failure");
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::segfaulting()
{
    // Address 16 lies in the first page, which the system normally leaves unmapped, so the write
    // raises a fault. Volatile keeps the compiler from dropping a store that nothing reads.
    return [] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer&)
    {
        *reinterpret_cast<volatile int*> (uintptr_t { 16 }) = 1;
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::nanAt (int channel, int sample)
{
    return [channel, sample] (FakePluginInstance&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        midi.clear();
        // Channel and sample must lie inside the block's buffer, as setSample checks them only by
        // a debug assertion.
        audio.setSample (channel, sample, std::numeric_limits<float>::quiet_NaN());
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::sleeping (int milliseconds)
{
    return [milliseconds] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        midi.clear();
        // Holds up the calling thread for at least this long, with the audio left as it came.
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::heldNoteLevel (float level)
{
    return [level] (FakePluginInstance& self, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        for (const auto event : midi)
        {
            // The low four bits are the channel, so 0x93 counts as 0x90 and notes on all channels
            // are treated alike.
            const auto kind = event.data[0] & 0xf0;
            if (kind == 0x90 && event.numBytes >= 3 && event.data[2] > 0)
                self.noteHeld = true;
            else if (kind == 0x80 || (kind == 0x90 && event.numBytes >= 3 && event.data[2] == 0))
                self.noteHeld = false;
        }

        midi.clear();
        // Chosen after all events are read, so the last note event sets the level of the whole
        // block: a note-on at sample 100 also fills samples 0 to 99, and an on and off within one
        // block give silence. noteHeld lives in the instance and carries over to blocks without
        // events.
        const auto value = self.noteHeld ? level : 0.0f;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), value, audio.getNumSamples());
    };
}

FakePluginInstance::ProcessFunction FakePluginInstance::countAllNotesOff (std::atomic<int>& count)
{
    // Captured by reference, so the counter must outlive each copy of this function, the
    // instance's included.
    return [&count] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        for (const auto m : midi)
            if (m.getMessage().isAllNotesOff())
                ++count;
        midi.clear();
    };
}
