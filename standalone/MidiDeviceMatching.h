#pragma once

#include "engine/SettingsStore.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

// Finds which of the devices listed now a remembered device is. The
// identifier counts only while its name still matches; otherwise the device
// of that name is taken, the first of several. A record without a name (an
// old settings file) is matched on its identifier alone.
namespace MidiDeviceMatching
{
    // The identifier of the device the record stands for, or empty.
    juce::String findDevice (const StoredMidiDevice& stored, const juce::Array<juce::MidiDeviceInfo>& available);

    // The devices the records stand for, in device order, each once. A
    // record whose identifier and name both match keeps its device; of
    // several devices with one name, those not taken by another record come
    // first, so two like keyboards stay two.
    juce::StringArray findDevices (const std::vector<StoredMidiDevice>& stored,
                                   const juce::Array<juce::MidiDeviceInfo>& available);

    StoredMidiDevice recordOf (const juce::MidiDeviceInfo& device);
}
