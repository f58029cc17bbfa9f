/*
 * Renders the splash card into an image, with no window, and checks it by reading pixels back.
 * Flat areas are probed at single points through distance(), while texts are searched for with
 * anyNear() over a box, since the exact pixels a glyph covers depend on the font.
 */
#include "standalone/StandaloneSplash.h"

#include <gtest/gtest.h>

namespace
{
    // How far the pixel is from the colour, in the largest channel difference.
    int distance (juce::Colour a, juce::Colour b)
    {
        // Alpha counts as a channel, so the opaque card 0xff1d2230 is 255 away from transparent
        // black, though its colour channels differ by 48 at most.
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
    }

    // Whether any pixel of the area is near the colour.
    bool anyNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
    {
        // The right and bottom edges are exclusive: { 120, 37, 336, 38 } covers x 120 to 455 and y
        // 37 to 74.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                    return true;
        return false;
    }
}

TEST (StandaloneSplash, DrawsTheCardTheBarTheTextsAndTheLogo)
{
    juce::Image logo (juce::Image::ARGB, 256, 256, true);
    logo.clear (logo.getBounds(), juce::Colours::red);

    const auto image = StandaloneSplash::createSplashImage ("SelvaranInterface", "2.5.35", logo);
    // The size must hold before going on, as every coordinate below is a fixed position in a 500 x
    // 210 image.
    ASSERT_EQ (image.getWidth(), 500);
    ASSERT_EQ (image.getHeight(), 210);
    EXPECT_TRUE (image.hasAlphaChannel());

    const juce::Colour card (0xff1d2230), blue (0xff3f8ad8), orange (0xffe67e22);

    struct Probe { const char* what; int x, y; juce::Colour expected; };
    const Probe probes[] {
        { "outside the card, clear",      2, 2,     juce::Colours::transparentBlack },
        { "round corner, clear",          9, 9,     juce::Colours::transparentBlack },
        { "card",                         250, 190, card },
        { "bar, filled quarter",          60, 118,  blue },
        { "bar, the rest",                300, 118, orange },
        { "logo, scaled into its square", 66, 66,   juce::Colours::red },
        { "card beside the logo",         110, 66,  card },
    };

    for (const auto& p : probes)
        EXPECT_LE (distance (image.getPixelAt (p.x, p.y), p.expected), 8) << p.what;

    // The texts in their boxes: white for the name and the loading line,
    // light grey for the version.
    EXPECT_TRUE (anyNear (image, { 120, 37, 336, 38 }, juce::Colours::white));
    // Solid white is 255 - 211 = 44 from this grey, just over the tolerance of 40, so only blended
    // edges of white text could match.
    EXPECT_TRUE (anyNear (image, { 121, 75, 335, 24 }, juce::Colour (0xffd3d3d3)));
    EXPECT_TRUE (anyNear (image, { 38, 137, 424, 28 }, juce::Colours::white));
    // The leftmost 100 pixels of the same box, where left-aligned text would start.
    EXPECT_FALSE (anyNear (image, { 38, 137, 100, 28 }, juce::Colours::white)) << "the loading line is centred";
}

TEST (StandaloneSplash, WithoutALogoItsSquareIsPlainCard)
{
    // The {} is a null image; the probed point is the one that shows red when a logo is given.
    const auto image = StandaloneSplash::createSplashImage ("SelvaranInterface32", "2.5.35", {});
    EXPECT_LE (distance (image.getPixelAt (66, 66), juce::Colour (0xff1d2230)), 8);
}
