/*
 * Reads and sets which MIDI inputs are on, through three virtual calls for the device list and its
 * switches. The shared methods build on those calls alone, so they work the same for any
 * implementation; the one here passes them to the framework's device manager.
 */
#include "MidiInputDevices.h"
#include "MidiDeviceMatching.h"

namespace
{
    class DeviceManagerInputs final : public MidiInputDevices
    {
    public:
        // Held by reference, not owned: the device manager must outlive this object.
        explicit DeviceManagerInputs (juce::AudioDeviceManager& m) : manager (m) {}

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
        {
            return juce::MidiInput::getAvailableDevices();
        }

        bool isInputEnabled (const juce::String& identifier) override
        {
            return manager.isMidiInputDeviceEnabled (identifier);
        }

        void setInputEnabled (const juce::String& identifier, bool enabled) override
        {
            manager.setMidiInputDeviceEnabled (identifier, enabled);
        }

    private:
        juce::AudioDeviceManager& manager;
    };
}

juce::StringArray MidiInputDevices::getEnabledAvailableInputs()
{
    juce::StringArray enabled;

    for (const auto& device : getAvailableDevices())
        if (isInputEnabled (device.identifier))
            enabled.addIfNotAlreadyThere (device.identifier);

    return enabled;
}

std::vector<StoredMidiDevice> MidiInputDevices::getEnabledAvailableInputRecords()
{
    std::vector<StoredMidiDevice> records;
    juce::StringArray seen;

    for (const auto& device : getAvailableDevices())
    {
        // The identifier decides what is a duplicate; the first device listed with it gives the
        // record its name.
        if (isInputEnabled (device.identifier) && ! seen.contains (device.identifier))
        {
            seen.add (device.identifier);
            records.push_back (MidiDeviceMatching::recordOf (device));
        }
    }

    return records;
}

void MidiInputDevices::restoreEnabledInputs (const std::vector<StoredMidiDevice>& stored)
{
    // One list serves both the matching and the switching, so the two cannot disagree if a device
    // comes or goes in between.
    const auto devices = getAvailableDevices();
    const auto chosen = MidiDeviceMatching::findDevices (stored, devices);

    // Devices not listed now are left as they are; an empty record list turns every listed input
    // off.
    for (const auto& device : devices)
        setInputEnabled (device.identifier, chosen.contains (device.identifier));
}

std::unique_ptr<MidiInputDevices> MidiInputDevices::forDeviceManager (juce::AudioDeviceManager& deviceManager)
{
    return std::make_unique<DeviceManagerInputs> (deviceManager);
}
