#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <vector>

// Checks on pictures that still hold when the fonts render a little
// differently: a region's colour, text in a region (pixels of its colour),
// two regions alike or not, and a picture against a kept reference, region
// by region. Areas are in the picture's pixels; a part outside it is an
// error, not a pass.
namespace PixelChecks
{
    // Every channel within the tolerance (alpha included).
    bool near (juce::Colour a, juce::Colour b, int tolerance = 3);

    // Every pixel of the area is the colour.
    ::testing::AssertionResult filledWith (const juce::Image&, juce::Rectangle<int> area, juce::Colour, int tolerance = 3);

    // At least that many pixels of the area are the colour.
    ::testing::AssertionResult holdsColour (const juce::Image&, juce::Rectangle<int> area, juce::Colour,
                                            int atLeast = 1, int tolerance = 3);

    // No pixel of the area is the colour.
    ::testing::AssertionResult lacksColour (const juce::Image&, juce::Rectangle<int> area, juce::Colour, int tolerance = 3);

    // Text of that colour lies in the area: the cores of its strokes have the
    // colour (a few pixels of it, at least 6) and the rest of the area
    // another (the text does not fill it). The tolerance is wide, for the
    // thin strokes of small fonts.
    ::testing::AssertionResult holdsText (const juce::Image&, juce::Rectangle<int> area, juce::Colour textColour,
                                          int tolerance = 48);

    // The two areas, of one size, match pixel by pixel within the tolerance,
    // but for at most allowedPixels of them.
    ::testing::AssertionResult same (const juce::Image& a, juce::Rectangle<int> areaOfA,
                                     const juce::Image& b, juce::Rectangle<int> areaOfB,
                                     int tolerance = 3, int allowedPixels = 0);

    // At least atLeast pixels of the two areas, of one size, differ by more
    // than the tolerance.
    ::testing::AssertionResult differ (const juce::Image& a, juce::Rectangle<int> areaOfA,
                                       const juce::Image& b, juce::Rectangle<int> areaOfB,
                                       int atLeast = 1, int tolerance = 3);

    // On a picture of the whole screen, the component's place shows what its
    // window draws there (within the tolerance, but for allowedPixels): it is
    // on the screen, uncovered, and drawn.
    ::testing::AssertionResult showsAsDrawn (const juce::Image& screen, juce::Component&,
                                             int tolerance = 8, int allowedPixels = 0);

    // The picture of the differences: black where the two agree, the
    // difference scaled up elsewhere, and red over the parts only one has.
    juce::Image difference (const juce::Image& a, const juce::Image& b);

    // A part of a picture compared with a reference: a pixel matches when a
    // pixel at most `slack` away in the other picture has its colour within
    // the tolerance, both ways (text and icons may move by a pixel when the
    // fonts render a little differently; a line that went is still seen).
    // A share of the region's pixels may fail to match.
    struct Region
    {
        const char* name;
        juce::Rectangle<int> area;
        int tolerance;
        int slack;
        float allowedShare;
    };

    // The picture against the reference file, region by region. On a
    // mismatch (or a reference that does not load) the picture and the
    // picture of the differences are written beside each other in
    // evidenceFolder, named after stem, and the message names them.
    ::testing::AssertionResult matchesReference (const juce::Image& picture, const juce::File& reference,
                                                 const std::vector<Region>& regions,
                                                 const juce::File& evidenceFolder, const juce::String& stem);
}
