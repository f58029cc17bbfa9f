/*
 * Drives the MIDI recorder through arming, block-by-block input and stopping, then reads the
 * finished file back and compares it event by event. One test goes through the whole processor
 * with a hosted plug-in, while the others call the controller directly, mostly through a small
 * fixture that plays the part of the audio callback. The order of calls matters: rate and sources
 * are set before arming, and in each block the MIDI is pushed before that block's samples are
 * counted. Expected ticks are worked out by hand from sample positions and tempo, and some files
 * are also checked with the midicsv tool. The last tests stop the recorder from an audio thread or
 * while one is pushing, to check that the stop does not block and that no accepted event is lost.
 */
#include "engine/AudioThreadScope.h"
#include "engine/PluginProcessor.h"
#include "support/FakePluginInstance.h"
#include "support/FakeRecordingTracker.h"
#include "support/RecordingTestTools.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;
    using TestHelpers::FakeRecordingTracker;

    using TestAudioFormat::sampleRate;
    // At 48 kHz and 120 BPM a beat of 960 ticks lasts 24000 samples, so one tick is 25 samples; at
    // 60 BPM it is 50. Event offsets in these tests are mostly multiples of those, which keeps the
    // expected ticks free of rounding.
    constexpr int midiRecorderBlockSize = 500; // 20 ticks at 120 BPM, 10 at 60

    // One event as it stands in a file: absolute tick and raw bytes. Meta events are compared in
    // the same way, so track names, tempos and track ends take part in the track comparisons like
    // notes do.
    struct FileEvent
    {
        int tick;
        std::vector<juce::uint8> bytes;
        bool operator== (const FileEvent& o) const { return tick == o.tick && bytes == o.bytes; }
    };

    // Lets gtest print a readable event when a comparison fails. Bytes are cut off after eight,
    // which keeps long meta events short, and the stream goes back to decimal after each byte so
    // that the next tick is not printed in hex.
    std::ostream& operator<< (std::ostream& os, const FileEvent& e)
    {
        os << "@" << e.tick << " [";
        for (size_t i = 0; i < e.bytes.size() && i < 8; ++i)
            os << (i > 0 ? " " : "") << std::hex << (int) e.bytes[i] << std::dec;
        return os << "]";
    }

    // The tick comes from the argument; the message's own time stamp is ignored. This way the same
    // message object can serve as input and as the expected event at some other time.
    FileEvent at (int tick, const juce::MidiMessage& m)
    {
        return { tick, std::vector<juce::uint8> (m.getRawData(), m.getRawData() + m.getRawDataSize()) };
    }

    // Meta event type 3 is the track name in a standard MIDI file. The recorder is expected to
    // write it at tick 0, ahead of the track's other events.
    FileEvent trackName (const char* name)  { return at (0, juce::MidiMessage::textMetaEvent (3, name)); }
    FileEvent endOfTrack (int tick)         { return at (tick, juce::MidiMessage::endOfTrack()); }

    struct ReadFile
    {
        bool ok = false;
        int type = -1;
        short timeFormat = 0;
        std::vector<std::vector<FileEvent>> tracks;
    };

    // On failure the result keeps ok at false and has no tracks, so callers assert ok before they
    // index into the tracks.
    ReadFile readMidi (const juce::File& file)
    {
        ReadFile result;
        juce::FileInputStream in (file);
        juce::MidiFile midi;

        // The false turns off JUCE's creation of matching note-offs. With it on, the reader could
        // add note-offs of its own and hide whether the recorder had closed a held note.
        if (! in.openedOk() || ! midi.readFrom (in, false, &result.type))
            return result;

        result.ok = true;
        result.timeFormat = midi.getTimeFormat();

        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            auto& track = result.tracks.emplace_back();
            // Time stamps read by MidiFile are absolute ticks from the start of the track, not
            // deltas, so they can be compared directly.
            for (const auto* holder : *midi.getTrack (t))
                track.push_back (at ((int) holder->message.getTimeStamp(), holder->message));
        }

        return result;
    }

    // Builds a message from bytes exactly as given, with no check of the length. That makes it
    // possible to form truncated or padded messages, which the named JUCE factories do not
    // produce.
    juce::MidiMessage bytes (std::initializer_list<int> values)
    {
        std::vector<juce::uint8> data;
        for (auto v : values)
            data.push_back ((juce::uint8) v);
        return juce::MidiMessage (data.data(), (int) data.size());
    }

    // A recorder with a running device and a set of sources, armed and capturing.
    struct Recording
    {
        // The order is part of the contract: arming fails without a sample rate or a source, and
        // the sources are locked once armed. The file is noted while the recording is armed, so
        // tests can still find it after the stop. EXPECT is used because gtest's ASSERT macros
        // cannot return from a constructor.
        explicit Recording (MidiRecordingController::SourceFlags sources = { true, true, true }, double bpm = 120.0)
        {
            recorder.prepareMidiRecorder (sampleRate, midiRecorderBlockSize);
            recorder.setMidiSourceFlags (sources.notes, sources.controllers, sources.hostedOutput);
            EXPECT_TRUE (recorder.armMidiRecording().wasOk());
            file = recorder.getMidiRecordingStatus().currentFile;
            recorder.setMidiRecordingTempo (bpm);
        }

        // One block of the tracker: external MIDI, hosted MIDI, then the count.
        void block (const juce::MidiBuffer& external, const juce::MidiBuffer& hosted = {}, double bpm = 120.0,
                    int startOffset = 0, bool countSamples = true)
        {
            // Both pushes get the same block start in position, which moves on only after them. If
            // it moved in between, hosted events would land a block later than external ones that
            // sounded at the same time.
            recorder.pushExternalMidiForRecording (external, position, startOffset, bpm);
            recorder.pushHostedMidiForRecording (hosted, position, startOffset);

            // Leaving out the count imitates a stop that falls between the push of a block and the
            // counting of its samples.
            if (countSamples)
            {
                // Samples before the start offset are not part of the recording. With an offset of
                // 200, 300 of the 500 samples count, so the next block starts at position 300. The
                // limit keeps the count between 0 and a full block.
                const auto recorded = midiRecorderBlockSize - juce::jlimit (0, midiRecorderBlockSize, startOffset);
                recorder.addMidiRecordedSamples (recorded);
                position += recorded;
            }
        }

        // Declared before the recorder, so it is set up first and outlives the recorder when the
        // fixture is destroyed.
        TestHelpers::ScopedModuleFolder moduleFolder;
        MidiRecordingController recorder;
        juce::File file;
        juce::int64 position = 0;
    };

    // Positions are sample offsets within the block. Events at the same offset keep the order of
    // the list, as MidiBuffer puts a new one behind those already there.
    juce::MidiBuffer inputMidiOf (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
    {
        juce::MidiBuffer buffer;
        for (const auto& [position, message] : events)
            buffer.addEvent (message, position);
        return buffer;
    }
}

//==============================================================================
TEST (MidiRecorder, RecordsExternalAndHostedMidiThroughTheProcessor)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    SelvaranPluginProcessor processor (Variant::standalone);

    // A hosted effect that plays a note and a program change of its own.
    FakePluginInstance::Options options;
    options.name = "Arpeggiator";
    TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::make_unique<FakePluginInstance> (options,
        FakePluginInstance::emitEvents ([block = 0] (juce::MidiBuffer& out) mutable
        {
            // The captured counter goes up once per call, so the note starts in the fourth block
            // and ends in the fifth. Those blocks begin at ticks 50 and 60, and at 50 samples per
            // tick the offsets 100, 0 and 250 give ticks 52, 60 and 65.
            if (block == 3) out.addEvent (juce::MidiMessage::noteOn (2, 70, (juce::uint8) 100), 100);
            if (block == 4) out.addEvent (juce::MidiMessage::programChange (2, 5), 0);
            if (block == 4) out.addEvent (juce::MidiMessage::noteOff (2, 70), 250);
            ++block;
        })));

    FakeRecordingTracker tracker (processor);
    processor.setStandaloneAudioExtension (&tracker);
    processor.prepareToPlay (sampleRate, midiRecorderBlockSize);

    auto& recorder = processor.getMidiRecorder();
    recorder.setMidiSourceFlags (true, true, true);
    ASSERT_TRUE (recorder.armMidiRecording().wasOk());
    // Taken while armed, to be compared after the stop with the file reported as completed.
    const auto file = recorder.getMidiRecordingStatus().currentFile;
    tracker.startMidi = true;

    std::vector<juce::MidiBuffer> input (6);
    // Of these five messages the note and the controller are to be recorded. Clock, active sensing
    // and SysEx must leave no trace in the file or in the event count.
    input[0] = inputMidiOf ({ { 50, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                         { 250, juce::MidiMessage::controllerEvent (1, 7, 90) },
                         { 300, juce::MidiMessage::midiClock() },
                         { 310, juce::MidiMessage (0xfe) },
                         { 320, juce::MidiMessage::createSysExMessage ("\x01\x02", 2) } });
    input[1] = inputMidiOf ({ { 0, juce::MidiMessage::noteOff (1, 60) },
                         { 100, juce::MidiMessage::pitchWheel (1, 10000) } });
    input[2] = inputMidiOf ({ { 200, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90) } }); // still held at the end

    juce::AudioBuffer<float> audio (2, midiRecorderBlockSize);
    for (size_t b = 0; b < input.size(); ++b)
    {
        // From the third block on, 60 BPM: the change lies at sample 1000 (tick 40).
        tracker.tempo = b < 2 ? 120.0 : 60.0;
        audio.clear();
        // A copy, because processBlock takes the buffer by non-const reference and may replace its
        // contents with the hosted plug-in's output.
        auto midi = input[b];
        processor.processBlock (audio, midi);
    }

    recorder.stopMidiRecording ("Recording stopped");
    const auto status = recorder.getMidiRecordingStatus();
    EXPECT_EQ (status.statusText, "Recording stopped");
    EXPECT_EQ (status.lastCompletedFile, file);
    // Five external and three hosted events. The note-off that the recorder adds for the note
    // still held at the end is written to the file but not counted here.
    EXPECT_EQ (status.recordedEvents, 8);
    EXPECT_EQ (status.droppedEvents, 0);
    EXPECT_EQ (status.samplesElapsed, 6 * midiRecorderBlockSize);

    // End: 1000 samples at 120 BPM (40 ticks) and 2000 at 60 (40 ticks).
    const auto read = readMidi (file);
    ASSERT_TRUE (read.ok);
    EXPECT_EQ (read.type, 1);
    EXPECT_EQ (read.timeFormat, 960);
    ASSERT_EQ (read.tracks.size(), 3u);

    EXPECT_EQ (read.tracks[0], (std::vector<FileEvent> { trackName ("Tempo"),
                                                          at (0, bytes ({ 0xff, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 })),
                                                          at (0, juce::MidiMessage::tempoMetaEvent (500000)),
                                                          at (40, juce::MidiMessage::tempoMetaEvent (1000000)),
                                                          endOfTrack (81) }));
    // The first two blocks run at 25 samples per tick: offset 50 gives tick 2, and offset 100 in
    // the second block is sample 600, tick 24. The third block starts at tick 40 with 50 samples
    // per tick, so its offset 200 gives 44. Note 62 is never released by the input and is closed
    // at the recording's end, tick 80. The track end follows one tick later, at 81, the same in
    // each track.
    EXPECT_EQ (read.tracks[1], (std::vector<FileEvent> { trackName ("External MIDI"),
                                                          at (2, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)),
                                                          at (10, juce::MidiMessage::controllerEvent (1, 7, 90)),
                                                          at (20, juce::MidiMessage::noteOff (1, 60)),
                                                          at (24, juce::MidiMessage::pitchWheel (1, 10000)),
                                                          at (44, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90)),
                                                          at (80, juce::MidiMessage::noteOff (1, 62, (juce::uint8) 0)),
                                                          endOfTrack (81) }));
    EXPECT_EQ (read.tracks[2], (std::vector<FileEvent> { trackName ("Hosted MIDI Output"),
                                                          at (52, juce::MidiMessage::noteOn (2, 70, (juce::uint8) 100)),
                                                          at (60, juce::MidiMessage::programChange (2, 5)),
                                                          at (65, juce::MidiMessage::noteOff (2, 70)),
                                                          endOfTrack (81) }));

    // An independent reader sees the same file.
    const auto csv = TestHelpers::runTool ({ "midicsv", file.getFullPathName() });
    juce::StringArray lines;
    lines.addLines (csv.trim());
    lines.trim();
    // midicsv counts channels from 0, so channel 1 of the input appears as 0 and the hosted
    // plug-in's channel 2 as 1.
    const juce::StringArray expected {
        "0, 0, Header, 1, 3, 960",
        "1, 0, Start_track",
        "1, 0, Title_t, \"Tempo\"",
        "1, 0, Time_signature, 4, 2, 1, 96",
        "1, 0, Tempo, 500000",
        "1, 40, Tempo, 1000000",
        "1, 81, End_track",
        "2, 0, Start_track",
        "2, 0, Title_t, \"External MIDI\"",
        "2, 2, Note_on_c, 0, 60, 100",
        "2, 10, Control_c, 0, 7, 90",
        "2, 20, Note_off_c, 0, 60, 0",
        "2, 24, Pitch_bend_c, 0, 10000",
        "2, 44, Note_on_c, 0, 62, 90",
        "2, 80, Note_off_c, 0, 62, 0",
        "2, 81, End_track",
        "3, 0, Start_track",
        "3, 0, Title_t, \"Hosted MIDI Output\"",
        "3, 52, Note_on_c, 1, 70, 100",
        "3, 60, Program_c, 1, 5",
        "3, 65, Note_off_c, 1, 70, 0",
        "3, 81, End_track",
        "0, 0, End_of_file",
    };
    EXPECT_EQ (lines, expected) << csv;

    // The tracker is declared after the processor and so is destroyed before it. Detaching it here
    // keeps the processor from holding a pointer to an object that is gone.
    processor.setStandaloneAudioExtension (nullptr);
}

TEST (MidiRecorder, TheActiveSourcesDecideTheTracksAndWhatGoesInThem)
{
    const auto note = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80);
    // The file is expected to hold this message unchanged, not turned into a real note-off. It
    // must also count as the release of the note: otherwise another note-off would appear at the
    // end, tick 40.
    const auto noteOff = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0); // velocity 0: a note-off
    const auto cc = juce::MidiMessage::controllerEvent (3, 1, 64);
    const auto pressure = juce::MidiMessage::channelPressureChange (3, 40);
    const auto hostedNote = juce::MidiMessage::noteOn (5, 30, (juce::uint8) 1);

    struct Case
    {
        // A source that is switched off gets no track at all, not an empty one, so the expected
        // list has one entry per track that must exist.
        MidiRecordingController::SourceFlags sources;
        std::vector<std::vector<FileEvent>> eventTracks; // after the tempo track
    };

    // Offsets 0, 100, 200 and 300 at 25 samples per tick give ticks 0, 4, 8 and 12. Two blocks
    // make 1000 samples, tick 40, with the track end at 41.
    const std::vector<FileEvent> externalAll { trackName ("External MIDI"), at (0, note), at (4, cc), at (8, pressure),
                                               at (12, noteOff), endOfTrack (41) };
    const std::vector<FileEvent> externalNotes { trackName ("External MIDI"), at (0, note), at (12, noteOff), endOfTrack (41) };
    const std::vector<FileEvent> externalControllers { trackName ("External MIDI"), at (4, cc), at (8, pressure), endOfTrack (41) };
    // The hosted note at offset 400, tick 16, is never released, so the recorder closes it at tick
    // 40.
    const std::vector<FileEvent> hostedOnly { trackName ("Hosted MIDI Output"), at (16, hostedNote),
                                              at (40, juce::MidiMessage::noteOff (5, 30, (juce::uint8) 0)), endOfTrack (41) };

    const Case cases[] = {
        { { true, true, false }, { externalAll } },
        { { true, false, false }, { externalNotes } },
        { { false, true, false }, { externalControllers } },
        { { false, false, true }, { hostedOnly } },
        { { true, true, true }, { externalAll, hostedOnly } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sources.notes << c.sources.controllers << c.sources.hostedOutput);
        Recording r (c.sources);

        const auto external = inputMidiOf ({ { 0, note }, { 100, cc }, { 200, pressure }, { 300, noteOff } });
        const auto hosted = inputMidiOf ({ { 400, hostedNote } });
        r.block (external, hosted);
        // Carries no MIDI but adds 500 samples. The end then comes from the counted length and
        // lies well after the last event.
        r.block ({});

        const auto status = r.recorder.getMidiRecordingStatus();
        EXPECT_EQ (status.recordExternalNotes, c.sources.notes);
        EXPECT_EQ (status.recordHostedOutput, c.sources.hostedOutput);
        r.recorder.stopMidiRecording ("Recording stopped");

        const auto read = readMidi (r.file);
        ASSERT_TRUE (read.ok);
        // The extra one is the tempo track, which is there whichever sources are active.
        ASSERT_EQ (read.tracks.size(), c.eventTracks.size() + 1);
        EXPECT_EQ (read.tracks[0].front(), trackName ("Tempo"));

        for (size_t t = 0; t < c.eventTracks.size(); ++t)
            EXPECT_EQ (read.tracks[t + 1], c.eventTracks[t]);
    }
}

// Each stretch between two tempo points adds its seconds times BPM / 60 times 960. For 96000
// samples with a change to 60 BPM at 48000 that is 1920 for the first second and 960 for the next,
// 2880 in all. The result keeps its fraction: position 47999 gives 1919.96.
TEST (MidiRecorder, SamplePositionsBecomeTicksThroughTheTempoChanges)
{
    using Map = std::vector<MidiRecordingController::TempoPoint>;

    struct Case { Map map; juce::int64 position; double ticks; };
    const Case cases[] = {
        { { { 0, 120.0 } }, 48000, 1920.0 },
        { { { 0, 120.0 }, { 48000, 60.0 } }, 96000, 2880.0 },
        { { { 0, 120.0 }, { 48000, 60.0 } }, 48000, 1920.0 },  // a change exactly there applies from there
        { { { 0, 120.0 }, { 48000, 60.0 } }, 47999, 1919.96 },
        { { { 24000, 90.0 } }, 48000, 1440.0 },                // the first tempo holds from 0
        { {}, 48000, 1920.0 },                                 // none: 120 BPM
        { { { 0, 120.0 }, { 0, 240.0 } }, 12000, 960.0 },      // the later of two at one position
    };

    for (const auto& c : cases)
        EXPECT_NEAR (MidiRecordingController::samplesToTicks (c.position, c.map, 48000.0), c.ticks, 1e-6) << c.position;
}

// To be recordable, a message needs a channel status byte and exactly the length that status calls
// for. Program change, pitch bend and both kinds of pressure go with the controllers. Key
// aftertouch does too, although it carries a note number, while a note-on with velocity 0 stays a
// note.
TEST (MidiRecorder, OnlyChannelNoteAndControllerMessagesAreRecordable)
{
    struct Case { juce::MidiMessage message; bool recordable; bool note; };
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), true, true },
        { juce::MidiMessage::noteOn (16, 60, (juce::uint8) 0), true, true },
        { juce::MidiMessage::noteOff (2, 60, (juce::uint8) 64), true, true },
        { juce::MidiMessage::controllerEvent (1, 64, 127), true, false },
        { juce::MidiMessage::pitchWheel (1, 0), true, false },
        { juce::MidiMessage::aftertouchChange (1, 60, 10), true, false },
        { juce::MidiMessage::channelPressureChange (1, 10), true, false },
        { juce::MidiMessage::programChange (1, 10), true, false },
        { juce::MidiMessage::midiClock(), false, false },
        { juce::MidiMessage (0xfe), false, false },                  // active sensing
        { juce::MidiMessage::midiStart(), false, false },
        { juce::MidiMessage::createSysExMessage ("\x01", 1), false, false },
        { juce::MidiMessage::songPositionPointer (4), false, false },
        { bytes ({ 0x90, 60 }), false, false },                      // truncated
        { bytes ({ 0xc0, 10, 20 }), false, false },                  // padded
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription().toStdString());
        EXPECT_EQ (MidiRecordingController::isRecordable (c.message.getRawData(), c.message.getRawDataSize()), c.recordable);
        EXPECT_EQ (MidiRecordingController::isNoteMessage (c.message.getRawData(), c.message.getRawDataSize()), c.note);
    }
}

//==============================================================================
TEST (MidiRecorder, ArmFailuresComeInOrderAndLeaveNoFile)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    MidiRecordingController recorder;
    // With no source and no sample rate, both reasons to refuse hold at the first attempt. The
    // message that comes back therefore shows that the rate is checked before the sources.
    recorder.setMidiSourceFlags (false, false, false);

    auto result = recorder.armMidiRecording();
    EXPECT_EQ (result.getErrorMessage(), "No active audio device sample rate is available.");

    recorder.prepareMidiRecorder (sampleRate, midiRecorderBlockSize);
    result = recorder.armMidiRecording();
    EXPECT_EQ (result.getErrorMessage(), "Select at least one MIDI source to record.");
    // The refusal also becomes the status text, so code that reads the status sees the same reason
    // as the caller of arm.
    EXPECT_EQ (recorder.getMidiRecordingStatus().statusText, "Select at least one MIDI source to record.");
    EXPECT_FALSE (recorder.isMidiRecordingArmed());
    EXPECT_TRUE (TestHelpers::filesIn (MidiRecordingController::getRecordingsFolder()).isEmpty());
}

TEST (MidiRecorder, ARecordingWithoutMidiEventsIsDeleted)
{
    Recording r ({ true, true, false });
    // Clock messages are filtered out, so the blocks bring the recorder samples and a tempo change
    // but nothing that counts as an event.
    const auto clockOnly = inputMidiOf ({ { 0, juce::MidiMessage::midiClock() } });
    r.block (clockOnly, {}, 120.0);
    r.block (clockOnly, {}, 90.0); // a tempo record, still no MIDI event
    // The file is already on disk while recording. It is therefore the stop that has to remove it,
    // and the last completed file must stay empty so that nothing points to a deleted file.
    EXPECT_TRUE (r.file.existsAsFile());

    r.recorder.stopMidiRecording ("Recording stopped");

    const auto status = r.recorder.getMidiRecordingStatus();
    EXPECT_FALSE (r.file.exists());
    EXPECT_EQ (status.statusText, "No MIDI events were recorded");
    EXPECT_EQ (status.lastCompletedFile, juce::File());
    EXPECT_EQ (status.recordedEvents, 0);
    EXPECT_EQ (TestHelpers::debugLogTexts ("[Recording] empty"), juce::StringArray ("[Recording] empty MIDI recording discarded"));
    EXPECT_TRUE (TestHelpers::filesIn (MidiRecordingController::getRecordingsFolder()).isEmpty());
}

TEST (MidiRecorder, EventsBeforeTheStartOffsetAreLeftOutAndTheTriggerNoteLiesAtZero)
{
    Recording r ({ true, true, true });
    const auto early = juce::MidiMessage::noteOn (1, 50, (juce::uint8) 70);
    const auto trigger = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto later = juce::MidiMessage::controllerEvent (1, 1, 5);
    const auto hostedEarly = juce::MidiMessage::noteOn (2, 40, (juce::uint8) 70);
    const auto hostedLater = juce::MidiMessage::noteOn (2, 41, (juce::uint8) 70);

    // Time zero is the start offset, 200. The trigger at 200 lands on tick 0, the controller at
    // 450 on (450 - 200) / 25 = 10, and the hosted note at 250 on tick 2. The events at 100 and
    // 150 are dropped, and the early notes must not get a closing note-off either.
    r.block (inputMidiOf ({ { 100, early }, { 200, trigger }, { 450, later } }),
             inputMidiOf ({ { 150, hostedEarly }, { 250, hostedLater } }), 120.0, 200);
    // This block starts at position 300, not 500, because only the samples after the offset were
    // counted; its note-off is therefore at tick 12.
    r.block (inputMidiOf ({ { 0, juce::MidiMessage::noteOff (1, 60) } }));
    r.recorder.stopMidiRecording ({});
    EXPECT_EQ (r.recorder.getMidiRecordingStatus().statusText, "Ready");

    // 300 samples counted in the first block, then one of 500: 800 samples = 32 ticks.
    const auto read = readMidi (r.file);
    ASSERT_TRUE (read.ok);
    ASSERT_EQ (read.tracks.size(), 3u);
    EXPECT_EQ (read.tracks[1], (std::vector<FileEvent> { trackName ("External MIDI"), at (0, trigger), at (10, later),
                                                          at (12, juce::MidiMessage::noteOff (1, 60)), endOfTrack (33) }));
    EXPECT_EQ (read.tracks[2], (std::vector<FileEvent> { trackName ("Hosted MIDI Output"), at (2, hostedLater),
                                                          at (32, juce::MidiMessage::noteOff (2, 41, (juce::uint8) 0)),
                                                          endOfTrack (33) }));
}

TEST (MidiRecorder, TempoIsClampedAndTinyChangesAddNothing)
{
    // The limits of 20 and 300 BPM apply to the tempo set at the start as well as to the one
    // passed with each block. The first block's 10 is again held at 20 and so adds no second tempo
    // event.
    Recording r ({ true, false, false }, 10.0); // starts at 20 BPM
    // A note in each block keeps the recording from being discarded as empty at the stop, which
    // would leave no file to read tempos from.
    const auto note = inputMidiOf ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1) } });
    for (double bpm : { 10.0,         // still 20
                        400.0,        // 300
                        250.0,
                        250.00005,    // no change
                        250.0002 })   // a change
        r.block (note, {}, bpm);
    r.recorder.stopMidiRecording ("Recording stopped");

    const auto read = readMidi (r.file);
    ASSERT_TRUE (read.ok);
    ASSERT_FALSE (read.tracks.empty());

    std::vector<int> tempos;
    // A tempo event is ff 51 03 followed by three bytes, high byte first, giving microseconds per
    // beat. For 20 BPM, 2d c6 c0 is 3000000.
    for (const auto& e : read.tracks[0])
        if (e.bytes.size() == 6 && e.bytes[0] == 0xff && e.bytes[1] == 0x51)
            tempos.push_back ((e.bytes[3] << 16) | (e.bytes[4] << 8) | e.bytes[5]);

    // Microseconds per beat are 60000000 / BPM. 250.0002 BPM rounds to 240000, the same as 250, so
    // that last change shows only as a repeated entry. 250.00005 is too close to 250 to add one.
    EXPECT_EQ (tempos, (std::vector<int> { 3000000, 200000, 240000, 240000 }));
}

TEST (MidiRecorder, TheEventAfterTheMillionthIsDroppedAndCounted)
{
    Recording r ({ false, true, false });

    constexpr int chunkSize = 10000;
    juce::MidiBuffer chunk;
    // One event per sample, so a chunk spans 10000 samples and a hundred of them reach the limit
    // of a million exactly.
    for (int i = 0; i < chunkSize; ++i)
        chunk.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);

    // Paced so the ring never overflows: only the cap may drop.
    for (int i = 0; i < 100; ++i)
    {
        // Waits for the writer thread to catch up. With fewer than 40000 records pending, the next
        // 10000 keep the queue below 50000.
        ASSERT_TRUE (TestHelpers::waitFor ([&] { return r.recorder.getPendingRecordCount() < 40000; }));
        r.recorder.pushExternalMidiForRecording (chunk, (juce::int64) i * chunkSize, 0, 120.0);
    }

    // Checked straight after the last push, with no wait for the writer: the count covers events
    // accepted into the queue, not those already written to disk.
    ASSERT_EQ (r.recorder.getMidiRecordingStatus().recordedEvents, 1000000);
    EXPECT_EQ (r.recorder.getMidiRecordingStatus().droppedEvents, 0);

    r.recorder.pushExternalMidiForRecording (inputMidiOf ({ { 0, juce::MidiMessage::controllerEvent (1, 2, 3) } }),
                                             100 * chunkSize, 0, 120.0);
    const auto status = r.recorder.getMidiRecordingStatus();
    EXPECT_EQ (status.recordedEvents, 1000000);
    EXPECT_EQ (status.droppedEvents, 1);

    // The chunks were pushed without going through block(), so none of their samples has been
    // counted yet. They are added here in one go, before the stop fixes the length.
    r.recorder.addMidiRecordedSamples (100 * chunkSize);
    r.recorder.stopMidiRecording ("Recording stopped");
    EXPECT_EQ (r.recorder.getMidiRecordingStatus().lastCompletedFile, r.file);

    juce::FileInputStream in (r.file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in, false));
    ASSERT_EQ (midi.getNumTracks(), 2);
    EXPECT_EQ (midi.getTrack (1)->getNumEvents(), 1000000 + 2); // the name and the end of the track
}

TEST (MidiRecorder, EveryTrackEndsOnceAfterItsLastEventWhereverTheStopFalls)
{
    Recording r ({ true, true, true });
    // Two note-ons of the same pitch with no release between them: held notes have to be counted,
    // not just flagged, because the file must hold one note-off for each. Offset 10 is 0.4 of a
    // tick and lands on tick 0.
    r.block (inputMidiOf ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                       { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } })); // the same note twice
    r.block (inputMidiOf ({ { 400, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) } }),
             inputMidiOf ({ { 450, juce::MidiMessage::controllerEvent (4, 10, 1) } }), 120.0, 0,
             false); // the stop comes before this block's samples are counted
    r.recorder.stopMidiRecording ("Recording stopped");
    EXPECT_EQ (r.recorder.getMidiRecordingStatus().samplesElapsed, midiRecorderBlockSize);

    // Counted: 500 samples, tick 20. Last event: sample 950, tick 38.
    const auto read = readMidi (r.file);
    ASSERT_TRUE (read.ok);
    ASSERT_EQ (read.tracks.size(), 3u);
    // The end is taken from the later of the counted length and the last event, here 38 instead of
    // 20. Even the tempo track, whose own events lie far earlier, ends one tick after that.
    EXPECT_EQ (read.tracks[0].back(), endOfTrack (39));
    // The three closing note-offs lie at 38, not at this track's own last event at 36: held notes
    // last until the end of the whole recording, which here comes from the hosted controller.
    EXPECT_EQ (read.tracks[1], (std::vector<FileEvent> { trackName ("External MIDI"),
                                                          at (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)),
                                                          at (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)),
                                                          at (36, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100)),
                                                          at (38, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0)),
                                                          at (38, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0)),
                                                          at (38, juce::MidiMessage::noteOff (1, 61, (juce::uint8) 0)),
                                                          endOfTrack (39) }));
    EXPECT_EQ (read.tracks[2], (std::vector<FileEvent> { trackName ("Hosted MIDI Output"),
                                                          at (38, juce::MidiMessage::controllerEvent (4, 10, 1)),
                                                          endOfTrack (39) }));

    // The independent reader finds one end per track, each the track's last line.
    juce::StringArray lines;
    lines.addLines (TestHelpers::runTool ({ "midicsv", r.file.getFullPathName() }).trim());
    int ends = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (! lines[i].contains ("End_track"))
            continue;

        ++ends;
        EXPECT_TRUE (lines[i].endsWith (", 39, End_track")) << lines[i];
        // Reading one past the last line is allowed, as StringArray returns an empty string there.
        // An End_track on the very last line then fails the check instead of reading out of
        // bounds.
        EXPECT_TRUE (lines[i + 1].contains ("Start_track") || lines[i + 1].contains ("End_of_file")) << lines[i + 1];
    }
    EXPECT_EQ (ends, 3) << lines.joinIntoString ("\n");
}

//==============================================================================
TEST (MidiRecorder, ModeAndSourcesCannotChangeWhileArmed)
{
    Recording r ({ true, false, false });
    // Both setters do nothing while armed and report no error, so the effect has to be read back.
    // After the stop the same calls take hold.
    r.recorder.setMidiModeSelected (true);
    r.recorder.setMidiSourceFlags (false, true, true);
    EXPECT_FALSE (r.recorder.isMidiModeSelected());
    EXPECT_EQ (r.recorder.getMidiSourceFlags(), (MidiRecordingController::SourceFlags { true, false, false }));

    r.recorder.stopMidiRecording ("Recording cancelled");
    r.recorder.setMidiModeSelected (true);
    r.recorder.setMidiSourceFlags (false, true, true);
    EXPECT_TRUE (r.recorder.isMidiModeSelected());
    EXPECT_EQ (r.recorder.getMidiSourceFlags(), (MidiRecordingController::SourceFlags { false, true, true }));
}

TEST (MidiRecorder, ADeviceRestartStopsOnlyWhenTheRateChangedAndTheFileKeepsTheRecordedRate)
{
    // A note from sample 0 to 48000 of a 48500-sample recording at 48 kHz and
    // 120 BPM: ticks 0, 1920 and the end at 1940, whatever rate comes next.
    struct Case { double newRate; bool stops; };
    // A difference of 0.3 Hz counts as the same rate and leaves the recording running. A rate of 0
    // counts as a change and stops it.
    const Case cases[] = { { sampleRate + 0.3, false }, { 44100.0, true }, { 96000.0, true }, { 0.0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newRate);
        Recording r ({ true, true, false });
        r.block (inputMidiOf ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }));
        // Stands in for 47500 samples of silence, bringing the count to 48000. The direct call
        // does not move the fixture's position, so the next line sets it by hand; otherwise the
        // note-off would be pushed at sample 500.
        r.recorder.addMidiRecordedSamples (48000 - midiRecorderBlockSize);
        r.position = 48000;
        r.block (inputMidiOf ({ { 0, juce::MidiMessage::noteOff (1, 60) } }));

        // The restart may finish the recording inside this call, with the new rate already known.
        // If the file were computed with 44100, the note-off at sample 48000 would come out near
        // tick 2090 instead of 1920.
        r.recorder.prepareMidiRecorder (c.newRate, midiRecorderBlockSize);
        EXPECT_EQ (r.recorder.isMidiRecordingArmed(), ! c.stops);

        // When the rate counts as unchanged, the recording is stopped by hand, so both paths end
        // with a finished file and the same expected lines.
        if (c.stops)
            EXPECT_EQ (r.recorder.getMidiRecordingStatus().statusText, "Recording stopped: audio device sample rate changed");
        else
            r.recorder.stopMidiRecording ("Recording stopped");

        ASSERT_TRUE (r.file.existsAsFile());

        juce::StringArray lines;
        lines.addLines (TestHelpers::runTool ({ "midicsv", r.file.getFullPathName() }).trim());
        lines.trim();
        const juce::StringArray expected { "1, 0, Tempo, 500000", "1, 1941, End_track",
                                           "2, 0, Note_on_c, 0, 60, 100", "2, 1920, Note_off_c, 0, 60, 0",
                                           "2, 1941, End_track" };

        for (const auto& line : expected)
            EXPECT_TRUE (lines.contains (line)) << line << " in\n" << lines.joinIntoString ("\n");
    }
}

TEST (MidiRecorder, AStopAskedForOnTheAudioThreadIsFinishedByTheWriterThread)
{
    Recording r ({ true, true, false });
    r.block (inputMidiOf ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }));

    std::atomic<bool> returned { false };
    // Declared outside the callback so that it can be joined after the locks are released.
    std::thread audioThread;

    r.recorder.runWithLocksHeld ([&]
    {
        audioThread = std::thread ([&]
        {
            // Marks this thread as the audio thread for as long as the scope lives, so the stop
            // has to take the path that does not wait.
            const AudioThreadScope scope;
            r.recorder.stopMidiRecording ("Recording stopped");
            returned = true;
        });

        // The recorder's locks are held throughout this callback. A stop that tried to take one
        // would not return, and the wait would give up after two seconds.
        EXPECT_TRUE (TestHelpers::waitFor ([&] { return returned.load(); }, 2000));
        // Capturing ends at once, within the call itself. Being armed lasts longer, until the
        // writer thread has finished the file, and is waited for below.
        EXPECT_FALSE (r.recorder.isMidiCapturing());
    });
    // Joined after the callback and not inside it: a stop stuck on a lock could never finish while
    // the locks are held, and the join would then hang.
    audioThread.join();

    ASSERT_TRUE (TestHelpers::waitFor ([&] { return ! r.recorder.isMidiRecordingArmed(); }));
    // Waited for separately from the armed flag, so the test does not depend on which of the two
    // the writer thread updates first.
    ASSERT_TRUE (TestHelpers::waitFor ([&] { return r.recorder.getMidiRecordingStatus().statusText == "Recording stopped"; }));
    EXPECT_EQ (r.recorder.getMidiRecordingStatus().lastCompletedFile, r.file);
    EXPECT_TRUE (readMidi (r.file).ok);
}

TEST (MidiRecorder, StoppingWhileTheAudioThreadPushesKeepsEveryQueuedEvent)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    MidiRecordingController recorder;
    recorder.prepareMidiRecorder (sampleRate, midiRecorderBlockSize);
    recorder.setMidiSourceFlags (false, true, false);

    std::atomic<bool> running { true };
    std::thread audioThread ([&]
    {
        const AudioThreadScope scope;
        // Controllers and not notes, because a held note would get a closing note-off that is not
        // part of the recorded count, and the exact comparison of event counts below would fail.
        const auto block = inputMidiOf ({ { 0, juce::MidiMessage::controllerEvent (1, 1, 1) },
                                     { 10, juce::MidiMessage::controllerEvent (1, 2, 2) } });
        juce::int64 position = 0;

        while (running.load())
        {
            // The same sequence runs in each pass, whether or not a recording is armed, as an
            // audio callback would do. Arming and stopping can thus fall between any two of these
            // calls.
            recorder.setMidiRecordingTempo (120.0);
            recorder.pushExternalMidiForRecording (block, position, 0, 120.0);
            recorder.addMidiRecordedSamples (midiRecorderBlockSize);
            position += midiRecorderBlockSize;
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (recorder.armMidiRecording().wasOk());
        // Waits of 2, 3 and 4 ms in turn shift the moment of the stop against the pushing thread,
        // so that it falls at different points of a pass.
        juce::Thread::sleep (2 + i % 3);
        recorder.stopMidiRecording ("Recording stopped");

        const auto status = recorder.getMidiRecordingStatus();
        // A round stopped before any event was accepted leaves no completed file, so there is
        // nothing to compare.
        if (status.recordedEvents == 0)
            continue;

        juce::FileInputStream in (status.lastCompletedFile);
        juce::MidiFile midi;
        ASSERT_TRUE (midi.readFrom (in, false)) << "round " << i;
        ASSERT_EQ (midi.getNumTracks(), 2);
        // An event counted as recorded has to be in the file even when it was still queued as the
        // stop came. The two extra entries are the track name and the end of the track.
        EXPECT_EQ (midi.getTrack (1)->getNumEvents(), status.recordedEvents + 2) << "round " << i;
        status.lastCompletedFile.deleteFile();
    }

    // The flag has to be cleared before the join, as the thread's loop ends on nothing else.
    running = false;
    audioThread.join();
}
