// The play-head tracker driven through the processor's slots: count-in,
// the metronome's clicks sample by sample, Wait Note, the races between the
// message thread and the passes, and a device restart while recording.

#include "TrackerRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Tracker = StandalonePlayHeadTracker;
    using TestHelpers::TrackerRig;

    // What a click sounds j samples after its onset.
    float clickSample (double frequency, double sampleRate, int j)
    {
        const auto length = (int) (sampleRate * 0.05);
        double phase = 0.0;
        for (int k = 0; k < j; ++k)
            phase += frequency * juce::MathConstants<double>::twoPi / sampleRate;
        const auto envelope = (float) (length - j) / (float) length;
        return std::sin ((float) phase) * 0.28f * envelope * envelope;
    }

    std::vector<int> distinct (const std::vector<int>& states)
    {
        std::vector<int> result;
        for (auto s : states)
            if (result.empty() || result.back() != s)
                result.push_back (s);
        return result;
    }

    juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
    {
        juce::MidiBuffer buffer;
        for (const auto& [message, position] : list)
            buffer.addEvent (message, position);
        return buffer;
    }
}

TEST (StandaloneTracker, CountInLastsItsBarsAndCaptureStartsAtTheNextBlockBoundary)
{
    struct Case { double rate; double bpm; int countInMode; int blockSize; juce::int64 length; };
    const Case cases[] = {
        { 48000.0, 120.0, 2, 441, 192000 },
        { 44100.0, 130.0, 1, 256, 81416 },   // ceil (81415.38...)
        { 48000.0, 120.0, 8, 4096, 768000 },
        { 48000.0, 120.0, 3, 512, 0 },       // no such count-in: 0 bars, over in the first block
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.bpm) + " BPM, mode " + juce::String (c.countInMode));
        TrackerRig rig (c.rate, c.blockSize);
        rig.playHead.setBpm (c.bpm);
        auto& recorder = rig.processor.getAudioRecorder();
        ASSERT_TRUE (recorder.armAudioRecording().wasOk());

        rig.tracker.arm (c.countInMode, false);
        rig.statesAfterBlocks.push_back (rig.tracker.getRecordState());
        ASSERT_TRUE (rig.runUntilState (Tracker::startNow, (int) (c.length / c.blockSize) + 3));
        EXPECT_EQ (rig.tracker.getCountInLength(), c.length);
        rig.run();
        EXPECT_EQ (distinct (rig.statesAfterBlocks), (std::vector<int> { 1, 2, 4 }));

        // The block that started capturing is the first to begin at or after
        // the end (the count-in's first block always runs).
        const auto captureStart = rig.samplesRun() - c.blockSize;
        const auto blocksCountedIn = juce::jmax ((juce::int64) 1, (c.length + c.blockSize - 1) / c.blockSize);
        EXPECT_EQ (captureStart, blocksCountedIn * c.blockSize);

        for (int i = 0; i < 5; ++i)
            rig.run();

        recorder.stopAudioRecording ("Recording stopped");
        EXPECT_EQ (recorder.getAudioRecordingStatus().samplesWritten, rig.samplesRun() - captureStart);
    }
}

TEST (StandaloneTracker, TheCountInClicksEightBeatsAndTheRecordingHoldsNoClick)
{
    constexpr double rate = 48000.0;
    constexpr int block = 441;            // the clicks straddle block boundaries
    constexpr int beat = 24000;           // samples per beat at 120 BPM
    constexpr int clickLength = 2400;     // 50 ms
    constexpr int countInEnd = 192000;    // two bars
    constexpr int captureStart = 436 * block; // 192276, the first block boundary after the end

    TrackerRig rig (rate, block);
    rig.tracker.metronomeMode = Tracker::metronomeOn;
    auto& recorder = rig.processor.getAudioRecorder();
    ASSERT_TRUE (recorder.armAudioRecording().wasOk());
    rig.tracker.arm (2, false);

    while (rig.samplesRun() < captureStart + 3 * block)
        rig.run();

    ASSERT_EQ (rig.statesAfterBlocks[434], Tracker::countingIn);
    ASSERT_EQ (rig.statesAfterBlocks[435], Tracker::startNow);
    ASSERT_EQ (rig.statesAfterBlocks[436], Tracker::recording);
    EXPECT_EQ (rig.left, rig.right);

    // Eight clicks at the exact beat samples: sample 0 of each is sin 0, the
    // downbeats (beats 1 and 5) are the higher ones.
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE ("beat " + juce::String (k + 1));
        const auto onset = (size_t) (k * beat);
        const auto frequency = (k % 4) == 0 ? 1760.0 : 1320.0;
        EXPECT_EQ (rig.left[onset], 0.0f);
        EXPECT_FLOAT_EQ (rig.left[onset + 1], clickSample (frequency, rate, 1));
        EXPECT_FLOAT_EQ (rig.left[onset + 1],
                         std::sin ((float) (juce::MathConstants<double>::twoPi * frequency / rate)) * 0.28f
                             * std::pow (2399.0f / 2400.0f, 2.0f));

        // Carried on across the block boundary to its end, silent until the next.
        for (int j : { 300, 1000, 2399 })
            EXPECT_NEAR (rig.left[onset + (size_t) j], clickSample (frequency, rate, j), 1.0e-5) << j;

        for (auto i = onset + clickLength; i < onset + beat && i < (size_t) captureStart; ++i)
            ASSERT_EQ (rig.left[i], 0.0f) << "at " << i;
    }

    // Nothing past the count-in's end in its last block; the first recorded
    // sample starts a downbeat.
    for (size_t i = countInEnd; i < (size_t) captureStart; ++i)
        ASSERT_EQ (rig.left[i], 0.0f) << "at " << i;
    EXPECT_EQ (rig.left[captureStart], 0.0f);
    EXPECT_FLOAT_EQ (rig.left[captureStart + 1], clickSample (1760.0, rate, 1));

    // The recorder took every block before the click was added.
    recorder.stopAudioRecording ("Recording stopped");
    const auto status = recorder.getAudioRecordingStatus();
    const auto wav = TestHelpers::readWav (status.lastCompletedFile);
    ASSERT_TRUE (wav.has_value());
    ASSERT_EQ ((juce::int64) wav->audio.getNumSamples(), rig.samplesRun() - captureStart);
    EXPECT_EQ (wav->audio.getMagnitude (0, wav->audio.getNumSamples()), 0.0f);
}

TEST (StandaloneTracker, MetronomeModes)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;

    struct Case { int mode; bool clicksWhileIdle, clicksWhileCountingIn; };
    const Case cases[] = {
        { Tracker::metronomeOff,        false, false },
        { Tracker::metronomeOn,         true,  true },
        { Tracker::metronomeRecordOnly, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        TrackerRig rig (rate, block);
        rig.tracker.metronomeMode = c.mode;
        ASSERT_TRUE (rig.processor.getAudioRecorder().armAudioRecording().wasOk());

        // Idle for 0.6 s: the free-running grid clicks at 0 and 24000.
        constexpr int idleBlocks = 60;
        for (int i = 0; i < idleBlocks; ++i)
            rig.run();
        EXPECT_EQ (rig.left[1] != 0.0f, c.clicksWhileIdle);
        EXPECT_EQ (rig.left[24001] != 0.0f, c.clicksWhileIdle);

        // A one-bar count-in from the next block; the delay is the same in every mode.
        rig.tracker.arm (1, false);
        ASSERT_TRUE (rig.runUntilState (Tracker::recording, 250));
        EXPECT_EQ (rig.samplesRun(), idleBlocks * block + 96000 + block);
        EXPECT_EQ (rig.left[(size_t) (idleBlocks * block + 1)] != 0.0f, c.clicksWhileCountingIn);
        EXPECT_EQ (rig.left[(size_t) (idleBlocks * block + 24000 + 1)] != 0.0f, c.clicksWhileCountingIn);

        // Recording: on in both sounding modes.
        const auto start = (size_t) (rig.samplesRun() - block);
        EXPECT_EQ (rig.left[start + 1] != 0.0f, c.mode != Tracker::metronomeOff);
    }
}

TEST (StandaloneTracker, WaitNoteStartsCaptureAtTheNoteOnsSample)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    TrackerRig rig (rate, block);
    auto& recorder = rig.processor.getMidiRecorder();
    ASSERT_TRUE (recorder.armMidiRecording().wasOk());
    rig.tracker.arm (Tracker::waitForNoteCountIn, true);

    for (int i = 0; i < 3; ++i)
        rig.run (events ({ { juce::MidiMessage::controllerEvent (1, 1, 20), 40 } }));

    // A note-on with velocity 0 is a note-off: it starts nothing.
    rig.run (events ({ { juce::MidiMessage (0x90, 60, 0), 10 } }));
    EXPECT_EQ (rig.tracker.getRecordState(), Tracker::waitingForNote);
    EXPECT_FALSE (recorder.isMidiCapturing());

    rig.run (events ({ { juce::MidiMessage::controllerEvent (1, 1, 30), 50 },
                       { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 100 },
                       { juce::MidiMessage::noteOff (1, 62), 340 } }));
    EXPECT_EQ (rig.tracker.getRecordState(), Tracker::recording);
    EXPECT_EQ (recorder.getMidiRecordingStatus().samplesElapsed, block - 100);

    // The play head ran on: waiting for a note is no transport start.
    EXPECT_EQ (*rig.playHead.getPosition()->getTimeInSamples(), 5 * block);

    rig.run();
    EXPECT_EQ (recorder.getMidiRecordingStatus().samplesElapsed, 2 * block - 100);
    EXPECT_NEAR (recorder.getMidiRecordingStatus().recordedBeats, (2.0 * block - 100) / 24000.0, 1.0e-9);
    recorder.stopMidiRecording ("Recording stopped");

    juce::FileInputStream in (recorder.getMidiRecordingStatus().lastCompletedFile);
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in, false));
    ASSERT_GE (file.getNumTracks(), 2);

    // The note starts the file; the controller before it in its block is not in it.
    std::vector<std::pair<int, double>> channelEvents;
    const auto* external = file.getTrack (1);
    for (int i = 0; i < external->getNumEvents(); ++i)
    {
        const auto& m = external->getEventPointer (i)->message;
        if (! m.isMetaEvent())
            channelEvents.push_back ({ m.getRawData()[0] & 0xf0, m.getTimeStamp() });
    }

    // 240 samples at 120 BPM and 960 ticks per quarter note: 9.6 ticks.
    ASSERT_EQ (channelEvents.size(), 2u);
    EXPECT_EQ (channelEvents[0], std::make_pair (0x90, 0.0));
    EXPECT_EQ (channelEvents[1].first, 0x80);
    EXPECT_NEAR (channelEvents[1].second, 9.6, 0.5);
}

TEST (StandaloneTracker, ArmingOrDisarmingBetweenThePassesIsNeverUndone)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    constexpr int armedAt = 10;

    {
        SCOPED_TRACE ("armed between the passes");
        TrackerRig rig (rate, block);
        rig.tracker.metronomeMode = Tracker::metronomeRecordOnly;
        ASSERT_TRUE (rig.processor.getAudioRecorder().armAudioRecording().wasOk());
        rig.runInEnginePass ([&rig] (int index) { if (index == armedAt) rig.tracker.arm (1, false); });

        for (int i = 0; i <= armedAt; ++i)
            rig.run();

        // That block is idle and silent; the next one starts the count-in.
        for (size_t i = (size_t) (armedAt * block); i < (size_t) rig.samplesRun(); ++i)
            ASSERT_EQ (rig.left[i], 0.0f) << i;

        ASSERT_TRUE (rig.runUntilState (Tracker::startNow, 300));
        EXPECT_EQ (rig.samplesRun(), (armedAt + 1) * block + 96000);
        EXPECT_EQ (rig.left[(size_t) ((armedAt + 1) * block)], 0.0f);
        EXPECT_FLOAT_EQ (rig.left[(size_t) ((armedAt + 1) * block + 1)], clickSample (1760.0, rate, 1));
    }

    {
        SCOPED_TRACE ("disarmed between the passes as the count-in ends");
        TrackerRig rig (rate, block);
        auto& recorder = rig.processor.getAudioRecorder();
        ASSERT_TRUE (recorder.armAudioRecording().wasOk());
        constexpr int lastCountInBlock = 96000 / block - 1;
        rig.runInEnginePass ([&rig] (int index) { if (index == lastCountInBlock) rig.tracker.disarm(); });
        rig.tracker.arm (1, false);

        for (int i = 0; i < lastCountInBlock + 5; ++i)
            rig.run();

        EXPECT_EQ (rig.statesAfterBlocks[lastCountInBlock - 1], Tracker::countingIn);
        EXPECT_EQ (distinct ({ rig.statesAfterBlocks.begin() + lastCountInBlock, rig.statesAfterBlocks.end() }),
                   (std::vector<int> { Tracker::idle }));
        EXPECT_FALSE (recorder.isAudioCapturing());
    }
}

TEST (StandaloneTracker, ARestartOrAStoppedRecorderEndsTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const juce::String reason ("Recording stopped: audio device was restarted");

    TrackerRig rig (rate, block);
    auto& audio = rig.processor.getAudioRecorder();
    auto& midi = rig.processor.getMidiRecorder();
    ASSERT_TRUE (audio.armAudioRecording().wasOk());
    ASSERT_TRUE (midi.armMidiRecording().wasOk());
    rig.tracker.arm (0, true);
    rig.run (events ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0 } }));
    rig.run();
    ASSERT_EQ (rig.tracker.getRecordState(), Tracker::recording);

    rig.processor.prepareToPlay (rate, block);
    EXPECT_EQ (rig.tracker.getRecordState(), Tracker::idle);
    EXPECT_FALSE (audio.isAudioRecordingArmed());
    EXPECT_FALSE (midi.isMidiRecordingArmed());
    EXPECT_EQ (audio.getAudioRecordingStatus().statusText, reason);
    EXPECT_EQ (midi.getMidiRecordingStatus().statusText, reason);
    EXPECT_TRUE (midi.getMidiRecordingStatus().lastCompletedFile.existsAsFile());

    // A recorder stopped elsewhere returns the tracker to idle in the next pass.
    ASSERT_TRUE (audio.armAudioRecording().wasOk());
    rig.tracker.arm (2, false);
    rig.run();
    ASSERT_EQ (rig.tracker.getRecordState(), Tracker::countingIn);
    audio.stopAudioRecording ("Recording cancelled");
    rig.run();
    EXPECT_EQ (rig.tracker.getRecordState(), Tracker::idle);

    // So does taking both recorders away.
    ASSERT_TRUE (audio.armAudioRecording().wasOk());
    rig.tracker.arm (1, false);
    rig.tracker.setAudioRecorder (nullptr);
    EXPECT_EQ (rig.tracker.getRecordState(), Tracker::countingIn);
    rig.tracker.setMidiRecorder (nullptr);
    EXPECT_EQ (rig.tracker.getRecordState(), Tracker::idle);
}
