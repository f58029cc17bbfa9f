// Our test effect misbehaving for real inside this process, behind our test
// synth: crashes and throws are caught and the tab is given up, NaN output is
// silenced, and its MIDI is forwarded only when it makes some.

#include "fixtures/SviTestEffectModes.h"
#include "support/HostAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    const juce::String faultStatus { "Hosted plugin processing stopped after a fault" };

    enum EffectMode { normal = 0, throwInProcess = 1, segfault = 2, nanOutput = 3, echoMidi = 4, generateMidi = 5 };

    float modeValue (int mode) { return SviTestEffectModes::normalisedValue (static_cast<SviTestEffectModes::Mode> (mode)); }

    // A session of SviTestSynth, optionally followed by SviTestEffect, run
    // block by block on this (the message) thread.
    struct Chain
    {
        explicit Chain (bool withEffect)
        {
            processor.prepareToPlay (sampleRate, blockSize);
            TestHelpers::placeInSelectedTab (core, TestHelpers::createRealInstance (SVI_TEST_SYNTH_VST3, sampleRate, blockSize));

            if (withEffect)
                effectIndex = TestHelpers::addTabWith (core, TestHelpers::createRealInstance (SVI_TEST_EFFECT_VST3, sampleRate, blockSize));

            audio.setSize (2, blockSize);
            midi.ensureSize (8192);
        }

        ~Chain()
        {
            processor.releaseResources();
        }

        bool isComplete() const
        {
            return core.getTab (0)->instance != nullptr
                && (effectIndex < 0 || (core.getTab (effectIndex) != nullptr && core.getTab (effectIndex)->instance != nullptr));
        }

        // Set as the effect's editor would; it reaches the plug-in with the next block.
        void setEffectParameter (const juce::String& name, float normalisedValue)
        {
            for (auto* parameter : core.getTab (effectIndex)->instance->getParameters())
            {
                if (parameter->getName (64) == name)
                {
                    parameter->setValueNotifyingHost (normalisedValue);
                    return;
                }
            }

            ADD_FAILURE() << "SviTestEffect has no parameter " << name;
        }

        // One block of silent input with the given MIDI; audio and midi then
        // hold the output.
        void process (const juce::MidiBuffer& input = {})
        {
            audio.clear();
            midi.clear();
            midi.addEvents (input, 0, -1, 0);
            processor.processBlock (audio, midi);
        }

        const TabSlot& effect() const { return *core.getTab (effectIndex); }

        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        PluginCore& core = processor.getPluginCore();
        int effectIndex = -1;
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;
    };

    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float scaleOfB = 1.0f)
    {
        float difference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                difference = juce::jmax (difference, std::abs (a.getSample (ch, i) - scaleOfB * b.getSample (ch, i)));
        return difference;
    }

    juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
    {
        juce::MidiBuffer buffer;
        for (const auto& [message, position] : list)
            buffer.addEvent (message, position);
        return buffer;
    }

    std::vector<std::string> describe (const juce::MidiBuffer& buffer)
    {
        std::vector<std::string> lines;
        for (const auto event : buffer)
        {
            auto line = "@" + juce::String (event.samplePosition);
            for (int i = 0; i < event.numBytes; ++i)
                line << " " << juce::String::toHexString (event.data[i]);
            lines.push_back (line.toStdString());
        }
        return lines;
    }

    const juce::MidiBuffer noteOn = events ({ { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0 } });
}

//==============================================================================
// Run alone (as CTest runs it), this also checks that the process ends
// cleanly with a crashed instance abandoned: its module has to stay loaded
// while its threads live.
TEST (FixtureFault, CrashingOrThrowingEffectIsGivenUpWhileTheSynthKeepsSounding)
{
    struct Case
    {
        const char* name;
        int mode;
    };

    for (const auto& c : { Case { "Segfault", segfault }, Case { "Throw", throwInProcess } })
    {
        SCOPED_TRACE (c.name);

        Chain reference (false), chain (true);
        ASSERT_TRUE (reference.isComplete() && chain.isComplete());

        // Half gain first, so a block that skips the effect is told apart
        // from one it processed.
        chain.setEffectParameter ("Gain", 0.25f);

        for (int b = 0; b < 4; ++b)
        {
            const auto& midi = b == 0 ? noteOn : juce::MidiBuffer();
            reference.process (midi);
            chain.process (midi);
            ASSERT_GT (TestHelpers::rms (reference.audio, 0), 0.05f);
            ASSERT_LT (maxDifference (chain.audio, reference.audio, 0.5f), 1.0e-6f) << "block " << b;
        }

        ASSERT_FALSE (chain.core.isTabFaulted (chain.effectIndex));
        chain.setEffectParameter ("Mode", modeValue (c.mode));
        const auto callsBeforeFault = chain.effect().counters.processCallsStarted.load();

        // The block that faults: the effect passes its input through.
        reference.process();
        chain.process();
        EXPECT_TRUE (chain.core.isTabFaulted (chain.effectIndex));
        EXPECT_EQ (chain.effect().counters.processingFaultsCaught.load(), 1);
        EXPECT_EQ (chain.core.getStatusText(), faultStatus);
        EXPECT_LT (maxDifference (chain.audio, reference.audio), 1.0e-6f);
        // The fault changed the engine's state, so the host is sent the release set.
        EXPECT_EQ (chain.midi.getNumEvents(), 96);

        for (int b = 0; b < 6; ++b)
        {
            reference.process();
            chain.process();
            EXPECT_LT (maxDifference (chain.audio, reference.audio), 1.0e-6f) << "block " << b << " after the fault";
        }

        EXPECT_EQ (chain.effect().counters.processCallsStarted.load(), callsBeforeFault + 1) << "the faulted effect was called again";
        EXPECT_TRUE (chain.core.isTabFaulted (chain.effectIndex));
        EXPECT_FALSE (chain.core.isTabFaulted (0));
        EXPECT_GT (TestHelpers::rms (chain.audio, 0), 0.05f);

        // The fault status belongs to the faulted tab.
        chain.core.selectTab (0);
        EXPECT_NE (chain.core.getStatusText(), faultStatus);
        chain.core.selectTab (chain.effectIndex);
        EXPECT_EQ (chain.core.getStatusText(), faultStatus);
    }
}

TEST (FixtureFault, NaNOutputSilencesAndCountsTheBlockWithoutFaulting)
{
    Chain reference (false), chain (true);
    ASSERT_TRUE (reference.isComplete() && chain.isComplete());

    reference.process (noteOn);
    chain.process (noteOn);
    ASSERT_GT (TestHelpers::rms (chain.audio, 0), 0.05f);

    chain.setEffectParameter ("Mode", modeValue (nanOutput));
    const auto invalidBefore = chain.core.getInvalidAudioBlocks();

    for (int b = 1; b <= 3; ++b)
    {
        reference.process();
        chain.process();
        EXPECT_EQ (TestHelpers::peak (chain.audio, 0), 0.0f) << "block " << b;
        EXPECT_EQ (TestHelpers::peak (chain.audio, 1), 0.0f) << "block " << b;
        EXPECT_EQ (chain.core.getInvalidAudioBlocks(), invalidBefore + b);
    }

    EXPECT_EQ (chain.core.getLastInvalidAudioTab(), chain.effectIndex);
    EXPECT_FALSE (chain.core.isTabFaulted (chain.effectIndex));
    EXPECT_NE (chain.core.getStatusText(), faultStatus);

    // Still hosted: back to normal, the tone passes again and nothing more is counted.
    chain.setEffectParameter ("Mode", modeValue (normal));

    for (int b = 0; b < 2; ++b)
    {
        reference.process();
        chain.process();
        EXPECT_LT (maxDifference (chain.audio, reference.audio), 1.0e-6f);
    }

    EXPECT_GT (TestHelpers::rms (chain.audio, 0), 0.05f);
    EXPECT_EQ (chain.core.getInvalidAudioBlocks(), invalidBefore + 3);
}

//==============================================================================
// Controllers and pitch bend come back from the plug-in at sample 0, so they
// are sent there; notes keep their positions.
TEST (FixtureFault, EchoedMidiIsNotForwarded)
{
    Chain chain (true);
    ASSERT_TRUE (chain.isComplete());
    chain.setEffectParameter ("Mode", modeValue (echoMidi));
    chain.process();

    const juce::MidiBuffer blocks[] = {
        events ({ { juce::MidiMessage::controllerEvent (1, 7, 90), 0 }, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17 } }),
        events ({ { juce::MidiMessage::noteOff (1, 60), 33 } }),
        events ({ { juce::MidiMessage::pitchWheel (1, 9000), 0 }, { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 100 },
                  { juce::MidiMessage::noteOff (1, 64), 200 } }),
    };

    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        chain.process (blocks[b]);
        EXPECT_EQ (describe (chain.midi), std::vector<std::string>());
        // It did echo: what it returned is what it was given.
        EXPECT_EQ (chain.effect().audio.midiBuffer.getNumEvents(), blocks[b].getNumEvents());
    }
}

TEST (FixtureFault, GeneratedNotesAreForwardedWithPassThroughReleasesOnly)
{
    Chain chain (true);
    ASSERT_TRUE (chain.isComplete());
    chain.setEffectParameter ("Mode", modeValue (generateMidi));

    struct Step
    {
        const char* name;
        juce::MidiBuffer input;
        std::vector<std::string> forwarded;
    };

    const Step steps[] = {
        { "new note among a pass-through note", events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17 } }),
          { "@0 90 48 64" } },
        { "new note-off alone", {}, { "@0 80 48 0" } },
        { "pass-through note-off is a release, forwarded once generating",
          events ({ { juce::MidiMessage::noteOff (1, 60), 40 } }),
          { "@0 90 48 64", "@40 80 3c 0" } },
        { "pass-through controller is not", events ({ { juce::MidiMessage::controllerEvent (1, 1, 20), 0 } }),
          { "@0 80 48 0" } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        chain.process (step.input);
        EXPECT_EQ (describe (chain.midi), step.forwarded);
    }

    EXPECT_TRUE (chain.effect().audio.generatingMidi);
}
