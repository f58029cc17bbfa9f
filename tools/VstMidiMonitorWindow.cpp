#include "VstMidiMonitorWindow.h"

VstMidiMonitorWindow::VstMidiMonitorWindow (const juce::String& title, juce::Colour backgroundColour, int requiredButtons,
                                            SettingsStore& store, bool addToDesktop)
    : juce::DocumentWindow (title, backgroundColour, requiredButtons, addToDesktop),
      settings (store)
{
    juce::ignoreUnused (settings);
}

VstMidiMonitorWindow::~VstMidiMonitorWindow() = default;

void VstMidiMonitorWindow::closeButtonPressed()
{
    setVisible (false);
}
