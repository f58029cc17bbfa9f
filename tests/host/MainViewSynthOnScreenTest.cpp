// Our editor with the test synth's real editor embedded, on the virtual
// display: the framework's VST3 hosting puts the plug-in's own X window
// inside ours, and the plug-in asking for another size moves our window
// after the size watch's rules. The synth's editor is 600 x 400, or 700 x 450
// while its "Resize Mode" is on (tests/fixtures/SviTestSynth.cpp).

#include "support/EditorFixture.h"
#include "support/RealInput.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct SynthOnScreen : TestHelpers::EditorFixture
    {
        SynthOnScreen() : EditorFixture (WithoutEditor {})
        {
            EXPECT_TRUE (core().loadPluginFileIntoSelectedTab (SVI_TEST_SYNTH_VST3));
            createEditor();
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::settle (400);
        }

        ~SynthOnScreen()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted (editor.get());
            editor.reset();
            RealInput::settle (50);
        }

        juce::Rectangle<int> ourSize() const { return { editor->getWidth(), editor->getHeight() }; }

        juce::Rectangle<int> hostedSize()
        {
            auto* hosted = access().hostedEditorContainer().getEditor();
            return hosted != nullptr ? juce::Rectangle<int> (hosted->getWidth(), hosted->getHeight()) : juce::Rectangle<int>();
        }

        juce::AudioProcessorParameter* parameterNamed (const juce::String& name)
        {
            if (auto* instance = core().getSelectedInstance())
                for (auto* parameter : instance->getParameters())
                    if (parameter->getName (64) == name)
                        return parameter;

            ADD_FAILURE() << "no parameter " << name;
            return nullptr;
        }

        // Ticks as the view's timer does, until ours has the size or the time is up.
        bool tickUntilOurSizeIs (int width, int height, int milliseconds = 3000)
        {
            for (int waited = 0; waited < milliseconds; waited += 20)
            {
                access().tick();
                if (ourSize() == juce::Rectangle<int> (width, height))
                    return true;
                RealInput::settle (20);
            }
            return false;
        }
    };

    bool displayWithRealInput()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable();
    }
}

TEST (MainViewSynthOnScreen, EmbedsTheSynthsEditorAndFollowsItsResizeRequestsAfterTheWatchsRules)
{
    ASSERT_TRUE (displayWithRealInput()) << "needs a display with the X test extension";
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);
    SynthOnScreen s;
    auto access = s.access();

    auto* hosted = access.hostedEditorContainer().getEditor();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_EQ (s.ourSize(), juce::Rectangle<int> (640, 550));
    EXPECT_EQ (hosted->getScreenPosition(), access.hostedEditorContainer().getScreenPosition());

    {
        // The synth's own editor (a native window) over the whole of its place.
        juce::Image screen;
        ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
        const auto place = hosted->getScreenBounds();
        EXPECT_TRUE (PixelChecks::filledWith (screen, place.withHeight (40), juce::Colour (0xff20303a)));
        EXPECT_TRUE (PixelChecks::filledWith (screen, place.withTrimmedTop (90), juce::Colour (0xff20303a)));
        Rendering::keepPicture (screen, "main view with the test synth.png");
    }

    auto* resizeMode = s.parameterNamed ("Resize Mode");
    ASSERT_NE (resizeMode, nullptr);

    // The plug-in asks for 700 x 450; the first change after a quiet time is taken at once.
    resizeMode->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (s.tickUntilOurSizeIs (740, 600)) << s.ourSize().toString();
    EXPECT_EQ (s.hostedSize(), juce::Rectangle<int> (700, 450));

    // Back to 600 x 400 at once: that waits until 180 ms after the last one.
    resizeMode->setValueNotifyingHost (0.0f);
    for (int i = 0; i < 20 && s.hostedSize() != juce::Rectangle<int> (600, 400); ++i)
        RealInput::settle (20);
    ASSERT_EQ (s.hostedSize(), juce::Rectangle<int> (600, 400));
    for (int i = 0; i < 5; ++i)
        access.tick();
    EXPECT_EQ (s.ourSize(), juce::Rectangle<int> (740, 600));

    s.services.clock.advance (180);
    EXPECT_TRUE (s.tickUntilOurSizeIs (640, 550)) << s.ourSize().toString();
    EXPECT_EQ (access.hostedEditorContainer().getEditor()->getPosition(), juce::Point<int> (0, 0));
}

// A host restores a project while the synth's editor is shown: the editor of
// the synth that goes is cleared first, and the editor of the restored
// session's selected tab is shown after.
TEST (MainViewSynthOnScreen, StateRestoreShowsTheRestoredSelectedTabsEditor)
{
    ASSERT_TRUE (displayWithRealInput()) << "needs a display with the X test extension";
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);

    juce::MemoryBlock chunk;
    {
        TestHelpers::ScopedModuleFolder otherFolder;
        SelvaranPluginProcessor other (SelvaranPluginProcessor::Variant::plugin);
        auto& core = other.getPluginCore();
        {
            TestHelpers::ScopedEngineLock lock (core);
            core.addTab ("Second");
        }
        core.selectTab (1);
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_SYNTH_VST3));
        other.getStateInformation (chunk);
    }

    SynthOnScreen s;
    auto access = s.access();
    auto* oldInstance = s.core().getSelectedInstance();
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    ASSERT_EQ (&access.hostedEditorContainer().getEditor()->processor, oldInstance);

    s.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    RealInput::settle (300);

    ASSERT_EQ (s.core().getNumTabs(), 2);
    EXPECT_EQ (s.core().getSelectedTabIndex(), 1);
    auto* newInstance = s.core().getSelectedInstance();
    ASSERT_NE (newInstance, nullptr);
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (&access.hostedEditorContainer().getEditor()->processor, newInstance);
    EXPECT_EQ (newInstance->getActiveEditor(), access.hostedEditorContainer().getEditor());
    EXPECT_EQ (access.hostedEditorContainer().getEditor()->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_EQ (access.tabBar().getTabButtons().size(), 2);
}

// A plug-in host closes our editor by taking its window off the screen first
// and deleting the editor after; the hosted editor still has the keyboard
// focus then, and its embedded window must not be told of the focus change
// through the window that is gone.
TEST (MainViewSynthOnScreen, EditorClosedAfterItsWindowWentWithTheHostedEditorFocused)
{
    ASSERT_TRUE (displayWithRealInput()) << "needs a display with the X test extension";
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);

    SynthOnScreen s;
    auto access = s.access();
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    // The focus arrives through the X server: on a busy machine a moment later.
    for (int i = 0; i < 40 && ! access.hostedEditorContainer().getEditor()->hasKeyboardFocus (true); ++i)
        RealInput::settle (50);
    ASSERT_TRUE (access.hostedEditorContainer().getEditor()->hasKeyboardFocus (true));

    s.editor->removeFromDesktop();
    s.processor.editorBeingDeleted (s.editor.get());
    s.editor.reset();
    RealInput::settle (100);

    // The instance is still there and still works for its tab.
    ASSERT_NE (s.core().getSelectedInstance(), nullptr);
    EXPECT_EQ (s.core().getSelectedInstance()->getActiveEditor(), nullptr);
}
