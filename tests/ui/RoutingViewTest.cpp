// The Routing page on its own: the row drag handle, where a dragged row
// lands, lists that arrive during a drag, the auto-scroll, the rows' set-up
// and look, and rows rebuilt from inside their own clicks and wheel turns.
// Last, the rows' buttons in the real main view, driven by the X server.
#include "support/OnScreenEditorFixture.h"
#include "support/RealInput.h"
#include "support/Rendering.h"

#include "tools/RoutingView.h"
#include "ui/DialogContents.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace
{
    using Move = std::pair<int, int>;

    // Makes a list whose tab indexes equal the row indexes, so the tests can use one number for
    // both. Names count from 1: a count of 2 with the prefix "New " gives "New 1" and "New 2".
    juce::Array<RoutingModuleInfo> modulesOf (int count, const juce::String& prefix = "Tab ")
    {
        juce::Array<RoutingModuleInfo> modules;
        for (int i = 0; i < count; ++i)
        {
            RoutingModuleInfo info;
            info.tabIndex = i;
            info.name = prefix + juce::String (i + 1);
            // Kinds go round 0, 1, 2, so a list of three or more holds each of them.
            info.kind = i % 3;
            info.midiChannelText = "MIDI Ch: All";
            modules.add (info);
        }
        return modules;
    }

    // A page 900 x 500 at the top left of its own coordinates, so its local
    // positions are its screen positions.
    struct RoutingFixture
    {
        RoutingView view;
        std::vector<Move> moves;

        // The callback keeps a pointer to this fixture, so a fixture must not be copied or moved.
        // It only records the move and sends no new list, which is why the rows keep their old
        // order after a drag.
        explicit RoutingFixture (int rows)
        {
            view.setBounds (0, 0, 900, 500);
            view.onMoveTab = [this] (int from, int to) { moves.emplace_back (from, to); };
            view.setModules (modulesOf (rows));
        }

        // Here y counts from the row's top and may lie outside the row: -3 is in the gap above it,
        // and 60 is past the bottom of a row 56 high.
        juce::Point<int> inRow (int row, int y) const   { return view.getRow (row)->localPointToGlobal (juce::Point<int> (200, y)); }
        juce::Point<int> rowMiddle (int row) const      { return inRow (row, RoutingView::rowHeight / 2); }

        juce::StringArray rowNames() const
        {
            juce::StringArray names;
            for (int i = 0; i < view.getNumRows(); ++i)
                names.add (view.getRow (i)->nameLabel.getText());
            return names;
        }

        // Moves and waiting lists are delivered from the message loop, so a test has to run it
        // before it looks for them.
        static void settle (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
    };

    // Both points are relative to c, which is given as the event's component and as its original
    // one. The last argument marks the mouse as moved whenever the two points differ, so a plain
    // press passes the same point twice.
    juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<int> downAt, juce::Point<int> at, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 downAt.toFloat(), now, 1, at != downAt);
    }

    // The braces clear the remaining fields, so the turn is neither reversed, smooth nor inertial.
    juce::MouseWheelDetails wheelOf (float deltaX, float deltaY)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = deltaX;
        wheel.deltaY = deltaY;
        return wheel;
    }

    // Allows 3 steps per channel, as a drawn pixel can be rounded a little off the colour asked
    // for. Alpha is not compared.
    void expectColourNear (juce::Colour actual, juce::Colour expected, const char* what)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << what;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << what;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << what;
    }
}

//==============================================================================
// The handle starts a drag at 4 px with the left button held, then reports
// every movement, and ends it on release.
TEST (RowDragHandle, StartsAtFourPixelsWithTheLeftButton)
{
    struct Case { const char* name; int distance; juce::ModifierKeys mods; bool starts; };
    const Case cases[] {
        { "3 px start nothing", 3, juce::ModifierKeys::leftButtonModifier, false },
        { "4 px start the drag", 4, juce::ModifierKeys::leftButtonModifier, true },
        { "the right button never drags", 12, juce::ModifierKeys::rightButtonModifier, false },
    };

    // A new handle for each case, so no drag state carries over from the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RowDrag::Handle handle ("tip");
        // The handle has no parent, so its own bounds place it on the screen.
        handle.setBounds (10, 20, 20, 29);
        juce::StringArray calls;
        handle.onDragStart = [&] (int x, int y) { calls.add ("start " + juce::String (x) + "," + juce::String (y)); };
        handle.onDragMove = [&] (int x, int y)  { calls.add ("move " + juce::String (x) + "," + juce::String (y)); };
        handle.onDragEnd = [&] (int x, int y)   { calls.add ("end " + juce::String (x) + "," + juce::String (y)); };

        // The pointer moves straight down, so the case's distance is the whole distance: 4 px
        // takes it from (5, 5) to (5, 9).
        const juce::Point<int> down (5, 5), there (5, 5 + c.distance);
        handle.mouseDown (mouseEventOn (handle, down, down, c.mods));
        handle.mouseDrag (mouseEventOn (handle, down, there, c.mods));
        EXPECT_EQ (handle.isDragging(), c.starts);
        handle.mouseUp (mouseEventOn (handle, down, there, c.mods));

        // Screen positions: the handle sits at (10, 20).
        const auto screen = juce::String (15) + "," + juce::String (25 + c.distance);
        // The single drag event that crosses the threshold gives both a start and a move, at the
        // same place. For 4 px the calls are "start 15,29", "move 15,29" and "end 15,29".
        const auto expected = c.starts ? juce::StringArray { "start " + screen, "move " + screen, "end " + screen }
                                       : juce::StringArray();
        EXPECT_EQ (calls, expected);
        EXPECT_FALSE (handle.isDragging());
    }
}

//==============================================================================
// Where a dragged row lands, as the page's drag calls see it.
TEST (RoutingViewDrag, TheDropPositionGivesTheMove)
{
    // The drop index counts the gaps between rows, from 0 above the first to 4 below the last of
    // four. The move holds the row's final index, counted with the row taken out of its old place.
    // Dragging row 0 to gap 3 thus gives 3 - 1 = 2, while dragging row 3 up to gap 1 stays 1.
    struct Case
    {
        const char* name;
        int from;
        std::function<juce::Point<int> (const RoutingFixture&)> releaseAt;
        int dropWhileOver;
        std::optional<Move> move;
    };

    // Rows are 56 high with the midpoint at 28, so 27 falls in the gap above a row and 29 in the
    // gap below it. For row 1 the gaps 1 and 2 are both its own place, hence no move for either.
    const std::vector<Case> cases {
        { "row 0 just below row 2's midpoint", 0, [] (const RoutingFixture& f) { return f.inRow (2, 29); }, 3, Move { 0, 2 } },
        { "row 3 just above row 1's midpoint", 3, [] (const RoutingFixture& f) { return f.inRow (1, 27); }, 1, Move { 3, 1 } },
        { "onto its own slot, above its midpoint", 1, [] (const RoutingFixture& f) { return f.inRow (1, 27); }, 1, std::nullopt },
        { "onto its own slot, below its midpoint", 1, [] (const RoutingFixture& f) { return f.inRow (1, 29); }, 2, std::nullopt },
        { "into the gap above the next row", 1, [] (const RoutingFixture& f) { return f.inRow (2, -3); }, 2, std::nullopt },
        { "below the last row", 0, [] (const RoutingFixture& f) { return f.inRow (3, 60); }, 4, Move { 0, 3 } },
        { "far below the rows", 2, [] (const RoutingFixture&) { return juce::Point<int> (300, 470); }, 4, Move { 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoutingFixture f (4);
        const auto release = c.releaseAt (f);

        f.view.beginRowDrag (c.from, f.rowMiddle (c.from));
        EXPECT_TRUE (f.view.isDragging());
        f.view.continueRowDrag (c.from, release);
        EXPECT_EQ (f.view.getCurrentDropIndex(), c.dropWhileOver);
        f.view.endRowDrag (c.from, release);
        EXPECT_FALSE (f.view.isDragging());
        // The move must not be raised within the release itself, because its receiver may rebuild
        // the rows while the dragged row is still handling its mouse-up.
        EXPECT_TRUE (f.moves.empty()) << "raised from inside the mouse-up";

        f.settle();
        if (c.move.has_value())
            EXPECT_EQ (f.moves, std::vector<Move> { *c.move });
        else
            EXPECT_TRUE (f.moves.empty());
    }
}

TEST (RoutingViewDrag, AReleaseOutsideTheListMovesNothingAfterTheIndicatorMoved)
{
    RoutingFixture f (4);
    f.view.beginRowDrag (0, f.rowMiddle (0));
    f.view.continueRowDrag (0, f.inRow (2, 29));
    ASSERT_EQ (f.view.getCurrentDropIndex(), 3);

    // The indicator sits between rows 2 and 3, drawn in its blue across the list.
    const auto& viewport = f.view.getViewport();
    // Rows are 8 px apart, so 4 px above row 3 is the middle of the gap where the indicator is
    // drawn.
    const auto indicatorY = f.view.getLocalPoint (f.view.getRow (3), juce::Point<int> (0, -4)).y;
    auto image = Rendering::renderComponent (f.view);
    expectColourNear (image.getPixelAt (viewport.getX() + 200, indicatorY), juce::Colour (0xff4da3ff), "indicator");
    Rendering::keepPicture (image, "routing-view-dragging.png");

    // No further movement is reported, so the drop index is still 3 and would give the move 0 to
    // 2. The place of the release has to overrule it.
    f.view.endRowDrag (0, { 300, 40 }); // over the title
    f.settle();
    EXPECT_TRUE (f.moves.empty());

    image = Rendering::renderComponent (f.view);
    // The same pixel must be back to the plain background, which shows that the indicator was
    // removed and not merely left undrawn in the first picture.
    expectColourNear (image.getPixelAt (viewport.getX() + 200, indicatorY), juce::Colour (0xff1b263b), "no indicator after the drag");

    // A drag on a tab beyond the list is no drag.
    f.view.beginRowDrag (4, f.rowMiddle (0));
    // Four rows have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE (f.view.isDragging());
}

// Off the list a release puts the row back wherever the indicator was: to
// the list's side and under the page as much as over the title.
TEST (RoutingViewDrag, AReleaseBesideOrBelowTheListMovesNothing)
{
    // Takes its height from the last row, so that only the x position puts the release off the
    // list.
    const auto besideLastRow = [] (const RoutingFixture& f) { return juce::Point<int> (895, f.rowMiddle (3).y); };
    // The page is 500 high, so 600 is outside it altogether.
    const auto belowThePage = [] (const RoutingFixture&) { return juce::Point<int> (300, 600); };

    // The plus signs turn the two lambdas into plain function pointers. Each lambda has a type of
    // its own, and the list needs both pairs to have the same one.
    for (const auto& [where, releaseAt] : { std::pair { "beside the last row", +besideLastRow },
                                            std::pair { "below the page", +belowThePage } })
    {
        SCOPED_TRACE (where);
        RoutingFixture f (4);
        f.view.beginRowDrag (0, f.rowMiddle (0));
        // At 50 the pointer is below the midpoint of row 3, so the drop index is 4. A release on
        // the list would now move row 0 to 3.
        f.view.continueRowDrag (0, f.inRow (3, 50));
        ASSERT_EQ (f.view.getCurrentDropIndex(), 4);

        f.view.endRowDrag (0, releaseAt (f));
        f.settle();
        EXPECT_TRUE (f.moves.empty());
        EXPECT_FALSE (f.view.isDragging());
    }
}

//==============================================================================
// A list that arrives during a drag waits; after the drag it is shown, once
// the message loop has run, unless the drag moved a row.
TEST (RoutingViewDrag, AListArrivingDuringADragWaitsForItsEnd)
{
    // The two lists differ in length as well as in names, so a mix of old and new rows would show.
    const juce::StringArray oldNames { "Tab 1", "Tab 2", "Tab 3" }, newNames { "New 1", "New 2" };

    {
        SCOPED_TRACE ("a drag without a move");
        RoutingFixture f (3);
        f.view.beginRowDrag (0, f.rowMiddle (0));
        f.view.setModules (modulesOf (2, "New "));
        EXPECT_EQ (f.rowNames(), oldNames);
        // The stored list must wait too, not just the rows, or the drag's indexes would refer to a
        // list that is not on screen.
        EXPECT_EQ (f.view.getModules().size(), 3);

        f.view.endRowDrag (0, f.rowMiddle (0));
        // Still the old rows straight after the release. They are replaced only when the message
        // loop runs, outside the row's own mouse-up.
        EXPECT_EQ (f.rowNames(), oldNames);
        f.settle();
        EXPECT_EQ (f.rowNames(), newNames);
        EXPECT_TRUE (f.moves.empty());
    }

    {
        SCOPED_TRACE ("a drag with a move");
        RoutingFixture f (3);
        f.view.beginRowDrag (0, f.rowMiddle (0));
        f.view.setModules (modulesOf (2, "New "));
        f.view.endRowDrag (0, f.inRow (2, 29));
        f.settle();
        // The waiting list was made before the move and so has the old order. Showing it
        // afterwards would put the moved row back.
        EXPECT_EQ (f.moves, std::vector<Move> (1, Move (0, 2)));
        EXPECT_EQ (f.rowNames(), oldNames) << "the owner sends a new list after the move";
    }

    {
        SCOPED_TRACE ("a new drag begins before the waiting list is shown");
        RoutingFixture f (3);
        f.view.beginRowDrag (0, f.rowMiddle (0));
        f.view.setModules (modulesOf (2, "New "));
        f.view.endRowDrag (0, f.rowMiddle (0));
        // The message loop has not run since the first release, so the waiting list is still to be
        // shown when this second drag begins. It then has to wait for the end of this drag as
        // well.
        f.view.beginRowDrag (1, f.rowMiddle (1));
        f.settle();
        EXPECT_EQ (f.rowNames(), oldNames);
        f.view.endRowDrag (1, f.rowMiddle (1));
        f.settle();
        EXPECT_EQ (f.rowNames(), newNames);
    }
}

// The page hidden mid-drag (a tab switch, a restore): the drag ends there
// with the list that waited, and the later release moves nothing.
TEST (RoutingViewDrag, HidingThePageEndsTheDragWithoutAMove)
{
    RoutingFixture f (3);
    // A new component starts hidden, and hiding it again would be no change. It has to be visible
    // first for the hiding below to be noticed.
    f.view.setVisible (true);
    f.view.beginRowDrag (0, f.rowMiddle (0));
    f.view.setModules (modulesOf (2, "New "));
    EXPECT_EQ (f.rowNames().joinIntoString (" "), "Tab 1 Tab 2 Tab 3");

    f.view.setVisible (false);
    EXPECT_FALSE (f.view.isDragging());
    // -1 means that there is no drop position.
    EXPECT_EQ (f.view.getCurrentDropIndex(), -1);
    // There is no settle before this check: hiding shows the waiting list at once, where a release
    // leaves that to the message loop.
    EXPECT_EQ (f.rowNames().joinIntoString (" "), "New 1 New 2");

    // The late mouse-up of a drag that has already ended. Were it still counted, a release below
    // the middle of row 1 would move row 0 to 1.
    f.view.endRowDrag (0, f.inRow (1, 50));
    f.settle();
    EXPECT_TRUE (f.moves.empty());
    EXPECT_EQ (f.rowNames().joinIntoString (" "), "New 1 New 2");
}

//==============================================================================
// Held within the top edge zone the list scrolls 18 px per step down to 0;
// near the bottom it scrolls down; the 30 Hz timer repeats it while the
// pointer stays still.
TEST (RoutingViewDrag, AutoScrollsNearTheEdges)
{
    // Twenty rows at 64 px each need far more than the page's 500 px, so there is something to
    // scroll.
    RoutingFixture f (20);
    auto& viewport = f.view.getViewport();
    // The edge zone ends between these two points: 27 px from the edge is inside it and 28 px is
    // outside.
    const auto nearTop = viewport.localPointToGlobal (juce::Point<int> (200, 27));
    const auto belowTopZone = viewport.localPointToGlobal (juce::Point<int> (200, 28));
    const auto nearBottom = viewport.localPointToGlobal (juce::Point<int> (200, viewport.getHeight() - 27));

    viewport.setViewPosition (0, 50);
    f.view.beginRowDrag (3, nearTop);

    std::vector<int> positions;
    for (int i = 0; i < 4; ++i)
    {
        f.view.continueRowDrag (3, nearTop);
        positions.push_back (viewport.getViewPositionY());
    }
    // From 50 the steps give 32 and 14. The next would be -4 and is held at 0. The message loop
    // does not run during these calls, so the timer adds no steps of its own.
    EXPECT_EQ (positions, (std::vector<int> { 32, 14, 0, 0 }));

    f.view.continueRowDrag (3, belowTopZone);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    f.view.continueRowDrag (3, nearBottom);
    EXPECT_EQ (viewport.getViewPositionY(), 18);
    // Released over its own row, so this drag moves nothing and leaves the view free for the next
    // one.
    f.view.endRowDrag (3, f.rowMiddle (3));
    f.settle();

    // The timer alone, with the pointer held still at the top.
    viewport.setViewPosition (0, 540);
    // No continueRowDrag follows, so whatever is scrolled from here on comes from the timer.
    f.view.beginRowDrag (12, nearTop);
    f.settle (250);
    const auto scrolled = 540 - viewport.getViewPositionY();
    // More than 18 px means at least two steps, so the timer repeats and does not fire just once.
    // The exact number depends on the machine's speed, so only whole steps are checked.
    EXPECT_GT (scrolled, 18);
    EXPECT_EQ (scrolled % 18, 0);

    f.view.endRowDrag (12, nearTop);
    const auto afterEnd = viewport.getViewPositionY();
    // Long enough for several ticks at 30 Hz, so a timer still running would have moved the list.
    f.settle (150);
    EXPECT_EQ (viewport.getViewPositionY(), afterEnd) << "the timer stops with the drag";
}

//==============================================================================
TEST (RoutingViewRows, SetUpFromTheRecord)
{
    // The edit changes one base record, and the remaining fields are what the row must then show.
    struct Case
    {
        const char* name;
        std::function<void (RoutingModuleInfo&)> edit;
        const char* infoTooltip;
        juce::Colour nameColour, rowFill;
        const char* midiTooltip;
    };

    const auto white = juce::Colours::white, dimmedName = juce::Colours::lightgrey.withAlpha (0.65f), red = juce::Colour (0xffff6b6b);
    // The dimmed fill is derived from the normal one, while a row that needs attention has a red
    // fill of its own.
    const juce::Colour normalFill (0xff243b55), dimmedFill (juce::Colour (0xff243b55).darker (0.35f)), redFill (0xff4a1f1f);

    // The tooltip is built from parts with a blank line between them: the routing description or
    // "Routing Info" if there is none, the solo note, the problem message if there is one, and the
    // hint to click. For the colours, attention comes before dimmed, and a soloed tab is not
    // dimmed by its bypass.
    const std::vector<Case> cases {
        { "plain", [] (RoutingModuleInfo&) {}, "Routing Info\n\nClick for plugin diagnostics.", white, normalFill, "MIDI Ch: 1 and 3" },
        { "muted by solo", [] (RoutingModuleInfo& m) { m.mutedBySolo = true; m.routingDescription = "Input -> Output"; },
          "Input -> Output\n\nMuted by Solo\n\nClick for plugin diagnostics.", dimmedName, dimmedFill, "MIDI Ch: 1 and 3" },
        { "bypassed", [] (RoutingModuleInfo& m) { m.bypassed = true; }, "Routing Info\n\nClick for plugin diagnostics.",
          dimmedName, dimmedFill, "MIDI Ch: 1 and 3" },
        { "bypassed but soloed plays", [] (RoutingModuleInfo& m) { m.bypassed = true; m.soloed = true; },
          "Routing Info\n\nClick for plugin diagnostics.", white, normalFill, "MIDI Ch: 1 and 3" },
        { "attention wins over dimmed", [] (RoutingModuleInfo& m) { m.attention = true; m.bypassed = true; m.mutedBySolo = true; m.problemMessage = "Plugin file missing"; },
          "Routing Info\n\nMuted by Solo\n\nAttention required:\nPlugin file missing\n\nClick for plugin diagnostics.", red, redFill, "MIDI Ch: 1 and 3" },
        { "attention without a message", [] (RoutingModuleInfo& m) { m.attention = true; },
          "Routing Info\n\nClick for plugin diagnostics.", red, redFill, "MIDI Ch: 1 and 3" },
        { "no channel text", [] (RoutingModuleInfo& m) { m.midiChannelText = {}; },
          "Routing Info\n\nClick for plugin diagnostics.", white, normalFill, "MIDI Ch: None" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoutingModuleInfo info;
        info.tabIndex = 0;
        info.name = "Tab";
        info.midiChannelText = "MIDI Ch: 1 and 3";
        // Applied after the base values are set, so that a case can also clear one, as the one
        // without channel text does.
        c.edit (info);

        RoutingView view;
        view.setBounds (0, 0, 900, 300);
        view.setModules ({ info });
        auto& row = *view.getRow (0);

        EXPECT_EQ (row.infoButton.getTooltip(), c.infoTooltip);
        EXPECT_EQ (row.nameLabel.findColour (juce::Label::textColourId), c.nameColour);
        EXPECT_EQ (row.midiButton.getTooltip(), c.midiTooltip);
        EXPECT_EQ (row.midiButton.getButtonText(), "MIDI Ch");
        // The bypass button's status is the reverse of the flag: it is on while the plug-in plays
        // and off while it is bypassed. The solo button follows its flag directly.
        EXPECT_EQ (row.bypassButton.getStatus(), ! info.bypassed);
        EXPECT_EQ (row.soloButton.getStatus(), info.soloed);

        // Between the badge and the name, above every child.
        const auto image = row.createComponentSnapshot (row.getLocalBounds());
        // The badge ends at x 38 + 80 = 118 and the name begins at 128, so 123 meets nothing but
        // the row's own fill.
        expectColourNear (image.getPixelAt (123, 5), c.rowFill, "row fill");
    }
}

TEST (RoutingViewRows, BadgeAndAdjustMethodFollowTheRecord)
{
    // Kinds other than 1 and 2 are shown as "Empty". Methods are held to the range 0 to 2, so -3
    // reads as "Global" and 9 as "Drag".
    struct Case { int kind; const char* badge; juce::Colour colour; int method; const char* methodText; };
    const Case cases[] {
        { 1, "Synth", juce::Colour (0xff3a7bd5), 1, "Scroll" },
        { 2, "FX", juce::Colour (0xffe67e22), 2, "Drag" },
        { 0, "Empty", juce::Colour (0xff555555), 0, "Global" },
        { 7, "Empty", juce::Colour (0xff555555), -3, "Global" },
        { 1, "Synth", juce::Colour (0xff3a7bd5), 9, "Drag" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + " / " + juce::String (c.method));
        RoutingModuleInfo info;
        info.tabIndex = 0;
        info.kind = c.kind;
        info.adjustMethod = c.method;
        RoutingView view;
        view.setModules ({ info });
        auto& row = *view.getRow (0);
        EXPECT_EQ (row.typeBadge.getButtonText(), c.badge);
        EXPECT_EQ (row.typeBadge.findColour (juce::TextButton::buttonColourId), c.colour);
        EXPECT_EQ (row.adjustMethodEditor.getText(), c.methodText);
    }
}

// The wheel steps the method round and always raises it, even when it
// turned only sideways.
TEST (RoutingViewRows, TheWheelStepsTheAdjustMethod)
{
    // The methods form a ring of 0, 1 and 2: up from 2 gives 0, and down from 0 gives 2. With no
    // vertical part the method stays the same but is still raised.
    struct Case { const char* name; int method; float deltaX, deltaY; int raised; };
    const Case cases[] {
        { "up from Global", 0, 0.0f, 0.5f, 1 },
        { "up from Drag wraps", 2, 0.0f, 0.5f, 0 },
        { "down from Global wraps", 0, 0.0f, -0.5f, 2 },
        { "down from Drag", 2, 0.0f, -0.5f, 1 },
        { "sideways keeps Scroll", 1, 0.7f, 0.0f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto modules = modulesOf (3);
        // Only the last row is changed, so the tab index 2 in the result shows that the row
        // reports its own tab and not the first.
        modules.getReference (2).adjustMethod = c.method;
        RoutingView view;
        view.setBounds (0, 0, 900, 400);
        view.setModules (modules);

        std::vector<Move> raised;
        view.onAdjustMethodChanged = [&] (int tab, int method) { raised.emplace_back (tab, method); };
        auto& field = view.getRow (2)->adjustMethodEditor;
        field.mouseWheelMove (mouseEventOn (field, {}, {}, {}), wheelOf (c.deltaX, c.deltaY));
        // Exactly one call is expected, and it comes from within the wheel event, so the message
        // loop need not run first.
        EXPECT_EQ (raised, std::vector<Move> (1, Move (2, c.raised)));
    }
}

TEST (RoutingViewRows, TheStandardRowLayout)
{
    RoutingFixture f (2);
    auto& row = *f.view.getRow (1);
    // The list has a margin of 6 px at the top, and each row takes 56 px and a gap of 8, so row 1
    // begins at 70.
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 6 + 64, f.view.getViewport().getWidth() - 12, 56));
    EXPECT_EQ (row.dragHandle.getBounds(), juce::Rectangle<int> (10, 13, 20, 29));
    EXPECT_EQ (row.typeBadge.getBounds(), juce::Rectangle<int> (38, 18, 80, 20));
    // The controls on the right are placed from this edge leftwards, so they keep their distance
    // to it at any width.
    const auto right = row.getWidth() - 10;
    EXPECT_EQ (row.closeButton.getBounds(), juce::Rectangle<int> (right - 30, 13, 30, 29));
    EXPECT_EQ (row.infoButton.getBounds(), juce::Rectangle<int> (right - 68, 13, 30, 29));
    // The bypass button ends 46 px before the info button begins, which is room for one more 30 px
    // button with 8 px on either side.
    EXPECT_EQ (row.bypassButton.getBounds(), juce::Rectangle<int> (right - 144, 13, 30, 29));
    EXPECT_EQ (row.midiButton.getBounds(), juce::Rectangle<int> (right - 242, 18, 90, 20));
    EXPECT_EQ (row.adjustMethodLabel.getBounds(), juce::Rectangle<int> (right - 302, 9, 50, 18));
    // The method's label and field share one column: the label covers 9 to 27 and the field 31 to
    // 47.
    EXPECT_EQ (row.adjustMethodEditor.getBounds(), juce::Rectangle<int> (right - 302, 31, 50, 16));
    // The name gets the width that is left, from 10 px after the badge to 12 px before the method
    // column.
    EXPECT_EQ (row.nameLabel.getBounds(), juce::Rectangle<int> (128, 10, right - 302 - 12 - 128, 36));
}

TEST (RoutingViewRows, AnEmptyListShowsTheHint)
{
    RoutingFixture f (2);
    EXPECT_TRUE (f.view.getViewport().isVisible());
    EXPECT_FALSE (f.view.getEmptyListLabel().isVisible());

    // The list and the hint take turns: an empty list hides the one and shows the other, and the
    // first two checks show the reverse.
    f.view.setModules ({});
    EXPECT_EQ (f.view.getNumRows(), 0);
    EXPECT_FALSE (f.view.getViewport().isVisible());
    EXPECT_TRUE (f.view.getEmptyListLabel().isVisible());
    EXPECT_EQ (f.view.getEmptyListLabel().getText(), "No loaded plugins.\nLoad a synth or FX in the tab view to see it here.");
}

//==============================================================================
// Real clicks, wheel turns and a handle drag through the X server, each
// answered as the main view answers them: by rebuilding every row at once,
// the one that sent the event included.
TEST (RoutingViewOnScreen, RowsRebuiltFromInsideTheirOwnEvents)
{
    // A missing display fails this test and does not skip it.
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";

    RoutingView view;
    view.setBounds (80, 80, 900, 500);
    view.setModules (modulesOf (4));
    view.addToDesktop (0);
    view.setVisible (true);
    view.toFront (true);
    RealInput::settle (200);

    juce::StringArray requests;
    // The new names tell rebuilt rows from the first ones, so the end of the test can see that a
    // rebuild took place.
    auto rebuild = [&view] { view.setModules (modulesOf (4, "Again ")); };
    // Each callback notes its request and then replaces the rows, while the row that raised it may
    // still be inside its own event handler. A handler that touched its row after raising the call
    // would use a deleted one.
    view.onToggleBypass = [&] (int tab) { requests.add ("bypass " + juce::String (tab)); rebuild(); };
    view.onToggleSolo = [&] (int tab) { requests.add ("solo " + juce::String (tab)); rebuild(); };
    view.onSelectTab = [&] (int tab) { requests.add ("select " + juce::String (tab)); rebuild(); };
    view.onCloseTab = [&] (int tab) { requests.add ("close " + juce::String (tab)); rebuild(); };
    view.onAdjustMethodChanged = [&] (int tab, int method) { requests.add ("method " + juce::String (tab) + " " + juce::String (method)); rebuild(); };
    view.onMoveTab = [&] (int from, int to) { requests.add ("move " + juce::String (from) + " " + juce::String (to)); rebuild(); };

    // The row is looked up afresh for each input, because the one before it has replaced them all.
    // A reference kept from earlier would no longer be valid.
    RealInput::clickOn (view.getRow (1)->bypassButton, 1);
    RealInput::settle();
    RealInput::clickOn (view.getRow (2)->soloButton, 1);
    RealInput::settle();
    RealInput::clickOn (view.getRow (0)->typeBadge, 1);
    RealInput::settle();
    RealInput::clickOn (view.getRow (3)->closeButton, 1);
    RealInput::settle();

    RealInput::moveTo (view.getRow (2)->adjustMethodEditor.getScreenBounds().getCentre());
    RealInput::settle();
    RealInput::press (4); // wheel up
    RealInput::release (4);
    RealInput::settle (100);

    // The handle of row 0, pressed and dragged in steps to just below the
    // middle of row 2.
    const auto start = view.getRow (0)->dragHandle.getScreenBounds().getCentre();
    // Two pixels below the middle of row 2 gives the gap after it, so row 0 ends at index 2.
    const auto target = view.getRow (2)->getScreenBounds().getCentreY() + 2;
    RealInput::moveTo (start);
    RealInput::settle();
    RealInput::press (1);
    RealInput::settle();
    // The first step of 5 px already passes the 4 px threshold. The short steps after it give the
    // handle a series of movements, as a hand would.
    for (int y = start.y + 5; y < target; y += 20)
    {
        RealInput::moveTo ({ start.x, y });
        RealInput::settle (30);
    }
    RealInput::moveTo ({ start.x, target });
    RealInput::settle (30);
    EXPECT_TRUE (view.isDragging());
    RealInput::release (1);
    // The move is raised from the message loop after the release, so the loop has to run before
    // the requests are compared.
    RealInput::settle (100);

    // One entry for each input, in order. A control that fired twice, or reported another row's
    // tab, would change this list.
    EXPECT_EQ (requests, juce::StringArray ({ "bypass 1", "solo 2", "select 0", "close 3", "method 2 1", "move 0 2" }));
    EXPECT_FALSE (view.isDragging());
    EXPECT_EQ (view.getRow (0)->nameLabel.getText(), "Again 1");
    view.removeFromDesktop();
}

// The solo button's letter is drawn as a letter: two letters look different,
// where a font without them draws the same empty box for both.
TEST (RoutingViewRows, TheSoloLetterIsDrawn)
{
    // Size and colours are the same for each call, so two pictures can differ only through their
    // text.
    auto render = [] (const juce::String& text)
    {
        ButtonStyling::StatusIconButton button (text, text, juce::Colour (0xffb8860b), ButtonStyling::defaultButtonColour());
        button.setBounds (0, 0, 30, 29);
        return button.createComponentSnapshot (button.getLocalBounds());
    };

    const auto s = render (ButtonStyling::soloButtonText()), z = render ("Z");
    int differing = 0;
    for (int y = 0; y < s.getHeight(); ++y)
        for (int x = 0; x < s.getWidth(); ++x)
            if (s.getPixelAt (x, y) != z.getPixelAt (x, y))
                ++differing;
    // Two identical boxes would give 0. The margin of 10 asks for a real difference in shape and
    // not a few stray pixels.
    EXPECT_GT (differing, 10);
}

//==============================================================================
// One pass over a row's controls in the main view with the real pointer:
// each acts on its own row's tab, seen in the engine, the rows and the
// windows it opens.
TEST (RoutingViewOnScreen, EachRowControlActsOnItsOwnTabInTheMainView)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    TestHelpers::OnScreenEditorFixture f ({ "A", "B", "C", "D" });
    auto& core = f.core();
    auto& routing = f.access().routing();
    // The main view starts with the tabs showing, so the Routing page has to be opened before its
    // rows can be clicked.
    f.view().toggleRoutingView();
    RealInput::settle (60);
    ASSERT_TRUE (routing.isShowing());
    ASSERT_EQ (routing.getNumRows(), 4);

    // Looks the window up by its title each time and gives null while none is open.
    const auto diagnosticsWindow = []() -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getName() == "Plugin Diagnostics")
                    return w;
        return nullptr;
    };

    // One character per tab, so "-b--" means that only tab 1 of four is bypassed. A change to the
    // wrong tab shows in the same comparison.
    const auto bypassed = [&core]
    {
        juce::String flags;
        for (int i = 0; i < core.getNumTabs(); ++i)
            flags << (core.isTabUserBypassed (i) ? "b" : "-");
        return flags;
    };

    // The input looks its row up when it runs, not when the table is built, since earlier inputs
    // may have replaced the rows.
    struct Row
    {
        const char* control;
        std::function<void()> input;
        std::function<void()> check;
    };

    // The order matters, as all the inputs act on one editor and their effects stay. The bypass
    // set first is seen again after the close, and the type badge comes last because it leaves the
    // Routing page.
    const std::vector<Row> rows {
        { "bypass", [&] { RealInput::clickOn (routing.getRow (1)->bypassButton, 1); },
          [&]
          {
              EXPECT_EQ (bypassed(), "-b--");
              EXPECT_FALSE (routing.getRow (1)->bypassButton.getStatus()) << "the row shows it";
              EXPECT_TRUE (routing.getRow (1)->isDimmed());
          } },
        { "solo", [&] { RealInput::clickOn (routing.getRow (2)->soloButton, 1); },
          [&]
          {
              EXPECT_EQ (core.getSoloedTabs(), juce::Array<int> ({ 2 }));
              EXPECT_TRUE (routing.getRow (2)->soloButton.getStatus());
              // A solo on tab 2 mutes the others, and their rows have to show that as well, not
              // just the row that was clicked.
              EXPECT_TRUE (routing.getRow (0)->getInfo().mutedBySolo);
              EXPECT_FALSE (routing.getRow (2)->getInfo().mutedBySolo);
          } },
        { "the adjust method's wheel", [&] { f.wheelOn (routing.getRow (3)->adjustMethodEditor, true); },
          [&]
          {
              // One turn up takes the method from 0 to 1, and tab 0 shows that no other row was
              // meant.
              EXPECT_EQ (core.getTabPointerAdjustMethod (3), 1);
              EXPECT_EQ (core.getTabPointerAdjustMethod (0), 0);
              EXPECT_EQ (routing.getRow (3)->adjustMethodEditor.getText(), "Scroll");
          } },
        { "MIDI Ch", [&] { RealInput::clickOn (routing.getRow (1)->midiButton, 1); },
          [&]
          {
              auto* popup = f.access().tabBar().getMidiAssignmentsCallout();
              // A failed assertion here leaves only this check function, so the inputs after it
              // still run.
              ASSERT_NE (popup, nullptr);
              EXPECT_TRUE (popup->isShowing());
              EXPECT_EQ (f.access().tabBar().getMidiAssignmentsTab(), 1);
              // The pop-up sits next to the button and need not overlap it, so 20 px of distance
              // is allowed.
              EXPECT_TRUE (popup->getScreenBounds().expanded (20).intersects (routing.getRow (1)->midiButton.getScreenBounds()))
                  << "beside its row's button";

              // A click elsewhere closes it.
              f.clickAt (routing.getScreenBounds().getTopLeft() + juce::Point<int> (20, 10));
              EXPECT_EQ (f.access().tabBar().getMidiAssignmentsCallout(), nullptr);
          } },
        { "info", [&] { RealInput::clickOn (routing.getRow (2)->infoButton, 1); },
          [&]
          {
              auto* window = diagnosticsWindow();
              ASSERT_NE (window, nullptr);
              auto* content = dynamic_cast<PluginDiagnosticsDialogContent*> (window->getContentComponent());
              ASSERT_NE (content, nullptr);
              // Only the beginning is compared, because the window's text may go on after the
              // report and the blank line.
              EXPECT_TRUE (content->getTextEditor().getText().startsWith (core.buildPluginDiagnosticsReport (2) + "\n\n"));
              // The dialog is modal and would keep the next click from the Routing page, so it is
              // closed here and given time to go.
              window->exitModalState (0);
              RealInput::settle (50);
          } },
        { "close", [&] { RealInput::clickOn (routing.getRow (3)->closeButton, 1); },
          [&]
          {
              EXPECT_EQ (f.tabNames(), "A B C");
              EXPECT_EQ (routing.getNumRows(), 3);
              // The flags are one shorter and the bypass is still on tab 1, so closing the last
              // tab did not disturb the others.
              EXPECT_EQ (bypassed(), "-b-");
          } },
        { "the type badge shows the tab", [&] { RealInput::clickOn (routing.getRow (2)->typeBadge, 1); },
          [&]
          {
              EXPECT_EQ (core.getSelectedTabIndex(), 2);
              // Selecting a tab from its badge also closes the Routing page, so no row is on
              // screen after this.
              EXPECT_FALSE (routing.isShowing());
              EXPECT_FALSE (f.access().isShowingRoutingView());
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        row.input();
        row.check();
    }
}
