// The latency the processor reports with real plug-ins in its tabs:
// ZaMaximX2 delays by 480 samples; our fixtures delay by none.

#include "support/HostAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using HostAudioFormat::sampleRate;
    constexpr int latencyBlockSize = 512;
    const juce::String maximPath { "/usr/lib/vst3/ZaMaximX2.vst3" };

    struct Session
    {
        Session()  { processor.prepareToPlay (sampleRate, latencyBlockSize); }
        ~Session() { processor.releaseResources(); }

        void add (const juce::String& path)
        {
            auto instance = TestHelpers::createRealInstance (path, sampleRate, latencyBlockSize);
            ASSERT_NE (instance, nullptr) << path;

            if (core.getNumTabs() == 1 && core.getTab (0)->instance == nullptr)
                TestHelpers::placeInSelectedTab (core, std::move (instance));
            else
                TestHelpers::addTabWith (core, std::move (instance));
        }

        // What the host is told, once the message thread has passed it on.
        int reportedLatency (int expected)
        {
            for (int i = 0; i < 100 && processor.getLatencySamples() != expected; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            return processor.getLatencySamples();
        }

        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        PluginCore& core = processor.getPluginCore();
    };
}

TEST (ChainLatencyHost, ZaMaximX2DelaysByWhatTheHostIsTold)
{
    if (! TestHelpers::pluginExists (maximPath))
        GTEST_SKIP() << maximPath << " is not installed";

    Session session;
    session.add (maximPath);
    ASSERT_EQ (session.reportedLatency (480), 480);

    // A sine from the first sample comes out that many samples late.
    juce::AudioBuffer<float> block (2, latencyBlockSize);
    juce::MidiBuffer midi;
    int firstAudible = -1;

    for (int b = 0; b < 4 && firstAudible < 0; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < latencyBlockSize; ++i)
                block.setSample (ch, i, 0.25f * std::sin (juce::MathConstants<float>::twoPi * 440.0f
                                                          * (float) (b * latencyBlockSize + i) / (float) sampleRate));

        session.processor.processBlock (block, midi);

        for (int i = 0; i < latencyBlockSize && firstAudible < 0; ++i)
            if (std::abs (block.getSample (0, i)) > 1.0e-3f)
                firstAudible = b * latencyBlockSize + i;
    }

    EXPECT_GE (firstAudible, 480);
    EXPECT_LT (firstAudible, 480 + 8);

    session.core.setTabBypassed (0, true);
    EXPECT_EQ (session.reportedLatency (0), 0);
}

TEST (ChainLatencyHost, LongestPathThroughRealTabs)
{
    if (! TestHelpers::pluginExists (maximPath))
        GTEST_SKIP() << maximPath << " is not installed";

    // Synth -> ZaMaximX2 -> test effect -> ZaMaximX2: the input and the
    // synth both pass through the two maximisers.
    Session session;
    session.add (SVI_TEST_SYNTH_VST3);
    session.add (maximPath);
    session.add (SVI_TEST_EFFECT_VST3);
    session.add (maximPath);
    ASSERT_EQ (session.core.getNumTabs(), 4);
    EXPECT_EQ (session.reportedLatency (960), 960);

    session.core.setTabBypassed (3, true);
    EXPECT_EQ (session.reportedLatency (480), 480);

    // The synth moved behind the maximiser skips it.
    {
        const TestHelpers::ScopedEngineLock lock (session.core);
        ASSERT_TRUE (session.core.moveTab (0, 2));
    }
    EXPECT_EQ (session.reportedLatency (480), 480);
    session.core.setTabBypassed (0, true);
    EXPECT_EQ (session.reportedLatency (0), 0);
}
