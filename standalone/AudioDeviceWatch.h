#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// Notices when the audio device stops by itself (the JACK server shut down,
// the device went away), says so, and looks for the same device every few
// seconds until it can reopen it with the same type, device and settings.
// A device the user chooses meanwhile ends the looking. Message thread only.
class AudioDeviceWatch
{
public:
    static constexpr int retryIntervalMs = 3000;

    // A device as the user chose it: its type and the framework's setup.
    struct Choice
    {
        juce::String type;
        juce::AudioDeviceManager::AudioDeviceSetup setup;

        juce::String describe() const;                   // "JACK system"
        bool sameDeviceAs (const Choice& other) const;   // type and device names
    };

    enum class Condition { none, running, stopped };

    struct Seen
    {
        Condition condition = Condition::none;
        Choice choice;
    };

    // What the watch sees of the devices and does to them.
    class Devices
    {
    public:
        virtual ~Devices() = default;
        virtual Seen look() = 0;
        // Lets the stopped device go (at the first try); the choice stays
        // as it was.
        virtual void release() = 0;
        // Whether the device can be seen again; quiet on the terminal.
        virtual bool isThere (const Choice&) = 0;
        // Opens the choice; the error, empty when it runs.
        virtual juce::String reopen (const Choice&) = 0;
    };

    struct Reports
    {
        std::function<void (const juce::String&)> log;
        // The status line that stays while the device is gone; empty when back.
        std::function<void (const juce::String&)> standingStatus;
        std::function<void (const juce::String&)> status;
    };

    AudioDeviceWatch (Devices&, Reports, std::function<juce::uint32()> clock);

    // Called often (a timer, the device manager's change messages).
    void check();
    // The user reached for the device settings: look at once.
    void lookNow();

    bool isLooking() const noexcept { return looking; }

private:
    void startLooking (const Choice& lost);
    void tryToReopen();
    void stopLooking();

    Devices& devices;
    Reports reports;
    std::function<juce::uint32()> clock;

    bool looking = false, seenRunning = false, released = false;
    Choice lastRunning, lostChoice, expected;
    juce::uint32 lostAt = 0, nextTry = 0;
    juce::String lastError;
};

// The framework's device manager as the watch sees it.
class AudioDeviceManagerDevices final : public AudioDeviceWatch::Devices
{
public:
    explicit AudioDeviceManagerDevices (juce::AudioDeviceManager& m) : manager (m) {}

    AudioDeviceWatch::Seen look() override;
    void release() override;
    bool isThere (const AudioDeviceWatch::Choice&) override;
    juce::String reopen (const AudioDeviceWatch::Choice&) override;

private:
    juce::AudioDeviceManager& manager;
};

// The watch over the framework's device manager, checked on a timer and on
// the manager's change messages.
class AudioDeviceManagerWatch final : private juce::Timer, private juce::ChangeListener
{
public:
    AudioDeviceManagerWatch (juce::AudioDeviceManager&, AudioDeviceWatch::Reports);
    ~AudioDeviceManagerWatch() override;

    void lookNow() { watch.lookNow(); }

private:
    void timerCallback() override                            { watch.check(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { watch.check(); }

    juce::AudioDeviceManager& manager;
    AudioDeviceManagerDevices devices { manager };
    AudioDeviceWatch watch;
};
