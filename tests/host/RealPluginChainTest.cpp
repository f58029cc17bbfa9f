// Debian's plug-ins hosted in tabs through the processor, as a session runs
// them: instruments on the MIDI channel filter, a mono compressor behind an
// instrument and on the host input.

#include "support/HostAudioFormat.h"
#include "support/SystemPluginPaths.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
    using HostAudioFormat::sampleRate;
    // With 8 blocks of 512 samples a run is 4096 samples long. stereoSine and ChainSession::run
    // both derive their length from these two constants, so they have to change together.
    constexpr int chainBlockSize = 512;
    constexpr int numBlocks = 8;

    using SystemPluginPaths::amsynthPath;
    using SystemPluginPaths::karsPath;
    using SystemPluginPaths::nekobiPath;
    using SystemPluginPaths::zamCompPath;

    // Looks for an exact name match and returns null when there is none, so callers check the
    // result before using it.
    juce::AudioProcessorParameter* findChainParameter (juce::AudioProcessor& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // One prepared processor with its tabs. The tests build a new session for each setup, so no
    // plug-in state carries over between setups, whereas several run calls on one session continue
    // with the same instances.
    struct ChainSession
    {
        ChainSession()
        {
            processor.prepareToPlay (sampleRate, chainBlockSize);
        }

        ~ChainSession()
        {
            processor.releaseResources();
        }

        // Runs numBlocks blocks; the first carries `firstBlockMidi`, every
        // block gets `input` (silence when null). Returns the whole output.
        juce::AudioBuffer<float> run (const juce::MidiBuffer& firstBlockMidi, const juce::AudioBuffer<float>* input = nullptr)
        {
            // The contents start out undefined, but the loop overwrites all of it: block b fills
            // the 512 samples from b * 512 in both channels.
            juce::AudioBuffer<float> rendered (2, numBlocks * chainBlockSize);
            juce::AudioBuffer<float> block (2, chainBlockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < numBlocks; ++b)
            {
                // processBlock works in place, so without this the output of one block would be
                // the input of the next.
                block.clear();
                // The input must have two channels and at least 4096 samples; block 3, for
                // example, reads samples 1536 to 2047.
                if (input != nullptr)
                    for (int ch = 0; ch < 2; ++ch)
                        block.copyFrom (ch, 0, *input, ch, b * chainBlockSize, chainBlockSize);

                // Emptied for each block, so neither the first block's note nor anything the
                // processor left in the buffer is sent again.
                midi.clear();
                // The -1 means no end limit: all events from sample 0 on are taken, with no shift
                // in time.
                if (b == 0)
                    midi.addEvents (firstBlockMidi, 0, -1, 0);

                processor.processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    rendered.copyFrom (ch, b * chainBlockSize, block, ch, 0, chainBlockSize);
            }

            return rendered;
        }

        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::standalone };
        // Must stay below processor, because members are initialised in order of declaration and
        // this reference is taken from it.
        PluginCore& core = processor.getPluginCore();
    };

    // One note at the first sample, on a channel counted from 1. There is no note-off, so the note
    // stays held through the run and into any later run of the same session.
    juce::MidiBuffer chainNoteOn (int channel)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, 57, (juce::uint8) 100), 0);
        return midi;
    }

    // Taking the louder channel serves both kinds of check: above a threshold means that at least
    // one channel sounds, and exactly 0 means that both are silent.
    float louderChannelRms (const juce::AudioBuffer<float>& buffer)
    {
        return juce::jmax (TestHelpers::rms (buffer, 0), TestHelpers::rms (buffer, 1));
    }

    // The largest distance between two samples at the same position; 0 means the channels are
    // identical. The loop takes its length from a, so b must be at least as long.
    float maxChannelDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        float difference = 0.0f;
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = juce::jmax (difference, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
        return difference;
    }

    // A 440 Hz sine, the same in both channels and exactly as long as a run. Its RMS is about the
    // amplitude divided by the square root of 2, so 0.5 gives roughly 0.354.
    juce::AudioBuffer<float> stereoSine (float amplitude)
    {
        juce::AudioBuffer<float> sine (2, numBlocks * chainBlockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sine.getNumSamples(); ++i)
                sine.setSample (ch, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) sampleRate));
        return sine;
    }

    // Low threshold and the highest ratio: anything above silence is pulled down.
    void setHardCompression (juce::AudioPluginInstance& zamComp)
    {
        auto* threshold = findChainParameter (zamComp, "Threshold");
        auto* ratio = findChainParameter (zamComp, "Ratio");
        // In a helper these assertions leave the helper and not the test; they protect the two
        // calls below from a null pointer.
        ASSERT_NE (threshold, nullptr);
        ASSERT_NE (ratio, nullptr);
        // Values are normalised, so 0 is the bottom of the threshold's range and 1 the top of the
        // ratio's.
        threshold->setValueNotifyingHost (0.0f);
        ratio->setValueNotifyingHost (1.0f);
    }
}

//==============================================================================
struct InstrumentCase
{
    // Becomes part of the test's name through the generator at the instantiation, so it has to
    // consist of characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    juce::String path;
};

// GoogleTest finds this overload by argument lookup, so it must stay in the namespace of
// InstrumentCase. It prints the short name in place of the object's raw bytes.
void PrintTo (const InstrumentCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealInstrumentChannelFilter : public testing::TestWithParam<InstrumentCase>
{
};

// Runs the instrument in two separate sessions: first with the assignment a new tab starts with,
// then restricted to channel 2.
TEST_P (RealInstrumentChannelFilter, SoundsOnAllChannelsAndOnlyOnItsAssignedChannel)
{
    const auto& instrument = GetParam();

    SVI_REQUIRE_PLUGINS (instrument.path);

    {
        ChainSession session;
        TestHelpers::placeInSelectedTab (session.core, TestHelpers::createRealInstance (instrument.path, sampleRate, chainBlockSize));
        ASSERT_EQ (session.core.getTabType (0), TabSlot::synth);
        // Nothing has been assigned yet, so this checks the default of a new tab.
        ASSERT_TRUE (session.core.isMidiAssignmentSet (0, "MIDI Ch: All"));

        EXPECT_GT (louderChannelRms (session.run (chainNoteOn (1))), 1.0e-3f);
    }

    {
        ChainSession session;
        TestHelpers::placeInSelectedTab (session.core, TestHelpers::createRealInstance (instrument.path, sampleRate, chainBlockSize));
        session.core.setMidiAssignment (0, "MIDI Ch: All", false);
        session.core.setMidiAssignment (0, "MIDI Ch: 2", true);
        // A count of one shows that removing "All" took effect; were it still set, the channel-1
        // note would be let through.
        ASSERT_EQ (session.core.getNumMidiAssignments (0), 1);

        // This run has to come before the one on channel 2, whose held note would still be
        // sounding. The comparison with 0 is exact because a tab that receives no note should add
        // nothing at all.
        EXPECT_EQ (louderChannelRms (session.run (chainNoteOn (1))), 0.0f) << "a channel-1 note reached a channel-2 tab";

        // The same instance answers its own channel: the silence was the filter.
        EXPECT_GT (louderChannelRms (session.run (chainNoteOn (2))), 1.0e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P (DebianInstruments, RealInstrumentChannelFilter,
                          testing::Values (InstrumentCase { "amsynth", amsynthPath },
                                           InstrumentCase { "Kars", karsPath },
                                           InstrumentCase { "Nekobi", nekobiPath }),
                          [] (const testing::TestParamInfo<InstrumentCase>& info) { return std::string (info.param.name); });

//==============================================================================
// Kars excites its strings with the C library's random numbers; seeding them
// before each run makes two runs comparable sample by sample.
TEST (RealPluginChain, MonoCompressorAfterInstrumentProcessesItsOutput)
{
    SVI_REQUIRE_PLUGINS (karsPath, zamCompPath);

    // Renders one note through a new session. The lambda returns a buffer, so the ASSERT macros,
    // which return nothing, cannot be used in it; it uses EXPECT and returns an empty buffer if
    // the compressor cannot be created.
    const auto render = [] (bool withCompressor, bool compress)
    {
        ChainSession session;
        TestHelpers::placeInSelectedTab (session.core, TestHelpers::createRealInstance (karsPath, sampleRate, chainBlockSize));

        if (withCompressor)
        {
            auto zamComp = TestHelpers::createRealInstance (zamCompPath, sampleRate, chainBlockSize);
            if (zamComp == nullptr)
                return juce::AudioBuffer<float>();

            EXPECT_EQ (zamComp->getTotalNumInputChannels(), 1);
            // Has to happen before the instance is moved into the session, since the pointer is
            // empty afterwards.
            if (compress)
                setHardCompression (*zamComp);

            // Kars sits in tab 0, so the compressor must land in tab 1, behind it.
            EXPECT_EQ (TestHelpers::addTabWith (session.core, std::move (zamComp)), 1);
            EXPECT_EQ (session.core.getTabType (1), TabSlot::fx);
        }

        // Seeded after the plug-ins are created and right before the run, so random numbers drawn
        // during loading cannot shift the sequence. The number itself is arbitrary but must be the
        // same for all three renders.
        std::srand (4711);
        return session.run (chainNoteOn (1));
    };

    const auto karsAlone = render (false, false);
    const auto throughNeutral = render (true, false);
    const auto throughCompressed = render (true, true);
    // Catches the empty buffer of a failed render. maxChannelDifference runs over the length of
    // karsAlone and would read past the end of an empty second buffer.
    ASSERT_GT (throughNeutral.getNumSamples(), 0);
    ASSERT_GT (throughCompressed.getNumSamples(), 0);
    // The limits below are relative to this signal, so it has to be clearly audible first.
    ASSERT_GT (TestHelpers::rms (karsAlone, 0), 1.0e-2f);

    // At its defaults (threshold 0 dB) the compressor leaves Kars untouched:
    // its input was Kars's output and its output went to the host.
    EXPECT_EQ (maxChannelDifference (karsAlone, throughNeutral, 0), 0.0f);

    // Compressing, it changes that output and makes it quieter, yet not silent.
    EXPECT_GT (maxChannelDifference (karsAlone, throughCompressed, 0), 1.0e-2f);
    // A factor of 0.7 means at least about 3 dB quieter. The next line sets the lower limit, so
    // that silence does not pass as compression.
    EXPECT_LT (TestHelpers::rms (throughCompressed, 0), 0.7f * TestHelpers::rms (karsAlone, 0));
    EXPECT_GT (TestHelpers::rms (throughCompressed, 0), 1.0e-4f);

    // Kars and ZamComp are mono: the chain's right channel carries the same.
    for (const auto* output : { &karsAlone, &throughNeutral, &throughCompressed })
    {
        EXPECT_GT (TestHelpers::rms (*output, 1), 1.0e-4f);
        // Fatal, so the first differing sample ends the test instead of up to 4096 failures being
        // reported.
        for (int i = 0; i < output->getNumSamples(); ++i)
            ASSERT_EQ (output->getSample (1, i), output->getSample (0, i)) << "sample " << i;
    }
}

TEST (RealPluginChain, MonoCompressorAloneProcessesTheHostInput)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    const auto sine = stereoSine (0.5f);

    struct Case
    {
        const char* name;
        bool compress;
    };

    // The same plug-in in two settings: at its defaults the output must equal the sine, with hard
    // compression it must be clearly quieter.
    for (const auto& c : { Case { "defaults", false }, Case { "hard compression", true } })
    {
        SCOPED_TRACE (c.name);

        ChainSession session;
        auto zamComp = TestHelpers::createRealInstance (zamCompPath, sampleRate, chainBlockSize);
        ASSERT_NE (zamComp, nullptr);
        if (c.compress)
            setHardCompression (*zamComp);

        TestHelpers::placeInSelectedTab (session.core, std::move (zamComp));
        // No MIDI is sent; the sine arrives as host input in every block.
        const auto output = session.run ({}, &sine);

        // Both input channels carry the sine, so their mean is the sine; the
        // mono output reaches both channels.
        for (int ch = 0; ch < 2; ++ch)
        {
            if (c.compress)
            {
                EXPECT_GT (TestHelpers::rms (output, ch), 1.0e-3f);
                // The sine's RMS is about 0.354, so the limit is near 0.25. The line above rules
                // out silence.
                EXPECT_LT (TestHelpers::rms (output, ch), 0.7f * TestHelpers::rms (sine, ch));
            }
            else
            {
                // A small tolerance in place of exact equality leaves room for rounding when the
                // channels are combined; 1.0e-5 is about 94 dB below the sine's peak of 0.5.
                EXPECT_LT (maxChannelDifference (output, sine, ch), 1.0e-5f) << "channel " << ch;
            }
        }
    }
}

//==============================================================================
// Debian's mono plug-ins alone in a stereo chain (an instrument on a silent
// input, an effect on the same sine in both channels): what they give out
// reaches both channels.
TEST (RealPluginChain, MonoPluginsSoundOnBothChannels)
{
    // The instrument flag decides how a case is driven: true sends a note on a silent input, false
    // sends the sine without MIDI.
    struct Case
    {
        const char* name;
        juce::String path;
        bool instrument;
    };

    const Case cases[] {
        { "ZamComp", zamCompPath, false },
        { "ZamEQ2", "/usr/lib/vst3/ZamEQ2.vst3", false },
        { "ZamDelay", "/usr/lib/vst3/ZamDelay.vst3", false },
        { "ZamComp VST2", "/usr/lib/vst/ZamComp-vst.so", false },
        { "Kars", karsPath, true },
        { "Nekobi", nekobiPath, true },
    };

    const auto sine = stereoSine (0.25f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A missing plug-in fails its own case and the loop goes on to the next one. The
        // assertions further down, in contrast, end the whole test.
        if (! TestHelpers::pluginExists (c.path))
        {
            ADD_FAILURE() << c.path << " is not installed";
            continue;
        }

        ChainSession session;
        auto instance = TestHelpers::createRealInstance (c.path, sampleRate, chainBlockSize);
        ASSERT_NE (instance, nullptr);
        // A plug-in with two outputs could fill both channels by itself, and the case would then
        // say nothing about how mono output is spread.
        ASSERT_EQ (instance->getMainBusNumOutputChannels(), 1) << "expected a mono plug-in";
        TestHelpers::placeInSelectedTab (session.core, std::move (instance));

        // The same seed before each case gives Kars the same random numbers whatever the earlier
        // cases have drawn.
        std::srand (4711);
        const auto output = c.instrument ? session.run (chainNoteOn (1)) : session.run ({}, &sine);

        // Both channels must sound before they are compared, because two silent channels would
        // also differ by 0.
        EXPECT_GT (TestHelpers::rms (output, 0), 1.0e-4f);
        EXPECT_GT (TestHelpers::rms (output, 1), 1.0e-4f) << "the right channel is silent";

        // maxChannelDifference compares one channel across two buffers; here two channels of one
        // buffer are compared, so the loop is written out. Keeping the maximum gives one report
        // per case.
        float difference = 0.0f;
        for (int i = 0; i < output.getNumSamples(); ++i)
            difference = juce::jmax (difference, std::abs (output.getSample (0, i) - output.getSample (1, i)));
        EXPECT_EQ (difference, 0.0f) << "the two channels differ";
    }
}
