#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The tab strip's "<", ">" and "+" buttons (MainView::AddTabButton).
class AddTabButton : public juce::Button
{
public:
    explicit AddTabButton (const juce::String& text);
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;
};
