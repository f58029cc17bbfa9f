/*
 * Runs the engine's audio pass block by block on chains of fake plug-ins and checks what comes
 * out: audio, forwarded MIDI, meters, counters and call counts. A test adds its fakes in tab
 * order, prepares the engine, sends a block through processBlock, which works in place, and reads
 * the results from that block and from the fakes. The fakes belong to the engine, so the tests
 * keep plain references to them and read their call counts and the MIDI they were last given.
 * Expected values are worked out by hand from constant inputs, gains and levels. Requests such as
 * a panic are made between blocks, served by a block with samples, and finished by a separate call
 * that carries out the instance resets.
 */
#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include "engine/PluginCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Fake = FakePluginInstance;

    using TestAudioFormat::sampleRate;
    // The size the engine is prepared for and the default block length. Valid sample positions are
    // therefore 0 to 63; tests use 64 for an event past the end and 65 samples for a block that is
    // too long.
    constexpr int passBlockSize = 64;

    // The defaults describe a stereo effect. Callers that build an instrument pass 0 inputs
    // themselves, because the flag alone does not change the channel counts.
    std::unique_ptr<Fake> makePassFake (bool instrument, Fake::ProcessFunction process, int inputs = 2, int outputs = 2)
    {
        Fake::Options options;
        options.name = instrument ? "Synth" : "Effect";
        options.isInstrument = instrument;
        options.inputs = inputs;
        options.outputs = outputs;
        return std::make_unique<Fake> (options, std::move (process));
    }

    // The engine starts with one empty tab: the first fake goes there, the
    // others into new tabs at the end, so tab index = order of adding.
    Fake& addFake (PluginCore& core, std::unique_ptr<Fake> fake)
    {
        // The reference is taken before the pointer is moved into the engine. Moving a unique_ptr
        // does not move the object, so the reference stays good for as long as that instance
        // lives.
        auto& added = *fake;

        // True just for the first fake: afterwards tab 0 has an instance, so each later one is
        // appended and getNumTabs() - 1 is the index of the tab just added.
        if (core.getNumTabs() == 1 && core.getTab (0)->instance == nullptr)
            TestHelpers::placeInSelectedTab (core, std::move (fake));
        else
            TestHelpers::addTabWith (core, std::move (fake));

        return added;
    }

    // Channel 0 gets left and every further channel gets right, so a three-channel block holds
    // left, right, right. With 0 channels or 0 samples nothing is filled.
    juce::AudioBuffer<float> constantBlock (float left, float right, int channels = 2, int samples = passBlockSize)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? left : right, samples);

        return buffer;
    }

    ::testing::AssertionResult channelIs (const juce::AudioBuffer<float>& buffer, int channel, float expected)
    {
        // A buffer without samples passes, as there is nothing to compare.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = buffer.getSample (channel, i);

            // The comparison is negated so that NaN fails. With value NaN, the test <= 1.0e-5f is
            // false and the negation reports it; written as > 1.0e-5f it would be false too and
            // NaN would pass as correct.
            if (! (std::abs (value - expected) <= 1.0e-5f))
                return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << " is " << value
                                                     << ", expected " << expected;
        }

        return ::testing::AssertionSuccess();
    }

    //==============================================================================
    struct PassEvent
    {
        int position = 0;
        // A copy of the raw bytes, so an event can still be compared after the MIDI buffer it was
        // read from is gone.
        std::vector<juce::uint8> bytes;

        bool operator== (const PassEvent& other) const { return position == other.position && bytes == other.bytes; }
    };

    // GoogleTest finds this through the type's own namespace and uses it to print events in failed
    // comparisons, so it has to stay beside PassEvent.
    void PrintTo (const PassEvent& e, std::ostream* os)
    {
        *os << "@" << e.position << " [";
        // Each byte switches the stream to hex and back to decimal; otherwise the position of the
        // next event in a list would be printed in hex.
        for (auto b : e.bytes)
            *os << ' ' << std::hex << (int) b << std::dec;
        *os << " ]";
    }

    PassEvent ev (const juce::MidiMessage& m, int position = 0)
    {
        return { position, std::vector<juce::uint8> (m.getRawData(), m.getRawData() + m.getRawDataSize()) };
    }

    // For messages given as raw bytes, such as sysex with its framing bytes 0xf0 and 0xf7 already
    // in place.
    PassEvent bytesEv (std::vector<juce::uint8> bytes, int position = 0) { return { position, std::move (bytes) }; }

    PassEvent noteOn (int channel, int note, int velocity = 100, int position = 0)
    {
        return ev (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), position);
    }

    PassEvent noteOff (int channel, int note, int position = 0) { return ev (juce::MidiMessage::noteOff (channel, note), position); }
    PassEvent cc (int channel, int number, int value, int position = 0) { return ev (juce::MidiMessage::controllerEvent (channel, number, value), position); }

    // Keeps the buffer's own order, so comparing two results checks the order of events at one
    // position as well as their content.
    std::vector<PassEvent> passEventsOf (const juce::MidiBuffer& buffer)
    {
        std::vector<PassEvent> events;

        for (const auto m : buffer)
            events.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });

        return events;
    }

    // The buffer sorts by position and puts an event behind those already at the same position, so
    // events listed for one position keep their listed order.
    juce::MidiBuffer midiOf (const std::vector<PassEvent>& events)
    {
        juce::MidiBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);

        return buffer;
    }

    // Sound-off and panic send these, in this order.
    std::vector<PassEvent> releaseControllers (int onlyChannel = 0)
    {
        std::vector<PassEvent> events;

        // Goes channel by channel with the six controllers inside, so the order is part of what
        // the tests compare. With onlyChannel 0 this gives 16 * 6 = 96 events; with 2 it gives the
        // six of channel 2.
        for (int channel = 1; channel <= 16; ++channel)
            if (onlyChannel == 0 || channel == onlyChannel)
                for (int number : { 64, 66, 67, 121, 123, 120 })
                    events.push_back (cc (channel, number, 0));

        return events;
    }

    // The first list is taken by value and extended, so the caller's list is unchanged and can be
    // used again for the next case.
    std::vector<PassEvent> concat (std::vector<PassEvent> a, const std::vector<PassEvent>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // "All" has to come off first: while it is set, a tab takes events of every channel and the
    // labels added here would make no difference. An empty list leaves the tab with no MIDI at
    // all.
    void assignOnly (PluginCore& core, int tab, const juce::StringArray& labels)
    {
        core.setMidiAssignment (tab, "MIDI Ch: All", false);

        for (const auto& label : labels)
            core.setMidiAssignment (tab, label, true);
    }

    struct Block
    {
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;
    };

    // The engine overwrites both buffers, so the returned block holds the output audio and the
    // forwarded MIDI, no longer the input. A test that needs the input afterwards keeps its own
    // copy.
    Block run (PluginCore& core, float left, float right, const std::vector<PassEvent>& midi = {}, int samples = passBlockSize)
    {
        Block block { constantBlock (left, right, 2, samples), midiOf (midi) };
        core.processBlock (block.audio, block.midi, nullptr);
        return block;
    }
}

//==============================================================================
// Input L 0.5 / R 0.25; instruments write a constant, effects apply a gain.
TEST (AudioPassRouting, TabOrderDecidesWhereEachTabsOutputGoes)
{
    // The value is read as a level or a gain depending on the flag, so a row such as { true, 0.1f
    // } adds 0.1 while { false, 2.0f } doubles.
    struct TabSetup
    {
        bool instrument;
        float value;          // instrument level or effect gain
        bool bypassed = false;
        int inputs = 2;
    };

    struct Case
    {
        const char* name;
        std::vector<TabSetup> tabs;
        float left, right;
    };

    // The values follow from the order of the tabs. For [FX1, Synth, FX2] the left channel is (0.5
    // * 2 + 0.1) * 3 = 3.3 and the right (0.25 * 2 + 0.1) * 3 = 1.8. With the middle effect
    // bypassed, the synth meets the input at the last effect: (0.5 + 0.1) * 3 = 1.8.
    const std::vector<Case> cases {
        { "instrument alone adds to the input", { { true, 0.1f } }, 0.6f, 0.35f },
        { "two instruments", { { true, 0.1f }, { true, 0.2f } }, 0.8f, 0.55f },
        { "[Synth, FX]: instrument and input go through the effect", { { true, 0.1f }, { false, 2.0f } }, 1.2f, 0.7f },
        { "[FX, Synth]: instrument after the effect goes to the output", { { false, 2.0f }, { true, 0.1f } }, 1.1f, 0.6f },
        { "[FX1, Synth, FX2]", { { false, 2.0f }, { true, 0.1f }, { false, 3.0f } }, 3.3f, 1.8f },
        { "two effects in series", { { false, 2.0f }, { false, 3.0f } }, 3.0f, 1.5f },
        { "bypassed effect is skipped", { { true, 0.1f }, { false, 2.0f, true } }, 0.6f, 0.35f },
        { "instrument skips a bypassed effect for the next one",
          { { true, 0.1f }, { false, 2.0f, true }, { false, 3.0f } }, 1.8f, 1.05f },
        { "bypassed instrument contributes nothing", { { true, 0.1f, true }, { false, 2.0f } }, 1.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        std::vector<Fake*> fakes;

        for (const auto& tabSetup : c.tabs)
        {
            auto process = tabSetup.instrument ? Fake::constant (tabSetup.value) : Fake::gain (tabSetup.value);
            fakes.push_back (&addFake (core, makePassFake (tabSetup.instrument, process, tabSetup.instrument ? 0 : tabSetup.inputs, 2)));
            // Bypass is set right after adding, while the last index is still this tab's.
            core.setTabBypassed (core.getNumTabs() - 1, tabSetup.bypassed);
        }

        core.prepareToPlay (sampleRate, passBlockSize);
        const auto block = run (core, 0.5f, 0.25f);

        EXPECT_TRUE (channelIs (block.audio, 0, c.left));
        EXPECT_TRUE (channelIs (block.audio, 1, c.right));

        for (size_t i = 0; i < c.tabs.size(); ++i)
        {
            const auto& tabSetup = c.tabs[i];
            // A bypassed instrument is still called, with its audio discarded, so that releases
            // reach it; a bypassed effect is not called. For { true, 0.1f, true } this gives 1,
            // for { false, 2.0f, true } it gives 0.
            const auto expectedCalls = (tabSetup.bypassed && ! tabSetup.instrument) ? 0 : 1;
            EXPECT_EQ (fakes[i]->processCalls.load(), expectedCalls) << "tab " << i;
        }
    }
}

// The fakes below behave like real plug-ins of these layouts: they read
// their main input (and side-chain) channels and write only their main
// output channels, clearing the rest of the buffer as the framework's VST3
// hosting does.
TEST (AudioPassRouting, ChainMeetsTheInstancesMainBusesOnly)
{
    struct Case
    {
        const char* name;
        bool instrument;
        // In the buffer the fake is given, the side-chain channels follow directly after the main
        // inputs, so with 2 inputs and a side-chain of 2 they are channels 2 and 3.
        int inputs, sideChain, outputs;
        bool throws;
        float left, right; // input L 0.8 / R 0.2
    };

    // A mono main input gets (0.8 + 0.2) / 2 = 0.5. The mono instrument adds 0.3 to both channels:
    // 1.1 and 0.5. The faulting mono effect gives back 0.8 and 0.2, not the mean, so the stereo
    // signal has to survive the mixing down for its input.
    const std::vector<Case> cases {
        { "mono effect: the mean in, its output on both channels", false, 1, 0, 1, false, 0.5f, 0.5f },
        { "mono effect with a side-chain", false, 1, 1, 1, false, 0.5f, 0.5f },
        { "mono in, stereo out: its main input gets the mean", false, 1, 0, 2, false, 0.5f, 0.5f },
        { "stereo effect with a side-chain", false, 2, 2, 2, false, 0.8f, 0.2f },
        { "mono instrument sounds on both channels", true, 0, 0, 1, false, 1.1f, 0.5f },
        { "faulting mono effect passes the stereo input through", false, 1, 0, 1, true, 0.8f, 0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts at a value no magnitude can have, so the check for 0 further down also fails if
        // the callback never got as far as measuring.
        float sideChainPeak = -1.0f;

        const auto process = [&c, &sideChainPeak] (Fake&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            midi.clear();

            if (c.throws)
                throw std::runtime_error ("fault");

            const auto n = audio.getNumSamples();
            sideChainPeak = 0.0f;
            // Measured before any output is written, because the output channels share this buffer
            // with the inputs.
            for (int ch = c.inputs; ch < c.inputs + c.sideChain; ++ch)
                sideChainPeak = juce::jmax (sideChainPeak, audio.getMagnitude (ch, 0, n));

            // An instrument writes 0.3; an effect output channel its main
            // input channel (the last one for a mono input) plus the side-chain.
            juce::AudioBuffer<float> out (c.outputs, n);
            // The output is built apart from the buffer. With a mono input and two outputs both
            // channels read channel 0, so writing channel 0 in place would change what channel 1
            // reads.
            for (int ch = 0; ch < c.outputs; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    // For an instrument inputs is 0 and jmin (ch, -1) would be -1, so the constant
                    // must be chosen without reading a sample. For a mono input jmin (1, 0) is 0
                    // and both outputs read channel 0.
                    float sample = c.instrument ? 0.3f : audio.getSample (juce::jmin (ch, c.inputs - 1), i);
                    // Adding the side-chain makes a leak audible as well: signal on those channels
                    // would shift the output away from the expected level.
                    for (int sc = c.inputs; sc < c.inputs + c.sideChain; ++sc)
                        sample += audio.getSample (sc, i);
                    out.setSample (ch, i, sample);
                }
            }

            // Channels past the main outputs are cleared, so the engine can take nothing useful
            // from them: for a mono output the right channel has to come from channel 0.
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            {
                if (ch < c.outputs)
                    audio.copyFrom (ch, 0, out, ch, 0, n);
                else
                    audio.clear (ch, 0, n);
            }
        };

        Fake::Options options;
        options.isInstrument = c.instrument;
        options.inputs = c.inputs;
        options.sideChainInputs = c.sideChain;
        options.outputs = c.outputs;

        PluginCore core;
        addFake (core, std::make_unique<Fake> (options, process));
        core.prepareToPlay (sampleRate, passBlockSize);

        const auto block = run (core, 0.8f, 0.2f);
        EXPECT_TRUE (channelIs (block.audio, 0, c.left));
        EXPECT_TRUE (channelIs (block.audio, 1, c.right));

        // Skipped for the throwing case, where the callback leaves before it measures and the peak
        // is still -1.
        if (c.sideChain > 0 && ! c.throws)
            EXPECT_EQ (sideChainPeak, 0.0f) << "the chain reached the side-chain input";
    }
}

// A layout that has outgrown the prepared buffers must lead to the tab being left out for the
// block, with the signal going past it, not to a call with too few channels.
TEST (AudioPassRouting, TabsBeyondTheirPreparedChannelsAreSkipped)
{
    for (const bool instrument : { false, true })
    {
        SCOPED_TRACE (instrument ? "instrument" : "effect");
        PluginCore core;
        auto& fake = addFake (core, makePassFake (instrument, instrument ? Fake::constant (0.3f) : Fake::gain (2.0f),
                                              instrument ? 0 : 2, 2));
        core.prepareToPlay (sampleRate, passBlockSize);

        // The instance changes its layout after the engine sized the tab's
        // buffers for two channels.
        ASSERT_TRUE (fake.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::create5point1()));
        // Stops the test if the fake did not take the new layout: with two channels it would
        // simply be run and the checks below would say nothing about the case.
        ASSERT_EQ (fake.getTotalNumOutputChannels(), 6);

        const auto block = run (core, 0.5f, 0.25f);
        EXPECT_TRUE (channelIs (block.audio, 0, 0.5f));
        EXPECT_TRUE (channelIs (block.audio, 1, 0.25f));
        EXPECT_EQ (fake.processCalls.load(), 0);
    }
}

TEST (AudioPassRouting, EngineLeavesBlocksItCannotRunUntouched)
{
    struct Case
    {
        const char* name;
        int channels, samples;
    };

    // One case per limit: too many host channels, one sample more than prepared (65 against 64),
    // and the two empty shapes. The empty ones have no samples to compare, so there the MIDI, the
    // call count and the meters carry the test.
    const std::vector<Case> cases {
        { "three host channels", 3, passBlockSize },
        { "block longer than prepared", 2, passBlockSize + 1 },
        { "no channels", 0, passBlockSize },
        { "no samples", 2, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        // Six outputs: its buffers would hold three host channels.
        auto& effect = addFake (core, makePassFake (false, Fake::gain (2.0f), 2, 6));
        core.prepareToPlay (sampleRate, passBlockSize);

        auto audio = constantBlock (0.5f, 0.25f, c.channels, c.samples);
        // The note has to be gone afterwards even though the audio is left alone: MIDI the engine
        // could not process is not passed on to the host.
        auto midi = midiOf ({ noteOn (1, 60) });
        core.processBlock (audio, midi, nullptr);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_TRUE (channelIs (audio, ch, ch == 0 ? 0.5f : 0.25f));

        EXPECT_TRUE (midi.isEmpty());
        EXPECT_EQ (effect.processCalls.load(), 0);
        // Both meters start from 0 and the input is 0.5, so any reading above 0 would mean that
        // the block was metered.
        EXPECT_EQ (core.getInputMeterLeft(), 0.0f);
        EXPECT_EQ (core.getOutputMeterLeft(), 0.0f);
    }

    // A mono host block is run.
    PluginCore core;
    addFake (core, makePassFake (false, Fake::gain (2.0f)));
    core.prepareToPlay (sampleRate, passBlockSize);
    auto audio = constantBlock (0.5f, 0.0f, 1);
    juce::MidiBuffer midi;
    core.processBlock (audio, midi, nullptr);
    // 0.5 * 2 = 1.0: the stereo effect is run on a one-channel host block and its result is
    // written back to that channel.
    EXPECT_TRUE (channelIs (audio, 0, 1.0f));
}

TEST (AudioPassRouting, UnpreparedEngineClearsMidiAndLeavesAudio)
{
    PluginCore core;
    auto& effect = addFake (core, makePassFake (false, Fake::gain (2.0f)));

    // Used for both states in which the engine is not prepared, with the same engine, so the
    // second call also shows that releaseResources undoes a preparation.
    auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        const auto block = run (core, 0.5f, 0.25f, { noteOn (1, 60) });
        EXPECT_TRUE (channelIs (block.audio, 0, 0.5f));
        EXPECT_TRUE (channelIs (block.audio, 1, 0.25f));
        EXPECT_TRUE (block.midi.isEmpty());
    };

    check ("never prepared");
    core.prepareToPlay (sampleRate, passBlockSize);
    core.releaseResources();
    check ("after releaseResources");
    EXPECT_EQ (effect.processCalls.load(), 0);
}

//==============================================================================
TEST (AudioPassMidiFilter, TabsGetOnlyEventsOnTheirChannels)
{
    const auto ch1 = noteOn (1, 60);
    const auto ch2 = noteOn (2, 61);
    const auto ch5 = cc (5, 7, 100);
    const auto ch16 = ev (juce::MidiMessage::pitchWheel (16, 8000));
    // A system message has no channel. It and the sysex below reach a tab just when "All" is
    // assigned, whatever single channels are set.
    const auto clock = bytesEv ({ 0xf8 });
    const auto sysex = bytesEv ({ 0xf0, 0x7d, 0x01, 0x02, 0xf7 });
    const std::vector<PassEvent> all { ch1, ch2, ch5, ch16, clock, sysex };

    struct Case
    {
        juce::StringArray labels;
        std::vector<PassEvent> expected;
    };

    // Labels add up, and "All" outweighs a single channel next to it: with channel 5 and "All" the
    // tab gets all six events. Without labels it gets none.
    const std::vector<Case> cases {
        { { "MIDI Ch: All" }, all },
        { { "MIDI Ch: 2" }, { ch2 } },
        { { "MIDI Ch: 5" }, { ch5 } },
        { { "MIDI Ch: 2", "MIDI Ch: 16" }, { ch2, ch16 } },
        { { "MIDI Ch: 5", "MIDI Ch: All" }, all },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.labels.joinIntoString (", ").toStdString());

        for (const bool instrument : { false, true })
        {
            SCOPED_TRACE (instrument ? "instrument" : "effect");
            PluginCore core;
            // The process function is of no interest here, even for the instrument without inputs;
            // the test reads what the engine handed to the fake.
            auto& fake = addFake (core, makePassFake (instrument, Fake::gain (1.0f), instrument ? 0 : 2, 2));
            assignOnly (core, 0, c.labels);
            core.prepareToPlay (sampleRate, passBlockSize);

            // An event past the end of the block belongs to no block.
            run (core, 0.0f, 0.0f, concat (all, { noteOn (2, 40, 100, passBlockSize) }));
            // The added note sits at position 64, the first one past the block, and is on channel
            // 2. In the cases with "All" or channel 2 the channel rule lets it pass, so there it
            // is the position alone that keeps it out.
            EXPECT_EQ (passEventsOf (fake.lastGivenMidi), c.expected);
        }
    }
}

TEST (AudioPassMidiFilter, BypassedInstrumentGetsReleasesOnlyAndIsDiscarded)
{
    // Pairs on both sides of each limit: a note-on with and without velocity, and pedal values 0
    // and 127 for controller 64, 63 and 64 for controller 66.
    const std::vector<PassEvent> input {
        noteOn (1, 60), noteOff (1, 61), noteOn (1, 62, 0),
        cc (1, 64, 0), cc (1, 64, 127), cc (1, 66, 63), cc (1, 66, 64), cc (1, 67, 0),
        cc (1, 120, 0), cc (1, 121, 0), cc (1, 123, 0), cc (1, 7, 0),
        ev (juce::MidiMessage::pitchWheel (1, 0)), bytesEv ({ 0xf0, 0x7d, 0x01, 0xf7 }),
        noteOff (2, 63), cc (2, 64, 0),
    };

    struct Case
    {
        juce::StringArray labels;
        std::vector<PassEvent> expected;
    };

    // A note-on with velocity 0 counts as a release, and so do controllers 64 and 66 below 64:
    // value 63 passes and 64 does not. Controllers 120, 121 and 123 pass. Controller 67 does not
    // pass even at 0, nor do controller 7, the pitch wheel and the sysex. The tab's channels apply
    // on top, so channel 2 leaves just the last two events.
    const std::vector<Case> cases {
        { { "MIDI Ch: All" },
          { noteOff (1, 61), noteOn (1, 62, 0), cc (1, 64, 0), cc (1, 66, 63), cc (1, 120, 0), cc (1, 121, 0),
            cc (1, 123, 0), noteOff (2, 63), cc (2, 64, 0) } },
        { { "MIDI Ch: 2" }, { noteOff (2, 63), cc (2, 64, 0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.labels[0].toStdString());
        PluginCore core;

        // Would sound and generate MIDI if it were let through.
        auto& synth = addFake (core, makePassFake (true, [] (Fake& self, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            // Both kinds of output are produced on purpose: a level of 0.5 would lift the left
            // channel from 0.25 to 0.75, and the note would turn up in the forwarded MIDI.
            Fake::constant (0.5f) (self, audio, midi);
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
        }, 0, 2));
        assignOnly (core, 0, c.labels);
        core.setTabBypassed (0, true);
        core.prepareToPlay (sampleRate, passBlockSize);

        const auto block = run (core, 0.25f, 0.125f, input);
        // Bypassed does not mean skipped here: without this call the instrument would never
        // receive the releases, and notes held at the time of the bypass would hang.
        EXPECT_EQ (synth.processCalls.load(), 1);
        EXPECT_EQ (passEventsOf (synth.lastGivenMidi), c.expected);
        EXPECT_TRUE (channelIs (block.audio, 0, 0.25f));
        EXPECT_TRUE (channelIs (block.audio, 1, 0.125f));
        EXPECT_TRUE (block.midi.isEmpty());
    }
}

//==============================================================================
TEST (AudioPassGeneratedMidi, PassThroughForwardsNothing)
{
    PluginCore core;
    addFake (core, makePassFake (true, Fake::echoMidi(), 0, 2));
    addFake (core, makePassFake (false, Fake::echoMidi()));
    core.prepareToPlay (sampleRate, passBlockSize);

    // Both tabs hand their input back, and none of it may reach the host: events equal to the
    // given ones at the same position are not the plug-in's own. The clock message shows that this
    // holds for events without a channel too.
    const auto block = run (core, 0.0f, 0.0f, { noteOn (1, 60), cc (1, 1, 20, 3), noteOff (1, 60, 10), bytesEv ({ 0xf8 }, 12) });
    EXPECT_TRUE (block.midi.isEmpty());
}

TEST (AudioPassGeneratedMidi, NewEventMakesTheTabGeneratingSoItsReleasesFollow)
{
    for (const bool instrument : { false, true })
    {
        SCOPED_TRACE (instrument ? "instrument" : "effect");
        PluginCore core;
        addFake (core, makePassFake (instrument, Fake::addNoteOnce (70), instrument ? 0 : 2, 2));
        core.prepareToPlay (sampleRate, passBlockSize);

        // Note 60 was given to the tab and stays inside; note 70 was not, so it is forwarded and
        // marks the tab as generating from this block on.
        EXPECT_EQ (passEventsOf (run (core, 0, 0, { noteOn (1, 60) }).midi), std::vector<PassEvent> { noteOn (1, 70) });
        EXPECT_TRUE (core.getTab (0)->audio.generatingMidi);

        // Only the releases of what passes through follow, not other events.
        EXPECT_EQ (passEventsOf (run (core, 0, 0, { noteOff (1, 60, 2), cc (1, 1, 20, 4), cc (1, 64, 0, 5), noteOn (1, 62, 100, 6) }).midi),
                   (std::vector<PassEvent> { noteOff (1, 60, 2), cc (1, 64, 0, 5) }));
    }
}

TEST (AudioPassGeneratedMidi, IdenticalEventsAreCountedPerSamplePosition)
{
    const auto a = noteOn (1, 60);
    const auto b = cc (1, 1, 30);

    struct Case
    {
        const char* name;
        // What the tab is given, what the fake puts in its place, and what the host may receive of
        // it.
        std::vector<PassEvent> given, output, forwarded;
    };

    // Copies are counted per position and just the surplus is new: given { a, a } and output { a,
    // a, a } leaves 3 - 2 = 1 to forward. In the last case the note-off at 3 matches a given one
    // and would be held back, but the new note at 0 has already made the tab generating, so the
    // release goes out with it.
    const std::vector<Case> cases {
        { "same event once", { a }, { a }, {} },
        { "one more copy than given", { a }, { a, a }, { a } },
        { "as many copies as given", { a, a }, { a, a }, {} },
        { "three copies of two given", { a, a }, { a, a, a }, { a } },
        { "fewer copies than given", { a, a }, { a }, {} },
        { "order within a position does not matter", { a, b }, { b, a, a }, { a } },
        { "same bytes at another position are new", { a }, { noteOn (1, 60, 100, 5) }, { noteOn (1, 60, 100, 5) } },
        { "release after a new event in the block follows it",
          { noteOff (1, 50, 3) }, { noteOn (1, 72), noteOff (1, 50, 3) }, { noteOn (1, 72), noteOff (1, 50, 3) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        const auto output = c.output;
        // The assignment replaces the whole buffer, so the output is exactly the listed events and
        // owes nothing to what was given.
        addFake (core, makePassFake (false, Fake::emitEvents ([output] (juce::MidiBuffer& midi) { midi = midiOf (output); })));
        core.prepareToPlay (sampleRate, passBlockSize);

        EXPECT_EQ (passEventsOf (run (core, 0, 0, c.given).midi), c.forwarded);
    }
}

//==============================================================================
TEST (AudioPassHostedPanic, MostlyReleasesFromATabAreTreatedAsItsOwnPanic)
{
    struct Case
    {
        int releases, total;
        bool detected;
    };

    // Two conditions must hold together: at least 64 releases, and releases * 4 >= total * 3. For
    // 64 of 85 that is 256 >= 255, for 64 of 86 it is 256 against 258. 63 of 70 are nine tenths
    // but too few in number.
    const std::vector<Case> cases {
        { 80, 100, true },
        { 63, 70, false },  // too few releases
        { 64, 85, true },   // 64 * 4 >= 85 * 3
        { 64, 86, false },
        { 75, 100, true },  // exactly three quarters
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.releases) + " of " + std::to_string (c.total));
        PluginCore core;
        const auto releases = c.releases, total = c.total;
        auto& effect = addFake (core, makePassFake (false, Fake::emitEvents ([releases, total] (juce::MidiBuffer& midi)
        {
            // The releases come first and go round the 16 channels, the remaining events are
            // note-ons, and everything sits at position 0. The block is run without input, so each
            // of these events is new.
            for (int i = 0; i < total; ++i)
                midi.addEvent (i < releases ? juce::MidiMessage::allNotesOff (1 + i % 16)
                                            : juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        })));
        core.prepareToPlay (sampleRate, passBlockSize);
        // Reading the flag also clears it. Whatever the set-up raised is taken away here, so the
        // check further down sees just what the block did.
        core.consumeEngineStateChanged();

        const auto block = run (core, 0, 0);
        const auto& counters = core.getTab (0)->counters;

        EXPECT_EQ (counters.hostedPanicDetections.load(), c.detected ? 1 : 0);
        // On a detection the whole output of the tab is dropped, the note-ons included: of 80
        // releases and 20 notes none is forwarded. Otherwise every event goes out, as none was
        // given to the tab.
        EXPECT_EQ (block.midi.getNumEvents(), c.detected ? 0 : c.total);
        // The reset is the message thread's.
        EXPECT_EQ (effect.resetCalls.load(), 0);
        // The audio pass only leaves a request; the call below carries it out. That is why the
        // reset count is read once before and once after it.
        EXPECT_EQ (core.hasPendingInstanceResets(), c.detected);
        core.carryOutPendingInstanceResets();
        EXPECT_EQ (effect.resetCalls.load(), c.detected ? 1 : 0);
        EXPECT_EQ (core.consumeEngineStateChanged(), c.detected);
        // A tab taken for panicking is no longer generating; in the other cases its new events
        // have just made it so.
        EXPECT_EQ (core.getTab (0)->audio.generatingMidi, ! c.detected);
    }
}

TEST (AudioPassHostedPanic, DetectionEndsGenerating)
{
    PluginCore core;
    auto& effect = addFake (core, makePassFake (false, [] (Fake& self, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        // The fake acts by block number: a new note in the first, a burst of releases in the
        // second, and from the third on it leaves the buffer as given.
        if (self.blocksProcessed == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100), 0);
        }
        else if (self.blocksProcessed == 1)
        {
            // With the buffer cleared, all 80 events are releases, which meets both conditions: 80
            // >= 64 and 320 >= 240.
            midi.clear();
            for (int i = 0; i < 80; ++i)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        }
    }));
    core.prepareToPlay (sampleRate, passBlockSize);

    EXPECT_EQ (run (core, 0, 0).midi.getNumEvents(), 1);
    // This has to be true first, or the check for false after the second block would prove
    // nothing.
    EXPECT_TRUE (core.getTab (0)->audio.generatingMidi);
    EXPECT_TRUE (run (core, 0, 0).midi.isEmpty());
    EXPECT_FALSE (core.getTab (0)->audio.generatingMidi);
    core.carryOutPendingInstanceResets();
    EXPECT_EQ (effect.resetCalls.load(), 1);

    // No longer generating: its pass-through releases stay inside.
    EXPECT_TRUE (run (core, 0, 0, { noteOff (1, 60) }).midi.isEmpty());
}

// The tab's MIDI counts are the last block's: a block whose output is empty
// zeroes them and leaves the maxima.
TEST (AudioPassHostedPanic, EventCountsFollowTheLastBlock)
{
    PluginCore core;
    // The counter lives in the lambda, which is why it is mutable. The first block gives two
    // note-offs and three note-ons at positions 0 to 4, later blocks give nothing.
    addFake (core, makePassFake (false, Fake::emitEvents ([block = 0] (juce::MidiBuffer& midi) mutable
    {
        if (block++ == 0)
            for (int i = 0; i < 5; ++i)
                midi.addEvent (i < 2 ? juce::MidiMessage::noteOff (1, 60 + i) : juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i);
    })));
    core.prepareToPlay (sampleRate, passBlockSize);
    const auto& counters = core.getTab (0)->counters;

    EXPECT_EQ (run (core, 0, 0).midi.getNumEvents(), 5);
    EXPECT_EQ (counters.lastMidiEventCount.load(), 5);
    EXPECT_EQ (counters.lastReleaseEventCount.load(), 2);

    // A note is given this time, yet the counts go to 0: they describe what the tab put out, not
    // what it received.
    EXPECT_TRUE (run (core, 0, 0, { noteOn (1, 40) }).midi.isEmpty());
    EXPECT_EQ (counters.lastMidiEventCount.load(), 0);
    EXPECT_EQ (counters.lastReleaseEventCount.load(), 0);
    // The maxima keep the 5 and 2 of the first block.
    EXPECT_EQ (counters.maxMidiEventCount.load(), 5);
    EXPECT_EQ (counters.maxReleaseEventCount.load(), 2);
}

//==============================================================================
class AudioPassRequests : public ::testing::Test
{
protected:
    // The order of adding fixes the indices the tests use: 0 the synth on channel 2, 1 the echoing
    // effect, 2 the bypassed synth, 3 the bypassed effect. That gives one tab for each way a
    // request can be treated.
    void SetUp() override
    {
        // On one channel the synth's share of the release set is too small
        // to count as its own panic, so a forwarded note would show.
        synth = &addFake (core, makePassFake (true, Fake::addNoteOnce (72), 0, 2));
        assignOnly (core, 0, { "MIDI Ch: 2" });
        echo = &addFake (core, makePassFake (false, Fake::echoMidi()));
        bypassedSynth = &addFake (core, makePassFake (true, Fake::constant (0.0f), 0, 2));
        core.setTabBypassed (2, true);
        bypassedEffect = &addFake (core, makePassFake (false, Fake::gain (1.0f)));
        core.setTabBypassed (3, true);
        core.prepareToPlay (sampleRate, passBlockSize);
    }

    PluginCore core;
    // These four point into tabs of the engine above and own nothing; they are good while their
    // tabs exist.
    Fake* synth = nullptr;
    Fake* echo = nullptr;
    Fake* bypassedSynth = nullptr;
    Fake* bypassedEffect = nullptr;
};

TEST_F (AudioPassRequests, SoundOffAndPanicReachOutputAndTabsInTheNextBlockWithSamples)
{
    // Both requests run on the same engine, sound-off first. The sound-off must not reset any
    // instance, so the absolute counts checked in the panic round still start from 0.
    for (const bool panic : { false, true })
    {
        SCOPED_TRACE (panic ? "panic" : "sound-off");

        // Taken anew in each round, because the engine and its counts carry over from the one
        // before.
        const auto resetsBefore = echo->resetCalls.load();
        const auto detectionsBefore = core.getTab (1)->counters.hostedPanicDetections.load();

        if (panic)
            core.queueMidiPanic();
        else
            core.requestSoundOff();

        // A block without samples does not serve it.
        {
            // The request has to stay pending here. If an empty block used it up, nothing would be
            // sent and the run below would miss its 96 controllers.
            juce::AudioBuffer<float> empty (2, 0);
            juce::MidiBuffer midi;
            core.processBlock (empty, midi, nullptr);
            EXPECT_TRUE (midi.isEmpty());
            EXPECT_FALSE (core.consumeEngineStateChanged());
        }

        // Channel 2 lets the synth receive it, and position 1 puts it behind the release
        // controllers at 0, which gives the order expected below.
        const auto host = noteOn (2, 64, 90, 1);
        const auto block = run (core, 0, 0, { host });

        // The synth generates its note in this block; it is held back.
        EXPECT_EQ (passEventsOf (block.midi), releaseControllers());
        EXPECT_TRUE (core.consumeEngineStateChanged());

        // The tab's channel rule applies to the releases as well: the synth gets the six of
        // channel 2 and not all 96.
        EXPECT_EQ (passEventsOf (synth->lastGivenMidi), concat (releaseControllers (2), { host }));
        // The echo hands back these 97 events, 96 of them releases. By number alone that would be
        // a detection, 96 * 4 = 384 against 97 * 3 = 291, so releases the engine itself sent must
        // not count against the tab.
        EXPECT_EQ (passEventsOf (echo->lastGivenMidi), concat (releaseControllers(), { host }));
        // The release filter drops controller 67, which leaves 5 of 6 per channel, 80 in all. The
        // host's note-on is dropped by the same filter.
        EXPECT_EQ (bypassedSynth->lastGivenMidi.getNumEvents(), 16 * 5); // no controller 67

        // The echoing effect returns 96 releases: that is not its own panic.
        EXPECT_EQ (core.getTab (1)->counters.hostedPanicDetections.load(), detectionsBefore);

        // Only asked for here; carried out by the message thread.
        EXPECT_EQ (echo->resetCalls.load() - resetsBefore, 0);
        EXPECT_EQ (synth->resetCalls.load(), 0);
        core.carryOutPendingInstanceResets();

        // A sound-off sends the controllers and stops there; a panic also resets the instances.
        // The bypassed synth is included, the bypassed effect is not.
        const auto resets = panic ? 1 : 0;
        EXPECT_EQ (echo->resetCalls.load() - resetsBefore, resets);
        EXPECT_EQ (synth->resetCalls.load(), panic ? 1 : 0);
        EXPECT_EQ (bypassedSynth->resetCalls.load(), panic ? 1 : 0);
        EXPECT_EQ (bypassedEffect->resetCalls.load(), 0);

        // Served once.
        const auto next = run (core, 0, 0);
        // A second release set here would mean that the request had not been cleared when it was
        // served.
        EXPECT_TRUE (next.midi.isEmpty());
        EXPECT_FALSE (core.consumeEngineStateChanged());
    }
}

//==============================================================================
TEST (AudioPassInvalidAudio, TabWithInfOrNanIsMutedAndCounted)
{
    struct Case
    {
        const char* name;
        bool instrument;
        Fake::ProcessFunction process;
        float left, right;
    };

    // One bad sample in one channel mutes the whole output of the tab. After a muted effect
    // nothing is left of the chain, so both sides are 0. A muted instrument takes away just its
    // own 0.3, and the input passed on by the first effect remains at 0.5 and 0.25.
    const std::vector<Case> cases {
        { "effect NaN", false, Fake::nanAt (1, 10), 0.0f, 0.0f },
        { "effect NaN in the right channel's last sample", false, Fake::nanAt (1, passBlockSize - 1), 0.0f, 0.0f },
        { "instrument infinity", true,
          [] (Fake& self, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
          {
              Fake::constant (0.3f) (self, audio, midi);
              // The last sample of the block, so a scan that stops early would miss it.
              audio.setSample (0, passBlockSize - 1, std::numeric_limits<float>::infinity());
          },
          0.5f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        // A healthy effect in front, so the tested tab has index 1 and a wrong default of 0 cannot
        // pass for the right answer.
        addFake (core, makePassFake (false, Fake::gain (1.0f)));
        addFake (core, makePassFake (c.instrument, c.process, c.instrument ? 0 : 2, 2));
        core.prepareToPlay (sampleRate, passBlockSize);
        // -1 stands for no tab so far.
        EXPECT_EQ (core.getLastInvalidAudioTab(), -1);

        // Two blocks, because the tab must go on being run: it is muted for the block and counted
        // again in the next one, which a faulted tab would not be.
        for (int n = 1; n <= 2; ++n)
        {
            const auto block = run (core, 0.5f, 0.25f);
            EXPECT_TRUE (channelIs (block.audio, 0, c.left));
            EXPECT_TRUE (channelIs (block.audio, 1, c.right));
            EXPECT_EQ (core.getInvalidAudioBlocks(), n);
        }

        EXPECT_EQ (core.getLastInvalidAudioTab(), 1);
        EXPECT_FALSE (core.isTabFaulted (1));
        EXPECT_TRUE (core.getTab (1)->counters.lastBlockInvalidAudio.load());

        // Nothing of the muted output reaches the meters: two blocks from rest.
        EXPECT_NEAR (core.getOutputMeterLeft(), 0.84f * c.left, 1.0e-6f);
        // After two blocks at the same peak the meter stands at 0.84 of it: 0.6, then 0.6 + 0.6 *
        // 0.4.
        EXPECT_NEAR (core.getOutputMeterRight(), 0.84f * c.right, 1.0e-6f);
    }
}

// An output mixed on into an effect is scanned by that mix. Input L 0.5 /
// R 0.25; the chain is [front, A, effect gain 2], where A is the tested tab
// and writes one NaN, and the front tab is none, an instrument 0.125 or an
// effect gain 1. A's output must be gone from the next effect's input, all
// else kept.
TEST (AudioPassInvalidAudio, OutputMutedOnTheWayIntoTheNextEffectLeavesNothingThere)
{
    enum Front { nothing, instrument, effect };

    struct Case
    {
        const char* name;
        Front front;
        bool testedIsInstrument;
        // How many outputs the tested tab has, and the channel and sample at which it writes its
        // NaN. The channel may lie past the outputs or past the two of the chain.
        int testedOutputs, channel, sample;
        float left, right;
    };

    // A muted effect takes everything that came through it along, the front instrument included,
    // so the result is 0. A muted instrument leaves what does not depend on it: (0.5 + 0.125) * 2
    // = 1.25 and (0.25 + 0.125) * 2 = 0.75 with the front instrument, 0.5 * 2 = 1.0 and 0.25 * 2 =
    // 0.5 with the front effect.
    const std::vector<Case> cases {
        { "effect into an effect, left channel", nothing, false, 2, 0, 0, 0.0f, 0.0f },
        { "effect into an effect, right channel's last sample", nothing, false, 2, 1, passBlockSize - 1, 0.0f, 0.0f },
        { "effect after an instrument", instrument, false, 2, 1, 7, 0.0f, 0.0f },
        // Added to what the effect holds already: the input and an instrument.
        { "instrument into an effect that holds signal", instrument, true, 2, 1, 30, 1.25f, 0.75f },
        // The effect's first signal; the one before it comes later.
        { "instrument into an effect that holds none yet", effect, true, 2, 0, 3, 1.0f, 0.5f },
        // What a mono output leaves in the channel the spread overwrites
        // counts too, as do channels past the chain's.
        { "mono-output effect, its second channel", nothing, false, 1, 1, 5, 0.0f, 0.0f },
        { "four-output effect, a channel past the chain's", nothing, false, 4, 3, 9, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;

        if (c.front == instrument)
            addFake (core, makePassFake (true, Fake::constant (0.125f), 0, 2));
        else if (c.front == effect)
            addFake (core, makePassFake (false, Fake::gain (1.0f)));

        const auto bad = [c] (Fake& self, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            (c.testedIsInstrument ? Fake::constant (0.3f) : Fake::gain (1.0f)) (self, audio, midi);
            // Written after the normal processing, so exactly one sample is bad and the rest is
            // proper signal that has to vanish with it.
            audio.setSample (c.channel, c.sample, std::numeric_limits<float>::quiet_NaN());
        };

        addFake (core, makePassFake (c.testedIsInstrument, bad, c.testedIsInstrument ? 0 : 2, c.testedOutputs));
        // Read before the next effect is added, while the tested tab is still the last one. It is
        // 0 or 1, depending on the front tab.
        const auto tested = core.getNumTabs() - 1;
        auto& after = addFake (core, makePassFake (false, Fake::gain (2.0f)));
        core.prepareToPlay (sampleRate, passBlockSize);

        const auto block = run (core, 0.5f, 0.25f);
        EXPECT_TRUE (channelIs (block.audio, 0, c.left));
        EXPECT_TRUE (channelIs (block.audio, 1, c.right));
        // The following effect is run even when its input has been muted to silence; muting one
        // tab does not end the chain.
        EXPECT_EQ (after.processCalls.load(), 1);
        EXPECT_EQ (core.getInvalidAudioBlocks(), 1);
        EXPECT_EQ (core.getLastInvalidAudioTab(), tested);
        EXPECT_TRUE (core.getTab (tested)->counters.lastBlockInvalidAudio.load());
        EXPECT_NEAR (core.getOutputMeterLeft(), 0.6f * c.left, 1.0e-6f);
    }
}

TEST (AudioPassMeters, FollowPeaksPerChannelRisingFastFallingSlowly)
{
    PluginCore core;
    addFake (core, makePassFake (false, Fake::gain (0.5f)));
    core.prepareToPlay (sampleRate, passBlockSize);

    // A rising meter moves 0.6 of the way to the peak with each block. From 0 towards 1.0 that
    // gives 0.6, then 0.6 + 0.6 * 0.4 = 0.84, then 0.84 + 0.6 * 0.16 = 0.936.
    const float rising[] = { 0.6f, 0.84f, 0.936f };

    for (auto expected : rising)
    {
        run (core, 1.0f, 0.5f);
        EXPECT_NEAR (core.getInputMeterLeft(), expected, 1.0e-5f);
        // Each reading is proportional to its own peak: the right input is half the left one, and
        // the gain of 0.5 halves both again on the way out, which gives a quarter for the right
        // output.
        EXPECT_NEAR (core.getInputMeterRight(), expected * 0.5f, 1.0e-5f);
        EXPECT_NEAR (core.getOutputMeterLeft(), expected * 0.5f, 1.0e-5f);
        EXPECT_NEAR (core.getOutputMeterRight(), expected * 0.25f, 1.0e-5f);
    }

    run (core, 0.0f, 0.0f);
    // A falling meter gives up just 0.08 of its value per block, so 0.92 of 0.936 is left, about
    // 0.861, although the input is already silent.
    EXPECT_NEAR (core.getInputMeterLeft(), 0.936f * 0.92f, 1.0e-5f);
    EXPECT_NEAR (core.getOutputMeterRight(), 0.936f * 0.25f * 0.92f, 1.0e-5f);
}

// The meters read the host's input as it came and the output as it leaves,
// whichever stage wrote it last. Input L -0.8 / R 0.4; one block from rest,
// so a meter reads 0.6 of its peak.
TEST (AudioPassMeters, ReadTheInputAndTheFinalOutputOfEveryLayout)
{
    struct TabSetup
    {
        bool instrument;
        float value; // instrument level or effect gain
        bool bypassed = false;
    };

    struct Case
    {
        const char* name;
        std::vector<TabSetup> tabs;
        // Peaks without a sign, as the meters show them, so a left channel of -0.7 is listed as
        // 0.7.
        float outLeft, outRight;
        int hostChannels = 2;
        bool silentInput = false;
    };

    // The left input is negative, so an instrument's positive level works against it. For the
    // instruments both ways the left channel is (-0.8 + 0.1) * 0.5 + 0.05 + 0.2 = -0.1, a peak of
    // 0.1, and the right is (0.4 + 0.1) * 0.5 + 0.25 = 0.5. With a mono host buffer both sides
    // read the single channel.
    const std::vector<Case> cases {
        { "one effect", { { false, 0.5f } }, 0.4f, 0.2f },
        { "two effects: the input, not the first effect's output", { { false, 2.0f }, { false, 0.5f } }, 0.8f, 0.4f },
        { "instrument alone, no effect", { { true, 0.1f } }, 0.7f, 0.5f },
        { "instrument after the last effect", { { false, 2.0f }, { true, 0.1f } }, 1.5f, 0.9f },
        { "instrument into the effect", { { true, 0.1f }, { false, 0.5f } }, 0.35f, 0.25f },
        { "instruments both ways", { { true, 0.1f }, { false, 0.5f }, { true, 0.05f }, { true, 0.2f } }, 0.1f, 0.5f },
        { "only effect bypassed", { { false, 0.5f, true } }, 0.8f, 0.4f },
        { "silent input, effect", { { false, 2.0f } }, 0.0f, 0.0f, 2, true },
        { "silent input, instrument", { { true, 0.1f } }, 0.1f, 0.1f, 2, true },
        { "mono host buffer", { { false, 0.5f } }, 0.4f, 0.4f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;

        for (const auto& tabSetup : c.tabs)
        {
            auto process = tabSetup.instrument ? Fake::constant (tabSetup.value) : Fake::gain (tabSetup.value);
            addFake (core, makePassFake (tabSetup.instrument, process, tabSetup.instrument ? 0 : 2, 2));
            core.setTabBypassed (core.getNumTabs() - 1, tabSetup.bypassed);
        }

        core.prepareToPlay (sampleRate, passBlockSize);

        auto audio = constantBlock (-0.8f, 0.4f, c.hostChannels);
        // clear() also marks the buffer as silent, which filling it with zeros would not do. The
        // instrument must still be heard and metered on top of it.
        if (c.silentInput)
            audio.clear();
        juce::MidiBuffer midi;
        core.processBlock (audio, midi, nullptr);

        const auto inLeft = c.silentInput ? 0.0f : 0.8f;
        // With one host channel the right meter follows the left one, so it expects 0.8 and not
        // the 0.4 that a second channel would have held.
        const auto inRight = c.silentInput ? 0.0f : (c.hostChannels == 1 ? 0.8f : 0.4f);
        EXPECT_NEAR (core.getInputMeterLeft(), 0.6f * inLeft, 1.0e-6f);
        EXPECT_NEAR (core.getInputMeterRight(), 0.6f * inRight, 1.0e-6f);
        EXPECT_NEAR (core.getOutputMeterLeft(), 0.6f * c.outLeft, 1.0e-6f);
        EXPECT_NEAR (core.getOutputMeterRight(), 0.6f * c.outRight, 1.0e-6f);
    }
}

// A sample that is not finite in the host's input: the meters take the
// framework's magnitude of what they read, as for any other block.
TEST (AudioPassMeters, HostInputThatIsNotFiniteIsMeteredByTheFrameworksMagnitude)
{
    // NaN is not equal to itself, so two NaN readings need a case of their own to count as the
    // same.
    const auto sameValue = [] (float a, float b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
    // Starting from 0, a peak above it is taken at the rising rate and anything else at the
    // falling one. NaN > 0 is false, so NaN goes through the 0.08 branch and stays NaN; infinity
    // times 0.6 stays infinity; a peak of 0 gives 0 either way.
    const auto meterAfterOneBlock = [] (float peak) { return peak * (peak > 0.0f ? 0.6f : 0.08f); };

    for (const bool effect : { false, true })
    {
        for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (std::string (effect ? "effect" : "instrument") + ", " + std::to_string (bad));
            PluginCore core;
            addFake (core, effect ? makePassFake (false, Fake::gain (1.0f)) : makePassFake (true, Fake::constant (0.0f), 0, 2));
            core.prepareToPlay (sampleRate, passBlockSize);

            auto audio = constantBlock (0.5f, -0.25f);
            // Just the right channel is bad, so the left meters show whether one channel's value
            // spreads to the other.
            audio.setSample (1, 37, bad);
            // The engine works in place, so the input has to be kept for the comparison with the
            // input meters; the output meters are compared with what audio holds afterwards.
            const auto input = audio;
            juce::MidiBuffer midi;
            core.processBlock (audio, midi, nullptr);

            EXPECT_TRUE (sameValue (core.getInputMeterLeft(), meterAfterOneBlock (input.getMagnitude (0, 0, passBlockSize))));
            EXPECT_TRUE (sameValue (core.getInputMeterRight(), meterAfterOneBlock (input.getMagnitude (1, 0, passBlockSize))));
            EXPECT_TRUE (sameValue (core.getOutputMeterLeft(), meterAfterOneBlock (audio.getMagnitude (0, 0, passBlockSize))));
            EXPECT_TRUE (sameValue (core.getOutputMeterRight(), meterAfterOneBlock (audio.getMagnitude (1, 0, passBlockSize))));

            // The effect's output held it, so it was muted; the instrument's
            // output was finite and the input passed on beside it.
            EXPECT_EQ (core.getInvalidAudioBlocks(), effect ? 1 : 0);
            // The bad sample was in the right channel, but muting covers the whole output, so the
            // left one is 0 after the effect and still 0.5 beside the instrument.
            EXPECT_EQ (audio.getMagnitude (0, 0, passBlockSize), effect ? 0.0f : 0.5f);
        }
    }
}

//==============================================================================
namespace
{
    // Scribbles over the block before failing, so a wrong pass-through shows.
    Fake::ProcessFunction scribbleThen (Fake::ProcessFunction failure)
    {
        return [failure] (Fake& self, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 9.0f, audio.getNumSamples());
            // The same for MIDI: a note left behind by a failed call must not be forwarded.
            midi.addEvent (juce::MidiMessage::noteOn (1, 99, (juce::uint8) 1), 0);
            // Fails last, when audio and MIDI are already spoilt.
            failure (self, audio, midi);
        };
    }

    struct PassFaultKind
    {
        const char* name;
        Fake::ProcessFunction process;
    };

    std::vector<PassFaultKind> passFaultKinds()
    {
        // One failure by a C++ exception and one by a memory access fault. Both have to end in the
        // same state, so the tests run the same checks on each.
        return { { "throw", scribbleThen (Fake::throwing()) }, { "segfault", scribbleThen (Fake::segfaulting()) } };
    }
}

TEST (AudioPassFaults, FaultedTabPassesItsInputOnceAndIsSkippedForGood)
{
    struct Layout
    {
        const char* name;
        bool synthFirst;       // instrument constant 0.25 before the faulting tab
        bool faultingIsInstrument;
        bool effectAfter;      // gain 2 after the faulting tab
        float expected;        // input 0.5 on both channels, every block
    };

    // The failing effect passes on what it was fed: 0.5 + 0.25 = 0.75 with the synth in front, 0.5
    // * 2 = 1.0 with the gain behind it. A failing instrument adds nothing, so 0.5 * 2 = 1.0
    // again. These values hold for the failing block and for each one after it.
    const std::vector<Layout> layouts {
        { "effect alone", false, false, false, 0.5f },
        { "instrument before the effect keeps sounding", true, false, false, 0.75f },
        { "effect before another effect", false, false, true, 1.0f },
        { "faulting instrument contributes nothing", false, true, true, 1.0f },
    };

    for (const auto& kind : passFaultKinds())
    {
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (std::string (kind.name) + ", " + layout.name);
            // Declared before the engine and so destroyed after it: a fake that is destroyed with
            // the engine can still write to the flag.
            std::atomic<bool> destroyed { false };
            PluginCore core;

            Fake* synth = layout.synthFirst ? &addFake (core, makePassFake (true, Fake::constant (0.25f), 0, 2)) : nullptr;
            auto& faulty = addFake (core, makePassFake (layout.faultingIsInstrument, kind.process, layout.faultingIsInstrument ? 0 : 2, 2));
            faulty.destroyedFlag = &destroyed;
            // Has to be read here, since the effect that may be added next becomes the last tab.
            const auto faultyIndex = core.getNumTabs() - 1;
            Fake* after = layout.effectAfter ? &addFake (core, makePassFake (false, Fake::gain (2.0f))) : nullptr;

            // The status text describes the selected tab, so the faulting one is selected before
            // its message is checked.
            core.selectTab (faultyIndex);
            core.prepareToPlay (sampleRate, passBlockSize);
            // Clears what the set-up raised, so the flag read after the first block comes from the
            // fault.
            core.consumeEngineStateChanged();

            auto first = run (core, 0.5f, 0.5f);
            EXPECT_TRUE (channelIs (first.audio, 0, layout.expected));
            EXPECT_TRUE (channelIs (first.audio, 1, layout.expected));
            EXPECT_TRUE (first.midi.isEmpty());
            EXPECT_TRUE (core.isTabFaulted (faultyIndex));
            EXPECT_TRUE (core.consumeEngineStateChanged());
            EXPECT_EQ (core.getStatusText(), "Hosted plugin processing stopped after a fault");
            EXPECT_EQ (core.getTab (faultyIndex)->counters.processingFaultsCaught.load(), 1);

            // Queued after the fault, so that the failed tab is tested against all the ways it
            // could be called again: panic, reset, new preparation, release and refresh.
            core.queueMidiPanic();

            for (int n = 0; n < 3; ++n)
            {
                const auto later = run (core, 0.5f, 0.5f, { noteOn (1, 60) });
                EXPECT_TRUE (channelIs (later.audio, 0, layout.expected));
                EXPECT_TRUE (channelIs (later.audio, 1, layout.expected));
            }

            EXPECT_TRUE (core.consumeEngineStateChanged()); // the panic was served
            core.carryOutPendingInstanceResets();
            // A new preparation must not revive the tab. The block after it would show a second
            // process call if it did.
            core.prepareToPlay (sampleRate, passBlockSize);
            run (core, 0.5f, 0.5f);
            core.releaseResources();
            core.refreshTabs();

            EXPECT_EQ (faulty.processCalls.load(), 1);
            EXPECT_EQ (faulty.callsAfterFault.load(), 0);
            EXPECT_TRUE (core.isTabFaulted (faultyIndex));

            // The healthy neighbours carried on, panic and new preparation included.
            for (auto* healthy : { synth, after })
            {
                if (healthy == nullptr)
                    continue;
                // One failing block, three later ones and one after the new preparation make 5.
                // The single reset is the panic's, the two preparations are the two prepareToPlay
                // calls, and the release is the one releaseResources.
                EXPECT_EQ (healthy->processCalls.load(), 5);
                EXPECT_EQ (healthy->resetCalls.load(), 1);
                EXPECT_EQ (healthy->prepareCalls.load(), 2);
                EXPECT_EQ (healthy->releaseCalls.load(), 1);
            }

            // The status follows the selection.
            core.selectTab (faultyIndex == 0 ? 1 : 0);
            // The layout with a single effect has no other tab to select, so there the text cannot
            // change.
            if (core.getNumTabs() > 1)
                EXPECT_NE (core.getStatusText(), "Hosted plugin processing stopped after a fault");
            core.selectTab (faultyIndex);
            EXPECT_EQ (core.getStatusText(), "Hosted plugin processing stopped after a fault");

            // The engine still exists here; the failed instance is kept while its tab is.
            EXPECT_FALSE (destroyed.load());
        }
    }
}

TEST (AudioPassFaults, FaultedInstanceIsAbandonedNotDestroyed)
{
    struct Disposal
    {
        const char* name;
        // Gets the index of the faulted tab. An empty function means that nothing is done and the
        // engine's own destruction is the disposal.
        std::function<void (PluginCore&, int)> dispose;
    };

    const std::vector<Disposal> disposals {
        { "clearTab", [] (PluginCore& core, int index) { core.clearTab (index); } },
        { "closeSelectedTab", [] (PluginCore& core, int index) { core.selectTab (index); core.closeSelectedTab(); } },
        { "resetSession", [] (PluginCore& core, int) { core.resetSession(); } },
        { "engine destroyed", {} },
    };

    for (const auto& kind : passFaultKinds())
    {
        for (const auto& disposal : disposals)
        {
            SCOPED_TRACE (std::string (kind.name) + ", " + disposal.name);
            std::atomic<bool> faultyDestroyed { false }, healthyDestroyed { false };
            // Kept outside the inner scope because it is read again when the engine is gone.
            Fake* faulty = nullptr;

            {
                // The scope ends the engine's life before the flags are checked, so each way of
                // disposal also goes through the engine's destructor.
                PluginCore core;
                auto& healthy = addFake (core, makePassFake (false, Fake::gain (1.0f)));
                healthy.destroyedFlag = &healthyDestroyed;
                faulty = &addFake (core, makePassFake (false, kind.process));
                faulty->destroyedFlag = &faultyDestroyed;
                core.prepareToPlay (sampleRate, passBlockSize);
                run (core, 0.5f, 0.5f);
                // Without a fault the instance would be destroyed in the normal way and the
                // pointer would dangle, so the test stops here if the fault was not noted.
                ASSERT_TRUE (core.isTabFaulted (1));

                if (disposal.dispose)
                {
                    disposal.dispose (core, 1);
                    // The mark belongs to the instance, not to the index: it is gone when the tab
                    // has been emptied, and also when there is no longer a tab 1.
                    EXPECT_FALSE (core.isTabFaulted (1));
                    // One more block after the disposal, so a call to the abandoned instance would
                    // be counted.
                    run (core, 0.5f, 0.5f);
                }
            }

            // This has to stop the test on failure, because the next line reads through the
            // pointer, which is valid just as long as the instance was not destroyed.
            ASSERT_FALSE (faultyDestroyed.load());
            EXPECT_EQ (faulty->callsAfterFault.load(), 0);
            // The counterpart: the healthy instance is destroyed as usual, so leaving instances
            // alive is confined to the faulted one.
            EXPECT_TRUE (healthyDestroyed.load());
        }
    }
}
