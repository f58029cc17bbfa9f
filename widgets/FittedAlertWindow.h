#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's alert window, drawn and sized so that its parts never
// meet. The framework's own look draws a 130 px icon from above the
// window's corner, so a small alert cuts the icon off and lets it run under
// the text and the buttons. Here the icon sits whole in the column the
// framework leaves left of the text, and the window is at least tall enough
// to keep the buttons below it, but never wider than the work area.
class FittedAlertWindow : public juce::AlertWindow
{
public:
    FittedAlertWindow (const juce::String& title, juce::MessageBoxIconType icon, juce::Component* associatedComponent);
    ~FittedAlertWindow() override;

    // Where the icon is drawn, in the window: left of the text, which the
    // framework starts 80 px in, and above every button.
    static juce::Rectangle<int> getIconArea();

    // Sets the message last (the window lays its parts out again only when
    // it grows), with any word too wide for the window (a long path) broken
    // onto lines that fit, at least at the size asked for (0: its own), then centres
    // the window on the associated component and keeps it on its screen.
    void setMessageAndFit (const juce::String& message, int askedWidth = 0, int askedHeight = 0);

private:
    juce::String fitLongWords (const juce::String& message);

    class Look;
    std::unique_ptr<Look> look;
    juce::Component::SafePointer<juce::Component> associated;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FittedAlertWindow)
};
