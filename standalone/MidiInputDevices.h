#pragma once

#include "engine/SettingsStore.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

// The MIDI inputs the standalone offers and which of them are on: the
// framework's device list and the device manager's switches for real; a
// fake in tests (a machine without a MIDI sequencer lists none). Message
// thread only.
class MidiInputDevices
{
public:
    virtual ~MidiInputDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
    virtual bool isInputEnabled (const juce::String& identifier) = 0;
    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;

    // The identifiers of the available inputs that are on, in device order,
    // each once.
    juce::StringArray getEnabledAvailableInputs();

    // The same inputs with their names, as the settings keep them.
    std::vector<StoredMidiDevice> getEnabledAvailableInputRecords();

    // Turns on exactly the available inputs the records stand for now
    // (MidiDeviceMatching) and every other one off.
    void restoreEnabledInputs (const std::vector<StoredMidiDevice>& stored);

    static std::unique_ptr<MidiInputDevices> forDeviceManager (juce::AudioDeviceManager& deviceManager);
};
