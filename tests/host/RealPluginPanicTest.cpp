// Panics with real plug-ins in the tabs. Their reset allocates (and the
// framework's VST3 host turns it into a deactivate and activate), so it must
// not run on the audio thread: the audio thread sends the releases and
// allocates nothing; the message thread resets.

#include "support/AllocationCounter.h"
#include "support/HostAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    constexpr int panicWarmUpBlocks = 50;
    constexpr int panics = 4;

    // Plug-ins that allocate nothing when hosted alone (our test effect's
    // framework wrapper allocates in every block of its own), VST3 and VST2.
    const juce::String panicPluginPaths[] = { SVI_TEST_SYNTH_VST3, "/usr/lib/vst3/ZamComp.vst3",
                                   "/usr/lib/vst/Kars-vst.so", "/usr/lib/vst3/ZamEQ2.vst3" };
}

TEST (RealPluginPanic, PanicsAllocateNothingOnTheAudioThreadAndResetOnTheMessageThread)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in this build";

    for (const auto& path : panicPluginPaths)
        ASSERT_TRUE (TestHelpers::pluginExists (path)) << path;

    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    auto& core = processor.getPluginCore();
    processor.prepareToPlay (sampleRate, blockSize);

    for (size_t i = 0; i < std::size (panicPluginPaths); ++i)
    {
        auto instance = TestHelpers::createRealInstance (panicPluginPaths[i], sampleRate, blockSize);
        ASSERT_NE (instance, nullptr) << panicPluginPaths[i];

        if (i == 0)
            TestHelpers::placeInSelectedTab (core, std::move (instance));
        else
            TestHelpers::addTabWith (core, std::move (instance));
    }

    std::atomic<bool> warmedUp { false }, armed { false }, panicsDone { false };
    juce::int64 counted = -1;
    int blocksRun = 0;

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (2048); // what real hosts reserve

        auto block = [&] (int b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    audio.setSample (ch, i, 0.1f * std::sin ((float) (b * blockSize + i) * 0.03f));

            midi.clear();
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100), 0);
            if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b - 2) % 12), 10);

            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (audio, midi);
        };

        // The warm-up holds a panic too: the hosting wrappers grow their
        // event lists to the release set's size once, inside the plug-in calls.
        int b = 0;
        for (; b < panicWarmUpBlocks || ! warmedUp.load(); ++b)
            block (b);

        const auto before = AllocationCounter::getCount();
        {
            const AllocationCounter::ScopedArm arm;
            armed = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while ((blocksRun < 20 || ! panicsDone.load()) && std::chrono::steady_clock::now() < giveUp)
            {
                block (b++);
                ++blocksRun;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
        counted = AllocationCounter::getCount() - before;
    });

    const auto& stats = processor.getRuntimeStats();

    // Served once the processor has counted its block and the engine asked for the resets.
    const auto panic = [&]
    {
        const auto before = stats.coreOutputResetRequests.load();
        core.queueMidiPanic();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while ((stats.coreOutputResetRequests.load() == before || ! core.hasPendingInstanceResets())
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        return stats.coreOutputResetRequests.load() > before;
    };

    EXPECT_TRUE (panic());
    core.carryOutPendingInstanceResets();
    warmedUp = true;

    while (! armed.load())
        std::this_thread::yield();

    int served = 0;

    for (int p = 0; p < panics; ++p)
    {
        served += panic() ? 1 : 0;

        // What the processor's timer does: every instance of the panic's block reset here.
        EXPECT_TRUE (core.hasPendingInstanceResets());
        core.carryOutPendingInstanceResets();
        EXPECT_FALSE (core.hasPendingInstanceResets());
    }

    panicsDone = true;
    audioThread.join();

    EXPECT_EQ (served, panics);
    EXPECT_GE (blocksRun, 20);
    EXPECT_EQ (counted, 0);

    for (int i = 0; i < core.getNumTabs(); ++i)
        EXPECT_FALSE (core.isTabFaulted (i)) << "tab " << i;

    processor.releaseResources();
}
