/*
 * Runs a processor under three threads at once for a second and a half per variant: the test's own
 * thread makes random tab changes, one thread plays audio and MIDI blocks, and one reports
 * parameter changes on a single instance. Tab changes happen while processing is suspended, and
 * the reporter is turned away before its instance is deleted. After each operation the tab count,
 * selection and list model must agree. At the end both threads are stopped before the test looks
 * at the output flag and calls the engine itself.
 */
#include "engine/PluginProcessor.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;
    using Clock = std::chrono::steady_clock;

    // The audio thread always delivers blocks of this size, whatever size the processor was last
    // prepared with.
    constexpr int stressBlockSize = 64;

    // Turns a number from 0 to 6 into one kind of fake, with 6 taking the default branch. The
    // serial goes into the name, so that instances can be told apart. Kinds 5 and 6 misbehave on
    // purpose, and kind 4 has one channel each way where the audio thread supplies two.
    std::unique_ptr<FakePluginInstance> makeStressFake (int kind, int serial)
    {
        FakePluginInstance::Options options;
        options.name = "Fake " + juce::String (serial);

        switch (kind)
        {
            case 0:  options.isInstrument = true; return std::make_unique<FakePluginInstance> (options, FakePluginInstance::heldNoteLevel (0.1f));
            case 1:  return std::make_unique<FakePluginInstance> (options, FakePluginInstance::gain (0.9f));
            case 2:  return std::make_unique<FakePluginInstance> (options, FakePluginInstance::echoMidi());
            case 3:  return std::make_unique<FakePluginInstance> (options, FakePluginInstance::addNoteOnce (70));
            case 4:  options.inputs = 1; options.outputs = 1; return std::make_unique<FakePluginInstance> (options, FakePluginInstance::gain (1.0f));
            case 5:  return std::make_unique<FakePluginInstance> (options, FakePluginInstance::nanAt (1, 3));
            default: return std::make_unique<FakePluginInstance> (options, FakePluginInstance::throwing());
        }
    }

    // Lets a third thread report parameter changes on one instance, and lets
    // the message thread take that instance away first whenever a change is
    // about to delete it. The reporter marks itself busy before it reads the
    // target, so once the target is cleared and busy is seen down, no report
    // can reach the old instance any more.
    struct ParameterReporter
    {
        std::atomic<FakePluginInstance*> target { nullptr };
        std::atomic<bool> busy { false }, stop { false };
        std::atomic<int> reports { 0 };
        std::thread thread;

        // The thread starts in the constructor's body, when all the atomics it reads have been
        // initialised.
        ParameterReporter()
        {
            thread = std::thread ([this]
            {
                float value = 0.0f;
                while (! stop.load())
                {
                    // The order matters: busy goes up first, then the target is read. Both use the
                    // default sequentially consistent order; with a weaker one the read could
                    // overtake the store, and retarget might see busy down while the old pointer
                    // was about to be used.
                    busy = true;
                    if (auto* instance = target.load())
                    {
                        // Climbs in steps of 0.01 and drops to 0 once past 0.9, so the value stays
                        // within 0 to 1 and differs from the one before.
                        value = value > 0.9f ? 0.0f : value + 0.01f;
                        instance->reportParameterChange (reports % 2, value);
                        ++reports;
                    }
                    busy = false;
                    std::this_thread::yield();
                }
            });
        }

        ~ParameterReporter()
        {
            stop = true;
            thread.join();
        }

        // Returns only when a report on the former instance can no longer be running, so the
        // caller may delete that instance afterwards. Call it before the deletion, not after.
        void retarget (FakePluginInstance* instance)
        {
            target = instance;
            while (busy.load())
                std::this_thread::yield();
        }
    };

    // The framework's player: every block under the callback lock, silence
    // while processing is suspended.
    struct AudioThread
    {
        explicit AudioThread (SelvaranPluginProcessor& p) : processor (p)
        {
            thread = std::thread ([this]
            {
                juce::AudioBuffer<float> audio (2, stressBlockSize);
                juce::MidiBuffer midi;
                // Reserves room before the loop, so that events added during processing rarely
                // have to grow the buffer.
                midi.ensureSize (65536);
                int counter = 0;

                while (! stop.load())
                {
                    // The phase runs on across blocks: block 1 starts at sample 64, where block 0
                    // ended.
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < stressBlockSize; ++i)
                            audio.setSample (ch, i, 0.2f * std::sin ((float) (counter * stressBlockSize + i) * 0.03f));

                    midi.clear();
                    // Cycles through channels 1 to 3, the same three that the test's MIDI
                    // assignments pick from, so that assigning one changes what a tab receives.
                    const auto channel = 1 + counter % 3;
                    midi.addEvent (juce::MidiMessage::noteOn (channel, 60 + counter % 12, (juce::uint8) 100), 0);
                    midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1, counter % 128), 10);
                    midi.addEvent (juce::MidiMessage::noteOff (channel, 60 + counter % 12), 40);
                    ++counter;

                    {
                        // The suspended flag is read and the block processed under the same lock,
                        // so processing cannot be suspended between the two. The lock is released
                        // before the output is scanned and the thread sleeps.
                        const juce::ScopedLock lock (processor.getCallbackLock());

                        if (processor.isSuspended())
                        {
                            audio.clear();
                            midi.clear();
                            ++suspendedBlocks;
                        }
                        else
                        {
                            processor.processBlock (audio, midi);
                            ++processedBlocks;
                        }
                    }

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < stressBlockSize; ++i)
                            if (! std::isfinite (audio.getSample (ch, i)))
                                invalidOutput = true;

                    // Gives the message thread its turn at the lock.
                    std::this_thread::sleep_for (std::chrono::microseconds (50));
                }
            });
        }

        ~AudioThread() { finish(); }

        // May be called more than once: the test calls it, then the destructor does, and joinable
        // is false by then.
        void finish()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }

        SelvaranPluginProcessor& processor;
        std::atomic<bool> stop { false }, invalidOutput { false };
        std::atomic<int> processedBlocks { 0 }, suspendedBlocks { 0 };
        std::thread thread;
    };

    // Reads the tabs without a lock, which is fine on the thread that makes all the tab changes. A
    // null pointer would match the first tab without an instance, so pass one that has been
    // placed.
    int indexOfInstance (const PluginCore& core, const juce::AudioPluginInstance* instance)
    {
        for (int i = 0; i < core.getNumTabs(); ++i)
            if (core.getTab (i)->instance.get() == instance)
                return i;
        return -1;
    }

    void expectConsistent (PluginCore& core)
    {
        // ASSERT leaves only this helper, not the test. It keeps the range check below from
        // running with no tabs.
        ASSERT_GE (core.getNumTabs(), 1);
        EXPECT_TRUE (juce::isPositiveAndBelow (core.getSelectedTabIndex(), core.getNumTabs()));
        EXPECT_EQ (core.getTabListModel().size(), core.getNumTabs());
        EXPECT_EQ (core.getTabListModel().getSelectedIndex(), core.getSelectedTabIndex());
    }
}

TEST (Stress, TabChangesWhileAudioRunsAndAnInstanceReports)
{
    for (auto variant : { Variant::plugin, Variant::standalone })
    {
        SCOPED_TRACE (variant == Variant::plugin ? "plugin" : "standalone");

        SelvaranPluginProcessor processor (variant);
        auto& core = processor.getPluginCore();
        processor.prepareToPlay (48000.0, stressBlockSize);

        // Fixed seeds repeat the generator's numbers, but the number of operations and the
        // interleaving of the threads still differ between runs.
        std::mt19937 random (variant == Variant::plugin ? 1234u : 5678u);
        auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
        int serial = 0;

        // Declared after the processor, so both threads are joined before the processor and its
        // instances go away, also when an ASSERT leaves the test early.
        ParameterReporter reporter;
        AudioThread audio (processor);

        // The reported-on instance: always a well-behaved effect.
        auto placeReportedInstance = [&]
        {
            auto fake = makeStressFake (1, ++serial);
            // The pointer has to be taken before the move, which empties the owner.
            auto* raw = fake.get();
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                TestHelpers::addTabWith (core, std::move (fake));
            }
            // Reports begin only once a tab owns the instance.
            reporter.retarget (raw);
        };

        placeReportedInstance();

        const auto end = Clock::now() + std::chrono::milliseconds (1500);
        int operations = 0;

        while (Clock::now() < end)
        {
            auto* reported = reporter.target.load();
            // Looked up anew each round, since moving, closing and adding tabs can shift its
            // position.
            const auto reportedIndex = indexOfInstance (core, reported);
            ASSERT_GE (reportedIndex, 0);

            const auto op = pick (100);
            ++operations;

            // Below three tabs any draw turns into an addition, so a close leaves at least two. At
            // ten tabs nothing is added and the round passes without a change.
            if (op < 35 || core.getNumTabs() < 3)
            {
                if (core.getNumTabs() < 10)
                {
                    const TestHelpers::ScopedProcessingSuspended suspended (processor);
                    TestHelpers::addTabWith (core, makeStressFake (pick (7), ++serial));
                }
            }
            else if (op < 55)
            {
                const auto index = pick (core.getNumTabs());
                // Closing this tab would delete the instance while the reporter may be using it.
                // Clearing, further down, skips it for the same reason, whereas a move keeps the
                // instance alive and needs no such check.
                if (index != reportedIndex)
                {
                    const TestHelpers::ScopedProcessingSuspended suspended (processor);
                    core.selectTab (index);
                    core.closeSelectedTab();
                }
            }
            else if (op < 75)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.moveTab (pick (core.getNumTabs()), pick (core.getNumTabs()));
            }
            else if (op < 85)
            {
                const auto index = pick (core.getNumTabs());
                if (index != reportedIndex)
                {
                    const TestHelpers::ScopedProcessingSuspended suspended (processor);
                    core.clearTab (index);
                }
            }
            else if (op < 90)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.setTabBypassed (pick (core.getNumTabs()), pick (2) == 0);
                core.toggleMidiAssignment (pick (core.getNumTabs()), "MIDI Ch: " + juce::String (1 + pick (3)));
            }
            else if (op < 94)
            {
                // Queued without suspending, so the request arrives while blocks are being
                // processed.
                core.queueMidiPanic();
            }
            else if (op < 97)
            {
                // The session reset removes the reported instance too, so the reporter is turned
                // away first and gets a new one afterwards.
                reporter.retarget (nullptr);
                {
                    const TestHelpers::ScopedProcessingSuspended suspended (processor);
                    core.resetSession();
                }
                placeReportedInstance();
            }
            else
            {
                // What a host does on a device change; 32 makes later blocks
                // too long for the engine, which must pass them by.
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                processor.releaseResources();
                // One time in three the size is 32, otherwise 64, 128 or 192. It stays in force
                // until the next such change.
                processor.prepareToPlay (48000.0, pick (3) == 0 ? 32 : 64 * (1 + pick (3)));
            }

            // Keeps the rings from filling, as the program's timer does.
            if (operations % 16 == 0)
            {
                processor.drainMonitorFifo();
                SelvaranPluginProcessor::ControllerEvent event;
                while (processor.popControllerEvent (event)) {}
            }

            expectConsistent (core);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        {
            const TestHelpers::ScopedProcessingSuspended suspended (processor);
            processor.releaseResources();
            // The last random size may have been 32, which would let the closing blocks pass by
            // the engine.
            processor.prepareToPlay (48000.0, stressBlockSize);
        }

        // Let a few blocks run on the final state before the threads stop.
        const auto processedBefore = audio.processedBlocks.load();
        // The limit keeps the test from hanging if the audio thread no longer gets through.
        const auto deadline = Clock::now() + std::chrono::seconds (5);
        while (audio.processedBlocks.load() < processedBefore + 10 && Clock::now() < deadline)
            std::this_thread::yield();

        reporter.retarget (nullptr);
        audio.finish();

        // These minimums show that all three threads really worked at the same time span. With a
        // sleep of 200 microseconds per round, 1.5 seconds allow at most 7500 operations.
        EXPECT_GT (operations, 100);
        EXPECT_GT (audio.processedBlocks.load(), 100);
        EXPECT_GT (reporter.reports.load(), 100);
        EXPECT_FALSE (audio.invalidOutput.load());
        expectConsistent (core);

        // The engine still works on what is left.
        juce::AudioBuffer<float> buffer (2, stressBlockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        // Called without the callback lock, which is possible because the audio thread has been
        // joined.
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, stressBlockSize)));
    }
}
