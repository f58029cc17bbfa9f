// The Macro Mappings page on its own: the filter, the sort headers, the row
// labels, and the drag reorder in macro order (the Routing page's handle and
// arithmetic, keyed by macro), including a filter typed during a drag.
// Last, the page's buttons in the real main view, driven by the X server.
#include "support/OnScreenEditorFixture.h"
#include "support/Rendering.h"

#include "tools/MacroMappingsView.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace
{
    using Move = std::pair<int, int>;

    // Both indexes count from 0, and a tabIndex of -1 means no tab. The label comes from makeLabel
    // and not from the caller, because the filter searches it too.
    MacroMapping mappingOf (int macroIndex, int tabIndex, const juce::String& plugin, int parameterIndex, const juce::String& parameter)
    {
        MacroMapping m;
        m.macroIndex = macroIndex;
        m.tabIndex = tabIndex;
        m.pluginName = plugin;
        m.parameterIndex = parameterIndex;
        m.parameterName = parameter;
        m.label = MacroMappingList::makeLabel (macroIndex, plugin, parameter);
        return m;
    }

    // Takes macro numbers as the page shows them, from 1, and stores them less one: 3 becomes
    // macroIndex 2 with parameter 3, "Param 3". The mappings share one tab and one plug-in, so
    // only macro and parameter tell them apart.
    juce::Array<MacroMapping> numberedMappings (std::initializer_list<int> macroNumbers)
    {
        juce::Array<MacroMapping> list;
        for (auto n : macroNumbers)
            list.add (mappingOf (n - 1, 0, "Plug", n, "Param " + juce::String (n)));
        return list;
    }

    // The page without an engine behind it. Move requests are only recorded in moves and never
    // applied, so after a drag the rows stay as they were unless the test sends a new list.
    struct MacroFixture
    {
        MacroMappingsView view;
        std::vector<Move> moves;

        explicit MacroFixture (const juce::Array<MacroMapping>& list)
        {
            view.setBounds (0, 0, 1000, 600);
            // The callback holds this, so a fixture must stay where it was built.
            view.onMoveMapping = [this] (int from, int to) { moves.emplace_back (from, to); };
            view.setMappings (list);
        }

        // The macro numbers (1 to 128) of the rows, in row order.
        juce::Array<int> rowMacros() const
        {
            juce::Array<int> numbers;
            for (const auto& m : view.getVisibleMappings())
                numbers.add (m.macroIndex + 1);
            return numbers;
        }

        // Gives a screen position, as the drag calls expect. The y counts from the row's top and
        // isn't clipped: 58 in a row 52 high is a point below that row.
        juce::Point<int> inRow (int row, int y) const   { return view.getRow (row)->localPointToGlobal (juce::Point<int> (300, y)); }
        juce::Point<int> rowMiddle (int row) const      { return inRow (row, MacroMappingsView::rowHeight / 2); }

        // Passing true makes the field report the change to its listeners. Until the loop has run,
        // the rows are still those of the old filter.
        void typeFilter (const juce::String& text)
        {
            view.getFilterField().setText (text, true);
            settle(); // the field posts its change
        }

        // Runs the message loop for the given time, so that posted filter changes and move
        // requests arrive before a test reads their effect.
        static void settle (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
    };

    // One string per list makes a failure readable. An empty list gives "", which the filter cases
    // use for no match.
    juce::String describeNumbers (const juce::Array<int>& numbers)
    {
        juce::StringArray s;
        for (auto n : numbers)
            s.add (juce::String (n));
        return s.joinIntoString (",");
    }

    // Both positions are in the component's own coordinates. The last argument says whether the
    // mouse has moved since the press, so a press passes the same point twice and counts as not
    // dragged.
    juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<int> downAt, juce::Point<int> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at.toFloat(), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downAt.toFloat(), now, 1, at != downAt);
    }
}

//==============================================================================
// The filter looks for the text in "macro N label tab N plugin parameter",
// numbers without leading zeros, ignoring case and surrounding spaces.
TEST (MacroMappingsFilter, KeepsTheMappingsWhoseTextContainsIt)
{
    juce::Array<MacroMapping> list;
    // 15 and 105 are the near misses for "macro 5": they contain a 5, but not straight after
    // "macro ". Tab index 40 is tab 41, which keeps this group out of the "tab 2" results.
    for (int n : { 1, 5, 15, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 105 })
        list.add (mappingOf (n - 1, 40, "Plug", 0, "Gain"));
    // Macro 60 + N belongs to tab N.
    for (int tab : { 1, 2, 3, 12, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32 })
        list.add (mappingOf (60 + tab - 1, tab - 1, "Other", 1, "Level"));

    struct Case { const char* filter; const char* macros; };
    // "tab 2" finds tabs 2 and 20 to 29, which are macros 62 and 80 to 89, but not tab 12 or 32.
    // "macro 005" finds nothing although a row shows its number as 005, because the searched text
    // has no leading zeros.
    const Case cases[] {
        { "macro 5", "5,50,51,52,53,54,55,56,57,58,59" },
        { "macro 005", "" },
        { "tab 2", "62,80,81,82,83,84,85,86,87,88,89" },
        { "TaB 2", "62,80,81,82,83,84,85,86,87,88,89" },
        { "   macro 5  ", "5,50,51,52,53,54,55,56,57,58,59" },
        { "no such thing", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filter);
        MacroFixture f (list);
        f.typeFilter (c.filter);
        EXPECT_EQ (describeNumbers (f.rowMacros()), c.macros);
        EXPECT_EQ (f.view.getNumRows(), f.view.getVisibleMappings().size());

        // Taken from the expected string and not from the page, so a wrong filter result can't
        // hide a wrong empty state. The message takes the place of the list and its headers
        // together.
        const bool none = juce::String (c.macros).isEmpty();
        EXPECT_EQ (f.view.getEmptyListLabel().isVisible(), none);
        EXPECT_EQ (f.view.getViewport().isVisible(), ! none);
        EXPECT_EQ (f.view.getMacroColumnLabel().isVisible(), ! none);
        // Columns 1 to 3 are Tab, Plugin and Parameter. The macro column has a plain label, since
        // macro order is what the list returns to when no header is active.
        for (int column = 1; column <= 3; ++column)
            EXPECT_EQ (f.view.getSortHeader (column).isVisible(), ! none);

        // The same page must recover from an empty result: all 29 mappings come back, 14 from the
        // first loop and 15 from the second.
        f.typeFilter ({});
        EXPECT_EQ (f.view.getNumRows(), list.size());
    }
}

//==============================================================================
TEST (MacroMappingsSort, ColumnsSortStablyWithBlanksLast)
{
    // Macro numbers 1..5.
    const juce::Array<MacroMapping> list {
        mappingOf (0, 2, "beta", 3, ""),
        mappingOf (1, -1, "", 7, "Cutoff"),
        mappingOf (2, 0, "Alpha", 1, "gain"),
        mappingOf (3, 2, "alpha", 0, ""),
        mappingOf (4, 1, "Gamma", 5, "Attack"),
    };

    struct Case { const char* name; int column; int clicks; const char* macros; };
    // Descending isn't ascending read backwards. Macros 1 and 4 share a tab and stay in the order
    // 1,4 both ways, and macro 2 without a tab stays last. For parameters, the unnamed ones form a
    // group of their own after the named, ordered by index: 4 (index 0) before 1 (index 3), and
    // the reverse when descending.
    const Case cases[] {
        { "Tab ascending, equal tabs in macro order, no tab last", 1, 1, "3,5,1,4,2" },
        { "Tab descending puts 3 before 1, no tab still last", 1, 2, "1,4,5,3,2" },
        { "Plugin ascending, case ignored, empty last", 2, 1, "3,4,1,5,2" },
        { "Plugin descending, empty still last", 2, 2, "5,1,3,4,2" },
        { "Parameter ascending, unnamed by index after the named", 3, 1, "5,2,3,4,1" },
        { "Parameter descending, unnamed still after the named", 3, 2, "3,2,5,1,4" },
        { "a third click restores macro order", 2, 3, "1,2,3,4,5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The engine's list need not come in macro order.
        auto shuffled = list;
        // The page now receives 5,2,3,4,1. It has to put the rows in macro order itself, and equal
        // keys must follow the macro number and not the order of arrival: 1 comes before 4
        // although it was sent after it.
        shuffled.swap (0, 4);
        MacroFixture f (shuffled);
        EXPECT_EQ (describeNumbers (f.rowMacros()), "1,2,3,4,5");

        for (int i = 0; i < c.clicks; ++i)
            f.view.getSortHeader (c.column).onClick();
        EXPECT_EQ (describeNumbers (f.rowMacros()), c.macros);
    }
}

TEST (MacroMappingsSort, ThreeClicksCycleTheHeaderStateAndTooltips)
{
    // Rows lie 60 pixels apart, so twelve need 720 in a page 600 high. Fewer might fit, and then
    // the list couldn't be scrolled.
    MacroFixture f (numberedMappings ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    auto& plugin = f.view.getSortHeader (2);
    auto& tab = f.view.getSortHeader (1);

    // Column 0 stands for macro order. The header's state is 0 for not sorted by it, 1 for
    // ascending and 2 for descending.
    struct Step { int column; bool ascending; int state; const char* tooltip; };
    const Step steps[] {
        { 2, true, 1, "Sorted by Plugin ascending. Click for descending order" },
        { 2, false, 2, "Sorted by Plugin descending. Click to restore Macro order" },
        { 0, true, 0, "Sort by Plugin in ascending order" },
    };

    EXPECT_EQ (plugin.getTooltip(), "Sort by Plugin in ascending order");
    for (const auto& step : steps)
    {
        // Scrolls away before each click. Otherwise the check for position 0 would hold even if a
        // sort change left the view alone.
        f.view.getViewport().setViewPosition (0, 100);
        plugin.onClick();
        EXPECT_EQ (f.view.getSortColumn(), step.column);
        EXPECT_EQ (f.view.isSortAscending(), step.ascending);
        EXPECT_EQ (plugin.getSortState(), step.state);
        EXPECT_EQ (plugin.getTooltip(), step.tooltip);
        EXPECT_EQ (tab.getSortState(), 0);
        EXPECT_EQ (tab.getTooltip(), "Sort by Tab in ascending order");
        EXPECT_EQ (f.view.getViewport().getViewPositionY(), 0) << "a sort change goes back to the top";
    }

    // Another column starts ascending.
    plugin.onClick();
    // Plugin is in its ascending state at this point. Clicking Tab must clear that state as well
    // as start Tab's own cycle.
    tab.onClick();
    EXPECT_EQ (f.view.getSortColumn(), 1);
    EXPECT_TRUE (f.view.isSortAscending());
    EXPECT_EQ (plugin.getSortState(), 0);
}

//==============================================================================
TEST (MacroMappingsRows, LabelsShowTheMapping)
{
    struct Case { MacroMapping mapping; const char* macro; const char* tab; const char* plugin; const char* parameter; };
    // Macros and tabs are shown counted from 1, macros with three digits: index 41 gives "Macro
    // 042" and tab index 11 gives "Tab 12". A parameter without a name shows its index unchanged,
    // so 7 gives "Parameter 7", and index -1 gives a dash.
    const Case cases[] {
        { mappingOf (0, 0, "Synth", 2, "Cutoff"), "Macro 001", "Tab 1", "Synth", "Cutoff" },
        { mappingOf (127, -1, "", 7, ""), "Macro 128", "-", "-", "Parameter 7" },
        { mappingOf (41, 11, "FX", -1, ""), "Macro 042", "Tab 12", "FX", "-" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.macro);
        MacroFixture f (juce::Array<MacroMapping> { c.mapping });
        auto& row = *f.view.getRow (0);
        EXPECT_EQ (row.macroLabel.getText(), c.macro);
        EXPECT_EQ (row.tabLabel.getText(), c.tab);
        EXPECT_EQ (row.pluginLabel.getText(), c.plugin);
        EXPECT_EQ (row.parameterLabel.getText(), c.parameter);
    }
}

TEST (MacroMappingsRows, LabelColumnsLineUpWithTheHeaders)
{
    MacroFixture f (numberedMappings ({ 1, 2 }));
    auto& row = *f.view.getRow (1);
    // Checked on the second row because it shows the spacing too: the first row starts at 6 and
    // each next one 60 lower, which leaves 8 pixels between rows 52 high.
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 6 + 60, f.view.getViewport().getWidth() - 12, 52));

    // The row's labels sit inside the viewport and the headers directly on the page, so their own
    // x values can't be compared. Both are converted to the page's coordinates first.
    const auto xInView = [&f] (juce::Component& c) { return f.view.getLocalArea (&c, c.getLocalBounds()).getX(); };
    EXPECT_EQ (xInView (row.macroLabel), xInView (f.view.getMacroColumnLabel()));
    EXPECT_EQ (xInView (row.tabLabel), xInView (f.view.getSortHeader (1)));
    EXPECT_EQ (xInView (row.pluginLabel), xInView (f.view.getSortHeader (2)));
    EXPECT_EQ (xInView (row.parameterLabel), xInView (f.view.getSortHeader (3)));
    // Placed from the right edge, so the buttons follow the row's width. Delete ends 10 pixels
    // before the edge, and replace ends 6 pixels before delete starts.
    EXPECT_EQ (row.deleteButton.getBounds(), juce::Rectangle<int> (row.getWidth() - 40, 11, 30, 29));
    EXPECT_EQ (row.replaceButton.getBounds(), juce::Rectangle<int> (row.getWidth() - 76, 11, 30, 29));
}

//==============================================================================
// Keyed by macro: the move names the dragged row's macro and the macro of
// the row it lands on.
TEST (MacroMappingsDrag, TheDropPositionGivesTheMacrosOfTheMove)
{
    // The macros are numbers from 1, the rows are positions in the list, and the move holds macro
    // indexes from 0. No move means the drop must raise no request.
    struct Case { const char* name; std::initializer_list<int> macros; int fromRow, toRow, yInRow; std::optional<Move> move; };
    // The middle of a row 52 high is at 26. Released at 27 in 003's row, 001 goes after it, giving
    // 0 to 2. Released at 25 in 002's row, it would go before 002, where it already is. With
    // macros 1, 6 and 10 the indexes are 0, 5 and 9, so moving the last row to the top gives 9 to
    // 0 and not 2 to 0.
    const Case cases[] {
        { "001 to just below 003's middle", { 1, 2, 3 }, 0, 2, 27, Move { 0, 2 } },
        { "001 above 002's middle", { 1, 2, 3 }, 0, 1, 25, std::nullopt },
        { "with gaps: 010 above 001's middle", { 1, 6, 10 }, 2, 0, 10, Move { 9, 0 } },
        { "with gaps: 006 below the last row", { 1, 6, 10 }, 1, 2, 58, Move { 5, 9 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MacroFixture f (numberedMappings (c.macros));
        const auto key = f.view.getVisibleMappings()[c.fromRow].macroIndex;
        f.view.beginRowDrag (key, f.rowMiddle (c.fromRow));
        f.view.continueRowDrag (key, f.inRow (c.toRow, c.yInRow));
        f.view.endRowDrag (key, f.inRow (c.toRow, c.yInRow));
        EXPECT_TRUE (f.moves.empty()) << "raised from inside the mouse-up";
        // The request was only posted by the release, and arrives here.
        f.settle();

        if (c.move.has_value())
            EXPECT_EQ (f.moves, std::vector<Move> { *c.move });
        else
            EXPECT_TRUE (f.moves.empty());
    }
}

TEST (MacroMappingsDrag, ASortedListRefusesDrags)
{
    MacroFixture f (numberedMappings ({ 1, 2, 3 }));
    // "Param 1" to "Param 3" sort into the order they already had. The refusal must come from the
    // sort being active, not from rows that changed places.
    f.view.getSortHeader (3).onClick();
    auto* row = f.view.getRow (0);
    auto& handle = row->dragHandle;
    EXPECT_FALSE (handle.isDragEnabled());
    EXPECT_EQ (handle.getTooltip(), "Return to Macro order before reordering mappings");
    EXPECT_EQ (handle.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Faint dots: nothing near the accent blue.
    handle.setBounds (0, 0, 20, 29);
    const auto image = handle.createComponentSnapshot (handle.getLocalBounds());
    // The handle is 20 by 29 with its centre at 10, 14, so this samples a dot 3 to the left and 6
    // above. The alpha limits ask for a dot that can be seen but is clearly faint.
    const auto dot = image.getPixelAt (10 - 3, 14 - 6);
    EXPECT_GT (dot.getAlpha(), 20);
    EXPECT_LT (dot.getAlpha(), 100);

    int started = 0;
    // This replaces the page's own callback on the handle, so the page is tried separately below
    // with beginRowDrag.
    handle.onDragStart = [&] (int, int) { ++started; };
    handle.mouseDown (mouseEventOn (handle, { 5, 5 }, { 5, 5 }));
    // 20 pixels of travel, more than the 6 that start a drag in the next test. Distance can't be
    // the reason that nothing starts.
    handle.mouseDrag (mouseEventOn (handle, { 5, 5 }, { 5, 25 }));
    EXPECT_EQ (started, 0);
    EXPECT_FALSE (handle.isDragging());

    // The page has to refuse as well, whatever the handle does.
    f.view.beginRowDrag (row->getMapping().macroIndex, f.rowMiddle (0));
    EXPECT_FALSE (f.view.isDragging());

    // Back in macro order the rows drag again.
    f.view.getSortHeader (3).onClick();
    // With the click at the start of the test this makes three: ascending, descending, macro
    // order. The row is fetched again afterwards instead of using the old pointer.
    f.view.getSortHeader (3).onClick();
    EXPECT_TRUE (f.view.getRow (0)->dragHandle.isDragEnabled());
    EXPECT_EQ (f.view.getRow (0)->dragHandle.getTooltip(), "Drag to reorder this mapping");
}

// A filter typed, a sort clicked or a list sent while a row is dragged waits
// for the drag's end: the dragged row's handle survives, its release still
// ends the drag, and the page takes lists again afterwards.
TEST (MacroMappingsDrag, FilterAndSortChangesDuringADragWaitForItsEnd)
{
    MacroFixture f (numberedMappings ({ 1, 2, 3 }));
    auto* row = f.view.getRow (1);
    // Becomes null if the handle is deleted, which the plain row pointer can't show.
    juce::Component::SafePointer<juce::Component> handle (&row->dragHandle);

    // A real drag on the handle of Macro 002.
    const juce::Point<int> down (10, 14);
    row->dragHandle.mouseDown (mouseEventOn (row->dragHandle, down, down));
    row->dragHandle.mouseDrag (mouseEventOn (row->dragHandle, down, down + juce::Point<int> (0, 6)));
    ASSERT_TRUE (f.view.isDragging());

    f.typeFilter ("macro 3");
    f.view.getSortHeader (1).onClick();
    f.view.setMappings (numberedMappings ({ 1, 2, 3, 4 }));
    // An ASSERT, because the release below goes through row, which would dangle if the rows had
    // been rebuilt.
    ASSERT_NE (handle.getComponent(), nullptr) << "the dragged row was deleted";
    EXPECT_EQ (describeNumbers (f.rowMacros()), "1,2,3");
    EXPECT_EQ (f.view.getSortColumn(), 0);

    // Six pixels of travel leave the row in its own place, so no move is requested. That is the
    // case in which the waiting list is taken over.
    row->dragHandle.mouseUp (mouseEventOn (row->dragHandle, down, down + juce::Point<int> (0, 6)));
    EXPECT_FALSE (f.view.isDragging());
    f.settle();
    EXPECT_TRUE (f.moves.empty());
    EXPECT_EQ (describeNumbers (f.rowMacros()), "3") << "the waiting list, filtered";
    // getMappings holds the four mappings sent during the drag, while the filter lets only one of
    // them show.
    EXPECT_EQ (f.view.getMappings().size(), 4);

    // "macro 3" is still in the filter field: it keeps 3 and 30 and drops 13.
    f.view.setMappings (numberedMappings ({ 3, 13, 30 }));
    EXPECT_EQ (describeNumbers (f.rowMacros()), "3,30");
}

TEST (MacroMappingsDrag, AListArrivingDuringADragIsDroppedAfterAMove)
{
    MacroFixture f (numberedMappings ({ 1, 2, 3 }));
    f.view.beginRowDrag (0, f.rowMiddle (0));
    f.view.setMappings (numberedMappings ({ 7 }));
    // 40 is past the middle of the last row, so unlike in the test above this release does request
    // a move.
    f.view.endRowDrag (0, f.inRow (2, 40));
    f.settle();
    EXPECT_EQ (f.moves, std::vector<Move> (1, Move (0, 2)));
    // The list with macro 7 dates from before the move and would show the old order, so it must
    // not appear. Nothing replaces it here because the fixture only records the move.
    EXPECT_EQ (describeNumbers (f.rowMacros()), "1,2,3");
}

TEST (MacroMappingsView, ButtonsRaiseTheirRequests)
{
    MacroFixture f (numberedMappings ({ 4, 9 }));
    juce::StringArray requests;
    // The requests carry the macro index and not the row number: row 1 holds Macro 009 and raises
    // "delete 8", row 0 holds Macro 004 and raises "replace 3".
    f.view.onDeleteMapping = [&] (int macro) { requests.add ("delete " + juce::String (macro)); };
    f.view.onReplaceMapping = [&] (int macro) { requests.add ("replace " + juce::String (macro)); };
    f.view.onUndo = [&] { requests.add ("undo"); };
    f.view.onClearAll = [&] { requests.add ("clear"); };

    EXPECT_FALSE (f.view.getUndoButton().isEnabled());
    f.view.setUndoEnabled (true);
    EXPECT_TRUE (f.view.getUndoButton().isEnabled());

    f.view.getRow (1)->deleteButton.onClick();
    f.view.getRow (0)->replaceButton.onClick();
    f.view.getUndoButton().onClick();
    f.view.getClearAllButton().onClick();
    EXPECT_EQ (requests, juce::StringArray ({ "delete 8", "replace 3", "undo", "clear" }));

    EXPECT_EQ (f.view.getRow (0)->deleteButton.getTooltip(), "Delete this macro mapping");
    EXPECT_EQ (f.view.getRow (0)->replaceButton.getTooltip(), "Replace this macro target with the\ncurrent last touched parameter");
}

//==============================================================================
// One pass over the page's controls in the main view with the real pointer
// and keys: each changes the engine's list (or what the page shows of it)
// and says so in the status bar.
TEST (MacroMappingsViewOnScreen, EachControlOfThePageActsOnTheEnginesList)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    // The names are out of alphabetical order on purpose for the sort step: macro order and Plugin
    // order must differ.
    TestHelpers::OnScreenEditorFixture f ({ "Zed", "Alpha", "Mid" });
    auto& core = f.core();

    // Macro 001 on Zed's parameter 0, 002 on Alpha's, 003 on Mid's.
    for (auto* instance : f.instances)
    {
        core.setLastTouchedParameter (instance, 0, 0.5f);
        ASSERT_TRUE (core.mapLastTouchedToMacro());
    }

    auto& page = f.access().macros();
    f.view().toggleMacroMappingsView();
    // The page has to be laid out and on the screen before the pointer is sent to its controls.
    RealInput::settle (60);
    ASSERT_TRUE (page.isShowing());

    // "macro:plugin:parameter" per mapping, in the engine's or the page's order.
    const auto describe = [] (const juce::Array<MacroMapping>& list)
    {
        juce::StringArray s;
        for (const auto& m : list)
            s.add (juce::String (m.macroIndex) + ":" + m.pluginName + ":" + juce::String (m.parameterIndex));
        return s.joinIntoString (" ");
    };
    const auto engine = [&] { return describe (core.getMacroMappings()); };
    const auto shown = [&] { return describe (page.getVisibleMappings()); };
    ASSERT_EQ (engine(), "0:Zed:0 1:Alpha:0 2:Mid:0");

    // A step of one continuous session. Each input starts from what the earlier steps left behind,
    // so the steps can't be reordered, and one that fails can make later ones fail too.
    struct Row
    {
        const char* control;
        std::function<void()> input;
        std::function<void()> check;
    };

    const std::vector<Row> rows {
        { "the Plugin header sorts", [&] { RealInput::clickOn (page.getSortHeader (2), 1); },
          [&]
          {
              EXPECT_EQ (shown(), "1:Alpha:0 2:Mid:0 0:Zed:0");
              EXPECT_EQ (page.getSortHeader (2).getSortState(), 1);
              EXPECT_EQ (engine(), "0:Zed:0 1:Alpha:0 2:Mid:0") << "sorting is the page's own";
          } },
        { "a row's delete", [&] { RealInput::clickOn (page.getRow (0)->deleteButton, 1); },
          [&]
          {
              // The Plugin sort is still on, so row 0 is Alpha. It is Macro 002 that goes, not the
              // engine's first mapping.
              EXPECT_EQ (engine(), "0:Zed:0 2:Mid:0");
              EXPECT_EQ (shown(), "2:Mid:0 0:Zed:0");
              EXPECT_EQ (f.status(), "Deleted Macro 002");
          } },
        { "Undo", [&] { RealInput::clickOn (page.getUndoButton(), 1); },
          [&]
          {
              EXPECT_EQ (engine(), "0:Zed:0 1:Alpha:0 2:Mid:0");
              EXPECT_EQ (f.status(), "Restored previous macro mappings");
          } },
        { "a row's replace", [&]
          {
              // Parameter 1 of Zed is not mapped yet, so it can be taken. Zed's own row is the
              // third one under the Plugin sort, hence row 2 for Macro 001.
              core.setLastTouchedParameter (f.instances[0], 1, 0.25f);
              RealInput::clickOn (page.getRow (2)->replaceButton, 1);
          },
          [&]
          {
              EXPECT_EQ (engine(), "0:Zed:1 1:Alpha:0 2:Mid:0");
              EXPECT_EQ (f.status(), "Replaced Macro 001 with " + core.getLastTouchedDescription());
          } },
        { "typing in the filter", [&]
          {
              // The keys go to whatever has the focus, so the field is clicked first.
              RealInput::clickOn (page.getFilterField(), 1);
              for (auto* key : { "m", "i", "d" })
                  RealInput::tapKey (key);
              // Leaves time for the keys to come through the X server and for the field's posted
              // change to reach the rows.
              RealInput::settle (100);
          },
          [&]
          {
              EXPECT_EQ (page.getFilterField().getText(), "mid");
              EXPECT_EQ (shown(), "2:Mid:0");
          } },
        { "Clear All, answered Clear All", [&]
          {
              f.services.prompts.answers = { 1 };
              RealInput::clickOn (page.getClearAllButton(), 1);
          },
          [&]
          {
              ASSERT_EQ (f.services.prompts.asked.size(), 1u);
              EXPECT_EQ (f.services.prompts.asked[0].title, "Clear All Macro Mappings");
              // The filter still hides two of the three mappings, yet the engine's list ends up
              // empty: Clear All works on the whole list and not on the rows in view.
              EXPECT_EQ (engine(), "");
              EXPECT_EQ (f.status(), "Cleared all macro mappings");
              EXPECT_EQ (page.getNumRows(), 0);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        row.input();
        row.check();
    }
}
