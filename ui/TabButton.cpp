/*
 * Draws one tab and tells a right click from an ordinary one. Label, type, selection and attention
 * are fixed when the button is made, so a change of state needs a new button, as
 * TabStrip::rebuildTabButtons makes.
 */
#include "TabButton.h"

namespace
{
    juce::Colour tabColour (int type, bool attention)
    {
        // Attention goes before the type, so a problem tab is red whatever it holds.
        if (attention)
            return juce::Colour (0xffb3261e);

        switch (type)
        {
            case 1:  return juce::Colour (0xff3a7bd5);
            case 2:  return juce::Colour (0xffe67e22);
            default: return juce::Colour (0xff555555);
        }
    }
}

TabButton::TabButton (const juce::String& labelText, int tabType, bool isSelected, bool needsAttention)
    : juce::Button (labelText), text (labelText), type (tabType), selected (isSelected), attention (needsAttention)
{
    setButtonText (labelText);
    // With both calls, a click on a tab leaves the keyboard focus where it was.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

TabButton::~TabButton() = default;

void TabButton::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick();
        // The base class never sees this press, so a right click does not also fire onClick.
        return;
    }

    juce::Button::mouseDown (event);
}

juce::Path TabButton::makeTabShape (juce::Rectangle<float> bounds)
{
    // Only width and bottom are used; the shape starts at 0, 0, so the bounds must too, as local
    // bounds do.
    const auto w = bounds.getWidth(), b = bounds.getBottom();
    juce::Path shape;
    shape.startNewSubPath (0.0f, b);
    shape.lineTo (0.0f, 5.0f);
    shape.quadraticTo (0.0f, 0.0f, 5.0f, 0.0f);
    shape.lineTo (w - 5.0f, 0.0f);
    shape.quadraticTo (w, 0.0f, w, 5.0f);
    shape.lineTo (w, b);
    shape.closeSubPath();
    return shape;
}

void TabButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto base = tabColour (type, attention);
    auto fill = selected ? base : base.darker (0.6f);
    if (isMouseOver && ! selected)
        fill = fill.brighter (0.1f);

    const auto shape = makeTabShape (getLocalBounds().toFloat());
    g.setColour (fill);
    g.fillPath (shape);
    g.setColour (fill.darker (0.35f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, selected ? juce::Font::bold : juce::Font::plain));
    g.drawFittedText (text, getLocalBounds().reduced (10, 2), juce::Justification::centred, 1);
}
