/*
 * Shows two levels as bars while painting as little as it can. The timer turns each level into a
 * fill in whole pixels and asks for a repaint of a row when that differs from the fill last drawn.
 * Timer and paint share getRows and fillWidthOf, so both must keep using them or the comparison
 * loses its meaning.
 */
#include "StatusMetersComponent.h"

#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
    const juce::Colour statusBarColour (0xff0f3460);
}

StatusMetersComponent::StatusMetersComponent (SelvaranPluginProcessor& p)
    : processor (p)
{
    startTimerHz (24);
}

StatusMetersComponent::~StatusMetersComponent()
{
    stopTimer();
}

// The two rows need 25 px of height: margins of 4, rows of 7 and a gap of 3. In a lower component
// the rows shrink, down to nothing.
StatusMetersComponent::Rows StatusMetersComponent::getRows() const
{
    auto r = getLocalBounds().reduced (4);
    const auto inRow = r.removeFromTop (7);
    r.removeFromTop (3);
    return { inRow, r.removeFromTop (7) };
}

// The bar's fill in pixels: within 0..1, a value that is no number as
// silence; rounded half away from zero (the framework's rounding goes to
// even).
int StatusMetersComponent::fillWidthOf (juce::Rectangle<int> row, float level)
{
    // The 24 px label column must match drawMeterBar's. Two more pixels go to the bar's outline: a
    // row 100 px wide leaves 74, so a level of 0.5 fills 37.
    const auto w = row.getWidth() - juce::jmin (row.getWidth(), 24);
    const auto clamped = level > 0.0f ? juce::jmin (level, 1.0f) : 0.0f;
    return (int) std::lround ((double) juce::jmax (0, w - 2) * (double) clamped);
}

float StatusMetersComponent::inputLevel() const
{
    const auto& core = processor.getPluginCore();
    return juce::jmax (core.getInputMeterLeft(), core.getInputMeterRight());
}

float StatusMetersComponent::outputLevel() const
{
    const auto& core = processor.getPluginCore();
    return juce::jmax (core.getOutputMeterLeft(), core.getOutputMeterRight());
}

void StatusMetersComponent::timerCallback()
{
    const auto rows = getRows();

    // The starting value of -1 equals no fill, so the first tick asks for a repaint of both rows.
    if (fillWidthOf (rows.in, inputLevel()) != drawnInFill)
        repaint (rows.in);

    if (fillWidthOf (rows.out, outputLevel()) != drawnOutFill)
        repaint (rows.out);
}

void StatusMetersComponent::paint (juce::Graphics& g)
{
    g.fillAll (statusBarColour);

    const auto rows = getRows();
    // The levels are read afresh and may differ from those the timer saw, so what is recorded is
    // the fill drawn here.
    const auto inFill = fillWidthOf (rows.in, inputLevel()), outFill = fillWidthOf (rows.out, outputLevel());

    // A paint clipped to one row leaves the other's pixels as they were.
    if (g.clipRegionIntersects (rows.in))
        drawnInFill = inFill;
    if (g.clipRegionIntersects (rows.out))
        drawnOutFill = outFill;

    drawMeterBar (g, rows.in, "IN", inFill);
    drawMeterBar (g, rows.out, "OUT", outFill);
}

void StatusMetersComponent::drawMeterBar (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label,
                                                     int fillWidth)
{
    const auto labelWidth = juce::jmin (area.getWidth(), 24);

    g.setColour (juce::Colour (0xffd3d3d3).withAlpha (0.85f));
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText (label, area.withWidth (labelWidth), juce::Justification::centredLeft, true);

    const auto x = area.getX() + labelWidth;
    const auto w = area.getWidth() - labelWidth;
    const auto y = area.getY() + (area.getHeight() - 6) / 2;

    g.setColour (statusBarColour.darker (0.35f));
    g.fillRect (x, y, w, 6);

    if (fillWidth > 0)
    {
        const auto startX = (float) (x + 1);
        // Keeps the gradient's end from falling left of its start in a very narrow bar.
        const auto endX = w < 3 ? startX : (float) (x + w - 1);
        const auto midY = (float) (y + 3);

        // The gradient spans the whole bar and not just the fill, so a colour stands for a level:
        // a half-full bar is all green, since yellow is reached only at 0.72.
        juce::ColourGradient gradient (juce::Colour (0xff42d96b), startX, midY, juce::Colour (0xffff3b3b), endX, midY, false);
        // Drops the two colours given to the constructor, so that the stops below are the whole
        // list.
        gradient.clearColours();
        gradient.addColour (0.0, juce::Colour (0xff42d96b));
        gradient.addColour (0.55, juce::Colour (0xff42d96b));
        gradient.addColour (0.72, juce::Colour (0xffe6e64a));
        gradient.addColour (0.84, juce::Colour (0xffffb347));
        gradient.addColour (0.92, juce::Colour (0xffff7a3a));
        gradient.addColour (0.97, juce::Colour (0xffff4a3a));
        gradient.addColour (1.0, juce::Colour (0xffff3b3b));

        g.setGradientFill (gradient);
        g.fillRect (x + 1, y + 1, fillWidth, 4);
    }

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawRect (x, y, w, 6, 1);
}
