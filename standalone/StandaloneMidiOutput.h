#pragma once

#include "MidiOutputBackend.h"
#include "engine/SettingsStore.h"

#include <atomic>
#include <functional>
#include <memory>

// The standalone program's one MIDI output port. It sends, each behind its
// own persisted switch, the MIDI the hosted plug-ins produce and MIDI thru
// (the input as it arrived). The audio thread hands it blocks; the message
// thread opens, closes and silences the device.
//
// The audio thread only try-locks the output lock and copies the block into
// a preallocated ring; our own sender thread sends each message at its time
// through the device's immediate send (the framework's scheduled send
// allocates and locks per event). The identifier has a lock of its own, so
// reading it never makes the audio thread drop a block.
class StandaloneMidiOutput
{
public:
    // Bytes of the schedule ring: each message takes its bytes and a header.
    static constexpr int scheduleRingBytes = 1 << 16;

    StandaloneMidiOutput();
    explicit StandaloneMidiOutput (std::unique_ptr<MidiOutputBackend> backend);
    ~StandaloneMidiOutput();

    // Message thread, all of them.
    juce::String getIdentifier() const;
    bool setOutputDevice (const juce::String& identifier, bool persist);
    // Opens the saved choice: its identifier while the device's name still
    // matches, else the device with its name; false when none is there.
    bool reopenSavedOutput();
    // The identifier in the list that the saved choice stands for, or empty.
    juce::String findSavedDevice (const juce::Array<juce::MidiDeviceInfo>& available) const;

    // The outputs the back end lists now, in its order.
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() const;

    bool getSendGeneratedMidi() const noexcept  { return sendGenerated.load(); }
    void setSendGeneratedMidi (bool on);
    bool getMidiThru() const noexcept           { return midiThru.load(); }
    void setMidiThru (bool on);

    // Audio thread: no allocation, and never a wait for the output lock.
    void sendGeneratedMidi (const juce::MidiBuffer& buffer, double sampleRate) noexcept;
    void sendMidiThru (const juce::MidiBuffer& buffer, double sampleRate) noexcept;
    void sendBlock (const juce::MidiBuffer& buffer, double sampleRate) noexcept;

    // Controllers 64, 66, 67, 121, 123 and 120 at 0 on every channel, sent
    // at once; the caller holds the output lock.
    void sendAllNotesOff();

    // Tests: holds the output lock while fn runs.
    void runWithOutputLockHeld (const std::function<void()>& fn);

private:
    class Sender;

    // Output lock held.
    void closeOutput();
    void silenceOutput();

    void setIdentifier (const juce::String& newIdentifier, const juce::String& newName);
    StoredMidiDevice getSavedDevice() const;
    bool switchOff (std::atomic<bool>& flag, bool on);

    std::unique_ptr<MidiOutputBackend> backend;
    juce::CriticalSection lock;                // the output: open, close, silence, send
    std::unique_ptr<Sender> output;            // written only by the message thread, under the lock
    mutable juce::CriticalSection identifierLock;
    juce::String identifier;
    juce::String deviceName;                   // as listed when it was opened; empty in old settings
    std::atomic<bool> sendGenerated { false };
    std::atomic<bool> midiThru { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMidiOutput)
};
