#pragma once

#include "standalone/MidiOutputBackend.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace TestHelpers
{
    // Stands in for the system's MIDI outputs: a settable device list, opens
    // that succeed or fail by identifier, and ports that record what reaches
    // the device with the fake clock's time. Only the final device write is
    // fake; everything before it is the real output's.
    class FakeMidiOutputBackend final : public MidiOutputBackend
    {
    public:
        struct Sent
        {
            juce::String device;
            std::vector<juce::uint8> bytes;
            double time = 0.0;
        };

        // Shared with the backend, so tests can look after the output took it.
        struct Log
        {
            std::mutex mutex;
            std::vector<Sent> sent;
            std::map<juce::String, int> opens;
            juce::StringArray available;
            std::map<juce::String, juce::String> names;   // "Device " + identifier when not given
            juce::StringArray failing;
            std::atomic<double> now { 1000.0 };
            std::atomic<bool> realClock { false };

            std::vector<Sent> sentSoFar()
            {
                const std::lock_guard<std::mutex> g (mutex);
                return sent;
            }

            void clearSent()
            {
                const std::lock_guard<std::mutex> g (mutex);
                sent.clear();
            }

            int opensOf (const juce::String& id)
            {
                const std::lock_guard<std::mutex> g (mutex);
                return opens[id];
            }
        };

        explicit FakeMidiOutputBackend (std::shared_ptr<Log> l) : log (std::move (l)) {}

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
        {
            const std::lock_guard<std::mutex> g (log->mutex);
            juce::Array<juce::MidiDeviceInfo> devices;

            for (const auto& id : log->available)
            {
                const auto named = log->names.find (id);
                devices.add ({ named != log->names.end() ? named->second : "Device " + id, id });
            }

            return devices;
        }

        std::unique_ptr<Port> openDevice (const juce::String& identifier) override
        {
            const std::lock_guard<std::mutex> g (log->mutex);

            if (log->failing.contains (identifier))
                return {};

            ++log->opens[identifier];
            return std::make_unique<FakePort> (*this, identifier);
        }

        double getMillisecondCounterHiRes() noexcept override
        {
            return log->realClock.load() ? juce::Time::getMillisecondCounterHiRes() : log->now.load();
        }

    private:
        struct FakePort final : Port
        {
            FakePort (FakeMidiOutputBackend& b, const juce::String& id) : backend (b), device (id) {}

            void sendMessageNow (const juce::MidiMessage& message) override
            {
                const auto* data = message.getRawData();
                Sent sent { device, std::vector<juce::uint8> (data, data + message.getRawDataSize()),
                            backend.getMillisecondCounterHiRes() };
                const std::lock_guard<std::mutex> g (backend.log->mutex);
                backend.log->sent.push_back (std::move (sent));
            }

            FakeMidiOutputBackend& backend;
            juce::String device;
        };

        std::shared_ptr<Log> log;
    };
}
