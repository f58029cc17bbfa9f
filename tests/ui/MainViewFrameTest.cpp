// The main window's frame (menu row, toolbar, tab band, status bar) at
// 800 x 500, compared with a kept picture of it, region by region.
//
// The session is fixed: no plug-in, two empty tabs, the second selected, a
// status text of the test's own, the clock stopped. To make the picture
// anew after a deliberate change of the look, run
//   SVI_WRITE_REFERENCE=1 build/tests/svi_ui_tests --gtest_filter='MainViewFrame.*'
// under xvfb-run, look at tests/ui/reference/main-frame.png and commit it.

#include "support/EditorFixture.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    const juce::File reference = juce::File (SVI_UI_REFERENCE_DIR).getChildFile ("main-frame.png");

    // Text and icons may move by a pixel when the fonts render a little
    // differently, and a few of their pixels change; everything else keeps
    // its place and colour.
    const std::vector<PixelChecks::Region> frameRegions {
        { "menu row",   { 0, 0, 800, 24 },   6, 1, 0.005f },
        { "toolbar",    { 0, 24, 800, 28 },  6, 1, 0.005f },
        { "tab band",   { 0, 52, 800, 34 },  6, 1, 0.005f },
        { "status bar", { 0, 476, 800, 24 }, 6, 1, 0.005f },
    };

    bool writingAReference()
    {
        return juce::SystemStats::getEnvironmentVariable ("SVI_WRITE_REFERENCE", {}).isNotEmpty();
    }
}

TEST (MainViewFrame, MatchesTheKeptPictureRegionByRegion)
{
    TestHelpers::EditorFixture f;
    f.view().newTab();
    f.view().showStatusMessage ("Frame reference");
    f.editor->setSize (800, 500);
    f.settle();

    const auto picture = Rendering::renderComponent (*f.editor);
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (800, 500));

    if (writingAReference())
    {
        ASSERT_TRUE (Rendering::writePng (picture, reference).wasOk()) << reference.getFullPathName();
        std::cout << "wrote a new reference: " << reference.getFullPathName() << std::endl;
    }

    const auto evidence = Rendering::artifactFolder (juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (PixelChecks::matchesReference (picture, reference, frameRegions, evidence, "main-frame"));
}
