/*
 * Sorts raw MIDI messages into channel, controller and release kinds, and copies events between
 * buffers. The classifiers check the size before they read a byte, so short or empty messages
 * simply fail the test. The copy functions work directly on the buffer's packed bytes and rely on
 * its events being sorted by sample position. Channel labels are reduced to a bit mask here, so
 * that the per-event test needs no string comparison.
 */
#include "MidiMessageRules.h"

namespace MidiMessageRules
{
    const char* const allChannelsLabel = "MIDI Ch: All";

    int getChannel (const juce::uint8* data, int size) noexcept
    {
        if (size < 1)
            return 0;

        const auto status = data[0];
        // The low four bits hold the channel from 0: status 0x93 gives 4. A first byte below 0x80
        // is no status byte, and from 0xf0 on there is no channel in it.
        if (status >= 0x80 && status < 0xf0)
            return (status & 0x0f) + 1;

        return 0;
    }

    bool isController (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0xb0;
    }

    static bool isNoteOff (const juce::uint8* data, int size) noexcept
    {
        if (size < 3)
            return false;

        const auto kind = data[0] & 0xf0;
        return kind == 0x80 || (kind == 0x90 && data[2] == 0);
    }

    bool isReleaseMessage (const juce::uint8* data, int size) noexcept
    {
        if (isNoteOff (data, size))
            return true;

        if (! isController (data, size))
            return false;

        const auto number = data[1];
        const auto value = data[2];

        // Pedal controllers count as released in the lower half of their range: 63 is a release,
        // 64 is not.
        if (number == 64 || number == 66 || number == 67)
            return value < 64;

        return number == 120 || number == 121 || number == 123;
    }

    bool passesReleaseOnlyFilter (const juce::uint8* data, int size) noexcept
    {
        // Must come before the general test, which would let a controller 67 below 64 through.
        if (isController (data, size) && data[1] == 67)
            return false;

        return isReleaseMessage (data, size);
    }

    void fillReleaseControllerSet (juce::MidiBuffer& buffer)
    {
        static constexpr int controllers[] = { 64, 66, 67, 121, 123, 120 };

        for (int channel = 1; channel <= 16; ++channel)
            for (auto controller : controllers)
                buffer.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 0), 0);
    }

    void addEventsInRange (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int numSamples)
    {
        if (numSamples <= 0)
            return;

        // The source is sorted, so the events in range lie together.
        const auto* end = source.data.end();
        // Events before sample 0 are skipped; the second loop then stops at the first event at or
        // past numSamples, so first to last is one unbroken run of whole events.
        const juce::uint8* first = source.data.begin();
        while (first < end && RawEvents::position (first) < 0)
            first = RawEvents::next (first);

        auto* last = first;
        while (last < end && RawEvents::position (last) < numSamples)
            last = RawEvents::next (last);

        if (first == last)
            return;

        // Nothing in destination sorts after them: one append does it.
        int lastPosition = -1;
        // Events vary in length, so the last one can only be found by walking from the start. The
        // -1 stands for an empty destination and sorts before any event in range.
        for (const juce::uint8* event = destination.data.begin(); event < destination.data.end(); event = RawEvents::next (event))
            lastPosition = RawEvents::position (event);

        // Equal positions may be appended too, as the new events belong after those already there.
        // With a last position of 64, a run starting at 64 is appended, while one starting at 10
        // has to be merged event by event.
        if (lastPosition <= RawEvents::position (first))
        {
            RawEvents::append (destination, first, last);
            return;
        }

        for (auto* event = first; event < last; event = RawEvents::next (event))
            destination.addEvent (event + RawEvents::headerSize, RawEvents::numBytes (event), RawEvents::position (event));
    }

    void copyEvents (juce::MidiBuffer& destination, const juce::MidiBuffer& source)
    {
        // Without this, clearing the destination would empty the source as well.
        if (&destination == &source)
            return;

        // clearQuick keeps the allocated storage, which the append then reuses.
        destination.data.clearQuick();
        RawEvents::append (destination, source.data.begin(), source.data.end());
    }

    juce::String labelForChannel (int channel)
    {
        return "MIDI Ch: " + juce::String (channel);
    }

    juce::uint32 channelMaskFromLabels (const juce::StringArray& labels)
    {
        juce::uint32 mask = 0;

        for (const auto& label : labels)
        {
            if (label == allChannelsLabel)
            {
                mask |= allChannelsBit;
                continue;
            }

            // "MIDI Ch: 3" sets bit 2, value 4. A label that matches nothing adds no bit, and a
            // repeated one changes nothing.
            for (int channel = 1; channel <= 16; ++channel)
                if (label == labelForChannel (channel))
                    mask |= 1u << (channel - 1);
        }

        return mask;
    }
}
