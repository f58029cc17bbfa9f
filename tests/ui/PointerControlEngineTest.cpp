// The pointer-control engine against a recording pointer and keyboard and a
// clock the test sets: where the pointer goes (lanes, jump points, free
// zones), what is pressed and released, and the drag's life.

#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "platform/ModuleLocation.h"
#include "platform/RecordingPointerKeyboard.h"
#include "tools/PointerControlEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using PointVector = std::vector<juce::Point<float>>;
    using ZoneVector = std::vector<juce::Rectangle<float>>;

    // The cast is there because juce::Array takes its element count as an int, while std::vector
    // gives a size_t.
    template <typename Element>
    juce::Array<Element> vectorToArray (const std::vector<Element>& v)    { return juce::Array<Element> (v.data(), (int) v.size()); }

    // Gives "x,y" without a space, the form in which the expected positions are written in the
    // tables below.
    juce::String pointerText (juce::Point<int> p)      { return juce::String (p.x) + "," + juce::String (p.y); }

    // An empty record gives "[]", so a failure message still shows that nothing was recorded.
    juce::String pointerText (const juce::StringArray& calls)
    {
        return "[" + calls.joinIntoString ("; ") + "]";
    }

    // The engine as the main view drives it, with the editor's local
    // coordinates equal to the screen's unless a test moves the editor.
    struct Rig
    {
        // Declared before the engine because the engine is constructed over it: members are built
        // in this order and destroyed in reverse, so the recorder outlives the engine.
        RecordingPointerKeyboard input;
        double now = 1000.0;
        // The clock is read through `this` at the time of the call, so a test moves time by
        // assigning to `now`. The captured pointer also means a Rig must stay where it was made; a
        // copy's engine would read the first one's clock.
        PointerControlEngine engine { input, [this] { return now; } };

        juce::Rectangle<int> bounds { 0, 0, 254, 254 };   // a controller step of 2 px
        PointVector points;
        ZoneVector zones;
        float tolerance = 30.0f;
        float xWeight = 1.0f, yWeight = 0.2f;

        // The first valid editor, with the real pointer at `pointer`.
        void start (juce::Point<int> pointer)
        {
            // The pointer has to be in place before the rectangle is handed over, since the first
            // rectangle takes its starting position from the real pointer. Points, zones and
            // weights must be set before start() too, as its tick passes them on.
            input.pointer = pointer;
            engine.setTargetBounds (bounds);
            tick();
        }

        // What every timer tick hands the engine before the controller events.
        void tick()
        {
            // The same size as the editor, with its origin at 0,0: points and zones are then
            // shifted by the editor's corner but not scaled. A test that wants scaling calls the
            // setters itself.
            const juce::Rectangle<int> local (bounds.getWidth(), bounds.getHeight());
            engine.setSnapWeights (xWeight, yWeight);
            engine.setTolerance (tolerance);
            engine.setJumpPoints (vectorToArray (points), local);
            engine.setFreeZones (vectorToArray (zones), local);
        }

        // The recorder's pointer, which is where the real one would stand. The engine's own idea
        // is getCursorPosition(), and the two can differ.
        juce::String pointer() const    { return pointerText (input.pointer); }
    };

    struct AxisMove
    {
        char axis;  // 'x' or 'y'
        int value;
    };

    // No tick runs between the moves, so they count as one timer tick. That matters for lanes: a
    // value given on one axis is the lane of a later move on the other axis in the same tick. Any
    // axis letter but 'x' is taken as Y.
    void apply (PointerControlEngine& engine, std::initializer_list<AxisMove> moves)
    {
        for (auto m : moves)
            m.axis == 'x' ? engine.setAbsoluteX (m.value) : engine.setAbsoluteY (m.value);
    }
}

//==============================================================================
TEST (PointerControlEngine, LaneNavigation)
{
    struct Case
    {
        const char* name;
        PointVector points;
        ZoneVector zones;
        float tolerance;
        float xWeight, yWeight;
        juce::Point<int> start;
        std::initializer_list<AxisMove> moves;   // one tick, values are half screen pixels
        const char* expected;
    };

    // The first case traced: value 75 is 75 * 2 = 150 on the screen. Row 100 with tolerance 10
    // takes (100,100) and (160,100), which are 50 and 10 away along X; (150,120) is right at 150
    // but 20 off the row, so 160,100 wins. In the fallback pair (150,115) is 0 across and 15 down,
    // (156,107) 6 across and 7 down: a Y weight of 0.2 favours the first, a weight of 1 the
    // second.
    const Case cases[] = {
        { "an X move keeps the row within the tolerance, though an off-row point is nearer",
          { { 100, 100 }, { 160, 100 }, { 150, 120 } }, {}, 10, 1, 0.2f, { 100, 100 }, { { 'x', 75 } }, "160,100" },
        { "the row takes points up to the tolerance",
          { { 100, 100 }, { 200, 100 }, { 150, 110 } }, {}, 10, 1, 0.2f, { 100, 100 }, { { 'x', 75 } }, "150,110" },
        { "a Y move keeps the column",
          { { 100, 100 }, { 100, 160 }, { 130, 150 } }, {}, 10, 1, 0.2f, { 100, 100 }, { { 'y', 75 } }, "100,160" },
        { "equal distance along the row: the nearer lane wins",
          { { 140, 110 }, { 160, 104 } }, {}, 30, 1, 0.2f, { 100, 100 }, { { 'x', 75 } }, "160,104" },
        { "equal distance and equal lane: the earlier point wins",
          { { 160, 96 }, { 140, 104 } }, {}, 30, 1, 0.2f, { 100, 100 }, { { 'x', 75 } }, "160,96" },
        { "a Y value given earlier in the tick is the row of the X move",
          { { 150, 100 }, { 150, 140 } }, {}, 10, 1, 0.2f, { 100, 100 }, { { 'y', 70 }, { 'x', 75 } }, "150,140" },
        { "an empty lane falls back to the weighted nearest point",
          { { 150, 115 }, { 156, 107 } }, {}, 5, 1, 0.2f, { 100, 100 }, { { 'x', 75 } }, "150,115" },
        { "the fallback follows the weights",
          { { 150, 115 }, { 156, 107 } }, {}, 5, 1, 1, { 100, 100 }, { { 'x', 75 } }, "156,107" },
        { "points inside a zone (left and top edges included, right and bottom not) are never targets",
          { { 140, 100 }, { 150, 100 }, { 170, 100 }, { 200, 100 } }, { { 140, 90, 30, 20 } }, 10, 1, 0.2f,
          { 100, 100 }, { { 'x', 60 } }, "170,100" },
        { "with every point inside zones the pointer follows the virtual position",
          { { 150, 100 }, { 160, 95 } }, { { 140, 90, 30, 20 } }, 10, 1, 0.2f, { 100, 100 }, { { 'x', 60 } }, "120,100" },
        { "no points and no zones: the virtual X, the Y unchanged",
          {}, {}, 30, 1, 0.2f, { 30, 77 }, { { 'x', 61 } }, "122,77" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        // The fields are filled before start(), because its tick is the one that hands them to the
        // engine; no other tick runs before the moves.
        rig.points = c.points;
        rig.zones = c.zones;
        rig.tolerance = c.tolerance;
        rig.xWeight = c.xWeight;
        rig.yWeight = c.yWeight;
        rig.start (c.start);
        apply (rig.engine, c.moves);
        EXPECT_EQ (rig.pointer(), c.expected);
    }
}

// The tab's points come again on every tick; the engine's idea of where the
// pointer stands must not wander to another point while the pointer rests.
TEST (PointerControlEngine, IdleTicksKeepTheRowOfTheNextMove)
{
    // From (200,60) the Y value 55 means row 110. In the column of x = 200 the point (200,100) is
    // 10 away and (190,140) is 30 away, so the pointer lands on (200,100) while the virtual
    // position stays at (200,110).
    Rig rig;
    rig.points = { { 100, 100 }, { 200, 100 }, { 190, 140 } };
    rig.tolerance = 30;
    rig.start ({ 200, 60 });

    rig.engine.setAbsoluteY (55);     // the column 200 down to row 110: (200,100)
    // This tick separates the two moves, so the X move takes the row of the pointer, 100, and not
    // the Y value 110 given before. On row 110 the point (190,140) would be 30 off, just within
    // the tolerance, and being 10 from 180 it would beat (200,100) at 20.
    rig.tick();
    rig.engine.setAbsoluteX (90);     // along row 100 to 180: still (200,100)
    ASSERT_EQ (rig.pointer(), "200,100");
    // The virtual position keeps what the controllers asked for, unsnapped: 90 * 2 = 180 across,
    // and 110 from the earlier Y value.
    ASSERT_EQ (rig.engine.getVirtualPosition(), juce::Point<float> (180, 110));

    // With the weights 1 and 0.2 the point nearest to the virtual position (180,110) is (190,140),
    // not the one the pointer rests on. Snapping again when the points come in would therefore
    // move the engine to another row.
    for (int i = 0; i < 100; ++i)
    {
        rig.tick();
        rig.engine.trackPhysicalCursor();
        ASSERT_EQ (pointerText (rig.engine.getCursorPosition()), "200,100") << "idle tick " << i;
    }

    // Sending the value a second time shows that the row survived the idle ticks: from row 140 the
    // same X value would pick (190,140).
    rig.tick();
    rig.engine.setAbsoluteX (90);
    EXPECT_EQ (rig.pointer(), "200,100") << "the same X value stays on the pointer's row";
}

// The rigs here have no jump points, so a move that no zone captures ends at the plain virtual
// position, such as 94,130 for the row below the zone.
TEST (PointerControlEngine, FreeZonesCaptureWithinTheMargin)
{
    struct Case
    {
        const char* name;
        ZoneVector zones;
        float tolerance;
        juce::Point<int> start;
        AxisMove move;
        const char* expected;
    };

    // Covers x from 100 to 150 and y from 80 to 120 on the screen, as the default editor sits at
    // the origin.
    const ZoneVector one { { 100, 80, 50, 40 } };

    // The capture margin follows the tolerance but stays between 2 and 64. With tolerance 1, value
    // 49 is x = 98, 2 from the edge at 100, and is captured; 48 is 96, 4 away, and is not. With
    // tolerance 100, value 18 is 36, exactly 64 away and captured; 17 is 34, 66 away and left
    // alone. In the tie cases value 47 is 94, which lies 4 from both 98 and 90, so area decides
    // first and list order after it.
    const Case cases[] = {
        { "a few pixels left of the zone: its left edge at the lane row", one, 10, { 20, 100 }, { 'x', 47 }, "100,100" },
        { "inside it follows the moving axis and keeps the lane", one, 10, { 20, 100 }, { 'x', 60 }, "120,100" },
        { "past its right edge within the margin", one, 10, { 20, 100 }, { 'x', 79 }, "150,100" },
        { "a lane row outside the zone's extent is not captured", one, 10, { 20, 130 }, { 'x', 47 }, "94,130" },
        { "a Y move in the zone's column", one, 10, { 120, 20 }, { 'y', 36 }, "120,80" },
        { "tolerance 1 still gives a margin of 2", one, 1, { 20, 100 }, { 'x', 49 }, "100,100" },
        { "beyond the margin of 2", one, 1, { 20, 100 }, { 'x', 48 }, "96,100" },
        { "tolerance 100 gives a margin of 64", one, 100, { 20, 100 }, { 'x', 18 }, "100,100" },
        { "beyond the margin of 64", one, 100, { 20, 100 }, { 'x', 17 }, "34,100" },
        { "at equal distance the larger zone captures", { { 98, 90, 20, 20 }, { 50, 80, 40, 40 } }, 10, { 20, 100 }, { 'x', 47 }, "90,100" },
        { "in either order", { { 50, 80, 40, 40 }, { 98, 90, 20, 20 } }, 10, { 20, 100 }, { 'x', 47 }, "90,100" },
        { "equal distance and area: the earlier zone", { { 98, 90, 20, 20 }, { 70, 90, 20, 20 } }, 10, { 20, 100 }, { 'x', 47 }, "98,100" },
        { "the nearer zone before the larger", { { 97, 90, 20, 20 }, { 50, 80, 40, 40 } }, 10, { 20, 100 }, { 'x', 47 }, "97,100" },
        { "zones of no size are ignored", { { 96, 90, 0, 20 }, { 96, 90, 20, -5 } }, 10, { 20, 100 }, { 'x', 47 }, "94,100" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.zones = c.zones;
        rig.tolerance = c.tolerance;
        rig.start (c.start);
        apply (rig.engine, { c.move });
        EXPECT_EQ (rig.pointer(), c.expected);
    }
}

// The editor is 254 by 127 on the screen and 127 by 127 in its own coordinates, so local X is
// doubled and local Y kept before the corner (300,200) is added.
TEST (PointerControlEngine, PointsAndZonesAreScaledIntoTheEditor)
{
    Rig rig;
    rig.bounds = { 300, 200, 254, 127 };
    rig.start ({ 300, 200 });

    // The editor shows at twice its local size across, the same size down.
    rig.engine.setJumpPoints (vectorToArray (PointVector { { 10, 20 }, { 60, 100 } }), { 127, 127 });
    // The first zone has no width and stays without one after scaling, so it captures nothing.
    rig.engine.setFreeZones (vectorToArray (ZoneVector { { 0, 0, 0, 10 }, { 100, 0, 20, 50 } }), { 127, 127 });
    // Row 200 + 100 = 300 in the column x = 300. The point at (320,220) is 20 beside that column,
    // within the default tolerance of 30; the one at (420,300) is 120 beside it and is left out.
    rig.engine.setAbsoluteY (100);
    EXPECT_EQ (rig.pointer(), "320,220") << "the point (10,20) is (320,220) on the screen, in the column of x=300";

    // The target is 300 + 102 * 2 = 504. No tick has run since the Y move, so the row is the asked
    // 300 and not the pointer's 220; on row 220 the zone would have captured the move.
    rig.engine.setAbsoluteX (102);
    EXPECT_EQ (rig.pointer(), "420,300") << "the point (60,100) on row 300; the zone (100,0,20,50) is (500,200,40,50), above the row";

    // The column is likewise the asked 504, which lies in the zone's 500 to 540, and row 220 lies
    // in its 200 to 250. The pointer's own column, 420, would have led to the point at (420,300)
    // instead.
    rig.engine.setAbsoluteY (20);
    EXPECT_EQ (rig.pointer(), "504,220") << "in the zone's column the pointer follows Y";

    // Points with no editor size are dropped.
    rig.engine.setJumpPoints (vectorToArray (PointVector { { 10, 20 } }), { 0, 127 });
    // With the zones gone as well, nothing is left to snap to. Had the point been kept, it would
    // stand at (320,220) on the very row of this move and draw the pointer to it.
    rig.engine.setFreeZones ({}, { 127, 127 });
    rig.engine.setAbsoluteX (0);
    EXPECT_EQ (rig.pointer(), "300,220");
}

// Values outside 0 to 127 are clamped to the edges. For X the step is 254 / 127 = 2, so 64 gives
// 10 + 128 = 138; for Y the step is 1, so 127 gives 20 + 127 = 147.
TEST (PointerControlEngine, ControllerValuesAcrossTheEditor)
{
    struct Case
    {
        char axis;
        int value;
        const char* expected;
    };

    // Both edges included: 127 reaches x + width and y + height.
    const Case cases[] = {
        { 'x', 0, "10,50" }, { 'x', 127, "264,50" }, { 'x', 200, "264,50" }, { 'x', -5, "10,50" }, { 'x', 64, "138,50" },
        { 'y', 0, "30,20" }, { 'y', 127, "30,147" }, { 'y', 200, "30,147" }, { 'y', -5, "30,20" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString (c.axis) + " " + juce::String (c.value));
        Rig rig;
        rig.bounds = { 10, 20, 254, 127 };
        rig.start ({ 30, 50 });
        apply (rig.engine, { { c.axis, c.value } });
        EXPECT_EQ (rig.pointer(), c.expected);
        // Without points or zones nothing snaps, so the virtual position and the real pointer have
        // to agree.
        EXPECT_EQ (rig.engine.getVirtualPosition().roundToInt(), rig.input.pointer);
    }
}

TEST (PointerControlEngine, RelativeStepsAndRounding)
{
    {
        SCOPED_TRACE ("steps of 1/127 of the extent, kept inside the editor");
        Rig rig;
        // A width of 127 makes an X step 1 pixel and a height of 254 makes a Y step 2, so 5 steps
        // up from row 50 end at 40. Different steps on the two axes show an extent taken from the
        // wrong one.
        rig.bounds = { 0, 0, 127, 254 };
        rig.start ({ 50, 50 });

        rig.engine.moveRelativeX (3);
        EXPECT_EQ (rig.pointer(), "53,50");
        rig.engine.moveRelativeY (-5);
        EXPECT_EQ (rig.pointer(), "53,40");
        // 53 - 100 would be -47; the move stops on the left edge at 0. The Y move below stops at
        // 254, the bottom edge itself, not one pixel before it.
        rig.engine.moveRelativeX (-100);
        EXPECT_EQ (rig.pointer(), "0,40");
        rig.engine.moveRelativeY (500);
        EXPECT_EQ (rig.pointer(), "0,254");

        // take() hands over the calls and empties the record, so what is in it afterwards comes
        // from the two zero steps alone.
        rig.input.take();
        rig.engine.moveRelativeX (0);
        rig.engine.moveRelativeY (0);
        EXPECT_TRUE (rig.input.calls.isEmpty());
    }

    {
        SCOPED_TRACE ("halves round away from zero, also left of and above the primary display");
        Rig rig;
        // The first point becomes (-298.5,-199.5) on the screen and has to round to (-299,-200);
        // adding a half and rounding down would give (-298,-199). The second becomes (-46.5,52.5),
        // which rounds to (-47,53), one coordinate on each side of zero.
        rig.bounds = { -300, -200, 254, 254 };
        rig.points = { { 1.5f, 0.5f }, { 253.5f, 252.5f } };
        rig.start ({ -300, -200 });

        rig.engine.setAbsoluteX (0);
        EXPECT_EQ (rig.pointer(), "-299,-200");
        rig.engine.setAbsoluteY (0);
        EXPECT_EQ (rig.pointer(), "-299,-200");

        rig.tick();
        // The Y value goes first and in the same tick as the X value. On its own it stays with the
        // first point, since the other is far outside the column, but it sets the row to 54, and
        // the X move then finds the second point 1.5 off that row.
        rig.engine.setAbsoluteY (127);
        rig.engine.setAbsoluteX (127);
        EXPECT_EQ (rig.pointer(), "-47,53");
    }
}

// An editor away from the screen's origin, so that a bound written as its
// width or height instead of its right or bottom edge shows. Every mode goes
// to each edge, past it and back; the expected points come from the
// editor's bounds: a controller step is 1/127 of the extent, 0 and 127 are
// the edges, and a drag returns to where it began.
TEST (PointerControlEngine, EveryModeReachesAndStopsAtEachEdgeOfAnEditorAwayFromTheOrigin)
{
    // Works out as left 300, right 554, top 200, bottom 327 and middle (427,263). No edge equals
    // the width or the height, and a step is 2 pixels across but 1 down, so mixed-up axes show as
    // well.
    const juce::Rectangle<int> editor { 300, 200, 254, 127 };
    const auto left = editor.getX(), right = editor.getRight(), top = editor.getY(), bottom = editor.getBottom();
    const auto middle = editor.getCentre();
    const auto stepX = editor.getWidth() / 127, stepY = editor.getHeight() / 127;
    // The expected positions below are whole steps in integer arithmetic, so an editor size that
    // 127 does not divide would make the table itself wrong. These stop the test before that
    // happens.
    ASSERT_EQ (stepX * 127, editor.getWidth());
    ASSERT_EQ (stepY * 127, editor.getHeight());

    // Editor-local: a point on the middle of each edge and one in the middle.
    const auto w = (float) editor.getWidth(), h = (float) editor.getHeight();
    // Taken from the integer centre rather than as half the size: half of 127 is 63.5, which would
    // put the middle point on row 264 after rounding and not on `middle`, row 263.
    const auto cx = (float) (middle.x - left), cy = (float) (middle.y - top);
    const PointVector edgePoints { { 0, cy }, { w, cy }, { cx, 0 }, { cx, h }, { cx, cy } };

    struct Step
    {
        // Lower case is an absolute value, upper case a signed number of steps. The value is
        // unused for 'e'.
        char op;        // 'x', 'y' a controller value; 'X', 'Y' relative steps; 'd' a drag step; 'e' the drag's delay passes
        int value;
        // A screen position, unlike the points and zones of the case, which are editor-local.
        juce::Point<int> expected;
    };

    struct Case
    {
        const char* name;
        PointVector points;
        ZoneVector zones;    // editor-local
        std::vector<Step> steps;
    };

    // In the lane cases a small step back is expected to change nothing: from 554 one step left is
    // 552, still nearest to the point on the right edge. Value 64 is 300 + 128 = 428, one pixel
    // from the middle point, so the pointer snaps to 427. Drag steps are pixels and not controller
    // steps, and a positive one moves up.
    const Case cases[] = {
        { "absolute: the right edge", {}, {},
          { { 'x', 127, { right, middle.y } }, { 'x', 200, { right, middle.y } }, { 'x', 126, { right - stepX, middle.y } } } },
        { "absolute: the left edge", {}, {},
          { { 'x', 0, { left, middle.y } }, { 'x', -5, { left, middle.y } }, { 'x', 1, { left + stepX, middle.y } } } },
        { "absolute: the bottom edge", {}, {},
          { { 'y', 127, { middle.x, bottom } }, { 'y', 200, { middle.x, bottom } }, { 'y', 126, { middle.x, bottom - stepY } } } },
        { "absolute: the top edge", {}, {},
          { { 'y', 0, { middle.x, top } }, { 'y', -5, { middle.x, top } }, { 'y', 1, { middle.x, top + stepY } } } },

        { "relative: the right edge", {}, {},
          { { 'X', 60, { middle.x + 60 * stepX, middle.y } }, { 'X', 10, { right, middle.y } }, { 'X', 1, { right, middle.y } },
            { 'X', -1, { right - stepX, middle.y } } } },
        { "relative: the left edge", {}, {},
          { { 'X', -60, { middle.x - 60 * stepX, middle.y } }, { 'X', -10, { left, middle.y } }, { 'X', -1, { left, middle.y } },
            { 'X', 1, { left + stepX, middle.y } } } },
        { "relative: the bottom edge", {}, {},
          { { 'Y', 60, { middle.x, middle.y + 60 * stepY } }, { 'Y', 10, { middle.x, bottom } }, { 'Y', 1, { middle.x, bottom } },
            { 'Y', -1, { middle.x, bottom - stepY } } } },
        { "relative: the top edge", {}, {},
          { { 'Y', -60, { middle.x, middle.y - 60 * stepY } }, { 'Y', -10, { middle.x, top } }, { 'Y', -1, { middle.x, top } },
            { 'Y', 1, { middle.x, top + stepY } } } },

        { "lanes: the point on the right edge", edgePoints, {},
          { { 'x', 127, { right, middle.y } }, { 'X', 5, { right, middle.y } }, { 'X', -1, { right, middle.y } },
            { 'x', 64, middle } } },
        { "lanes: the point on the left edge", edgePoints, {},
          { { 'X', -100, { left, middle.y } }, { 'x', -5, { left, middle.y } }, { 'X', 1, { left, middle.y } },
            { 'x', 64, middle } } },
        { "lanes: the point on the bottom edge", edgePoints, {},
          { { 'Y', 100, { middle.x, bottom } }, { 'y', 200, { middle.x, bottom } }, { 'Y', -1, { middle.x, bottom } },
            { 'y', 64, middle } } },
        { "lanes: the point on the top edge", edgePoints, {},
          { { 'y', 0, { middle.x, top } }, { 'Y', -5, { middle.x, top } }, { 'y', 1, { middle.x, top } },
            { 'y', 64, middle } } },

        // A zone just outside the editor (a map made for a larger one) still
        // captures a move within the margin; the pointer stops on the edge.
        { "lanes: a free zone beyond the right edge", {}, { { w + 6, cy - 20, 40, 40 } },
          { { 'x', 127, { right, middle.y } }, { 'X', 3, { right, middle.y } } } },
        { "lanes: a free zone beyond the left edge", {}, { { -46, cy - 20, 40, 40 } },
          { { 'x', 0, { left, middle.y } }, { 'X', -3, { left, middle.y } } } },
        { "lanes: a free zone beyond the bottom edge", {}, { { cx - 20, h + 3, 40, 20 } },
          { { 'y', 127, { middle.x, bottom } }, { 'Y', 3, { middle.x, bottom } } } },
        { "lanes: a free zone beyond the top edge", {}, { { cx - 20, -23, 40, 20 } },
          { { 'y', 0, { middle.x, top } }, { 'Y', -3, { middle.x, top } } } },

        { "drag: from the right edge and back", {}, {},
          { { 'x', 127, { right, middle.y } }, { 'd', 5, { right, middle.y - 5 } }, { 'd', 4, { right, middle.y - 9 } },
            { 'e', 0, { right, middle.y } } } },
        { "drag: from the left edge and back", {}, {},
          { { 'x', 0, { left, middle.y } }, { 'd', -5, { left, middle.y + 5 } }, { 'e', 0, { left, middle.y } } } },
        { "drag: from the bottom right corner and back", {}, {},
          { { 'x', 127, { right, middle.y } }, { 'y', 127, { right, bottom } }, { 'd', 7, { right, bottom - 7 } },
            { 'e', 0, { right, bottom } } } },
        { "drag: from the top edge and back", {}, {},
          { { 'y', 0, { middle.x, top } }, { 'd', -6, { middle.x, top + 6 } }, { 'e', 0, { middle.x, top } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.bounds = editor;
        rig.points = c.points;
        rig.zones = c.zones;
        rig.start (middle);
        // Handing over a rectangle must not move the pointer, or the steps would not start from
        // the middle.
        ASSERT_EQ (rig.input.pointer, middle);

        for (const auto& s : c.steps)
        {
            SCOPED_TRACE (juce::String::charToString (s.op) + " " + juce::String (s.value));

            switch (s.op)
            {
                case 'x': rig.engine.setAbsoluteX (s.value); break;
                case 'y': rig.engine.setAbsoluteY (s.value); break;
                case 'X': rig.engine.moveRelativeX (s.value); break;
                case 'Y': rig.engine.moveRelativeY (s.value); break;
                case 'd': rig.engine.dragAdjust (s.value); break;
                // Stands for 'e'. The clock moves by 1000, well past the delay of 300 checked
                // below; the other steps leave it still, so a drag stays open across successive
                // drag steps.
                default:  rig.now += 1000; break;
            }

            // The view's tick: the pointer seen, the drag's delay checked,
            // the editor's rectangle, points and zones handed in again.
            rig.engine.trackPhysicalCursor();
            // Runs after every step, not just after 'e', so a drag that returned too early would
            // show at once in the position and in isDragging().
            rig.engine.checkDragReturn (300);
            rig.engine.setTargetBounds (editor);
            // Ends the tick, so the next step takes its lane from where the pointer stands and not
            // from the value given on the other axis before.
            rig.tick();

            EXPECT_EQ (rig.pointer(), pointerText (s.expected));
            // A drag is open right after a drag step and at no other point in these cases: no
            // pointer move follows one without an 'e' between.
            EXPECT_EQ (rig.engine.isDragging(), s.op == 'd');
        }
    }
}

TEST (PointerControlEngine, EditorRectanglesStartFromTheRealPointerOnce)
{
    RecordingPointerKeyboard input;
    // The clock stands still because nothing in this test waits for a delay.
    PointerControlEngine engine (input, [] { return 0.0; });

    input.pointer = { 400, 300 };
    engine.setAbsoluteX (64);
    engine.setMouseButton (0, true);
    engine.wheelAdjust (1);
    engine.dragAdjust (1);
    EXPECT_TRUE (input.calls.isEmpty()) << "no editor: nothing moves or clicks: " << pointerText (input.calls);

    // The pointer at (400,300) lies outside on both axes and is brought to the right and bottom
    // edges, 100 + 200 and 100 + 100. The edges themselves count as inside.
    engine.setTargetBounds ({ 100, 100, 200, 100 });
    EXPECT_EQ (pointerText (engine.getCursorPosition()), "300,200") << "the real pointer, clamped into the editor";
    EXPECT_EQ (engine.getVirtualPosition(), juce::Point<float> (300, 200));
    EXPECT_TRUE (input.calls.isEmpty()) << "a rectangle alone moves nothing";

    engine.setAbsoluteY (0);
    EXPECT_EQ (pointerText (input.pointer), "300,100");

    // A later rectangle keeps the positions, clamped into it.
    input.pointer = { 20, 20 };
    // The new right edge is 250, so 300 becomes 250 while row 100 still fits. Reading the real
    // pointer at (20,20) again would have given (100,100).
    engine.setTargetBounds ({ 100, 100, 150, 80 });
    EXPECT_EQ (pointerText (engine.getCursorPosition()), "250,100");
    EXPECT_EQ (engine.getVirtualPosition(), juce::Point<float> (250, 100));

    // After a reset the next rectangle starts from the real pointer again.
    engine.reset();
    input.pointer = { 120, 130 };
    engine.setTargetBounds ({ 100, 100, 150, 80 });
    EXPECT_EQ (pointerText (engine.getCursorPosition()), "120,130");

    // A pointer that cannot be read leaves the positions where they were.
    engine.reset();
    // The old position (120,130) fits the new rectangle, so clamping cannot hide a change here.
    input.readable = false;
    engine.setTargetBounds ({ 0, 0, 500, 500 });
    EXPECT_EQ (pointerText (engine.getCursorPosition()), "120,130");
}

//==============================================================================
TEST (PointerControlEngine, ButtonsAndKeysArePressedOnceWhileHeld)
{
    Rig rig;
    rig.start ({ 40, 50 });
    rig.input.take();

    // Buttons 0, 1 and 2 are left, middle and right; keys 0, 1 and 2 are cursor up, cursor down
    // and enter. Indices outside that range, here 3 and -1, are ignored, and so is a second press
    // or a second release of the same one.
    auto& e = rig.engine;
    e.setMouseButton (0, true);
    e.setMouseButton (0, true);
    e.setMouseButton (1, true);
    e.setMouseButton (2, true);
    e.setMouseButton (3, true);
    e.setMouseButton (-1, true);
    e.setKey (0, true);
    e.setKey (0, true);
    e.setKey (1, true);
    e.setKey (2, true);
    e.setKey (3, true);
    e.setMouseButton (0, false);
    e.setMouseButton (0, false);
    e.setKey (2, false);
    e.setKey (2, false);
    EXPECT_EQ (pointerText (rig.input.take()), "[left down; middle down; right down; cursorUp down; cursorDown down; enter down; "
                                            "left up; enter up]");

    // Without an editor nothing is pressed, but whatever is held is still let go.
    e.setTargetBounds ({});
    // A button press needs an editor rectangle, so this leaves no call and the left button does
    // not count as held.
    e.setMouseButton (0, true);
    e.setMouseButton (1, false);
    e.setKey (1, false);
    // A key press does not depend on the rectangle, unlike a button press: enter goes down here
    // although the editor is gone.
    e.setKey (2, true);
    EXPECT_EQ (pointerText (rig.input.take()), "[middle up; cursorDown up; enter down]");
}

TEST (PointerControlEngine, ClicksAndTheWheelHappenAtTheRealPointer)
{
    Rig rig;
    rig.start ({ 40, 50 });
    rig.input.take();

    // The user has moved the mouse: a click takes over where it is.
    rig.input.pointer = { 150, 160 };
    // The click happens where the user left the pointer, and both the virtual and the cursor
    // position move there, so the next controller move starts from (150,160) and not from the old
    // place.
    rig.engine.setMouseButton (2, true);
    EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "150,160");
    EXPECT_EQ (rig.engine.getVirtualPosition(), juce::Point<float> (150, 160));
    rig.input.take();

    // The amount passes through as one wheel call, neither split into steps nor limited, with its
    // sign kept.
    for (int amount : { 1, 3, -2, 20 })
    {
        rig.engine.wheelAdjust (amount);
        EXPECT_EQ (pointerText (rig.input.take()), "[wheel " + juce::String (amount) + "]");
    }

    // Kept apart from the calls because showing the pointer is counted and not recorded; an empty
    // record alone would not prove that amount 0 did nothing.
    const auto shown = rig.input.timesShown;
    rig.engine.wheelAdjust (0);
    rig.engine.dragAdjust (0);
    rig.engine.moveRelativeX (0);
    EXPECT_TRUE (rig.input.calls.isEmpty());
    EXPECT_EQ (rig.input.timesShown, shown) << "amount 0 does nothing at all";
    EXPECT_FALSE (rig.engine.isDragging());
}

//==============================================================================
TEST (PointerControlEngine, DragLifeCycle)
{
    {
        SCOPED_TRACE ("a run of steps is one drag that returns after the delay");
        Rig rig;
        rig.start ({ 60, 70 });
        rig.input.take();

        for (int i = 0; i < 3; ++i)
        {
            // The first step warps to the start and presses before it moves; later steps just
            // move. The steps fall at 1000, 1010 and 1020, and each raises the pointer by 2, from
            // row 70 to 64.
            rig.engine.dragAdjust (2);
            rig.now += 10;
        }

        EXPECT_EQ (pointerText (rig.input.take()), "[warp 60,70; left down; move 0,-2; move 0,-2; move 0,-2]");
        EXPECT_EQ (rig.pointer(), "60,64");

        // The delay runs from the last step at 1020, not from the clock's present 1030 or from the
        // drag's start. At 1319 it is one short; at 1320 it is reached, and reaching it is enough.
        rig.now = 1020 + 299;
        rig.engine.checkDragReturn (300);
        EXPECT_TRUE (rig.engine.isDragging());
        EXPECT_TRUE (rig.input.calls.isEmpty());

        rig.now = 1020 + 300;
        rig.engine.checkDragReturn (300);
        EXPECT_FALSE (rig.engine.isDragging());
        // The button is let go before the warp, so the way back to the start is not part of the
        // drag.
        EXPECT_EQ (pointerText (rig.input.take()), "[left up; warp 60,70]");
        EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "60,70");

        rig.engine.checkDragReturn (300);
        EXPECT_TRUE (rig.input.calls.isEmpty());
    }

    {
        SCOPED_TRACE ("the same rectangle again keeps the drag, a changed one ends it");
        Rig rig;
        rig.start ({ 60, 70 });
        rig.engine.dragAdjust (-4);
        rig.input.take();

        // The view hands in the rectangle on every tick, so an equal one has to be without effect
        // or no drag would outlast a tick.
        rig.engine.setTargetBounds (rig.bounds);
        EXPECT_TRUE (rig.engine.isDragging());
        rig.engine.setTargetBounds (rig.bounds.withWidth (200));
        EXPECT_FALSE (rig.engine.isDragging());
        EXPECT_EQ (pointerText (rig.input.take()), "[left up; warp 60,70]");
    }

    {
        SCOPED_TRACE ("a reset ends the drag and lets go of everything held, in order");
        Rig rig;
        rig.start ({ 60, 70 });
        rig.engine.setMouseButton (2, true);
        rig.engine.setKey (1, true);
        rig.engine.setKey (2, true);
        rig.engine.dragAdjust (5);
        rig.input.take();

        rig.engine.reset();
        // The drag is ended first, including its return to the start, then the held buttons are
        // released and after them the keys.
        EXPECT_EQ (pointerText (rig.input.take()), "[left up; warp 60,70; right up; cursorDown up; enter up]");
        EXPECT_FALSE (rig.engine.isDragging());

        rig.engine.setAbsoluteX (10);
        EXPECT_TRUE (rig.input.calls.isEmpty()) << "no editor after a reset";
    }
}

// The controller's left button and the drag's share the one real button.
TEST (PointerControlEngine, DragOverAHeldLeftButton)
{
    {
        SCOPED_TRACE ("the drag begins while the controller holds the button");
        Rig rig;
        rig.start ({ 60, 70 });
        rig.input.take();

        // The press is already down when the drag begins, so the record shows no second "left
        // down", just the warp and the moves.
        rig.engine.setMouseButton (0, true);
        rig.engine.dragAdjust (2);
        rig.engine.dragAdjust (2);
        rig.now += 1000;
        rig.engine.checkDragReturn (300);
        EXPECT_EQ (pointerText (rig.input.take()), "[left down; warp 60,70; move 0,-2; move 0,-2; warp 60,70]")
            << "one press, and the drag's end leaves the held button down";

        // The drag's end must leave the engine knowing that the controller still holds the button;
        // otherwise this release, or the press after it, would be dropped as a repeat.
        rig.engine.setMouseButton (0, false);
        rig.engine.setMouseButton (0, true);
        EXPECT_EQ (pointerText (rig.input.take()), "[left up; left down]") << "no press is swallowed";
    }

    {
        SCOPED_TRACE ("the controller presses and releases during a drag");
        Rig rig;
        rig.start ({ 60, 70 });
        rig.engine.dragAdjust (2);
        rig.input.take();

        rig.engine.setMouseButton (0, true);
        EXPECT_TRUE (rig.input.calls.isEmpty()) << "the drag holds it already";
        // The controller pressed during the drag and now holds the button by itself, so the drag's
        // end warps back without a release. The release comes with the controller's own, below.
        rig.engine.endDrag();
        EXPECT_EQ (pointerText (rig.input.take()), "[warp 60,70]");
        rig.engine.setMouseButton (0, false);
        EXPECT_EQ (pointerText (rig.input.take()), "[left up]");

        // Both hold the button again, but this time the controller lets go before the drag ends.
        // There is still one press and one release in the record, and the release comes before the
        // warp back.
        rig.engine.dragAdjust (2);
        rig.engine.setMouseButton (0, true);
        rig.engine.setMouseButton (0, false);
        rig.engine.endDrag();
        EXPECT_EQ (pointerText (rig.input.take()), "[warp 60,70; left down; move 0,-2; left up; warp 60,70]");
    }
}

//==============================================================================
TEST (PointerControlEngine, OwnMovesAreNotTheUsers)
{
    Rig rig;
    rig.points = { { 160, 100 } };
    rig.start ({ 100, 100 });

    // The gap between 150 and 160 is what the test needs: taking the engine's own snap for a user
    // move would pull the virtual position to 160.
    rig.engine.setAbsoluteX (75);      // virtual 150, the pointer snapped to 160
    rig.engine.trackPhysicalCursor();
    EXPECT_EQ (rig.engine.getVirtualPosition(), juce::Point<float> (150, 100)) << "the engine's own move";

    // A second look at a resting pointer must not count as a user move either, although no engine
    // move came just before it.
    rig.engine.trackPhysicalCursor();
    EXPECT_EQ (rig.engine.getVirtualPosition(), juce::Point<float> (150, 100)) << "the pointer rests";

    rig.input.pointer = { 30, 40 };
    rig.engine.trackPhysicalCursor();
    EXPECT_EQ (rig.engine.getVirtualPosition(), juce::Point<float> (30, 40)) << "the user's move";
    EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "30,40");

    // An own move the pointer did not follow (clamped by the screen, say)
    // is no user move while the pointer stays.
    rig.input.followsMoves = false;
    // Value 100 asks for x = 200. The one point is 60 off row 40, outside the tolerance, so the
    // fallback picks it and the engine believes in (160,100) while the real pointer stays at
    // (30,40).
    rig.engine.setAbsoluteX (100);
    rig.engine.trackPhysicalCursor();
    EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "160,100");

    // During a drag the pointer's moves are the drag's.
    rig.input.followsMoves = true;
    // The engine's position (160,100) is given up for the real one, as with a click.
    rig.engine.dragAdjust (3);
    EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "30,40") << "the drag begins where the real pointer is";
    rig.input.pointer = { 90, 90 };
    rig.engine.trackPhysicalCursor();
    EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "30,40");

    // A pointer that cannot be read skips the tick.
    rig.engine.endDrag();
    rig.input.pointer = { 5, 5 };
    rig.input.readable = false;
    // The old position is kept. Had the pointer been read, (5,5) would have been taken as a user
    // move, since the drag is over.
    rig.engine.trackPhysicalCursor();
    EXPECT_EQ (pointerText (rig.engine.getCursorPosition()), "30,40");
}

// The expected list is compared line by line and by count, so an added, missing or reordered log
// line fails here.
TEST (PointerControlEngine, LogLines)
{
    const auto logFile = ModuleLocation::getModuleFolder().getChildFile ("Settings").getChildFile (BuildNames::debugLogFileName);
    setDebugLogEnabled (true);
    setAdvancedDebugLogEnabled (true);
    // Removes what earlier tests may have left in the file, as the line count below has to match
    // exactly.
    clearDebugLog();

    {
        Rig rig;
        rig.start ({ 60, 70 });
        // Moved away from the start at (60,70), so the logged coordinates show whether the real
        // pointer was read at the click.
        rig.input.pointer = { 61, 72 };
        rig.engine.setMouseButton (0, true);
        rig.engine.setMouseButton (0, false);
        rig.engine.setMouseButton (1, true);
        // While the pointer cannot be read, the press still happens and is logged with the last
        // known position, x=61 and y=72.
        rig.input.readable = false;
        rig.engine.setMouseButton (2, true);
        rig.input.readable = true;
        rig.engine.setKey (0, true);
        // This key is not held, so its release does nothing and has no line in the expected list.
        rig.engine.setKey (1, false);
        rig.engine.setKey (1, true);
        rig.engine.setKey (2, true);
        rig.engine.wheelAdjust (-3);
        // The first step logs itself before the drag it begins, hence "dragAdjust" above
        // "beginDrag" in the list. The second step still logs y=72 although the first moved the
        // pointer up by 4: during a drag the engine's position stays at the drag's start.
        rig.engine.dragAdjust (4);
        rig.engine.dragAdjust (-1);
        // Two buttons and three keys are still held when the rig goes out of scope; the list
        // expects no line for them.
        rig.engine.endDrag();
    }

    setAdvancedDebugLogEnabled (false);

    const char* expected[] = {
        "[ADV] [PointerControl] mouse button down | button=left | x=61 | y=72",
        "[ADV] [PointerControl] mouse button up | button=left | x=61 | y=72",
        "[ADV] [PointerControl] mouse button down | button=middle | x=61 | y=72",
        "[ADV] [PointerControl] mouse button down | button=right | x=61 | y=72",
        "[ADV] [PointerControl] keyboard key down | key=cursorUp",
        "[ADV] [PointerControl] keyboard key down | key=cursorDown",
        "[ADV] [PointerControl] keyboard key down | key=enter",
        "[ADV] [PointerControl] wheelAdjust | delta=-3 | x=61 | y=72",
        "[ADV] [PointerControl] dragAdjust | delta=4 | currentX=61 | currentY=72",
        "[ADV] [PointerControl] beginDrag | x=61 | y=72",
        "[ADV] [PointerControl] dragAdjust | delta=-1 | currentX=61 | currentY=72",
        "[ADV] [PointerControl] endDrag | x=61 | y=72",
    };

    juce::StringArray lines;
    // The end is trimmed so that a closing line break does not leave an empty last line to be
    // counted.
    lines.addLines (logFile.loadFileAsString().trimEnd());
    // An ASSERT and not an EXPECT, because the loop below indexes `expected` by the number of
    // lines read. The whole log is printed on a mismatch.
    ASSERT_EQ (lines.size(), (int) std::size (expected)) << lines.joinIntoString ("\n");

    // Just the end of a line is compared, from the " | " before the tag on; what the log puts in
    // front of it is left out of the test.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].endsWith (juce::String (" | ") + expected[i])) << lines[i];

    clearDebugLog();
}
