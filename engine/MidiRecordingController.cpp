/*
 * Timestamped MIDI is copied on the audio thread and turned into one MIDI file when the recording
 * stops. The push methods filter each buffer into a ring, the writer thread sorts the records into
 * three lists, and writeFile builds the tracks from them. Arming resets the counters and lists and
 * sets armed; the first tempo call then sets capturing, and events count only while both are true.
 * finishRecording clears both flags, lets calls already under way end, empties the ring and only
 * then reads the lists. recorderLock is the outer lock, with the status and events locks taken
 * inside it.
 */
#include "MidiRecordingController.h"

#include "DebugLog.h"
#include "RecordingFiles.h"
#include "TempoRange.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
    // Message length for each channel-message type; the file holds exactly
    // that many bytes, so a short or padded message would break the track.
    int expectedLength (juce::uint8 status) noexcept
    {
        // The upper four bits give the type and the lower four the channel, so 0xC5 gives 2 just
        // as 0xC0 does. System messages would fall into the default, so isRecordable tests the
        // status range before it asks here.
        switch (status & 0xf0)
        {
            // Program change and channel pressure carry a single data byte after the status.
            case 0xc0: case 0xd0: return 2;
            default:              return 3;
        }
    }

    // Sample positions to ticks over a tempo list sorted by position: the
    // ticks at each change are summed once, a lookup is a binary search.
    class TickMap
    {
    public:
        // The points must already be sorted by position; nothing here sorts them, and an unsorted
        // list would give negative spans and a wrong binary search.
        TickMap (const std::vector<MidiRecordingController::TempoPoint>& points, double sampleRate)
            : tempo (points), rate (sampleRate)
        {
            if (tempo.empty())
                tempo.push_back ({ 0, 120.0 });

            // The first tempo holds from position 0.
            tempo.front().samplePosition = 0;
            startTicks.resize (tempo.size());
            startTicks[0] = 0.0;

            // At 48000 Hz with 120 bpm from 0 and 60 bpm from 48000, startTicks becomes 0 and
            // 1920. Position 96000 is then 1920 plus 960, so tick 2880.
            for (size_t i = 1; i < tempo.size(); ++i)
                startTicks[i] = startTicks[i - 1] + span (tempo[i].samplePosition - tempo[i - 1].samplePosition, tempo[i - 1].bpm);
        }

        double ticksAt (juce::int64 position) const
        {
            // The last change at or before the position; a change exactly
            // there applies from there. Before the first, the first's tempo.
            const auto after = std::upper_bound (tempo.begin(), tempo.end(), position,
                                                 [] (juce::int64 p, const auto& point) { return p < point.samplePosition; });
            // With changes at 0 and 48000, position 48000 makes upper_bound return the end, and
            // one step back is index 1. Of several changes at one position the last in the list
            // wins, because the search passes them all.
            const auto index = after == tempo.begin() ? size_t (0) : (size_t) (after - tempo.begin()) - 1;
            const auto from = index == 0 ? juce::int64 (0) : tempo[index].samplePosition;
            return startTicks[index] + span (position - from, tempo[index].bpm);
        }

    private:
        // Seconds times beats per second times ticks per beat: 24000 samples at 48000 Hz and 120
        // bpm are 0.5 s, 1 beat and 960 ticks. The rate is a divisor and must be above zero;
        // writeFile tests that, samplesToTicks leaves it to its caller.
        double span (juce::int64 samples, double bpm) const
        {
            return (double) samples / rate * (bpm / 60.0) * MidiRecordingController::ticksPerQuarterNote;
        }

        // A copy, since the constructor may add a point and moves the first one to position 0.
        std::vector<MidiRecordingController::TempoPoint> tempo;
        std::vector<double> startTicks;
        double rate;
    };
}

//==============================================================================
MidiRecordingController::MidiRecordingController()
    : juce::Thread ("SVI MIDI Recording Writer")
{
}

MidiRecordingController::~MidiRecordingController()
{
    {
        // The recording is finished while the writer thread still runs, because flushRing leaves
        // the draining to that thread. The inner block gives the lock back before the thread is
        // joined.
        const juce::ScopedLock lock (recorderLock);
        finishRecording ("Recording stopped: SVI is closing");
    }

    // The exit flag goes up before the signal, so a writer that wakes finds it and leaves its
    // loop. The other way round it could go back to waiting for up to 20 ms.
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread (5000);
}

juce::File MidiRecordingController::getRecordingsFolder()
{
    return RecordingFiles::getFolder();
}

juce::File MidiRecordingController::makeUniqueRecordingFile()
{
    return RecordingFiles::chooseFreeFile (getRecordingsFolder(), juce::Time::getCurrentTime(), ".mid");
}

//==============================================================================
bool MidiRecordingController::isRecordable (const juce::uint8* data, int size) noexcept
{
    if (data == nullptr || size < 1 || size > 3)
        return false;

    const auto status = data[0];
    // Data without a status byte fails here, as do system messages from 0xF0 up. The length must
    // fit exactly: 90 3C 40 passes with size 3, while C0 05 passes with size 2 and not with 3.
    return status >= 0x80 && status <= 0xef && size == expectedLength (status);
}

bool MidiRecordingController::isNoteMessage (const juce::uint8* data, int size) noexcept
{
    if (! isRecordable (data, size))
        return false;

    // A note-on with velocity 0 counts as a note message here; writeFile is where it is treated as
    // a note-off.
    const auto type = data[0] & 0xf0;
    return type == 0x80 || type == 0x90;
}

double MidiRecordingController::samplesToTicks (juce::int64 position, const std::vector<TempoPoint>& tempoMap, double rate)
{
    // Builds the whole map for a single lookup, so the cost grows with the number of tempo
    // changes. For many positions keep one TickMap, as writeFile does.
    return TickMap (tempoMap, rate).ticksAt (position);
}

//==============================================================================
void MidiRecordingController::prepareMidiRecorder (double newRate, int)
{
    const auto rate = newRate > 0.0 ? newRate : 0.0;
    const auto oldRate = sampleRate.exchange (rate);

    // A restart at the same rate, to within half a hertz, leaves the recording running. A change
    // from 44100 to 48000 ends it, since later positions would count samples of another length.
    // armed is tested here without the lock; finishRecording tests it again.
    if (armed.load() && (rate == 0.0 || oldRate == 0.0 || std::abs (rate - oldRate) > 0.5))
    {
        const juce::ScopedLock lock (recorderLock);
        finishRecording ("Recording stopped: audio device sample rate changed");
    }
}

void MidiRecordingController::releaseMidiRecorder()
{
    {
        const juce::ScopedLock lock (recorderLock);
        finishRecording ("Recording stopped: audio device was stopped");
    }

    // Cleared after the finish, so arming reads a rate of 0 until the next prepare brings a new
    // one.
    sampleRate = 0.0;
}

void MidiRecordingController::setMidiModeSelected (bool selected)
{
    if (! armed.load())
        midiModeSelected = selected;
}

void MidiRecordingController::setMidiSourceFlags (bool notes, bool controllers, bool hostedOutput)
{
    // The sources are frozen while armed: the push methods filter by the active flags and
    // writeFile picks its tracks by them, so both must see the same choice.
    if (armed.load())
        return;

    // Arming copies the configured values to the active ones. Setting both here makes the status,
    // which reports the active ones, show a new choice at once.
    configuredNotes = activeNotes = notes;
    configuredControllers = activeControllers = controllers;
    configuredHostedOutput = activeHostedOutput = hostedOutput;
}

MidiRecordingController::SourceFlags MidiRecordingController::getMidiSourceFlags() const
{
    return { configuredNotes.load(), configuredControllers.load(), configuredHostedOutput.load() };
}

//==============================================================================
juce::Result MidiRecordingController::failArm (const juce::String& message)
{
    return RecordingFiles::failArm (statusLock, statusText, message);
}

juce::Result MidiRecordingController::armMidiRecording()
{
    const juce::ScopedLock lock (recorderLock);

    // Arming while armed first completes the running recording, and the empty reason leaves its
    // status at "Ready". When nothing is armed, this only drops a pending stop request, which
    // might otherwise end the new recording.
    finishRecording ({});

    const SourceFlags sources = getMidiSourceFlags();
    const auto noSources = ! (sources.notes || sources.controllers || sources.hostedOutput);
    const auto rate = sampleRate.load();

    if (const auto problem = RecordingFiles::checkBeforeArming (rate, noSources ? "Select at least one MIDI source to record." : "");
        problem.isNotEmpty())
        return failArm (problem);

    // An empty file holds the name while recording.
    const auto file = makeUniqueRecordingFile();
    {
        // The block closes this stream at once; writeFile later deletes the empty file and opens
        // it anew.
        juce::FileOutputStream reservation (file, 32768);

        if (! reservation.openedOk())
        {
            file.deleteFile();
            return failArm ("The MIDI file could not be created:\n\n" + file.getFullPathName());
        }
    }

    // Allocated at the first arm and kept for later ones. armed is still false, so no push method
    // reaches the pointer while it is being set.
    if (ringStorage == nullptr)
        ringStorage.reset (new MidiRecordEvent[(size_t) ringCapacity]());

    // The thread starts with the first arm and is then reused; only the destructor stops it.
    if (! isThreadRunning() && ! startThread())
    {
        file.deleteFile();
        return failArm ("The MIDI recording writer thread could not be started.");
    }

    // Whatever is left in the ring goes into the lists first and is cleared with them, so no old
    // event enters the new recording. It must run before eventsLock is taken below, because the
    // drain needs that lock.
    flushRing();
    {
        const juce::ScopedLock events (eventsLock);
        externalEvents.clear();
        hostedEvents.clear();
        tempoEvents.clear();
    }

    samplesElapsed = 0;
    recordedBeats = 0.0;
    recordedEvents = 0;
    droppedEvents = 0;
    capturing = false;
    activeNotes = sources.notes;
    activeControllers = sources.controllers;
    activeHostedOutput = sources.hostedOutput;
    currentTempo = 0.0;
    recordingRate = rate;

    {
        const juce::ScopedLock status (statusLock);
        currentFile = file;
        statusText = "Armed";
    }

    // Set after the counters, lists, flags and rate, because from here on the audio calls may act
    // on them. Events still wait for setMidiRecordingTempo to set capturing.
    armed = true;

    debugLog ("[Recording] MIDI recording armed | file=" + file.getFullPathName() + " | sampleRate=" + juce::String (rate, 1)
              + " | externalNotes=" + juce::String (sources.notes ? 1 : 0)
              + " | externalControllers=" + juce::String (sources.controllers ? 1 : 0)
              + " | hostedOutput=" + juce::String (sources.hostedOutput ? 1 : 0));
    return juce::Result::ok();
}

//==============================================================================
bool MidiRecordingController::queueRecord (const MidiRecordEvent& record) noexcept
{
    if (ringStorage == nullptr)
        return false;

    int start1, size1, start2, size2;
    // The fifo allows one writing and one reading thread, so records must be queued from one
    // thread at a time. The free slot is looked for in both parts that the fifo reports.
    ringIndex.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
        return false;

    ringStorage[(size_t) (size1 > 0 ? start1 : start2)] = record;
    // The index moves only after the copy, so the reader does not see a half-filled slot.
    ringIndex.finishedWrite (1);
    return true;
}

void MidiRecordingController::queueMidiEvent (MidiRecordEvent::Source source, const juce::uint8* data, int size,
                                              juce::int64 position) noexcept
{
    if (! isRecordable (data, size))
        return;

    // Past the limit an event counts as dropped and the recording goes on. Tempo records are
    // neither counted nor limited here.
    if (recordedEvents.load() >= maxEventsPerRecording)
    {
        droppedEvents.fetch_add (1);
        return;
    }

    MidiRecordEvent record;
    record.source = source;
    record.samplePosition = juce::jmax (juce::int64 (0), position);
    record.size = size;
    std::copy (data, data + size, record.bytes);

    if (! queueRecord (record))
    {
        droppedEvents.fetch_add (1);
        return;
    }

    // Counted only once the record is in the ring. drainRing takes one back if the list cannot
    // grow, and a final count of 0 makes finishRecording discard the file.
    recordedEvents.fetch_add (1);
}

void MidiRecordingController::queueTempoChange (juce::int64 position, double bpm) noexcept
{
    const auto tempo = TempoRange::clampOrFallback (bpm);

    // The tempo arrives with every pushed block, but only a change of 0.0001 bpm or more makes a
    // record: 120 followed by 120.00005 queues nothing.
    if (std::abs (tempo - currentTempo.load()) < 0.0001)
        return;

    MidiRecordEvent record;
    record.source = MidiRecordEvent::tempoChange;
    record.samplePosition = juce::jmax (juce::int64 (0), position);
    record.tempo = tempo;

    // A full ring leaves the tempo as it was, so the next block tries again.
    if (! queueRecord (record))
    {
        droppedEvents.fetch_add (1);
        return;
    }

    currentTempo = tempo;
    wakeUp.signal();
}

void MidiRecordingController::setMidiRecordingTempo (double bpm) noexcept
{
    const RecorderStopGate::Pass pass (stopGate);

    // A requested stop leaves armed true until it is carried out, so the gate is asked as well;
    // otherwise this call would set capturing again after the stop.
    if (armed.load() && ! stopGate.isStopRequested())
    {
        // Zero stands for no tempo queued yet, so the opening tempo is written at position 0 even
        // if it equals the last one.
        currentTempo = 0.0;
        capturing = true;
        queueTempoChange (0, bpm);
    }
}

template <typename Keep>
void MidiRecordingController::queueEvents (const juce::MidiBuffer& buffer, juce::int64 blockStartSample, int startOffset,
                                           MidiRecordEvent::Source source, Keep&& keep) noexcept
{
    const auto offset = juce::jmax (0, startOffset);
    bool queued = false;

    for (const auto event : buffer)
    {
        if (event.samplePosition < offset || ! keep (event.data, event.numBytes))
            continue;

        // With a block start of 48000 and an offset of 100, an event at 130 is stored at 48030 and
        // one at 90 has been skipped.
        queueMidiEvent (source, event.data, event.numBytes, blockStartSample + event.samplePosition - offset);
        queued = true;
    }

    if (queued)
        wakeUp.signal();
}

void MidiRecordingController::pushExternalMidiForRecording (const juce::MidiBuffer& buffer, juce::int64 blockStartSample,
                                                            int startOffset, double bpm) noexcept
{
    // A cheap first test, which spares the gate when nothing is being recorded; the test that
    // counts is the second one, inside the pass.
    if (! (capturing.load() && armed.load()))
        return;

    // Counted in before testing again: a stop clears the flags first and then
    // waits for this count, so nothing enters the ring after its last drain.
    const RecorderStopGate::Pass pass (stopGate);

    if (capturing.load() && armed.load())
    {
        // A tempo change is placed at the start of its block, and so applies to every event of
        // that block.
        queueTempoChange (blockStartSample, bpm);

        const auto notes = activeNotes.load(), controllers = activeControllers.load();

        queueEvents (buffer, blockStartSample, startOffset, MidiRecordEvent::external,
                     [notes, controllers] (const juce::uint8* data, int size)
                     {
                         if (size < 1 || size > 3)
                             return false;

                         const auto isNote = isNoteMessage (data, size);
                         // Controllers covers every recordable message that is not a note: control
                         // change, program change, pitch bend and both kinds of aftertouch.
                         return (notes && isNote) || (controllers && ! isNote && isRecordable (data, size));
                     });
    }
}

void MidiRecordingController::pushHostedMidiForRecording (const juce::MidiBuffer& buffer, juce::int64 blockStartSample,
                                                          int startOffset) noexcept
{
    // The source flag needs no second test inside the pass, because it does not change while
    // armed. No tempo is queued here, as this call is given none.
    if (! (capturing.load() && armed.load() && activeHostedOutput.load()))
        return;

    const RecorderStopGate::Pass pass (stopGate);

    if (capturing.load() && armed.load())
    {
        queueEvents (buffer, blockStartSample, startOffset, MidiRecordEvent::hosted,
                     [] (const juce::uint8* data, int size) { return isRecordable (data, size); });
    }
}

void MidiRecordingController::addMidiRecordedSamples (juce::int64 numSamples) noexcept
{
    // The total sets the earliest end of the file, so silence after the last event is kept.
    if (numSamples > 0 && armed.load() && capturing.load())
        samplesElapsed.fetch_add (numSamples);
}

void MidiRecordingController::setMidiRecordedBeats (double beats) noexcept
{
    // Only reported in the status; the file's length comes from the sample count and the event
    // positions.
    recordedBeats = juce::jmax (0.0, beats);
}

//==============================================================================
void MidiRecordingController::run()
{
    while (! threadShouldExit())
    {
        drainRing();
        serveDeferredStop();
        // The timeout lets the loop look for records and stop requests every 20 ms even when no
        // signal comes.
        wakeUp.wait (20);
    }

    drainRing();
}

// Moves records to the lists in portions of at most 1024 and frees eventsLock between them, so
// another holder gets its turn.
void MidiRecordingController::drainRing()
{
    while (ringIndex.getNumReady() > 0)
    {
        int start1, size1, start2, size2;
        ringIndex.prepareToRead (juce::jmin (1024, ringIndex.getNumReady()), start1, size1, start2, size2);

        {
            const juce::ScopedLock events (eventsLock);

            auto take = [this] (int start, int count)
            {
                for (int i = start; i < start + count; ++i)
                {
                    const auto& record = ringStorage[(size_t) i];

                    // The guard stands around each record, so a list that cannot grow costs that
                    // record alone and the rest of the portion is still read.
                    try
                    {
                        if (record.source == MidiRecordEvent::tempoChange)
                            tempoEvents.push_back ({ record.samplePosition, record.tempo });
                        else if (record.source == MidiRecordEvent::hosted)
                            hostedEvents.push_back (record);
                        else
                            externalEvents.push_back (record);
                    }
                    catch (const std::bad_alloc&)
                    {
                        droppedEvents.fetch_add (1);

                        // The event moves from the recorded count to the dropped one; a tempo
                        // record was not in the recorded count to begin with.
                        if (record.source != MidiRecordEvent::tempoChange)
                            recordedEvents.fetch_sub (1);
                    }
                }
            };

            // A portion that wraps round the ring comes in two parts: 10 records from slot 65530
            // are 6 up to slot 65535 and then 4 from slot 0.
            take (start1, size1);
            take (start2, size2);
        }

        // The slots are freed after they have been copied out, or the audio thread could overwrite
        // them during the copy.
        ringIndex.finishedRead (size1 + size2);
    }
}

// On return the lists hold everything that was in the ring. The caller must not own eventsLock:
// the writer needs it to drain, and the wait below has no time limit.
void MidiRecordingController::flushRing()
{
    // The ring has one reader: the writer thread while it runs, else the caller.
    if (isThreadRunning() && juce::Thread::getCurrentThreadId() != getThreadId())
    {
        while (ringIndex.getNumReady() > 0)
        {
            wakeUp.signal();
            juce::Thread::sleep (1);
        }
    }
    else
    {
        drainRing();
    }
}

//==============================================================================
void MidiRecordingController::stopMidiRecording (const juce::String& reason)
{
    stopGate.stop (reason, [this] (const juce::String& r) { requestStopFromAudioThread (r); },
                           [this] (const juce::String& r) { finishRecording (r); });
}

void MidiRecordingController::requestStopFromAudioThread (const juce::String& reason) noexcept
{
    const RecorderStopGate::Pass pass (stopGate);

    if (armed.load())
    {
        // Only capturing is cleared here. armed stays set, because finishRecording uses it to tell
        // that there is a recording to complete.
        capturing = false;
        stopGate.requestStop (reason);
        wakeUp.signal();
    }
}

void MidiRecordingController::serveDeferredStop()
{
    // A holder of the lock may be waiting for this thread to drain the ring.
    stopGate.serveRequest ([this] (const juce::String& reason) { finishRecording (reason); });
}

// Completes the recording on the calling thread, file writing included. Arming, prepare, release
// and the destructor hold recorderLock around it. The exchange of armed lets one call through, so
// a second stop finds it false and leaves the finished file alone.
void MidiRecordingController::finishRecording (const juce::String& reason)
{
    capturing = false;

    if (! armed.exchange (false))
    {
        stopGate.dropRequest();
        return;
    }

    stopGate.closeAfterPasses();
    flushRing();

    juce::File file;
    {
        // Held only to swap the fields, so the status can still be read while the file is written.
        const juce::ScopedLock status (statusLock);
        file = currentFile;
        currentFile = juce::File();
        statusText = "Finalising recording...";
    }

    // Read after the flush, which may still have lowered it. Tempo changes are not in it, so a
    // recording with nothing else counts as empty.
    const auto events = recordedEvents.load();
    juce::String error;
    bool kept = false;

    if (events > 0)
    {
        juce::Result written = juce::Result::ok();
        {
            const juce::ScopedLock lists (eventsLock);
            written = writeFile (file);
        }

        if (written.failed())
            error = written.getErrorMessage();

        kept = written.wasOk() && file.existsAsFile();
    }

    // Removes the empty placeholder, or whatever a failed write left behind.
    if (! kept)
        file.deleteFile();

    {
        const juce::ScopedLock status (statusLock);

        if (kept)
            lastCompletedFile = file;

        // An error outranks the reason, and the reason shows only when events were recorded: a
        // stop with a reason but no events reads "No MIDI events were recorded".
        if (error.isNotEmpty())
            statusText = "MIDI recording failed: " + error;
        else if (events > 0)
            statusText = reason.isNotEmpty() ? reason : juce::String ("Ready");
        else
            statusText = "No MIDI events were recorded";
    }

    if (kept)
        debugLog ("[Recording] MIDI recording stopped | file=" + file.getFullPathName() + " | events=" + juce::String (events)
                  + " | droppedEvents=" + juce::String (droppedEvents.load())
                  + " | reason=" + (reason.isNotEmpty() ? reason : juce::String ("Ready")));
    else if (error.isNotEmpty())
        debugLog ("[Recording] MIDI recording write failed | error=" + error);
    else if (events == 0)
        debugLog ("[Recording] empty MIDI recording discarded");
}

//==============================================================================
juce::Result MidiRecordingController::writeFile (const juce::File& file)
{
    // A stop for a new device rate comes after the rate was replaced: the
    // positions were counted at the rate of the arm.
    const auto rate = recordingRate;
    // Written as a negated comparison so that a NaN fails too.
    if (! (rate > 0.0))
        return juce::Result::fail ("The MIDI recording sample rate is unavailable.");

    const auto notes = activeNotes.load(), controllers = activeControllers.load(), hostedOutput = activeHostedOutput.load();
    juce::MidiFile midiFile;

    try
    {
        auto tempo = tempoEvents;
        // The stable sort keeps changes at one position in the order they were queued, so the
        // latest is the one TickMap applies.
        std::stable_sort (tempo.begin(), tempo.end(),
                          [] (const auto& a, const auto& b) { return a.samplePosition < b.samplePosition; });

        if (tempo.empty())
            tempo.push_back ({ 0, 120.0 });
        else if (tempo.front().samplePosition > 0)
            tempo.insert (tempo.begin(), TempoPoint { 0, tempo.front().bpm });

        const TickMap ticks (tempo, rate);

        // The stop may fall between a block's events and the count of its
        // samples, so the end lies after the last event whatever the count.
        auto endTick = ticks.ticksAt (samplesElapsed.load());
        for (const auto& point : tempo)
            endTick = juce::jmax (endTick, ticks.ticksAt (point.samplePosition));
        // Only sources that get a track may push the end out.
        if (notes || controllers)
            for (const auto& e : externalEvents)
                endTick = juce::jmax (endTick, ticks.ticksAt (e.samplePosition));
        if (hostedOutput)
            for (const auto& e : hostedEvents)
                endTick = juce::jmax (endTick, ticks.ticksAt (e.samplePosition));

        midiFile.setTicksPerQuarterNote (ticksPerQuarterNote);

        juce::MidiMessageSequence tempoTrack;
        tempoTrack.addEvent (juce::MidiMessage::textMetaEvent (3, "Tempo"), 0.0);
        // The recorder is given no time signature, so 4/4 is written.
        tempoTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

        // The meta event holds microseconds per quarter note, so 120 bpm becomes 500000.
        for (const auto& point : tempo)
            tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / TempoRange::clampOrFallback (point.bpm))),
                                 ticks.ticksAt (point.samplePosition));

        // One tick past endTick, so the closing note-offs, which lie at endTick, come before the
        // end of the track.
        tempoTrack.addEvent (juce::MidiMessage::endOfTrack(), endTick + 1.0);
        midiFile.addTrack (tempoTrack);

        auto addEventTrack = [&] (const char* name, const std::vector<MidiRecordEvent>& events)
        {
            juce::MidiMessageSequence track;
            track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);

            // One note-off at the end for every note-on still sounding.
            int sounding[16][128] = {};

            for (const auto& e : events)
            {
                track.addEvent (juce::MidiMessage (e.bytes, e.size), ticks.ticksAt (e.samplePosition));

                if (isNoteMessage (e.bytes, e.size))
                {
                    auto& count = sounding[e.bytes[0] & 0x0f][e.bytes[1] & 0x7f];

                    // A note-on with velocity 0 counts as a note-off. Two note-ons and one
                    // note-off of the same note leave a count of 1, and so one closing note-off; a
                    // stray note-off cannot take the count below 0.
                    if ((e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0)
                        ++count;
                    else if (count > 0)
                        --count;
                }
            }

            for (int channel = 0; channel < 16; ++channel)
                for (int note = 0; note < 128; ++note)
                    for (int i = 0; i < sounding[channel][note]; ++i)
                        track.addEvent (juce::MidiMessage::noteOff (channel + 1, note, (juce::uint8) 0), endTick);

            track.addEvent (juce::MidiMessage::endOfTrack(), endTick + 1.0);
            midiFile.addTrack (track);
        };

        // Notes and controllers share one track. A chosen source gets its track even if its list
        // is empty.
        if (notes || controllers)
            addEventTrack ("External MIDI", externalEvents);

        if (hostedOutput)
            addEventTrack ("Hosted MIDI Output", hostedEvents);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("There was not enough memory to finalise the MIDI file.");
    }

    // A JUCE file stream opens an existing file at its end, so the placeholder is deleted first.
    // By now the tracks are complete in memory.
    file.deleteFile();
    juce::FileOutputStream out (file, 32768);

    if (! out.openedOk())
        return juce::Result::fail ("The MIDI file could not be opened for writing.");

    if (! midiFile.writeTo (out, 1))
        return juce::Result::fail ("The MIDI file could not be written.");

    // Up to 32768 bytes may still be buffered, so a full disk may show only here; the status is
    // therefore tested after the flush.
    out.flush();

    if (out.getStatus().failed())
        return juce::Result::fail ("The MIDI file could not be written.");

    return juce::Result::ok();
}

//==============================================================================
MidiRecordingStatus MidiRecordingController::getMidiRecordingStatus() const
{
    // The atomics are read one by one, so during a recording the values may stem from slightly
    // different moments. The files and the text are read together under the lock.
    MidiRecordingStatus status;
    status.armed = armed.load();
    status.capturing = isMidiCapturing();
    status.sampleRate = sampleRate.load();
    status.samplesElapsed = samplesElapsed.load();
    status.recordedBeats = recordedBeats.load();
    status.recordedEvents = recordedEvents.load();
    status.droppedEvents = droppedEvents.load();
    status.recordExternalNotes = activeNotes.load();
    status.recordExternalControllers = activeControllers.load();
    status.recordHostedOutput = activeHostedOutput.load();

    const juce::ScopedLock lock (statusLock);
    status.currentFile = currentFile;
    status.lastCompletedFile = lastCompletedFile;
    status.statusText = statusText;
    return status;
}

void MidiRecordingController::runWithLocksHeld (const std::function<void()>& fn)
{
    // The recorder lock comes first, as in finishRecording, which takes the other two inside it;
    // the reverse order could deadlock with a stop.
    const juce::ScopedLock recorder (recorderLock);
    const juce::ScopedLock status (statusLock);
    const juce::ScopedLock events (eventsLock);
    fn();
}
