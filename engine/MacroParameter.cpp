/*
 * Connects the host's view of a macro to the value held in the engine core. Reads go straight to
 * the core, while writes are either stored silently, passed on as a real macro change, or dropped
 * when the processor declines them. The text conversions work on the 0 to 1 range.
 */
#include "MacroParameter.h"

namespace
{
    float clampToUnit (float value) noexcept
    {
        return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
}

SelvaranPluginProcessor::MacroParameter::MacroParameter (SelvaranPluginProcessor& owner, int index)
    : processor (owner), macroIndex (index)
{
}

float SelvaranPluginProcessor::MacroParameter::getValue() const
{
    return processor.core.getMacroValue (macroIndex);
}

void SelvaranPluginProcessor::MacroParameter::setValue (float newValue)
{
    // The echo of a value the engine reported itself is only stored: it
    // came from the hosted parameter and must not travel back to it.
    if (macroIndex == processor.macroEchoIndex.load())
        processor.core.setMacroValueSilently (macroIndex, newValue);
    else if (processor.acceptsHostMacroChange (macroIndex, newValue))
        processor.core.setMacroValue (macroIndex, newValue);
}

juce::String SelvaranPluginProcessor::MacroParameter::getName (int maximumStringLength) const
{
    // Padded to three digits: index 0 reads "Macro 001", index 127 "Macro 128". The host's length
    // limit cuts from the end.
    return juce::String::formatted ("Macro %03d", macroIndex + 1).substring (0, maximumStringLength);
}

juce::String SelvaranPluginProcessor::MacroParameter::getText (float value, int maximumStringLength) const
{
    return juce::String (clampToUnit (value), 3).substring (0, maximumStringLength);
}

float SelvaranPluginProcessor::MacroParameter::getValueForText (const juce::String& text) const
{
    // Text that does not start with a number parses as 0.
    return clampToUnit (text.getFloatValue());
}
