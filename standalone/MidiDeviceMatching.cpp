/*
 * Matches remembered MIDI devices to the listed ones in two passes over a shared set of taken
 * flags: exact identifier matches first, then names for the records still unplaced. The result is
 * read from the flags, which gives it device order whatever the order of the records.
 */
#include "MidiDeviceMatching.h"

namespace MidiDeviceMatching
{
    juce::String findDevice (const StoredMidiDevice& stored, const juce::Array<juce::MidiDeviceInfo>& available)
    {
        // An index past the end of a StringArray gives an empty string, so no match needs no check
        // here.
        return findDevices ({ stored }, available)[0];
    }

    juce::StringArray findDevices (const std::vector<StoredMidiDevice>& stored,
                                   const juce::Array<juce::MidiDeviceInfo>& available)
    {
        std::vector<bool> taken ((size_t) available.size(), false);
        std::vector<bool> placed (stored.size(), false);

        // First the records whose identifier still names the same device.
        for (size_t s = 0; s < stored.size(); ++s)
        {
            const auto identifier = stored[s].identifier.trim();
            const auto name = stored[s].name.trim();

            for (int d = 0; d < available.size() && identifier.isNotEmpty(); ++d)
            {
                // Both must agree: an identifier now carried by a device of another name is left
                // to the name pass.
                if (available[d].identifier == identifier && (name.isEmpty() || available[d].name.trim() == name))
                {
                    taken[(size_t) d] = true;
                    placed[s] = true;
                    break;
                }
            }
        }

        // Then by name, a device no other record took first.
        for (size_t s = 0; s < stored.size(); ++s)
        {
            const auto name = stored[s].name.trim();

            if (placed[s] || name.isEmpty())
                continue;

            // With two devices named "Keys" and the second taken by its identifier, another "Keys"
            // record gets the first.
            int chosen = -1;

            for (int d = 0; d < available.size(); ++d)
            {
                if (available[d].name.trim() != name)
                    continue;

                if (! taken[(size_t) d])
                {
                    chosen = d;
                    break;
                }

                // Kept only as a fallback: if every device of this name is taken, the record
                // shares the first and adds nothing to the result.
                if (chosen < 0)
                    chosen = d;
            }

            if (chosen >= 0)
                taken[(size_t) chosen] = true;
        }

        juce::StringArray found;

        for (int d = 0; d < available.size(); ++d)
            if (taken[(size_t) d])
                found.addIfNotAlreadyThere (available[d].identifier);

        return found;
    }

    StoredMidiDevice recordOf (const juce::MidiDeviceInfo& device)
    {
        return { device.identifier, device.name };
    }
}
