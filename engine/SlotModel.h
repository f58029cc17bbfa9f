#pragma once

#include <juce_core/juce_core.h>

// What a tab holds, as the status bar shows it.
class SlotModel
{
public:
    explicit SlotModel (juce::String name = "Main Slot") : slotName (std::move (name)) {}

    const juce::String& getSlotName() const noexcept        { return slotName; }
    void setSlotName (const juce::String& name)             { slotName = name; }
    bool isLoaded() const noexcept                          { return loaded; }
    void setLoaded (bool isNowLoaded) noexcept              { loaded = isNowLoaded; }
    const juce::String& getPluginName() const noexcept      { return pluginName; }
    void setPluginName (const juce::String& name)           { pluginName = name; }
    const juce::String& getPluginPath() const noexcept      { return pluginPath; }
    void setPluginPath (const juce::String& path)           { pluginPath = path; }
    const juce::String& getErrorText() const noexcept       { return errorText; }
    void setErrorText (const juce::String& text)            { errorText = text; }

    // Not loaded, no plug-in, no error; the slot name stays.
    void reset();

    juce::String getStatusText() const;

private:
    juce::String slotName;
    bool loaded = false;
    juce::String pluginName, pluginPath, errorText;
};
