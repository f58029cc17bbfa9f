/*
 * Draws rounded buttons as a fill, a thin translucent outline and a line of text or an icon on
 * top. Toolbar buttons and the text-button look share drawIconButtonBackground, where an active
 * state overrides the hover and press shades; the small and status buttons share paintSmallButton,
 * which knows a disabled state instead. A toolbar button asks its callbacks for colour and
 * activity while it paints, so a change behind them shows only after a repaint. It also hands a
 * right press to its own callback and keeps the matching release from the base class.
 */
#include "ButtonStyling.h"

#include "IconFont.h"

namespace ButtonStyling
{
    namespace
    {
        // The bounds moved by half a pixel and a pixel smaller, so the
        // outline lands on whole pixels.
        juce::Rectangle<float> outlineArea (const juce::Component& c)
        {
            // A 30 by 29 component gives an area from 0.5 to 29.5 across and 0.5 to 28.5 down, so
            // a 1 px stroke covers exactly the outermost pixels. The jmax keeps a component of
            // zero size from getting a negative width or height.
            return { 0.5f, 0.5f, juce::jmax (0.0f, (float) c.getWidth() - 1.0f), juce::jmax (0.0f, (float) c.getHeight() - 1.0f) };
        }

        // Icons live in the Private Use Area, in the vocabulary and in the font.
        bool containsIcon (const juce::String& text)
        {
            // Both ends of the range count as icons. One icon character is enough to put the whole
            // string in the icon font, and an empty string has none.
            for (auto c : text)
                if (c >= 0xe000 && c <= 0xf8ff)
                    return true;
            return false;
        }

        // Icons in the icon font; a plain text such as the solo button's
        // letter in the normal one, which the icon font has no glyphs for.
        void drawGlyph (juce::Graphics& g, const juce::String& glyph, juce::Rectangle<int> area, float size, juce::Colour colour)
        {
            g.setColour (colour);
            // The font is chosen from the text as given, before toFontText has converted it.
            g.setFont (containsIcon (glyph) ? getIconFont (size) : juce::Font (size, juce::Font::bold));
            // One line at most; the 0.0f leaves it to the framework's default how far long text
            // may be squeezed.
            g.drawFittedText (IconFont::toFontText (glyph), area, juce::Justification::centred, 1, 0.0f);
        }

        // The small buttons' shared paint: disabled ones at half alpha, with no hover or press shading.
        void paintSmallButton (juce::Graphics& g, juce::Button& button, juce::Colour colour, const juce::String& glyph,
                               float cornerRadius, float glyphSize, int glyphYOffset, bool over, bool down)
        {
            const auto enabled = button.isEnabled();
            // withAlpha replaces the alpha and does not scale it, so a colour passed in at 0.2
            // alpha would become more solid when disabled. Opaque colours give the intended half
            // strength.
            const auto base = enabled ? colour : colour.withAlpha (0.5f);
            auto fill = base;

            // Press is tested before hover because the mouse is normally over a button while it is
            // held down.
            if (down && enabled)
                fill = base.darker (0.15f);
            else if (over && enabled)
                fill = base.brighter (0.12f);

            const auto area = outlineArea (button);
            g.setColour (fill);
            g.fillRoundedRectangle (area, cornerRadius);
            g.setColour (buttonOutlineColour());
            g.drawRoundedRectangle (area, cornerRadius, 1.0f);

            const auto grey = juce::Colour (0xffd3d3d3);
            // The offset moves the glyph alone, to centre it by eye; the background stays where it
            // is.
            drawGlyph (g, glyph, button.getLocalBounds().translated (0, glyphYOffset), glyphSize,
                       enabled ? grey : grey.withAlpha (0.5f));
        }
    }

    juce::Font getIconFont (float size)
    {
        return IconFont::getFont (size);
    }

    void drawIconButtonBackground (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base,
                                   bool mouseOver, bool mouseDown, bool active, float cornerRadius)
    {
        auto fill = base;

        // Active replaces the base colour altogether, so neither the caller's colour nor hover and
        // press shading shows while it is set.
        if (active)
            fill = accentBlueColour();
        else if (mouseDown)
            fill = base.darker (0.15f);
        else if (mouseOver)
            fill = base.brighter (0.12f);

        g.setColour (fill);
        g.fillRoundedRectangle (area, cornerRadius);
        g.setColour (buttonOutlineColour());
        g.drawRoundedRectangle (area, cornerRadius, 1.0f);
    }

    //==============================================================================
    namespace
    {
        // The framework's toolbar button wants images; ours draws itself.
        std::unique_ptr<juce::Drawable> noImage() { return std::make_unique<juce::DrawableRectangle>(); }
    }

    ToolbarIconButton::ToolbarIconButton (int itemId, const juce::String& tip, const juce::String& t, int mode, int size,
                                          std::function<bool()> active, juce::Colour base, int yOffset, float gSize,
                                          std::function<juce::Colour()> provider)
        : juce::ToolbarButton (itemId, {}, noImage(), nullptr),
          tooltip (tip), text (t), textMode (mode), itemSize (size), glyphYOffset (yOffset), glyphSize (gSize),
          isActive (std::move (active)), baseColour (base), colourProvider (std::move (provider))
    {
        // The base class gets an empty label, so the tip has to be set here.
        setTooltip (tooltip);
        // Keeps the button itself from becoming the keyboard focus when it is clicked or reached
        // with Tab.
        setWantsKeyboardFocus (false);
    }

    ToolbarIconButton::~ToolbarIconButton()
    {
        // Dropping the callbacks first releases what they captured before the base class is torn
        // down. The code that calls them tests for an empty function, so a late call falls back to
        // the plain behaviour.
        onRightClick = nullptr;
        isActive = nullptr;
        colourProvider = nullptr;
    }

    juce::Colour ToolbarIconButton::currentColour() const
    {
        // A provider wins over the stored colour: while one is set, setBaseColour changes nothing
        // on screen.
        return colourProvider ? colourProvider() : baseColour;
    }

    bool ToolbarIconButton::currentlyActive() const
    {
        return isActive ? isActive() : false;
    }

    void ToolbarIconButton::mouseDown (const juce::MouseEvent& e)
    {
        // With no handler set, a right press goes on to the base class like any other press.
        if (e.mods.isRightButtonDown() && onRightClick)
        {
            // Set before the callback, so that a release delivered while the handler is still
            // running, in a menu's loop for example, is swallowed too. The base class never sees
            // this press, so the button does not enter its down state.
            swallowMouseUp = true;
            onRightClick();
            return;
        }

        // Clears a flag left by a right press whose release never arrived; otherwise the next
        // ordinary click would be lost.
        swallowMouseUp = false;
        juce::ToolbarButton::mouseDown (e);
    }

    void ToolbarIconButton::mouseUp (const juce::MouseEvent& e)
    {
        if (swallowMouseUp)
        {
            swallowMouseUp = false;
            // The handler may have changed what isActive or the colour provider returns, and the
            // skipped base call would not redraw the button.
            repaint();
            return;
        }

        juce::ToolbarButton::mouseUp (e);
    }

    void ToolbarIconButton::paint (juce::Graphics& g)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        // A band 25 px high, centred, with 2 px free at either side: at 30 by 29 it runs from 2 to
        // 28 across and from 2 to 27 down.
        const juce::Rectangle<float> band (2.0f, h / 2.0f - 12.5f, juce::jmax (w - 4.0f, 0.0f), 25.0f);
        const auto active = currentlyActive();
        drawIconButtonBackground (g, band, currentColour(), isOver(), isDown(), active, iconButtonCornerRadius());

        // Falls back to the whole button while the stored area is empty, as it is before
        // contentAreaChanged has been called. The next step takes 4 px off the left and right and
        // 2 px off the bottom, so 30 by 29 leaves 22 by 27 for the text.
        auto area = (contentArea.getWidth() > 0 && contentArea.getHeight() > 0) ? contentArea : getLocalBounds();
        area = juce::Rectangle<int> (area.getX() + 4, area.getY(), juce::jmax (area.getWidth() - 8, 0),
                                     juce::jmax (area.getHeight() - 2, 0));

        g.setColour (glyphColour (active));

        if (textMode == 0)
        {
            g.setFont (getIconFont (glyphSize));
            area.setY (area.getY() + 1 + glyphYOffset);
            g.drawFittedText (IconFont::toFontText (text), area, juce::Justification::centred, 1, 0.0f);
        }
        else
        {
            // Plain text ignores glyphYOffset and glyphSize, which apply to icons alone.
            g.setFont (juce::Font (14.0f, juce::Font::bold));
            area.setY (area.getY() + 1);
            g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);
        }
    }

    bool ToolbarIconButton::getToolbarItemSizes (int, bool, int& preferred, int& minimum, int& maximum)
    {
        // Equal limits keep the toolbar from stretching or shrinking the item, whatever its depth
        // or orientation.
        preferred = minimum = maximum = itemSize;
        return true;
    }

    void ToolbarIconButton::paintButtonArea (juce::Graphics& g, int width, int height, bool over, bool down)
    {
        // The same band as in paint, worked out from the size passed in; it draws the background
        // without the glyph.
        const juce::Rectangle<float> band (2.0f, (float) height / 2.0f - 12.5f, juce::jmax ((float) width - 4.0f, 0.0f), 25.0f);
        drawIconButtonBackground (g, band, currentColour(), over, down, currentlyActive(), iconButtonCornerRadius());
    }

    void ToolbarIconButton::contentAreaChanged (const juce::Rectangle<int>& newArea)
    {
        // Kept for the next paint, which places the text in it.
        contentArea = newArea;
    }

    //==============================================================================
    SmallIconButton::SmallIconButton (const juce::String& g, juce::Colour c, float radius, float size, int yOffset)
        : juce::Button ("SmallIconButton"), glyph (g), colour (c), cornerRadius (radius), glyphSize (size), glyphYOffset (yOffset)
    {
    }

    void SmallIconButton::paintButton (juce::Graphics& g, bool over, bool down)
    {
        paintSmallButton (g, *this, colour, glyph, cornerRadius, glyphSize, glyphYOffset, over, down);
    }

    //==============================================================================
    StatusIconButton::StatusIconButton (const juce::String& on, const juce::String& off, juce::Colour onC, juce::Colour offC,
                                        float radius, float size, int yOffset)
        : juce::Button ("StatusIconButton"), onGlyph (on), offGlyph (off), onColour (onC), offColour (offC),
          cornerRadius (radius), glyphSize (size), glyphYOffset (yOffset)
    {
    }

    void StatusIconButton::paintButton (juce::Graphics& g, bool over, bool down)
    {
        // Colour and glyph switch together on the one flag, while size, offset and radius are
        // shared by both states.
        paintSmallButton (g, *this, status ? onColour : offColour, status ? onGlyph : offGlyph,
                          cornerRadius, glyphSize, glyphYOffset, over, down);
    }

    void StatusIconButton::setStatus (bool newStatus)
    {
        if (newStatus == status)
            return;

        status = newStatus;
        repaint();
    }

    //==============================================================================
    void TypeBadgeButton::paintButton (juce::Graphics& g, bool over, bool down)
    {
        // Found by colour id, so an owner recolours a badge with setColour. The badge paints
        // itself, without the look-and-feel's button drawing methods.
        auto colour = findColour (juce::TextButton::buttonColourId);

        if (down)
            colour = colour.darker (0.15f);
        else if (over)
            colour = colour.brighter (0.15f);

        const auto area = outlineArea (*this);
        g.setColour (colour);
        g.fillRoundedRectangle (area, badgeCornerRadius());
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.drawRoundedRectangle (area, badgeCornerRadius(), 1.0f);

        g.setColour (findColour (juce::TextButton::textColourOffId));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawFittedText (getButtonText(), getLocalBounds().reduced (6, 2), juce::Justification::centred, 1, 0.0f);
    }

    //==============================================================================
    void RoundedTextButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                             bool over, bool down)
    {
        const auto on = button.getToggleState();
        auto colour = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
        if (! button.isEnabled())
            colour = colour.withAlpha (0.5f);

        // The 1 px inset leaves room for the outline, whose stroke reaches half a pixel beyond
        // this area.
        drawIconButtonBackground (g, button.getLocalBounds().toFloat().reduced (1.0f), colour, over, down, on, cornerRadius);
    }

    void RoundedTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
    {
        const auto on = button.getToggleState();
        auto colour = button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
        if (! button.isEnabled())
            colour = colour.withAlpha (0.5f);

        g.setColour (colour);
        // The font comes from the look-and-feel's own method and depends on the button's height;
        // the 6 and 2 px margins keep the text off the rounded edge.
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (6, 2), juce::Justification::centred, 1, 0.0f);
    }
}
