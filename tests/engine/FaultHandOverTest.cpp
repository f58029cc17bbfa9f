// A fault happens on the audio thread; the message thread learns of it by
// polling, without the callback lock, as the window's timer does. Under the
// thread sanitizer this shows whether the hand-over is synchronised.

#include "engine/PluginProcessor.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

TEST (FaultHandOver, TheStatusPolledByTheMessageThreadShowsAFaultOfTheAudioThread)
{
    constexpr int blockSize = 128;
    constexpr int healthyBlocks = 200;

    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    auto& core = processor.getPluginCore();
    std::atomic<bool> polling { false };

    FakePluginInstance::Options options;
    options.name = "Late Thrower";
    TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (options,
        [&polling] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer&)
        {
            // Healthy until the message thread has seen it healthy.
            if (self.blocksProcessed >= healthyBlocks && polling.load())
                throw std::runtime_error ("late failure");
        }));
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            audio.clear();
            midi.clear();
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (audio, midi);
            ++blocks;
        }
    });

    const auto faultText = juce::String ("Hosted plugin processing stopped after a fault");
    bool sawHealthy = false, sawFault = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (! sawFault && std::chrono::steady_clock::now() < giveUp)
    {
        const auto status = core.getStatusText();
        sawFault = status == faultText;
        sawHealthy = sawHealthy || ! sawFault;
        polling = sawHealthy;
        std::this_thread::yield();
    }

    const auto blocksAtFault = blocks.load();
    stop = true;
    audioThread.join();

    EXPECT_TRUE (sawHealthy) << "the poll began after the fault";
    EXPECT_TRUE (sawFault) << "no fault seen after " << blocksAtFault << " blocks";
    EXPECT_TRUE (core.isTabFaulted (0));
    EXPECT_GE (blocksAtFault, healthyBlocks);
}
