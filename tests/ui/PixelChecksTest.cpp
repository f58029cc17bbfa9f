// The region checks the picture tests rely on: each passes on what it looks
// for and fails on the near misses a fault makes.

#include "support/PixelChecks.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // These tests try the pixel checks on a small drawn picture whose contents are known to the
    // pixel, so that each check is seen both to pass and to fail. The first test runs the region
    // checks against one picture and a table of expected outcomes. The second saves that picture
    // as a reference file, alters or shifts copies of it, and follows which regions are reported
    // and which evidence images are written. Both depend on the layout that sample() draws.
    const juce::Colour ground (0xff1e2430), ink (0xffd3d3d3), block (0xff0f3460);

    // A grey ground, a word in light grey at the left, a blue block at the right.
    juce::Image sample()
    {
        // Draws a new picture on each call. That matters because copies of a juce::Image share
        // their pixels, so drawing into one shared sample would change the others too.
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        g.fillAll (ground);
        g.setColour (ink);
        g.setFont (juce::Font (14.0f));
        g.drawText ("Status", 4, 0, 90, 40, juce::Justification::centredLeft, false);
        g.setColour (block);
        // Covers x 120 to 179 and y 10 to 29, which is 60 * 20 = 1200 pixels. The counts and areas
        // in the tests rest on these numbers.
        g.fillRect (120, 10, 60, 20);
        return image;
    }
}

TEST (PixelChecks, EachCheckPassesOnWhatItSeeksAndFailsOnANearMiss)
{
    const auto image = sample();
    // The gap runs from x 100 to 117, between the word's area and the block, so it holds nothing
    // but ground.
    const juce::Rectangle<int> word (0, 0, 100, 40), blockArea (120, 10, 60, 20), empty (100, 0, 18, 40);
    const auto shifted = juce::Colour (0xff0f3470); // the block's blue, off by 16

    // The checks run while the table is being built; "passes" is the outcome expected of each.
    struct Case { const char* what; ::testing::AssertionResult result; bool passes; };
    // The limits are taken exactly: the block has 1200 pixels, so asking for 1200 passes and 1201
    // fails. The areas compared as equal ground are both 18 by 8, one in the gap and one starting
    // at y 32, below the block's last row at 29. The area at x 190 is 20 wide and so runs past the
    // picture's width of 200.
    const Case cases[] {
        { "the block is filled with its blue", PixelChecks::filledWith (image, blockArea, block), true },
        { "nor with a blue 16 off", PixelChecks::filledWith (image, blockArea, shifted), false },
        { "one pixel wider takes in the ground", PixelChecks::filledWith (image, blockArea.expanded (1, 0), block), false },
        { "the row holds the block's blue", PixelChecks::holdsColour (image, { 0, 0, 200, 40 }, block, 1200), true },
        { "but not more of it than there is", PixelChecks::holdsColour (image, { 0, 0, 200, 40 }, block, 1201), false },
        { "the gap lacks the ink", PixelChecks::lacksColour (image, empty, ink), true },
        { "the word's area does not", PixelChecks::lacksColour (image, word, ink), false },
        { "the word is text in its grey", PixelChecks::holdsText (image, word, ink), true },
        { "the gap holds no text", PixelChecks::holdsText (image, empty, ink), false },
        { "a filled block is no text", PixelChecks::holdsText (image, blockArea, block), false },
        { "nor text of another colour", PixelChecks::holdsText (image, word, juce::Colours::red), false },
        { "an area is the same as itself", PixelChecks::same (image, word, image, word), true },
        { "the gap is the same as the ground below the block",
          PixelChecks::same (image, { 100, 0, 18, 8 }, image, { 150, 32, 18, 8 }), true },
        { "the word is not the same as the gap beside it", PixelChecks::same (image, { 0, 0, 18, 40 }, image, empty), false },
        { "the word and the gap differ", PixelChecks::differ (image, { 0, 0, 18, 40 }, image, empty), true },
        { "the gap and the ground do not", PixelChecks::differ (image, { 100, 0, 18, 8 }, image, { 150, 32, 18, 8 }), false },
        { "areas of other sizes are not compared", PixelChecks::same (image, word, image, empty), false },
        { "an area outside the picture fails", PixelChecks::filledWith (image, { 190, 0, 20, 10 }, ground), false },
        { "so does no picture", PixelChecks::holdsColour ({}, { 0, 0, 4, 4 }, ground), false },
    };

    // The check's own message is printed too, so an unexpected result explains itself.
    for (const auto& c : cases)
        EXPECT_EQ ((bool) c.result, c.passes) << c.what << ": " << c.result.message();
}

// A reference that differs in a region fails in that region only, and
// leaves the picture and its differences for a person to look at.
TEST (PixelChecks, AReferenceMismatchNamesTheRegionAndWritesTheDifference)
{
    TestHelpers::TemporaryFolder folder;
    const auto referenceFile = folder.get().getChildFile ("reference.png");
    auto picture = sample();
    {
        // The inner scope closes the stream, so the file is complete before it is read back as the
        // reference.
        juce::FileOutputStream out (referenceFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // The last number is the share of a region that may differ: 0.01 of the block's 100 * 40
    // pixels allows 40, while the word may not differ at all. The number before it is the slack in
    // pixels.
    const std::vector<PixelChecks::Region> regions { { "word", { 0, 0, 100, 40 }, 8, 0, 0.0f },
                                                     { "block", { 100, 0, 100, 40 }, 8, 0, 0.01f } };
    const auto evidence = folder.get().getChildFile ("evidence");
    EXPECT_TRUE (PixelChecks::matchesReference (picture, referenceFile, regions, evidence, "sample"));
    EXPECT_FALSE (evidence.exists()) << "nothing is written for a match";

    // The block drawn 4 px further right: 80 pixels change, more than the 40 allowed.
    {
        // Moves the block by painting only its edges: a strip 4 by 20 on the left turns to ground
        // and one on the right turns blue. That makes 80 + 80 = 160 differing pixels, the number
        // expected in the message.
        juce::Graphics g (picture);
        g.setColour (ground);
        g.fillRect (120, 10, 4, 20);
        g.setColour (block);
        g.fillRect (180, 10, 4, 20);
    }

    const auto result = PixelChecks::matchesReference (picture, referenceFile, regions, evidence, "sample");
    ASSERT_FALSE (result);
    EXPECT_TRUE (juce::String (result.message()).contains ("block: 160 pixels differ")) << result.message();
    EXPECT_FALSE (juce::String (result.message()).contains ("word:")) << result.message();

    const auto difference = juce::ImageFileFormat::loadFrom (evidence.getChildFile ("sample-difference.png"));
    ASSERT_TRUE (difference.isValid());
    // Matching pixels are black in the difference image, so the word's region is black throughout,
    // while the strip the block left has no black pixel in it.
    EXPECT_TRUE (PixelChecks::filledWith (difference, { 0, 0, 100, 40 }, juce::Colours::black));
    EXPECT_TRUE (PixelChecks::lacksColour (difference, { 120, 10, 4, 20 }, juce::Colours::black));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (evidence.getChildFile ("sample-seen.png")).isValid());

    // With a pixel of slack the word may move by one, but not by two, and a
    // line one pixel thin that went is missed.
    const auto shifted = [] (int dx)
    {
        juce::Image moved (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (moved);
        // The ground is filled first, so the columns uncovered by the shift look like background
        // and do not count as a difference of their own.
        g.fillAll (ground);
        g.drawImageAt (sample(), dx, 0);
        return moved;
    };
    const std::vector<PixelChecks::Region> wordWithSlack { { "word", { 4, 0, 90, 40 }, 8, 1, 0.0f } };
    EXPECT_TRUE (PixelChecks::matchesReference (shifted (1), referenceFile, wordWithSlack, evidence, "by-one"));
    EXPECT_FALSE (PixelChecks::matchesReference (shifted (2), referenceFile, wordWithSlack, evidence, "by-two"));
    // The same shift by one that passed above fails with the slack set to 0, so it was the slack
    // that let it through.
    EXPECT_FALSE (PixelChecks::matchesReference (shifted (1), referenceFile, { { "word", { 4, 0, 90, 40 }, 8, 0, 0.0f } }, evidence, "no-slack"));
    {
        auto lined = sample();
        juce::Graphics g (lined);
        g.setColour (block);
        // The line lies inside the word's region, below the text, on a single row.
        g.fillRect (10, 36, 80, 1);
        // A FileOutputStream appends to a file that exists, so without this the new PNG would land
        // behind the old one's data.
        ASSERT_TRUE (referenceFile.deleteFile());
        juce::FileOutputStream out (referenceFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (lined, out));
    }
    // The line is now in the reference only. One pixel of slack must not hide it, although it is
    // just one pixel thick.
    EXPECT_FALSE (PixelChecks::matchesReference (sample(), referenceFile, wordWithSlack, evidence, "line-gone"));

    // A reference that is not there fails too.
    EXPECT_FALSE (PixelChecks::matchesReference (picture, folder.get().getChildFile ("none.png"), regions, evidence, "none"));
}
