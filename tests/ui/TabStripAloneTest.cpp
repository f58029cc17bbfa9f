// The tab strip on its own, on a plain view: the row it lays out, what its
// buttons and commands ask of the view, and the bypass and solo mirror it
// keeps in step with the engine's tabs.

#include "support/FakeUiServices.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "ui/HostedEditorPanel.h"
#include "ui/TabStrip.h"

#include <gtest/gtest.h>

namespace
{
    // Declaration order is construction order here. The panel and the strip are built from
    // references to the members above them, and the strip also takes the panel, so both must stay
    // below. Destruction runs the other way: the strip goes first, while the mirror, the view and
    // the call list still exist.
    struct StripFixture
    {
        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        SettingsStore settings;
        juce::Component view;
        BypassAndSoloMirror mirror;
        juce::StringArray calls; // the view's actions, in order; the panel's clear as "clearHostedEditor"

        // Builds a new bundle on each call, so the panel and the strip get one each, both naming
        // the same processor, settings and view. The last two callbacks only write into the call
        // list, which lets a test read status texts and refreshes in the order they came.
        MainViewContext context()
        {
            return { processor, settings, view, [this] { return &view; },
                     [this] (const juce::String& text) { calls.add ("status " + text); },
                     [this] { calls.add ("refresh"); } };
        }

        // The queries answer false or 0 and the other actions do nothing, so the clear is the only
        // one of the panel's actions that leaves a trace in the call list.
        HostedEditorPanel editorPanel {
            context(),
            HostedEditorPanel::Actions { [] { return false; }, [] { return false; }, [] { return false; }, [] { return 0; },
                                         [] {}, [this] { calls.add ("clearHostedEditor"); }, [] {}, [] {} }
        };

        // Each action logs its own name and does nothing else, so a test sees what the strip asked
        // for and in which order, without a main view behind it.
        TabStrip strip {
            context(), mirror, editorPanel,
            TabStrip::Actions { [this] { calls.add ("replacePlugin"); }, [this] { calls.add ("releaseOverlay"); },
                                [this] { calls.add ("hideRecording"); }, [this] { calls.add ("pluginPage"); },
                                [this] { calls.add ("updateOverlay"); }, [this] { calls.add ("soloChanged"); } }
        };

        // A new processor already holds one tab, so the loop starts at 1: for 3 tabs it adds two.
        explicit StripFixture (int tabs = 1)
        {
            auto& core = processor.getPluginCore();
            for (int i = 1; i < tabs; ++i)
            {
                // The lock lives for one pass of the loop and is gone before the strip is built
                // below.
                const TestHelpers::ScopedEngineLock lock (core);
                core.addTab ({});
            }

            // The tabs were added straight to the engine, so the buttons are built from it
            // afterwards. No layout happens here: a test that checks bounds calls layout itself.
            view.setSize (800, 500);
            strip.addToView();
            strip.rebuildTabButtons();
        }

        PluginCore& core() { return processor.getPluginCore(); }
    };
}

TEST (TabStripAlone, LaysItsRowOutOnTheViewAndScrollsOnlyUnderTheWheelOverIt)
{
    StripFixture f (3);
    // The row runs from x 12 to 788. The second argument is the y of the three small buttons,
    // which here sit 2 px above the row's own top of 60.
    f.strip.layout ({ 12, 60, 776, 30 }, 58);

    ASSERT_EQ (f.strip.getTabButtons().size(), 3);
    EXPECT_EQ (f.strip.getViewport().getParentComponent(), &f.view);
    EXPECT_EQ (f.strip.getAddTabButton().getParentComponent(), &f.view);
    // The right 82 px of the row belong to the small buttons: three of 24 px at a step of 26 take
    // 76, and 6 stay free. The viewport is inset by 4 on either side of what is left: 776 - 82 - 8
    // = 686 wide, from x 16 to 702.
    EXPECT_EQ (f.strip.getViewport().getBounds(), juce::Rectangle<int> (16, 60, 776 - 82 - 8, 30));
    EXPECT_EQ (f.strip.getScrollLeftButton().getBounds(), juce::Rectangle<int> (12 + 694, 58, 24, 24));
    EXPECT_EQ (f.strip.getScrollRightButton().getBounds(), juce::Rectangle<int> (12 + 694 + 26, 58, 24, 24));
    EXPECT_EQ (f.strip.getAddTabButton().getBounds(), juce::Rectangle<int> (12 + 694 + 52, 58, 24, 24));
    EXPECT_EQ (f.strip.getTabButtons()[1]->getX(), f.strip.getTabButtons()[0]->getRight() + 2);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.3f;
    // Both positions share x 100, so only the height tells them apart: the viewport covers y 60 to
    // 90, and 200 is past it. The result tells the caller whether the strip took the wheel.
    EXPECT_FALSE (f.strip.scrollByWheel ({ 100, 200 }, wheel)); // below the row: the view's
    EXPECT_TRUE (f.strip.scrollByWheel ({ 100, 70 }, wheel));

    // "+" adds an empty tab, selected, with its "not bypassed" entry.
    f.strip.getAddTabButton().onClick();
    // The fixture made three tabs, so the new one is the fourth, at index 3. The joined list also
    // shows that the refresh was the single thing asked of the view.
    EXPECT_EQ (f.core().getNumTabs(), 4);
    EXPECT_EQ (f.core().getSelectedTabIndex(), 3);
    EXPECT_TRUE (f.mirror.hasFlagFor (3));
    EXPECT_FALSE (f.mirror.isBypassed (3));
    EXPECT_EQ (f.calls.joinIntoString (", "), "refresh");
}

TEST (TabStripAlone, TabCommandsKeepTheSolosOnTheirTabsAndClearTheEditorFirst)
{
    // One command run on three tabs of which 0 and 2 are soloed, with the solos and the number of
    // tabs it must leave.
    struct Case
    {
        const char* what;
        std::function<void (TabStrip&)> command;
        juce::Array<int> solosAfter;
        int tabsAfter;
    };

    // Closing tab 1 moves tab 2 down, so its solo becomes 1. Clearing tab 2 drops its solo but
    // keeps the tab. Moving tab 0 to 2 turns the solos 0, 2 into 2, 1: the indices follow their
    // tabs and the list keeps the order in which they were soloed.
    const Case cases[] = {
        { "close tab 1", [] (TabStrip& s) { s.closeTab (1); }, { 0, 1 }, 2 },
        { "close tab 1 from its menu", [] (TabStrip& s) { s.handleTabContextCommand (2302, 1); }, { 0, 1 }, 2 },
        { "clear tab 2 from its menu", [] (TabStrip& s) { s.handleTabContextCommand (2301, 2); }, { 0 }, 3 },
        { "move tab 0 to 2", [] (TabStrip& s) { s.onRoutingTabMoved (0, 2); }, { 2, 1 }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StripFixture f (3);
        f.strip.toggleTabSolo (0);
        f.strip.toggleTabSolo (2);
        // Drops what the two toggles logged, so that the first entry checked below belongs to the
        // command.
        f.calls.clear();

        c.command (f.strip);

        EXPECT_EQ (f.mirror.getSoloedTabs(), c.solosAfter);
        EXPECT_EQ (f.core().getNumTabs(), c.tabsAfter);
        EXPECT_EQ (f.core().getSoloedTabs(), c.solosAfter); // applied to the engine
        // The case's first word decides what is expected: a name starting with "close" or "clear"
        // must clear the hosted editor, and the move must not. Renaming a case therefore changes
        // its test.
        EXPECT_EQ (f.calls.contains ("clearHostedEditor"), juce::String (c.what).startsWith ("close")
                                                               || juce::String (c.what).startsWith ("clear"));
        // The clear has to come before anything else the command asks for, so the hosted editor is
        // gone before the view is refreshed.
        if (f.calls.contains ("clearHostedEditor"))
            EXPECT_EQ (f.calls[0], "clearHostedEditor");
        EXPECT_EQ (f.calls.strings.getLast(), "refresh");
    }
}

TEST (TabStripAlone, SelectingATabLeavesTheOtherPagesAndReportsTheSensitivity)
{
    StripFixture f (2);
    f.strip.selectTab (1);

    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
    // The joined text fixes the whole sequence: the overlay and the recording page go before the
    // plug-in page is shown, and the overlay is updated last, after the refresh and the status
    // text.
    EXPECT_EQ (f.calls.joinIntoString (", "), "releaseOverlay, hideRecording, pluginPage, refresh, status Adjust sensitivity: "
                                                  + juce::String (f.core().getTabPointerAdjustSensitivity (1)) + ", updateOverlay");

    // Beyond the tabs: the popup and the pages go, the selection stays.
    f.calls.clear();
    // With two tabs, index 5 gets only as far as the first two actions; the page change, the
    // refresh and the status text are not reached.
    f.strip.selectTab (5);
    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
    EXPECT_EQ (f.calls.joinIntoString (", "), "releaseOverlay, hideRecording");
}
