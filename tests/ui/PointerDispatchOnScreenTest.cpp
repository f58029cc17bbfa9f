// Controller events as a MIDI keyboard sends them, through the processor's
// own audio pass and its queue, turned by the main view into pointer-control
// actions, tab switches and tab settings. The view's pointer engine drives a
// recording pointer; the input it must make is worked out here from the
// hosted editor's screen bounds and each knob mode's rule. The editor is on
// the desktop, away from its origin, as the target is taken only from a
// showing hosted editor.

#include "support/EditorTestInstance.h"
#include "support/FakeUiServices.h"
#include "support/RealInput.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PluginProcessor.h"
#include "platform/RecordingPointerKeyboard.h"
#include "tools/PointerControlEngine.h"
#include "tools/PointerControlSettingsContent.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    juce::String callList (const juce::StringArray& calls)  { return "[" + calls.joinIntoString ("; ") + "]"; }

    struct ControllerEvent
    {
        int cc, value;
    };

    struct DispatchRig
    {
        RecordingPointerKeyboard input;
        double engineNow = 1000.0;
        PointerControlEngine::ScopedDefaultInput inputOverride { input, [this] { return engineNow; } };

        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        EditorTestInstance* instance = nullptr;
        std::unique_ptr<SelvaranPluginEditor> editor;

        DispatchRig()
        {
            auto created = std::make_unique<EditorTestInstance> (FakePluginInstance::Options(), 600, 400);
            instance = created.get();
            TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::move (created));
            processor.prepareToPlay (48000.0, 64);

            // Above and left of the hosted editor: its first rectangle
            // clamps the pointer's start to the editor's top left corner.
            input.pointer = { 5, 5 };
            editor = std::make_unique<SelvaranPluginEditor> (processor, nullptr);
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::settle (200);

            // The first tick takes the editor as the target.
            send ({});
            input.take();
        }

        ~DispatchRig()
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        MainView& view()                { return editor->getMainView(); }
        MainViewTestAccess access()     { return MainViewTestAccess (view()); }
        PluginCore& core()              { return processor.getPluginCore(); }

        // A value typed into a field of Options > Pointer Control Settings,
        // then OK; the dispatch reads the store at its next event.
        void storeSetting (const juce::String& key, int value)
        {
            view().menuItemSelected (2400, 0);
            juce::Component::SafePointer<juce::DialogWindow> window;
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    if (w->getName() == "Pointer Control Settings")
                        window = w;
            ASSERT_NE (window, nullptr);
            auto* content = dynamic_cast<PointerControlSettingsContent*> (window->getContentComponent());
            ASSERT_NE (content, nullptr);
            auto* field = content->findField (key);
            ASSERT_NE (field, nullptr) << key;

            field->setText (juce::String (value), false);
            content->getOkButton().triggerClick();
            for (int i = 0; i < 20 && window != nullptr; ++i)
                RealInput::settle (10);
            ASSERT_EQ (window, nullptr) << "OK closes the dialog";
        }

        void useKnobMode (int mode)
        {
            if (access().settings().getPointerControlAdjustCcMode() == mode)
                return;
            storeSetting ("pointerControlAdjustCcMode", mode);
            ASSERT_EQ (access().settings().getPointerControlAdjustCcMode(), mode);
        }

        juce::Rectangle<int> editorScreenBounds()
        {
            auto* e = access().hostedEditorContainer().getEditor();
            return e != nullptr ? e->getScreenBounds() : juce::Rectangle<int>();
        }

        // The controllers as MIDI input of one audio block, then one dispatch.
        void send (std::initializer_list<ControllerEvent> controllers)
        {
            juce::MidiBuffer midi;
            int position = 0;
            for (auto c : controllers)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, c.cc, c.value), position++);

            juce::AudioBuffer<float> audio (2, 64);
            audio.clear();
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            }

            view().handlePointerControlMidi();
        }

        // The view's input since the last look.
        juce::String takeInput()    { return callList (input.take()); }

        // The pointer warped to a place over the editor given in controller
        // units: 0 is its left (top) edge, 127 its right (bottom) edge, and
        // one relative step is one unit.
        juce::String warpTo (int unitsX, int unitsY)
        {
            const auto b = editorScreenBounds();
            const auto x = std::lround (b.getX() + b.getWidth() * unitsX / 127.0);
            const auto y = std::lround (b.getY() + b.getHeight() * unitsY / 127.0);
            return "warp " + juce::String ((int) x) + "," + juce::String ((int) y);
        }

        juce::String status()   { return editor->getMainView().getStatusBarText(); }

        void addTabs (int count)
        {
            const TestHelpers::ScopedEngineLock lock (core());
            for (int i = 0; i < count; ++i)
                core().addTab ("Tab");
        }
    };

    struct InputRow
    {
        int mode;
        ControllerEvent controller;
        juce::String expected; // the recorded calls, "; " between them; empty: no input at all
        const char* what;
    };

    void runInputRows (DispatchRig& rig, std::initializer_list<InputRow> rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            rig.useKnobMode (row.mode);
            rig.send ({ row.controller });
            EXPECT_EQ (rig.takeInput(), "[" + row.expected + "]");
        }
    }
}

//==============================================================================
TEST (PointerDispatchOnScreen, PointerAxesFollowTheKnobMode)
{
    DispatchRig rig;
    ASSERT_NE (rig.access().hostedEditorContainer().getEditor(), nullptr);
    ASSERT_TRUE (rig.access().hostedEditorContainer().getEditor()->isShowing());

    // Away from the origin, a bound taken as the width or height instead of
    // the right or bottom edge shows.
    const auto bounds = rig.editorScreenBounds();
    ASSERT_GT (bounds.getX(), 0);
    ASSERT_GT (bounds.getY(), 0);

    // The pointer starts on the editor's top left corner, (0, 0) in units.
    runInputRows (rig, {
        { 1, { 24, 64 },  rig.warpTo (64, 0),     "mode 1: X value is the position" },
        { 1, { 25, 100 }, rig.warpTo (64, 100),   "mode 1: Y value is the position" },
        { 1, { 24, 0 },   rig.warpTo (0, 100),    "mode 1: X 0 is the left edge" },
        { 2, { 24, 1 },   rig.warpTo (1, 100),    "mode 2: 1 steps right" },
        { 2, { 24, 127 }, rig.warpTo (0, 100),    "mode 2: 127 steps left" },
        { 2, { 24, 127 }, rig.warpTo (0, 100),    "mode 2: no step past the left edge" },
        { 2, { 24, 64 },  "",                     "mode 2: 64 does nothing" },
        { 2, { 25, 1 },   rig.warpTo (0, 101),    "mode 2: Y steps too" },
        { 3, { 24, 65 },  rig.warpTo (1, 101),    "mode 3: 65 steps right" },
        { 3, { 24, 63 },  rig.warpTo (0, 101),    "mode 3: 63 steps left" },
        { 3, { 24, 1 },   "",                     "mode 3: 1 does nothing" },
        { 4, { 24, 17 },  rig.warpTo (1, 101),    "mode 4: 17 steps right" },
        { 4, { 24, 15 },  rig.warpTo (0, 101),    "mode 4: 15 steps left" },
        { 4, { 24, 100 }, "",                     "mode 4: other values do nothing" },
        { 1, { 99, 10 },  "",                     "an unassigned number is ignored" },
        { 1, { 24, 127 }, rig.warpTo (127, 101),  "mode 1: X 127 is the right edge" },
        { 3, { 24, 65 },  rig.warpTo (127, 101),  "mode 3: no step past the right edge" },
        { 3, { 24, 63 },  rig.warpTo (126, 101),  "mode 3: a step back from the right edge" },
        { 1, { 25, 127 }, rig.warpTo (126, 127),  "mode 1: Y 127 is the bottom edge" },
        { 4, { 25, 17 },  rig.warpTo (126, 127),  "mode 4: no step past the bottom edge" },
        { 2, { 25, 127 }, rig.warpTo (126, 126),  "mode 2: a step back from the bottom edge" },
        { 1, { 25, 0 },   rig.warpTo (126, 0),    "mode 1: Y 0 is the top edge" },
        { 3, { 25, 63 },  rig.warpTo (126, 0),    "mode 3: no step past the top edge" },
        { 4, { 25, 17 },  rig.warpTo (126, 1),    "mode 4: a step back from the top edge" },
    });
}

// The tab's jump points on the middle of each of the hosted editor's edges
// and in its middle, in the editor's own coordinates: a move along a lane
// snaps to the point nearest its position there, and stops on the edge's.
TEST (PointerDispatchOnScreen, LanesReachThePointsOnTheHostedEditorsEdgesAndStopThere)
{
    DispatchRig rig;
    const auto* hosted = rig.access().hostedEditorContainer().getEditor();
    ASSERT_NE (hosted, nullptr);
    const auto local = hosted->getLocalBounds().toFloat();
    const auto bounds = rig.editorScreenBounds();
    ASSERT_GT (bounds.getX(), 0);
    ASSERT_GT (bounds.getY(), 0);

    // A point given as fractions of the editor's extent, and where it is on the screen.
    const auto localPoint = [&] (float fx, float fy) { return juce::Point<float> (local.getWidth() * fx, local.getHeight() * fy); };
    const auto warpTo = [&] (float fx, float fy)
    {
        return "warp " + juce::String ((int) std::lround (bounds.getX() + bounds.getWidth() * fx)) + ","
               + juce::String ((int) std::lround (bounds.getY() + bounds.getHeight() * fy));
    };

    rig.core().setPointerJumpPoints (0, { localPoint (0, 0.5f), localPoint (1, 0.5f), localPoint (0.5f, 0),
                                          localPoint (0.5f, 1), localPoint (0.5f, 0.5f) });
    ASSERT_GE (std::min (bounds.getWidth(), bounds.getHeight()) / 2, (int) rig.core().getTabPointerLaneTolerance (0) * 2)
        << "the points must lie in lanes of their own";

    // From the editor's top left corner, down its left edge first.
    runInputRows (rig, {
        { 1, { 25, 64 },  warpTo (0, 0.5f),    "Y down the left edge's column to its point" },
        { 1, { 24, 127 }, warpTo (1, 0.5f),    "X 127 along the middle row: the right edge's point" },
        { 2, { 24, 1 },   warpTo (1, 0.5f),    "a step past the right edge stays on its point" },
        { 1, { 24, 64 },  warpTo (0.5f, 0.5f), "back to the middle" },
        { 1, { 25, 127 }, warpTo (0.5f, 1),    "Y 127 down the middle column: the bottom edge's point" },
        { 3, { 25, 65 },  warpTo (0.5f, 1),    "a step past the bottom edge stays on its point" },
        { 1, { 25, 0 },   warpTo (0.5f, 0),    "Y 0: the top edge's point" },
        { 4, { 25, 15 },  warpTo (0.5f, 0),    "a step past the top edge stays on its point" },
        { 1, { 25, 64 },  warpTo (0.5f, 0.5f), "down to the middle" },
        { 1, { 24, 0 },   warpTo (0, 0.5f),    "X 0 along the middle row: the left edge's point" },
        { 2, { 24, 127 }, warpTo (0, 0.5f),    "a step past the left edge stays on its point" },
    });
}

TEST (PointerDispatchOnScreen, ButtonsAndKeysPressFromTenOnWhateverTheMode)
{
    DispatchRig rig;

    runInputRows (rig, {
        { 1, { 52, 10 },  "left down",        "left presses at 10" },
        { 1, { 52, 9 },   "left up",          "left releases at 9" },
        { 2, { 53, 127 }, "middle down",      "middle presses in a relative mode" },
        { 2, { 53, 0 },   "middle up",        "middle releases" },
        { 1, { 54, 64 },  "right down",       "right presses" },
        { 1, { 54, 3 },   "right up",         "right releases" },
        { 1, { 55, 100 }, "cursorUp down",    "cursor up" },
        { 1, { 55, 0 },   "cursorUp up",      "cursor up released" },
        { 1, { 56, 10 },  "cursorDown down",  "cursor down" },
        { 1, { 56, 9 },   "cursorDown up",    "cursor down released" },
        { 1, { 57, 127 }, "enter down",       "Enter" },
        { 1, { 57, 0 },   "enter up",         "Enter released" },
    });
}

TEST (PointerDispatchOnScreen, TheFirstMatchingFunctionWins)
{
    DispatchRig rig;
    rig.addTabs (2);
    rig.view().selectTab (0);
    rig.send ({});
    rig.input.take();

    // Tab on X's number: the event moves the pointer and switches nothing.
    rig.storeSetting ("pointerControlTabCcNumber", 24);
    runInputRows (rig, { { 1, { 24, 127 }, rig.warpTo (127, 0), "X before Tab" } });
    EXPECT_EQ (rig.core().getSelectedTabIndex(), 0);
}

TEST (PointerDispatchOnScreen, TabControllerSelectsByRangeOrStepsWithACooldown)
{
    DispatchRig rig;
    rig.addTabs (2);
    ASSERT_EQ (rig.core().getNumTabs(), 3);
    rig.view().selectTab (0);

    struct Row { int value, tab; };
    rig.useKnobMode (1);
    for (auto row : { Row { 127, 2 }, Row { 86, 2 }, Row { 85, 1 }, Row { 43, 1 }, Row { 42, 0 }, Row { 0, 0 }, Row { 86, 2 } })
    {
        SCOPED_TRACE ("value " + juce::String (row.value));
        rig.send ({ { 27, row.value } });
        EXPECT_EQ (rig.core().getSelectedTabIndex(), row.tab);
        EXPECT_TRUE (rig.status().endsWith ("Selected tab " + juce::String (row.tab + 1) + " of 3")) << rig.status();
    }

    rig.view().selectTab (0);
    rig.useKnobMode (2);

    rig.send ({ { 27, 1 } });
    EXPECT_EQ (rig.core().getSelectedTabIndex(), 1);
    EXPECT_TRUE (rig.status().endsWith ("Selected tab 2 of 3")) << rig.status();

    rig.services.clock.advance (100);
    rig.send ({ { 27, 1 } });
    EXPECT_EQ (rig.core().getSelectedTabIndex(), 1) << "a second step within 150 ms is dropped";

    rig.services.clock.advance (60);
    rig.send ({ { 27, 1 }, { 27, 1 } });
    EXPECT_EQ (rig.core().getSelectedTabIndex(), 2) << "after the cooldown one step, and the next in the same block is dropped";

    rig.services.clock.advance (200);
    rig.send ({ { 27, 1 } });
    EXPECT_EQ (rig.core().getSelectedTabIndex(), 2) << "the last tab stays";
    rig.send ({ { 27, 64 } });
    EXPECT_EQ (rig.core().getSelectedTabIndex(), 2);
}

TEST (PointerDispatchOnScreen, AdjustWheelsOrDragsByTheWrappedChangeAndOpensMacroFeedback)
{
    DispatchRig rig;
    auto& core = rig.core();

    core.setMacroMappings ({ [] { MacroMapping m; m.macroIndex = 4; m.tabIndex = 0; m.parameterIndex = 0; m.enabled = true; return m; }() });
    std::vector<int> fed;
    core.setMacroFeedbackCallback ([&] (int macro, float) { fed.push_back (macro); });

    rig.instance->reportParameterChange (0, 0.1f);
    ASSERT_TRUE (fed.empty()) << "the window is closed before any adjustment";

    runInputRows (rig, {
        { 1, { 26, 10 },  "",           "the first value only primes" },
        { 1, { 26, 120 }, "wheel -18",  "120 after 10 is -18 the short way" },
        { 1, { 26, 125 }, "wheel 5",    "125 after 120" },
        { 1, { 26, 5 },   "wheel 8",    "5 after 125 is +8" },
        { 1, { 26, 5 },   "",           "no change, no turn" },
        { 2, { 26, 127 }, "wheel -1",   "mode 2 steps" },
    });

    // The parameter the adjustment moves feeds its macro back.
    rig.instance->reportParameterChange (0, 0.25f);
    EXPECT_EQ (fed, std::vector<int> { 4 });

    core.setTabPointerAdjustSensitivity (0, 3);
    core.setTabPointerAdjustMethod (0, 2);
    // A drag begins where the real pointer is (still where the test put it:
    // nothing here moved it), goes up by the amount and lasts while the
    // steps come.
    const auto realPointer = rig.input.pointer;
    runInputRows (rig, {
        { 2, { 26, 1 },  "warp " + juce::String (realPointer.x) + "," + juce::String (realPointer.y) + "; left down; move 0,-3",
          "the tab's method drags, by its sensitivity" },
        { 2, { 26, 50 }, "",                                           "no step" },
        { 1, { 26, 40 }, "",                                           "back in mode 1 the relative step left nothing to compare with" },
        { 1, { 26, 42 }, "move 0,-6",                                  "mode 1 drags too" },
    });

    core.setTabPointerAdjustMethod (0, 0);
    rig.storeSetting ("pointerControlAdjustMethod", 2);
    runInputRows (rig, { { 1, { 26, 43 }, "move 0,-3", "no override: the stored method" } });
}

TEST (PointerDispatchOnScreen, ToleranceWorksOnlyInEditModeAndSensitivityMapsTheValue)
{
    DispatchRig rig;
    auto& core = rig.core();
    rig.useKnobMode (1);
    ASSERT_TRUE (rig.view().saveSessionToFile (rig.folder.get().getChildFile ("clean.xml")));
    ASSERT_FALSE (core.isSessionModified());

    rig.send ({ { 22, 40 }, { 22, 50 } });
    EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (0), 30.0f) << "outside edit mode nothing changes";
    EXPECT_FALSE (core.isSessionModified());

    // The knob was followed meanwhile: entering the mode does not jump.
    rig.view().setPointerEditMode (true);
    rig.send ({ { 22, 55 } });
    EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (0), 35.0f);
    EXPECT_FLOAT_EQ (rig.access().pointerControl().getLaneTolerance(), 35.0f);
    EXPECT_TRUE (core.isSessionModified());
    EXPECT_TRUE (rig.status().endsWith ("Pointer tolerance: 35.0")) << rig.status();

    rig.send ({ { 22, 0 } });      // -55, clamped
    EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (0), 1.0f);
    rig.useKnobMode (2);
    rig.send ({ { 22, 1 } });
    EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (0), 2.0f);
    rig.view().setPointerEditMode (false);

    struct Row { int mode, value, sensitivity; };
    for (auto row : { Row { 1, 0, 1 }, Row { 1, 64, 10 }, Row { 1, 127, 20 }, Row { 2, 1, 20 }, Row { 2, 127, 19 },
                      Row { 2, 64, 19 }, Row { 1, 7, 2 } })
    {
        SCOPED_TRACE ("mode " + juce::String (row.mode) + " value " + juce::String (row.value));
        rig.useKnobMode (row.mode);
        rig.send ({ { 23, row.value } });
        EXPECT_EQ (core.getTabPointerAdjustSensitivity (0), row.sensitivity);
    }
    EXPECT_EQ (core.getStatusText(), "Adjust sensitivity: 2");
}

TEST (PointerDispatchOnScreen, AnOverlayPressDiscardsQueuedEventsAndAToolViewResetsTheEngine)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    DispatchRig rig;
    rig.view().setPointerEditMode (true);
    RealInput::settle (200);
    auto* overlay = rig.access().overlayHost();
    ASSERT_NE (overlay, nullptr);
    ASSERT_TRUE (overlay->isShowing());

    // The left button held on the overlay (a point being placed) while the
    // controllers move.
    RealInput::moveTo (rig.editorScreenBounds().getCentre());
    RealInput::settle();
    RealInput::press (1);
    RealInput::settle();
    EXPECT_TRUE (rig.access().overlayPressActive());
    rig.send ({ { 24, 100 }, { 52, 127 } });
    RealInput::release (1);
    RealInput::settle (150);
    RealInput::moveTo ({ 5, 5 });
    EXPECT_FALSE (rig.access().overlayPressActive());
    rig.send ({});
    EXPECT_EQ (rig.takeInput(), "[]") << "nothing ran, then or after the press";
    rig.view().setPointerEditMode (false);

    // A held button is let go when the Routing view covers the editor.
    rig.send ({ { 52, 127 } });
    EXPECT_EQ (rig.takeInput(), "[left down]");
    rig.view().toggleRoutingView();
    rig.access().tick();
    EXPECT_EQ (rig.takeInput(), "[left up]");
}
