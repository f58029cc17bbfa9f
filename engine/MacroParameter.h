#pragma once

#include "PluginProcessor.h"

// One of the processor's 128 host-automatable macros. The value lives in the
// engine (PluginCore's macro values); this object only reads and writes it.
class SelvaranPluginProcessor::MacroParameter final : public juce::AudioProcessorParameter
{
public:
    MacroParameter (SelvaranPluginProcessor& owner, int macroIndex);

    int getMacroIndex() const noexcept { return macroIndex; }

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override  { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override  { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    SelvaranPluginProcessor& processor;
    const int macroIndex;
};
