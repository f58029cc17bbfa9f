// The panic key under real keyboard input on the virtual display: the editor
// in a window of its own, the keys sent through the X server.

#include "support/FakePluginInstance.h"
#include "support/FakeUiServices.h"
#include "support/RealInput.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
    // Stands for the host's window: sees every key the editor leaves alone.
    struct HostWindow : juce::Component
    {
        // The window takes its size from the editor, so the editor must have its size already. It
        // only refers to the editor and doesn't own it, so the editor has to outlive the window.
        explicit HostWindow (juce::Component& content) : editor (content)
        {
            addAndMakeVisible (editor);
            setBounds (60, 60, editor.getWidth(), editor.getHeight());
            addToDesktop (0);
            setVisible (true);
            toFront (true);
        }

        ~HostWindow() override { removeFromDesktop(); }

        // JUCE offers a key to the focused component first and then to its parents, so only keys
        // that the editor declined arrive here. Returning true ends their journey.
        bool keyPressed (const juce::KeyPress& key) override
        {
            keysSeen.add (key);
            return true;
        }

        juce::Component& editor;
        juce::Array<juce::KeyPress> keysSeen;
    };
}

TEST (MainViewKeysOnScreen, CtrlShiftPSendsThePanicOnceAndTheHostNeverSeesIt)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";

    TestHelpers::ScopedModuleFolder folder;
    TestHelpers::ScopedFakeUiServices services;
    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    auto& core = processor.getPluginCore();

    std::atomic<int> allNotesOff { 0 };
    FakePluginInstance::Options options;
    options.isInstrument = true;
    TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (options, FakePluginInstance::countAllNotesOff (allNotesOff)));
    processor.prepareToPlay (48000.0, 64);
    // No audio device runs in this test, so blocks are run by hand before the plug-in's count is
    // read.
    const auto runBlock = [&processor] { TestHelpers::runSilentBlocks (processor, 1); };

    auto editor = std::make_unique<SelvaranPluginEditor> (processor, nullptr);
    {
        // The inner scope removes the window before the editor is deleted below.
        HostWindow window (*editor);
        RealInput::settle (200);
        RealInput::clickOn (editor->getMainView(), 1); // the view takes the focus on a click
        RealInput::settle (100);
        ASSERT_TRUE (editor->getMainView().hasKeyboardFocus (false));

        // The near miss: without Shift the same key must send no panic and must reach the host.
        RealInput::tapKey ("p", { "Control_L" });
        RealInput::settle (150);
        runBlock();
        EXPECT_EQ (allNotesOff.load(), 0);
        ASSERT_EQ (window.keysSeen.size(), 1) << "Ctrl+P goes on to the host";
        EXPECT_EQ (window.keysSeen[0], juce::KeyPress ('p', juce::ModifierKeys::ctrlModifier, 0));

        RealInput::tapKey ("p", { "Control_L", "Shift_L" });
        RealInput::settle (150);
        runBlock();
        runBlock();
        EXPECT_GT (allNotesOff.load(), 0);
        EXPECT_EQ (window.keysSeen.size(), 1) << "Ctrl+Shift+P stays with the editor";

        // How many messages one panic sends is left open. The first press is measured, and the
        // second must add exactly as many.
        const auto perPanic = allNotesOff.load();
        RealInput::tapKey ("p", { "Control_L", "Shift_L" });
        RealInput::settle (150);
        runBlock();
        runBlock();
        EXPECT_EQ (allNotesOff.load(), 2 * perPanic) << "one panic per press";
    }

    // The processor must forget its editor before the editor is deleted.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
}
