// The pointer edit overlay's content on its own: synthetic mouse events
// against a real engine with a fake plug-in in its tab, map files in a
// temporary PointerMaps folder and every question answered by the test.
// Last, the overlay as the main view shows it, driven by the X server.

#include "support/EditorTestInstance.h"
#include "support/FakePluginInstance.h"
#include "support/FakeSideButtons.h"
#include "support/FakeUiServices.h"
#include "support/OnScreenEditorFixture.h"
#include "support/Rendering.h"
#include "support/RepaintRecorder.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginCore.h"
#include "engine/SettingsStore.h"
#include "tools/PointerEditOverlayContent.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    using Points = juce::Array<juce::Point<float>>;
    using Zones = juce::Array<juce::Rectangle<float>>;
    using PointList = std::vector<juce::Point<float>>;
    using ZoneList = std::vector<juce::Rectangle<float>>;

    // Copies the vector through the pointer-and-count constructor of juce::Array. The cast is
    // there because vector sizes are unsigned and wider than JUCE's int counts.
    template <typename T>
    juce::Array<T> toArray (const std::vector<T>& v)    { return juce::Array<T> (v.data(), (int) v.size()); }

    // The way back from a JUCE array, so that engine results compare element by element, order
    // included, with the brace lists written in the tests.
    template <typename T>
    std::vector<T> toVector (const juce::Array<T>& a)   { return std::vector<T> (a.begin(), a.end()); }

    // The bar takes the last 26 px, so in content coordinates y = 300 is its top edge. The
    // clipping, bar and screen tests rely on that split.
    constexpr int width = 400, height = 326; // a 400 x 300 editor and the bar

    // Holds an engine, a settings store and one overlay, and records what the overlay reports
    // through its callbacks. Member order matters: the temporary folder and the fake services
    // exist before the engine and the settings are built, and the content, declared after both, is
    // destroyed before them. Tests feed events to the content and read the resulting marks from
    // the engine, not from the overlay.
    struct OverlayRig
    {
        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::ScopedFakeUiServices services;
        PluginCore core;
        SettingsStore settings;
        // Held by pointer because tests replace it through makeContent() and one test deletes it
        // while a question is open.
        std::unique_ptr<PointerEditOverlayContent> content;
        juce::StringArray statuses;
        std::vector<int> cycles;
        // Counters for the parameterless callbacks. They belong to the rig, so they keep counting
        // when makeContent() swaps the overlay.
        int exits = 0, mapFileChanges = 0, deletions = 0;
        // Follows the last value passed to onPressActiveChanged, so a test can look at it between
        // press and release.
        bool pressActive = false;

        // The fake plug-in goes into the selected tab of a new engine. The helpers below address
        // that tab as index 0.
        OverlayRig()
        {
            FakePluginInstance::Options options;
            options.name = "Overlay Synth";
            TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (options));
            makeContent();
        }

        // Builds a new overlay, drops the previous one and wires the callbacks again. Tests that
        // change settings first call this a second time, since the overlay made by the constructor
        // started from the earlier values. The lambdas capture this, so the rig must stay where it
        // was built. References to the old content are dangling afterwards.
        void makeContent()
        {
            content = std::make_unique<PointerEditOverlayContent> (core, settings);
            content->setSize (width, height);
            content->onStatus = [this] (const juce::String& s) { statuses.add (s); };
            content->onExitEditMode = [this] { ++exits; };
            content->onCycleMap = [this] (int d) { cycles.push_back (d); };
            content->onMapFilesChanged = [this] { ++mapFileChanges; };
            content->onMapDeleted = [this] { ++deletions; };
            content->onPressActiveChanged = [this] (bool a) { pressActive = a; };
        }

        // Builds an event in content coordinates with the content as both target and originator.
        // The last argument marks it as dragged as soon as the position differs from the press
        // position. Event time and press time are equal, and the click count is 1.
        juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, content.get(), content.get(), now,
                                     downAt, now, 1, at != downAt);
        }

        void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            // Kept for the rest of the gesture: drag() and release() pass the same press position
            // and button on, as JUCE does for a real gesture.
            pressedAt = at;
            pressedWith = mods;
            content->mouseDown (event (at, mods, at));
        }

        // Needs a press() before it, because the press position and the button come from there.
        void drag (juce::Point<float> to)     { content->mouseDrag (event (to, pressedWith, pressedAt)); }
        void release (juce::Point<float> at)  { content->mouseUp (event (at, pressedWith, pressedAt)); }

        void click (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            press (at, mods);
            release (at);
        }

        // Presses at the first position, drags through the whole path and releases at the last.
        // The path must not be empty, since its first and last elements are dereferenced. A path
        // of one position makes a drag event of zero length.
        void rightDrag (std::initializer_list<juce::Point<float>> path)
        {
            press (*path.begin(), juce::ModifierKeys::rightButtonModifier);
            for (auto p : path)
                drag (p);
            release (*(path.end() - 1));
        }

        // The position is fixed inside the edit area. The details are value-initialised, so apart
        // from the two deltas every field is zero or false.
        void wheel (float dx, float dy)
        {
            juce::MouseWheelDetails w {};
            w.deltaX = dx;
            w.deltaY = dy;
            content->mouseWheelMove (event ({ 100.0f, 100.0f }, {}, { 100.0f, 100.0f }), w);
        }

        // Read from the engine each time, so a test sees what the overlay actually stored and in
        // which order.
        PointList points() const   { return toVector (core.getPointerJumpPoints (0)); }
        ZoneList zones() const     { return toVector (core.getPointerFreeZones (0)); }
        void setPoints (const PointList& p)  { core.setPointerJumpPoints (0, toArray (p)); }
        void setZones (const ZoneList& z)    { core.setPointerFreeZones (0, toArray (z)); }
        // Before the first status the index is -1, for which StringArray returns an empty string,
        // so a comparison fails instead of crashing.
        juce::String lastStatus() const      { return statuses[statuses.size() - 1]; }
        juce::File mapsFolder() const  { return folder.get().getChildFile ("PointerMaps"); }
        // The order of the result is up to the file system. Tests that compare several files sort
        // them first.
        juce::Array<juce::File> mapFiles() const  { return mapsFolder().findChildFiles (juce::File::findFiles, true, "*.xml"); }

        juce::Point<float> pressedAt;
        juce::ModifierKeys pressedWith;
    };

    const juce::ModifierKeys right = juce::ModifierKeys::rightButtonModifier;
}

// Runs a full press, drag and release for each row and compares the whole point list. What a left
// click does depends on both ends: it removes a point only when press and release hit the same
// one, otherwise the release position is added, snapped if a saved point allows it.
TEST (PointerEditOverlay, LeftClicksAddSnappedPointsAndRemoveThePressedOne)
{
    // One gesture with the marks and snap settings it starts from. The expected list is compared
    // in order, so a new point has to stand at the end.
    struct Case
    {
        const char* what;
        PointList saved;
        ZoneList zones;
        bool snapX, snapY;
        juce::Point<float> pressAt, releaseAt;
        PointList expected;
    };

    // Snap X changes the y coordinate (the point joins a row) and Snap Y changes x. In the row
    // with both, { 290, 108 } is 8 px from the row at 100 and 10 px from the column at 300, which
    // gives { 300, 100 }. A distance of 12 px still snaps and 15 px does not. For the closest row,
    // 112 is 4 px from 108 and 12 px from 100, so 108 wins. Hit testing differs: at x = 104 the
    // point at 100 goes although the one at 105 is nearer, because it comes first.
    const Case cases[] = {
        { "press and release on a point removes it", { { 100, 100 }, { 200, 200 } }, {}, false, false,
          { 103, 98 }, { 102, 101 }, { { 200, 200 } } },
        { "released away from the pressed point adds the release position", { { 100, 100 } }, {}, false, false,
          { 100, 100 }, { 250, 150 }, { { 100, 100 }, { 250, 150 } } },
        { "released near another point adds, never removes", { { 100, 100 }, { 200, 100 } }, {}, false, false,
          { 100, 100 }, { 201, 102 }, { { 100, 100 }, { 200, 100 }, { 201, 102 } } },
        { "of two points within 6 px the first in the list is hit, not the nearest", { { 100, 100 }, { 105, 100 } }, {}, false,
          false, { 104, 100 }, { 104, 100 }, { { 105, 100 } } },
        { "a click elsewhere adds the position", {}, {}, true, true, { 30, 40 }, { 30, 40 }, { { 30, 40 } } },
        { "Snap X: 10 px from a saved row lands on it", { { 50, 100 } }, {}, true, false,
          { 200, 110 }, { 200, 110 }, { { 50, 100 }, { 200, 100 } } },
        { "Snap X: 15 px from a saved row stays", { { 50, 100 } }, {}, true, false,
          { 200, 115 }, { 200, 115 }, { { 50, 100 }, { 200, 115 } } },
        { "Snap X: the row of the closest point", { { 50, 100 }, { 60, 108 } }, {}, true, false,
          { 200, 112 }, { 200, 112 }, { { 50, 100 }, { 60, 108 }, { 200, 108 } } },
        { "Snap Y: lands in the column of a saved point", { { 50, 100 } }, {}, false, true,
          { 62, 250 }, { 62, 250 }, { { 50, 100 }, { 50, 250 } } },
        { "Snap X and Y together", { { 50, 100 }, { 300, 250 } }, {}, true, true,
          { 290, 108 }, { 290, 108 }, { { 50, 100 }, { 300, 250 }, { 300, 100 } } },
        { "a saved point inside a zone is no snap target", { { 50, 100 } }, { { 0, 80, 100, 40 } }, true, true,
          { 60, 110 }, { 200, 110 }, { { 50, 100 }, { 200, 110 } } },
        { "a click inside a zone is never snapped", { { 50, 100 } }, { { 150, 90, 100, 50 } }, true, true,
          { 200, 110 }, { 200, 110 }, { { 50, 100 }, { 200, 110 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A rig per row, so neither points nor stored snap settings carry over from the row
        // before.
        OverlayRig rig;
        rig.settings.setPointerControlSnapXEnabled (c.snapX);
        rig.settings.setPointerControlSnapYEnabled (c.snapY);
        // The first overlay was built before the two snap settings were changed, so a new one has
        // to pick them up.
        rig.makeContent();
        rig.setPoints (c.saved);
        rig.setZones (c.zones);

        rig.press (c.pressAt);
        // Checked between press and release, because the flag has to be up while the button is
        // held and down again afterwards.
        EXPECT_TRUE (rig.pressActive);
        rig.drag (c.releaseAt);
        rig.release (c.releaseAt);
        EXPECT_FALSE (rig.pressActive);
        EXPECT_EQ (rig.points(), c.expected);
    }
}

// The preview has to show where the point would land, not where the pointer is. The y of 109 is 9
// px from the saved row at 100 and becomes 100, while x is not snapped and 210.4 is shown rounded
// as 210.
TEST (PointerEditOverlay, DragShowsTheSnappedPreviewPosition)
{
    OverlayRig rig;
    rig.settings.setPointerControlSnapXEnabled (true);
    rig.makeContent();
    rig.setPoints ({ { 50, 100 } });

    rig.press ({ 200, 150 });
    rig.drag ({ 210.4f, 109.0f });
    // Comparing the joined list also proves that the left press reported nothing and the drag
    // reported once.
    EXPECT_EQ (rig.statuses.joinIntoString ("|"), "Position: X=210 Y=100");
}

// A right click removes one zone among those containing the press position. The smallest area
// decides, and between equal areas the later one in the list.
TEST (PointerEditOverlay, RightClicksRemoveTheSmallestZoneAndTheNewerOfEqualOnes)
{
    struct Case
    {
        const char* what;
        ZoneList zones;
        juce::Point<float> at;
        ZoneList expected;
    };

    // In the nested rows the areas are 60000 and 2500, so the second value decides whatever the
    // list order. In the equal row both are 10000 and the later entry goes. In the edge row x =
    // 100 lies just outside the 100 px wide zone, so the larger one is the only candidate and is
    // removed.
    const Case cases[] = {
        { "nested: the smaller goes", { { 0, 0, 300, 200 }, { 50, 50, 50, 50 } }, { 60, 60 }, { { 0, 0, 300, 200 } } },
        { "nested, smaller first: still the smaller", { { 50, 50, 50, 50 }, { 0, 0, 300, 200 } }, { 60, 60 }, { { 0, 0, 300, 200 } } },
        { "equal areas: the newer goes", { { 0, 0, 100, 100 }, { 50, 50, 100, 100 } }, { 75, 75 }, { { 0, 0, 100, 100 } } },
        { "the right and bottom edges are outside", { { 0, 0, 100, 100 }, { 0, 0, 200, 200 } }, { 100, 50 }, { { 0, 0, 100, 100 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OverlayRig rig;
        rig.setZones (c.zones);

        // The hint already depends on the press: inside a zone it announces the removal, elsewhere
        // it invites a drag.
        rig.press (c.at, right);
        EXPECT_EQ (rig.lastStatus(), "Right-click release clears this free zone. Drag to add another zone.");
        // The offset is sqrt (9 + 4), about 3.6 px, so the gesture still counts as a click.
        rig.drag (c.at + juce::Point<float> (3.0f, 2.0f)); // within the 4 px of a click
        rig.release (c.at + juce::Point<float> (30.0f, 30.0f)); // the release position does not count
        EXPECT_EQ (rig.zones(), c.expected);
        EXPECT_EQ (rig.lastStatus(), "Pointer free zone removed");
    }
}

// A right gesture that leaves the click radius draws a zone between press and release. The result
// is clipped to the edit area and stored only from 8 px in each direction.
TEST (PointerEditOverlay, RightDragsAddClippedZonesAndRefuseTinyOnes)
{
    OverlayRig rig;

    // No movement and no zone under the pointer: there is nothing to remove, so the gesture is
    // treated as a drawn zone that is too small.
    rig.rightDrag ({ { 100, 100 } });
    EXPECT_EQ (rig.statuses[0], "Right-drag to add a pointer free zone");
    EXPECT_EQ (rig.lastStatus(), "Pointer free zone needs a larger drag area");
    EXPECT_TRUE (rig.zones().empty());

    // Out of the 4 px circle and back is a drawn zone, and a tiny one, even
    // when it began in a zone.
    rig.setZones ({ { 90, 90, 40, 40 } });
    rig.statuses.clear();
    // The second position is 10 px from the press and makes this a drawing for good. Coming back
    // to { 102, 101 } leaves a 2 x 1 area, which is refused instead of falling back to a click.
    rig.rightDrag ({ { 100, 100 }, { 110, 100 }, { 102, 101 } });
    EXPECT_EQ (rig.lastStatus(), "Pointer free zone needs a larger drag area");
    // The zone under the press is still there, so the gesture was not taken for a removal either.
    EXPECT_EQ (rig.zones(), ZoneList ({ { 90, 90, 40, 40 } }));

    // Into the bar: clipped at the bar's top edge.
    rig.setZones ({});
    // Drawn towards the lower left, so the corners have to be put in order: x runs from 10 to 110,
    // and y from 250 to 320 is cut at 300. That leaves 100 x 50 at { 10, 250 }.
    rig.rightDrag ({ { 110, 250 }, { 60, 280 }, { 10, 320 } });
    // The last but one text comes from the drag, the last from the release. The size shown while
    // dragging is already the clipped one.
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 2], "Free Zone: 100 x 50");
    EXPECT_EQ (rig.lastStatus(), "Pointer free zone added");
    EXPECT_EQ (rig.zones(), ZoneList ({ { 10, 250, 100, 50 } }));

    // 8 x 8 is enough, 8 x 7 is not.
    rig.rightDrag ({ { 200, 20 }, { 208, 28 } });
    // The clipped zone from above and the new 8 x 8 one.
    EXPECT_EQ ((int) rig.zones().size(), 2);
    rig.rightDrag ({ { 200, 100 }, { 208, 107 } });
    EXPECT_EQ ((int) rig.zones().size(), 2);
}

// The engine's list is limited to eight zones, and adding one more pushes out the first entry
// while the others keep their order.
TEST (PointerEditOverlay, ANinthZoneDropsTheOldest)
{
    OverlayRig rig;
    // Zone i covers x from 10 + 40i to 40 + 40i, so neighbours are 10 px apart and never overlap.
    // The one at x = 10 is dropped, which leaves i = 1 at x = 50 in front and i = 8 at x = 330 at
    // the end.
    for (int i = 0; i < 9; ++i)
        rig.rightDrag ({ { 10.0f + 40.0f * (float) i, 50.0f }, { 40.0f + 40.0f * (float) i, 80.0f } });

    ASSERT_EQ ((int) rig.zones().size(), 8);
    EXPECT_EQ (rig.zones().front(), juce::Rectangle<float> (50, 50, 30, 30));
    EXPECT_EQ (rig.zones().back(), juce::Rectangle<float> (330, 50, 30, 30));
}

// Covers input that places no marks: the toggles in the bar, the bar's empty part, the middle
// button and the wheel.
TEST (PointerEditOverlay, BarTogglesWheelAndMiddleButton)
{
    OverlayRig rig;
    // Valid only until makeContent() below replaces the overlay. From there on the test goes
    // through rig.content.
    auto& content = *rig.content;
    // Taken by value, so the two positions can still be used after the overlay has been replaced.
    const auto snapX = content.getSnapXToggleBounds().getCentre().toFloat();
    const auto snapY = content.getSnapYToggleBounds().getCentre().toFloat();
    // The bar spans y from 300 to 326. The 20 px toggles leave 3 px above and below, the 22 px
    // buttons 2 px.
    EXPECT_EQ (content.getSnapXToggleBounds(), juce::Rectangle<int> (5, 303, 66, 20));
    EXPECT_EQ (content.getSnapYToggleBounds(), juce::Rectangle<int> (76, 303, 66, 20));
    EXPECT_EQ (content.getSaveButton().getBounds(), juce::Rectangle<int> (152, 302, 24, 22));
    EXPECT_EQ (content.getDeleteButton().getBounds(), juce::Rectangle<int> (210, 302, 24, 22));

    // A toggle flips with any button and is stored at once; the next overlay starts from it.
    rig.click (snapX, right);
    rig.click (snapY);
    EXPECT_TRUE (content.isSnapXEnabled());
    EXPECT_TRUE (content.isSnapYEnabled());
    // A newly made store does not share memory with rig.settings, so it shows the value only if
    // the click has written it out.
    EXPECT_TRUE (SettingsStore().getPointerControlSnapXEnabled());
    rig.click (snapY);
    EXPECT_FALSE (SettingsStore().getPointerControlSnapYEnabled());
    EXPECT_FALSE (rig.pressActive);
    rig.makeContent();
    EXPECT_TRUE (rig.content->isSnapXEnabled());
    EXPECT_FALSE (rig.content->isSnapYEnabled());

    // The bar's free space takes no point.
    rig.click ({ 300, 310 });
    // y = 310 is below the edit area's end at 300, so the click is not turned into a point at the
    // edge.
    EXPECT_TRUE (rig.points().empty());

    // The middle button leaves the mode, also over a toggle and the bar.
    for (auto at : { juce::Point<float> (200, 100), snapX, juce::Point<float> (300, 310) })
        rig.click (at, juce::ModifierKeys::middleButtonModifier);
    // One exit for each of the three positions. The next two checks show that the middle button
    // neither flipped the toggle under it nor left a point.
    EXPECT_EQ (rig.exits, 3);
    EXPECT_TRUE (rig.content->isSnapXEnabled());
    EXPECT_TRUE (rig.points().empty());

    // Wheel down: next map; up: previous; horizontal only: the same sign rule.
    rig.wheel (0.0f, -0.5f);
    rig.wheel (0.0f, 0.5f);
    rig.wheel (-0.3f, 0.0f);
    rig.wheel (0.3f, 0.0f);
    // A wheel event without movement must not select a map. The list below therefore has four
    // entries for five events.
    rig.wheel (0.0f, 0.0f);
    // The sign is inverted: a delta of -0.5 gives +1, the next map. The size of the delta does not
    // matter, as -0.3 also gives a single step.
    EXPECT_EQ (rig.cycles, std::vector<int> ({ 1, -1, 1, -1 }));
}

// Checks the texts shown without a click: the readout made from the engine's current values, the
// hover hints and the pointer position.
TEST (PointerEditOverlay, HoverTextsAndTheReadout)
{
    OverlayRig rig;
    auto& content = *rig.content;
    rig.setZones ({ { 10, 10, 20, 20 } });
    // Set in the engine after the overlay was built, so the readout has to ask the engine instead
    // of keeping a copy.
    rig.core.setTabPointerLaneTolerance (0, 42.3f);
    EXPECT_EQ (content.getStatusReadoutText(), "Free Zones: 1  |  Tol (CC22): 42.3");

    // Hover events carry no button, and the press position equals the current one, so they do not
    // count as dragged.
    const auto move = [&] (juce::Point<float> at) { content.mouseMove (rig.event (at, {}, at)); };
    move (content.getSnapXToggleBounds().getCentre().toFloat());
    // Still on the same toggle. Four moves produce three texts, because a hint is not repeated
    // while the pointer stays on its toggle.
    move (content.getSnapXToggleBounds().getCentre().toFloat() + juce::Point<float> (1, 0));
    // The readout rounds to whole pixels: 120.6 becomes 121 and 80.2 becomes 80.
    move ({ 120.6f, 80.2f });
    move (content.getSnapYToggleBounds().getCentre().toFloat());
    EXPECT_EQ (rig.statuses, juce::StringArray ({ "Snap X: align new points to the X positions of nearby saved points",
                                                  "Position: X=121 Y=80",
                                                  "Snap Y: align new points to the Y positions of nearby saved points" }));

    rig.statuses.clear();
    // Calls the button's own handler directly. Its hint has to arrive through the same status
    // callback as the overlay's texts.
    content.getSaveAsButton().mouseEnter (rig.event ({}, {}, {}));
    EXPECT_EQ (rig.statuses, juce::StringArray ({ "Save current pointer map as a new map file" }));
    EXPECT_EQ (content.getSaveButton().getName(), "SaveGlobal");
    EXPECT_EQ (content.getSaveButton().getTooltip(), "Save current pointer map to the selected map");
    EXPECT_EQ (content.getDeleteButton().getTooltip(), "Delete the selected pointer map file");
    EXPECT_TRUE (content.getDeleteButton().isDangerous());
}

//==============================================================================
TEST (PointerEditOverlayMaps, SaveWritesANewMapUnaskedThenAsksBeforeOverwriting)
{
    OverlayRig rig;
    auto& prompts = rig.services.prompts;
    // Both fractions are exact in binary, so the values can be compared for equality after their
    // way through the XML file.
    rig.setPoints ({ { 10, 20 }, { 30.5f, 40.25f } });
    rig.setZones ({ { 50, 60, 70, 80 } });

    rig.content->onSaveMapClicked();
    EXPECT_TRUE (prompts.asked.empty()) << "no question without a map";
    // An ASSERT, because the following lines take the first file and read it.
    ASSERT_EQ (rig.mapFiles().size(), 1);
    const auto file = rig.mapFiles().getFirst();
    const auto name = rig.core.getSelectedPointerMapName (0);
    EXPECT_EQ (rig.lastStatus(), "New pointer map saved: " + name);
    EXPECT_EQ (rig.mapFileChanges, 1);

    Points points;
    Zones zones;
    // Read through PointerMapStore instead of the overlay, so the file itself is checked against
    // the engine's marks.
    ASSERT_TRUE (PointerMapStore::readMapFile (file, points, zones));
    EXPECT_EQ (toVector (points), rig.points());
    EXPECT_EQ (toVector (zones), rig.zones());

    // Now a map resolves: cancelled, the file stays as it was.
    rig.setPoints ({ { 1, 2 } });
    // Answers follow JUCE's numbering: 1 is the first button, here Overwrite, and 0 is the last,
    // Cancel.
    prompts.answers = { 0 };
    rig.content->onSaveMapClicked();
    ASSERT_EQ (prompts.asked.size(), 1u);
    const auto& question = prompts.asked[0];
    EXPECT_EQ (question.title, "Overwrite Pointer Map");
    EXPECT_EQ (question.text, "Overwrite this pointer map file?\n\nMap: " + name + "\nFile: " + file.getFileName());
    EXPECT_EQ (question.buttons, juce::StringArray ({ "Overwrite", "Cancel" }));
    EXPECT_EQ (question.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (rig.lastStatus(), "Pointer map save cancelled");
    ASSERT_TRUE (PointerMapStore::readMapFile (file, points, zones));
    // The file still has the two points of the first save. Had the cancelled save written, there
    // would be one.
    EXPECT_EQ (points.size(), 2);

    prompts.answers = { 1 };
    rig.content->onSaveMapClicked();
    EXPECT_EQ (rig.lastStatus(), "Pointer map saved: " + name);
    ASSERT_TRUE (PointerMapStore::readMapFile (file, points, zones));
    EXPECT_EQ (toVector (points), PointList ({ { 1, 2 } }));
    // Overwriting reuses the selected map's file and adds no second one.
    EXPECT_EQ (rig.mapFiles().size(), 1);
    // The new map and the overwrite count, the cancelled save in between does not.
    EXPECT_EQ (rig.mapFileChanges, 2);
}

// Goes through the Save As loop in three rounds: a blank name asks again, an existing name offers
// a choice, and a confirmed overwrite replaces the file. The rounds build on each other, since the
// first one creates the file the others collide with.
TEST (PointerEditOverlayMaps, SaveAsLoopsOnAnEmptyNameAndOffersOverwriteOrAnotherName)
{
    OverlayRig rig;
    auto& prompts = rig.services.prompts;
    rig.setPoints ({ { 5, 6 } });

    // Empty (blank) name, then "First Skin".
    prompts.answers = { 1, 1 };
    // One text is used per name dialog. The first trims to nothing, so the dialog opens again, and
    // the second trims to "First Skin", which becomes the file name.
    prompts.texts = { "   ", "  First Skin " };
    rig.content->onSaveMapAsClicked();
    ASSERT_EQ (prompts.askedTexts.size(), 2u);
    const auto& q = prompts.askedTexts[0];
    EXPECT_EQ (q.title, "Save New Pointer Map");
    EXPECT_EQ (q.text, "Enter a filename for the new external pointer map.\n\nExample: MySynth - Original Skin\n\n"
                       "The file will be saved in the PointerMaps folder.");
    EXPECT_EQ (q.fieldName, "mapFileName");
    EXPECT_EQ (q.fieldLabel, "Filename:");
    EXPECT_EQ (q.initialText, "New Pointer Map");
    EXPECT_EQ (q.buttons, juce::StringArray ({ "Save", "Cancel" }));
    // After a blank answer the original proposal comes back, not the blanks that were typed.
    EXPECT_EQ (prompts.askedTexts[1].initialText, "New Pointer Map");
    // Searched in the whole list, because the later success text has already become the last
    // status.
    EXPECT_TRUE (rig.statuses.contains ("Pointer map filename cannot be empty"));
    EXPECT_EQ (rig.lastStatus(), "New pointer map saved: First Skin");
    const auto first = rig.mapsFolder().getChildFile ("First Skin.xml");
    EXPECT_TRUE (first.existsAsFile());

    // The existing name: "Choose Another Name" goes back with the typed name,
    // then the dialog is cancelled.
    prompts.asked.clear();
    prompts.askedTexts.clear();
    // In order: Save in the name dialog, Choose Another Name in the overwrite question, Cancel in
    // the name dialog that opens again.
    prompts.answers = { 1, 0, 0 };
    prompts.texts = { "First Skin" };
    rig.content->onSaveMapAsClicked();
    ASSERT_EQ (prompts.askedTexts.size(), 2u);
    EXPECT_EQ (prompts.askedTexts[0].initialText, "First Skin") << "the selected map's name is proposed";
    // The fake's asked list also records the name dialogs: name, overwrite question, name. That is
    // why the overwrite question is at index 1.
    ASSERT_EQ (prompts.asked.size(), 3u);
    EXPECT_EQ (prompts.asked[1].title, "Overwrite Existing Pointer Map");
    EXPECT_EQ (prompts.asked[1].text, "A pointer map file with this name already exists:\n\nFirst Skin\n\nOverwrite the existing file?");
    EXPECT_EQ (prompts.asked[1].buttons, juce::StringArray ({ "Overwrite", "Choose Another Name" }));
    EXPECT_EQ (prompts.askedTexts[1].initialText, "First Skin");
    EXPECT_EQ (rig.lastStatus(), "New pointer map save cancelled");

    // Overwrite it.
    rig.setPoints ({ { 7, 8 }, { 9, 10 } });
    // Save in the name dialog, then Overwrite.
    prompts.answers = { 1, 1 };
    prompts.texts = { "First Skin" };
    rig.content->onSaveMapAsClicked();
    EXPECT_EQ (rig.lastStatus(), "Pointer map overwritten: First Skin");
    Points points;
    Zones zones;
    ASSERT_TRUE (PointerMapStore::readMapFile (first, points, zones));
    EXPECT_EQ (toVector (points), rig.points());
    // The colliding name was replaced in place, without a numbered copy next to it.
    EXPECT_EQ (rig.mapFiles().size(), 1);
}

// Deletes through the overlay three times: cancelled, confirmed, and once more when the selected
// map's file is already gone.
TEST (PointerEditOverlayMaps, DeleteAsksAndCancelledShowsNothing)
{
    OverlayRig rig;
    auto& prompts = rig.services.prompts;
    // Save As also selects the map it writes, which makes it the one the delete handler asks
    // about.
    prompts.answers = { 1 };
    prompts.texts = { "To Delete" };
    rig.content->onSaveMapAsClicked();
    const auto file = rig.mapsFolder().getChildFile ("To Delete.xml");
    ASSERT_TRUE (file.existsAsFile());

    prompts.asked.clear();
    // Drops the text of the save, so that the check for silence after the cancelled delete is
    // about the delete alone.
    rig.statuses.clear();
    prompts.answers = { 0 };
    rig.content->onDeleteMapClicked();
    ASSERT_EQ (prompts.asked.size(), 1u);
    EXPECT_EQ (prompts.asked[0].title, "Delete Pointer Map");
    EXPECT_EQ (prompts.asked[0].text, "Delete this pointer map file?\n\nMap: To Delete\nFile: To Delete.xml"
                                      "\n\nThis permanently deletes the map XML file from the PointerMaps folder.");
    EXPECT_EQ (prompts.asked[0].buttons, juce::StringArray ({ "Delete Map", "Cancel" }));
    // Unlike the two save handlers, a cancelled delete reports nothing.
    EXPECT_TRUE (rig.statuses.isEmpty());
    EXPECT_TRUE (file.existsAsFile());

    prompts.answers = { 1 };
    rig.content->onDeleteMapClicked();
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (rig.statuses, juce::StringArray ({ "Pointer map deleted: To Delete" }));
    EXPECT_EQ (rig.deletions, 1);

    prompts.answers = { 1 };
    rig.content->onDeleteMapClicked();
    // With the file gone, the handler still tells the user that nothing was deleted.
    EXPECT_EQ (rig.lastStatus(), "No selected pointer map file was deleted");
}

namespace
{
    // Answers every question yes (the text question with its name), running
    // something while the question is open.
    class PromptsActingWhileOpen final : public UiServices::PromptService
    {
    public:
        // The name is what a text question gets as its typed answer. It has no effect on the other
        // kinds of question.
        explicit PromptsActingWhileOpen (juce::String nameToType) : name (std::move (nameToType)) {}

        // Must be set before the first question arrives, because calling an empty std::function
        // throws.
        std::function<void()> whileOpen;
        // The action runs before the answer is returned, so the handler that asked continues in a
        // world that has already changed.
        int ask (const UiServices::Question&) override               { whileOpen(); return 1; }
        UiServices::ChoiceAnswer askChoice (const UiServices::ChoiceQuestion&) override { whileOpen(); return { 1, 1 }; }
        UiServices::TextAnswer askText (const UiServices::TextQuestion&) override   { whileOpen(); return { 1, name }; }

    private:
        juce::String name;
    };

    // The three handlers behind the map buttons, each with a name for the failure trace. Two tests
    // loop over the list. Another indexes it with its Button enum, so the order save, save as,
    // delete has to match that enum.
    const std::pair<const char*, std::function<void (PointerEditOverlayContent&)>> mapButtonHandlers[] = {
        { "save", [] (PointerEditOverlayContent& c) { c.onSaveMapClicked(); } },
        { "save as", [] (PointerEditOverlayContent& c) { c.onSaveMapAsClicked(); } },
        { "delete", [] (PointerEditOverlayContent& c) { c.onDeleteMapClicked(); } },
    };
}

// A question whose answer comes after the view took the overlay away.
TEST (PointerEditOverlayMaps, ADialogOutlivingTheContentLeavesItAlone)
{
    // Each handler gets its own rig, since the question deletes the overlay.
    for (const auto& [what, handler] : mapButtonHandlers)
    {
        SCOPED_TRACE (what);
        OverlayRig rig;
        rig.setPoints ({ { 1, 1 } });
        ASSERT_TRUE (rig.core.savePointerMap (0, {})); // so that every handler asks

        PromptsActingWhileOpen prompts ("Torn");
        // Deletes the overlay while its own handler is still on the stack. After the question
        // returns, the handler may not touch a member or a callback of the overlay without first
        // finding out that it is gone.
        prompts.whileOpen = [&rig] { rig.content.reset(); };
        // Declared after the rig, so the override ends before the rig's own fake services are
        // destroyed.
        const UiServices::ScopedOverride override (&prompts, nullptr, nullptr, nullptr);

        auto* content = rig.content.get();
        handler (*content);
        // Also proves that the question was asked: without it the overlay would still be there and
        // the test would have checked nothing.
        EXPECT_EQ (rig.content, nullptr);
        EXPECT_TRUE (rig.statuses.isEmpty()) << "nothing reported from a deleted overlay";
    }
}

// A MIDI tab switch may select another tab while a question is open: the
// answer was about the tab it named, so nothing is written to either.
TEST (PointerEditOverlayMaps, ATabSwitchWhileAQuestionIsOpenWritesNoMap)
{
    // The same situation for all three handlers: two tabs with a saved map each, unsaved changes
    // in both, and a tab switch before the answer arrives.
    for (const auto& [what, handler] : mapButtonHandlers)
    {
        SCOPED_TRACE (what);
        OverlayRig rig;
        rig.setPoints ({ { 1, 1 } });
        ASSERT_TRUE (rig.core.savePointerMap (0, {}));

        FakePluginInstance::Options options;
        options.name = "Second Synth";
        const auto second = TestHelpers::addTabWith (rig.core, std::make_unique<FakePluginInstance> (options));
        rig.core.setPointerJumpPoints (second, toArray (PointList ({ { 2, 2 } })));
        // The second tab gets a file of its own, so a write to the wrong tab has a file to show up
        // in.
        ASSERT_TRUE (rig.core.savePointerMap (second, {}));
        // The handlers work on the selected tab, so the question has to be about tab 0 when it
        // opens.
        rig.core.selectTab (0);

        // Unsaved points in both tabs: a write of either shows in its file.
        rig.setPoints ({ { 3, 3 } });
        rig.core.setPointerJumpPoints (second, toArray (PointList ({ { 4, 4 } })));

        // Name and full content of each map file in one line. Sorting removes the dependence on
        // the order in which the folder lists them.
        juce::StringArray before;
        for (const auto& f : rig.mapFiles())
            before.add (f.getFileName() + ": " + f.loadFileAsString());
        before.sort (false);
        // Makes sure that both tabs have a file. With a shared one the comparison would say less.
        ASSERT_EQ (before.size(), 2);

        // No map has this name yet, so a Save As that went through would add a third entry to the
        // list.
        PromptsActingWhileOpen prompts ("Other Skin");
        prompts.whileOpen = [&rig, second] { rig.core.selectTab (second); };
        const UiServices::ScopedOverride override (&prompts, nullptr, nullptr, nullptr);
        handler (*rig.content);

        juce::StringArray after;
        for (const auto& f : rig.mapFiles())
            after.add (f.getFileName() + ": " + f.loadFileAsString());
        after.sort (false);
        // A single comparison covers a changed file, a new one and a deleted one. On failure both
        // listings are printed in full.
        EXPECT_EQ (after.joinIntoString ("\n"), before.joinIntoString ("\n"));
        EXPECT_EQ (rig.mapFileChanges, 0);
        EXPECT_EQ (rig.deletions, 0);
        EXPECT_TRUE (rig.statuses.isEmpty()) << rig.statuses.joinIntoString (" | ");
    }
}

// Every map button ends alike: its own status line, the owner told only
// when the files changed (a save the map selector, a delete the view), and
// the overlay repainted. A full disk fails each save, even for root.
TEST (PointerEditOverlayMaps, EachOutcomeShowsItsStatusAndOnlyAChangeTellsTheOwner)
{
    // The values 0, 1 and 2 are indices into mapButtonHandlers, so the two orders must stay the
    // same.
    enum Button { save, saveAs, remove };
    // One button press with its starting state and everything the owner and the user should
    // notice. The two counters separate the callbacks: saves raise the first, a delete the second.
    struct Case
    {
        const char* what;
        bool mapFirst, diskFull;
        Button button;
        std::deque<int> answers;
        juce::String status; // the selected map's name or the error follows a text ending in ": "
        int fileChanges, deletions;
    };
    // The answers follow the questions each path asks. A first save needs none, Save As needs one
    // for the name, and Save As onto the existing "Skin" needs a second one for the overwrite.
    const Case cases[] = {
        { "save, new", false, false, save, {}, "New pointer map saved: ", 1, 0 },
        { "save, new, disk full", false, true, save, {}, "Failed to save new pointer map: ", 0, 0 },
        { "save over", true, false, save, { 1 }, "Pointer map saved: ", 1, 0 },
        { "save over, disk full", true, true, save, { 1 }, "Failed to save pointer map: ", 0, 0 },
        { "save over, cancelled", true, false, save, { 0 }, "Pointer map save cancelled", 0, 0 },
        { "save as", false, false, saveAs, { 1 }, "New pointer map saved: ", 1, 0 },
        { "save as, disk full", false, true, saveAs, { 1 }, "Failed to save new pointer map: ", 0, 0 },
        { "save as over", true, false, saveAs, { 1, 1 }, "Pointer map overwritten: ", 1, 0 },
        { "save as over, disk full", true, true, saveAs, { 1, 1 }, "Failed to save new pointer map: ", 0, 0 },
        { "delete", true, false, remove, { 1 }, "Pointer map deleted: Skin", 0, 1 },
        { "delete, no map", false, false, remove, { 1 }, "No selected pointer map file was deleted", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OverlayRig rig;
        rig.setPoints ({ { 1, 1 } });
        // Written before the file size limit applies, so the rows with a full disk still have a
        // map to overwrite.
        if (c.mapFirst)
            ASSERT_TRUE (rig.core.savePointerMapAs (0, "Skin", false));
        rig.setPoints ({ { 2, 2 } });

        auto& prompts = rig.services.prompts;
        prompts.answers = c.answers;
        prompts.texts = { "Skin" };
        // JUCE ignores repaint() on a component that is not visible, so nothing would be recorded
        // without this.
        rig.content->setVisible (true);
        auto& repaints = RepaintRecorder::install (*rig.content);
        repaints.areas.clear(); // installing it repaints

        {
            // The optional confines the limit to this block. It is lifted at the closing brace,
            // before the checks below and before anything else in the process has to write a file.
            std::optional<TestHelpers::ScopedFileSizeLimit> full;
            // With a limit of 0 bytes a write to a file fails with EFBIG, whoever runs the test.
            // The expected status below is built from that error.
            if (c.diskFull)
                full.emplace (0);
            mapButtonHandlers[c.button].second (*rig.content);
        }

        // A copy, because the end of the text is only known after the handler has run: a new map
        // gets its name during the save.
        auto status = c.status;
        if (status.endsWith (": "))
            status << (c.diskFull ? juce::String (std::strerror (EFBIG)) : rig.core.getSelectedPointerMapName (0));
        EXPECT_EQ (rig.statuses.joinIntoString (" | "), status);
        EXPECT_EQ (rig.mapFileChanges, c.fileChanges);
        EXPECT_EQ (rig.deletions, c.deletions);
        EXPECT_FALSE (repaints.areas.isEmpty()) << "repainted";
    }
}

//==============================================================================
TEST (PointerEditOverlaySideButtons, EdgeTriggeredOnceWhileVisibleIgnoredWhileHidden)
{
    OverlayRig rig;
    TestHelpers::FakeSideButtons buttons;
    auto& content = *rig.content;
    // Runs the message loop for 120 ms, so that the overlay's polling gets time to act. A change
    // of the fake's buttons is noticed only if such a pause follows it.
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (120); };

    // Never polled before it shows.
    buttons.held.back = true;
    settle();
    EXPECT_FALSE (content.isPollingSideButtons());
    EXPECT_EQ (buttons.queries, 0);

    // Held across the show: no toggle.
    content.setSideButtonPolling (true);
    settle();
    // More than two queries in one pause show that later "held for several ticks" really covers
    // several polls.
    EXPECT_GT (buttons.queries, 2);
    EXPECT_FALSE (content.isSnapYEnabled());

    // A new press, held for several ticks, toggles once.
    buttons.held.back = false;
    // The release has to be seen by a poll of its own. Without this pause the button would look
    // held all along and the next press would have no edge.
    settle();
    buttons.held.back = true;
    settle();
    EXPECT_TRUE (content.isSnapYEnabled());
    EXPECT_TRUE (SettingsStore().getPointerControlSnapYEnabled());
    // The whole list is compared, so a toggle repeated on later ticks would show up as extra
    // lines.
    EXPECT_EQ (rig.statuses, juce::StringArray ({ "Snap Y enabled" }));

    // The back button goes up and the other one goes down in the same step. The release does
    // nothing, and the new press switches Snap X.
    buttons.held = { false, true };
    settle();
    EXPECT_TRUE (content.isSnapXEnabled());
    EXPECT_EQ (rig.lastStatus(), "Snap X enabled");
    // Both buttons up and polled once more, so the presses after hiding would count as new edges
    // if anything still listened.
    buttons.held = {};
    settle();

    // Hidden: presses anywhere do nothing.
    content.setSideButtonPolling (false);
    // Taken after polling stops and compared at the end. An equal count means the buttons were not
    // even looked at.
    const auto queries = buttons.queries;
    rig.statuses.clear();
    // Both down, then both up. Had the presses been seen, Snap X and Snap Y, which are on, would
    // now be off.
    for (auto held : { SideButtonSource::State { true, true }, SideButtonSource::State {} })
    {
        buttons.held = held;
        settle();
    }
    EXPECT_EQ (buttons.queries, queries);
    EXPECT_TRUE (content.isSnapXEnabled());
    EXPECT_TRUE (content.isSnapYEnabled());
    EXPECT_TRUE (rig.statuses.isEmpty());
}

//==============================================================================
TEST (PointerEditOverlayPainting, MarksInTheirColoursOverTheVeil)
{
    OverlayRig rig;
    // Used directly as the veil's alpha: 100 here is the alpha of 100 expected at a pixel without
    // marks.
    rig.settings.setPointerControlOverlayTransparency (100);
    rig.settings.setPointerControlPointSize (9);
    rig.setPoints ({ { 200, 150 } });
    rig.setZones ({ { 20, 40, 100, 80 } });
    rig.settings.setPointerControlSnapXEnabled (true);
    // After all the settings, so that the overlay being painted was built with them.
    rig.makeContent();

    const auto image = Rendering::renderComponent (*rig.content);
    // Allows a difference below 8 in each channel for blending and smoothed edges. The channels
    // are promoted to int before the subtraction, so a negative difference is handled by std::abs.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 8 && std::abs (a.getGreen() - b.getGreen()) < 8
               && std::abs (a.getBlue() - b.getBlue()) < 8 && std::abs (a.getAlpha() - b.getAlpha()) < 8;
    };

    EXPECT_TRUE (near (image.getPixelAt (200, 150), rig.settings.getPointerControlPointColour()));
    // x = 20 is the zone's left edge and y = 80 the middle of its height, away from the corners.
    EXPECT_TRUE (near (image.getPixelAt (20, 80), rig.settings.getPointerControlFreeZoneColour())) << "the zone's outline";
    // This pixel is clear of the point, the zone and the bar, so the veil is all that is painted
    // there.
    EXPECT_EQ (image.getPixelAt (300, 200).getAlpha(), 100) << "the veil's darkness";
    // The toggles start at x = 5 and x = 76, so these pixels lie 3 and 4 px inside their left
    // edges.
    EXPECT_TRUE (near (image.getPixelAt (8, 312), juce::Colour (0xff3e6fb0))) << "Snap X on";
    EXPECT_TRUE (near (image.getPixelAt (80, 312), juce::Colour (0xff2a2a2a))) << "Snap Y off";
    Rendering::keepPicture (image, "pointer-edit-overlay-content.png");
}

// An overlay made after a restart paints with what the file holds: one
// stored value away from its default at a time, each in its own place.
TEST (PointerEditOverlayPainting, AfterARestartEachStoredLookIsPaintedInItsOwnPlace)
{
    // A way to store one setting and the complete look expected afterwards, so each row also
    // checks that the other values stayed at their defaults.
    struct Case
    {
        const char* what;
        std::function<void (SettingsStore&)> store;
        juce::uint32 point, zone;
        int veilAlpha;
        bool widePoint;
        int toleranceCc;
    };

    // Each row after the first differs from the defaults in a single expected value. If two
    // settings shared a key or were swapped on loading, a second column would be wrong too.
    const Case cases[] = {
        { "defaults",           [] (SettingsStore&) {},                                                 0xff50ff78, 0xffff3030, 30, false, 22 },
        { "point colour",       [] (SettingsStore& s) { s.setPointerControlPointColour (juce::Colour (0xff445566u)); },    0xff445566, 0xffff3030, 30, false, 22 },
        { "free-zone colour",   [] (SettingsStore& s) { s.setPointerControlFreeZoneColour (juce::Colour (0xff8040c0u)); }, 0xff50ff78, 0xff8040c0, 30, false, 22 },
        { "veil",               [] (SettingsStore& s) { s.setPointerControlOverlayTransparency (100); }, 0xff50ff78, 0xffff3030, 100, false, 22 },
        { "point size",         [] (SettingsStore& s) { s.setPointerControlPointSize (15); },           0xff50ff78, 0xffff3030, 30, true, 22 },
        { "tolerance CC",       [] (SettingsStore& s) { s.setPointerControlToleranceCcNumber (99); },   0xff50ff78, 0xffff3030, 30, false, 99 },
    };

    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 8 && std::abs (a.getGreen() - b.getGreen()) < 8
               && std::abs (a.getBlue() - b.getBlue()) < 8 && std::abs (a.getAlpha() - b.getAlpha()) < 8;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OverlayRig rig;

        {
            // A separate store that is gone before the rig loads, so the value can reach the
            // overlay only through the file.
            SettingsStore before;
            c.store (before);
        }

        // Replaces the values held in memory with those read back from the file. This takes the
        // place of the restart, and makeContent() below then builds from it.
        rig.settings = SettingsStore();
        rig.setPoints ({ { 200, 150 } });
        rig.setZones ({ { 20, 40, 100, 80 } });
        rig.makeContent();

        const auto image = Rendering::renderComponent (*rig.content);
        EXPECT_TRUE (near (image.getPixelAt (200, 150), juce::Colour (c.point))) << image.getPixelAt (200, 150).toDisplayString (true);
        EXPECT_TRUE (near (image.getPixelAt (20, 80), juce::Colour (c.zone))) << image.getPixelAt (20, 80).toDisplayString (true);
        EXPECT_EQ (image.getPixelAt (300, 200).getAlpha(), c.veilAlpha);
        // The pixel has the point's colour at size 15 but not at the default size. Comparing two
        // bools checks both directions with one line.
        EXPECT_EQ (near (image.getPixelAt (206, 150), juce::Colour (c.point)), c.widePoint) << "6 px right of the point";
        // With controller 99 stored, the text reads "Tol (CC99): 30.0". The 30.0 is the tolerance
        // of a tab where none was set.
        EXPECT_EQ (rig.content->getStatusReadoutText(), "Free Zones: 1  |  Tol (CC" + juce::String (c.toleranceCc) + "): 30.0");
    }
}

//==============================================================================
namespace
{
    // A 400 x 300 hosted editor in a main view on the desktop.
    struct OverlayOnScreen : TestHelpers::OnScreenEditorFixture
    {
        OverlayOnScreen() : OnScreenEditorFixture (withEditor()) {}

        // Static, because the base class needs the tabs before this object has been constructed.
        static std::vector<std::unique_ptr<FakePluginInstance>> withEditor()
        {
            FakePluginInstance::Options options;
            options.name = "Overlay Synth";
            std::vector<std::unique_ptr<FakePluginInstance>> tabs;
            tabs.push_back (std::make_unique<EditorTestInstance> (options, 400, 300));
            return tabs;
        }

        // A point of the overlay's content on the screen.
        juce::Point<int> onOverlay (juce::Point<int> local)
        {
            // Works only once the main view has an overlay host, so the edit mode has to be opened
            // before this is called.
            return access().overlayHost()->getContent().localPointToGlobal (local);
        }

        juce::Array<juce::File> mapFiles()
        {
            return folder.get().getChildFile ("PointerMaps").findChildFiles (juce::File::findFiles, true, "*.xml");
        }
    };
}

// One pass over the overlay's controls with the real pointer: each row is
// the input on one control and what the user gets from it, in the status
// bar, the map files, the map selector and the engine's marks.
TEST (PointerEditOverlayOnScreen, EachControlOfTheOverlayDoesItsOwnJob)
{
    // Stops here without a usable display, because each later step depends on real clicks
    // arriving.
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    OverlayOnScreen f;
    auto& prompts = f.services.prompts;
    auto& box = f.access().pointerMapComboBox();

    auto* modeButton = f.access().toolbarButton (10003);
    ASSERT_NE (modeButton, nullptr);
    // The edit mode is opened the way a user does it, through the toolbar. The pause lets the
    // click be handled before the host is fetched.
    RealInput::clickOn (*modeButton, 1);
    RealInput::settle (100);
    auto* host = f.access().overlayHost();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->isShowing());
    auto& overlay = host->getContent();
    // The host covers the hosted editor exactly and extends 26 px below it for the bar.
    EXPECT_EQ (host->getScreenBounds(), f.access().hostedEditorContainer().getEditor()->getScreenBounds().withHeight (300 + 26));

    // Filled by the check of the first save and used by the wheel and delete rows, because the
    // name of that map is chosen by the engine.
    juce::String firstMap;
    // Renders the overlay again on each call and samples 3 px inside the toggle's left edge, at
    // half its height.
    const auto drawnAt = [&overlay] (juce::Rectangle<int> toggle)
    {
        return Rendering::renderComponent (overlay).getPixelAt (toggle.getX() + 3, toggle.getCentreY());
    };

    // Input and check are kept apart so that a row reads as an action and its result. Both capture
    // the test's locals by reference and run while those are alive.
    struct Row
    {
        const char* control;
        std::function<void()> input;
        std::function<void()> check;
    };

    // The rows form one sequence and cannot be reordered or run alone. The first save writes the
    // point clicked before it, Save As adds a second map, the wheel goes back to the first, and
    // the delete removes that one. The fake's lists are not cleared in between, so the questions
    // stand at fixed indices: the Save As name at 0, the overwrite at 1, the delete at 2.
    const std::vector<Row> rows {
        { "Snap X toggle", [&] { f.clickAt (f.onOverlay (overlay.getSnapXToggleBounds().getCentre()), 1); },
          [&]
          {
              EXPECT_EQ (drawnAt (overlay.getSnapXToggleBounds()), juce::Colour (0xff3e6fb0)) << "drawn on";
              EXPECT_TRUE (SettingsStore().getPointerControlSnapXEnabled());
              EXPECT_FALSE (SettingsStore().getPointerControlSnapYEnabled());
          } },
        { "Snap Y toggle", [&] { f.clickAt (f.onOverlay (overlay.getSnapYToggleBounds().getCentre()), 1); },
          [&]
          {
              EXPECT_EQ (drawnAt (overlay.getSnapYToggleBounds()), juce::Colour (0xff3e6fb0)) << "drawn on";
              EXPECT_TRUE (SettingsStore().getPointerControlSnapYEnabled());
          } },
        { "a left click in the edit area", [&] { f.clickAt (f.onOverlay ({ 120, 90 }), 1); },
          [&] { EXPECT_EQ (toVector (f.core().getPointerJumpPoints (0)), PointList ({ { 120, 90 } })); } },
        { "Save without a map writes a new one unasked", [&] { RealInput::clickOn (overlay.getSaveButton(), 1); },
          [&]
          {
              EXPECT_TRUE (prompts.asked.empty());
              // A failed ASSERT inside a lambda leaves only that lambda. The loop goes on to the
              // next row, where firstMap would then be empty.
              ASSERT_EQ (f.mapFiles().size(), 1);
              firstMap = f.core().getSelectedPointerMapName (0);
              EXPECT_EQ (f.status(), "New pointer map saved: " + firstMap);
              EXPECT_EQ (box.getNumItems(), 1) << "the selector lists it";
              Points points;
              Zones zones;
              ASSERT_TRUE (PointerMapStore::readMapFile (f.mapFiles()[0], points, zones));
              EXPECT_EQ (points, f.core().getPointerJumpPoints (0));
          } },
        { "Save As asks a name and writes that file", [&]
          {
              // The answer has to be queued before the click, because the question is answered
              // while the click is being handled.
              prompts.answers = { 1 };
              prompts.texts = { "Skin B" };
              RealInput::clickOn (overlay.getSaveAsButton(), 1);
          },
          [&]
          {
              ASSERT_EQ (prompts.askedTexts.size(), 1u);
              EXPECT_EQ (prompts.askedTexts[0].title, "Save New Pointer Map");
              EXPECT_TRUE (f.folder.get().getChildFile ("PointerMaps/Skin B.xml").existsAsFile());
              EXPECT_EQ (f.status(), "New pointer map saved: Skin B");
              EXPECT_EQ (box.getNumItems(), 2);
          } },
        { "Save over the selected map asks first", [&]
          {
              prompts.answers = { 1 };
              // Set in the engine directly, so the marks differ from what "Skin B" holds and the
              // check can tell that the file was rewritten.
              f.core().setPointerJumpPoints (0, toArray (PointList ({ { 33, 44 } })));
              RealInput::clickOn (overlay.getSaveButton(), 1);
          },
          [&]
          {
              ASSERT_EQ (prompts.asked.size(), 2u) << "the Save As name, then the overwrite";
              EXPECT_EQ (prompts.asked[1].title, "Overwrite Pointer Map");
              EXPECT_EQ (prompts.askedTexts.size(), 1u);
              EXPECT_EQ (f.status(), "Pointer map saved: Skin B");
              Points points;
              Zones zones;
              ASSERT_TRUE (PointerMapStore::readMapFile (f.folder.get().getChildFile ("PointerMaps/Skin B.xml"), points, zones));
              EXPECT_EQ (toVector (points), PointList ({ { 33, 44 } }));
          } },
        { "the wheel selects the other map", [&] { f.wheelOn (overlay, false); },
          [&]
          {
              // Of two maps "Skin B" was selected, so one step of the wheel has to arrive at the
              // first.
              EXPECT_EQ (f.core().getSelectedPointerMapName (0), firstMap);
              EXPECT_EQ (box.getText(), firstMap) << "the selector shows it";
          } },
        { "Delete asks and takes the selected map's file", [&]
          {
              prompts.answers = { 1 };
              RealInput::clickOn (overlay.getDeleteButton(), 1);
          },
          [&]
          {
              ASSERT_EQ (prompts.asked.size(), 3u);
              EXPECT_EQ (prompts.asked[2].title, "Delete Pointer Map");
              EXPECT_EQ (f.status(), "Pointer map deleted: " + firstMap);
              // The remaining file is read by index in the next line, so the count has to be right
              // first.
              ASSERT_EQ (f.mapFiles().size(), 1);
              EXPECT_EQ (f.mapFiles()[0].getFileName(), "Skin B.xml");
              EXPECT_EQ (box.getNumItems(), 1);
          } },
        { "the middle button leaves the mode", [&] { f.clickAt (f.onOverlay ({ 300, 200 }), 2); },
          [&]
          {
              EXPECT_FALSE (host->isVisible());
              EXPECT_FALSE (modeButton->getToggleState());
              EXPECT_EQ (f.status(), "Pointer Control Edit Mode closed");
              // Both maps were saved with a single point, so a second one could only come from
              // this click.
              EXPECT_EQ (f.core().getPointerJumpPoints (0).size(), 1) << "the middle button adds no point";
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        row.input();
        row.check();
    }
}
