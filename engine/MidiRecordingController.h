#pragma once

#include "RecorderStopGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One ring slot and one list element of the MIDI recorder.
struct MidiRecordEvent
{
    enum Source : juce::int32 { external = 0, hosted = 1, tempoChange = 2 };

    juce::int32 source = external;
    juce::int64 samplePosition = 0;
    double tempo = 0.0;
    juce::uint8 bytes[3] = {};
    juce::int32 size = 0;
};

struct MidiRecordingStatus
{
    bool armed = false;
    bool capturing = false;
    double sampleRate = 0.0;
    juce::int64 samplesElapsed = 0;
    double recordedBeats = 0.0;
    juce::int32 recordedEvents = 0;
    juce::int32 droppedEvents = 0;
    bool recordExternalNotes = false;
    bool recordExternalControllers = false;
    bool recordHostedOutput = false;
    juce::File currentFile;
    juce::File lastCompletedFile;
    juce::String statusText;
};

// Records the external MIDI and the hosted plug-ins' output into a type 1
// MIDI file at 960 ticks per quarter note, with a tempo track. The audio
// thread copies fixed-size records into a preallocated ring; this thread
// ("SVI MIDI Recording Writer") moves them into growing lists; the file is
// built in one go by the stop, on the thread that stops (never the audio
// thread: a stop asked for there is carried out by this thread).
class MidiRecordingController : public juce::Thread
{
public:
    static constexpr int ringCapacity = 65536;
    static constexpr int maxEventsPerRecording = 1000000;
    static constexpr int ticksPerQuarterNote = 960;

    struct SourceFlags
    {
        bool notes = true, controllers = true, hostedOutput = false;
        bool operator== (const SourceFlags& o) const noexcept
        {
            return notes == o.notes && controllers == o.controllers && hostedOutput == o.hostedOutput;
        }
    };

    MidiRecordingController();
    ~MidiRecordingController() override;

    // Device start and stop.
    void prepareMidiRecorder (double sampleRate, int blockSize);
    void releaseMidiRecorder();

    // Message thread. A failed result's message is also the status text.
    juce::Result armMidiRecording();

    // Audio thread: no lock, no allocation.
    void setMidiRecordingTempo (double bpm) noexcept;
    void pushExternalMidiForRecording (const juce::MidiBuffer& buffer, juce::int64 blockStartSample,
                                       int startOffset, double bpm) noexcept;
    void pushHostedMidiForRecording (const juce::MidiBuffer& buffer, juce::int64 blockStartSample,
                                     int startOffset) noexcept;
    void addMidiRecordedSamples (juce::int64 numSamples) noexcept;
    void setMidiRecordedBeats (double beats) noexcept;

    // The reason becomes the status text when events were recorded.
    void stopMidiRecording (const juce::String& reason);

    bool isMidiRecordingArmed() const noexcept      { return armed.load(); }
    bool isMidiCapturing() const noexcept           { return capturing.load() && armed.load(); }
    MidiRecordingStatus getMidiRecordingStatus() const;

    void setMidiModeSelected (bool selected);
    bool isMidiModeSelected() const noexcept        { return midiModeSelected.load(); }
    void setMidiSourceFlags (bool notes, bool controllers, bool hostedOutput);
    SourceFlags getMidiSourceFlags() const;

    // Records waiting in the ring for the writer thread.
    int getPendingRecordCount() const noexcept      { return ringIndex.getNumReady(); }

    static juce::File getRecordingsFolder();
    static juce::File makeUniqueRecordingFile();

    // The file's tick for a sample position, walking the tempo changes.
    struct TempoPoint { juce::int64 samplePosition; double bpm; };
    static double samplesToTicks (juce::int64 position, const std::vector<TempoPoint>& tempoMap, double sampleRate);

    // A message the recorder takes at all: a channel message that is a
    // note-on, a note-off or controller-type; never a system message.
    static bool isRecordable (const juce::uint8* data, int size) noexcept;
    static bool isNoteMessage (const juce::uint8* data, int size) noexcept;

    // Tests: holds every lock of the recorder while fn runs, to show that the
    // audio thread's calls never wait for one. The writer thread's drain
    // waits meanwhile, so fn must keep the ring from filling up.
    void runWithLocksHeld (const std::function<void()>& fn);

private:
    void run() override;

    bool queueRecord (const MidiRecordEvent& record) noexcept;
    void queueMidiEvent (MidiRecordEvent::Source source, const juce::uint8* data, int size, juce::int64 position) noexcept;
    // Queues the events of the buffer from startOffset on that keep takes,
    // timed from blockStartSample, and wakes the writer when there were any.
    template <typename Keep>
    void queueEvents (const juce::MidiBuffer& buffer, juce::int64 blockStartSample, int startOffset,
                      MidiRecordEvent::Source source, Keep&& keep) noexcept;
    void queueTempoChange (juce::int64 position, double bpm) noexcept;
    void drainRing();
    void flushRing();
    void finishRecording (const juce::String& reason);
    juce::Result failArm (const juce::String& message);
    juce::Result writeFile (const juce::File& file);
    void requestStopFromAudioThread (const juce::String& reason) noexcept;
    void serveDeferredStop();

    std::unique_ptr<MidiRecordEvent[]> ringStorage;
    juce::AbstractFifo ringIndex { ringCapacity };
    juce::WaitableEvent wakeUp;
    std::vector<MidiRecordEvent> externalEvents, hostedEvents;
    std::vector<TempoPoint> tempoEvents;
    std::atomic<bool> armed { false };
    std::atomic<bool> capturing { false };
    std::atomic<bool> midiModeSelected { false };
    std::atomic<bool> configuredNotes { true }, configuredControllers { true }, configuredHostedOutput { false };
    std::atomic<bool> activeNotes { true }, activeControllers { true }, activeHostedOutput { false };
    std::atomic<double> sampleRate { 0.0 };
    double recordingRate = 0.0; // the rate at arm, which the positions count in; under the recorder lock
    std::atomic<juce::int64> samplesElapsed { 0 };
    std::atomic<double> recordedBeats { 0.0 };
    std::atomic<juce::int32> recordedEvents { 0 };
    std::atomic<juce::int32> droppedEvents { 0 };
    std::atomic<double> currentTempo { 0.0 };
    juce::CriticalSection recorderLock;
    mutable juce::CriticalSection statusLock;
    juce::CriticalSection eventsLock;
    juce::File currentFile;
    juce::File lastCompletedFile;
    juce::String statusText { "Ready" };

    RecorderStopGate stopGate { recorderLock };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiRecordingController)
};
