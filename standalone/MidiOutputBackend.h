#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// What the standalone's MIDI output needs of the system: the list of MIDI
// outputs, opening one, an immediate send on it, and the clock the send times
// count in. The framework's MidiOutput for real; tests put a recording fake
// here. Everything but the send and the clock runs on the message thread.
class MidiOutputBackend
{
public:
    class Port
    {
    public:
        virtual ~Port() = default;

        // Called only by the output's sender thread and, for the
        // all-notes-off sequence, by the message thread; never both at once.
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiOutputBackend() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    // Null when the device cannot be opened (absent, or held by another program).
    virtual std::unique_ptr<Port> openDevice (const juce::String& identifier) = 0;

    // Any thread, the audio thread included: never allocates or locks.
    virtual double getMillisecondCounterHiRes() noexcept = 0;

    static std::unique_ptr<MidiOutputBackend> createSystemBackend();
};
