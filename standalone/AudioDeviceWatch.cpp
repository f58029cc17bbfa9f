/*
 * Follows the audio device through repeated calls of check, which has two states. While not
 * looking it remembers the running device and starts looking when that device stops; while looking
 * it compares what it sees with the expected choice, gives up if the user chose another device,
 * and otherwise tries to reopen at intervals. AudioDeviceManagerDevices carries out the looking,
 * releasing and reopening on the framework's device manager, and AudioDeviceManagerWatch drives
 * the checks from a timer and change messages.
 */
#include "standalone/AudioDeviceWatch.h"

#include "platform/MillisecondClock.h"

namespace
{
    const juce::String tag ("[AudioDevice] ");
}

//==============================================================================
juce::String AudioDeviceWatch::Choice::describe() const
{
    // The output name stands for the pair; the input name shows only for an input-only setup, so
    // type "ALSA" with no output and input "Mic" gives "ALSA Mic".
    const auto& name = setup.outputDeviceName.isNotEmpty() ? setup.outputDeviceName : setup.inputDeviceName;
    return name.isEmpty() ? type : type + " " + name;
}

bool AudioDeviceWatch::Choice::sameDeviceAs (const Choice& other) const
{
    // Sample rate, buffer size and channels are left out, so a stopped device whose setup reads 0
    // Hz still counts as the same one.
    return type == other.type
        && setup.outputDeviceName == other.setup.outputDeviceName
        && setup.inputDeviceName == other.setup.inputDeviceName;
}

//==============================================================================
AudioDeviceWatch::AudioDeviceWatch (Devices& d, Reports r, std::function<juce::uint32()> c)
    : devices (d), reports (std::move (r)), clock (std::move (c))
{
}

void AudioDeviceWatch::check()
{
    const auto seen = devices.look();

    if (! looking)
    {
        if (seen.condition == Condition::running)
        {
            lastRunning = seen.choice;
            seenRunning = true;
        }
        else if (seen.condition == Condition::stopped)
        {
            // The setup seen now may already read 0 Hz: reopen what ran.
            startLooking (seenRunning && lastRunning.sameDeviceAs (seen.choice) ? lastRunning : seen.choice);
        }

        return;
    }

    // Compared with expected rather than lostChoice, because releasing the device or a failed open
    // can change the setup seen without the user having chosen anything.
    if (! seen.choice.sameDeviceAs (expected))
    {
        reports.log (tag + "no longer looking for " + lostChoice.describe() + " | "
                     + (seen.choice.setup.outputDeviceName.isEmpty() && seen.choice.setup.inputDeviceName.isEmpty()
                            ? juce::String ("no device was chosen")
                            : "another device was chosen: " + seen.choice.describe()));
        stopLooking();
        // Forgets the old device, then checks again as not looking, so the new choice is recorded
        // if it runs, or looked for if it has stopped.
        seenRunning = false;
        check();
        return;
    }

    if (seen.condition == Condition::running)
    {
        // Chosen again in the settings, before our next try.
        reports.log (tag + "Audio device reopened: " + lostChoice.describe() + " | chosen again");
        stopLooking();
        reports.status ("Audio device reopened: " + lostChoice.describe());
        check();
        return;
    }

    // The clock is a 32-bit millisecond count that wraps, so the times are compared through
    // MillisecondClock and not with a plain less-than.
    if (! MillisecondClock::isBefore (clock(), nextTry))
        tryToReopen();
}

void AudioDeviceWatch::lookNow()
{
    if (! looking)
        return;

    // Makes the try due now; check still handles a changed choice or a running device first.
    nextTry = clock();
    check();
}

void AudioDeviceWatch::startLooking (const Choice& lost)
{
    looking = true;
    lostChoice = lost;
    lastError.clear();
    lostAt = clock();
    // The first try waits a full interval: a stop seen at 10000 ms is first tried at the first
    // check from 13000 ms on.
    nextTry = MillisecondClock::deadlineAfter (lostAt, retryIntervalMs);

    released = false;
    expected = devices.look().choice;

    reports.log (tag + "Audio device stopped: " + lost.describe() + " | looking for it every "
                 + juce::String (retryIntervalMs / 1000) + " s");
    reports.standingStatus ("Audio device stopped: " + lost.describe());
}

void AudioDeviceWatch::tryToReopen()
{
    // Set before the attempt, so each way out below that keeps looking waits another interval.
    nextTry = MillisecondClock::deadlineAfter (clock(), retryIntervalMs);

    // Not when the stop is heard of: the framework's JACK device stops itself
    // on a JACK thread that may still be inside it then.
    if (! released)
    {
        devices.release();
        released = true;
        // Read again after the release, so that a change it makes to the setup is not taken for a
        // choice of the user's.
        expected = devices.look().choice;
    }

    // Still looking, and not logged, so a device that stays away does not fill the log.
    if (! devices.isThere (lostChoice))
        return;

    const auto error = devices.reopen (lostChoice);

    if (error.isNotEmpty())
    {
        // A failed open may forget the device's names: what we expect to see
        // from now on is what that left.
        expected = devices.look().choice;

        // The same error on later tries is logged once; a different one is logged again.
        if (error != lastError)
            reports.log (tag + lostChoice.describe() + " is there again but did not open | " + error.replace ("\n", " "));

        lastError = error;
        return;
    }

    // Unsigned subtraction stays right across the wrap: lost at 4294967000 and reopened at 2704
    // gives 3000 ms, logged as 3.0 s.
    const auto seconds = (double) (clock() - lostAt) / 1000.0;
    reports.log (tag + "Audio device reopened: " + lostChoice.describe() + " | after " + juce::String (seconds, 1) + " s");
    stopLooking();
    reports.status ("Audio device reopened: " + lostChoice.describe());
    // Now not looking, this records the reopened device as the last one running.
    check();
}

void AudioDeviceWatch::stopLooking()
{
    looking = false;
    reports.standingStatus ({});
}

//==============================================================================
AudioDeviceWatch::Seen AudioDeviceManagerDevices::look()
{
    AudioDeviceWatch::Seen seen;
    seen.choice = { manager.getCurrentAudioDeviceType(), manager.getAudioDeviceSetup() };

    // With no current device the condition stays none, which neither starts the looking nor ends
    // it.
    if (auto* device = manager.getCurrentAudioDevice())
    {
        const auto& setup = seen.choice.setup;

        if (device->isOpen() && device->isPlaying())
            seen.condition = AudioDeviceWatch::Condition::running;
        else if (! (setup.inputChannels.isZero() && setup.outputChannels.isZero()))
            seen.condition = AudioDeviceWatch::Condition::stopped;   // every channel off is the user's choice
    }

    return seen;
}

// The framework keeps the setup, names included, when it closes.
void AudioDeviceManagerDevices::release()
{
    manager.closeAudioDevice();
}

// libjack reports a failed connect through its error function, which the
// framework's JACK device made silent when it first opened.
bool AudioDeviceManagerDevices::isThere (const AudioDeviceWatch::Choice& choice)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != choice.type)
            continue;

        // A device type lists the names found by its last scan, so it must scan again before the
        // names are asked for.
        type->scanForDevices();
        const auto listed = [type] (const juce::String& name, bool input)
        {
            // A side without a name was not in use and counts as there; both sides must pass.
            return name.isEmpty() || type->getDeviceNames (input).contains (name);
        };
        return listed (choice.setup.outputDeviceName, false) && listed (choice.setup.inputDeviceName, true);
    }

    return false;
}

juce::String AudioDeviceManagerDevices::reopen (const AudioDeviceWatch::Choice& choice)
{
    // The setup's names belong to one device type, so it is not applied while another is current.
    if (manager.getCurrentAudioDeviceType() != choice.type)
        return "another device type is chosen";

    // Not a choice of the user's: the stored device state stays theirs.
    manager.closeAudioDevice();
    auto error = manager.setAudioDeviceSetup (choice.setup, false);

    // An empty error alone does not prove that a device opened, so the current device is checked
    // too.
    if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        error = "no device was opened";

    return error;
}

//==============================================================================
AudioDeviceManagerWatch::AudioDeviceManagerWatch (juce::AudioDeviceManager& m, AudioDeviceWatch::Reports reports)
    : manager (m),
      watch (devices, std::move (reports), [] { return juce::Time::getMillisecondCounter(); })
{
    // Checked once before the listener and timer start, so a device already running is remembered
    // at once. At 500 ms a due try starts within about half a second.
    watch.check();
    manager.addChangeListener (this);
    startTimer (500);
}

AudioDeviceManagerWatch::~AudioDeviceManagerWatch()
{
    stopTimer();
    manager.removeChangeListener (this);
}
