// The program's own feature from end to end on the virtual display: the
// standalone's editor hosts the test synth's editor, whose tab has jump
// points; controllers in the processor's MIDI input move the real pointer
// (through the X11 layer) onto a jump point and click the synth's control
// there. Also the edit-mode overlay window over the hosted editor, with a
// compositing manager running, and without one, where it shows a snapshot
// of the editor beneath its drawing.

#include "support/FakeScreenSnapshot.h"
#include "support/FakeUiServices.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/RealInput.h"
#include "support/ScopedCompositor.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "platform/ScreenSnapshot.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
    // The test synth's Level slider spans x 38..562 at y 40..80 of its
    // 600 x 400 editor; a click at x = 50 + 500 v sets about v.
    const juce::Point<float> highLevelPoint { 450.0f, 60.0f }, lowLevelPoint { 150.0f, 60.0f };

    // The test synth's editor fills itself with this.
    const juce::Colour synthFill (0xff20303a);

    // The middle of a point's mark on the screen, at a place in the editor.
    juce::Rectangle<int> pointOnScreen (juce::Rectangle<int> editor, juce::Point<int> at)
    {
        return juce::Rectangle<int> (3, 3).withCentre (editor.getPosition() + at);
    }

    // The pointer as another program sees it.
    juce::Point<int> pointerFromXdotool()
    {
        juce::ChildProcess xdotool;
        if (! xdotool.start ("xdotool getmouselocation"))
            return { -1, -1 };

        const auto output = xdotool.readAllProcessOutput();   // "x:351 y:251 screen:0 window:..."
        return { output.fromFirstOccurrenceOf ("x:", false, false).getIntValue(),
                 output.fromFirstOccurrenceOf ("y:", false, false).getIntValue() };
    }

    struct StandaloneWithSynth
    {
        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::standalone };
        juce::AudioPluginInstance* synth = nullptr;
        std::unique_ptr<SelvaranPluginEditor> editor;

        StandaloneWithSynth()
        {
            auto instance = TestHelpers::createRealInstance (SVI_TEST_SYNTH_VST3);
            if (instance == nullptr)
                return;

            synth = instance.get();
            TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::move (instance));
            processor.getPluginCore().setPointerJumpPoints (0, { lowLevelPoint, highLevelPoint, { 300.0f, 300.0f } });
            processor.prepareToPlay (48000.0, 256);

            RealInput::moveTo ({ 5, 5 });
            editor = std::make_unique<SelvaranPluginEditor> (processor, nullptr);
            editor->setTopLeftPosition (30, 30);
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::settle (600);   // the plug-in's view attaches and maps
            access().tick();
        }

        ~StandaloneWithSynth()
        {
            if (editor != nullptr)
            {
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
            RealInput::settle (50);
        }

        MainViewTestAccess access()     { return MainViewTestAccess (editor->getMainView()); }
        juce::AudioProcessorEditor* hosted()  { return access().hostedEditorContainer().getEditor(); }

        // Controllers as one audio block's MIDI input.
        void play (std::initializer_list<std::pair<int, int>> controllers)
        {
            juce::MidiBuffer midi;
            int position = 0;
            for (auto [cc, value] : controllers)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), position++);

            juce::AudioBuffer<float> audio (2, 256);
            audio.clear();
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (audio, midi);
        }

        // One block, then the view's tick and time for the server and the plug-in.
        void playAndTick (std::initializer_list<std::pair<int, int>> controllers, int settleMs = 60)
        {
            play (controllers);
            access().tick();
            RealInput::settle (settleMs);
        }

        juce::AudioProcessorParameter* level() const
        {
            for (auto* p : synth->getParameters())
                if (p->getName (64) == "Level")
                    return p;
            return nullptr;
        }
    };

    int controllerFor (float local, int extent)  { return juce::roundToInt (local / (float) extent * 127.0f); }
}

#define SVI_REQUIRE_SCREEN()                                                                        \
    do                                                                                              \
    {                                                                                               \
        if (! RealInput::isAvailable())                                                             \
        {                                                                                           \
            if (TestHelpers::missingPluginsFail())                                                  \
                FAIL() << "needs a display with the X test extension";                              \
            GTEST_SKIP() << "needs a display with the X test extension";                            \
        }                                                                                           \
    } while (false)

TEST (PointerControlEndToEndOnScreen, ControllersMoveTheRealPointerOntoAJumpPointAndClickTheSynthsControl)
{
    SVI_REQUIRE_SCREEN();
    StandaloneWithSynth s;
    ASSERT_NE (s.synth, nullptr);
    ASSERT_NE (s.hosted(), nullptr) << "the synth's editor is hosted";
    ASSERT_TRUE (s.hosted()->isShowing());
    ASSERT_EQ (s.hosted()->getWidth(), 600);
    auto* level = s.level();
    ASSERT_NE (level, nullptr);
    ASSERT_NEAR (level->getValue(), 0.5f, 0.01f);

    // Near the point, not on it: the snap puts the pointer there.
    s.playAndTick ({ { 24, controllerFor (highLevelPoint.x - 8.0f, 600) }, { 25, controllerFor (highLevelPoint.y + 6.0f, 400) } });
    const auto target = s.hosted()->getScreenPosition() + highLevelPoint.roundToInt();
    EXPECT_EQ (pointerFromXdotool(), target);

    s.playAndTick ({ { 52, 127 } }, 40);
    s.playAndTick ({ { 52, 0 } }, 200);
    EXPECT_NEAR (level->getValue(), 0.8f, 0.02f) << "the click on the slider is the synth's own edit";

    // Along the lane to the other point and click again.
    s.playAndTick ({ { 24, controllerFor (lowLevelPoint.x + 10.0f, 600) } });
    EXPECT_EQ (pointerFromXdotool(), s.hosted()->getScreenPosition() + lowLevelPoint.roundToInt());
    s.playAndTick ({ { 52, 100 } }, 40);
    s.playAndTick ({ { 52, 0 } }, 200);
    EXPECT_NEAR (level->getValue(), 0.2f, 0.02f);

    RealInput::moveTo ({ 5, 5 });
    RealInput::settle();
}

TEST (PointerControlEndToEndOnScreen, EditModeOverlayCoversTheEditorAndItsBarAndToolViewsHideIt)
{
    SVI_REQUIRE_SCREEN();
    TestHelpers::ScopedCompositor compositor;
    ASSERT_TRUE (compositor.isRunning()) << "xcompmgr (scripts/install-deps.sh installs it)";

    StandaloneWithSynth s;
    ASSERT_NE (s.hosted(), nullptr);
    auto access = s.access();
    const auto editorOnScreen = s.hosted()->getScreenBounds();

    auto* button = access.toolbarButton (10003);
    ASSERT_NE (button, nullptr);
    RealInput::clickOn (*button, 1);
    RealInput::settle (300);
    ASSERT_TRUE (access.pointerEditMode());

    auto* host = access.overlayHost();
    ASSERT_NE (host, nullptr);
    ASSERT_NE (host->getPeer(), nullptr) << "a window of its own";
    EXPECT_TRUE (host->isShowing());
    EXPECT_EQ (host->getPeer()->getBounds(), editorOnScreen.withHeight (editorOnScreen.getHeight() + 26));
    EXPECT_EQ (host->getScreenBounds(), editorOnScreen.withHeight (editorOnScreen.getHeight() + 26));

    // The timer keeps it there.
    access.tick();
    EXPECT_EQ (host->getScreenBounds(), editorOnScreen.withHeight (editorOnScreen.getHeight() + 26));

    // On the screen: the mode's title over the editor, the tab's points in
    // their colour, and the veil over the synth's own fill.
    {
        juce::Image screen;
        ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
        EXPECT_TRUE (PixelChecks::holdsText (screen, editorOnScreen.withHeight (24), juce::Colours::white));
        EXPECT_TRUE (PixelChecks::filledWith (screen, pointOnScreen (editorOnScreen, { 300, 300 }), SettingsStore().getPointerControlPointColour(), 8));
        EXPECT_TRUE (PixelChecks::lacksColour (screen, { editorOnScreen.getX() + 500, editorOnScreen.getY() + 350, 10, 10 }, synthFill));
        Rendering::keepPicture (screen, "pointer-edit-mode.png");
    }

    // The Macro Mappings view hides it; the host stays for the next time.
    s.access().view.toggleMacroMappingsView();
    RealInput::settle (100);
    EXPECT_EQ (access.overlayHost(), host);
    EXPECT_FALSE (host->isVisible());

    s.access().view.toggleMacroMappingsView();
    RealInput::settle (400);
    access.tick();
    EXPECT_EQ (access.overlayHost(), host);
    EXPECT_TRUE (host->isVisible()) << "back over the editor while the mode is on";

    s.access().view.exitPointerEditMode();
    EXPECT_FALSE (host->isVisible());
}

TEST (PointerControlEndToEndOnScreen, PointsAndZonesDrawnOnTheOverlayAreSavedAndSnapThePointer)
{
    SVI_REQUIRE_SCREEN();
    TestHelpers::ScopedCompositor compositor;
    ASSERT_TRUE (compositor.isRunning()) << "xcompmgr (scripts/install-deps.sh installs it)";

    StandaloneWithSynth s;
    ASSERT_NE (s.hosted(), nullptr);
    auto& core = s.processor.getPluginCore();
    core.setPointerJumpPoints (0, {});
    auto access = s.access();
    access.view.setPointerEditMode (true);
    RealInput::settle (300);

    auto* host = access.overlayHost();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->isShowing());
    auto& overlay = host->getContent();
    EXPECT_TRUE (overlay.isPollingSideButtons());
    const auto editor = s.hosted()->getScreenPosition();

    // A left click adds a point where it was made.
    RealInput::moveTo (editor + juce::Point<int> (450, 200));
    RealInput::settle();
    RealInput::press (1);
    RealInput::settle();
    RealInput::release (1);
    RealInput::settle (150);
    ASSERT_EQ (core.getPointerJumpPoints (0).size(), 1);
    EXPECT_EQ (core.getPointerJumpPoints (0)[0], juce::Point<float> (450.0f, 200.0f));

    // A right drag adds a zone.
    RealInput::moveTo (editor + juce::Point<int> (50, 300));
    RealInput::settle();
    RealInput::press (3);
    for (int i = 1; i <= 5; ++i)
    {
        RealInput::moveTo (editor + juce::Point<int> (50 + 20 * i, 300 + 16 * i));
        RealInput::settle (30);
    }
    RealInput::release (3);
    RealInput::settle (150);
    ASSERT_EQ (core.getPointerFreeZones (0).size(), 1);
    EXPECT_EQ (core.getPointerFreeZones (0)[0], juce::Rectangle<float> (50.0f, 300.0f, 100.0f, 80.0f));
    EXPECT_FALSE (access.overlayPressActive());

    // On the screen: the new point in its colour, the zone's outline in its own.
    {
        juce::Image screen;
        ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
        const auto editorOnScreen = s.hosted()->getScreenBounds();
        SettingsStore settings;
        EXPECT_TRUE (PixelChecks::filledWith (screen, pointOnScreen (editorOnScreen, { 450, 200 }), settings.getPointerControlPointColour(), 8));
        EXPECT_TRUE (PixelChecks::holdsColour (screen, { editorOnScreen.getX() + 60, editorOnScreen.getY() + 300, 60, 2 },
                                               settings.getPointerControlFreeZoneColour(), 60, 8));
        Rendering::keepPicture (screen, "pointer-edit-overlay.png");
    }

    // Save writes a new map of the synth at once.
    RealInput::clickOn (overlay.getSaveButton(), 1);
    RealInput::settle (200);
    const auto maps = s.folder.get().getChildFile ("PointerMaps").findChildFiles (juce::File::findFiles, true, "*.xml");
    ASSERT_EQ (maps.size(), 1);
    PointerMapStore::Points points;
    PointerMapStore::Zones zones;
    ASSERT_TRUE (PointerMapStore::readMapFile (maps[0], points, zones));
    EXPECT_EQ (points, core.getPointerJumpPoints (0));
    EXPECT_EQ (zones, core.getPointerFreeZones (0));
    EXPECT_TRUE (core.hasPointerMapForTab (0));

    // The middle button leaves the mode; the hidden overlay reads no side buttons.
    RealInput::moveTo (editor + juce::Point<int> (300, 100));
    RealInput::settle();
    RealInput::press (2);
    RealInput::settle();
    RealInput::release (2);
    RealInput::settle (150);
    EXPECT_FALSE (access.pointerEditMode());
    EXPECT_FALSE (host->isVisible());
    EXPECT_FALSE (overlay.isPollingSideButtons());

    // The controllers now snap the pointer onto the new point.
    s.playAndTick ({ { 24, controllerFor (440.0f, 600) }, { 25, controllerFor (205.0f, 400) } });
    EXPECT_EQ (pointerFromXdotool(), s.hosted()->getScreenPosition() + juce::Point<int> (450, 200));

    RealInput::moveTo ({ 5, 5 });
    RealInput::settle();
}

namespace
{
    // The editor's area on the screen below the overlay's header.
    juce::Rectangle<int> belowHeader (juce::Rectangle<int> editorOnScreen)    { return editorOnScreen.withTrimmedTop (24); }

    // An area of a picture under black at an alpha, as the overlay veils it.
    juce::Image veiled (const juce::Image& picture, juce::Rectangle<int> area, int alpha)
    {
        auto part = picture.getClippedImage (area).createCopy();
        juce::Graphics g (part);
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) alpha));
        return part;
    }
}

// The overlay looks the same with and without a compositing manager: the
// editor beneath it as it is, and veiled at the overlay's transparency.
// Without one, that is a snapshot taken while the overlay was hidden, and
// taken again where the editor has moved.
TEST (PointerControlEndToEndOnScreen, TheOverlayShowsTheEditorBeneathItWithOrWithoutACompositor)
{
    SVI_REQUIRE_SCREEN();

    for (const auto withCompositor : { false, true })
    {
        SCOPED_TRACE (withCompositor ? "with xcompmgr" : "without a compositor");
        std::unique_ptr<TestHelpers::ScopedCompositor> compositor;
        if (withCompositor)
        {
            compositor = std::make_unique<TestHelpers::ScopedCompositor>();
            ASSERT_TRUE (compositor->isRunning()) << "xcompmgr (scripts/install-deps.sh installs it)";
        }
        ASSERT_EQ (X11ScreenSnapshot().compositorRuns(), withCompositor);

        StandaloneWithSynth s;
        ASSERT_NE (s.hosted(), nullptr);
        auto access = s.access();
        s.processor.getPluginCore().setPointerJumpPoints (0, {});
        access.settings().setPointerControlOverlayTransparency (0);
        const auto editor = s.hosted()->getScreenBounds();

        juce::Image before;
        ASSERT_TRUE (Rendering::captureScreen (before).wasOk());

        access.view.setPointerEditMode (true);
        RealInput::settle (300);
        auto* host = access.overlayHost();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->isShowing());
        EXPECT_EQ (host->showsSnapshot(), ! withCompositor);

        juce::Image clear;
        ASSERT_TRUE (Rendering::captureScreen (clear).wasOk());
        EXPECT_TRUE (PixelChecks::same (before, belowHeader (editor), clear, belowHeader (editor)));
        EXPECT_TRUE (PixelChecks::holdsText (clear, editor.withHeight (24), juce::Colours::white)) << "the overlay is there";

        access.settings().setPointerControlOverlayTransparency (100);
        host->repaint();
        RealInput::settle (200);
        juce::Image dimmed;
        ASSERT_TRUE (Rendering::captureScreen (dimmed).wasOk());
        const auto expected = veiled (before, belowHeader (editor), 100);
        EXPECT_TRUE (PixelChecks::same (expected, expected.getBounds(), dimmed, belowHeader (editor)));
        Rendering::keepPicture (dimmed, withCompositor ? "pointer-edit-overlay-composited.png" : "pointer-edit-overlay-snapshot.png");

        if (withCompositor)
            continue;

        // The editor moves with its window: the overlay follows with a new snapshot.
        access.settings().setPointerControlOverlayTransparency (0);
        s.editor->setTopLeftPosition (90, 70);
        access.tick();
        EXPECT_FALSE (host->isVisible()) << "hidden while the editor repaints";
        RealInput::settle (500);
        const auto moved = s.hosted()->getScreenBounds();
        ASSERT_NE (moved.getPosition(), editor.getPosition());
        EXPECT_TRUE (host->isShowing());
        EXPECT_EQ (host->getScreenBounds().getPosition(), moved.getPosition());

        juce::Image after;
        ASSERT_TRUE (Rendering::captureScreen (after).wasOk());
        EXPECT_TRUE (PixelChecks::same (before, belowHeader (editor), after, belowHeader (moved)));
        s.editor->setTopLeftPosition (30, 30);
    }
}

// A compositing manager stopped while the overlay shows would leave the
// see-through window black; one started while it shows a snapshot would
// leave a picture of the editor that no longer changes. Each time, from
// either start, the editor as it is shows beneath the overlay.
TEST (PointerControlEndToEndOnScreen, TheOverlayKeepsShowingTheEditorWhenTheCompositorStopsOrStartsUnderIt)
{
    SVI_REQUIRE_SCREEN();

    for (const auto startsComposited : { true, false })
    {
        SCOPED_TRACE (startsComposited ? "entered with xcompmgr" : "entered without a compositor");
        std::unique_ptr<TestHelpers::ScopedCompositor> compositor;
        const auto startCompositor = [&]
        {
            compositor = std::make_unique<TestHelpers::ScopedCompositor>();
            return compositor->isRunning();
        };
        if (startsComposited)
            ASSERT_TRUE (startCompositor()) << "xcompmgr (scripts/install-deps.sh installs it)";
        ASSERT_EQ (X11ScreenSnapshot().compositorRuns(), startsComposited);

        StandaloneWithSynth s;
        ASSERT_NE (s.hosted(), nullptr);
        auto access = s.access();
        s.processor.getPluginCore().setPointerJumpPoints (0, {});
        access.settings().setPointerControlOverlayTransparency (0);
        const auto editor = s.hosted()->getScreenBounds();
        const juce::Rectangle<int> slider (editor.getX() + 38, editor.getY() + 40, 524, 40);
        auto* level = s.level();
        ASSERT_NE (level, nullptr);

        juce::Image bare;
        ASSERT_TRUE (Rendering::captureScreen (bare).wasOk());
        access.view.setPointerEditMode (true);
        RealInput::settle (300);
        auto* host = access.overlayHost();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->isShowing());

        // The overlay at no transparency over the editor as the screen shows it
        // without the overlay.
        const auto expectEditorBeneath = [&] (bool composited, const juce::String& pictureName)
        {
            EXPECT_TRUE (host->isShowing());
            EXPECT_EQ (host->showsSnapshot(), ! composited);

            // See-through: what the editor draws now shows, and matches the
            // editor seen without the overlay.
            if (composited)
            {
                level->setValueNotifyingHost (level->getValue() < 0.5f ? 0.9f : 0.1f);
                RealInput::settle (400);
            }

            juce::Image shown;
            ASSERT_TRUE (Rendering::captureScreen (shown).wasOk());
            Rendering::keepPicture (shown, pictureName);
            EXPECT_TRUE (PixelChecks::holdsText (shown, editor.withHeight (24), juce::Colours::white)) << "the overlay is there";

            if (composited)
            {
                access.view.exitPointerEditMode();
                RealInput::settle (300);
                const auto previous = bare;
                ASSERT_TRUE (Rendering::captureScreen (bare).wasOk());
                ASSERT_FALSE (PixelChecks::same (previous, slider, bare, slider)) << "the slider moved";
                access.view.setPointerEditMode (true);
                RealInput::settle (300);
            }

            EXPECT_TRUE (PixelChecks::same (bare, belowHeader (editor), shown, belowHeader (editor)));
        };

        const juce::String prefix (startsComposited ? "pointer-edit-overlay-composited-first-" : "pointer-edit-overlay-snapshot-first-");
        expectEditorBeneath (startsComposited, prefix + "0.png");

        for (int step = 1; step <= 2; ++step)
        {
            const auto composited = startsComposited ? step == 2 : step == 1;
            SCOPED_TRACE (composited ? "xcompmgr started" : "xcompmgr stopped");
            if (composited)
                ASSERT_TRUE (startCompositor());
            else
                compositor->stop();
            ASSERT_EQ (X11ScreenSnapshot().compositorRuns(), composited);

            RealInput::settle (800);
            expectEditorBeneath (composited, prefix + juce::String (step) + ".png");
        }
    }
}

// When the snapshot is taken, with a screen of the test's: only while the
// overlay is hidden, once as it shows, again after each move of the editor
// (once the editor has had time to repaint), never for an overlay the view
// hid meanwhile, never with a compositor, and once more when one stops
// while the overlay shows.
TEST (PointerControlEndToEndOnScreen, TheOverlaysSnapshotIsTakenWhileItIsHidden)
{
    SVI_REQUIRE_SCREEN();
    TestHelpers::FakeScreenSnapshot screen;
    StandaloneWithSynth s;
    ASSERT_NE (s.hosted(), nullptr);
    auto access = s.access();
    access.settings().setPointerControlOverlayTransparency (0);

    std::vector<bool> shownWhileTaking;
    screen.whileTaking = [&] { auto* h = access.overlayHost(); shownWhileTaking.push_back (h != nullptr && h->isVisible()); };

    access.view.setPointerEditMode (true);
    RealInput::settle (300);
    auto* host = access.overlayHost();
    ASSERT_NE (host, nullptr);
    ASSERT_EQ (screen.taken.size(), 1u);
    EXPECT_EQ (screen.taken[0], host->getScreenBounds()) << "the editor and the bar's strip";
    EXPECT_TRUE (host->isShowing());
    {
        juce::Image shown;
        ASSERT_TRUE (Rendering::captureScreen (shown).wasOk());
        const auto editor = s.hosted()->getScreenBounds();
        EXPECT_TRUE (PixelChecks::filledWith (shown, { editor.getX() + 500, editor.getY() + 350, 10, 10 }, screen.fill));
    }

    // The view's timer keeps it in place: no new snapshot.
    access.tick();
    RealInput::settle (200);
    EXPECT_EQ (screen.taken.size(), 1u);

    s.editor->setTopLeftPosition (60, 50);
    access.tick();
    EXPECT_FALSE (host->isVisible());
    EXPECT_EQ (screen.taken.size(), 1u) << "not before the editor has repainted";
    RealInput::settle (400);
    ASSERT_EQ (screen.taken.size(), 2u);
    EXPECT_EQ (screen.taken[1].getPosition(), s.hosted()->getScreenPosition());
    EXPECT_TRUE (host->isShowing());

    // Moved, then hidden by a tool view before the snapshot: it stays hidden.
    s.editor->setTopLeftPosition (30, 30);
    access.tick();
    access.view.toggleMacroMappingsView();
    RealInput::settle (400);
    EXPECT_EQ (screen.taken.size(), 2u);
    EXPECT_FALSE (host->isVisible());

    access.view.toggleMacroMappingsView();
    RealInput::settle (400);
    access.tick();
    ASSERT_EQ (screen.taken.size(), 3u) << "back over the editor with a fresh one";
    EXPECT_TRUE (host->isVisible());
    EXPECT_EQ (shownWhileTaking, std::vector<bool> (3, false));

    // With a compositor the window is see-through: no snapshot.
    access.view.exitPointerEditMode();
    screen.compositor = true;
    access.view.setPointerEditMode (true);
    RealInput::settle (200);
    EXPECT_TRUE (host->isVisible());
    EXPECT_EQ (screen.taken.size(), 3u);
    EXPECT_FALSE (host->showsSnapshot());

    // It stops while the overlay shows: hidden, then a snapshot as for a move.
    screen.compositor = false;
    access.tick();
    EXPECT_FALSE (host->isVisible());
    RealInput::settle (400);
    ASSERT_EQ (screen.taken.size(), 4u);
    EXPECT_TRUE (host->isShowing());
    EXPECT_TRUE (host->showsSnapshot());

    // It starts again: the snapshot goes at the next tick, the overlay stays.
    screen.compositor = true;
    access.tick();
    EXPECT_TRUE (host->isVisible());
    EXPECT_FALSE (host->showsSnapshot());
    EXPECT_EQ (screen.taken.size(), 4u);
    EXPECT_EQ (shownWhileTaking, std::vector<bool> (4, false));
}

// Not a check: from a controller entering the audio pass to the real pointer
// having moved, with the view's own 60 ms timer doing the work. Run by hand
// with --gtest_also_run_disabled_tests.
TEST (PointerControlEndToEndOnScreen, DISABLED_MeasureControllerToPointerLatency)
{
    SVI_REQUIRE_SCREEN();
    StandaloneWithSynth s;
    ASSERT_NE (s.hosted(), nullptr);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto pointer = [display]
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer (display, DefaultRootWindow (display), &root, &child, &x, &y, &wx, &wy, &mask);
        return juce::Point<int> (x, y);
    };

    s.playAndTick ({ { 25, controllerFor (60.0f, 400) } });
    std::vector<double> latencies;

    for (int i = 0; i < 500; ++i)
    {
        const auto before = pointer();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        s.play ({ { 24, controllerFor (i % 2 == 0 ? highLevelPoint.x : lowLevelPoint.x, 600) } });

        while (pointer() == before && juce::Time::getMillisecondCounterHiRes() - t0 < 1000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        latencies.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        // A random phase against the timer for the next move.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::Random::getSystemRandom().nextInt (60) + 1);
    }

    XCloseDisplay (display);
    std::sort (latencies.begin(), latencies.end());
    const auto moved = std::count_if (latencies.begin(), latencies.end(), [] (double ms) { return ms < 1000.0; });
    std::cout << "controller to pointer over " << latencies.size() << " moves (" << moved << " moved): median "
              << latencies[latencies.size() / 2] << " ms, worst " << latencies.back() << " ms" << std::endl;
}
