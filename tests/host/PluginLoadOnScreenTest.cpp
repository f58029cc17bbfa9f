// A user's first steps on the virtual display: a click on "Click to Load
// Plugin..." opens the chooser (scripted here) and the test synth's editor
// appears in its tab; a click on "+" adds a second, empty tab. The screen
// shows both.

#include "support/EditorFixture.h"
#include "support/RealInput.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

TEST (PluginLoadOnScreen, ChooserLoadShowsTheSynthThenPlusAddsASecondTab)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable())
        << "needs a display with the X test extension";
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);

    TestHelpers::EditorFixture f;
    auto& services = f.services;
    auto& editor = f.editor;
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    RealInput::settle (300);

    auto access = f.access();
    auto& core = f.core();
    // The test synth's editor fills itself with this.
    const juce::Colour synthFill (0xff20303a);

    ASSERT_TRUE (access.loadPluginButton().isShowing());
    services.chooser.results = { { juce::File (SVI_TEST_SYNTH_VST3) } };
    RealInput::clickOn (access.loadPluginButton(), 1);

    for (int waited = 0; waited < 3000 && access.hostedEditorContainer().getEditor() == nullptr; waited += 50)
        RealInput::settle (50);
    RealInput::settle (400);

    ASSERT_EQ (services.chooser.requests.size(), 1u);
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (core.getTab (0)->instance->getName(), "SviTestSynth");
    ASSERT_EQ (access.tabBar().getTabButtons().size(), 1);
    EXPECT_EQ (access.tabBar().getTabButtons()[0]->getButtonText(), "SviTestSynth");
    EXPECT_EQ (access.tabBar().getTabButtons()[0]->getType(), 1); // a synth tab
    EXPECT_FALSE (access.loadPluginButton().isVisible());
    {
        // On the screen: the synth's own editor (a native window, which no
        // snapshot shows) fills its place, and the tab shows as drawn.
        juce::Image screen;
        ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
        const auto editorArea = access.hostedEditorContainer().getEditor()->getScreenBounds();
        EXPECT_TRUE (PixelChecks::holdsColour (screen, editorArea, synthFill, editorArea.getWidth() * editorArea.getHeight() / 2));
        EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, *access.tabBar().getTabButtons()[0]));
        Rendering::keepPicture (screen, "plug-in loaded through the chooser.png");
    }

    RealInput::clickOn (access.tabBar().getAddTabButton(), 1);
    for (int waited = 0; waited < 2000 && core.getNumTabs() < 2; waited += 50)
        RealInput::settle (50);
    RealInput::settle (300);

    ASSERT_EQ (core.getNumTabs(), 2);
    EXPECT_EQ (core.getSelectedTabIndex(), 1);
    ASSERT_EQ (access.tabBar().getTabButtons().size(), 2);
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_TRUE (access.loadPluginButton().isShowing());
    {
        // The empty tab's button in place of the editor, which has gone.
        juce::Image screen;
        ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
        EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, access.loadPluginButton()));
        EXPECT_TRUE (PixelChecks::lacksColour (screen, access.hostedEditorContainer().getScreenBounds(), synthFill));
        EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, *access.tabBar().getTabButtons()[1]));
        Rendering::keepPicture (screen, "second tab after plus.png");
    }

    f.processor.editorBeingDeleted (editor.get());
    editor.reset();
    RealInput::settle (50);
}
