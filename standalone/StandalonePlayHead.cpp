/*
 * Keeps a transport that always plays in 4/4, and drives recording, count-in and metronome clicks
 * from it. StandalonePlayHead holds a sample position and an anchor, from which beats are worked
 * out under its lock. StandalonePlayHeadTracker runs a small state machine: arming leads to
 * startNow, countingIn or waitingForNote, and block processing moves it on to recording or back to
 * idle. For each block, processMidiInput must run first, then processMidiOutput, then
 * processAudioOutput, since the first settles the state and offsets the others use and the last
 * advances the positions.
 */
#include "StandalonePlayHead.h"

#include "StandaloneMidiOutput.h"

#include <cmath>

//==============================================================================
double StandalonePlayHead::getPpqLocked() const noexcept
{
    // Beats at the anchor plus beats since it, at the current tempo: at 48000 Hz and 120 BPM,
    // 24000 samples past the anchor add 1. The caller holds the lock.
    return anchorPpq + (double) (position - anchorPosition) / sampleRate * tempo / 60.0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> StandalonePlayHead::getPosition() const
{
    const juce::ScopedLock sl (lock);
    const auto ppq = getPpqLocked();

    PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (tempo);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds ((double) position / sampleRate);
    info.setPpqPosition (ppq);
    // A bar is 4 quarter notes here, so position 9.5 gives a bar start of 8.
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    return info;
}

void StandalonePlayHead::setSampleRate (double rate)
{
    const juce::ScopedLock sl (lock);
    // The fallback keeps the rate above zero, since the position sums divide by it.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    position = anchorPosition = 0;
    anchorPpq = 0.0;
}

void StandalonePlayHead::resetPosition()
{
    const juce::ScopedLock sl (lock);
    position = anchorPosition = 0;
    anchorPpq = 0.0;
}

void StandalonePlayHead::setBpm (double bpm)
{
    const juce::ScopedLock sl (lock);
    const auto newTempo = TempoRange::clamp (bpm);

    if (newTempo == tempo)
        return;

    // The new tempo counts on from the position reached at the old one.
    anchorPpq = getPpqLocked();
    // The beats had to be worked out before this line, while the old anchor and tempo still stood.
    // At 48000 Hz, 96000 samples at 120 BPM reach beat 4; after a change to 60, another 48000
    // reach beat 5.
    anchorPosition = position;
    tempo = newTempo;
}

double StandalonePlayHead::getBpm() const
{
    const juce::ScopedLock sl (lock);
    return tempo;
}

void StandalonePlayHead::advance (juce::int64 samples)
{
    const juce::ScopedLock sl (lock);
    position += juce::jmax (juce::int64 (0), samples);
}

int StandalonePlayHead::getBeatInBar() const
{
    const juce::ScopedLock sl (lock);
    const auto beat = (juce::int64) std::floor (getPpqLocked());
    // The remainder of a negative number is negative in C++; adding 4 turns beat -1 into 3.
    return (int) (((beat % 4) + 4) % 4);
}

double StandalonePlayHead::getBeatPhase() const
{
    const juce::ScopedLock sl (lock);
    const auto ppq = getPpqLocked();
    return juce::jlimit (0.0, 1.0, ppq - std::floor (ppq));
}

StandalonePlayHead::BeatGrid StandalonePlayHead::getBeatGrid() const
{
    const juce::ScopedLock sl (lock);
    // The values come from one hold of the lock, so they describe the same moment and tempo.
    return { anchorPpq, position - anchorPosition, 60.0 / tempo * sampleRate, tempo };
}

//==============================================================================
namespace
{
    const char* const deviceRestartedReason = "Recording stopped: audio device was restarted";

    int barsForCountIn (int mode) noexcept
    {
        switch (mode)
        {
            case 1: case 2: case 4: case 8: return mode;
            default: return 0;
        }
    }

    bool isNoteOnWithVelocity (const juce::MidiMessageMetadata& event) noexcept
    {
        // The mask drops the channel; a note-on with velocity 0 is a note-off in MIDI and does not
        // count.
        return event.numBytes == 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0;
    }
}

StandalonePlayHeadTracker::StandalonePlayHeadTracker (StandalonePlayHead& p, StandaloneMidiOutput& m)
    : playHead (p), midiOutput (m)
{
}

//==============================================================================
void StandalonePlayHeadTracker::setAudioRecorder (AudioRecordingController* recorder)
{
    audioRecorder = recorder;

    if (audioRecorder == nullptr && midiRecorder == nullptr)
        recordState = idle;
}

void StandalonePlayHeadTracker::setMidiRecorder (MidiRecordingController* recorder)
{
    midiRecorder = recorder;

    if (audioRecorder == nullptr && midiRecorder == nullptr)
        recordState = idle;
}

void StandalonePlayHeadTracker::arm (int mode, bool midi)
{
    recordMidi = midi;
    countInMode = mode;

    // Waiting for a note leaves the play head running, so no reset is asked for; the counters are
    // cleared when the note arrives.
    if (mode == waitForNoteCountIn)
    {
        startPending = false;
        resetPending = false;
        recordState = waitingForNote;
    }
    else
    {
        startPending = true;
        resetPending = true;
        recordState = mode == 0 ? startNow : countingIn;
    }
}

void StandalonePlayHeadTracker::disarm()
{
    recordState = idle;
    startPending = false;
    resetPending = false;
}

bool StandalonePlayHeadTracker::isSelectedRecorderArmed()
{
    // Unlike selectedRecorderArmed, this also drops to idle when the chosen recorder has gone.
    if (recordMidi ? midiRecorder == nullptr : audioRecorder == nullptr)
    {
        recordState = idle;
        return false;
    }

    return selectedRecorderArmed();
}

bool StandalonePlayHeadTracker::selectedRecorderArmed() const noexcept
{
    if (recordMidi.load())
        return midiRecorder != nullptr && midiRecorder->isMidiRecordingArmed();

    return audioRecorder != nullptr && audioRecorder->isAudioRecordingArmed();
}

void StandalonePlayHeadTracker::beginCapture() noexcept
{
    // Audio capture is started here, while MIDI events are pushed by the tracker itself once the
    // state is recording, so the MIDI recorder just needs the tempo.
    if (recordMidi.load())
    {
        if (midiRecorder != nullptr)
            midiRecorder->setMidiRecordingTempo (playHead.getBpm());
    }
    else if (audioRecorder != nullptr)
    {
        audioRecorder->startAudioCapture();
    }
}

// Only from the value read: a disarm meanwhile is never overwritten.
bool StandalonePlayHeadTracker::moveState (int from, int to) noexcept
{
    return recordState.compare_exchange_strong (from, to);
}

void StandalonePlayHeadTracker::resetPlayHead() noexcept
{
    playHead.resetPosition();
}

//==============================================================================
void StandalonePlayHeadTracker::prepare (double newSampleRate, int)
{
    if (audioRecorder != nullptr && audioRecorder->isAudioRecordingArmed())
        audioRecorder->stopAudioRecording (deviceRestartedReason);

    if (midiRecorder != nullptr && midiRecorder->isMidiRecordingArmed())
        midiRecorder->stopMidiRecording (deviceRestartedReason);

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    playHead.setSampleRate (sampleRate);

    elapsedSamples = midiPosition = countInLength = lastSamplesWritten = 0;
    firstNoteOffset = clickSamplesLeft = clickBeat = 0;
    recordedBeats = clickPhase = 0.0;
    clickFrequency = 1000.0;
    countInTempo = 120.0;
    startPending = false;
    resetPending = false;
    recordState = idle;
}

void StandalonePlayHeadTracker::release()
{
    clickSamplesLeft = 0;
    clickPhase = 0.0;
    midiPosition = 0;
    firstNoteOffset = 0;
    recordedBeats = 0.0;
    lastSamplesWritten = 0;
    startPending = false;
    resetPending = false;
    recordState = idle;
}

//==============================================================================
void StandalonePlayHeadTracker::processMidiInput (juce::MidiBuffer& inputCopy)
{
    // Thru comes before the state checks, whose early returns would otherwise skip it.
    midiOutput.sendMidiThru (inputCopy, sampleRate);

    auto state = recordState.load();
    firstNoteOffset = 0;
    bool didReset = false;

    if (state != idle && resetPending.exchange (false))
    {
        // The request is used up here; processAudioOutput takes a request still standing as a sign
        // that this pass has not seen the arming.
        resetPlayHead();
        didReset = true;
    }

    // Reached by arming with mode 0, where the reset above has just run, or from a finished
    // count-in, where it has not; didReset keeps the play head from being reset twice.
    if (state == startNow)
    {
        if (! selectedRecorderArmed())
        {
            moveState (startNow, idle);
            return;
        }

        if (! moveState (startNow, recording))
            return;

        // Makes this block's audio pass clear its counters, which may still hold the count-in's
        // samples.
        startPending = true;

        if (! didReset)
            resetPlayHead();

        midiPosition = 0;
        beginCapture();
        state = recording;
    }
    else if (state == waitingForNote)
    {
        int notePosition = -1;

        for (const auto event : inputCopy)
        {
            if (isNoteOnWithVelocity (event))
            {
                notePosition = event.samplePosition;
                break;
            }
        }

        if (notePosition < 0)
            return;

        if (! selectedRecorderArmed())
        {
            moveState (waitingForNote, idle);
            return;
        }

        if (! moveState (waitingForNote, recording))
            return;

        // The play head runs on: waiting for a note is no transport start.
        midiPosition = 0;
        // Recording starts at the note, not at the block's start; processAudioOutput leaves out
        // the samples before it when it counts what was recorded.
        firstNoteOffset = juce::jmax (0, notePosition);
        recordedBeats = 0.0;
        lastSamplesWritten = 0;
        beginCapture();
        state = recording;
    }

    if (state == recording && recordMidi.load() && midiRecorder != nullptr)
        midiRecorder->pushExternalMidiForRecording (inputCopy, midiPosition, firstNoteOffset, playHead.getBpm());
}

void StandalonePlayHeadTracker::processMidiOutput (juce::MidiBuffer& midi)
{
    midiOutput.sendGeneratedMidi (midi, sampleRate);

    // Uses the same position and offset as the input pass, so both streams line up;
    // processAudioOutput moves them on afterwards.
    if (recordState.load() == recording && recordMidi.load() && midiRecorder != nullptr)
        midiRecorder->pushHostedMidiForRecording (midi, midiPosition, firstNoteOffset);
}

void StandalonePlayHeadTracker::processAudioOutput (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    auto s = recordState.load();

    if (s != idle && resetPending.load())
    {
        // Armed after this block's MIDI pass: the next block starts.
        s = idle;
        clickSamplesLeft = 0;
    }
    else if (s != idle && ! selectedRecorderArmed())
    {
        moveState (s, idle);
        s = idle;
    }

    if (s != idle && startPending.exchange (false))
    {
        elapsedSamples = countInLength = lastSamplesWritten = 0;
        recordedBeats = 0.0;

        if (s == countingIn)
        {
            // The tempo is fixed for the whole count-in, so a later change cannot shift its end.
            // Two bars at 120 BPM and 48000 Hz last 192000 samples.
            countInTempo = juce::jmax (playHead.getBpm(), 1.0);
            const auto bars = barsForCountIn (countInMode.load());
            countInLength = (juce::int64) std::ceil (bars * 4 * 60.0 * sampleRate / countInTempo);
        }

        clickSamplesLeft = 0;
        clickPhase = 0.0;
        clickBeat = 0;
    }

    // The count-in clicks on its own grid at its frozen tempo; everything
    // else clicks on the play head's beats, which run on across tempo changes
    // (and restart at 0 with the first recorded sample).
    const auto countInGrid = s == countingIn && countInMode.load() != waitForNoteCountIn;
    StandalonePlayHead::BeatGrid grid;

    if (countInGrid)
        grid = { 0.0, elapsedSamples, 60.0 / countInTempo * sampleRate, countInTempo };
    else
        grid = playHead.getBeatGrid();

    auto span = n;

    // Clicks stop where the count-in ends, even inside a block: with 256 samples left of it, a
    // 512-sample block can start clicks in its first 256 only.
    if (s == countingIn)
        span = (int) juce::jmin ((juce::int64) n, juce::jmax (juce::int64 (0), countInLength - elapsedSamples));

    if (n <= 0 || ! (sampleRate > 0.0))
        span = 0;

    const auto mode = metronomeMode.load (std::memory_order_relaxed);
    const auto sounds = mode == metronomeOn
                     || (mode == metronomeRecordOnly && (s == countingIn || s == waitingForNote || s == recording));

    if (sounds)
    {
        renderMetronomeClick (buffer, grid, span);

        if (span < n)
            clickSamplesLeft = 0;
    }
    else
    {
        clickSamplesLeft = 0;
    }

    if (s != idle)
    {
        elapsedSamples += n;

        if (s == recording)
        {
            juce::int64 delta = 0;

            if (recordMidi.load())
            {
                // A start at offset 200 in a 512-sample block records 312 samples. The offset
                // counts for the first block alone and is cleared below.
                const auto recorded = juce::jmax (0, n - juce::jlimit (0, juce::jmax (0, n), firstNoteOffset));
                midiRecorder->addMidiRecordedSamples (recorded);
                midiPosition += recorded;
                firstNoteOffset = 0;
                delta = recorded;
            }
            else
            {
                // The recorder reports a running total, so the new share is the difference from
                // the last reading; a total that fell counts as 0.
                const auto written = audioRecorder->getAudioSamplesWritten();
                delta = juce::jmax (juce::int64 (0), written - lastSamplesWritten);
                lastSamplesWritten = written;
            }

            if (delta > 0 && sampleRate > 0.0)
            {
                // Added up piece by piece, so each piece counts at the tempo of its time: 48000
                // samples at 120 BPM and 48000 Hz add 2 beats.
                recordedBeats += (double) delta * juce::jmax (playHead.getBpm(), 1.0) / (sampleRate * 60.0);

                if (recordMidi.load())
                    midiRecorder->setMidiRecordedBeats (recordedBeats);
                else
                    audioRecorder->setAudioRecordedBeats (recordedBeats);
            }
        }
        else if (s == countingIn)
        {
            // The next block's MIDI pass starts the recording on a block boundary.
            if (selectedRecorderArmed() && elapsedSamples >= countInLength)
                moveState (countingIn, startNow);
        }
    }

    // Comes last, because the click grid above needs the position at the block's start.
    playHead.advance (juce::jmax (0, n));
}

void StandalonePlayHeadTracker::renderMetronomeClick (juce::AudioBuffer<float>& buffer,
                                                      const StandalonePlayHead::BeatGrid& grid, int span) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto count = juce::jmin (buffer.getNumSamples(), juce::jmax (0, span));

    if (numChannels == 0 || count <= 0 || ! (sampleRate > 0.0) || ! (grid.samplesPerBeat > 0.0))
        return;

    // A click lasts 50 ms, 2400 samples at 48000 Hz; what is left at the block's end can go on in
    // the next block, through clickSamplesLeft and clickPhase.
    const auto clickLength = (int) (sampleRate * 0.05);
    const auto beatAt = [&grid] (juce::int64 q) { return std::floor (grid.beatAtAnchor + (double) q / grid.samplesPerBeat); };

    for (int i = 0; i < count; ++i)
    {
        const auto q = grid.samplesSinceAnchor + i;
        // A beat starts where the whole beat number differs from the previous sample's: with 24000
        // samples per beat from 0, sample 23999 is in beat 0 and 24000 in beat 1. After a tempo
        // change at beat 2.5 nothing clicks at the anchor, since beat 2 has already begun.
        const auto beat = beatAt (q);

        // At the grid's first sample a beat starts only when the grid begins on one.
        const auto startsBeat = q == 0 ? grid.beatAtAnchor == std::floor (grid.beatAtAnchor)
                                       : beat != beatAt (q - 1);

        if (startsBeat)
        {
            clickSamplesLeft = clickLength;
            clickBeat = (int) ((((juce::int64) beat % 4) + 4) % 4);
            clickPhase = 0.0;
            clickFrequency = clickBeat == 0 ? downbeatClickHz : beatClickHz;
        }

        float value = 0.0f;

        if (clickSamplesLeft > 0)
        {
            // Falls from 1 towards 0 and is squared below, so halfway through the click the level
            // is a quarter.
            const auto envelope = (float) clickSamplesLeft / (float) clickLength;
            value = std::sin ((float) clickPhase) * clickLevel * envelope * envelope;
            --clickSamplesLeft;
            clickPhase += clickFrequency * juce::MathConstants<double>::twoPi / sampleRate;
        }

        // The click is added to what the buffer already holds, the same on every channel.
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.addSample (ch, i, value);
    }
}
