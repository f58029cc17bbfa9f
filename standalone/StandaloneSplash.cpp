/*
 * Paints the start-up picture into a new image from back to front: panel, logo, texts and bar,
 * each at fixed coordinates.
 */
#include "standalone/StandaloneSplash.h"

namespace StandaloneSplash
{
juce::Image createSplashImage (const juce::String& applicationName, const juce::String& version, const juce::Image& logo)
{
    // The final true clears the image to transparent, so the 8-pixel margin and the area outside
    // the rounded corners stay see-through.
    juce::Image image (juce::Image::ARGB, 500, 210, true);
    juce::Graphics g (image);

    const auto area = image.getBounds().reduced (8).toFloat();
    g.setColour (juce::Colour (0xff1d2230));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (juce::Colour (0xff566072));
    g.drawRoundedRectangle (area, 12.0f, 1.0f);

    // Without a valid logo its square stays empty; the texts keep their places from x 120 on.
    if (logo.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (logo, juce::Rectangle<float> (32.0f, 32.0f, 68.0f, 68.0f), juce::RectanglePlacement::centred);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (27.0f, juce::Font::bold));
    g.drawText (applicationName, juce::Rectangle<int> (120, 37, 336, 38), juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xffd3d3d3));
    g.setFont (juce::Font (15.0f));
    g.drawText ("Version " + version, juce::Rectangle<int> (121, 75, 335, 24), juce::Justification::centredLeft, false);

    const juce::Rectangle<float> track (38.0f, 117.0f, 424.0f, 3.0f);
    g.setColour (juce::Colour (0xffe67e22));
    g.fillRoundedRectangle (track, 1.5f);
    {
        // The clip gives the blue part the track's rounded left end; 106 of 424 pixels is the
        // quarter. Leaving the block restores the clip, without which the text below would be cut
        // away.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path shape;
        shape.addRoundedRectangle (track, 1.5f);
        g.reduceClipRegion (shape);
        g.setColour (juce::Colour (0xff3f8ad8));
        g.fillRect (juce::Rectangle<float> (38.0f, 117.0f, 106.0f, 3.0f));
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f));
    g.drawText ("Loading last session...", juce::Rectangle<int> (38, 137, 424, 28), juce::Justification::centred, false);
    return image;
}
}
