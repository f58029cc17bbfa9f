#include "FittedAlertWindow.h"

#include "AlertText.h"

namespace
{
    // The framework's alert layout: the text starts this far in when there
    // is an icon, and the buttons' bottoms sit at 95 % of the height.
    constexpr int textColumnLeft = 80;
    constexpr float buttonBottomShare = 0.95f;
    constexpr int iconGap = 10;
    // The framework keeps four 10 px gaps beside the text.
    constexpr int textRightMargin = 40;
}

class FittedAlertWindow::Look final : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                       const juce::Rectangle<int>& /*textArea*/, juce::TextLayout& textLayout) override
    {
        constexpr auto cornerSize = 4.0f;

        g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
        g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

        const auto bounds = alert.getLocalBounds().reduced (1);
        g.reduceClipRegion (bounds);
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

        auto textLeft = bounds.getX();

        if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
        {
            drawIcon (g, alert.getAlertType(), getIconArea().toFloat());
            textLeft += textColumnLeft;
        }

        g.setColour (alert.findColour (juce::AlertWindow::textColourId));
        textLayout.draw (g, juce::Rectangle<int> (textLeft, 30, bounds.getWidth(),
                                                  bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
    }

private:
    // The framework's shapes and colours, at the icon area's size.
    static void drawIcon (juce::Graphics& g, juce::MessageBoxIconType type, juce::Rectangle<float> area)
    {
        juce::Path icon;
        juce::juce_wchar character;
        juce::Colour colour;

        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (area);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }

        // The glyph a little low in the triangle, whose middle is lower.
        const auto glyphArea = type == juce::MessageBoxIconType::WarningIcon ? area.withTrimmedTop (area.getHeight() * 0.25f) : area;

        juce::GlyphArrangement glyph;
        glyph.addFittedText ({ glyphArea.getHeight() * 0.8f, juce::Font::bold }, juce::String::charToString (character),
                             glyphArea.getX(), glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(),
                             juce::Justification::centred, 1);
        glyph.createPath (icon);

        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
    }
};

FittedAlertWindow::FittedAlertWindow (const juce::String& title, juce::MessageBoxIconType icon, juce::Component* associatedComponent)
    : juce::AlertWindow (title, {}, icon, associatedComponent),
      look (std::make_unique<Look>()),
      associated (associatedComponent)
{
    setLookAndFeel (look.get());
}

FittedAlertWindow::~FittedAlertWindow()
{
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> FittedAlertWindow::getIconArea()
{
    constexpr int size = 52;
    return { (textColumnLeft - size) / 2, 16, size, size };
}

juce::String FittedAlertWindow::fitLongWords (const juce::String& message)
{
    // The framework wraps at this width, from the text's length, and keeps
    // the window within 70 % of the screen; a line must fit both, beside the
    // icon's column and the margins.
    const auto font = getLookAndFeel().getAlertWindowMessageFont();
    const auto widest = juce::jmax (font.getStringWidthFloat (message), getLookAndFeel().getAlertWindowTitleFont().getStringWidthFloat (getName()));
    const auto windowLimit = (float) getParentWidth() * 0.7f;
    const auto wrapWidth = juce::jmin (300.0f + 2.0f * std::floor (std::sqrt (font.getHeight() * widest)), windowLimit);
    const auto lineLimit = juce::jmin (wrapWidth, windowLimit - (float) (textColumnLeft + textRightMargin)) - 2.0f;

    return AlertText::wrapLongWords (message, font, juce::jmax (lineLimit, 80.0f));
}

void FittedAlertWindow::setMessageAndFit (const juce::String& message, int askedWidth, int askedHeight)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = associated != nullptr ? displays.getDisplayForRect (associated->getScreenBounds())
                                                : displays.getPrimaryDisplay();
    const auto workArea = display != nullptr ? display->userArea : juce::Rectangle<int> (getWidth(), getHeight());

    // The first pass lays the parts out at the window's own size.
    const auto text = fitLongWords (message);
    setMessage (text);

    auto buttonHeight = 0;
    for (auto* child : getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            buttonHeight = juce::jmax (buttonHeight, child->getHeight());

    auto width = juce::jmax (askedWidth, getWidth());
    auto height = juce::jmax (askedHeight, getHeight());

    if (getAlertType() != juce::MessageBoxIconType::NoIcon && buttonHeight > 0)
        height = juce::jmax (height, juce::roundToInt (std::ceil ((float) (getIconArea().getBottom() + iconGap + buttonHeight)
                                                                  / buttonBottomShare)));

    width = juce::jmin (width, workArea.getWidth());
    height = juce::jmin (height, workArea.getHeight());

    // Growing lays the parts out again; a width cut to the work area stays.
    if (width != getWidth() || height != getHeight())
    {
        setSize (width, height);
        setMessage ({});
        setMessage (text);
    }

    if (associated != nullptr)
        centreAroundComponent (associated, getWidth(), getHeight());

    setBounds (getBounds().constrainedWithin (workArea));
}
