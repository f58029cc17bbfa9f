/*
 * Judges pictures pixel by pixel and answers with gtest results whose messages say where and how
 * they failed. The public checks first make sure that the areas lie inside their pictures, then
 * leave the scan to a few helpers: count() for one colour, differing() for two areas place by
 * place, unmatched() for two pictures that may be shifted a little. All of them measure colours
 * with distance(), so a tolerance means the same throughout. matchesReference() goes furthest: it
 * checks a picture region by region against a stored one and, on failure, leaves pictures as
 * evidence.
 */
#include "PixelChecks.h"

#include "Rendering.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace PixelChecks
{
    namespace
    {
        // The largest gap in a single channel, alpha included, not a sum: (10, 20, 30) and (14,
        // 18, 30), both opaque, are 4 apart. A tolerance of 4 thus lets every channel be off by 4
        // at once.
        int distance (juce::Colour a, juce::Colour b)
        {
            return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                               std::abs ((int) a.getGreen() - (int) b.getGreen()),
                               std::abs ((int) a.getBlue() - (int) b.getBlue()),
                               std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
        }

        juce::String describe (juce::Rectangle<int> area) { return "area " + area.toString(); }

        ::testing::AssertionResult outside (const juce::Image& image, juce::Rectangle<int> area)
        {
            return ::testing::AssertionFailure() << describe (area) << " is not inside the picture of "
                                                 << image.getBounds().toString();
        }

        // Guards the scans below, which read pixels without a bounds check of their own. An empty
        // area is refused too: with 0 of 0 pixels matching, filledWith() would otherwise pass
        // without having looked at anything.
        bool inside (const juce::Image& image, juce::Rectangle<int> area)
        {
            return image.isValid() && ! area.isEmpty() && image.getBounds().contains (area);
        }

        // How many pixels of the area are the colour, and the first one that
        // is not.
        struct Count
        {
            int matching = 0, total = 0;
            // A negative x means that no other pixel was found yet; pixels of a picture start at
            // 0, so the mark cannot clash with a real position.
            juce::Point<int> firstOther { -1, -1 };
            juce::Colour firstOtherColour;
        };

        Count count (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
        {
            Count c;
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            // Row by row, so the first other pixel is the leftmost one of the topmost row that has
            // any.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto pixel = data.getPixelColour (x, y);
                    ++c.total;

                    if (distance (pixel, colour) <= tolerance)
                        ++c.matching;
                    else if (c.firstOther.x < 0)
                        c.firstOther = { x, y }, c.firstOtherColour = pixel;
                }

            return c;
        }

        // The most frequent colour, for a message that says what was there.
        juce::Colour commonest (const juce::Image& image, juce::Rectangle<int> area)
        {
            // Counts exact ARGB values without a tolerance, so the shades of a smooth edge or a
            // gradient are separate entries and a flat background easily wins.
            std::map<juce::uint32, int> seen;
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    ++seen[data.getPixelColour (x, y).getARGB()];

            // On a tie the first of the largest entries is taken, which is the lowest ARGB value
            // as the map is sorted by key.
            const auto most = std::max_element (seen.begin(), seen.end(),
                                                [] (const auto& a, const auto& b) { return a.second < b.second; });
            return most == seen.end() ? juce::Colour() : juce::Colour (most->first);
        }

        // Pixels of the two areas further apart than the tolerance.
        int differing (const juce::Image& a, juce::Rectangle<int> areaOfA, const juce::Image& b,
                       juce::Rectangle<int> areaOfB, int tolerance, juce::Point<int>& first)
        {
            // Both areas must be of one size and inside their pictures, as comparable() checks:
            // the loops take their extent from the first area and use it for both.
            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
            int n = 0;

            for (int y = 0; y < areaOfA.getHeight(); ++y)
                for (int x = 0; x < areaOfA.getWidth(); ++x)
                    if (distance (da.getPixelColour (areaOfA.getX() + x, areaOfA.getY() + y),
                                  db.getPixelColour (areaOfB.getX() + x, areaOfB.getY() + y)) > tolerance)
                    {
                        // Noted relative to the corner of the areas, since these may lie at
                        // different places; same() adds each corner again to read the two colours.
                        // It stays as it was when nothing differs.
                        if (n++ == 0)
                            first = { x, y };
                    }

            return n;
        }

        // Pixels of the area without a match in the other picture within
        // slack pixels, looked for both ways.
        int unmatched (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance, int slack,
                       juce::Point<int>& first)
        {
            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
            // Neighbours may lie outside the area but not outside either picture, so a region at
            // the edge of a picture is searched with fewer of them.
            const auto bounds = a.getBounds().getIntersection (b.getBounds());

            // Tries a square of 2 * slack + 1 pixels a side around the place: 1 pixel with slack
            // 0, 9 with slack 1, 25 with slack 2. The cost grows accordingly when nothing matches.
            const auto foundNear = [&] (const juce::Image::BitmapData& in, juce::Colour colour, int x, int y)
            {
                for (int dy = -slack; dy <= slack; ++dy)
                    for (int dx = -slack; dx <= slack; ++dx)
                        if (bounds.contains (x + dx, y + dy) && distance (in.getPixelColour (x + dx, y + dy), colour) <= tolerance)
                            return true;
                return false;
            };

            int n = 0;
            // One direction would miss things. With slack 1, take a single dot that only b has on
            // a plain ground: each pixel of a finds plain ground near it in b, and only the search
            // for the dot's colour in a fails. A place that fails both ways counts once.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (! foundNear (db, da.getPixelColour (x, y), x, y) || ! foundNear (da, db.getPixelColour (x, y), x, y))
                    {
                        if (n++ == 0)
                            first = { x, y };
                    }

            return n;
        }

        ::testing::AssertionResult comparable (const juce::Image& a, juce::Rectangle<int> areaOfA,
                                               const juce::Image& b, juce::Rectangle<int> areaOfB)
        {
            // Bounds come before sizes, so that an area outside its picture is reported as such
            // and not as a mismatch of sizes.
            if (! inside (a, areaOfA))
                return outside (a, areaOfA);
            if (! inside (b, areaOfB))
                return outside (b, areaOfB);
            if (areaOfA.getWidth() != areaOfB.getWidth() || areaOfA.getHeight() != areaOfB.getHeight())
                return ::testing::AssertionFailure() << "areas of different sizes: " << areaOfA.toString()
                                                     << " and " << areaOfB.toString();
            return ::testing::AssertionSuccess();
        }
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return distance (a, b) <= tolerance;
    }

    ::testing::AssertionResult filledWith (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        if (! inside (image, area))
            return outside (image, area);

        // Edges smoothed into the background count as other pixels, so the area should lie within
        // the fill.
        const auto c = count (image, area, colour, tolerance);

        if (c.matching == c.total)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << describe (area) << " is not filled with " << colour.toDisplayString (true)
                                             << ": " << (c.total - c.matching) << " of " << c.total << " pixels differ, the first at "
                                             << c.firstOther.toString() << " is " << c.firstOtherColour.toDisplayString (true);
    }

    ::testing::AssertionResult holdsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                                            int atLeast, int tolerance)
    {
        if (! inside (image, area))
            return outside (image, area);

        const auto c = count (image, area, colour, tolerance);

        // The area may hold anything else besides; only the number of matching pixels counts,
        // wherever they are.
        if (c.matching >= atLeast)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << describe (area) << " has " << c.matching << " pixels of "
                                             << colour.toDisplayString (true) << ", fewer than " << atLeast
                                             << "; mostly " << commonest (image, area).toDisplayString (true);
    }

    ::testing::AssertionResult lacksColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        if (! inside (image, area))
            return outside (image, area);

        const auto c = count (image, area, colour, tolerance);

        // A single pixel within the tolerance is enough to fail, so a wide tolerance makes this
        // check stricter, where it makes filledWith() more lenient.
        if (c.matching == 0)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << describe (area) << " has " << c.matching << " pixels of "
                                             << colour.toDisplayString (true);
    }

    ::testing::AssertionResult holdsText (const juce::Image& image, juce::Rectangle<int> area, juce::Colour textColour, int tolerance)
    {
        if (! inside (image, area))
            return outside (image, area);

        const auto c = count (image, area, textColour, tolerance);
        // A few stray pixels are not taken for writing.
        constexpr int fewestStrokePixels = 6;

        // Text leaves gaps, so an area mostly in its colour is a fill and not writing. Of 100
        // pixels, 6 to 74 may match; 75 are too many. An area of fewer than 10 pixels cannot pass:
        // with 9, the upper limit is 27 / 4 = 6, and 6 is not below it.
        if (c.matching >= fewestStrokePixels && c.matching < c.total * 3 / 4)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << describe (area) << " holds no text in " << textColour.toDisplayString (true)
                                             << ": " << c.matching << " of " << c.total << " pixels have that colour; mostly "
                                             << commonest (image, area).toDisplayString (true);
    }

    ::testing::AssertionResult same (const juce::Image& a, juce::Rectangle<int> areaOfA,
                                     const juce::Image& b, juce::Rectangle<int> areaOfB,
                                     int tolerance, int allowedPixels)
    {
        if (auto sized = comparable (a, areaOfA, b, areaOfB); ! sized)
            return sized;

        juce::Point<int> first;
        const auto n = differing (a, areaOfA, b, areaOfB, tolerance, first);

        // The tolerance says how far a pixel may be off before it counts, allowedPixels how many
        // may count.
        if (n <= allowedPixels)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << n << " pixels of " << areaOfA.toString() << " and " << areaOfB.toString()
                                             << " differ (" << allowedPixels << " allowed), the first at " << first.toString()
                                             << ": " << a.getPixelAt (areaOfA.getX() + first.x, areaOfA.getY() + first.y).toDisplayString (true)
                                             << " and " << b.getPixelAt (areaOfB.getX() + first.x, areaOfB.getY() + first.y).toDisplayString (true);
    }

    ::testing::AssertionResult differ (const juce::Image& a, juce::Rectangle<int> areaOfA,
                                       const juce::Image& b, juce::Rectangle<int> areaOfB,
                                       int atLeast, int tolerance)
    {
        if (auto sized = comparable (a, areaOfA, b, areaOfB); ! sized)
            return sized;

        juce::Point<int> first;
        const auto n = differing (a, areaOfA, b, areaOfB, tolerance, first);

        // Areas that cannot be compared have failed above already, so a wrong area does not pass
        // as a difference.
        if (n >= atLeast)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "only " << n << " pixels of " << areaOfA.toString() << " and "
                                             << areaOfB.toString() << " differ, fewer than " << atLeast;
    }

    ::testing::AssertionResult showsAsDrawn (const juce::Image& screen, juce::Component& component,
                                             int tolerance, int allowedPixels)
    {
        // Drawn in its window, over what lies behind it there.
        auto& window = *component.getTopLevelComponent();
        // The whole window is drawn, not the component alone, so that a component with transparent
        // parts has the same background as on the screen.
        const auto drawn = Rendering::renderComponent (window);
        // Screen coordinates serve as pixel positions in the first picture and window coordinates
        // in the second. The screen picture must therefore begin at the screen's (0, 0), and both
        // need one pixel per unit. The text added at the end names the component, whichever way
        // the comparison went.
        return same (screen, component.getScreenBounds(), drawn, window.getLocalArea (&component, component.getLocalBounds()),
                     tolerance, allowedPixels)
               << " (" << component.getName() << " at " << component.getScreenBounds().toString() << " on the screen)";
    }

    juce::Image difference (const juce::Image& a, const juce::Image& b)
    {
        // Covers both pictures when their sizes differ. At least one pixel each way is kept, as an
        // image without a size is not a valid one.
        const auto bounds = a.getBounds().getUnion (b.getBounds());
        juce::Image out (juce::Image::RGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true);
        const juce::Image::BitmapData d (out, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < out.getHeight(); ++y)
            for (int x = 0; x < out.getWidth(); ++x)
            {
                // Places that only one picture has are marked in red, as there is nothing to
                // subtract.
                if (! a.getBounds().contains (x, y) || ! b.getBounds().contains (x, y))
                {
                    d.setPixelColour (x, y, juce::Colours::red);
                    continue;
                }

                const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
                const auto scaled = [] (juce::uint8 p, juce::uint8 q)
                {
                    // Enlarged eight times to make faint differences visible: 4 becomes 32, and 32
                    // or more is capped at 255. Equal channels give 0, so equal pixels are black.
                    // The subtraction is done in int because it may go below zero.
                    return (juce::uint8) juce::jmin (255, 8 * std::abs ((int) p - (int) q));
                };
                d.setPixelColour (x, y, juce::Colour (scaled (pa.getRed(), pb.getRed()), scaled (pa.getGreen(), pb.getGreen()),
                                                      scaled (pa.getBlue(), pb.getBlue())));
            }

        return out;
    }

    ::testing::AssertionResult matchesReference (const juce::Image& picture, const juce::File& reference,
                                                 const std::vector<Region>& regions,
                                                 const juce::File& evidenceFolder, const juce::String& stem)
    {
        const auto expected = juce::ImageFileFormat::loadFrom (reference);
        // Collects the problems of all regions, so that one run tells everything that is off
        // instead of stopping at the first.
        juce::StringArray problems;

        // A reference that does not load or has another size ends the comparison before the
        // regions. After this, checking a region against the picture alone is enough, as the
        // reference has the same bounds.
        if (! expected.isValid())
            problems.add ("the reference " + reference.getFullPathName() + " does not load");
        else if (expected.getBounds() != picture.getBounds())
            problems.add ("the picture is " + picture.getBounds().toString() + ", the reference "
                          + expected.getBounds().toString());
        else
            for (const auto& region : regions)
            {
                if (! inside (picture, region.area))
                {
                    problems.add (juce::String (region.name) + ": " + describe (region.area) + " is outside the picture");
                    continue;
                }

                juce::Point<int> at;
                const auto n = unmatched (picture, expected, region.area, region.tolerance, region.slack, at);
                // Rounded down: a share of 0.01 of a region of 25 x 10 is 2.5 pixels, so 2 are
                // allowed and a third fails. In a small region a small share allows none.
                const auto allowed = (int) (region.allowedShare * (float) (region.area.getWidth() * region.area.getHeight()));

                if (n > allowed)
                {
                    problems.add (juce::String (region.name) + ": " + juce::String (n) + " pixels differ by more than "
                                  + juce::String (region.tolerance) + " (" + juce::String (allowed) + " allowed), the first at "
                                  + at.toString() + ": " + picture.getPixelAt (at.x, at.y).toDisplayString (true)
                                  + " instead of " + expected.getPixelAt (at.x, at.y).toDisplayString (true));
                }
            }

        // A match leaves no files behind; the evidence is written for failures only.
        if (problems.isEmpty())
            return ::testing::AssertionSuccess();

        evidenceFolder.createDirectory();
        const auto seen = evidenceFolder.getChildFile (stem + "-seen.png");
        const auto diff = evidenceFolder.getChildFile (stem + "-difference.png");
        const auto wroteSeen = Rendering::writePng (picture, seen);
        // With a reference of another size the difference can still be drawn. Without any, a
        // failed result stands in, so its message lands in the report below.
        const auto wroteDiff = expected.isValid() ? Rendering::writePng (difference (picture, expected), diff)
                                                  : juce::Result::fail ("no reference to compare with");

        // Where a picture could not be written, the reason takes the place of its path, and the
        // problems themselves are still told.
        return ::testing::AssertionFailure() << problems.joinIntoString ("\n") << "\nthe picture: "
                                             << (wroteSeen.wasOk() ? seen.getFullPathName() : wroteSeen.getErrorMessage())
                                             << "\nthe differences: "
                                             << (wroteDiff.wasOk() ? diff.getFullPathName() : wroteDiff.getErrorMessage());
    }
}
