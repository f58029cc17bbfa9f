#pragma once

#include "RecorderStopGate.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

struct AudioRecordingStatus
{
    bool armed = false;
    bool capturing = false;
    double sampleRate = 0.0;
    juce::int32 bitDepth = 24;
    juce::int64 samplesWritten = 0;
    double recordedBeats = 0.0;
    juce::int32 droppedBlocks = 0;
    juce::File currentFile;
    juce::File lastCompletedFile;
    juce::String statusText;
};

// Records the program's stereo output into a 24-bit WAV file in the
// Recordings folder. The audio thread only copies samples into the ring of a
// threaded writer; this thread ("SVI Audio Recording Writer") writes them out.
//
// Arm and stop run on the message thread or the thread that starts and stops
// the audio device, serialised by the recorder lock. A stop asked for on the
// audio thread is only noted there and carried out on this thread.
class AudioRecordingController : public juce::TimeSliceThread
{
public:
    AudioRecordingController();
    ~AudioRecordingController() override;

    // Device start and stop.
    void prepareAudioRecorder (double sampleRate, int blockSize);
    void releaseAudioRecorder();

    // Message thread. A failed result's message is also the status text.
    juce::Result armAudioRecording();
    juce::Result armAndStartAudioRecording();

    // Audio thread: no lock, no allocation.
    void startAudioCapture() noexcept;
    void pushAudioRecordingBlock (const juce::AudioBuffer<float>& buffer) noexcept;
    void setAudioRecordedBeats (double beats) noexcept;

    // The reason becomes the status text ("Ready" when empty).
    void stopAudioRecording (const juce::String& reason);

    bool isAudioRecordingArmed() const noexcept     { return armedWriter.load() != nullptr; }
    bool isAudioCapturing() const noexcept          { return capturing.load() && isAudioRecordingArmed(); }
    juce::int64 getAudioSamplesWritten() const noexcept { return samplesWritten.load(); }
    AudioRecordingStatus getAudioRecordingStatus() const;

    static juce::File getRecordingsFolder();
    static juce::File makeRecordingFile();

    // Tests: holds every lock of the recorder while fn runs, to show that the
    // audio thread's calls never wait for one.
    void runWithLocksHeld (const std::function<void()>& fn);

private:
    // Carries out a stop that the audio thread asked for.
    struct StopWorker final : juce::TimeSliceClient
    {
        explicit StopWorker (AudioRecordingController& o) : owner (o) {}
        int useTimeSlice() override;
        AudioRecordingController& owner;
    };

    // Recorder lock held.
    void finishRecording (const juce::String& reason);
    juce::Result failArm (const juce::String& message);
    void requestStopFromAudioThread (const juce::String& reason) noexcept;

    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> ownedWriter;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> armedWriter { nullptr };
    std::atomic<bool> capturing { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<juce::int32> blockSize { 0 };
    std::atomic<juce::int64> samplesWritten { 0 };
    std::atomic<double> recordedBeats { 0.0 }; // the tracker writes it on the audio thread
    std::atomic<juce::int32> droppedBlocks { 0 };
    juce::CriticalSection recorderLock;
    mutable juce::CriticalSection statusLock;
    juce::File currentFile;
    juce::File lastCompletedFile;
    juce::String statusText { "Ready" };

    RecorderStopGate stopGate { recorderLock };
    StopWorker stopWorker { *this };
    bool stopWorkerAdded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecordingController)
};
