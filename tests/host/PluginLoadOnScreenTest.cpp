// A user's first steps on the virtual display: a click on "Click to Load
// Plugin..." opens the chooser (scripted here) and the test synth's editor
// appears in its tab; a click on "+" adds a second, empty tab. Screenshots
// of both are kept for people to look at.

#include "support/EditorFixture.h"
#include "support/RealInput.h"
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
    TestHelpers::TemporaryFolder pictures;
    const auto shots = Rendering::artifactFolder (pictures.get());

    ASSERT_TRUE (access.loadPluginButton().isShowing());
    services.chooser.results = { { juce::File (SVI_TEST_SYNTH_VST3) } };
    RealInput::clickOn (access.loadPluginButton(), 1);

    for (int waited = 0; waited < 3000 && access.hostedEditor() == nullptr; waited += 50)
        RealInput::settle (50);
    RealInput::settle (400);

    ASSERT_EQ (services.chooser.requests.size(), 1u);
    ASSERT_NE (access.hostedEditor(), nullptr);
    EXPECT_EQ (core.getTab (0)->instance->getName(), "SviTestSynth");
    ASSERT_EQ (access.tabs().size(), 1);
    EXPECT_EQ (access.tabs()[0]->getButtonText(), "SviTestSynth");
    EXPECT_EQ (access.tabs()[0]->getType(), 1); // a synth tab
    EXPECT_FALSE (access.loadPluginButton().isVisible());
    EXPECT_TRUE (Rendering::captureScreen (shots.getChildFile ("plug-in loaded through the chooser.png")).wasOk());

    RealInput::clickOn (access.addTabButton(), 1);
    for (int waited = 0; waited < 2000 && core.getNumTabs() < 2; waited += 50)
        RealInput::settle (50);
    RealInput::settle (300);

    ASSERT_EQ (core.getNumTabs(), 2);
    EXPECT_EQ (core.getSelectedTabIndex(), 1);
    ASSERT_EQ (access.tabs().size(), 2);
    EXPECT_EQ (access.hostedEditor(), nullptr);
    EXPECT_TRUE (access.loadPluginButton().isShowing());
    EXPECT_TRUE (Rendering::captureScreen (shots.getChildFile ("second tab after plus.png")).wasOk());

    f.processor.editorBeingDeleted (editor.get());
    editor.reset();
    RealInput::settle (50);
}
