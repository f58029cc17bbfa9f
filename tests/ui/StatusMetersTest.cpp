// The status bar's level meters, checked on the rendered pixels of the real
// component over a real processor whose engine meters were driven by blocks.

#include "engine/PluginProcessor.h"
#include "support/Rendering.h"
#include "support/RepaintRecorder.h"
#include "ui/StatusMetersComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The status bar's size for the meters. Inset by 4 the area is 142 wide;
    // after the 24 px label each bar starts at x 28 and is 118 wide, with
    // 116 px of fill inside its outline (x 29 to 144).
    constexpr int metersWidth = 150, metersHeight = 24;
    constexpr int barX = 28, barWidth = 118;
    constexpr int barFillX = barX + 1, fillSpan = barWidth - 2;
    constexpr int inBarY = 4, outBarY = 14;

    const juce::Colour statusBar (0xff0f3460);
    const juce::Colour darkBar = statusBar.darker (0.35f);
    const juce::Colour outline = darkBar.overlaidWith (juce::Colours::white.withAlpha (0.18f));

    ::testing::AssertionResult nearOpaque (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };

        if (diff (actual.getRed(), expected.getRed()) <= tolerance && diff (actual.getGreen(), expected.getGreen()) <= tolerance
            && diff (actual.getBlue(), expected.getBlue()) <= tolerance && actual.getAlpha() == 0xff)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }

    // Each channel strictly between those of the two ends of a gradient segment.
    ::testing::AssertionResult between (juce::Colour actual, juce::Colour a, juce::Colour b)
    {
        const auto inside = [] (juce::uint8 c, juce::uint8 x, juce::uint8 y) { return juce::jmin (x, y) < c && c < juce::jmax (x, y); };

        if (inside (actual.getRed(), a.getRed(), b.getRed()) && inside (actual.getGreen(), a.getGreen(), b.getGreen())
            && inside (actual.getBlue(), a.getBlue(), b.getBlue()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not between " << a.toDisplayString (true)
                                             << " and " << b.toDisplayString (true);
    }

    // Runs blocks of constant levels through the engine's meters until they
    // have followed them all the way.
    void driveMeters (PluginCore& core, float inLeft, float inRight, float outLeft, float outRight)
    {
        juce::AudioBuffer<float> input (2, 64), output (2, 64);
        input.clear();
        output.clear();
        juce::FloatVectorOperations::fill (input.getWritePointer (0), inLeft, 64);
        juce::FloatVectorOperations::fill (input.getWritePointer (1), inRight, 64);
        juce::FloatVectorOperations::fill (output.getWritePointer (0), outLeft, 64);
        juce::FloatVectorOperations::fill (output.getWritePointer (1), outRight, 64);

        for (int i = 0; i < 200; ++i)
            core.updateMeters (input, output);
    }

    struct Meters
    {
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::standalone };
        StatusMetersComponent component { processor };

        Meters() { component.setSize (metersWidth, metersHeight); }

        juce::Image render() { return Rendering::renderComponent (component); }
    };

    // The filled pixels of a bar's fill row: how many in a row from the
    // bar's inner left edge, with every pixel after them the dark bar.
    int fillWidthOf (const juce::Image& image, int y)
    {
        int filled = 0;

        while (filled < fillSpan && ! nearOpaque (image.getPixelAt (barFillX + filled, y), darkBar))
            ++filled;

        for (int x = barFillX + filled; x < barFillX + fillSpan; ++x)
            EXPECT_TRUE (nearOpaque (image.getPixelAt (x, y), darkBar)) << "stray fill at x " << x << ", y " << y;

        return filled;
    }
}

TEST (StatusMeters, FillWidthFollowsTheLouderChannelClampedAndRounded)
{
    struct Case
    {
        const char* name;
        float inLeft, inRight, outLeft, outRight;
        int inFill, outFill;
    };

    const Case cases[] = {
        { "silence", 0.0f, 0.0f, 0.0f, 0.0f, 0, 0 },
        { "half scale", 0.5f, 0.5f, 0.5f, 0.5f, 58, 58 },
        { "full scale", 1.0f, 1.0f, 1.0f, 1.0f, 116, 116 },
        { "above full scale", 1.3f, 1.3f, 1.3f, 1.3f, 116, 116 },
        { "louder right in, louder left out", 0.2f, 0.9f, 0.9f, 0.2f, 104, 104 },
        { "half a pixel rounds away from zero", 0.125f, 0.125f, 0.125f, 0.0f, 15, 15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Meters meters;
        auto& core = meters.processor.getPluginCore();
        driveMeters (core, c.inLeft, c.inRight, c.outLeft, c.outRight);
        ASSERT_EQ (core.getInputMeterLeft(), c.inLeft);
        ASSERT_EQ (core.getInputMeterRight(), c.inRight);
        ASSERT_EQ (core.getOutputMeterLeft(), c.outLeft);
        ASSERT_EQ (core.getOutputMeterRight(), c.outRight);

        const auto image = meters.render();

        for (const auto [barY, expected] : { std::pair { inBarY, c.inFill }, std::pair { outBarY, c.outFill } })
        {
            SCOPED_TRACE (barY == inBarY ? "IN" : "OUT");

            // The fill is 4 px high, inside the outline; nothing of it
            // reaches the outline or beyond the bar.
            for (int y = barY + 1; y <= barY + 4; ++y)
            {
                EXPECT_EQ (fillWidthOf (image, y), expected) << "y " << y;
                EXPECT_TRUE (nearOpaque (image.getPixelAt (barX + barWidth - 1, y), outline)) << "right outline, y " << y;
                EXPECT_TRUE (nearOpaque (image.getPixelAt (barX + barWidth, y), statusBar)) << "right of the bar, y " << y;
            }

            for (const auto y : { barY, barY + 5 })
                for (int x = barFillX; x < barFillX + fillSpan; x += 5)
                    EXPECT_TRUE (nearOpaque (image.getPixelAt (x, y), outline)) << "outline at x " << x << ", y " << y;
        }
    }
}

TEST (StatusMeters, RowsSitAtTheirPlacesInTheStatusBar)
{
    Meters meters;
    const auto image = meters.render();

    struct Point
    {
        const char* what;
        int x, y;
        juce::Colour expected;
    };

    const Point points[] = {
        { "IN bar top left", barX, inBarY, outline },
        { "IN bar bottom right", barX + barWidth - 1, inBarY + 5, outline },
        { "IN bar inside", barFillX, inBarY + 1, darkBar },
        { "IN bar inside, bottom right", barFillX + fillSpan - 1, inBarY + 4, darkBar },
        { "above the IN bar", barX + 40, inBarY - 1, statusBar },
        { "between the bars", barX + 40, inBarY + 6, statusBar },
        { "between the bars, lowest", barX + 40, outBarY - 1, statusBar },
        { "OUT bar top left", barX, outBarY, outline },
        { "OUT bar bottom right", barX + barWidth - 1, outBarY + 5, outline },
        { "OUT bar inside", barFillX, outBarY + 1, darkBar },
        { "below the OUT bar", barX + 40, outBarY + 6, statusBar },
        { "bottom edge", barX + 40, metersHeight - 1, statusBar },
        { "right of the bars", metersWidth - 4, inBarY + 2, statusBar },
        { "right edge", metersWidth - 1, outBarY + 2, statusBar },
        { "top edge", barX + 40, 0, statusBar },
    };

    for (const auto& p : points)
        EXPECT_TRUE (nearOpaque (image.getPixelAt (p.x, p.y), p.expected)) << p.what << " (" << p.x << ", " << p.y << ")";
}

TEST (StatusMeters, FullBarRunsFromGreenThroughYellowToRed)
{
    Meters meters;
    driveMeters (meters.processor.getPluginCore(), 1.0f, 1.0f, 1.0f, 1.0f);
    const auto image = meters.render();

    for (const auto barY : { inBarY, outBarY })
    {
        SCOPED_TRACE (barY == inBarY ? "IN" : "OUT");
        const auto y = barY + 2;

        EXPECT_TRUE (nearOpaque (image.getPixelAt (barFillX, y), juce::Colour (0xff42d96b))) << "start";
        EXPECT_TRUE (between (image.getPixelAt (barFillX + (int) std::lround (0.6 * fillSpan), y), juce::Colour (0xff42d96b),
                              juce::Colour (0xffe6e64a)))
            << "at 60 %";
        EXPECT_TRUE (nearOpaque (image.getPixelAt (barFillX + fillSpan - 1, y), juce::Colour (0xffff3b3b))) << "last filled pixel";
    }
}

// Silence and a steady level cost no painting: the 24 Hz look at the meters
// asks for a repaint only when a bar's drawn fill changes, and then for that
// bar alone.
TEST (StatusMeters, ABarIsRepaintedOnlyWhenItsDrawnFillChanges)
{
    Meters meters;
    meters.component.setVisible (true);
    auto& repaints = RepaintRecorder::install (meters.component);
    auto& core = meters.processor.getPluginCore();
    const juce::Rectangle<int> inRow (4, inBarY, metersWidth - 8, 7), outRow (4, outBarY, metersWidth - 8, 7);

    // What is painted now is what the bars show.
    const auto painted = [&]
    {
        meters.render();
        repaints.areas.clear();
    };

    painted();
    EXPECT_FALSE (repaints.waitForRepaint (400)) << "silence was repainted";

    driveMeters (core, 0.5f, 0.5f, 0.0f, 0.0f);
    ASSERT_TRUE (repaints.waitForRepaint (3000)) << "a new level was not drawn";
    EXPECT_TRUE (repaints.anyTouches (inRow));
    EXPECT_FALSE (repaints.anyTouches (outRow)) << "the silent OUT bar was repainted";

    painted();
    EXPECT_FALSE (repaints.waitForRepaint (400)) << "a steady level was repainted";

    // 116 x 0.501 still rounds to the 58 px drawn.
    driveMeters (core, 0.501f, 0.501f, 0.0f, 0.0f);
    EXPECT_FALSE (repaints.waitForRepaint (400)) << "a level that moves the fill by no pixel was repainted";

    driveMeters (core, 0.0f, 0.0f, 0.0f, 0.5f);
    ASSERT_TRUE (repaints.waitForRepaint (3000)) << "the fall to silence and the new OUT level were not drawn";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (repaints.anyTouches (inRow));
    EXPECT_TRUE (repaints.anyTouches (outRow));
}
