/*
 * Draws a button in the shape of a tab, deriving its fill from its state and its outline from that
 * fill.
 */
#include "AddTabButton.h"

#include "ui/TabButton.h"

AddTabButton::AddTabButton (const juce::String& text)
    : juce::Button ("AddTab")
{
    setButtonText (text);
}

// Disabled wins over pressed and pressed over hovered, so at most one shade change reaches the
// fill.
void AddTabButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    auto fill = juce::Colour (0xff50545c);
    if (! isEnabled())
        fill = fill.darker (0.35f);
    else if (isButtonDown)
        fill = fill.brighter (0.15f);
    else if (isMouseOver)
        fill = fill.brighter (0.08f);

    const auto shape = TabButton::makeTabShape (getLocalBounds().toFloat());
    g.setColour (fill);
    g.fillPath (shape);
    // Darkens the fill already chosen, so the outline follows the state too.
    g.setColour (fill.darker (0.35f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    g.setColour (isEnabled() ? juce::Colours::white : juce::Colour (0xffd3d3d3).withAlpha (0.45f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}
