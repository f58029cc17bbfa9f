// What the standalone's parts cost the audio thread: no allocation over
// many blocks with both recorders capturing, the metronome clicking, and
// generated MIDI and MIDI thru going out through our sender.

#include "TrackerRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST (StandaloneAudioThread, BlocksWithBothRecordersTheClickAndMidiOutNeverAllocate)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int warmUpBlocks = 50;
    constexpr int countedBlocks = 1000;

    TestHelpers::TrackerRig rig (rate, block);

    // The tab's plug-in plays only a note of its own, on and off in turn.
    FakePluginInstance::Options options;
    options.name = "Generator";
    TestHelpers::placeInSelectedTab (rig.processor.getPluginCore(), std::make_unique<FakePluginInstance> (options,
        [] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
        {
            const juce::uint8 bytes[] = { 0x91, 72, (juce::uint8) ((self.blocksProcessed % 2) == 0 ? 90 : 0) };
            midi.clear();
            midi.addEvent (bytes, 3, 11);
        }));

    rig.midiLog->realClock = true;
    ASSERT_TRUE (rig.midiOutput.setOutputDevice ("20-0", false));
    rig.midiOutput.setMidiThru (true);
    rig.midiOutput.setSendGeneratedMidi (true);
    rig.tracker.metronomeMode = StandalonePlayHeadTracker::metronomeOn;

    auto& audio = rig.processor.getAudioRecorder();
    auto& midi = rig.processor.getMidiRecorder();
    midi.setMidiSourceFlags (true, true, true);
    ASSERT_TRUE (audio.armAndStartAudioRecording().wasOk());
    ASSERT_TRUE (midi.armMidiRecording().wasOk());
    rig.tracker.arm (0, true);

    // Built once: copying a MIDI buffer allocates.
    juce::MidiBuffer input;
    input.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    input.addEvent (juce::MidiMessage::controllerEvent (1, 1, 40), 30);
    input.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer host;
    auto run = [&]
    {
        buffer.clear();
        TestHelpers::renewHostMidiBuffer (host);
        host.addEvents (input, 0, -1, 0);
        rig.processor.processBlock (buffer, host);

        // Faster than a device, but slow enough for the writers and the sender.
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    };

    juce::int64 allocations = -1;
    std::thread audioThread ([&]
    {
        for (int i = 0; i < warmUpBlocks; ++i)
            run();

        AllocationCounter::reset();
        {
            const AllocationCounter::ScopedArm arm;
            for (int i = 0; i < countedBlocks; ++i)
                run();
        }
        allocations = AllocationCounter::getCount();
    });
    audioThread.join();

    if (AllocationCounter::isAvailable())
        EXPECT_EQ (allocations, 0);

    // Everything really ran: both recorders captured, the click sounded,
    // and the MIDI reached the device (three thru and one generated event a block).
    EXPECT_TRUE (audio.isAudioCapturing());
    EXPECT_TRUE (midi.isMidiCapturing());
    EXPECT_EQ (rig.tracker.getRecordState(), StandalonePlayHeadTracker::recording);
    constexpr int totalBlocks = warmUpBlocks + countedBlocks;
    EXPECT_TRUE (TestHelpers::waitFor ([&] { return rig.midiLog->sentSoFar().size() >= (size_t) totalBlocks * 4; }));
    EXPECT_EQ (rig.midiLog->sentSoFar().size(), (size_t) totalBlocks * 4);
    EXPECT_GT (buffer.getMagnitude (0, 0, block) + rig.playHead.getBeatPhase(), 0.0f);

    audio.stopAudioRecording ("Recording stopped");
    midi.stopMidiRecording ("Recording stopped");
    EXPECT_EQ (audio.getAudioRecordingStatus().samplesWritten, (juce::int64) totalBlocks * block);
    EXPECT_EQ (midi.getMidiRecordingStatus().recordedEvents, totalBlocks * 4);
}
