// The hosted editor in a window on the virtual display: the size watch's
// debounce, the editor let go when the window hides and made again when it
// shows, and the mouse's side buttons read from the X server.

#include "support/EditorTestInstance.h"
#include "support/FakeUiServices.h"
#include "support/RealInput.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PluginProcessor.h"
#include "platform/SideButtonSource.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
    // The editor on the desktop as a host's window holds it, with a fake
    // instance whose editor the test resizes.
    struct OnScreenEditor
    {
        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        EditorTestInstance* instance = nullptr;
        std::unique_ptr<SelvaranPluginEditor> editor;

        OnScreenEditor()
        {
            auto created = std::make_unique<EditorTestInstance> (FakePluginInstance::Options(), 600, 400);
            instance = created.get();
            TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::move (created));

            editor = std::make_unique<SelvaranPluginEditor> (processor, nullptr);
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::settle (200);
            access().tick();
        }

        ~OnScreenEditor()
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        MainViewTestAccess access() { return MainViewTestAccess (editor->getMainView()); }
        juce::Rectangle<int> editorSize() const { return { editor->getWidth(), editor->getHeight() }; }
        static juce::Rectangle<int> size (int w, int h) { return { w, h }; }

        // The hosted editor resizes itself, as a plug-in does; then one tick.
        void resizeHostedTo (int w, int h)
        {
            access().hostedEditorContainer().getEditor()->setSize (w, h);
            access().tick();
        }
    };
}

TEST (HostedEditorOnScreen, SizeWatchIgnoresTwoPixelsAndSpacesChanges180msApart)
{
    OnScreenEditor s;
    auto access = s.access();
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    ASSERT_TRUE (access.hostedEditorContainer().getEditor()->isShowing());
    ASSERT_EQ (s.editorSize(), s.size (640, 550));
    ASSERT_EQ (access.hostedEditorContainer().getLastEditorWidth(), 600);

    s.resizeHostedTo (602, 402);
    EXPECT_EQ (s.editorSize(), s.size (640, 550));

    s.resizeHostedTo (603, 400);
    EXPECT_EQ (s.editorSize(), s.size (643, 550));

    // A second change straight after waits, for as long as 180 ms have not passed.
    s.resizeHostedTo (700, 450);
    EXPECT_EQ (s.editorSize(), s.size (643, 550));
    s.services.clock.advance (179);
    access.tick();
    EXPECT_EQ (s.editorSize(), s.size (643, 550));
    s.services.clock.advance (1);
    access.tick();
    EXPECT_EQ (s.editorSize(), s.size (740, 600));

    // A change taken after a long quiet time is taken at once.
    s.services.clock.advance (5000);
    s.resizeHostedTo (500, 300);
    EXPECT_EQ (s.editorSize(), s.size (540, 450));
}

TEST (HostedEditorOnScreen, HiddenWindowLetsTheEditorGoAndAShownOneMakesItAgain)
{
    OnScreenEditor s;
    auto access = s.access();
    auto& core = s.processor.getPluginCore();
    auto* instanceBefore = core.getSelectedInstance();
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    const auto before = TestHelpers::debugLogTexts ("[Window]");

    s.editor->setVisible (false);
    access.tick();
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), nullptr);
    RealInput::settle (100); // it goes in the next round
    EXPECT_EQ (s.instance->editorsAlive.load(), 0);
    EXPECT_EQ (s.instance->editorsDeleted.load(), 1);

    s.editor->setVisible (true);
    access.tick();
    RealInput::settle (100);
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (s.instance->createEditorCalls.load(), 2);
    EXPECT_EQ (core.getSelectedInstance(), instanceBefore);
    EXPECT_EQ (access.hostedEditorContainer().getEditor()->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

    auto lines = TestHelpers::debugLogTexts ("[Window]");
    lines.removeRange (0, before.size());
    EXPECT_TRUE (lines.contains ("[Window] timerCallback | visibility changed | isShowing=false")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("[Window] timerCallback | visibility changed | isShowing=true"));
}

// Buttons 8 and 9, pressed through the X server's test extension, as the
// program's reader sees them; the core pointer query could not.
TEST (SideButtonSourceOnScreen, ReadsBackAndForwardFromTheServer)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    XInputSideButtonSource source;
    ASSERT_TRUE (source.isAvailable());

    auto held = source.query();
    EXPECT_FALSE (held.back);
    EXPECT_FALSE (held.forward);

    RealInput::press (8);
    RealInput::settle (50);
    held = source.query();
    EXPECT_TRUE (held.back);
    EXPECT_FALSE (held.forward);

    RealInput::press (9);
    RealInput::settle (50);
    held = source.query();
    EXPECT_TRUE (held.back);
    EXPECT_TRUE (held.forward);

    RealInput::release (8);
    RealInput::release (9);
    RealInput::settle (50);
    held = source.query();
    EXPECT_FALSE (held.back);
    EXPECT_FALSE (held.forward);
}
