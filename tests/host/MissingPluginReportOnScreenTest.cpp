// A preset whose plug-in file has gone, loaded into the editor in a window
// on the virtual screen: the report window comes up by itself, the tab and
// the panel call for the repair, and the report's button starts it. The
// screen is kept as a picture.

#include "support/EditorFixture.h"
#include "support/HostWindow.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/RealInput.h"
#include "support/TestHelpers.h"

#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "ui/PresetLoadReport.h"

#include <gtest/gtest.h>

namespace
{
    juce::DialogWindow* reportWindow()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (window->getName() == "Preset Load Report")
                    return window;
        return nullptr;
    }
}

TEST (MissingPluginReportOnScreen, LoadingAPresetWithAGoneFileShowsTheReportAndTheRepair)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs the virtual display";
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);

    TestHelpers::EditorFixture f;
    auto& core = f.core();
    auto access = f.access();

    // A preset of the synth, saved from a path that is not there any more.
    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_SYNTH_VST3));
    auto session = core.buildSessionState();
    auto& identity = session.tabs.getReference (0).identity;
    identity.pluginPath = f.folder.get().getChildFile ("moved away/SviTestSynth.vst3").getFullPathName();
    identity.pluginPathRelative = identity.pluginPathDriveFlexible = {};
    const auto preset = getPresetsFolder().getChildFile ("Gone Synth.xml");
    ASSERT_TRUE (PresetFile::writePresetFile (session, preset));
    {
        const TestHelpers::ScopedEngineLock lock (core);
        core.resetSession();
    }
    f.view().refreshFromCore();

    {
        TestHelpers::HostWindow window (*f.editor);
        RealInput::settle (200);

        const auto start = juce::Time::getMillisecondCounter();
        f.view().loadSessionFromFile (preset);
        ASSERT_EQ (core.getMissingPlugins().size(), 1);
        while (reportWindow() == nullptr && juce::Time::getMillisecondCounter() - start < 1000)
            f.settle (20);

        auto* dialog = reportWindow();
        ASSERT_NE (dialog, nullptr) << "no report window within a second";
        EXPECT_TRUE (dialog->isOnDesktop());
        auto* content = dynamic_cast<PresetLoadReportDialogContent*> (dialog->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (content->getLocateButton().isVisible());
        EXPECT_TRUE (content->getReportEditor().getText().contains ("\nMissing Plugins\n---------------\n- Tab 1: "));
        EXPECT_TRUE (content->getReportEditor().getText().contains ("  Saved path: " + identity.pluginPath + "\n"));

        ASSERT_EQ (access.tabBar().getTabButtons().size(), 1);
        auto* tab = access.tabBar().getTabButtons()[0];
        EXPECT_TRUE (tab->needsAttention());
        const auto tabPixel = Rendering::renderComponent (*tab).getPixelAt (6, tab->getHeight() / 2);
        EXPECT_GT (tabPixel.getRed(), 2 * tabPixel.getGreen()) << tabPixel.toDisplayString (true);
        EXPECT_GT (tabPixel.getRed(), 2 * tabPixel.getBlue()) << tabPixel.toDisplayString (true);
        EXPECT_TRUE (access.loadPluginButton().isShowing());
        EXPECT_EQ (access.loadPluginButton().getButtonText(), "Locate Missing Plugin...");

        // On the screen: the report over the view.
        RealInput::settle (300);
        {
            juce::Image screen;
            ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
            EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, *content, 8, content->getWidth()));
            Rendering::keepPicture (screen, "missing-plugin-report-screen.png");
        }

        // The report's button closes it and starts the repair (cancelled here).
        f.services.prompts.answers = { 0 };
        content->getLocateButton().onClick();
        f.settle (100);
        EXPECT_EQ (reportWindow(), nullptr);
        ASSERT_EQ (f.services.prompts.asked.size(), 1u);
        EXPECT_EQ (f.services.prompts.asked[0].title, "Repair Missing Plugin");
        ASSERT_EQ (f.services.notices.shown.size(), 1u);
        EXPECT_EQ (f.services.notices.shown[0].text, "Not repaired:\n  - SviTestSynth (cancelled)");

        // With the report closed: the red tab and the panel's repair button.
        RealInput::settle (200);
        {
            juce::Image screen;
            ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
            ASSERT_EQ (access.tabBar().getTabButtons().size(), 1);
            EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, *access.tabBar().getTabButtons()[0], 8));
            auto& button = access.loadPluginButton();
            EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, button, 8));
            EXPECT_TRUE (PixelChecks::holdsText (screen, button.getScreenBounds(), button.findColour (juce::TextButton::textColourOffId)));
            Rendering::keepPicture (screen, "missing-plugin-panel-screen.png");
        }
    }
}
