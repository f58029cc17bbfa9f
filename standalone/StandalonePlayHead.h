#pragma once

#include "engine/PluginProcessor.h"
#include "engine/TempoRange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class StandaloneMidiOutput;

// The standalone programs' own transport: always playing, in 4/4, at the
// tempo of the menu bar. The musical position runs on from where it was when
// the tempo changes (it never jumps, let alone backwards): it is kept as the
// quarter-note position where the current tempo began plus the samples since
// then at that tempo.
class StandalonePlayHead final : public juce::AudioPlayHead
{
public:
    // The beat position of a sample: beatAtAnchor + (samplesSinceAnchor + i)
    // / samplesPerBeat for the i-th sample after the snapshot.
    struct BeatGrid
    {
        double beatAtAnchor = 0.0;
        juce::int64 samplesSinceAnchor = 0;
        double samplesPerBeat = 0.0;
        double tempo = 120.0;
    };

    static constexpr double minimumTempo = TempoRange::minimumBpm, maximumTempo = TempoRange::maximumBpm;

    // Any thread; everything below takes the play head's lock briefly.
    juce::Optional<PositionInfo> getPosition() const override;

    void setSampleRate (double rate);   // also resets the position
    void resetPosition();
    void setBpm (double bpm);
    double getBpm() const;
    void advance (juce::int64 samples);

    int getBeatInBar() const;
    double getBeatPhase() const;
    BeatGrid getBeatGrid() const;

private:
    double getPpqLocked() const noexcept;

    mutable juce::CriticalSection lock;
    double sampleRate = 44100.0;
    double tempo = 120.0;
    juce::int64 position = 0;
    juce::int64 anchorPosition = 0; // where the current tempo began
    double anchorPpq = 0.0;
};

// The standalone's hook into the processor's audio pass: MIDI out, the
// recording state machine with count-in and Wait Note, the recorded beats,
// the metronome click (added after the audio recorder took the block, so no
// recording holds it) and the play head's clock.
class StandalonePlayHeadTracker final : public SelvaranPluginProcessor::StandaloneAudioExtension
{
public:
    enum RecordState { idle = 0, countingIn = 1, startNow = 2, waitingForNote = 3, recording = 4 };
    enum MetronomeMode { metronomeOff = 0, metronomeOn = 1, metronomeRecordOnly = 2 };
    static constexpr int waitForNoteCountIn = 9;

    static constexpr float clickLevel = 0.28f;
    static constexpr double downbeatClickHz = 1760.0, beatClickHz = 1320.0;

    StandalonePlayHeadTracker (StandalonePlayHead& playHead, StandaloneMidiOutput& midiOutput);

    // Audio thread (prepare and release: the thread that starts and stops the device).
    void prepare (double sampleRate, int blockSize) override;
    void processMidiInput (juce::MidiBuffer& inputCopy) override;
    void processMidiOutput (juce::MidiBuffer& midi) override;
    void processAudioOutput (juce::AudioBuffer<float>& buffer) override;
    void release() override;

    // Message thread, with the audio stopped.
    void setAudioRecorder (AudioRecordingController* recorder);
    void setMidiRecorder (MidiRecordingController* recorder);

    // Message thread. Count-in mode: 0 none, 1, 2, 4 or 8 bars, 9 wait for
    // the first note. The record state is published last.
    void arm (int countInMode, bool recordMidi);
    void disarm();
    bool isSelectedRecorderArmed();

    int getRecordState() const noexcept         { return recordState.load(); }
    juce::int64 getCountInLength() const noexcept { return countInLength; }

    // Written by the tempo controls, read once per block.
    std::atomic<int> metronomeMode { metronomeOff };

private:
    bool selectedRecorderArmed() const noexcept;
    void beginCapture() noexcept;
    bool moveState (int from, int to) noexcept;
    void resetPlayHead() noexcept;
    void renderMetronomeClick (juce::AudioBuffer<float>& buffer, const StandalonePlayHead::BeatGrid& grid, int span) noexcept;

    StandalonePlayHead& playHead;
    StandaloneMidiOutput& midiOutput;
    AudioRecordingController* audioRecorder = nullptr;
    MidiRecordingController* midiRecorder = nullptr;
    std::atomic<int> recordState { idle };
    std::atomic<bool> recordMidi { false };
    std::atomic<int> countInMode { 0 };
    std::atomic<bool> startPending { false };
    std::atomic<bool> resetPending { false };
    juce::int64 elapsedSamples = 0;
    juce::int64 midiPosition = 0;
    juce::int64 countInLength = 0;
    int firstNoteOffset = 0;
    double recordedBeats = 0.0;
    juce::int64 lastSamplesWritten = 0;
    double countInTempo = 120.0;
    int clickSamplesLeft = 0;
    double clickPhase = 0.0;
    double clickFrequency = 1000.0;
    int clickBeat = 0;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE (StandalonePlayHeadTracker)
};
