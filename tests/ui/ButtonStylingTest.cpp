// The shared button vocabulary and the buttons drawn from it, checked on
// rendered pixels.

#include "widgets/ButtonStyling.h"
#include "widgets/IconFont.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
    // The component only lends its size, so setBounds must come first. What gets drawn is up to
    // the callback, which lets a test call paintButton or paintButtonArea with hover and press
    // flags of its choice, without a mouse.
    juce::Image render (juce::Component& c, const std::function<void (juce::Graphics&)>& paint)
    {
        // The last argument clears the image, so a half-transparent fill keeps its own alpha in
        // the result instead of blending with whatever was there.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // Distance within one channel: 3 against 5 gives 2, whichever comes first.
        const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };

        // All four channels must be close, alpha included. With the default tolerance a red of
        // 0x8d passes for 0x8b and 0x8e does not; the margin is for rounding when colours are
        // blended or stored with alpha.
        if (diff (actual.getAlpha(), expected.getAlpha()) <= tolerance && diff (actual.getRed(), expected.getRed()) <= tolerance
            && diff (actual.getGreen(), expected.getGreen()) <= tolerance && diff (actual.getBlue(), expected.getBlue()) <= tolerance)
            return ::testing::AssertionSuccess();

        // Both colours go into the message as ARGB hex, since EXPECT_TRUE on its own could only
        // say that the result was false.
        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }

    // An exact comparison with no tolerance. Only the size of the first image is walked, so both
    // must be equally large, as the 30 by 29 renderings of the icon test are.
    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // Inside the fill, clear of the outline and of a centred glyph.
    constexpr int fillX = 4;
}

// Pins each listed string, colour and size to a literal, so changing a value in the vocabulary
// means changing it here too.
TEST (ButtonStylingVocabulary, ValuesAreTheProgramsOwn)
{
    // In the test, not the file: a unity batch would carry it into the files after this one.
    using namespace ButtonStyling;

    struct Entry
    {
        // Printed on a mismatch, because the icon glyphs are private-use characters that may not
        // be readable in a test log.
        const char* name;
        juce::String value, expected;
    };

    // Makes a one-character string from a code point, so the table can show hex numbers instead of
    // invisible characters.
    const auto cp = [] (juce::juce_wchar c) { return juce::String::charToString (c); };

    const Entry entries[] = {
        { "saveIconGlyph", saveIconGlyph(), cp (0xE74E) },
        { "saveAsIconGlyph", saveAsIconGlyph(), cp (0xE792) },
        { "revertIconGlyph", revertIconGlyph(), cp (0xE72C) },
        { "midiPanicIconGlyph", midiPanicIconGlyph(), cp (0xE783) },
        { "routingViewIconGlyph", routingViewIconGlyph(), cp (0xF003) },
        { "pointerEditModeIconGlyph", pointerEditModeIconGlyph(), cp (0xE7C9) },
        { "clearSoloIconGlyph", clearSoloIconGlyph(), cp (0xE767) },
        { "mapLastTouchedIconGlyph", mapLastTouchedIconGlyph(), cp (0xE826) },
        { "macroMappingsIconGlyph", macroMappingsIconGlyph(), cp (0xF8A6) },
        { "deleteIconGlyph", deleteIconGlyph(), cp (0xEA39) },
        { "replaceIconGlyph", replaceIconGlyph(), cp (0xE895) },
        { "activeIconGlyph", activeIconGlyph(), cp (0xE930) },
        { "bypassedIconGlyph", bypassedIconGlyph(), cp (0xF140) },
        { "infoIconGlyph", infoIconGlyph(), cp (0xE946) },
        { "resetTempoIconGlyph", resetTempoIconGlyph(), cp (0xE777) },
        { "metronomeIconGlyph", metronomeIconGlyph(), cp (0xE15D) },
        { "tapTempoIconGlyph", tapTempoIconGlyph(), cp (0xF271) },
        { "soloButtonText", soloButtonText(), "S" },
        { "savePresetLabel", savePresetLabel(), "Save Preset" },
        { "savePresetAsLabel", savePresetAsLabel(), "Save Preset As" },
        { "revertPresetLabel", revertPresetLabel(), "Revert preset" },
        { "midiPanicLabel", midiPanicLabel(), "MIDI Panic" },
        { "toggleRoutingViewLabel", toggleRoutingViewLabel(), "Toggle Routing View" },
        { "pointerEditModeLabel", pointerEditModeLabel(), "Pointer Control Edit Mode" },
        { "clearSoloStatesLabel", clearSoloStatesLabel(), "Clear all solo states" },
        { "mapLastTouchedLabel", mapLastTouchedLabel(), "Map Last Touched Parameter to Next Free Macro" },
        { "showMacroMappingsLabel", showMacroMappingsLabel(), "Show Macro Mappings" },
        { "closeTabLabel", closeTabLabel(), "Close Tab" },
        { "viewTabLabel", viewTabLabel(), "View Tab" },
        { "midiAssignmentsLabel", midiAssignmentsLabel(), "MIDI Assignments" },
        { "toggleBypassLabel", toggleBypassLabel(), "Toggle Bypass" },
        { "soloTabLabel", soloTabLabel(), "Solo this tab (mutes all others)" },
        { "routingInfoLabel", routingInfoLabel(), "Routing Info" },
        { "refreshMidiDevicesLabel", refreshMidiDevicesLabel(), "Refresh MIDI Devices" },
        { "resetTempoLabel", resetTempoLabel(), "Reset tempo" },
        { "metronomeLabel", metronomeLabel(), "Metronome" },
        { "tapTempoLabel", tapTempoLabel(), "Tap Tempo" },
        { "synthTypeLabel", synthTypeLabel(), "Synth" },
        { "fxTypeLabel", fxTypeLabel(), "FX" },
        { "emptyTypeLabel", emptyTypeLabel(), "Empty" },
    };

    // EXPECT rather than ASSERT, so one run lists all the wrong entries and not just the first.
    for (const auto& e : entries)
        EXPECT_EQ (e.value, e.expected) << e.name;

    struct ColourEntry
    {
        const char* name;
        juce::Colour value;
        juce::uint32 expected;
    };

    // Types 1 and 2 have colours of their own. The rows for 0, 3 and -1 hold the rule for other
    // numbers: a value below or above the known types falls back to the default button colour.
    const ColourEntry colours[] = {
        { "defaultButtonColour", defaultButtonColour(), 0xff263238 },
        { "accentBlueColour", accentBlueColour(), 0xff3a7bd5 },
        { "activeRedColour", activeRedColour(), 0xff8b2e2e },
        { "bypassedRedColour", bypassedRedColour(), 0xff8b2e2e },
        { "greenColour", greenColour(), 0xff1e854a },
        { "glyphColour on", glyphColour (true), 0xffffffff },
        { "glyphColour off", glyphColour (false), 0xffd3d3d3 },
        { "colourForType 1", colourForType (1), 0xff3a7bd5 },
        { "colourForType 2", colourForType (2), 0xff8b2e2e },
        { "colourForType 0", colourForType (0), 0xff263238 },
        { "colourForType 3", colourForType (3), 0xff263238 },
        { "colourForType -1", colourForType (-1), 0xff263238 },
    };

    for (const auto& c : colours)
        EXPECT_EQ (c.value.getARGB(), c.expected) << c.name;

    // Both sides go through withAlpha, so the rounding of 0.14 to a whole alpha step cannot make
    // them differ.
    EXPECT_EQ (buttonOutlineColour(), juce::Colours::white.withAlpha (0.14f));
    EXPECT_FLOAT_EQ (iconButtonCornerRadius(), 4.0f);
    EXPECT_FLOAT_EQ (badgeCornerRadius(), 9.0f);
    // The pixel tests below give their icon buttons this same 30 by 29 size, where row 14 is the
    // middle one of 29.
    EXPECT_EQ (iconButtonWidth(), 30);
    EXPECT_EQ (iconButtonHeight(), 29);
    EXPECT_FLOAT_EQ (iconGlyphFontSize(), 16.0f);
}

// Six states are painted twice, by the shared painter and by a toolbar button, and both must give
// the same colour. Active wins over press, press over hover, and hover over the plain base.
TEST (ButtonStylingColours, ActiveOverDownOverHoverOverBase)
{
    using namespace ButtonStyling;

    // A middle tone, so that lighter and darker are both clearly visible. Its red of 85 becomes
    // about 103 on hover and about 73 on press, far beyond the tolerance of 2.
    const auto base = juce::Colour (0xff556677);

    struct Case
    {
        const char* name;
        bool over, down, active;
        juce::Colour expected;
    };

    // "Press without hover" shows that the press shade does not depend on the mouse being over the
    // button; the last row shows that active ignores both other flags.
    const Case cases[] = {
        { "base", false, false, false, base },
        { "hover", true, false, false, base.brighter (0.12f) },
        { "press", true, true, false, base.darker (0.15f) },
        { "press without hover", false, true, false, base.darker (0.15f) },
        { "active", false, false, true, accentBlueColour() },
        { "active, hovered and pressed", true, true, true, accentBlueColour() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The shared painter, and the toolbar button that uses it with a
        // colour provider that replaces its base colour.
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        {
            // The inner block ends the Graphics before the pixel is read, so drawing that a
            // context may hold back has reached the image.
            juce::Graphics g (image);
            // The half-pixel inset keeps the box within the 40 by 30 image: it runs from 0.5 to
            // 39.5 across and from 0.5 to 29.5 down.
            drawIconButtonBackground (g, { 0.5f, 0.5f, 39.0f, 29.0f }, base, c.over, c.down, c.active, 4.0f);
        }
        EXPECT_TRUE (near (image.getPixelAt (fillX, 15), c.expected));

        const auto active = c.active;
        // Yellow is not expected in any case. If the button painted it instead of asking the
        // provider for the base, the base, hover and press rows would fail.
        ToolbarIconButton button (1, "Tip", saveIconGlyph(), 0, 30, [active] { return active; },
                                  juce::Colours::yellow, 0, 16.0f, [base] { return base; });
        button.setBounds (0, 0, 30, 29);
        const auto area = render (button, [&] (juce::Graphics& g) { button.paintButtonArea (g, 30, 29, c.over, c.down); });
        EXPECT_TRUE (near (area.getPixelAt (fillX, 14), c.expected));

        // Painted whole, as it sits in the toolbar without the mouse.
        if (! c.over && ! c.down)
        {
            // paint() takes no flags and the button finds its own state, which here is neither
            // hovered nor pressed. That leaves the "base" and "active" rows to compare.
            const auto drawn = render (button, [&] (juce::Graphics& g) { button.paint (g); });
            EXPECT_TRUE (near (drawn.getPixelAt (fillX, 14), c.expected));
        }
    }
}

// Runs two enabled settings by three mouse states on both button classes. A disabled button must
// look the same in all three, at half alpha with no lighter or darker shade.
TEST (ButtonStylingColours, SmallAndStatusButtonsDisabledAtHalfAlphaWithoutShading)
{
    using namespace ButtonStyling;

    const auto colour = juce::Colour (0xff1e854a);

    for (const bool enabled : { true, false })
    {
        // Each pair is hover, then press.
        for (const auto& state : { std::pair<bool, bool> { false, false }, { true, false }, { true, true } })
        {
            SCOPED_TRACE (juce::String (enabled ? "enabled" : "disabled") + (state.second ? " pressed" : state.first ? " hovered" : ""));

            // The order of the branches is the rule under test: disabled first, then press, then
            // hover. For the green channel of 133 that means about 146 hovered and about 115
            // pressed; disabled keeps the hue and drops alpha to about 128.
            auto expected = colour;
            if (! enabled)
                expected = colour.withAlpha (0.5f);
            else if (state.second)
                expected = colour.darker (0.15f);
            else if (state.first)
                expected = colour.brighter (0.12f);

            SmallIconButton small (deleteIconGlyph(), colour);
            // Nothing sets a status here, so the check also shows that a new button starts with
            // its first colour. Red would come out if it started in the other status.
            StatusIconButton status (activeIconGlyph(), bypassedIconGlyph(), colour, juce::Colours::red);

            // Generic because the two buttons are different classes. Size and enabled state are
            // set before painting, since both affect the pixels.
            const auto check = [&] (auto& button)
            {
                button.setBounds (0, 0, 30, 29);
                button.setEnabled (enabled);
                const auto drawn = render (button, [&] (juce::Graphics& g) { button.paintButton (g, state.first, state.second); });
                EXPECT_TRUE (near (drawn.getPixelAt (fillX, 14), expected)) << button.getName();
            };

            check (small);
            check (status);
        }
    }

    // The status picks its colour; an unchanged status is no change.
    StatusIconButton status (activeIconGlyph(), bypassedIconGlyph(), colour, juce::Colours::red);
    status.setBounds (0, 0, 30, 29);
    // Set before painting, and away from the starting status, so the second colour must come out,
    // unshaded because the button is enabled and not hovered.
    status.setStatus (false);
    EXPECT_FALSE (status.getStatus());
    const auto off = render (status, [&] (juce::Graphics& g) { status.paintButton (g, false, false); });
    EXPECT_TRUE (near (off.getPixelAt (fillX, 14), juce::Colours::red));
}

// The badge lightens by 0.15 on hover where the icon buttons use 0.12. For the accent blue's red
// channel of 58 that is about 83 against 79, a gap of 4 that the tolerance of 2 still tells apart.
TEST (ButtonStylingColours, TypeBadgeBrightensMoreOnHover)
{
    using namespace ButtonStyling;

    TypeBadgeButton badge (synthTypeLabel());
    badge.setBounds (0, 0, 60, 20);
    // The badge takes its fill from the ordinary TextButton colour id, so this has to be set
    // before it is painted.
    badge.setColour (juce::TextButton::buttonColourId, accentBlueColour());

    const auto over = render (badge, [&] (juce::Graphics& g) { badge.paintButton (g, true, false); });
    const auto down = render (badge, [&] (juce::Graphics& g) { badge.paintButton (g, true, true); });
    // Sampled halfway across, away from the rounded ends, and near the top edge, away from the
    // label.
    EXPECT_TRUE (near (over.getPixelAt (30, 2), accentBlueColour().brighter (0.15f)));
    EXPECT_TRUE (near (down.getPixelAt (30, 2), accentBlueColour().darker (0.15f)));
}

// Follows each glyph from its design code point through the icon table to a font code point,
// checks that pair against the font's name list, then compares the drawn pixels.
TEST (IconFont, EveryVocabularyGlyphIsDrawnAsItsOwnIconOfTheBuiltInFont)
{
    using namespace ButtonStyling;

    const juce::String glyphs[] = { saveIconGlyph(), saveAsIconGlyph(), revertIconGlyph(), midiPanicIconGlyph(),
                                    routingViewIconGlyph(), pointerEditModeIconGlyph(), clearSoloIconGlyph(),
                                    mapLastTouchedIconGlyph(), macroMappingsIconGlyph(), deleteIconGlyph(),
                                    replaceIconGlyph(), activeIconGlyph(), bypassedIconGlyph(), infoIconGlyph(),
                                    resetTempoIconGlyph(), metronomeIconGlyph(), tapTempoIconGlyph(), recordIconGlyph() };

    ASSERT_NE (IconFont::getTypeface(), nullptr);
    // The table must have one row for each of the 18 glyphs. A new icon needs an entry in this
    // list as well as a table row.
    EXPECT_EQ (IconFont::getTable().size(), std::size (glyphs));

    // Where the font's own name list puts each icon.
    const juce::File names ("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss");
    // The list comes from a font package installed on the machine. Without it the test fails here
    // instead of skipping the name check.
    ASSERT_TRUE (names.existsAsFile());
    const auto nameList = names.loadFileAsString();

    std::set<juce::String> iconNames;
    std::set<juce::juce_wchar> fontCodePoints;

    for (const auto& glyph : glyphs)
    {
        // Each glyph is a single code point, so the first character is the whole key.
        const auto codePoint = glyph[0];
        SCOPED_TRACE (juce::String::toHexString ((int) codePoint));

        const IconFont::Icon* icon = nullptr;
        // The pointer is used after this loop, so getTable has to hand out a table that stays
        // alive, not a temporary copy.
        for (const auto& row : IconFont::getTable())
            if (row.designCodePoint == codePoint)
                icon = &row;

        // Stops the whole test, as the lines below read through the pointer.
        ASSERT_NE (icon, nullptr);
        iconNames.insert (icon->name);
        fontCodePoints.insert (icon->fontCodePoint);

        // The quotes and the comma make the match exact: without the comma f12 would also be found
        // in f1234, and without the opening quote a name would match the end of a longer one.
        const auto entry = "\"" + juce::String (icon->name) + "\": " + juce::String::toHexString ((int) icon->fontCodePoint) + ",";
        EXPECT_TRUE (nameList.contains (entry)) << entry;

        // Drawn through the vocabulary, the glyph is the icon drawn from the
        // font directly, and it is no blank.
        SmallIconButton viaVocabulary (glyph, defaultButtonColour());
        SmallIconButton direct (juce::String::charToString (icon->fontCodePoint), defaultButtonColour());
        // The same button without text gives the background alone, so a difference from it proves
        // that the glyph left marks.
        SmallIconButton blank (juce::String(), defaultButtonColour());

        for (auto* b : { &viaVocabulary, &direct, &blank })
            b->setBounds (0, 0, 30, 29);

        // All three are painted with the same flags and size, so only the glyph can make the
        // images differ.
        const auto a = render (viaVocabulary, [&] (juce::Graphics& g) { viaVocabulary.paintButton (g, false, false); });
        const auto d = render (direct, [&] (juce::Graphics& g) { direct.paintButton (g, false, false); });
        const auto n = render (blank, [&] (juce::Graphics& g) { blank.paintButton (g, false, false); });

        EXPECT_TRUE (sameImages (a, d));
        EXPECT_FALSE (sameImages (a, n));
    }

    // Distinct meanings, distinct icons.
    EXPECT_EQ (iconNames.size(), std::size (glyphs));
    // Sets drop duplicates: two glyphs sharing one icon would leave 17 entries against 18.
    EXPECT_EQ (fontCodePoints.size(), std::size (glyphs));
}
