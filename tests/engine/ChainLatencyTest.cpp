// The latency the engine reports for its chain: the longest path through the
// tabs that run, and when a change reaches whoever takes the figure.

#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include "engine/PluginCore.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    using Fake = FakePluginInstance;

    using TestAudioFormat::sampleRate;
    constexpr int chainBlockSize = 64;

    // One tab of a chain under test. It is filled by aggregate initialisation, so a table row may
    // leave off the trailing fields: { false, 480 } is an effect of 480 samples that is neither
    // bypassed nor faulting. The order of the fields matters to every table here.
    struct TabSetup
    {
        bool instrument;
        int latency;
        bool bypassed = false;
        bool faults = false;
    };

    // Tabs end up in the order of the calls: a new core already has one empty tab, which the first
    // call fills, and later calls append. The core owns the fake; the returned reference is good
    // just as long as the tab keeps its instance.
    Fake& addTab (PluginCore& core, const TabSetup& setup)
    {
        Fake::Options options;
        options.isInstrument = setup.instrument;
        options.inputs = setup.instrument ? 0 : 2;
        auto fake = std::make_unique<Fake> (options, setup.faults ? Fake::throwing() : Fake::gain (1.0f));
        // Set before the core gets the instance, so the figure is already there when the tab takes
        // it in.
        fake->setLatencySamples (setup.latency);
        auto& added = *fake;

        if (core.getNumTabs() == 1 && core.getTab (0)->instance == nullptr)
            TestHelpers::placeInSelectedTab (core, std::move (fake));
        else
            TestHelpers::addTabWith (core, std::move (fake));

        // In both branches the tab just filled is the last one.
        core.setTabBypassed (core.getNumTabs() - 1, setup.bypassed);
        return added;
    }

    // The audio is silent and its output ignored. The block is run for its side effects: a
    // throwing fake faults in it, and a queued panic is taken up by it.
    void runBlock (PluginCore& core)
    {
        juce::AudioBuffer<float> buffer (2, chainBlockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        core.processBlock (buffer, midi, nullptr);
    }

    // The figure a taker gets now, or -1 when it is told of no change.
    int takeChange (PluginCore& core)
    {
        // Zero cannot mean "no change", because it is a real figure: bypassing the one latent tab
        // reports 0.
        int latency = -1;
        return core.takeChainLatencyChange (latency) ? latency : -1;
    }
}

TEST (ChainLatency, LongestPathThroughTheRunningTabs)
{
    struct Case
    {
        const char* name;
        std::vector<TabSetup> tabs;
        int expected;
    };

    // An effect adds to every path that reaches it, while an instrument starts a path of its own,
    // and the largest sum counts. For { false, 50 }, { true, 10 }, { false, 20 } the input's path
    // is 50 + 20 = 70 and the instrument's 10 + 20 = 30. For the two instruments the paths are 20
    // + 1 = 21, 10 + 20 + 1 = 31 and 50 + 1 = 51.
    const std::vector<Case> cases {
        { "one effect", { { false, 480 } }, 480 },
        { "the input passes through every effect", { { false, 5 }, { false, 3 } }, 8 },
        { "an instrument through the effects after it", { { true, 100 }, { false, 5 } }, 105 },
        { "an effect before an instrument is not on its path", { { false, 5 }, { true, 100 } }, 100 },
        { "the input's path is the longest", { { false, 50 }, { true, 10 }, { false, 20 } }, 70 },
        { "the later instrument's path is the longest",
          { { true, 10 }, { false, 20 }, { true, 50 }, { false, 1 } }, 51 },
        { "bypassed tabs count nothing", { { true, 100, true }, { false, 30, true }, { false, 5 } }, 5 },
        { "a faulted effect counts nothing", { { false, 7 }, { false, 480, false, true } }, 7 },
        { "a faulted instrument counts nothing", { { true, 300, false, true }, { false, 7 } }, 7 },
        { "no plug-in", {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;

        for (const auto& setup : c.tabs)
            addTab (core, setup);

        core.prepareToPlay (sampleRate, chainBlockSize);
        // A throwing tab still counts until it has faulted in a block, so the figures below need
        // this one first.
        runBlock (core);

        EXPECT_EQ (core.computeChainLatency(), c.expected);
        // The taker starts from 0, so a chain that ends at 0 is no change to it. The changes made
        // while the tabs were set up arrive as one final figure.
        EXPECT_EQ (takeChange (core), c.expected == 0 ? -1 : c.expected);
    }
}

TEST (ChainLatency, EveryKindOfChangeReachesTheTakerOnce)
{
    PluginCore core;
    auto& effect = addTab (core, { false, 480 });
    EXPECT_EQ (takeChange (core), 480);
    EXPECT_EQ (takeChange (core), -1) << "told twice of the same figure";

    core.setTabBypassed (0, true);
    EXPECT_EQ (takeChange (core), 0);
    core.setTabBypassed (0, false);
    EXPECT_EQ (takeChange (core), 480);

    // A hosted instance reports its own change from another thread.
    std::thread reporter ([&] { effect.setLatencySamples (256); });
    reporter.join();
    EXPECT_EQ (takeChange (core), 256);

    // An instrument after the effect is on a shorter path; moved before it,
    // its output passes through the effect.
    addTab (core, { true, 100 });
    // The effect's path is 256 and the instrument's 100, so the longest is still 256 and there is
    // nothing to tell.
    EXPECT_EQ (takeChange (core), -1);
    ASSERT_TRUE (core.moveTab (1, 0));
    // Now 100 + 256 on a single path.
    EXPECT_EQ (takeChange (core), 356);

    // The move put the effect at index 1; the instrument's 100 is left.
    ASSERT_TRUE (core.clearTab (1));
    EXPECT_EQ (takeChange (core), 100);

    // Unloading acts on the selected tab, so the instrument's tab has to be selected first.
    core.selectTab (0);
    core.unloadSelectedTab();
    EXPECT_EQ (takeChange (core), 0);
}

TEST (ChainLatency, AFaultOnTheAudioThreadReachesTheTaker)
{
    PluginCore core;
    addTab (core, { false, 64 });
    addTab (core, { false, 32, false, true });
    core.prepareToPlay (sampleRate, chainBlockSize);
    // 64 + 32: the second tab counts until its first block. Taking the figure here makes the next
    // one show the fault alone.
    EXPECT_EQ (takeChange (core), 96);

    // Joined before the figure is read, so the fault has been recorded by then.
    std::thread audio ([&] { runBlock (core); });
    audio.join();
    ASSERT_TRUE (core.isTabFaulted (1));
    EXPECT_EQ (takeChange (core), 64);
}

// The reset a panic asks for runs later on the message thread; a latent tab
// that faults there leaves the chain as one that faults in its block does.
TEST (ChainLatency, AFaultInThePanicsResetReachesTheTaker)
{
    PluginCore core;
    addTab (core, { false, 64 });
    auto& latent = addTab (core, { false, 480 });
    latent.onReset = [] { throw std::runtime_error ("reset failure"); };
    core.prepareToPlay (sampleRate, chainBlockSize);
    // 64 + 480: the throwing reset has not taken the tab out of the chain yet.
    EXPECT_EQ (takeChange (core), 544);

    // The call queues the panic, the block turns it into pending resets, and carrying those out
    // runs the throwing one. Without the block there would be nothing pending.
    core.queueMidiPanic();
    runBlock (core);
    ASSERT_TRUE (core.hasPendingInstanceResets());
    core.carryOutPendingInstanceResets();

    ASSERT_TRUE (core.isTabFaulted (1));
    EXPECT_EQ (takeChange (core), 64);
}

// The processor hands the figure to the host from the message thread, where
// the VST3 wrapper asks its host to restart the processing.
TEST (ChainLatency, TheProcessorReportsTheChainsLatencyToItsHost)
{
    // Declared ahead of the processor, so it outlives it. Other kinds of change are ignored, which
    // keeps the counts below exact.
    struct HostListener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                ++latencyChanges;
                // Once false it stays false, so a single call from another thread fails the check
                // at the end.
                onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            }
        }

        int latencyChanges = 0;
        bool onMessageThread = true;
    } host;

    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    processor.addListener (&host);
    auto& core = processor.getPluginCore();

    // The report comes through the message loop, so the test has to run that loop itself. It gives
    // up after 100 rounds of 10 ms, about a second, and returns the figure it has, so that a
    // failure shows the wrong value.
    const auto waitForLatency = [&] (int expected)
    {
        for (int i = 0; i < 100 && processor.getLatencySamples() != expected; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return processor.getLatencySamples();
    };

    addTab (core, { false, 480 });
    EXPECT_EQ (waitForLatency (480), 480);
    EXPECT_EQ (host.latencyChanges, 1);

    core.setTabBypassed (0, true);
    EXPECT_EQ (waitForLatency (0), 0);
    EXPECT_EQ (host.latencyChanges, 2);
    EXPECT_TRUE (host.onMessageThread);

    processor.removeListener (&host);
}
