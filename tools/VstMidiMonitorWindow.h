#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsStore;

// The window around the MIDI monitor. Its owner makes it on first use, gives
// it its content (owned by the window) and keeps it; the close button only
// hides it, so the content lives on with its rows until the owner goes.
class VstMidiMonitorWindow : public juce::DocumentWindow
{
public:
    // As the framework's document window, with the settings store the
    // monitor keeps its window state in (owned elsewhere, outliving it).
    VstMidiMonitorWindow (const juce::String& title, juce::Colour backgroundColour, int requiredButtons,
                          SettingsStore& settings, bool addToDesktop = true);
    ~VstMidiMonitorWindow() override;

    void closeButtonPressed() override;

private:
    SettingsStore& settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VstMidiMonitorWindow)
};
