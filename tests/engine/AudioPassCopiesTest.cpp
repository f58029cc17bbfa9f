// The audio pass copies MIDI in runs of raw events, mixes each effect's
// input without clearing its buffer first, keeps no copy of an effect's
// input for a failing call (it mixes it again from its sources), scans for
// invalid samples in chunks and times calls with the cycle counter. Each of
// these has to give exactly what the plain way gives.

#include "support/AllocationCounter.h"
#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include "engine/MidiMessageRules.h"
#include "engine/PluginCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
    using Fake = FakePluginInstance;

    using TestAudioFormat::sampleRate;

    struct Event
    {
        int position = 0;
        std::vector<juce::uint8> bytes;

        bool operator== (const Event& other) const { return position == other.position && bytes == other.bytes; }
    };

    std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
    {
        std::vector<Event> events;
        for (const auto m : buffer)
            events.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
        return events;
    }

    // Channel messages of every kind on every channel, system messages,
    // sysex of any length; many at the same position, some before 0 and
    // some past the block.
    juce::MidiBuffer randomMidi (juce::Random& random, int count, int firstPosition, int lastPosition)
    {
        juce::MidiBuffer buffer;

        for (int i = 0; i < count; ++i)
        {
            const auto position = firstPosition + random.nextInt (lastPosition - firstPosition + 1);
            const auto channel = 1 + random.nextInt (16);

            switch (random.nextInt (9))
            {
                case 0:  buffer.addEvent (juce::MidiMessage::noteOn (channel, random.nextInt (128), (juce::uint8) random.nextInt (128)), position); break;
                case 1:  buffer.addEvent (juce::MidiMessage::noteOff (channel, random.nextInt (128)), position); break;
                case 2:  buffer.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextBool() ? 64 + random.nextInt (4) : 120 + random.nextInt (4), random.nextInt (128)), position); break;
                case 3:  buffer.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128)), position); break;
                case 4:  buffer.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position); break;
                case 5:  buffer.addEvent (juce::MidiMessage::programChange (channel, random.nextInt (128)), position); break;
                case 6:  buffer.addEvent (juce::MidiMessage::midiClock(), position); break;
                case 7:
                {
                    std::vector<juce::uint8> sysex ((size_t) (1 + random.nextInt (300)));
                    for (auto& b : sysex)
                        b = (juce::uint8) random.nextInt (128);
                    buffer.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), position);
                    break;
                }
                default: buffer.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), position); break;
            }
        }

        return buffer;
    }
}

//==============================================================================
TEST (AudioPassMidiCopies, TabFilterKeepsWhatTheEventByEventFilterKeeps)
{
    juce::Random random (1234);
    PluginCore core;

    for (int round = 0; round < 300; ++round)
    {
        juce::StringArray labels;
        if (random.nextInt (5) == 0)
            labels.add (MidiMessageRules::allChannelsLabel);
        for (int channel = 1; channel <= 16; ++channel)
            if (random.nextInt (4) == 0)
                labels.add (MidiMessageRules::labelForChannel (channel));

        core.setMidiAssignment (0, MidiMessageRules::allChannelsLabel, false);
        for (const auto& label : labels)
            core.setMidiAssignment (0, label, true);

        const auto mask = core.getTab (0)->channelMask.load();
        const auto source = randomMidi (random, random.nextInt (120), -3, 140);
        const auto releaseOnly = random.nextBool();

        // The channel rule spelt out: "All" takes every event, a channel
        // takes its channel messages; system messages have none.
        const auto passesChannel = [mask] (const juce::MidiMessageMetadata& event)
        {
            const auto channel = MidiMessageRules::getChannel (event.data, event.numBytes);
            return (mask & MidiMessageRules::allChannelsBit) != 0 || (channel >= 1 && (mask & (1u << (channel - 1))) != 0);
        };

        juce::MidiBuffer expected;
        for (const auto event : source)
            if ((! releaseOnly || MidiMessageRules::passesReleaseOnlyFilter (event.data, event.numBytes)) && passesChannel (event))
                expected.addEvent (event.data, event.numBytes, event.samplePosition);

        juce::MidiBuffer filtered;
        filtered.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 5); // must be replaced
        core.filterMidiForTab (0, source, filtered, releaseOnly);

        ASSERT_TRUE (eventsOf (filtered) == eventsOf (expected)) << "round " << round << ", labels " << labels.joinIntoString (",");
    }
}

TEST (AudioPassMidiCopies, RangeCopyMatchesInsertingEventByEvent)
{
    juce::Random random (99);

    for (int round = 0; round < 300; ++round)
    {
        const auto numSamples = random.nextInt (5) == 0 ? 0 : 1 + random.nextInt (256);
        const auto source = randomMidi (random, random.nextInt (80), -4, 300);

        // Empty, or holding events that sort before, among or after the copied ones.
        const auto existing = random.nextInt (3) == 0 ? juce::MidiBuffer()
                                                      : randomMidi (random, random.nextInt (10), -2, random.nextBool() ? 0 : 260);

        juce::MidiBuffer expected (existing);
        if (numSamples > 0)
            for (const auto event : source)
                if (event.samplePosition >= 0 && event.samplePosition < numSamples)
                    expected.addEvent (event.data, event.numBytes, event.samplePosition);

        juce::MidiBuffer copied (existing);
        MidiMessageRules::addEventsInRange (copied, source, numSamples);

        ASSERT_TRUE (eventsOf (copied) == eventsOf (expected)) << "round " << round;

        juce::MidiBuffer whole;
        whole.addEvent (juce::MidiMessage::midiStart(), 0); // must be replaced
        MidiMessageRules::copyEvents (whole, source);
        ASSERT_TRUE (eventsOf (whole) == eventsOf (source)) << "round " << round;
    }
}

TEST (AudioPassMidiCopies, CopiesIntoReservedBuffersDoNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in this build";

    juce::Random random (7);
    const auto source = randomMidi (random, 500, 0, 127);
    juce::MidiBuffer destination;
    destination.ensureSize (65536);

    const auto before = AllocationCounter::getCount();
    {
        const AllocationCounter::ScopedArm arm;
        for (int i = 0; i < 100; ++i)
        {
            destination.clear();
            MidiMessageRules::addEventsInRange (destination, source, 128);
            MidiMessageRules::copyEvents (destination, source);
        }
    }

    EXPECT_EQ (AllocationCounter::getCount() - before, 0);
    EXPECT_EQ (destination.getNumEvents(), source.getNumEvents());
}

//==============================================================================
// Effects have gains, instruments write constants; the input differs per
// channel. In the block where the marked effect fails, the output must be
// exactly the output of the same chain with that effect passing its input
// unchanged: what reaches the failing effect is mixed again from its sources.
TEST (AudioPassCopies, FailingEffectPassesOnExactlyWhatFedIt)
{
    struct Tab
    {
        bool instrument;
        float value; // constant of an instrument, gain of an effect
    };

    struct Layout
    {
        const char* name;
        std::vector<Tab> tabs;
        int failing;
    };

    const std::vector<Layout> layouts {
        { "first effect, instruments before it", { { true, 0.125f }, { true, 0.0625f }, { false, 0.0f }, { false, 1.5f } }, 2 },
        { "effect after an effect and two instruments", { { false, 0.5f }, { true, 0.1f }, { true, 0.03f }, { false, 0.0f }, { false, 2.0f }, { true, 0.7f } }, 3 },
        { "last effect, an instrument after it", { { false, 0.75f }, { false, 0.0f }, { true, 0.2f } }, 1 },
        { "middle effect, nothing but the effect before", { { false, 0.3f }, { false, 0.0f }, { false, 3.0f } }, 1 },
    };

    constexpr int samples = 128;

    const auto makeInput = []
    {
        juce::AudioBuffer<float> input (2, samples);
        for (int i = 0; i < samples; ++i)
        {
            input.setSample (0, i, 0.4f * std::sin (0.05f * (float) i) + 0.013f);
            input.setSample (1, i, -0.3f * std::cos (0.07f * (float) i) + 0.0071f);
        }
        return input;
    };

    // Ruins its input before it fails, as a crashing plug-in may.
    const Fake::ProcessFunction scribbleAndThrow = [] (Fake&, juce::AudioBuffer<float>& audio, juce::MidiBuffer&)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 9.0f, audio.getNumSamples());
        throw std::runtime_error ("failing on purpose");
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);

        juce::AudioBuffer<float> outputs[2];

        for (const auto failing : { false, true })
        {
            PluginCore core;

            for (size_t t = 0; t < layout.tabs.size(); ++t)
            {
                Fake::Options options;
                options.isInstrument = layout.tabs[t].instrument;
                options.inputs = options.isInstrument ? 0 : 2;

                Fake::ProcessFunction process;
                if ((int) t == layout.failing)
                    process = failing ? scribbleAndThrow : Fake::gain (1.0f);
                else if (options.isInstrument)
                    process = Fake::constant (layout.tabs[t].value);
                else
                    process = Fake::gain (layout.tabs[t].value);

                auto fake = std::make_unique<Fake> (options, process);
                if (t == 0)
                    TestHelpers::placeInSelectedTab (core, std::move (fake));
                else
                    TestHelpers::addTabWith (core, std::move (fake));
            }

            core.prepareToPlay (sampleRate, samples);
            auto block = makeInput();
            juce::MidiBuffer midi;
            core.processBlock (block, midi, nullptr);
            outputs[failing ? 1 : 0] = block;

            EXPECT_EQ (core.isTabFaulted (layout.failing), failing);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ (outputs[1].getSample (ch, i), outputs[0].getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

// An input that reaches no effect and no output is silence, whatever the
// host's buffer held; a silent host buffer marked as such passes through.
TEST (AudioPassCopies, OutputIsWrittenOnlyFromWhatReachesIt)
{
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, std::make_unique<Fake> (Fake::Options {}, Fake::constant (0.0f)));
    core.prepareToPlay (sampleRate, 64);

    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.9f, 64);
    juce::MidiBuffer midi;
    core.processBlock (block, midi, nullptr);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);

    // The effect's output is flagged silent now: nothing may be mixed from it.
    juce::AudioBuffer<float> silent (2, 64);
    silent.clear();
    core.processBlock (silent, midi, nullptr);
    EXPECT_EQ (silent.getMagnitude (0, 64), 0.0f);
}

//==============================================================================
TEST (AudioPassCopies, InvalidSamplesAnywhereInALongBlockAreFound)
{
    struct Place
    {
        int channel, sample;
        float value;
    };

    const std::vector<Place> places {
        { 0, 0, std::numeric_limits<float>::quiet_NaN() },
        { 1, 511, std::numeric_limits<float>::quiet_NaN() },
        { 0, 300, std::numeric_limits<float>::infinity() },
        { 1, 63, -std::numeric_limits<float>::infinity() },
        { 1, 64, std::numeric_limits<float>::signaling_NaN() },
    };

    for (const auto& place : places)
    {
        SCOPED_TRACE ("channel " + std::to_string (place.channel) + " sample " + std::to_string (place.sample));
        PluginCore core;
        const auto writeOne = [place] (Fake&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            midi.clear();
            audio.setSample (place.channel, place.sample, place.value);
        };
        TestHelpers::placeInSelectedTab (core, std::make_unique<Fake> (Fake::Options {}, writeOne));
        core.prepareToPlay (sampleRate, 512);

        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, 512);
        juce::MidiBuffer midi;
        core.processBlock (block, midi, nullptr);

        EXPECT_EQ (core.getInvalidAudioBlocks(), 1);
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    }

    // The largest finite values are no infinities.
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, std::make_unique<Fake> (Fake::Options {}, Fake::constant (std::numeric_limits<float>::max())));
    core.prepareToPlay (sampleRate, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    core.processBlock (block, midi, nullptr);
    EXPECT_EQ (core.getInvalidAudioBlocks(), 0);
}

//==============================================================================
TEST (AudioPassCopies, CallTimesAreInMicroseconds)
{
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, std::make_unique<Fake> (Fake::Options {}, Fake::sleeping (15)));
    core.prepareToPlay (sampleRate, 64);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    const auto start = juce::Time::getHighResolutionTicks();
    core.processBlock (block, midi, nullptr);
    const auto wall = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1.0e6;

    const auto measured = core.getTab (0)->counters.lastProcessTimeUs.load();
    // The call clock may be a cycle counter calibrated over a millisecond, so
    // allow it a small rate error against the wall clock; a unit fault is 1000x.
    EXPECT_GE (measured, 14900);
    EXPECT_LE (measured, (int) (wall * 1.01) + 1);
}
