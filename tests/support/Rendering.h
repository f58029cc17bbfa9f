#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Pictures of what a test drew, for checking pixels and for people to look
// at. PNGs go to the folder named by SVI_TEST_ARTIFACTS when it is set (so a
// run can keep them), else to the folder the test gives (its temporary one).
namespace Rendering
{
    // The component as it draws itself, children included, at scale 1.
    juce::Image renderComponent (juce::Component& component);

    // The folder PNGs go to: SVI_TEST_ARTIFACTS (made when missing) when
    // set, else the given one.
    juce::File artifactFolder (const juce::File& fallbackFolder);

    // Writes the image as a PNG file, replacing one of that name.
    juce::Result writePng (const juce::Image& image, const juce::File& file);

    // Renders the component and writes it as fileName in the artifact folder;
    // the file written, or a failure.
    juce::Result writeComponentPng (juce::Component& component, const juce::String& fileName,
                                    const juce::File& fallbackFolder, juce::File& written);

    // The whole X screen, native windows of other programs and hosted
    // editors included (a component snapshot shows neither), as a PNG taken
    // by ImageMagick's import.
    juce::Result captureScreen (const juce::File& file);

    // The same, read back from a temporary file: the picture to check (and
    // to keep with keepPicture).
    juce::Result captureScreen (juce::Image& picture);

    // Keeps a picture a test checked: in the artifact folder when the run
    // keeps its artifacts, else only once the test has failed (in the test's
    // temporary folder, as evidence), and says where.
    void keepPicture (const juce::Image& image, const juce::String& fileName);
}
