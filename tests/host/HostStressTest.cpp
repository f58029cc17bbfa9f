// The tab list changed on the message thread, as the program changes it,
// while an audio thread keeps processing real plug-ins. Also run under the
// address sanitizer, so only plug-ins that are clean under it are used.

#include "platform/FaultGuard.h"
#include "support/HostAudioFormat.h"
#include "support/SystemPluginPaths.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <thread>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    // At this many tabs an add becomes a replace, so the number of live plug-in instances stays
    // bounded however long the loop runs.
    constexpr int maxTabs = 8;
    using SystemPluginPaths::zamCompPath;

    // Processes blocks the way an audio device callback does, until stopped.
    class AudioThread
    {
    public:
        // Processing starts inside the constructor, so the processor has to be prepared before
        // this object is made.
        explicit AudioThread (SelvaranPluginProcessor& p) : processor (p), thread ([this] { run(); }) {}

        // A failed ASSERT returns from the test early; joining here keeps the still joinable
        // std::thread from terminating the program.
        ~AudioThread()
        {
            stop();
        }

        // Can be called twice: after the first join the thread is no longer joinable, so the
        // destructor's call does nothing more.
        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        // Written by the audio thread and read by the test; the totals are final only once stop()
        // has joined.
        std::atomic<int> blocksProcessed { 0 }, blocksSkipped { 0 }, nonFiniteBlocks { 0 };

    private:
        void run()
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;
            // Reserved once, so adding the few events of a block does not have to grow the buffer.
            midi.ensureSize (65536);

            for (int b = 0; running; ++b)
            {
                // Refilled for each block because processBlock writes its output over the input.
                // The phase runs on from block to block, so the sine has no jumps at the edges.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        audio.setSample (ch, i, 0.2f * std::sin ((float) (b * blockSize + i) * 0.05f));

                midi.clear();
                // Block 0 plays note 60 on channel 1, block 12 note 72 on channel 2, block 24 note
                // 60 on channel 1 again. The remainder by blockSize keeps the event's position
                // inside the block.
                if (b % 12 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1 + (b / 12) % 2, 60 + b % 24, (juce::uint8) 100), b % blockSize);
                if (b % 12 == 6)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                if (b % 5 == 0)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), 17);

                {
                    // One hold of the lock covers both the suspended check and the processing, so
                    // a change made under this lock cannot fall between them.
                    const juce::ScopedLock lock (processor.getCallbackLock());

                    if (processor.isSuspended())
                    {
                        ++blocksSkipped;
                    }
                    else
                    {
                        processor.processBlock (audio, midi);
                        ++blocksProcessed;

                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < blockSize; ++i)
                                if (! std::isfinite (audio.getSample (ch, i)))
                                {
                                    ++nonFiniteBlocks;
                                    // Ends the outer loop as the break ends the inner one, so a
                                    // block counts once however many bad samples it has.
                                    ch = 2;
                                    break;
                                }
                    }
                }

                // A device leaves time between callbacks; the lock is not fair.
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }

        SelvaranPluginProcessor& processor;
        std::atomic<bool> running { true };
        // Declared last because members are initialised in order: run() starts at once and reads
        // the processor, the flag and the counters.
        std::thread thread;
    };

    // What must hold after every change, checked on the message thread.
    void checkInvariants (PluginCore& core)
    {
        const auto numTabs = core.getNumTabs();
        ASSERT_GE (numTabs, 1);
        ASSERT_TRUE (juce::isPositiveAndBelow (core.getSelectedTabIndex(), numTabs));

        auto& list = core.getTabListModel();
        // Has to hold before the loop below, which uses the core's tab indices to read the list's
        // entries.
        ASSERT_EQ (list.size(), numTabs);
        EXPECT_EQ (list.getSelectedIndex(), core.getSelectedTabIndex());

        for (int i = 0; i < numTabs; ++i)
        {
            const auto* tab = core.getTab (i);
            ASSERT_NE (tab, nullptr);
            EXPECT_FALSE (tab->faulted) << "tab " << i;

            const auto entry = list.getEntry (i);
            EXPECT_EQ (entry.selected, i == core.getSelectedTabIndex()) << "tab " << i;

            if (tab->instance != nullptr)
            {
                // The list shows 1 for an instrument, 2 for an effect and 0 for an empty tab.
                EXPECT_EQ (entry.type, tab->keptDescription.isInstrument ? 1 : 2) << "tab " << i;
                EXPECT_EQ (entry.label, tab->keptDescription.name) << "tab " << i;
                EXPECT_EQ (core.getTabType (i), tab->keptDescription.isInstrument ? TabSlot::synth : TabSlot::fx);
            }
            else
            {
                EXPECT_EQ (entry.type, 0) << "tab " << i;
            }
        }
    }
}

TEST (HostStress, TabChangesWhileTheAudioThreadProcessesRealPlugins)
{
    juce::StringArray paths { SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3 };
    if (TestHelpers::pluginExists (zamCompPath))
        paths.add (zamCompPath);

    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    auto& core = processor.getPluginCore();
    core.buildMidiChannelChoices();
    processor.prepareToPlay (sampleRate, blockSize);

    const auto faultsBefore = FaultGuard::getNumCaughtFaults();
    // A fixed seed repeats the same random numbers in each run, but the clock decides how many of
    // them are used.
    std::mt19937 random (20240611);
    // Gives 0 to count - 1; a count of 0 is treated as 1 and gives 0, which avoids a division by
    // zero.
    const auto pick = [&random] (int count) { return (int) (random() % (unsigned) juce::jmax (1, count)); };

    int changes = 0, instancesPlaced = 0, reloads = 0;

    {
        AudioThread audioThread (processor);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (4);

        while (std::chrono::steady_clock::now() < end)
        {
            // Each branch takes the range from the previous limit up to its own: of 100 values, 10
            // always replace, 25 add, 15 close, 12 move, 10 clear, 4 reset, 8 select, 4 toggle
            // bypass, 6 reload and 6 toggle a MIDI assignment.
            const auto operation = pick (100);

            if (operation < 35)
            {
                // Instances are created on this thread, outside the lock, as a load does.
                const auto replace = operation < 10 || core.getNumTabs() >= maxTabs;
                auto instance = TestHelpers::createRealInstance (paths[pick (paths.size())], sampleRate, blockSize);
                ASSERT_NE (instance, nullptr);

                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                if (replace)
                    TestHelpers::placeInSelectedTab (core, std::move (instance));
                else
                    TestHelpers::addTabWith (core, std::move (instance));
                ++instancesPlaced;
            }
            else if (operation < 50)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.closeSelectedTab();
            }
            else if (operation < 62)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                // Both indices can be the same, so moving a tab onto itself is covered too.
                core.moveTab (pick (core.getNumTabs()), pick (core.getNumTabs()));
            }
            else if (operation < 72)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.clearTab (pick (core.getNumTabs()));
            }
            else if (operation < 76)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.resetSession();
            }
            else if (operation < 84)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.selectTab (pick (core.getNumTabs()));
            }
            else if (operation < 88)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                const auto index = pick (core.getNumTabs());
                core.setTabBypassed (index, ! core.isTabBypassed (index));
            }
            else if (operation < 94)
            {
                // A reload creates its new instance inside the lock, as the
                // program's reload does.
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                const auto index = pick (core.getNumTabs());
                // Read before the reload, which must succeed exactly when the tab held a plug-in;
                // an empty tab has to return false and is not counted.
                const auto hadInstance = core.getTab (index)->instance != nullptr;
                EXPECT_EQ (core.reloadTab (index), hadInstance) << core.getStatusText();
                reloads += hadInstance ? 1 : 0;
            }
            else
            {
                const auto& choices = core.getMidiChannelChoices();
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.toggleMidiAssignment (pick (core.getNumTabs()), choices[pick (3)]);
            }

            ++changes;
            checkInvariants (core);
            // Without this the loop would go on changing tabs after a broken invariant.
            if (testing::Test::HasFatalFailure())
                return;
        }

        // Joined before the counters are read, so the last block is complete and the figures no
        // longer move.
        audioThread.stop();
        std::cout << "[ stress ] " << changes << " changes, " << instancesPlaced << " instances placed, " << reloads << " reloads, "
                  << audioThread.blocksProcessed.load() << " blocks processed, " << audioThread.blocksSkipped.load()
                  << " skipped while suspended" << std::endl;

        // Over four seconds this asks for one block in 4 ms on average, enough to show that the
        // changes did not starve the audio thread.
        EXPECT_GT (audioThread.blocksProcessed.load(), 1000);
        EXPECT_EQ (audioThread.nonFiniteBlocks.load(), 0);
    }

    // The loop is bound by time, so these minimums keep a run that hardly did anything from
    // passing.
    EXPECT_GT (changes, 20);
    EXPECT_GT (instancesPlaced, 5);
    EXPECT_GT (reloads, 0);
    // Compared with the count from before the loop, so faults caught earlier in the same process
    // do not matter.
    EXPECT_EQ (FaultGuard::getNumCaughtFaults(), faultsBefore) << "a plug-in faulted under the stress";
    EXPECT_EQ (core.getInvalidAudioBlocks(), 0);

    const auto& stats = processor.getRuntimeStats();
    // The audio thread has ended, so no call is in progress and a difference would mean one that
    // never completed.
    EXPECT_EQ (stats.processCallsStarted.load(), stats.processCallsCompleted.load());

    processor.releaseResources();
}
