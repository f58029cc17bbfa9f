#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Classification of raw MIDI bytes as the engine needs it on the audio
// thread. Works on the bytes in place: the framework's MidiMessage allocates
// for messages longer than a pointer.
namespace MidiMessageRules
{
    // Channel 1..16 of a channel message, 0 for system messages.
    int getChannel (const juce::uint8* data, int size) noexcept;

    bool isController (const juce::uint8* data, int size) noexcept;

    // Note-offs (velocity-0 note-ons too), controllers 64, 66 and 67 below 64,
    // and controllers 120, 121 and 123.
    bool isReleaseMessage (const juce::uint8* data, int size) noexcept;

    // What a bypassed instrument is still given: the release messages without
    // controller 67.
    bool passesReleaseOnlyFilter (const juce::uint8* data, int size) noexcept;

    // For channel 1..16: controllers 64, 66, 67, 121, 123, 120 with value 0 at
    // sample 0 (96 events). Used for sound-off, panic and the host's release set.
    void fillReleaseControllerSet (juce::MidiBuffer& buffer);

    // Copies the events of source with sample positions 0..numSamples-1 into
    // destination, after what destination already holds. No allocation while
    // destination's storage suffices.
    void addEventsInRange (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int numSamples);

    // destination becomes an exact copy of source, without allocating while
    // its storage suffices (assigning a MidiBuffer allocates).
    void copyEvents (juce::MidiBuffer& destination, const juce::MidiBuffer& source);

    // Whole events in the framework's own layout inside MidiBuffer::data:
    // sample position (int32), size (uint16), then the bytes. Copying runs of
    // events this way avoids MidiBuffer::addEvent, which searches from the
    // start for every event and makes a block's copy quadratic in its length.
    namespace RawEvents
    {
        constexpr int headerSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

        inline int position (const juce::uint8* event) noexcept
        {
            return juce::readUnaligned<juce::int32> (event);
        }

        inline int numBytes (const juce::uint8* event) noexcept
        {
            return juce::readUnaligned<juce::uint16> (event + sizeof (juce::int32));
        }

        inline const juce::uint8* next (const juce::uint8* event) noexcept
        {
            return event + headerSize + numBytes (event);
        }

        // Appends the events in [begin, end) of another buffer; the caller
        // makes sure they sort after what destination holds.
        inline void append (juce::MidiBuffer& destination, const juce::uint8* begin, const juce::uint8* end)
        {
            if (begin < end)
                destination.data.addArray (begin, (int) (end - begin));
        }
    }

    // Channel labels of the tab MIDI assignments.
    extern const char* const allChannelsLabel; // "MIDI Ch: All"
    juce::String labelForChannel (int channel); // "MIDI Ch: n"

    // Bit n-1 for "MIDI Ch: n", bit 16 for "MIDI Ch: All"; case-sensitive like
    // the labels themselves.
    constexpr juce::uint32 allChannelsBit = 1u << 16;
    juce::uint32 channelMaskFromLabels (const juce::StringArray& labels);

    // Would an event pass a tab with this channel mask? Inline: the audio
    // pass asks it for every event and tab.
    inline bool passesChannelMask (juce::uint32 mask, const juce::uint8* data, int size) noexcept
    {
        if ((mask & allChannelsBit) != 0)
            return true;

        // getChannel's rule: channel messages only.
        if (size < 1 || data[0] < 0x80 || data[0] >= 0xf0)
            return false;

        return (mask & (1u << (data[0] & 0x0f))) != 0;
    }
}
