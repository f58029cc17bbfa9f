#include "engine/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    using TestAudioFormat::sampleRate;
    constexpr int blockSize = 256;
    constexpr int warmUpBlocks = 50;
    constexpr int steadyBlocks = 1000;

    std::unique_ptr<FakePluginInstance> makeFake (const char* name, bool instrument, FakePluginInstance::ProcessFunction fn)
    {
        FakePluginInstance::Options options;
        options.name = name;
        options.isInstrument = instrument;
        return std::make_unique<FakePluginInstance> (options, std::move (fn));
    }

    // Passes its input on and adds a note of its own, on and off in turn.
    FakePluginInstance::ProcessFunction noteGenerator()
    {
        return [] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
        {
            const juce::uint8 velocity = (self.blocksProcessed % 2) == 0 ? 100 : 0;
            const juce::uint8 bytes[] = { 0x92, 80, velocity };
            midi.addEvent (bytes, 3, 7);
        };
    }

    juce::MidiBuffer hostInput()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 40), 5);
        midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 20);
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 64, 127), 30);
        midi.addEvent (juce::MidiMessage::pitchWheel (4, 10000), 40);

        std::vector<juce::uint8> payload (298);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = (juce::uint8) (i % 128);
        const auto sysex = juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size());
        jassert (sysex.getRawDataSize() == 300);
        midi.addEvent (sysex, 50);

        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
        midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), 150);
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 64, 0), 200);
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 220); // the synth ends the block sounding
        return midi;
    }

    struct Outcome
    {
        juce::int64 allocations = -1;
        int steadyBlocksRun = 0;
        int requestsServed = 0;
        int lastOutputMidiEvents = 0;
        float lastOutputPeak = 0;
        int resetCalls = 0;
    };

    // Four tabs (instrument, gain, MIDI echo, note generator) driven from an
    // audio thread of their own, counted after warm-up. With requests, the
    // message thread keeps asking for sound-off and panic (and toggles the
    // host options) while the counter is armed, and the run lasts until it
    // has seen each of them served. An extra behaviour runs in a fifth tab.
    Outcome runSteadyState (Variant variant, bool withRequests, FakePluginInstance::ProcessFunction extraTab = {})
    {
        SelvaranPluginProcessor processor (variant);
        auto& core = processor.getPluginCore();

        std::vector<FakePluginInstance*> fakes;
        auto keep = [&fakes] (std::unique_ptr<FakePluginInstance> fake)
        {
            fakes.push_back (fake.get());
            return fake;
        };

        TestHelpers::placeInSelectedTab (core, keep (makeFake ("Synth", true, FakePluginInstance::heldNoteLevel (0.25f))));
        TestHelpers::addTabWith (core, keep (makeFake ("Gain", false, FakePluginInstance::gain (0.5f))));
        TestHelpers::addTabWith (core, keep (makeFake ("Echo", false, FakePluginInstance::echoMidi())));
        TestHelpers::addTabWith (core, keep (makeFake ("Generator", false, noteGenerator())));
        if (extraTab)
            TestHelpers::addTabWith (core, keep (makeFake ("Extra", false, std::move (extraTab))));
        core.setMidiAssignment (0, "MIDI Ch: All", false);
        core.setMidiAssignment (0, "MIDI Ch: 1", true);
        core.setMidiAssignment (0, "MIDI Ch: 2", true);

        processor.setMidiThruEnabled (true);
        processor.prepareToPlay (sampleRate, blockSize);

        // Built once: copies of a MidiBuffer allocate.
        const auto input = hostInput();
        juce::AudioBuffer<float> source (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (ch, i, 0.1f * std::sin ((float) i * 0.05f + (float) ch));

        Outcome outcome;
        std::atomic<bool> armed { false }, requestsDone { ! withRequests };

        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;

            auto block = [&]
            {
                for (int ch = 0; ch < 2; ++ch)
                    audio.copyFrom (ch, 0, source, ch, 0, blockSize);
                TestHelpers::renewHostMidiBuffer (midi);
                midi.addEvents (input, 0, -1, 0);

                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            };

            for (int i = 0; i < warmUpBlocks; ++i)
                block();

            AllocationCounter::reset();
            int blocks = 0;

            {
                const AllocationCounter::ScopedArm arm;
                armed = true;

                // Bounded in time, not in blocks: how many blocks the requests
                // take depends on how fast a block runs and how busy the
                // machine is. A request that is never served fails instead of hanging.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
                while (blocks < steadyBlocks || (! requestsDone.load() && std::chrono::steady_clock::now() < giveUp))
                {
                    block();
                    ++blocks;
                }
            }

            outcome.allocations = AllocationCounter::getCount();
            outcome.steadyBlocksRun = blocks;
            outcome.lastOutputMidiEvents = midi.getNumEvents();
            outcome.lastOutputPeak = audio.getMagnitude (0, blockSize);
        });

        if (withRequests)
        {
            while (! armed.load())
                std::this_thread::yield();

            const auto& stats = processor.getRuntimeStats();

            // The count is read before the request: the audio thread may
            // serve it before this thread gets to look.
            auto requestAndWait = [&] (auto&& request)
            {
                const auto before = stats.coreOutputResetRequests.load();
                request();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
                while (stats.coreOutputResetRequests.load() == before && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                if (stats.coreOutputResetRequests.load() != before)
                    ++outcome.requestsServed;
            };

            for (int round = 0; round < 5; ++round)
            {
                requestAndWait ([&] { core.queueMidiPanic(); });
                // As the processor's timer does: the resets on this thread, under the lock.
                core.carryOutPendingInstanceResets();
                requestAndWait ([&] { core.requestSoundOff(); });
                requestAndWait ([&] { processor.setMidiThruEnabled (round % 2 != 0); });

                // The message thread's consumers run alongside, as the program's timer does.
                processor.drainMonitorFifo();
                SelvaranPluginProcessor::ControllerEvent event;
                while (processor.popControllerEvent (event)) {}
            }

            requestsDone = true;
        }

        audioThread.join();

        for (auto* fake : fakes)
            outcome.resetCalls += fake->resetCalls.load();

        return outcome;
    }
}

TEST (Allocation, SteadyStateBlocksDoNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is unavailable in sanitizer builds";

    for (auto variant : { Variant::standalone, Variant::plugin })
    {
        SCOPED_TRACE (variant == Variant::plugin ? "plugin" : "standalone");
        const auto outcome = runSteadyState (variant, false);

        EXPECT_EQ (outcome.allocations, 0);
        EXPECT_EQ (outcome.steadyBlocksRun, steadyBlocks);
        // The run did real work: the synth sounded (the input alone peaks at 0.05) and MIDI came out.
        EXPECT_GT (outcome.lastOutputPeak, 0.1f);
        EXPECT_GT (outcome.lastOutputMidiEvents, 0);
    }
}

// The counter's positive control: a hosted instance that allocates once per
// block, through a call the compiler cannot see through or remove, is
// counted exactly once per block, and the engine adds nothing to that.
TEST (Allocation, AnAllocationInsideAnArmedBlockIsCounted)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is unavailable in sanitizer builds";

    static void* (* volatile opaqueMalloc) (size_t) = std::malloc;
    static void* (* volatile opaqueNew) (size_t) = ::operator new;
    static void (* volatile opaqueDelete) (void*) = ::operator delete;

    struct Case { const char* name; FakePluginInstance::ProcessFunction allocateOnce; };
    const Case cases[] {
        { "malloc",       [] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer&) { std::free (opaqueMalloc (64)); } },
        { "operator new", [] (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer&) { opaqueDelete (opaqueNew (64)); } },
    };

    for (const auto& c : cases)
        for (auto variant : { Variant::standalone, Variant::plugin })
        {
            SCOPED_TRACE (juce::String (c.name) + (variant == Variant::plugin ? ", plugin" : ", standalone"));
            const auto outcome = runSteadyState (variant, false, c.allocateOnce);

            EXPECT_EQ (outcome.steadyBlocksRun, steadyBlocks);
            EXPECT_EQ (outcome.allocations, outcome.steadyBlocksRun);
        }
}

TEST (Allocation, ServingSoundOffAndPanicDoesNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is unavailable in sanitizer builds";

    for (auto variant : { Variant::standalone, Variant::plugin })
    {
        SCOPED_TRACE (variant == Variant::plugin ? "plugin" : "standalone");
        const auto outcome = runSteadyState (variant, true);

        EXPECT_EQ (outcome.allocations, 0);
        EXPECT_EQ (outcome.requestsServed, 15);
        // Each panic resets the four instances.
        EXPECT_GE (outcome.resetCalls, 5 * 4);
    }
}

namespace
{
    struct MacroRun
    {
        juce::int64 allocations = -1;
        float appliedValue = -1.0f;
        juce::String lastTouched;
        int hostChangesOfFedMacro = 0;
    };

    struct FedMacroCounter final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (index == 2)
                ++changes;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> changes { 0 };
    };

    // Before every block the host sets two macros, as the VST3 wrapper does
    // at the start of a process call; one is mapped to a fake in tab 0, the
    // other to one in tab 1 that also reports a change of its own "Other"
    // parameter in every block (the last-touched step, and with the window
    // open the feedback step, on the audio thread, while the message thread
    // hands the fed-back changes to the host).
    MacroRun runMacroAutomation (bool feedbackWindowOpen)
    {
        SelvaranPluginProcessor processor (Variant::plugin);
        auto& core = processor.getPluginCore();

        auto follower = makeFake ("Follower", false, FakePluginInstance::gain (1.0f));
        auto* followerPointer = follower.get();
        TestHelpers::placeInSelectedTab (core, std::move (follower));
        TestHelpers::addTabWith (core, makeFake ("Reporter", false, [] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer&)
        {
            self.reportParameterChange (1, (float) (self.blocksProcessed % 100) / 100.0f);
        }));

        MacroMapping first, second, fed;
        first.macroIndex = 0;
        first.tabIndex = 0;
        first.parameterIndex = 0;
        second.macroIndex = 1;
        second.tabIndex = 1;
        second.parameterIndex = 0;
        fed.macroIndex = 2;
        fed.tabIndex = 1;
        fed.parameterIndex = 1;
        core.setMacroMappings ({ first, second, fed });

        if (feedbackWindowOpen)
            core.allowMacroFeedbackFor (600000);

        processor.prepareToPlay (sampleRate, blockSize);
        auto& macro0 = *processor.getParameters()[0];
        auto& macro1 = *processor.getParameters()[1];

        MacroRun run;
        float lastValue = 0.0f;
        FedMacroCounter host;
        processor.addListener (&host);
        std::atomic<bool> finished { false };

        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;

            auto block = [&] (int b)
            {
                lastValue = (float) (b % 97) / 96.0f;
                macro0.setValueNotifyingHost (lastValue);
                macro1.setValueNotifyingHost (1.0f - lastValue);
                audio.clear();
                TestHelpers::renewHostMidiBuffer (midi);
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            };

            for (int b = 0; b < warmUpBlocks; ++b)
                block (b);

            AllocationCounter::reset();
            {
                const AllocationCounter::ScopedArm arm;
                for (int b = warmUpBlocks; b < warmUpBlocks + steadyBlocks; ++b)
                    block (b);
            }
            run.allocations = AllocationCounter::getCount();
            finished = true;
        });

        while (! finished.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        audioThread.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        processor.removeListener (&host);
        run.hostChangesOfFedMacro = host.changes.load();
        run.appliedValue = followerPointer->getParameterValue (0) - lastValue;
        run.lastTouched = core.getLastTouchedDescription();
        return run;
    }
}

// The window-open case is the one that matters: the feedback step runs on
// the audio thread while the message thread hands the changes to the host.
TEST (Allocation, MacroAutomationAndHostedParameterReportsDoNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is unavailable in sanitizer builds";

    for (const auto feedbackWindowOpen : { false, true })
    {
        SCOPED_TRACE (feedbackWindowOpen ? "feedback window open" : "feedback window closed");
        const auto run = runMacroAutomation (feedbackWindowOpen);

        EXPECT_EQ (run.allocations, 0);
        EXPECT_FLOAT_EQ (run.appliedValue, 0.0f);
        EXPECT_TRUE (run.lastTouched.startsWith ("Tab 2 / Reporter / ")) << run.lastTouched;

        if (feedbackWindowOpen)
            EXPECT_GT (run.hostChangesOfFedMacro, 0);
        else
            EXPECT_EQ (run.hostChangesOfFedMacro, 0);
    }
}

// A host may start a new audio thread at any time (a device change, another
// worker of its pool), and its very first block is as real-time as any: the
// guard's per-thread state must be ready before it. Eight threads, each
// counted from its first block, all alive together so that none reuses
// another's state.
TEST (Allocation, FirstBlocksOnFreshAudioThreadsDoNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is unavailable in sanitizer builds";

    SelvaranPluginProcessor processor (Variant::plugin);
    auto& core = processor.getPluginCore();
    TestHelpers::placeInSelectedTab (core, makeFake ("Synth", true, FakePluginInstance::heldNoteLevel (0.25f)));
    TestHelpers::addTabWith (core, makeFake ("Gain", false, FakePluginInstance::gain (0.5f)));
    TestHelpers::addTabWith (core, makeFake ("Generator", false, noteGenerator()));
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = hostInput();
    constexpr int numThreads = 8;
    constexpr int blocksPerThread = 20;
    std::vector<juce::int64> allocations ((size_t) numThreads, -1);
    std::vector<float> peaks ((size_t) numThreads, 0.0f);
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (65536);
            juce::int64 counted = 0;

            for (int b = 0; b < blocksPerThread; ++b)
            {
                audio.clear();
                midi.clear();
                midi.addEvents (input, 0, -1, 0);

                const juce::ScopedLock lock (processor.getCallbackLock());
                const auto before = AllocationCounter::getCount();
                {
                    const AllocationCounter::ScopedArm arm;
                    processor.processBlock (audio, midi);
                }
                // Only this thread is armed while it holds the lock.
                counted += AllocationCounter::getCount() - before;
            }

            allocations[(size_t) t] = counted;
            peaks[(size_t) t] = audio.getMagnitude (0, blockSize);

            // Ends only when all have run, so each keeps its state meanwhile.
            finished.fetch_add (1);
            while (finished.load() < numThreads)
                std::this_thread::yield();
        });
    }

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
    {
        EXPECT_EQ (allocations[(size_t) t], 0) << "thread " << t;
        EXPECT_GT (peaks[(size_t) t], 0.1f) << "thread " << t << " did no real work";
    }
}
