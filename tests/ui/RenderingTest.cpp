// The tests' picture helper: where its PNGs go, and that its screen capture
// shows what is really on the X screen.

#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
    // Sets or clears an environment variable for one scope, putting back
    // what was there.
    struct ScopedEnvironment
    {
        ScopedEnvironment (const char* n, const char* value) : name (n)
        {
            if (const auto* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (previous)
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

        const char* name;
        std::optional<std::string> previous;
    };

    // A plain window of one colour on the screen, no window manager needed.
    struct ColourWindow : juce::Component
    {
        ColourWindow (juce::Colour c, juce::Rectangle<int> screenBounds) : colour (c)
        {
            setOpaque (true);
            setBounds (screenBounds);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
            toFront (false);
        }

        ~ColourWindow() override { removeFromDesktop(); }

        void paint (juce::Graphics& g) override { g.fillAll (colour); }

        juce::Colour colour;
    };
}

TEST (Rendering, PicturesGoWhereTheRunAsksElseToTheTestsFolder)
{
    TestHelpers::TemporaryFolder folder;
    const auto asked = folder.get().getChildFile ("artifacts");
    const auto fallback = folder.get().getChildFile ("test");

    {
        ScopedEnvironment unset ("SVI_TEST_ARTIFACTS", nullptr);
        EXPECT_EQ (Rendering::artifactFolder (fallback), fallback);
    }

    {
        ScopedEnvironment empty ("SVI_TEST_ARTIFACTS", "");
        EXPECT_EQ (Rendering::artifactFolder (fallback), fallback);
    }

    {
        ScopedEnvironment set ("SVI_TEST_ARTIFACTS", asked.getFullPathName().toRawUTF8());
        juce::Component component;
        component.setSize (10, 6);

        juce::File written;
        const auto result = Rendering::writeComponentPng (component, "blank.png", fallback, written);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (written, asked.getChildFile ("blank.png"));

        const auto image = juce::ImageFileFormat::loadFrom (written);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (10, 6));
    }

    EXPECT_FALSE (fallback.exists());
}

TEST (Rendering, WritingIntoAFileThatIsNoFolderFails)
{
    TestHelpers::TemporaryFolder folder;
    const auto notAFolder = folder.get().getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    EXPECT_TRUE (Rendering::writePng (image, notAFolder.getChildFile ("a.png")).failed());
    EXPECT_TRUE (Rendering::writePng ({}, folder.get().getChildFile ("b.png")).failed());
}

TEST (RenderingOnScreen, ScreenCaptureShowsWhatIsOnTheScreen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->totalArea;

    // Near the bottom right, away from where the other interface tests (which
    // may run at the same time on the same screen) put their windows.
    TestHelpers::TemporaryFolder folder;
    const auto colour = juce::Colour (0xff12c4a7);
    const juce::Rectangle<int> where (screen.getRight() - 200, screen.getBottom() - 140, 120, 80);
    ColourWindow window (colour, where);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

    // A name that says nothing of the format, with a space in it.
    const auto file = Rendering::artifactFolder (folder.get()).getChildFile ("screen capture.img");
    const auto result = Rendering::captureScreen (file);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid()) << "not a picture: " << file.getFullPathName();

    EXPECT_EQ (image.getBounds(), screen);

    for (const auto p : { where.getCentre(), where.getTopLeft() + juce::Point<int> (2, 2), where.getBottomRight() - juce::Point<int> (3, 3) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), colour.getARGB()) << "at " << p.toString();
}
