// Plug-in editors as a host shows them: the framework's VST3 hosting embeds
// the plug-in's view in a window on the virtual display. Nothing on the
// plug-in's side of the boundary is reachable from here, so the test synth's
// editor is driven with real pointer input at the places its source
// documents (tests/fixtures/SviTestSynth.cpp).

#include "support/RealInput.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A bare window on the desktop at a known place, sized to the editor it
    // holds as a host's editor window is: no window manager moves it.
    struct EditorWindow final : juce::Component
    {
        explicit EditorWindow (juce::AudioProcessorEditor& e) : editor (e)
        {
            setTopLeftPosition (80, 60);
            addAndMakeVisible (editor);
            setSize (editor.getWidth(), editor.getHeight());
            addToDesktop (0);
            setVisible (true);
            toFront (false);
        }

        ~EditorWindow() override
        {
            removeChildComponent (&editor);
            removeFromDesktop();
        }

        void childBoundsChanged (juce::Component* child) override
        {
            if (child == &editor)
                setSize (editor.getWidth(), editor.getHeight());
        }

        juce::AudioProcessorEditor& editor;
    };

    // An instance with its editor open on the desktop. The framework's
    // hosted VST3 editor tells its processor it is going when deleted, so
    // deleting it before the instance is all a host has to do.
    struct OpenEditor
    {
        explicit OpenEditor (std::unique_ptr<juce::AudioPluginInstance> i) : instance (std::move (i))
        {
            if (instance == nullptr)
                return;

            editor.reset (instance->createEditorIfNeeded());

            if (editor != nullptr)
                window = std::make_unique<EditorWindow> (*editor);

            // The view attaches and maps, and the plug-in's message handling
            // moves onto this thread.
            RealInput::settle (400);
        }

        ~OpenEditor()
        {
            window.reset();
            editor.reset();
            RealInput::settle (50);
            instance.reset();
        }

        juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
        {
            for (auto* parameter : instance->getParameters())
                if (parameter->getName (64) == name)
                    return parameter;

            ADD_FAILURE() << "no parameter " << name;
            return nullptr;
        }

        // Waits until the editor has the size or the time is up.
        bool waitForSize (int width, int height, int milliseconds = 2000) const
        {
            for (int waited = 0; waited < milliseconds; waited += 20)
            {
                if (editor->getWidth() == width && editor->getHeight() == height)
                    return true;

                RealInput::settle (20);
            }

            return editor->getWidth() == width && editor->getHeight() == height;
        }

        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<EditorWindow> window;
    };

    bool displayWithInput()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable();
    }
}

// Where missing plug-ins fail (CI, make test) the virtual display is part of
// the run too, so its absence fails there as well.
#define SVI_REQUIRE_DISPLAY()                                                  \
    do                                                                         \
    {                                                                          \
        if (! displayWithInput())                                              \
        {                                                                      \
            if (TestHelpers::missingPluginsFail())                             \
                FAIL() << "needs a display with the X test extension";         \
            else                                                               \
                GTEST_SKIP() << "needs a display with the X test extension";   \
        }                                                                      \
    } while (false)

TEST (TestSynthEditorOnScreen, OpensAt600x400WithTheHostsSizeFollowingResizeMode)
{
    SVI_REQUIRE_DISPLAY();
    OpenEditor open (TestHelpers::createRealInstance (SVI_TEST_SYNTH_VST3));
    ASSERT_NE (open.instance, nullptr);
    ASSERT_TRUE (open.instance->hasEditor());
    ASSERT_NE (open.editor, nullptr);

    EXPECT_EQ (open.editor->getWidth(), 600);
    EXPECT_EQ (open.editor->getHeight(), 400);

    auto* resizeMode = open.parameterNamed ("Resize Mode");
    ASSERT_NE (resizeMode, nullptr);

    // The plug-in asks for the size itself; the hosted view follows, and so
    // does the window around it.
    resizeMode->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (open.waitForSize (700, 450)) << open.editor->getWidth() << " x " << open.editor->getHeight();
    EXPECT_EQ (open.window->getWidth(), 700);
    EXPECT_EQ (open.window->getHeight(), 450);

    resizeMode->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (open.waitForSize (600, 400)) << open.editor->getWidth() << " x " << open.editor->getHeight();
}

// A click on the Level slider, inside the plug-in's own window, is an edit
// the host reads back as the parameter's value.
TEST (TestSynthEditorOnScreen, ClickOnLevelSliderChangesTheValueTheHostReads)
{
    SVI_REQUIRE_DISPLAY();
    OpenEditor open (TestHelpers::createRealInstance (SVI_TEST_SYNTH_VST3));
    ASSERT_NE (open.editor, nullptr);

    auto* level = open.parameterNamed ("Level");
    ASSERT_NE (level, nullptr);
    ASSERT_FLOAT_EQ (level->getValue(), 0.5f);

    for (const auto target : { 0.8f, 0.2f, 0.65f })
    {
        const auto origin = open.editor->getScreenPosition();
        RealInput::moveTo (origin + juce::Point<int> (50 + juce::roundToInt (500.0f * target), 60));
        RealInput::settle (40);
        RealInput::press (1);
        RealInput::settle (40);
        RealInput::release (1);
        RealInput::settle (150);

        EXPECT_NEAR (level->getValue(), target, 0.01f) << "click at " << target;
    }

    RealInput::moveTo ({ 5, 5 });
    RealInput::settle();
}

// Our own bundle, loaded back as any host loads it, opens the program's
// editor at its first size, and leaves nothing behind when closed and
// released.
TEST (OwnVst3EditorOnScreen, OpensAt800x500UnderTheFrameworksHosting)
{
    SVI_REQUIRE_DISPLAY();
    TestHelpers::TemporaryFolder folder;
    const juce::File built (SVI_OWN_VST3);
    const auto copy = folder.get().getChildFile ("SelvaranInterface.vst3");
    ASSERT_TRUE (built.isDirectory() && built.copyDirectoryTo (copy)) << built.getFullPathName();

    OpenEditor open (TestHelpers::createRealInstance (copy.getFullPathName(), 48000.0, 256));
    ASSERT_NE (open.instance, nullptr);
    ASSERT_NE (open.editor, nullptr);

    EXPECT_EQ (open.editor->getWidth(), 800);
    EXPECT_EQ (open.editor->getHeight(), 500);
}

#undef SVI_REQUIRE_DISPLAY
