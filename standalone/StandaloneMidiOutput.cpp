/*
 * Sends MIDI blocks to one output device, with each message timed by its sample position.
 * sendBlock turns positions into clock times and puts the messages into the Sender's ring; the
 * Sender's thread moves them to a sorted list and passes them to the port when due. Opening,
 * closing and silencing take the output lock, for which sendBlock only tries, so a block that
 * meets such a change is lost. Locks nest in one order: the output lock first, then the device
 * lock or the identifier lock. The saved device choice outlives a failed open, and
 * reopenSavedOutput tries it again.
 */
#include "StandaloneMidiOutput.h"

#include "engine/DebugLog.h"
#include "engine/MidiMessageRules.h"
#include "engine/SettingsStore.h"
#include "standalone/MidiDeviceMatching.h"

#include <algorithm>
#include <cstring>
#include <vector>

//==============================================================================
// An open device with its schedule: the audio thread writes time-stamped
// messages into a byte ring; the sender thread moves them into a list kept
// in time order and sends each once its time has come. The device lock keeps
// the sender and the message thread's immediate sends apart; the audio
// thread never takes it.
class StandaloneMidiOutput::Sender final : private juce::Thread
{
public:
    Sender (std::unique_ptr<MidiOutputBackend::Port> p, MidiOutputBackend& c)
        : juce::Thread ("SVI MIDI Output Sender"), port (std::move (p)), clock (c)
    {
        ring.allocate ((size_t) scheduleRingBytes, true);
        // Room for 4096 waiting messages, so inserts up to that number do not reallocate the list.
        pending.reserve (4096);
    }

    // The thread must end before the members it uses go; the base class destructor would run too
    // late for that.
    ~Sender() override { stop(); }

    void start()    { startThread (juce::Thread::Priority::high); }
    void stop()     { stopThread (2000); }

    // Audio thread (one writer at a time: the output lock is held). A
    // message that does not fit is dropped.
    void schedule (const juce::uint8* data, int size, double time) noexcept
    {
        const Header header { time, size };
        // With a 16-byte Header, a three-byte message takes 19 bytes of the ring.
        const auto total = (int) sizeof (Header) + size;

        // Header and bytes go in together or not at all; takeScheduled relies on that when it
        // finds a header.
        if (size < 1 || fifo.getFreeSpace() < total)
            return;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (total, start1, size1, start2, size2);
        copyIn (start1, size1, start2, 0, &header, (int) sizeof (Header));
        copyIn (start1, size1, start2, (int) sizeof (Header), data, size);
        // Publishes both parts at once, after the copying, so the reader never meets half a
        // message.
        fifo.finishedWrite (size1 + size2);
    }

    // Message thread, output lock held (so nothing is being scheduled).
    void dropPending()
    {
        const juce::ScopedLock sl (deviceLock);
        // Skips the ring's contents without reading them. This moves the reader's end, which the
        // sender thread also does, hence the device lock.
        fifo.finishedRead (fifo.getNumReady());
        pending.clear();
    }

    void sendNow (const juce::MidiMessage& message)
    {
        const juce::ScopedLock sl (deviceLock);
        port->sendMessageNow (message);
    }

private:
    struct Header
    {
        double time;
        int size;
    };

    // The free space may wrap round the ring's end, giving two stretches; offset counts bytes from
    // the message's start across both. With size1 10 and a 16-byte header, 10 bytes go to start1
    // and 6 to start2; the data at offset 16 then gets first 0 and goes to start2 + 6.
    void copyIn (int start1, int size1, int start2, int offset, const void* source, int numBytes) noexcept
    {
        auto* src = static_cast<const juce::uint8*> (source);
        const auto first = juce::jlimit (0, numBytes, size1 - offset);

        if (first > 0)
            std::memcpy (ring + start1 + offset, src, (size_t) first);

        if (numBytes > first)
            std::memcpy (ring + start2 + juce::jmax (0, offset - size1), src + first, (size_t) (numBytes - first));
    }

    void copyOut (int start1, int size1, int start2, int offset, void* destination, int numBytes) const noexcept
    {
        auto* dst = static_cast<juce::uint8*> (destination);
        const auto first = juce::jlimit (0, numBytes, size1 - offset);

        if (first > 0)
            std::memcpy (dst, ring + start1 + offset, (size_t) first);

        if (numBytes > first)
            std::memcpy (dst + first, ring + start2 + juce::jmax (0, offset - size1), (size_t) (numBytes - first));
    }

    // Device lock held.
    void takeScheduled()
    {
        while (fifo.getNumReady() >= (int) sizeof (Header))
        {
            int start1, size1, start2, size2;
            // Preparing a read does not use up the bytes: the header is read first for the size,
            // then the whole message is prepared again from the same place and released by the one
            // finishedRead.
            fifo.prepareToRead ((int) sizeof (Header), start1, size1, start2, size2);
            Header header;
            copyOut (start1, size1, start2, 0, &header, (int) sizeof (Header));

            const auto total = (int) sizeof (Header) + header.size;
            fifo.prepareToRead (total, start1, size1, start2, size2);
            bytes.resize ((size_t) header.size);
            copyOut (start1, size1, start2, (int) sizeof (Header), bytes.data(), header.size);
            fifo.finishedRead (size1 + size2);

            juce::MidiMessage message (bytes.data(), header.size, header.time);
            // upper_bound puts a message behind those of equal time, so ties keep their arrival
            // order: a new 5.0 goes between a waiting 5.0 and 7.0. The search is needed because
            // thru and generated blocks can cover the same span of time.
            const auto later = std::upper_bound (pending.begin(), pending.end(), header.time,
                                                 [] (double t, const juce::MidiMessage& m) { return t < m.getTimeStamp(); });
            pending.insert (later, std::move (message));
        }
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            {
                // The lock's scope ends before the wait, so the message thread can send or drop
                // messages between rounds.
                const juce::ScopedLock sl (deviceLock);
                takeScheduled();

                const auto now = clock.getMillisecondCounterHiRes();
                size_t due = 0;

                // The list is in time order, so the first message not yet due ends the round.
                while (due < pending.size() && pending[due].getTimeStamp() <= now)
                    port->sendMessageNow (pending[due++]);

                pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) due);
            }

            wait (1);
        }
    }

    std::unique_ptr<MidiOutputBackend::Port> port;
    MidiOutputBackend& clock;
    juce::HeapBlock<juce::uint8> ring;
    juce::AbstractFifo fifo { scheduleRingBytes };
    juce::CriticalSection deviceLock;
    std::vector<juce::MidiMessage> pending; // time order; sender thread, device lock held
    std::vector<juce::uint8> bytes;
};

//==============================================================================
StandaloneMidiOutput::StandaloneMidiOutput()
    : StandaloneMidiOutput (MidiOutputBackend::createSystemBackend())
{
}

StandaloneMidiOutput::StandaloneMidiOutput (std::unique_ptr<MidiOutputBackend> b)
    : backend (std::move (b))
{
    const auto settings = loadSettings();
    sendGenerated = settings.getStandaloneSendGeneratedMidiToOutput();
    midiThru = settings.getStandaloneMidiThruEnabled();
    const auto saved = settings.getStandaloneMidiOutputDevice();
    identifier = saved.identifier;
    deviceName = saved.name;

    if (identifier.isNotEmpty())
        reopenSavedOutput();
}

StandaloneMidiOutput::~StandaloneMidiOutput()
{
    const juce::ScopedLock sl (lock);
    closeOutput();
}

//==============================================================================
juce::String StandaloneMidiOutput::getIdentifier() const
{
    const juce::ScopedLock sl (identifierLock);
    return identifier;
}

void StandaloneMidiOutput::setIdentifier (const juce::String& newIdentifier, const juce::String& newName)
{
    const juce::ScopedLock sl (identifierLock);
    identifier = newIdentifier;
    deviceName = newName;
}

StoredMidiDevice StandaloneMidiOutput::getSavedDevice() const
{
    const juce::ScopedLock sl (identifierLock);
    return { identifier, deviceName };
}

juce::String StandaloneMidiOutput::findSavedDevice (const juce::Array<juce::MidiDeviceInfo>& available) const
{
    return MidiDeviceMatching::findDevice (getSavedDevice(), available);
}

void StandaloneMidiOutput::closeOutput()
{
    if (output == nullptr)
        return;

    // Silencing needs an open port, so it comes before the stop and the reset.
    silenceOutput();
    output->stop();
    output.reset();
}

void StandaloneMidiOutput::silenceOutput()
{
    if (output == nullptr)
        return;

    // Waiting messages go first; a note-on left in the schedule would sound after the release
    // messages.
    output->dropPending();
    sendAllNotesOff();
}

void StandaloneMidiOutput::sendAllNotesOff()
{
    if (output == nullptr)
        return;

    juce::MidiBuffer sequence;
    MidiMessageRules::fillReleaseControllerSet (sequence);

    for (const auto event : sequence)
        output->sendNow (event.getMessage());
}

void StandaloneMidiOutput::runWithOutputLockHeld (const std::function<void()>& fn)
{
    const juce::ScopedLock sl (lock);
    fn();
}

//==============================================================================
bool StandaloneMidiOutput::setOutputDevice (const juce::String& newIdentifier, bool persist)
{
    const auto id = newIdentifier.trim();

    if (id.isEmpty())
    {
        {
            const juce::ScopedLock sl (lock);
            closeOutput();
            setIdentifier ({}, {});
        }

        if (persist)
            loadSettings().setStandaloneMidiOutputDevice ({});

        return true;
    }

    // Only this thread writes the output, so it reads it without the lock.
    if (output != nullptr && getIdentifier() == id)
        return true;

    // Opened before the lock is taken, so a slow open costs no audio blocks, and a failed one
    // leaves the current output and identifier as they were.
    auto port = backend->openDevice (id);

    if (port == nullptr)
    {
        debugLog ("[StandaloneMidiOutput] Could not open MIDI output | identifier=" + id);
        return false;
    }

    // Kept with the identifier, which may stand for another device next time.
    juce::String name;
    for (const auto& device : backend->getAvailableDevices())
        if (device.identifier == id)
            name = device.name.trim();

    auto opened = std::make_unique<Sender> (std::move (port), *backend);
    opened->start();

    {
        // Closing, replacing and renaming share one lock hold, so sendBlock finds either the old
        // device or the new one.
        const juce::ScopedLock sl (lock);
        closeOutput();
        output = std::move (opened);
        setIdentifier (id, name);
    }

    // Settings are written after the lock is released, so the disk does not make the audio thread
    // drop blocks.
    if (persist)
        loadSettings().setStandaloneMidiOutputDevice ({ id, name });

    debugLog ("[StandaloneMidiOutput] MIDI output opened | identifier=" + id);
    return true;
}

juce::Array<juce::MidiDeviceInfo> StandaloneMidiOutput::getAvailableDevices() const
{
    return backend->getAvailableDevices();
}

bool StandaloneMidiOutput::reopenSavedOutput()
{
    const auto saved = getSavedDevice();

    if (saved.identifier.isEmpty())
        return true;

    const auto found = findSavedDevice (backend->getAvailableDevices());

    if (found.isNotEmpty())
    {
        if (output != nullptr && found == saved.identifier)
            return true;

        // Stored again when the device has a new number, or a name the old
        // record lacked.
        return setOutputDevice (found, found != saved.identifier || saved.name.isEmpty());
    }

    // Kept: the choice stands until the user picks another output.
    const juce::ScopedLock sl (lock);
    closeOutput();
    return false;
}

//==============================================================================
bool StandaloneMidiOutput::switchOff (std::atomic<bool>& flag, bool on)
{
    // exchange returns the old value, so the port is silenced only on a change from on to off; off
    // to off sends nothing. The flag changes first, so blocks that read it from now on are not
    // scheduled.
    if (flag.exchange (on) && ! on)
    {
        const juce::ScopedLock sl (lock);
        silenceOutput();
    }

    return on;
}

void StandaloneMidiOutput::setSendGeneratedMidi (bool on)
{
    loadSettings().setStandaloneSendGeneratedMidiToOutput (switchOff (sendGenerated, on));
}

void StandaloneMidiOutput::setMidiThru (bool on)
{
    loadSettings().setStandaloneMidiThruEnabled (switchOff (midiThru, on));
}

//==============================================================================
void StandaloneMidiOutput::sendGeneratedMidi (const juce::MidiBuffer& buffer, double sampleRate) noexcept
{
    if (sendGenerated.load (std::memory_order_relaxed))
        sendBlock (buffer, sampleRate);
}

void StandaloneMidiOutput::sendMidiThru (const juce::MidiBuffer& buffer, double sampleRate) noexcept
{
    if (midiThru.load (std::memory_order_relaxed))
        sendBlock (buffer, sampleRate);
}

void StandaloneMidiOutput::sendBlock (const juce::MidiBuffer& buffer, double sampleRate) noexcept
{
    // The negated comparison refuses NaN as well as zero and negative rates.
    if (buffer.isEmpty() || ! (sampleRate > 0.0))
        return;

    // Busy means the message thread opens, closes or silences the device:
    // the block is dropped, never waited for.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked() || output == nullptr)
        return;

    // Read once per block, so the messages keep their spacing.
    const auto now = backend->getMillisecondCounterHiRes();

    // At 48000 Hz, sample 480 is due 11 ms from now: 10 ms for its position and 1 ms added to the
    // whole block.
    for (const auto event : buffer)
        output->schedule (event.data, event.numBytes, now + 1.0 + event.samplePosition * 1000.0 / sampleRate);
}
