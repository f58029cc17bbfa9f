// A row drag in the Routing and Macro Mappings pages of the real main view,
// with the page taken away while the button is held (as a MIDI tab switch
// does): once the tabs have changed, the rows shown again act on the tabs and
// mappings they name, and no release moves a tab by an old number.
#include "support/OnScreenEditorFixture.h"

#include <gtest/gtest.h>

namespace
{
    struct ToolViewFixture : TestHelpers::OnScreenEditorFixture
    {
        using OnScreenEditorFixture::OnScreenEditorFixture;

        // Presses the handle and moves up or down in steps by the distance,
        // the button still held.
        void startDrag (juce::Component& handle, int distance)
        {
            const auto start = handle.getScreenBounds().getCentre();
            RealInput::moveTo (start);
            RealInput::settle (30);
            RealInput::press (1);
            RealInput::settle (30);
            const auto step = distance < 0 ? -15 : 15;
            for (int dy = step / 3; std::abs (dy) < std::abs (distance); dy += step)
            {
                RealInput::moveTo (start.translated (0, dy));
                RealInput::settle (30);
            }
            RealInput::moveTo (start.translated (0, distance));
            RealInput::settle (60);
        }
    };
}

TEST (ToolViewRowDragOnScreen, TheRoutingPageHiddenMidDragActsOnTheTabsShownAfter)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    ToolViewFixture f;
    auto& routing = f.access().routing();
    f.view().toggleRoutingView();
    RealInput::settle (60);
    ASSERT_TRUE (routing.isShowing());
    ASSERT_EQ (routing.getNumRows(), 3);

    // "A" dragged to the middle of "C"'s row; a tab switch takes the page
    // away; the release comes while it is hidden.
    f.startDrag (routing.getRow (0)->dragHandle, RoutingView::rowPitch * 2 + 4);
    ASSERT_TRUE (routing.isDragging());
    f.view().selectTab (1);
    RealInput::settle (60);
    EXPECT_FALSE (routing.isShowing());
    EXPECT_FALSE (routing.isDragging()) << "a hidden page's drag ends";
    RealInput::release (1);
    RealInput::settle (150);
    EXPECT_EQ (f.tabNames(), juce::String ("A B C")) << "a release on the hidden page moves nothing";
    const auto afterDrag = f.tabNames();

    // The tabs change while the page is hidden; then it shows again.
    f.view().closeTab (0);
    RealInput::settle (60);
    f.view().toggleRoutingView();
    RealInput::settle (100);
    ASSERT_TRUE (routing.isShowing());
    ASSERT_EQ (routing.getNumRows(), f.core().getNumTabs()) << "rows of the tabs before: " << afterDrag;

    // Each row names its tab, and its bypass button reaches that tab.
    for (int i = 0; i < routing.getNumRows(); ++i)
        EXPECT_EQ (routing.getRow (i)->nameLabel.getText(), f.core().getTab (i)->instance->getName()) << "row " << i;

    const auto last = routing.getNumRows() - 1;
    RealInput::clickOn (routing.getRow (last)->bypassButton, 1);
    RealInput::settle (100);
    for (int i = 0; i < f.core().getNumTabs(); ++i)
        EXPECT_EQ (f.core().isTabUserBypassed (i), i == last) << f.tabNames() << ", tab " << i;
}

TEST (ToolViewRowDragOnScreen, TheMacroPageHiddenMidDragActsOnTheMappingsShownAfter)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    ToolViewFixture f;

    // Macro 001 on "A", 002 on "B", 003 on "C".
    for (auto* instance : f.instances)
    {
        f.core().setLastTouchedParameter (instance, 0, 0.5f);
        ASSERT_TRUE (f.core().mapLastTouchedToMacro());
    }

    auto& page = f.access().macros();
    f.view().toggleMacroMappingsView();
    RealInput::settle (60);
    ASSERT_TRUE (page.isShowing());
    ASSERT_EQ (page.getNumRows(), 3);

    f.startDrag (page.getRow (0)->dragHandle, page.getRow (2)->getBottom() - page.getRow (0)->getY() - 6);
    ASSERT_TRUE (page.isDragging());
    f.view().selectTab (1);
    RealInput::settle (60);
    EXPECT_FALSE (page.isShowing());
    RealInput::release (1);
    RealInput::settle (150);
    EXPECT_FALSE (page.isDragging()) << "the hidden handle still gets the release";

    // "B" goes with its mapping; the page shows again.
    f.view().closeTab (1);
    RealInput::settle (60);
    f.view().toggleMacroMappingsView();
    RealInput::settle (100);
    ASSERT_TRUE (page.isShowing());

    const auto& mappings = f.core().getMacroMappings();
    ASSERT_EQ (page.getNumRows(), mappings.size());
    for (int i = 0; i < page.getNumRows(); ++i)
    {
        const auto& shown = page.getRow (i)->getMapping();
        const auto engine = f.core().findMacroMappingIndex (shown.macroIndex);
        ASSERT_GE (engine, 0) << "row " << i << " shows a macro the engine no longer maps";
        EXPECT_EQ (shown.tabIndex, mappings.getReference (engine).tabIndex) << "row " << i;
    }

    // The last row's delete button takes exactly its macro away.
    const auto last = page.getNumRows() - 1;
    const auto macro = page.getRow (last)->getMapping().macroIndex;
    const auto before = mappings.size();
    RealInput::clickOn (page.getRow (last)->deleteButton, 1);
    RealInput::settle (150);
    EXPECT_EQ (f.core().getMacroMappings().size(), before - 1);
    EXPECT_FALSE (f.core().hasMacroMapping (macro));
}

// The tabs change while the button is still held on the hidden page (a
// restore the host asks for clears the view and replaces the tabs): the
// release must not move a tab by the old list's numbers.
TEST (ToolViewRowDragOnScreen, AReleaseAfterTheTabsChangedUnderAHiddenDragMovesNothing)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    ToolViewFixture f ({ "A", "B", "C", "D" });
    auto& routing = f.access().routing();
    f.view().toggleRoutingView();
    RealInput::settle (60);
    ASSERT_EQ (routing.getNumRows(), 4);

    // "A" dragged to the middle of "C"'s row; "A" goes while the button is held.
    f.startDrag (routing.getRow (0)->dragHandle, RoutingView::rowPitch * 2 + 4);
    ASSERT_TRUE (routing.isDragging());
    f.view().selectTab (1);
    f.view().closeTab (0);
    RealInput::settle (60);
    ASSERT_EQ (f.tabNames(), juce::String ("B C D"));

    RealInput::release (1);
    RealInput::settle (150);
    EXPECT_EQ (f.tabNames(), juce::String ("B C D"));
    EXPECT_FALSE (routing.isDragging());
}
