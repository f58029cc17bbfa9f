/*
 * Drives whole processors block by block with fake hosted plug-ins, and compares the MIDI, audio,
 * queues and timing figures that come out with expected values. MIDI is turned into
 * position-and-bytes records, so an exact comparison takes one equality check. The helpers build a
 * processor, prepare it and then run blocks, and state carries over from one block to the next, so
 * the order of blocks within a test matters. Later sections cover the extension hooks, the MIDI
 * handed to the host, the block timings and the fixed properties of both variants. The timing
 * tests can swap in a scripted clock with static state, which must be cleared before use.
 */
#include "engine/PluginProcessor.h"
#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    using TestAudioFormat::sampleRate;
    // Valid sample positions in a full block are 0 to 63, so an event at 64 is the first one
    // outside it.
    constexpr int processorBlockSize = 64;

    // One MIDI event reduced to what the tests compare: where it sits in the block and its raw
    // bytes. The bytes are owned copies, so a record outlives the buffer it came from.
    struct ProcessorEvent
    {
        int position;
        std::vector<juce::uint8> bytes;

        bool operator== (const ProcessorEvent& other) const { return position == other.position && bytes == other.bytes; }
        // Orders by position first and by bytes second, so events that share a position still sort
        // the same way in each run.
        bool operator< (const ProcessorEvent& other) const
        {
            return position != other.position ? position < other.position : bytes < other.bytes;
        }
    };

    // Lets a failed expectation print readable events. A note on for channel 1, note 60, velocity
    // 100 at position 0 prints as "@0 [90 3c 64]". Output stops after 8 bytes and gives the total
    // instead, which keeps a long sysex from flooding the log.
    std::ostream& operator<< (std::ostream& os, const ProcessorEvent& e)
    {
        os << "@" << e.position << " [";
        // The cast to int matters because a juce::uint8 would print as a character. Going back to
        // decimal after each byte keeps the byte count below from coming out in hex.
        for (size_t i = 0; i < e.bytes.size() && i < 8; ++i)
            os << (i > 0 ? " " : "") << std::hex << (int) e.bytes[i] << std::dec;
        if (e.bytes.size() > 8)
            os << " ... (" << e.bytes.size() << " bytes)";
        return os << "]";
    }

    std::vector<ProcessorEvent> processorEventsOf (const juce::MidiBuffer& midi)
    {
        std::vector<ProcessorEvent> events;
        // Each event points into the buffer's own storage, so its bytes are copied before the
        // buffer can change or go away.
        for (const auto m : midi)
            events.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
        return events;
    }

    // Takes the position from the argument and ignores the message's own time stamp. Both sides of
    // a comparison therefore have to state the position openly.
    ProcessorEvent event (int position, const juce::MidiMessage& m)
    {
        return { position, std::vector<juce::uint8> (m.getRawData(), m.getRawData() + m.getRawDataSize()) };
    }

    // Written out here rather than taken from the engine, so a wrong set shows.
    std::vector<ProcessorEvent> processorControllerReleases()
    {
        std::vector<ProcessorEvent> events;
        // Gives 16 channels times 6 controllers, so 96 events, each with value 0 at position 0.
        // The order of the controllers in the list has no effect because the result is sorted, and
        // callers sort the processor's output to match.
        for (int channel = 1; channel <= 16; ++channel)
            for (int controller : { 64, 66, 67, 121, 123, 120 })
                events.push_back (event (0, juce::MidiMessage::controllerEvent (channel, controller, 0)));
        std::sort (events.begin(), events.end());
        return events;
    }

    // Works on a copy, so the caller's list keeps its order. Used where a test cares about which
    // events came out and not about the order of those sharing a position.
    std::vector<ProcessorEvent> sorted (std::vector<ProcessorEvent> events)
    {
        std::sort (events.begin(), events.end());
        return events;
    }

    std::unique_ptr<FakePluginInstance> makeProcessorFake (const char* name, bool instrument, FakePluginInstance::ProcessFunction fn)
    {
        FakePluginInstance::Options options;
        options.name = name;
        options.isInstrument = instrument;
        return std::make_unique<FakePluginInstance> (options, std::move (fn));
    }

    // Channel 2 and note 72 appear nowhere in the host input, so this note cannot be mistaken for
    // an echo. Position 3 falls between the host events at 0 and 10, which makes a merged and
    // sorted list run 0, 3, 10.
    const juce::MidiMessage generatedNote = juce::MidiMessage::noteOn (2, 72, (juce::uint8) 90);
    constexpr int generatedNotePosition = 3;

    // An effect that drops its input MIDI and plays one note each block.
    std::unique_ptr<FakePluginInstance> makeGenerator()
    {
        return makeProcessorFake ("Generator", false, FakePluginInstance::emitEvents ([] (juce::MidiBuffer& m)
        {
            m.addEvent (generatedNote, generatedNotePosition);
        }));
    }

    // Host input: two events inside a 64-sample block and one just past it.
    juce::MidiBuffer processorHostInput()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20), 10);
        midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), processorBlockSize);
        return midi;
    }

    // What is left of processorHostInput once the event at position 64 is cut off. The two
    // functions must be changed together.
    std::vector<ProcessorEvent> hostInputInRange()
    {
        return { event (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)),
                 event (10, juce::MidiMessage::controllerEvent (1, 1, 20)) };
    }

    struct ProcessorBlock
    {
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;

        explicit ProcessorBlock (int samples = processorBlockSize, juce::MidiBuffer input = {}) : audio (2, samples), midi (std::move (input))
        {
            // A sized juce::AudioBuffer starts with undefined contents, so it is silenced to give
            // each block the same audio.
            audio.clear();
        }
    };

    // The processor rewrites the MIDI buffer in place, so the events returned are what it left
    // there for its caller. With samples set to 0 the block has two channels of no length.
    std::vector<ProcessorEvent> runProcessor (SelvaranPluginProcessor& p, juce::MidiBuffer input = {}, int samples = processorBlockSize)
    {
        ProcessorBlock block (samples, std::move (input));
        p.processBlock (block.audio, block.midi);
        return processorEventsOf (block.midi);
    }

    // Empties the monitor queue and hands back its messages in order. The checks inside the loop
    // do not stop it, so one bad entry is reported and the rest are still collected.
    std::vector<juce::MidiMessage> drainMonitor (SelvaranPluginProcessor& p)
    {
        std::vector<juce::MidiMessage> messages;
        for (const auto& e : p.drainMonitorFifo())
        {
            EXPECT_TRUE (e.valid);
            EXPECT_EQ (e.source, "Host MIDI");
            messages.push_back (e.message);
        }
        return messages;
    }

    // Pops until the ring reports that it is empty and returns how many entries came out. Leaving
    // out as null just counts and discards them.
    int popAllControllers (SelvaranPluginProcessor& p, std::vector<SelvaranPluginProcessor::ControllerEvent>* out = nullptr)
    {
        int count = 0;
        SelvaranPluginProcessor::ControllerEvent e;
        while (p.popControllerEvent (e))
        {
            EXPECT_TRUE (e.valid);
            if (out != nullptr)
                out->push_back (e);
            ++count;
        }
        return count;
    }

    // googletest builds a new fixture for each test, so each one starts with its own processor,
    // and SetUp prepares it before the first block.
    class ProcessorRings : public ::testing::Test
    {
    protected:
        SelvaranPluginProcessor processor { Variant::plugin };

        void SetUp() override { processor.prepareToPlay (sampleRate, processorBlockSize); }
    };
}

//==============================================================================
TEST_F (ProcessorRings, ControllerRingKeepsOneSlotFreeAndWraps)
{
    juce::MidiBuffer input;
    // All 128 events share position 0, so they keep the order in which they were added. The value
    // falls as the number rises, controller 5 carrying 122 for example, so an entry with mixed-up
    // fields would show.
    for (int cc = 0; cc < 128; ++cc)
        input.addEvent (juce::MidiMessage::controllerEvent (1 + cc % 16, cc, 127 - cc), 0);

    runProcessor (processor, input);

    std::vector<SelvaranPluginProcessor::ControllerEvent> popped;
    ASSERT_EQ (popAllControllers (processor, &popped), 127);

    // Numbers 0 to 126 come back, so the event that found no room was the last one, controller
    // 127. A full ring drops the newest entry and does not overwrite the oldest.
    for (int i = 0; i < 127; ++i)
    {
        EXPECT_EQ (popped[(size_t) i].controllerNumber, i);
        EXPECT_EQ (popped[(size_t) i].value, 127 - i);
    }

    // A pop from an empty ring must return false and leave the caller's controller number as it
    // was, so the fields start with recognisable values.
    SelvaranPluginProcessor::ControllerEvent untouched { 5, 6, false };
    EXPECT_FALSE (processor.popControllerEvent (untouched));
    EXPECT_EQ (untouched.controllerNumber, 5);

    // Drained: the ring takes a full load again, across its end.
    for (int round = 0; round < 3; ++round)
    {
        // The first load put 127 entries through the ring, and the rounds bring the total to 227,
        // 327 and 427. If the ring has 128 slots, as the limit of 127 suggests, each round crosses
        // its end once, at 128, 256 and 384.
        SCOPED_TRACE (round);
        juce::MidiBuffer more;
        // Halving the index puts two events on each position and keeps the last one at 49, inside
        // the 64-sample block.
        for (int i = 0; i < 100; ++i)
            more.addEvent (juce::MidiMessage::controllerEvent (3, i, i), i / 2);
        runProcessor (processor, more);

        popped.clear();
        ASSERT_EQ (popAllControllers (processor, &popped), 100);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ (popped[(size_t) i].controllerNumber, i);
    }
}

TEST_F (ProcessorRings, OnlyControllersReachTheControllerRing)
{
    // The two controllers sit at positions 1 and 5 with other channel messages around them. The
    // pops must skip those and still return 7 before 64.
    juce::MidiBuffer input;
    input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    input.addEvent (juce::MidiMessage::controllerEvent (3, 7, 100), 1);
    input.addEvent (juce::MidiMessage::pitchWheel (3, 9000), 2);
    input.addEvent (juce::MidiMessage::programChange (4, 5), 3);
    input.addEvent (juce::MidiMessage::channelPressureChange (4, 50), 4);
    input.addEvent (juce::MidiMessage::controllerEvent (16, 64, 127), 5);

    runProcessor (processor, input);

    std::vector<SelvaranPluginProcessor::ControllerEvent> popped;
    ASSERT_EQ (popAllControllers (processor, &popped), 2);
    EXPECT_EQ (popped[0].controllerNumber, 7);
    EXPECT_EQ (popped[0].value, 100);
    EXPECT_EQ (popped[1].controllerNumber, 64);
    EXPECT_EQ (popped[1].value, 127);

    // Every event goes to the monitor, controllers included.
    EXPECT_EQ (drainMonitor (processor).size(), 6u);
}

TEST_F (ProcessorRings, MonitorRingKeepsOneSlotFreeAndWraps)
{
    juce::MidiBuffer input;
    // Spreads 512 notes over 64 positions, 8 on each. The buffer then holds them by position, so
    // the notes for i = 0, 64, 128 and so on come first.
    for (int i = 0; i < 512; ++i)
        input.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 1), i % processorBlockSize);

    runProcessor (processor, input);

    auto messages = drainMonitor (processor);
    ASSERT_EQ (messages.size(), 511u);
    EXPECT_TRUE (drainMonitor (processor).empty());

    // The buffer orders by position, so the expected order is rebuilt the same way.
    const auto expected = processorEventsOf (input);
    // Runs over the 511 messages that were kept, while the expected list has 512. Matching from
    // the front shows that the one dropped is the last in buffer order.
    for (size_t i = 0; i < messages.size(); ++i)
    {
        SCOPED_TRACE (i);
        // The monitor carries the sample position in the message's time stamp, which is why it is
        // turned back into a position here.
        EXPECT_EQ (event ((int) messages[i].getTimeStamp(), messages[i]), expected[i]);
    }

    // After the first 511 entries, three loads of 300 bring the running total to 1411. The ring is
    // drained each time, so all 300 must fit wherever the load happens to start.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        juce::MidiBuffer more;
        for (int i = 0; i < 300; ++i)
            more.addEvent (juce::MidiMessage::noteOff (2, i % 128), i % processorBlockSize);
        runProcessor (processor, more);

        messages = drainMonitor (processor);
        ASSERT_EQ (messages.size(), 300u);
        // The first load held note ons alone, so a note off at the front shows that nothing from
        // it is left over.
        EXPECT_TRUE (messages.front().isNoteOff());
        EXPECT_TRUE (drainMonitor (processor).empty());
    }
}

TEST_F (ProcessorRings, MonitorTakesMessagesUpTo1024Bytes)
{
    struct Case { int totalBytes; bool queued; };
    // The limit sits between 1024 and 1025 bytes, so both sides of it are tested, along with short
    // messages and one well past it.
    const std::vector<Case> cases { { 1, true }, { 3, true }, { 1024, true }, { 1025, false }, { 2000, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.totalBytes);

        juce::MidiBuffer input;
        std::vector<juce::uint8> bytes;

        if (c.totalBytes == 1)
        {
            bytes = { 0xf8 }; // clock
        }
        else if (c.totalBytes == 3)
        {
            bytes = { 0x93, 64, 99 };
        }
        else
        {
            // The two bytes taken off are the sysex start and end markers that createSysExMessage
            // adds, so 1024 bytes in total need a payload of 1022. The ASSERT below checks that
            // sum.
            std::vector<juce::uint8> payload ((size_t) c.totalBytes - 2);
            // Sysex data bytes must stay below 128, because a higher value would read as a status
            // byte.
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = (juce::uint8) (i % 128);
            const auto sysex = juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size());
            ASSERT_EQ (sysex.getRawDataSize(), c.totalBytes);
            bytes.assign (sysex.getRawData(), sysex.getRawData() + sysex.getRawDataSize());
        }

        input.addEvent (bytes.data(), (int) bytes.size(), 17);
        // A dropped message must not hold up the ones after it.
        input.addEvent (juce::MidiMessage::noteOn (5, 10, (juce::uint8) 11), 40);

        runProcessor (processor, input);
        const auto messages = drainMonitor (processor);

        // The note at position 40 gets through in each case. A queued message makes two entries,
        // and a dropped one leaves the note alone, so the checks on back() hold either way.
        ASSERT_EQ (messages.size(), c.queued ? 2u : 1u);
        if (c.queued)
        {
            // The extra parentheses are needed because the preprocessor does not treat braces as
            // grouping. Without them the comma in the initialiser would split the macro's
            // arguments.
            EXPECT_EQ (event ((int) messages[0].getTimeStamp(), messages[0]), (ProcessorEvent { 17, bytes }));
        }
        EXPECT_DOUBLE_EQ (messages.back().getTimeStamp(), 40.0);
        EXPECT_TRUE (messages.back().isNoteOn());
    }
}

//==============================================================================
namespace
{
    // Logs the order of the hooks and keeps what each one was given. Each block overwrites the
    // seen values, so they describe the latest block, while the log keeps growing.
    struct RecordingExtension final : SelvaranPluginProcessor::StandaloneAudioExtension
    {
        explicit RecordingExtension (SelvaranPluginProcessor& p) : processor (p) {}

        void prepare (double rate, int size) override
        {
            log.push_back ("prepare");
            preparedRate = rate;
            preparedSize = size;
            // Read during the call itself, so the test learns whether the engine was ready by the
            // time the extension was prepared. A check after prepareToPlay returns could not tell.
            engineWasPrepared = processor.getPluginCore().isPrepared();
        }

        void processMidiInput (juce::MidiBuffer& inputCopy) override
        {
            log.push_back ("midiIn");
            seenInput = processorEventsOf (inputCopy);
        }

        void processMidiOutput (juce::MidiBuffer& midi) override
        {
            log.push_back ("midiOut");
            seenOutput = processorEventsOf (midi);
        }

        void processAudioOutput (juce::AudioBuffer<float>& buffer) override
        {
            log.push_back ("audioOut");
            // An empty buffer has no sample to read, so -1 stands in for it.
            seenAudioSample = buffer.getNumSamples() > 0 ? buffer.getSample (0, 0) : -1.0f;
        }

        void release() override { log.push_back ("release"); }

        SelvaranPluginProcessor& processor;
        std::vector<std::string> log;
        double preparedRate = 0;
        int preparedSize = 0;
        bool engineWasPrepared = false;
        std::vector<ProcessorEvent> seenInput, seenOutput;
        float seenAudioSample = 0;
    };
}

TEST (ProcessorExtension, IsCalledAroundTheEngineInOrder)
{
    for (auto variant : { Variant::standalone, Variant::plugin })
    {
        SCOPED_TRACE (variant == Variant::plugin ? "plugin" : "standalone");

        SelvaranPluginProcessor processor (variant);
        RecordingExtension extension (processor);
        processor.setStandaloneAudioExtension (&extension);

        auto& core = processor.getPluginCore();
        TestHelpers::placeInSelectedTab (core, makeGenerator());
        // The second tab writes to the same log as the extension, which places the engine's run
        // among the hooks. It clears its MIDI so that the generator's note is the one event
        // expected at the output.
        TestHelpers::addTabWith (core, makeProcessorFake ("Gain", false, [&extension] (FakePluginInstance&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            extension.log.push_back ("engine");
            audio.applyGain (2.0f);
            midi.clear();
        }));

        // What reaches the host must not change what the extension sees.
        processor.setSendGeneratedMidiToHost (false);

        processor.prepareToPlay (sampleRate, processorBlockSize);
        EXPECT_TRUE (extension.engineWasPrepared);
        EXPECT_EQ (extension.preparedRate, sampleRate);
        EXPECT_EQ (extension.preparedSize, processorBlockSize);

        for (int i = 0; i < 2; ++i)
        {
            ProcessorBlock block (processorBlockSize, processorHostInput());
            // The second tab doubles the audio, so 0.25 going in must read 0.5 in the audio hook.
            // A reading of 0.25 would mean the hook ran before the engine.
            block.audio.setSample (0, 0, 0.25f);
            processor.processBlock (block.audio, block.midi);

            // The host event at position 64 is missing here, so input past the block is cut before
            // the extension sees it.
            EXPECT_EQ (extension.seenInput, hostInputInRange());
            EXPECT_EQ (extension.seenOutput, (std::vector<ProcessorEvent> { event (generatedNotePosition, generatedNote) }));
            EXPECT_FLOAT_EQ (extension.seenAudioSample, 0.5f);
        }

        processor.releaseResources();

        // Preparing and releasing happen once each, and the four middle steps repeat for each of
        // the two blocks.
        const std::vector<std::string> expected { "prepare",
                                                  "midiIn", "engine", "midiOut", "audioOut",
                                                  "midiIn", "engine", "midiOut", "audioOut",
                                                  "release" };
        EXPECT_EQ (extension.log, expected);
    }
}

TEST (ProcessorExtension, ZeroSampleBlockStillQueuesAndCallsTheExtension)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    RecordingExtension extension (processor);
    processor.setStandaloneAudioExtension (&extension);
    processor.prepareToPlay (sampleRate, processorBlockSize);

    // A block with no samples has no valid position, so even events at 0 fall outside it. They
    // must not reach the extension or the output, yet both queues still receive them: one
    // controller entry and two monitor entries.
    juce::MidiBuffer input;
    input.addEvent (juce::MidiMessage::controllerEvent (2, 11, 33), 0);
    input.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 70), 0);

    // Starts with a marker event, so an empty list afterwards proves that the hook ran and
    // replaced it. A list that began empty would prove nothing.
    extension.seenInput = { ProcessorEvent { 99, {} } };
    const auto output = runProcessor (processor, input, 0);

    EXPECT_EQ (extension.log, (std::vector<std::string> { "prepare", "midiIn", "midiOut", "audioOut" }));
    EXPECT_TRUE (extension.seenInput.empty());
    EXPECT_TRUE (output.empty());

    std::vector<SelvaranPluginProcessor::ControllerEvent> popped;
    ASSERT_EQ (popAllControllers (processor, &popped), 1);
    EXPECT_EQ (popped[0].controllerNumber, 11);
    EXPECT_EQ (popped[0].value, 33);
    EXPECT_EQ (drainMonitor (processor).size(), 2u);
}

//==============================================================================
namespace
{
    std::unique_ptr<SelvaranPluginProcessor> preparedWithGenerator (Variant variant)
    {
        auto p = std::make_unique<SelvaranPluginProcessor> (variant);
        TestHelpers::placeInSelectedTab (p->getPluginCore(), makeGenerator());
        p->prepareToPlay (sampleRate, processorBlockSize);
        return p;
    }

    class ProcessorHostMidi : public ::testing::Test
    {
    protected:
        // Must stay declared before the reference below, because members are initialised in the
        // order of their declaration and the reference is bound through this pointer.
        std::unique_ptr<SelvaranPluginProcessor> owned = preparedWithGenerator (Variant::plugin);
        SelvaranPluginProcessor& processor = *owned;
    };
}

TEST (ProcessorHostMidiOptions, DecideWhatTheHostGets)
{
    const auto generated = event (generatedNotePosition, generatedNote);
    const auto input = hostInputInRange();

    struct Case
    {
        const char* name;
        bool send, thru;
        bool releasesFirst; // an option changed, so the next block is the release set
        std::vector<ProcessorEvent> expected;
    };

    // The first case repeats the defaults, so no option changes and no release set is due. The
    // others change at least one option and lose their first block to the release set. With both
    // options on, the merged events run at positions 0, 3 and 10.
    const std::vector<Case> cases {
        { "defaults: send on, thru off", true, false, false, { generated } },
        { "send off, thru off", false, false, true, {} },
        { "send off, thru on", false, true, true, input },
        { "send on, thru on", true, true, true, sorted ({ generated, input[0], input[1] }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto owned = preparedWithGenerator (Variant::plugin);
        auto& p = *owned;

        p.setSendGeneratedMidiToHost (c.send);
        p.setMidiThruEnabled (c.thru);

        // On a change this block carries the 96 releases and nothing else. The generated note and
        // the host input are both held back from it, whatever the new options say.
        const auto first = runProcessor (p, processorHostInput());
        if (c.releasesFirst)
            EXPECT_EQ (sorted (first), processorControllerReleases());
        else
            EXPECT_EQ (sorted (first), c.expected);

        // Two further blocks show that the release set is sent once and that the new options then
        // stay in force.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (sorted (runProcessor (p, processorHostInput())), c.expected);
    }
}

TEST_F (ProcessorHostMidi, RepeatingTheCurrentOptionChangesNothing)
{
    // Both values match the defaults, so the very next block must carry the generated note.
    // Setting an option to the value it already has must not ask for releases.
    processor.setSendGeneratedMidiToHost (true);
    processor.setMidiThruEnabled (false);

    EXPECT_EQ (runProcessor (processor, processorHostInput()), (std::vector<ProcessorEvent> { event (generatedNotePosition, generatedNote) }));
}

TEST_F (ProcessorHostMidi, TogglingBackAndForthStillSendsTheReleaseSet)
{
    // The option ends where it began, so comparing its value from block to block would miss the
    // change. The request for releases has to be remembered when the setter is called.
    processor.setMidiThruEnabled (true);
    processor.setMidiThruEnabled (false);

    EXPECT_EQ (sorted (runProcessor (processor, processorHostInput())), processorControllerReleases());
    EXPECT_EQ (runProcessor (processor, processorHostInput()), (std::vector<ProcessorEvent> { event (generatedNotePosition, generatedNote) }));
}

TEST (ProcessorHostMidiStateChange, SendsOnlyTheReleaseSet)
{
    struct Case
    {
        const char* name;
        // Applied to a processor that is already running, between two blocks.
        std::function<void (SelvaranPluginProcessor&)> cause;
    };

    const std::vector<Case> cases {
        { "sound off", [] (SelvaranPluginProcessor& p) { p.getPluginCore().requestSoundOff(); } },
        { "panic", [] (SelvaranPluginProcessor& p) { p.getPluginCore().queueMidiPanic(); } },
        { "tab faults", [] (SelvaranPluginProcessor& p)
          {
              // The guard lives until the lambda returns, so the tab is added while it is held and
              // the next block runs after it has gone.
              const TestHelpers::ScopedProcessingSuspended suspended (p);
              TestHelpers::addTabWith (p.getPluginCore(), makeProcessorFake ("Thrower", false, FakePluginInstance::throwing()));
          } },
        { "hosted panic", [] (SelvaranPluginProcessor& p)
          {
              // One block of mostly releases from a hosted plug-in, then silence.
              auto fired = std::make_shared<bool> (false);
              const TestHelpers::ScopedProcessingSuspended suspended (p);
              TestHelpers::addTabWith (p.getPluginCore(), makeProcessorFake ("Panicker", false,
                  FakePluginInstance::emitEvents ([fired] (juce::MidiBuffer& m)
                  {
                      // std::exchange returns the old value, so the first call goes on and sets
                      // the flag, and later calls leave without adding events. The flag is held by
                      // shared pointer, so copies of this lambda use the same one and it outlives
                      // the setup function.
                      if (std::exchange (*fired, true))
                          return;
                      // 80 note offs and 20 note ons make 100 events in one block. None of them
                      // may reach the host, since the test expects that block to hold the release
                      // set alone.
                      for (int i = 0; i < 80; ++i)
                          m.addEvent (juce::MidiMessage::noteOff (1, i), 0);
                      for (int i = 0; i < 20; ++i)
                          m.addEvent (juce::MidiMessage::noteOn (1, i, (juce::uint8) 100), 0);
                  })));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto owned = preparedWithGenerator (Variant::plugin);
        auto& p = *owned;
        p.setMidiThruEnabled (true);
        // Turning thru on asks for a release set of its own. This block uses it up, so a release
        // set seen after the cause must come from the cause.
        runProcessor (p);

        c.cause (p);
        EXPECT_EQ (sorted (runProcessor (p, processorHostInput())), processorControllerReleases());

        // Back to normal: generated MIDI plus the echoed input.
        const auto generated = event (generatedNotePosition, generatedNote);
        const auto input = hostInputInRange();
        EXPECT_EQ (sorted (runProcessor (p, processorHostInput())), sorted ({ generated, input[0], input[1] }));
    }
}

TEST_F (ProcessorHostMidi, ZeroSampleBlockKeepsAToggleForTheNextBlockWithSamples)
{
    processor.setMidiThruEnabled (true);

    // A block without samples returns nothing and must not use up the pending release set. Two in
    // a row show that the request survives more than one of them.
    EXPECT_TRUE (runProcessor (processor, processorHostInput(), 0).empty());
    EXPECT_TRUE (runProcessor (processor, processorHostInput(), 0).empty());
    EXPECT_EQ (sorted (runProcessor (processor, processorHostInput())), processorControllerReleases());

    const auto generated = event (generatedNotePosition, generatedNote);
    const auto input = hostInputInRange();
    EXPECT_EQ (sorted (runProcessor (processor, processorHostInput())), sorted ({ generated, input[0], input[1] }));
}

TEST (ProcessorStandalone, ReturnsTheEngineOutputUnchanged)
{
    auto owned = preparedWithGenerator (Variant::standalone);
    auto& processor = *owned;

    // A core with no processor around it, set up with the same generator, gives the reference
    // output.
    PluginCore bare;
    TestHelpers::placeInSelectedTab (bare, makeGenerator());
    bare.prepareToPlay (sampleRate, processorBlockSize);

    // Options that would drop the generated note and echo the input in the plug-in.
    processor.setSendGeneratedMidiToHost (false);
    processor.setMidiThruEnabled (true);
    // Takes up the block right after the option changes, where the plug-in variant would send its
    // release set. The bare core can stay one block behind because the generator plays the same
    // note in each block.
    runProcessor (processor);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        ProcessorBlock reference (processorBlockSize, processorHostInput());
        bare.processBlock (reference.audio, reference.midi, nullptr);

        const auto output = runProcessor (processor, processorHostInput());
        EXPECT_EQ (output, processorEventsOf (reference.midi));
        EXPECT_EQ (output, (std::vector<ProcessorEvent> { event (generatedNotePosition, generatedNote) }));
    }
}

//==============================================================================
TEST (ProcessorTiming, TwelveMillisecondBlocksRaiseTheFiveAndTenMillisecondCounters)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    // A sleep of 12 ms lands above the 5 and 10 ms bounds and, barring a long oversleep, below the
    // 20 ms one.
    TestHelpers::placeInSelectedTab (processor.getPluginCore(), makeProcessorFake ("Slow", false, FakePluginInstance::sleeping (12)));
    processor.prepareToPlay (sampleRate, processorBlockSize);
    const auto& stats = processor.getRuntimeStats();

    constexpr int blocks = 3;
    int observedAtLeast20 = 0;

    for (int i = 0; i < blocks; ++i)
    {
        runProcessor (processor);
        const auto outer = stats.lastOuterTimeUs.load();
        EXPECT_GE (outer, 12000);
        EXPECT_GE (stats.lastCoreTimeUs.load(), 12000);
        EXPECT_LE (stats.lastCoreTimeUs.load(), outer);
        // Each block here is slow, so the figures kept for the last slow block must equal those of
        // the block that just ran.
        EXPECT_EQ (stats.lastSlowOuterTimeUs.load(), outer);
        EXPECT_EQ (stats.lastSlowCoreTimeUs.load(), stats.lastCoreTimeUs.load());
        EXPECT_EQ (stats.lastSlowPostCoreTimeUs.load(), stats.lastPostCoreTimeUs.load());
        observedAtLeast20 += outer >= 20000 ? 1 : 0;
    }

    EXPECT_EQ (stats.blocksAtLeast5ms.load(), blocks);
    EXPECT_EQ (stats.blocksAtLeast10ms.load(), blocks);
    // A loaded machine may oversleep past 20 ms; the counter must agree with what was measured.
    EXPECT_EQ (stats.blocksAtLeast20ms.load(), observedAtLeast20);
    EXPECT_GE (stats.maxOuterTimeUs.load(), 12000);
    EXPECT_EQ (stats.processCallsStarted.load(), blocks);
    EXPECT_EQ (stats.processCallsCompleted.load(), blocks);
}

namespace
{
    // A clock for the block timings that reads what the test wrote: a
    // block reads it at its start, before and after the engine, and at its
    // end.
    struct WrittenClock
    {
        // The processor is given a plain function to call, which can carry no object with it, so
        // the readings and the index are static. They last from one test to the next until clear()
        // is called.
        static inline std::vector<juce::int64> readings;
        static inline size_t next = 0;

        static juce::int64 ticks() noexcept
        {
            // Gives 0 once the readings run out, which keeps the index in range.
            return next < readings.size() ? readings[next++] : 0;
        }

        // One block: 100 us before the engine, the engine's time, then the
        // rest up to the outer time.
        static void writeBlock (int outerUs, int coreUs)
        {
            // Turns microseconds into clock ticks. Multiplying before dividing keeps the precision
            // that whole-number division would lose: at 10,000,000 ticks per second, 5000 us gives
            // 50,000 ticks.
            const auto at = [] (int us) { return juce::Time::getHighResolutionTicksPerSecond() * us / 1000000; };
            // The first block starts at 1000 us and later ones 50 us after the previous end, so
            // time moves forward across blocks.
            const auto start = readings.empty() ? at (1000) : readings.back() + at (50);
            // writeBlock (200, 100) as the first block reads 1000, 1100, 1200 and 1200 us: 100
            // before the engine, 100 in it and none after. The outer time must be at least the
            // engine's time plus 100, or the last reading would go backwards.
            readings.insert (readings.end(), { start, start + at (100), start + at (100 + coreUs), start + at (outerUs) });
        }

        static void clear()
        {
            readings.clear();
            next = 0;
        }
    };

    std::unique_ptr<SelvaranPluginProcessor> preparedWithGain()
    {
        auto processor = std::make_unique<SelvaranPluginProcessor> (Variant::standalone);
        TestHelpers::placeInSelectedTab (processor->getPluginCore(), makeProcessorFake ("Gain", false, FakePluginInstance::gain (0.5f)));
        processor->prepareToPlay (sampleRate, processorBlockSize);
        return processor;
    }
}

// Blocks under 5 ms, as the written clock times them; then on the real
// clock, whatever the machine's load, each counter agrees with the time
// the block took.
TEST (ProcessorTiming, FastBlocksRaiseNoSlowCounter)
{
    {
        auto processor = preparedWithGain();
        const auto& stats = processor->getRuntimeStats();
        // Clearing comes before the clock is installed, so the block's first reading is the first
        // one written below.
        WrittenClock::clear();
        processor->setTimingClock (&WrittenClock::ticks);

        // 4999 is the largest whole microsecond count under the 5 ms bound. The times rise, so the
        // maximum is also the last one.
        for (const auto outerUs : { 200, 1500, 4999 })
        {
            WrittenClock::writeBlock (outerUs, 100);
            runProcessor (*processor);
            EXPECT_EQ (stats.lastOuterTimeUs.load(), outerUs);
        }

        EXPECT_EQ (WrittenClock::next, WrittenClock::readings.size()) << "a block read the clock more or fewer times";
        EXPECT_EQ (stats.maxOuterTimeUs.load(), 4999);
        EXPECT_EQ (stats.blocksAtLeast5ms.load(), 0);
        EXPECT_EQ (stats.blocksAtLeast10ms.load(), 0);
        EXPECT_EQ (stats.blocksAtLeast20ms.load(), 0);
        // No block reached 5 ms, so the record of the last slow block keeps its starting value of
        // 0.
        EXPECT_EQ (stats.lastSlowOuterTimeUs.load(), 0);
    }

    // A second processor, left on its default clock and with its counters at zero. Real times
    // cannot be predicted, so the loop works out the expected counts from the times the processor
    // itself reports.
    auto processor = preparedWithGain();
    const auto& stats = processor->getRuntimeStats();
    int atLeast5 = 0;
    juce::int32 lastSlow = 0;

    for (int i = 0; i < 20; ++i)
    {
        runProcessor (*processor);
        const auto outer = stats.lastOuterTimeUs.load();
        EXPECT_LE (stats.lastCoreTimeUs.load(), outer);

        if (outer >= 5000)
        {
            ++atLeast5;
            // Changes on slow blocks alone. A fast block that follows must leave the stored slow
            // time as it was, which the check below repeats for each block.
            lastSlow = outer;
        }

        EXPECT_EQ (stats.blocksAtLeast5ms.load(), atLeast5) << "block " << i << ", " << outer << " us";
        EXPECT_EQ (stats.lastSlowOuterTimeUs.load(), lastSlow) << "block " << i;
    }
}

// Each counter from its own bound up, and the slow block's times kept.
TEST (ProcessorTiming, EachSlowCounterStartsAtItsBound)
{
    struct Case
    {
        int outerUs;
        int atLeast5, atLeast10, atLeast20;
    };

    // Each bound is tested at its exact value and one microsecond below. The counters add up and
    // do not exclude each other, so a block of 20000 us raises all three.
    const Case cases[] {
        { 4999, 0, 0, 0 },
        { 5000, 1, 0, 0 },
        { 9999, 1, 0, 0 },
        { 10000, 1, 1, 0 },
        { 19999, 1, 1, 0 },
        { 20000, 1, 1, 1 },
        { 250000, 1, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outerUs);
        // A new processor for each case keeps the counters at 0 or 1 and stops a slow time from an
        // earlier case being taken for this one.
        auto processor = preparedWithGain();
        const auto& stats = processor->getRuntimeStats();
        WrittenClock::clear();
        processor->setTimingClock (&WrittenClock::ticks);

        // Whole-number halving gives 2499 for 4999. With the 100 us before the engine, that leaves
        // 4999 - 100 - 2499 = 2400 us after it.
        const auto coreUs = c.outerUs / 2;
        WrittenClock::writeBlock (c.outerUs, coreUs);
        runProcessor (*processor);

        EXPECT_EQ (stats.lastOuterTimeUs.load(), c.outerUs);
        EXPECT_EQ (stats.lastCoreTimeUs.load(), coreUs);
        EXPECT_EQ (stats.lastPostCoreTimeUs.load(), c.outerUs - 100 - coreUs);
        EXPECT_EQ (stats.blocksAtLeast5ms.load(), c.atLeast5);
        EXPECT_EQ (stats.blocksAtLeast10ms.load(), c.atLeast10);
        EXPECT_EQ (stats.blocksAtLeast20ms.load(), c.atLeast20);
        // The slow record starts at the 5 ms bound, so the 5 ms count also tells whether this
        // block should have been kept.
        EXPECT_EQ (stats.lastSlowOuterTimeUs.load(), c.atLeast5 == 1 ? c.outerUs : 0);
        EXPECT_EQ (stats.lastSlowCoreTimeUs.load(), c.atLeast5 == 1 ? coreUs : 0);
        EXPECT_EQ (stats.lastSlowPostCoreTimeUs.load(), c.atLeast5 == 1 ? c.outerUs - 100 - coreUs : 0);
    }
}

//==============================================================================
TEST (ProcessorLayout, AcceptsMonoOrStereoInWithStereoOut)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        bool hasInput;
        Set input, output;
        bool supported;
    };

    // The output must be stereo and the input mono or stereo. A missing input bus and a disabled
    // one are separate cases: the first adds no entry to the layout, the second adds one without
    // channels.
    const std::vector<Case> cases {
        { "mono in, stereo out", true, Set::mono(), Set::stereo(), true },
        { "stereo in, stereo out", true, Set::stereo(), Set::stereo(), true },
        { "no input bus", false, {}, Set::stereo(), false },
        { "disabled input", true, Set::disabled(), Set::stereo(), false },
        { "stereo in, mono out", true, Set::stereo(), Set::mono(), false },
        { "mono in, mono out", true, Set::mono(), Set::mono(), false },
        { "quadraphonic in", true, Set::quadraphonic(), Set::stereo(), false },
        { "5.1 out", true, Set::stereo(), Set::create5point1(), false },
        { "disabled output", true, Set::stereo(), Set::disabled(), false },
    };

    for (auto variant : { Variant::standalone, Variant::plugin })
    {
        SelvaranPluginProcessor processor (variant);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::AudioProcessor::BusesLayout layout;
            // With hasInput false the list of input buses stays empty, and the empty set in the
            // table is not used.
            if (c.hasInput)
                layout.inputBuses.add (c.input);
            layout.outputBuses.add (c.output);
            EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported);
        }
    }
}

TEST (ProcessorIdentity, NameProgramsAndMidiPerVariant)
{
    // Producing MIDI is the one expected property in which the variants differ. The name, the
    // single program, accepting MIDI and not being a MIDI effect are the same for both.
    struct Case { Variant variant; const char* name; bool producesMidi; };
    const std::vector<Case> cases { { Variant::standalone, "standalone", false }, { Variant::plugin, "plugin", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SelvaranPluginProcessor processor (c.variant);
        EXPECT_EQ (processor.getVariant(), c.variant);
        EXPECT_EQ (processor.getName(), "SelvaranInterface");
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_TRUE (processor.acceptsMidi());
        EXPECT_EQ (processor.producesMidi(), c.producesMidi);
        EXPECT_FALSE (processor.isMidiEffect());
    }
}
