/*
 * Drives the audio recorder both directly, through AudioRecordingController, and through a whole
 * SelvaranPluginProcessor with a fake tracker as its standalone extension. A test sets up a
 * temporary module folder, gives the recorder a sample rate, arms it, pushes blocks of a computed
 * signal, stops, and then compares the status, the log lines and the WAV read back from disk with
 * that signal. The order matters: without a rate arming is refused, and without a start nothing
 * pushed is kept. Later tests cover file naming, the processor ending recordings when the device
 * or the processor goes, and stops racing with pushes from another thread.
 */
#include "engine/AudioThreadScope.h"
#include "engine/PluginProcessor.h"
#include "engine/RecordingFiles.h"
#include "support/FakeRecordingTracker.h"
#include "support/RecordingTestTools.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;
    using TestHelpers::FakeRecordingTracker;

    using TestAudioFormat::sampleRate;
    // Expected counts follow from this, and some log lines below spell them out: one block is
    // samples=256, four blocks are samples=1024. Changing the size means changing those texts too.
    constexpr int recorderBlockSize = 256;

    // Call it while a ScopedModuleFolder is alive, so that the path lies in the temporary folder
    // and not beside the program.
    juce::File recordingsFolder()
    {
        return AudioRecordingController::getRecordingsFolder();
    }

    // k / 2^23 is what the 24-bit reader gives back for the integer k, exactly
    // in a float; half scale keeps the writer from clipping.
    float gridSample (int channel, juce::int64 index)
    {
        // The value depends on nothing but channel and index, so the expected sample can be worked
        // out again at any frame. The channels step at different rates and start apart: at index 0
        // channel 0 gives sin(0) = 0 and channel 1 gives sin(1), about 0.84 before scaling.
        // Swapped or doubled channels therefore show up.
        const auto phase = (double) index * (channel == 0 ? 0.013 : 0.031) + channel;
        // k stays within plus or minus 4194304, which a float's 24-bit significand holds without
        // rounding.
        const auto k = (int) std::lround (std::sin (phase) * 0.5 * 8388608.0);
        // Dividing by a power of two changes just the exponent, so the result is exact and the
        // tests may compare with == and no tolerance.
        return (float) k / 8388608.0f;
    }

    // start is the frame's place in the whole recording, not in the block, so blocks filled one
    // after the other join into one unbroken signal.
    void fillGrid (juce::AudioBuffer<float>& buffer, juce::int64 start)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, gridSample (ch, start + i));
    }

    // Block b begins at frame b * samples, so with 256 frames the third block starts at 512. The
    // signal starts again from frame 0 on each call, which matters to tests that call this twice
    // on one recorder.
    void pushGridBlocks (AudioRecordingController& recorder, int blocks, int channels = 2, int samples = recorderBlockSize)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int b = 0; b < blocks; ++b)
        {
            // The cast comes before the multiplication so that the frame position is computed in
            // 64 bits.
            fillGrid (buffer, (juce::int64) b * samples);
            recorder.pushAudioRecordingBlock (buffer);
        }
    }
}

//==============================================================================
TEST (AudioRecorder, RecordsTheProcessorOutputSampleExactWithoutTheClick)
{
    // Declared first so that it is destroyed last: the processor and its recorder are gone before
    // the temporary folder is.
    TestHelpers::ScopedModuleFolder moduleFolder;
    SelvaranPluginProcessor processor (Variant::standalone);
    FakeRecordingTracker tracker (processor);
    processor.setStandaloneAudioExtension (&tracker);
    processor.prepareToPlay (sampleRate, recorderBlockSize);

    auto& recorder = processor.getAudioRecorder();
    // Arming already opens the file, so its path can be read here, before a single frame has been
    // captured.
    ASSERT_TRUE (recorder.armAudioRecording().wasOk());
    const auto file = recorder.getAudioRecordingStatus().currentFile;
    EXPECT_EQ (file.getParentDirectory(), moduleFolder.get().getChildFile ("Recordings"));
    // Arming alone captures nothing; this lets the tracker start the capture from within
    // processBlock. The first block must already count, since the total expected below is the full
    // 40 blocks.
    tracker.startAudio = true;

    constexpr int blocks = 40;
    juce::AudioBuffer<float> audio (2, recorderBlockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        // Refilled for each block because processBlock works in place and leaves the click in the
        // buffer. Without this, the click of one round would become the input of the next.
        fillGrid (audio, (juce::int64) b * recorderBlockSize);
        midi.clear();
        processor.processBlock (audio, midi);

        // The click is in what the device plays...
        ASSERT_FLOAT_EQ (audio.getSample (1, 3), gridSample (1, (juce::int64) b * recorderBlockSize + 3) + FakeRecordingTracker::clickLevel);
    }

    EXPECT_TRUE (recorder.isAudioCapturing());
    // A stop from this thread finishes the file before it returns; the status and the WAV are read
    // right after it with no waiting.
    recorder.stopAudioRecording ("Recording stopped");

    const auto status = recorder.getAudioRecordingStatus();
    EXPECT_FALSE (status.armed);
    EXPECT_EQ (status.statusText, "Recording stopped");
    EXPECT_EQ (status.lastCompletedFile, file);
    // Counted in frames, not in single samples of both channels: 40 * 256 = 10240 for a stereo
    // file.
    EXPECT_EQ (status.samplesWritten, blocks * recorderBlockSize);
    EXPECT_EQ (status.droppedBlocks, 0);
    EXPECT_EQ (status.bitDepth, 24);

    // ...and not in the recording.
    const auto wav = TestHelpers::readWav (file);
    // An ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->channels, 2);
    EXPECT_EQ (wav->bitsPerSample, 24);
    EXPECT_FALSE (wav->floatingPoint);
    EXPECT_EQ (wav->sampleRate, sampleRate);
    ASSERT_EQ (wav->audio.getNumSamples(), blocks * recorderBlockSize);

    // The increment sits behind the &&, so it runs on a mismatch alone. The count covers the whole
    // file while no more than the first five mismatches are printed, which keeps a broken
    // recording from flooding the output.
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < wav->audio.getNumSamples(); ++i)
            if (wav->audio.getSample (ch, i) != gridSample (ch, i) && ++mismatches <= 5)
                ADD_FAILURE() << "channel " << ch << " sample " << i << ": " << wav->audio.getSample (ch, i)
                              << " instead of " << gridSample (ch, i);
    EXPECT_EQ (mismatches, 0);

    // An independent reader agrees on the format.
    const auto path = file.getFullPathName();
    // Needs the soxi tool on the machine that runs the tests. It prints one property and a line
    // break per call, hence the trim.
    EXPECT_EQ (TestHelpers::runTool ({ "soxi", "-c", path }).trim(), "2");
    EXPECT_EQ (TestHelpers::runTool ({ "soxi", "-b", path }).trim(), "24");
    EXPECT_EQ (TestHelpers::runTool ({ "soxi", "-r", path }).trim(), "48000");
    EXPECT_EQ (TestHelpers::runTool ({ "soxi", "-s", path }).trim(), juce::String (blocks * recorderBlockSize));
    EXPECT_EQ (TestHelpers::runTool ({ "soxi", "-e", path }).trim(), "Signed Integer PCM");

    // The tracker is declared after the processor and so is destroyed before it. Taking it out
    // here keeps the processor from holding a pointer to a dead object while it is destroyed
    // itself.
    processor.setStandaloneAudioExtension (nullptr);
}

TEST (AudioRecorder, MonoBlocksAreRecordedOnBothSides)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    AudioRecordingController recorder;
    recorder.prepareAudioRecorder (sampleRate, recorderBlockSize);
    // Arms and starts in one step, so no tracker or processor is needed to begin the capture.
    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());

    pushGridBlocks (recorder, 8, 1);
    recorder.stopAudioRecording ("Recording stopped");

    const auto wav = TestHelpers::readWav (recorder.getAudioRecordingStatus().lastCompletedFile);
    ASSERT_TRUE (wav.has_value());
    ASSERT_EQ (wav->channels, 2);
    ASSERT_EQ (wav->audio.getNumSamples(), 8 * recorderBlockSize);

    for (int i = 0; i < wav->audio.getNumSamples(); ++i)
    {
        ASSERT_EQ (wav->audio.getSample (0, i), gridSample (0, i)) << i;
        // The right side is compared with channel 0 on purpose. A right channel left silent or
        // filled with leftovers would differ from it.
        ASSERT_EQ (wav->audio.getSample (1, i), gridSample (0, i)) << i;
    }
}

TEST (AudioRecorder, ABlockThatDoesNotFitTheRingIsDroppedWholeAndTheNextOneIsWritten)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    AudioRecordingController recorder;
    // Ring: the larger of 32768 frames, two seconds and eight blocks.
    recorder.prepareAudioRecorder (8000.0, 0);
    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());

    // At 8000 Hz two seconds are 16000 frames and eight blocks of 0 are 0, so the ring holds 32768
    // frames. A block of 40000 cannot fit even while the ring is empty, and none of it may be
    // written, not even the part that would fit.
    pushGridBlocks (recorder, 1, 2, 40000);
    EXPECT_EQ (recorder.getAudioRecordingStatus().droppedBlocks, 1);
    EXPECT_EQ (recorder.getAudioSamplesWritten(), 0);

    pushGridBlocks (recorder, 1, 2, 1000);
    // Checked straight after the push, so the count has to rise when a block is accepted and not
    // when the writer gets it to disk.
    EXPECT_EQ (recorder.getAudioSamplesWritten(), 1000);
    recorder.stopAudioRecording ("Recording stopped");

    const auto status = recorder.getAudioRecordingStatus();
    EXPECT_EQ (status.droppedBlocks, 1);
    const auto wav = TestHelpers::readWav (status.lastCompletedFile);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->audio.getNumSamples(), 1000);
    // Both pushes began their signal at frame 0, so finding grid value 999 at index 999 shows that
    // the file starts with the second block and has neither a gap nor a remnant of the dropped
    // one.
    EXPECT_EQ (wav->audio.getSample (0, 999), gridSample (0, 999));
}

//==============================================================================
TEST (AudioRecorder, FailedArmsReportTheirReasonAndLeaveNoFile)
{
    TestHelpers::ScopedModuleFolder moduleFolder;

    {
        // This recorder was never prepared, so it has no rate. The refusal has to come before
        // anything touches the disk, which is why the Recordings folder must not exist afterwards.
        AudioRecordingController recorder;
        const auto result = recorder.armAudioRecording();
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "No active audio device sample rate is available.");
        EXPECT_EQ (recorder.getAudioRecordingStatus().statusText, result.getErrorMessage());
        EXPECT_FALSE (recorder.isAudioRecordingArmed());
        EXPECT_FALSE (recordingsFolder().exists());
    }

    {
        // Something that is not a folder stands where the Recordings folder goes.
        ASSERT_TRUE (recordingsFolder().replaceWithText ("in the way"));

        AudioRecordingController recorder;
        recorder.prepareAudioRecorder (sampleRate, recorderBlockSize);
        const auto result = recorder.armAudioRecording();
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("The Recordings folder could not be created:\n\n"
                                                          + recordingsFolder().getFullPathName() + "\n\n"))
            << result.getErrorMessage();
        // The message ends with the system's own reason. Its wording differs between systems, so
        // the test asks just that something follows the fixed part.
        EXPECT_GT (result.getErrorMessage().length(), ("The Recordings folder could not be created:\n\n"
                                                      + recordingsFolder().getFullPathName() + "\n\n").length());
        EXPECT_EQ (recorder.getAudioRecordingStatus().statusText, result.getErrorMessage());
        EXPECT_FALSE (recorder.isAudioRecordingArmed());
        // The file in the way is neither replaced nor removed by the failed arm.
        EXPECT_TRUE (recordingsFolder().existsAsFile());
    }
}

TEST (AudioRecorder, AnEmptyRecordingIsDiscardedAndTheLastKeptFileStays)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    AudioRecordingController recorder;
    recorder.prepareAudioRecorder (sampleRate, recorderBlockSize);

    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
    const auto kept = recorder.getAudioRecordingStatus().currentFile;
    // The text stays at Armed although the capture has been started too; capturing is a separate
    // flag in the status.
    EXPECT_EQ (recorder.getAudioRecordingStatus().statusText, "Armed");
    pushGridBlocks (recorder, 1);
    recorder.stopAudioRecording ("Recording stopped");

    // Armed, never captured, stopped with no reason.
    ASSERT_TRUE (recorder.armAudioRecording().wasOk());
    // The second arm may well fall into the same second as the first, and must still get a file of
    // its own.
    const auto empty = recorder.getAudioRecordingStatus().currentFile;
    EXPECT_NE (empty, kept);
    EXPECT_TRUE (empty.existsAsFile());
    pushGridBlocks (recorder, 1); // not capturing: ignored
    recorder.stopAudioRecording ({});

    const auto status = recorder.getAudioRecordingStatus();
    EXPECT_FALSE (empty.exists());
    EXPECT_TRUE (kept.existsAsFile());
    // Discarding the empty take leaves this at the earlier file, so a user who arms and stops by
    // mistake still finds the last real recording.
    EXPECT_EQ (status.lastCompletedFile, kept);
    EXPECT_EQ (status.currentFile, juce::File());
    // With no reason given, the text falls back to Ready instead of going blank.
    EXPECT_EQ (status.statusText, "Ready");
    EXPECT_EQ (status.samplesWritten, 0);

    const auto lines = TestHelpers::debugLogTexts ("[Recording]");
    const juce::StringArray expected {
        "[Recording] audio recording armed | file=" + kept.getFullPathName() + " | sampleRate=48000.0 | channels=2 | bitDepth=24",
        "[Recording] audio recording stopped | file=" + kept.getFullPathName() + " | samples=256 | droppedBlocks=0 | reason=Recording stopped",
        "[Recording] audio recording armed | file=" + empty.getFullPathName() + " | sampleRate=48000.0 | channels=2 | bitDepth=24",
        "[Recording] empty armed recording discarded | file=" + empty.getFullPathName(),
    };
    // Compares the full list in order, so one more line with the [Recording] prefix, or one
    // missing, fails the test. The discarded take has no stopped line, just its own discard line.
    EXPECT_EQ (lines, expected);
}

TEST (AudioRecorder, ArmingWhileCapturingKeepsTheEarlierFileAndStartsANewOne)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    AudioRecordingController recorder;
    recorder.prepareAudioRecorder (sampleRate, recorderBlockSize);

    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
    const auto first = recorder.getAudioRecordingStatus().currentFile;
    pushGridBlocks (recorder, 3);

    // Arming again first ends the running take as a stop would, then opens a new file. The new
    // take is armed but does not inherit the capture, and its count starts at 0.
    ASSERT_TRUE (recorder.armAudioRecording().wasOk());
    const auto status = recorder.getAudioRecordingStatus();
    EXPECT_TRUE (status.armed);
    EXPECT_FALSE (status.capturing);
    EXPECT_EQ (status.samplesWritten, 0);
    EXPECT_EQ (status.lastCompletedFile, first);
    EXPECT_NE (status.currentFile, first);

    // Read with no wait, so the first file must be complete by the time the arm returns: 3 * 256 =
    // 768 frames.
    const auto wav = TestHelpers::readWav (first);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->audio.getNumSamples(), 3 * recorderBlockSize);
}

TEST (AudioRecorder, OnlyARealSampleRateChangeStopsTheRecording)
{
    struct Case { double newRate; bool stops; };
    // A device may report its rate with a small error, so 0.4 Hz to either side of 44100 counts as
    // the same rate. Zero and negative rates mean there is no usable device and stop the recording
    // like a true change.
    const Case cases[] = { { 44100.4, false }, { 44099.6, false }, { 48000.0, true }, { 0.0, true }, { -1.0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newRate);
        // A fresh folder for each case, so a file left by one case cannot pass for the result of
        // the next.
        TestHelpers::ScopedModuleFolder moduleFolder;
        AudioRecordingController recorder;
        recorder.prepareAudioRecorder (44100.0, recorderBlockSize);
        ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
        pushGridBlocks (recorder, 1);

        recorder.prepareAudioRecorder (c.newRate, recorderBlockSize);

        const auto status = recorder.getAudioRecordingStatus();
        EXPECT_EQ (status.armed, ! c.stops);
        // The new rate is taken over even when the recording goes on, so 44100.4 is reported as
        // such, while -1.0 is reported as 0.
        EXPECT_EQ (status.sampleRate, juce::jmax (0.0, c.newRate));
        if (c.stops)
        {
            EXPECT_EQ (status.statusText, "Recording stopped: audio device sample rate changed");
            EXPECT_TRUE (status.lastCompletedFile.existsAsFile());
        }
    }
}

//==============================================================================
TEST (RecordingNames, ACollisionTakesTheNextFreeNumber)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    const auto folder = moduleFolder.get().getChildFile ("Recordings");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::Time time (2024, 2, 9, 7, 5, 3); // 9 March 2024, months count from 0

    // The name counts as taken once something exists under it, so the test creates each chosen
    // file before asking for the next.
    const auto base = RecordingFiles::chooseFreeFile (folder, time, ".wav");
    EXPECT_EQ (base.getFileName(), "Recording 2024-03-09 07-05-03.wav");
    ASSERT_TRUE (base.create().wasOk());

    const auto second = RecordingFiles::chooseFreeFile (folder, time, ".wav");
    EXPECT_EQ (second.getFileName(), "Recording 2024-03-09 07-05-03 (2).wav");
    ASSERT_TRUE (second.createDirectory().wasOk()); // a folder of that name counts too

    // The plain name and (2) are both occupied by now, so the search has to go on to (3).
    EXPECT_EQ (RecordingFiles::chooseFreeFile (folder, time, ".wav").getFileName(), "Recording 2024-03-09 07-05-03 (3).wav");
    // A collision is judged on the full name with its extension, so an audio and a MIDI recording
    // of the same second can share the same base name.
    EXPECT_EQ (RecordingFiles::chooseFreeFile (folder, time, ".mid").getFileName(), "Recording 2024-03-09 07-05-03.mid");
}

TEST (RecordingNames, ArmingUsesTheRuleInTheRecordingsFolder)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    const auto folder = recordingsFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Taken names for this second and the next, so the arm below collides
    // whichever of the two it falls into.
    const auto now = juce::Time::getCurrentTime();
    // The pattern has to match the recorder's own naming to the character. If it did not, there
    // would be no collision and the name below would lack its (2).
    for (auto t : { now, now + juce::RelativeTime::seconds (1.0) })
        ASSERT_TRUE (folder.getChildFile ("Recording " + t.formatted ("%Y-%m-%d %H-%M-%S") + ".wav").create().wasOk());

    AudioRecordingController recorder;
    recorder.prepareAudioRecorder (sampleRate, recorderBlockSize);
    ASSERT_TRUE (recorder.armAudioRecording().wasOk());
    const auto name = recorder.getAudioRecordingStatus().currentFile.getFileName();
    // The time in between is left unchecked because the arm may fall into either second.
    EXPECT_TRUE (name.startsWith ("Recording ") && name.endsWith (" (2).wav")) << name;
    recorder.stopAudioRecording ({});
}

//==============================================================================
TEST (AudioRecorderWiring, TheProcessorStopsTheRecordingWhenTheDeviceGoes)
{
    // Two ways for the device to go away: the extension is taken out, or the host releases the
    // resources. Both must end in the same state.
    enum class Ending { removeExtension, releaseResources };

    for (auto ending : { Ending::removeExtension, Ending::releaseResources })
    {
        SCOPED_TRACE ((int) ending);
        TestHelpers::ScopedModuleFolder moduleFolder;
        SelvaranPluginProcessor processor (Variant::standalone);
        FakeRecordingTracker tracker (processor);
        processor.setStandaloneAudioExtension (&tracker);
        processor.prepareToPlay (sampleRate, recorderBlockSize);

        auto& recorder = processor.getAudioRecorder();
        auto& midiRecorder = processor.getMidiRecorder();
        ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
        ASSERT_TRUE (midiRecorder.armMidiRecording().wasOk());
        // The MIDI take is armed only and is started by the tracker during processBlock, while the
        // audio take above was started directly.
        tracker.startMidi = true;
        juce::AudioBuffer<float> audio (2, recorderBlockSize);
        juce::MidiBuffer midi;
        fillGrid (audio, 0);
        // One note, so that the MIDI recording has an event to keep when it is ended.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        processor.processBlock (audio, midi);

        if (ending == Ending::removeExtension)
            processor.setStandaloneAudioExtension (nullptr);
        else
            processor.releaseResources();

        const auto status = recorder.getAudioRecordingStatus();
        EXPECT_FALSE (status.armed);
        EXPECT_EQ (status.statusText, "Recording stopped: audio device was stopped");
        // The rate is cleared as well, which puts the recorder back where arming is refused until
        // it is prepared again.
        EXPECT_EQ (status.sampleRate, 0.0);
        EXPECT_TRUE (status.lastCompletedFile.existsAsFile());

        // The MIDI recording ends with it, its file kept.
        const auto midiStatus = midiRecorder.getMidiRecordingStatus();
        EXPECT_FALSE (midiStatus.armed);
        EXPECT_FALSE (midiStatus.capturing);
        EXPECT_TRUE (midiStatus.lastCompletedFile.existsAsFile());

        // Installing an extension again starts nothing by itself.
        processor.setStandaloneAudioExtension (&tracker);
        processor.prepareToPlay (sampleRate, recorderBlockSize);
        // startMidi is still set on the tracker, so this block also shows that a start request
        // does nothing to a recorder that is not armed.
        processor.processBlock (audio, midi);
        EXPECT_FALSE (recorder.getAudioRecordingStatus().armed);
        EXPECT_FALSE (midiRecorder.getMidiRecordingStatus().armed);
        EXPECT_EQ (recorder.getAudioRecordingStatus().lastCompletedFile, status.lastCompletedFile);
        processor.setStandaloneAudioExtension (nullptr);
    }
}

TEST (AudioRecorderWiring, WithoutTheStandaloneExtensionNothingCanBeRecorded)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    SelvaranPluginProcessor processor (Variant::plugin);
    // A real rate is passed in, yet neither recorder may learn of it: both refuse as if no device
    // were there.
    processor.prepareToPlay (sampleRate, recorderBlockSize);

    EXPECT_EQ (processor.getAudioRecorder().armAudioRecording().getErrorMessage(),
              "No active audio device sample rate is available.");
    EXPECT_EQ (processor.getMidiRecorder().armMidiRecording().getErrorMessage(),
              "No active audio device sample rate is available.");
}

TEST (AudioRecorderWiring, ClosingWhileRecordingKeepsBothFiles)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    // Kept outside the inner block because the paths are needed after the processor is gone.
    juce::File wavFile, midiFile;

    {
        // Held by pointer so that it can be destroyed at a chosen moment. The tracker is still
        // alive then, so the extension can stay installed up to the end.
        auto processor = std::make_unique<SelvaranPluginProcessor> (Variant::standalone);
        FakeRecordingTracker tracker (*processor);
        processor->setStandaloneAudioExtension (&tracker);
        processor->prepareToPlay (sampleRate, recorderBlockSize);

        ASSERT_TRUE (processor->getAudioRecorder().armAudioRecording().wasOk());
        ASSERT_TRUE (processor->getMidiRecorder().armMidiRecording().wasOk());
        wavFile = processor->getAudioRecorder().getAudioRecordingStatus().currentFile;
        midiFile = processor->getMidiRecorder().getMidiRecordingStatus().currentFile;
        tracker.startAudio = true;
        tracker.startMidi = true;

        juce::AudioBuffer<float> audio (2, recorderBlockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
        {
            fillGrid (audio, (juce::int64) b * recorderBlockSize);
            midi.clear();
            // One note per block, pitches 60 to 63, which makes the events=4 in the log line
            // below.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b, (juce::uint8) 100), 10);
            processor->processBlock (audio, midi);
        }

        // Destroyed with both recordings running.
        processor.reset();
    }

    const auto wav = TestHelpers::readWav (wavFile);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->audio.getNumSamples(), 4 * recorderBlockSize);

    juce::FileInputStream in (midiFile);
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in));
    EXPECT_EQ (file.getNumTracks(), 2);

    // The log also holds the lines written when arming, so the test looks for single lines instead
    // of comparing the whole list.
    const auto lines = TestHelpers::debugLogTexts ("[Recording]");
    EXPECT_TRUE (lines.contains ("[Recording] audio recording stopped | file=" + wavFile.getFullPathName()
                                 + " | samples=1024 | droppedBlocks=0 | reason=Recording stopped: SVI is closing"))
        << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("[Recording] MIDI recording stopped | file=" + midiFile.getFullPathName()
                                 + " | events=4 | droppedEvents=0 | reason=Recording stopped: SVI is closing"))
        << lines.joinIntoString ("\n");
}

//==============================================================================
TEST (AudioRecorderThreads, AStopAskedForOnTheAudioThreadIsFinishedByTheWriterThread)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    AudioRecordingController recorder;
    recorder.prepareAudioRecorder (sampleRate, recorderBlockSize);
    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
    const auto file = recorder.getAudioRecordingStatus().currentFile;
    pushGridBlocks (recorder, 2);

    std::atomic<bool> returned { false };
    // Declared outside the lambda because it is joined after the locks have been released.
    std::thread audioThread;

    // With every lock of the recorder taken, the audio thread's stop must
    // still return at once: it only leaves a request.
    recorder.runWithLocksHeld ([&]
    {
        audioThread = std::thread ([&]
        {
            const AudioThreadScope scope;
            recorder.stopAudioRecording ("Recording stopped");
            returned = true;
        });

        // If the stop needed one of the held locks, the flag would stay false until the two
        // seconds run out.
        EXPECT_TRUE (TestHelpers::waitFor ([&] { return returned.load(); }, 2000));
        // The capture ends with the request itself, while the locks still keep the rest of the
        // stop from being carried out.
        EXPECT_FALSE (recorder.isAudioCapturing());
    });
    // Joined after the locks are free, so that even a stop that did block could finish and the
    // test would fail instead of hanging.
    audioThread.join();

    // The stop is completed later on the writer thread, so the results are polled for. The status
    // text is waited for separately since it may change after the armed flag does.
    ASSERT_TRUE (TestHelpers::waitFor ([&] { return ! recorder.isAudioRecordingArmed(); }));
    ASSERT_TRUE (TestHelpers::waitFor ([&] { return recorder.getAudioRecordingStatus().statusText == "Recording stopped"; }));
    EXPECT_EQ (recorder.getAudioRecordingStatus().lastCompletedFile, file);
    const auto wav = TestHelpers::readWav (file);
    ASSERT_TRUE (wav.has_value());
    // The 2 * 256 = 512 frames pushed before the request are in the file, although nobody waited
    // for them when asking to stop.
    EXPECT_EQ (wav->audio.getNumSamples(), 2 * recorderBlockSize);

    // A later recording is not hit by the request that was served.
    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
    // Gives the writer thread time to act on a leftover request, if there were one, before the
    // capture is checked.
    juce::Thread::sleep (60);
    EXPECT_TRUE (recorder.isAudioCapturing());
    recorder.stopAudioRecording ({});
}

TEST (AudioRecorderThreads, StoppingWhileTheAudioThreadPushesLosesNoAcceptedFrame)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    AudioRecordingController recorder;
    recorder.prepareAudioRecorder (sampleRate, 64);

    std::atomic<bool> running { true };
    std::thread audioThread ([&]
    {
        const AudioThreadScope scope;
        juce::AudioBuffer<float> buffer (2, 64);
        // The same block is pushed over and over; this test compares frame counts, not content.
        fillGrid (buffer, 0);

        while (running.load())
        {
            // Runs through the whole test, also between two takes, when the recorder ignores what
            // it is given.
            recorder.pushAudioRecordingBlock (buffer);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
        // Waits 1, 2 and 3 ms in turn, so that the stop meets the pushing thread at varying
        // points.
        juce::Thread::sleep (1 + i % 3);
        recorder.stopAudioRecording ("Recording stopped");

        const auto status = recorder.getAudioRecordingStatus();
        // The stop may come before a block was accepted. Such a take is discarded, and
        // lastCompletedFile would still name a file from an earlier round, which has been deleted
        // by now.
        if (status.samplesWritten == 0)
            continue;

        const auto wav = TestHelpers::readWav (status.lastCompletedFile);
        ASSERT_TRUE (wav.has_value());
        // samplesWritten counts accepted frames, so a file shorter than that would mean that
        // frames still in the ring were lost in the stop.
        ASSERT_EQ ((juce::int64) wav->audio.getNumSamples(), status.samplesWritten) << "round " << i;
        status.lastCompletedFile.deleteFile();
    }

    // The flag has to be cleared before the join, or the loop would not end. The join in turn
    // comes before the recorder, which the thread uses, is destroyed.
    running = false;
    audioThread.join();
}
