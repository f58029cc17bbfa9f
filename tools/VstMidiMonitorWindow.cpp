/*
 * Hands the window's size to the monitor content for saving, then hides.
 */
#include "VstMidiMonitorWindow.h"

#include "VstMidiMonitorComponent.h"

VstMidiMonitorWindow::VstMidiMonitorWindow (const juce::String& title, juce::Colour backgroundColour, int requiredButtons,
                                            SettingsStore& store, bool addToDesktop)
    : juce::DocumentWindow (title, backgroundColour, requiredButtons, addToDesktop),
      settings (store)
{
}

VstMidiMonitorWindow::~VstMidiMonitorWindow() = default;

// With no content, or content of another type, nothing is saved and the window still hides. A size
// of 700 by 500 is saved as 940 by 500.
void VstMidiMonitorWindow::closeButtonPressed()
{
    // Only the close button stores the size, the filters and the columns.
    if (auto* monitor = dynamic_cast<VstMidiMonitorComponent*> (getContentComponent()))
        monitor->saveMonitorState (juce::jmax (940, getWidth()), juce::jmax (384, getHeight()));

    setVisible (false);
}
