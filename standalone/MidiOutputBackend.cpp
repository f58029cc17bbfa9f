/*
 * Puts MIDI output and its clock behind interfaces, here implemented with the framework's own
 * devices. The backend opens a device by identifier and hands the caller a port that owns it, so
 * destroying the port closes the device.
 */
#include "MidiOutputBackend.h"

namespace
{
    class SystemPort final : public MidiOutputBackend::Port
    {
    public:
        explicit SystemPort (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
        // Relies on output not being null; openDevice makes a port only around a device that
        // opened.
        void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };

    class SystemBackend final : public MidiOutputBackend
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
        {
            return juce::MidiOutput::getAvailableDevices();
        }

        std::unique_ptr<Port> openDevice (const juce::String& identifier) override
        {
            if (auto output = juce::MidiOutput::openDevice (identifier))
                return std::make_unique<SystemPort> (std::move (output));

            // A device that could not be opened gives a null port, which the caller must check
            // for.
            return {};
        }

        double getMillisecondCounterHiRes() noexcept override
        {
            return juce::Time::getMillisecondCounterHiRes();
        }
    };
}

std::unique_ptr<MidiOutputBackend> MidiOutputBackend::createSystemBackend()
{
    return std::make_unique<SystemBackend>();
}
