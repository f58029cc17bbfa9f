// What the recorders cost the audio thread while they record through the
// processor: no allocation, and no wait for a lock of the recorders.

#include "engine/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FakePluginInstance.h"
#include "support/FakeRecordingTracker.h"
#include "support/RecordingTestTools.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    using TestAudioFormat::sampleRate;
    constexpr int audioThreadBlockSize = 256;
    constexpr int audioThreadWarmUpBlocks = 50;
    constexpr int countedBlocks = 1000;

    // An effect that passes its audio on and plays only a note of its own,
    // on and off in turn.
    FakePluginInstance::ProcessFunction audioThreadNoteGenerator()
    {
        return [] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
        {
            const juce::uint8 bytes[] = { 0x91, 72, (juce::uint8) ((self.blocksProcessed % 2) == 0 ? 90 : 0) };
            midi.clear();
            midi.addEvent (bytes, 3, 11);
        };
    }
}

TEST (RecorderAudioThread, RecordingBlocksNeitherAllocateNorWaitForTheRecordersLocks)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    SelvaranPluginProcessor processor (Variant::standalone);
    FakePluginInstance::Options options;
    options.name = "Generator";
    TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::make_unique<FakePluginInstance> (options, audioThreadNoteGenerator()));

    TestHelpers::FakeRecordingTracker tracker (processor);
    processor.setStandaloneAudioExtension (&tracker);
    processor.prepareToPlay (sampleRate, audioThreadBlockSize);

    auto& audioRecorder = processor.getAudioRecorder();
    auto& midiRecorder = processor.getMidiRecorder();
    midiRecorder.setMidiSourceFlags (true, true, true);
    ASSERT_TRUE (audioRecorder.armAudioRecording().wasOk());
    ASSERT_TRUE (midiRecorder.armMidiRecording().wasOk());
    tracker.startAudio = true;
    tracker.startMidi = true;

    // Built once: copying a MIDI buffer allocates.
    juce::MidiBuffer input;
    input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    input.addEvent (juce::MidiMessage::controllerEvent (1, 1, 40), 30);
    input.addEvent (juce::MidiMessage::noteOff (1, 60), 200);
    input.addEvent (juce::MidiMessage::midiClock(), 210);

    std::atomic<bool> locksHeld { false }, done { false };
    juce::int64 allocations = -1;

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, audioThreadBlockSize);
        juce::MidiBuffer midi;
        int block = 0;

        auto run = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < audioThreadBlockSize; ++i)
                    audio.setSample (ch, i, 0.1f * std::sin ((float) (block * audioThreadBlockSize + i) * 0.02f + (float) ch));
            TestHelpers::renewHostMidiBuffer (midi);
            midi.addEvents (input, 0, -1, 0);
            processor.processBlock (audio, midi);
            ++block;

            // Faster than a device, but slow enough for the writer to keep up mostly.
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        };

        for (int i = 0; i < audioThreadWarmUpBlocks; ++i)
            run();

        while (! locksHeld.load())
            std::this_thread::yield();

        AllocationCounter::reset();
        {
            const AllocationCounter::ScopedArm arm;
            for (int i = 0; i < countedBlocks; ++i)
                run();
        }
        allocations = AllocationCounter::getCount();
        done = true;
    });

    // Every lock both recorders have stays taken while the counted blocks run.
    bool finishedWhileLocked = false;
    audioRecorder.runWithLocksHeld ([&]
    {
        midiRecorder.runWithLocksHeld ([&]
        {
            locksHeld = true;
            finishedWhileLocked = TestHelpers::waitFor ([&] { return done.load(); }, 120000);
        });
    });

    audioThread.join();
    EXPECT_TRUE (finishedWhileLocked) << "the audio thread waited for a recorder lock";

    if (AllocationCounter::isAvailable())
        EXPECT_EQ (allocations, 0);

    // The blocks were really recorded.
    constexpr int totalBlocks = audioThreadWarmUpBlocks + countedBlocks;
    EXPECT_TRUE (audioRecorder.isAudioCapturing());
    EXPECT_TRUE (midiRecorder.isMidiCapturing());
    audioRecorder.stopAudioRecording ("Recording stopped");
    midiRecorder.stopMidiRecording ("Recording stopped");

    // Every block was either written or, when the ring was full, counted.
    const auto audioStatus = audioRecorder.getAudioRecordingStatus();
    EXPECT_GT (audioStatus.samplesWritten, 0);
    EXPECT_EQ (audioStatus.samplesWritten + (juce::int64) audioStatus.droppedBlocks * audioThreadBlockSize,
               (juce::int64) totalBlocks * audioThreadBlockSize);
    const auto wav = TestHelpers::readWav (audioStatus.lastCompletedFile);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ ((juce::int64) wav->audio.getNumSamples(), audioStatus.samplesWritten);

    // Three external events and one hosted note event per block.
    const auto midiStatus = midiRecorder.getMidiRecordingStatus();
    EXPECT_EQ (midiStatus.droppedEvents, 0);
    EXPECT_EQ (midiStatus.recordedEvents, totalBlocks * 4);

    juce::FileInputStream in (midiStatus.lastCompletedFile);
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in, false));
    ASSERT_EQ (file.getNumTracks(), 3);
    EXPECT_EQ (file.getTrack (1)->getNumEvents(), totalBlocks * 3 + 2);
    EXPECT_EQ (file.getTrack (2)->getNumEvents(), totalBlocks + 2); // an even number of blocks: no note left on

    processor.setStandaloneAudioExtension (nullptr);
}
