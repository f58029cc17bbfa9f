#include "VstMidiMonitorComponent.h"

VstMidiMonitorComponent::VstMidiMonitorComponent (SelvaranPluginProcessor& p, SettingsStore& s)
    : processor (&p), settings (&s)
{
    juce::ignoreUnused (processor, settings);
}

VstMidiMonitorComponent::~VstMidiMonitorComponent() = default;
