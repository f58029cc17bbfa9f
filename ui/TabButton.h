#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One tab of the strip (MainView::TabButton): its label, its plug-in's type
// and whether it needs the user's attention (a missing or failed plug-in).
class TabButton : public juce::Button
{
public:
    TabButton (const juce::String& text, int type, bool selected, bool attention);
    ~TabButton() override;

    std::function<void()> onRightClick;

    int getType() const noexcept         { return type; }
    bool isSelectedTab() const noexcept  { return selected; }
    bool needsAttention() const noexcept { return attention; }

    void mouseDown (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    // The strip's tab outline: square bottom, top corners rounded by 5 px.
    static juce::Path makeTabShape (juce::Rectangle<float> bounds);

private:
    juce::String text;
    int type = 0;
    bool selected = false;
    bool attention = false;
};
