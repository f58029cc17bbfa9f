/*
 * Gives buttons across the program one look, through small functions that return a fresh value on
 * each call and so depend on no static initialisation order. The button classes take these values
 * as constructor arguments or defaults and paint themselves, while RoundedTextButtonLookAndFeel
 * restyles ordinary text buttons. ToolbarIconButton pulls its state from callbacks at paint time;
 * SmallIconButton and StatusIconButton keep theirs in fields. Assigning a public field does not
 * redraw anything, so the caller repaints, whereas setStatus does it by itself.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The program's visual vocabulary: icon glyphs, button texts, palette and
// sizes, and the flat rounded buttons built from them.
namespace ButtonStyling
{
    // A string of one character. The icons below lie between 0xE000 and 0xF8FF, the range by which
    // the small buttons recognise an icon and choose the icon font; a new one must lie there too.
    inline juce::String glyph (juce::juce_wchar codePoint)    { return juce::String::charToString (codePoint); }

    inline juce::String saveIconGlyph()               { return glyph (0xE74E); }
    inline juce::String saveAsIconGlyph()             { return glyph (0xE792); }
    inline juce::String revertIconGlyph()             { return glyph (0xE72C); }
    inline juce::String midiPanicIconGlyph()          { return glyph (0xE783); }
    inline juce::String routingViewIconGlyph()        { return glyph (0xF003); }
    inline juce::String pointerEditModeIconGlyph()    { return glyph (0xE7C9); }
    inline juce::String clearSoloIconGlyph()          { return glyph (0xE767); }
    inline juce::String mapLastTouchedIconGlyph()     { return glyph (0xE826); }
    inline juce::String macroMappingsIconGlyph()      { return glyph (0xF8A6); }
    inline juce::String deleteIconGlyph()             { return glyph (0xEA39); }
    inline juce::String replaceIconGlyph()            { return glyph (0xE895); }
    inline juce::String activeIconGlyph()             { return glyph (0xE930); }
    inline juce::String bypassedIconGlyph()           { return glyph (0xF140); }
    inline juce::String infoIconGlyph()               { return glyph (0xE946); }
    inline juce::String resetTempoIconGlyph()         { return glyph (0xE777); }
    inline juce::String metronomeIconGlyph()          { return glyph (0xE15D); }
    inline juce::String tapTempoIconGlyph()           { return glyph (0xF271); }
    inline juce::String recordIconGlyph()             { return glyph (0xE7C8); }

    // A plain letter outside the icon range, so the small buttons draw it in the bold normal font.
    // On a ToolbarIconButton it needs a textMode other than 0.
    inline juce::String soloButtonText()              { return "S"; }
    inline juce::String savePresetLabel()             { return "Save Preset"; }
    inline juce::String savePresetAsLabel()           { return "Save Preset As"; }
    inline juce::String revertPresetLabel()           { return "Revert preset"; }
    inline juce::String midiPanicLabel()              { return "MIDI Panic"; }
    inline juce::String toggleRoutingViewLabel()      { return "Toggle Routing View"; }
    inline juce::String pointerEditModeLabel()        { return "Pointer Control Edit Mode"; }
    inline juce::String clearSoloStatesLabel()        { return "Clear all solo states"; }
    inline juce::String mapLastTouchedLabel()         { return "Map Last Touched Parameter to Next Free Macro"; }
    inline juce::String showMacroMappingsLabel()      { return "Show Macro Mappings"; }
    inline juce::String closeTabLabel()               { return "Close Tab"; }
    inline juce::String viewTabLabel()                { return "View Tab"; }
    inline juce::String midiAssignmentsLabel()        { return "MIDI Assignments"; }
    inline juce::String toggleBypassLabel()           { return "Toggle Bypass"; }
    inline juce::String soloTabLabel()                { return "Solo this tab (mutes all others)"; }
    inline juce::String routingInfoLabel()            { return "Routing Info"; }
    inline juce::String refreshMidiDevicesLabel()     { return "Refresh MIDI Devices"; }
    inline juce::String resetTempoLabel()             { return "Reset tempo"; }
    inline juce::String metronomeLabel()              { return "Metronome"; }
    inline juce::String tapTempoLabel()               { return "Tap Tempo"; }
    inline juce::String synthTypeLabel()              { return "Synth"; }
    inline juce::String fxTypeLabel()                 { return "FX"; }
    inline juce::String emptyTypeLabel()              { return "Empty"; }

    // Values are alpha, red, green, blue. The fills are opaque, which the half-alpha disabled
    // state of the small buttons relies on.
    inline juce::Colour defaultButtonColour()         { return juce::Colour (0xff263238); }
    inline juce::Colour accentBlueColour()            { return juce::Colour (0xff3a7bd5); }
    inline juce::Colour activeRedColour()             { return juce::Colour (0xff8b2e2e); }
    // Equal to activeRedColour but named apart, so either can change without the other.
    inline juce::Colour bypassedRedColour()           { return juce::Colour (0xff8b2e2e); }
    inline juce::Colour greenColour()                 { return juce::Colour (0xff1e854a); }
    // Translucent white lightens whatever fill lies beneath it, so one outline suits the
    // differently coloured buttons.
    inline juce::Colour buttonOutlineColour()         { return juce::Colours::white.withAlpha (0.14f); }
    // The grey for off is also written out in paintSmallButton; changing it here does not reach
    // the small and status buttons.
    inline juce::Colour glyphColour (bool on)         { return on ? juce::Colours::white : juce::Colour (0xffd3d3d3); }

    inline juce::Colour colourForType (int tabType)
    {
        // Types 1 and 2 have their own colours; any other number, 0 and negative ones included,
        // gets the default.
        if (tabType == 1)
            return accentBlueColour();
        if (tabType == 2)
            return activeRedColour();
        return defaultButtonColour();
    }

    inline float iconButtonCornerRadius()             { return 4.0f; }
    // On a badge 19 px high the outline area is 18 px high, so a radius of 9 makes the ends half
    // circles.
    inline float badgeCornerRadius()                  { return 9.0f; }
    inline int iconButtonWidth()                      { return 30; }
    inline int iconButtonHeight()                     { return 29; }
    inline float iconGlyphFontSize()                  { return 16.0f; }

    // The icon typeface at the given height, plain style. Glyphs drawn in
    // it go through IconFont::toFontText.
    juce::Font getIconFont (float size);

    // The shared icon-button fill: active over down over hover over base,
    // then a thin light outline.
    void drawIconButtonBackground (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base,
                                   bool mouseOver, bool mouseDown, bool active, float cornerRadius);

    //==============================================================================
    class ToolbarIconButton : public juce::ToolbarButton
    {
    public:
        // A textMode of 0 draws the text as an icon, anything else as bold plain text. itemSize is
        // the item's fixed length along the toolbar. Both functions may be empty: the button then
        // counts as inactive and uses baseColour. They run during painting, so they should be
        // quick, and whatever they refer to must live as long as the button.
        ToolbarIconButton (int itemId, const juce::String& tooltip, const juce::String& text, int textMode, int itemSize,
                           std::function<bool()> isActive, juce::Colour baseColour, int glyphYOffset = 0,
                           float glyphSize = iconGlyphFontSize(), std::function<juce::Colour()> colourProvider = {});
        ~ToolbarIconButton() override;

        void mouseDown (const juce::MouseEvent&) override;
        // Pairs with mouseDown: the release of a right press that onRightClick handled is dropped
        // here, so it cannot count as a click.
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool getToolbarItemSizes (int toolbarDepth, bool isVertical, int& preferred, int& minimum, int& maximum) override;
        void paintButtonArea (juce::Graphics&, int width, int height, bool isMouseOver, bool isMouseDown) override;
        void contentAreaChanged (const juce::Rectangle<int>& newArea) override;

        // When set, it runs on the press, not the release, and replaces the normal click for the
        // right button. When empty, a right press is treated as an ordinary one.
        std::function<void()> onRightClick;

        // The fill when no colour provider is given (the save buttons turn
        // blue with unsaved changes); the caller repaints.
        void setBaseColour (juce::Colour colour)     { baseColour = colour; }
        // The stored colour, which is not what shows while a colour provider is set.
        juce::Colour getBaseColour() const noexcept  { return baseColour; }
        int getGlyphYOffset() const noexcept         { return glyphYOffset; }

    private:
        juce::Colour currentColour() const;
        bool currentlyActive() const;

        juce::String tooltip, text;
        int textMode = 0, itemSize = 0, glyphYOffset = 0;
        float glyphSize = 16.0f;
        // Where the toolbar wants the content; empty at first, and paint then uses the button's
        // full bounds.
        juce::Rectangle<int> contentArea;
        std::function<bool()> isActive;
        juce::Colour baseColour;
        std::function<juce::Colour()> colourProvider;
        // True from a right press that was handled until its release, or until the next ordinary
        // press if that release never comes.
        bool swallowMouseUp = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarIconButton)
    };

    //==============================================================================
    class SmallIconButton : public juce::Button
    {
    public:
        SmallIconButton (const juce::String& glyph, juce::Colour colour, float cornerRadius = iconButtonCornerRadius(),
                         float glyphSize = iconGlyphFontSize(), int glyphYOffset = 0);

        void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

        // Read afresh at each paint, so a new glyph or colour needs a repaint by whoever assigns
        // it.
        juce::String glyph;
        juce::Colour colour;
        float cornerRadius, glyphSize;
        int glyphYOffset;
    };

    //==============================================================================
    class StatusIconButton : public juce::Button
    {
    public:
        // One offset and one size serve both glyphs, so the two should sit alike in the font.
        StatusIconButton (const juce::String& onGlyph, const juce::String& offGlyph, juce::Colour onColour, juce::Colour offColour,
                          float cornerRadius = iconButtonCornerRadius(), float glyphSize = iconGlyphFontSize(), int glyphYOffset = 0);

        void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

        // Stores a changed status and repaints; an unchanged one does nothing.
        void setStatus (bool newStatus);
        bool getStatus() const noexcept                 { return status; }

        // Only the pair matching the current status is drawn. Changing the other pair has no
        // visible effect until the status flips.
        juce::String onGlyph, offGlyph;
        juce::Colour onColour, offColour;
        float cornerRadius, glyphSize;
        int glyphYOffset;

    private:
        // A new button starts in the on state, so a first setStatus (true) finds nothing changed
        // and does not repaint.
        bool status = true;
    };

    //==============================================================================
    class TypeBadgeButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        // The fill and text colours are those set under TextButton's buttonColourId and
        // textColourOffId; the toggle state has no influence on them.
        void paintButton (juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    };

    //==============================================================================
    class RoundedTextButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        // In the initialiser the outer name is the member and the inner one the parameter. One
        // object has one radius for the buttons that use it, and it must outlive them or be
        // detached from them with setLookAndFeel (nullptr) first.
        explicit RoundedTextButtonLookAndFeel (float cornerRadius = iconButtonCornerRadius()) : cornerRadius (cornerRadius) {}

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool isMouseOver, bool isMouseDown) override;
        // Draws the text in the button's on or off text colour, at half alpha when disabled; hover
        // and press leave it unchanged.
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isMouseDown) override;

        // Read at each paint, so a new value shows once the buttons that use this look are
        // repainted.
        float cornerRadius;
    };
}
