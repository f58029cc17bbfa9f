#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SelvaranPluginProcessor;
class SettingsStore;

// The MIDI monitor's content: the messages that reach the processor, one
// row each. For now it only keeps the processor and the settings store,
// both owned elsewhere and outliving it.
class VstMidiMonitorComponent : public juce::Component
{
public:
    VstMidiMonitorComponent (SelvaranPluginProcessor& processor, SettingsStore& settings);
    ~VstMidiMonitorComponent() override;

private:
    SelvaranPluginProcessor* processor;
    SettingsStore* settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VstMidiMonitorComponent)
};
