// The tab strip: bypass and solo as the user sets them and as the engine
// plays and saves them, the tab context menu and its commands, scrolling,
// and the MIDI assignments pop-up.
#include "support/EditorFixture.h"
#include "support/EditorTestInstance.h"
#include "support/RealInput.h"
#include "support/PixelChecks.h"
#include "support/RealMenus.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include "engine/PresetFile.h"

#include <gtest/gtest.h>

namespace
{
    // An editor over a real processor, with readers that show the engine's side next to the
    // editor's mirrors, so that a test can compare the two.
    struct TabStripFixture : TestHelpers::EditorFixture
    {
        using EditorFixture::EditorFixture;

        // Tabs are added through the view, so the engine and the editor's mirrors grow together.
        // Those present at the start count towards numTabs.
        TabStripFixture (int numTabs)
        {
            while (core().getNumTabs() < numTabs)
                view().newTab();
        }

        // What the audio pass uses: with a solo on, tabs outside the solo read as bypassed here
        // whatever their own flag says.
        juce::Array<bool> engineBypass()
        {
            juce::Array<bool> flags;
            for (int i = 0; i < core().getNumTabs(); ++i)
                flags.add (core().isTabBypassed (i));
            return flags;
        }

        // The flags the user chose, which a solo leaves as they are. Comparing this with
        // engineBypass shows what the solo adds.
        juce::Array<bool> engineUserBypass()
        {
            juce::Array<bool> flags;
            for (int i = 0; i < core().getNumTabs(); ++i)
                flags.add (core().isTabUserBypassed (i));
            return flags;
        }

        // The user's flags and solos, set as the Routing view's toggles do.
        void setUp (const juce::Array<bool>& flags, const juce::Array<int>& solos)
        {
            // These are toggles, not assignments: a flag that is already on would be switched off
            // again. An empty flag list leaves the flags alone, which is how a test adds solos
            // later without disturbing them.
            for (int i = 0; i < flags.size(); ++i)
                if (flags[i])
                    view().toggleTabBypass (i);
            // The solos go in one by one in the order given, and the engine's list is later
            // compared in that same order.
            for (auto solo : solos)
                view().toggleTabSolo (solo);
        }

        // Creates the folder so that a save has somewhere to write. The file itself is only named,
        // not made.
        juce::File presetFile (const juce::String& name) { getPresetsFolder().createDirectory(); return getPresetsFolder().getChildFile (name); }
    };

    // One letter per tab, so a failure prints a readable pattern: false, true, false gives "-B-".
    juce::String tabsText (const juce::Array<bool>& flags)
    {
        juce::String s;
        for (auto f : flags)
            s << (f ? "B" : "-");
        return s;
    }

    // Keeps the order of the list, so {2,1} and {1,2} are different results. No indices give "{}".
    juce::String tabsText (const juce::Array<int>& indices)
    {
        juce::StringArray s;
        for (auto i : indices)
            s.add (juce::String (i));
        return "{" + s.joinIntoString (",") + "}";
    }

    // The enabled state of a menu item, or a note that it is missing.
    juce::String enabledState (const juce::PopupMenu& menu, int id)
    {
        // The iterator is not asked to go into submenus, so only the menu's own items are found.
        // It stands before the first item until next() is called.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled ? "enabled" : "disabled";
        return "missing";
    }

    // Builds the event by hand, without real input. The position is in the target's own
    // coordinates, and the target is both the component handling the event and the one it started
    // on.
    juce::MouseEvent wheelEventAt (juce::Component& target, juce::Point<int> position)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto p = position.toFloat();
        return juce::MouseEvent (source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    }

    // The braces zero the whole struct first, so the reversed, smooth and inertial flags are off
    // and only the two deltas matter.
    juce::MouseWheelDetails tabWheel (float deltaX, float deltaY)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = deltaX;
        wheel.deltaY = deltaY;
        return wheel;
    }
}

//==============================================================================
TEST (TabStripBypassSolo, TheEnginePlaysTheSolosAndKeepsTheUserFlags)
{
    // The user's own flags and the solos in the order they are set, with the pattern the engine
    // must then play.
    struct Case
    {
        const char* name;
        juce::Array<bool> userFlags;
        juce::Array<int> solos;
        const char* playedWhileSoloed; // B = bypassed in the engine
    };

    // While a solo is on, the user's flags have no say in what plays: three different sets of
    // flags with tab 2 soloed give the same "BB-B". In the last case tab 0 is bypassed but soloed
    // along with tab 3, so 0 and 3 play and 1 and 2 are muted.
    const std::vector<Case> cases {
        { "solo tab 2 of 4 mutes the rest", { false, false, false, false }, { 2 }, "BB-B" },
        { "own flags come back after", { false, true, false, true }, { 2 }, "BB-B" },
        { "a bypassed tab that is soloed plays", { false, false, true, false }, { 2 }, "BB-B" },
        { "two solos", { true, false, false, false }, { 3, 0 }, "-BB-" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TabStripFixture f (4);
        f.setUp (c.userFlags, c.solos);

        EXPECT_EQ (tabsText (f.engineBypass()), c.playedWhileSoloed);
        // The solo's muting must not be written into the user's flags, neither in the engine nor
        // in the editor's mirror checked below.
        EXPECT_EQ (f.engineUserBypass(), c.userFlags);
        // This compares the order too: solos set as 3, then 0 come back as 3, 0.
        EXPECT_EQ (f.core().getSoloedTabs(), c.solos);
        EXPECT_EQ (f.access().tabBypassFlags(), c.userFlags);

        // Unsoloing one by one; the last one gone gives every tab its own flag.
        for (auto solo : c.solos)
            f.view().toggleTabSolo (solo);

        // Expected only after the whole loop: with two solos, taking off the first still leaves
        // the other one muting the rest.
        EXPECT_EQ (f.engineBypass(), c.userFlags);
        EXPECT_TRUE (f.core().getSoloedTabs().isEmpty());
        EXPECT_TRUE (f.access().soloedTabs().isEmpty());

        // Clearing all solos does the same at once.
        f.setUp ({}, c.solos);
        // The solos were just set again with an empty flag list, so the user's flags still stand
        // as the case gave them and must come back in a single step.
        f.view().clearAllSolos();
        EXPECT_EQ (f.engineBypass(), c.userFlags);
    }
}

// Solos are kept as tab indices and flags by position, so an operation that shifts tabs has to
// carry both along.
TEST (TabStripBypassSolo, MovingAndClosingTabsReindexSolosAndFlags)
{
    // The tabs' flags and solos before an operation and what both must be after it. An operation
    // may also leave fewer tabs, so flagsAfter can be shorter than userFlags.
    struct Case
    {
        const char* name;
        int numTabs;
        juce::Array<bool> userFlags;
        juce::Array<int> solos;
        std::function<void (TabStripFixture&)> operation;
        juce::Array<bool> flagsAfter;
        juce::Array<int> solosAfter;
    };

    // Moving tab 0 to 2 puts its flag last and turns solo 2 into 1. Moving tab 2 to 0 turns the
    // solos 0, 2 into 1, 0, still in the order they were set. Target 3 lies beyond three tabs, so
    // nothing moves. Closing drops the tab's entry and shifts the later ones down, while clearing
    // keeps the entry but resets its flag and removes its solo.
    const std::vector<Case> cases {
        { "move 0 to 2, tab 2 soloed", 3, { true, false, false }, { 2 },
          [] (TabStripFixture& f) { f.view().onRoutingTabMoved (0, 2); }, { false, false, true }, { 1 } },
        { "move 2 to 0", 3, { false, false, true }, { 0, 2 },
          [] (TabStripFixture& f) { f.view().onRoutingTabMoved (2, 0); }, { true, false, false }, { 1, 0 } },
        { "a refused move changes nothing", 3, { true, false, false }, { 2 },
          [] (TabStripFixture& f) { f.view().onRoutingTabMoved (0, 3); }, { true, false, false }, { 2 } },
        { "close 1 of 3 from the Routing view, 0 and 2 soloed", 3, { false, true, true }, { 0, 2 },
          [] (TabStripFixture& f) { f.view().closeTab (1); }, { false, true }, { 0, 1 } },
        { "close the middle of three from the context menu", 3, { true, false, true }, { 0, 2 },
          [] (TabStripFixture& f) { f.view().handleTabContextCommand (2302, 1); }, { true, true }, { 0, 1 } },
        { "close a soloed tab", 3, { false, false, true }, { 1 },
          [] (TabStripFixture& f) { f.view().closeTab (1); }, { false, true }, {} },
        { "clear a soloed, bypassed tab", 3, { true, true, false }, { 1, 2 },
          [] (TabStripFixture& f) { f.view().handleTabContextCommand (2301, 1); }, { true, false, false }, { 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TabStripFixture f (c.numTabs);
        f.setUp (c.userFlags, c.solos);

        c.operation (f);

        // The editor's mirrors and the engine are checked separately, since an operation could
        // shift one and forget the other.
        EXPECT_EQ (tabsText (f.access().tabBypassFlags()), tabsText (c.flagsAfter));
        EXPECT_EQ (tabsText (f.access().soloedTabs()), tabsText (c.solosAfter));
        EXPECT_EQ (tabsText (f.engineUserBypass()), tabsText (c.flagsAfter));
        EXPECT_EQ (tabsText (f.core().getSoloedTabs()), tabsText (c.solosAfter));

        // With a solo left, a tab plays only if it is in the list. With none left, each follows
        // its own flag: closing the soloed tab 1 leaves "-B" in the audio pass as well.
        for (int i = 0; i < f.core().getNumTabs(); ++i)
            EXPECT_EQ (f.core().isTabBypassed (i), c.solosAfter.isEmpty() ? c.flagsAfter[i] : ! c.solosAfter.contains (i)) << i;
    }
}

//==============================================================================
// A save while soloed holds the user's flags, not the solo's muting.
TEST (TabStripBypassSolo, SavingWhileSoloedKeepsTheUserFlags)
{
    // With tab 2 soloed the engine plays "BB-B" while the user's flags are "B---", so a save that
    // took the played state would differ at tabs 1 and 3.
    const juce::Array<bool> userFlags { true, false, false, false };
    juce::File file;

    {
        TabStripFixture f (4);
        f.setUp (userFlags, { 2 });
        file = f.presetFile ("Soloed.xml");
        ASSERT_TRUE (f.view().saveSessionToFile (file));

        // The file is first read without the editor, so a wrong flag can be pinned on the save
        // rather than on the load that follows.
        SessionState saved;
        juce::StringArray warnings;
        ASSERT_TRUE (PresetFile::readPresetFile (file, saved, warnings));
        juce::Array<bool> savedFlags;
        for (const auto& tab : saved.tabs)
            savedFlags.add (tab.bypassed);
        EXPECT_EQ (tabsText (savedFlags), tabsText (userFlags));

        // Replaces the session before loading, so the flags found afterwards come from the file
        // and not from what was still open.
        f.view().createNewPreset (false);
        f.settle();
        ASSERT_TRUE (f.view().loadSessionFromFile (file));
        f.settle (60);

        EXPECT_EQ (tabsText (f.access().tabBypassFlags()), tabsText (userFlags));
        // The solo is not brought back by the load, so the engine plays the user's own flags.
        EXPECT_TRUE (f.access().soloedTabs().isEmpty());
        EXPECT_EQ (tabsText (f.engineBypass()), tabsText (userFlags));
    }
}

// The host saves its chunk with or without our editor; a restore resets the
// open editor's mirrors, as our own load does.
TEST (TabStripBypassSolo, TheStateChunkHoldsTheUserFlagsAndARestoreResetsTheMirrors)
{
    // The chunk is declared outside the block because it outlives the first fixture: it is written
    // by one processor and restored into another.
    const juce::Array<bool> userFlags { false, true, false };
    juce::MemoryBlock chunk;

    {
        TabStripFixture f (3);
        f.setUp (userFlags, { 0 });
        // JUCE expects the processor to be told before its editor is deleted, so that it drops its
        // pointer to the active editor.
        f.processor.editorBeingDeleted (f.editor.get());
        f.editor.reset();

        // The engine keeps the solo without the editor, and a new editor
        // shows it.
        EXPECT_EQ (tabsText (f.engineBypass()), "-BB");
        // Taken with no editor open and tab 0 still soloed. The engine plays "-BB" at this moment,
        // but the chunk has to hold "-B-".
        f.processor.getStateInformation (chunk);

        // The new editor starts with no history of its own, so the solo and the flags it shows
        // must come from the engine.
        f.editor = std::make_unique<SelvaranPluginEditor> (f.processor, nullptr);
        EXPECT_EQ (tabsText (f.access().soloedTabs()), "{0}");
        EXPECT_EQ (tabsText (f.access().tabBypassFlags()), tabsText (userFlags));
    }

    // The receiving session differs on purpose: four tabs, all bypassed, with the last one soloed.
    // The restore leaves three tabs, so a solo kept at index 3 would point past the end.
    TabStripFixture g (4);
    g.setUp ({ true, true, true, true }, { 3 });
    g.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (g.core().getNumTabs(), 3);
    EXPECT_EQ (tabsText (g.engineBypass()), tabsText (userFlags));
    EXPECT_EQ (tabsText (g.access().tabBypassFlags()), tabsText (userFlags));
    EXPECT_TRUE (g.access().soloedTabs().isEmpty());

    // A later toggle applies the restored flags, not the old session's.
    g.view().toggleTabSolo (2);
    // The pair switches the solo on and off again, and taking off the last solo puts the user
    // flags back in force. Mirrors left at four bypassed tabs would show up here as "BBB" instead
    // of "-B-".
    g.view().toggleTabSolo (2);
    EXPECT_EQ (tabsText (g.engineBypass()), tabsText (userFlags));
}

//==============================================================================
// A bypassed VST3 effect gets no process calls, so the framework never hands
// a change made in its editor to its processing part; a save must hold it.
TEST (TabStripBypassSolo, AParameterChangedWhileBypassedIsSavedAndComesBack)
{
    const juce::String zamComp { "/usr/lib/vst3/ZamComp.vst3" };
    SVI_REQUIRE_PLUGINS (zamComp);

    TabStripFixture f (1);
    // The rate and block size are the same for the processor, the hosted instance and the blocks
    // run below.
    f.processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    f.processor.prepareToPlay (48000.0, 256);

    auto instance = TestHelpers::createRealInstance (zamComp, 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    TestHelpers::placeInSelectedTab (f.core(), std::move (instance));
    // The instance went straight into the engine, so the view has to be told to catch up.
    f.view().refreshFromCore();
    TestHelpers::runSilentBlocks (f.processor, 4, 256);

    auto* hosted = f.core().getSelectedInstance();
    ASSERT_NE (hosted, nullptr);
    // Looks the parameter up by name and gives null if there is none. It takes the instance as an
    // argument because the loaded session has another instance, where the old parameter pointer is
    // of no use.
    auto ratioOf = [] (juce::AudioPluginInstance& p) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : p.getParameters())
            if (parameter->getName (64) == "Ratio")
                return parameter;
        return nullptr;
    };
    auto* parameter = ratioOf (*hosted);
    ASSERT_NE (parameter, nullptr);
    const auto before = parameter->getValue();
    // Picks the value on the far side of the middle: 0.6 leads to 0.125, and 0.5 or less to 0.875.
    // That is at least 0.375 away from the start, so an unchanged value can't pass the 0.01
    // tolerance at the end.
    const auto wanted = before > 0.5f ? 0.125f : 0.875f;

    f.view().toggleTabBypass (0);
    ASSERT_TRUE (f.core().isTabBypassed (0));
    // Runs blocks with the bypass already on, so the edit that follows meets a tab the audio pass
    // has left out.
    TestHelpers::runSilentBlocks (f.processor, 2, 256);

    // What the editor's edit does through the controller's host interface.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wanted);
    parameter->endChangeGesture();
    // More blocks while still bypassed: audio going on after the edit must not be what carries the
    // value into the save.
    TestHelpers::runSilentBlocks (f.processor, 2, 256);

    const auto file = f.presetFile ("Bypassed.xml");
    ASSERT_TRUE (f.view().saveSessionToFile (file));

    f.view().createNewPreset (false);
    f.settle();
    ASSERT_TRUE (f.view().loadSessionFromFile (file));
    f.settle (100);

    // Fetched again from the engine, since the load made a new instance. The pointers taken before
    // the new preset are not used from here on.
    auto* loaded = f.core().getSelectedInstance();
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (f.core().isTabBypassed (0));
    ASSERT_NE (ratioOf (*loaded), nullptr);
    EXPECT_NEAR (ratioOf (*loaded)->getValue(), wanted, 0.01f) << "before: " << before;
    f.processor.releaseResources();
}

//==============================================================================
TEST (TabStripContextMenu, ReloadAndCloseAreEnabledOnlyWhereTheyWork)
{
    // The starting state is a single empty tab, which cannot be closed and has nothing to reload.
    TabStripFixture f (1);
    EXPECT_EQ (enabledState (f.access().tabBar().makeTabContextMenu (0), 2302), "disabled"); // the only tab
    EXPECT_EQ (enabledState (f.access().tabBar().makeTabContextMenu (0), 2304), "disabled"); // empty

    FakePluginInstance::Options options;
    options.name = "Loaded";
    // Builds the three states the table below needs: tab 0 empty, tab 1 with a plug-in, and tab 2
    // first made empty and then marked as a problem tab.
    TestHelpers::addTabWith (f.core(), std::make_unique<FakePluginInstance> (options));
    f.view().newTab();
    PluginIdentity lost;
    lost.pluginName = "Lost";
    lost.pluginPath = "/gone/Lost.vst3";
    lost.pluginFormatName = "VST3";
    f.core().markProblemTab (2, lost, true, "gone");
    f.view().refreshFromCore();

    struct Case { int tab; const char* reload; };
    // Reload needs a plug-in in the tab, so the empty tab and the problem tab both have it
    // disabled. With three tabs, Close is enabled for each of them, the empty one included.
    for (const auto& c : { Case { 0, "disabled" }, Case { 1, "enabled" }, Case { 2, "disabled" } })
    {
        SCOPED_TRACE (c.tab);
        const auto menu = f.access().tabBar().makeTabContextMenu (c.tab);
        EXPECT_EQ (enabledState (menu, 2304), c.reload);
        EXPECT_EQ (enabledState (menu, 2302), "enabled");
        for (auto id : { 2300, 2303, 2301 })
            EXPECT_EQ (enabledState (menu, id), "enabled") << id;
    }
}

// Clearing tab 0 while tab 1's editor is shown: the editor goes to its own
// instance, and no editor is left behind.
TEST (TabStripContextMenu, ClearingAnotherTabLeavesNoDanglingEditor)
{
    // Tab 0 gets the first instance and a solo, tab 1 the second, each with an editor of its own
    // size.
    TabStripFixture f (1);
    FakePluginInstance::Options options;
    options.name = "First";
    TestHelpers::placeInSelectedTab (f.core(), std::make_unique<EditorTestInstance> (options, 300, 200));
    options.name = "Second";
    auto second = std::make_unique<EditorTestInstance> (options, 320, 220);
    // The tab takes ownership of the instance. The plain pointer is kept only to count its
    // editors, and stays good because tab 1 is not cleared.
    auto* secondRaw = second.get();
    TestHelpers::addTabWith (f.core(), std::move (second));
    f.view().toggleTabSolo (0);

    f.view().selectTab (1);
    ASSERT_NE (f.access().hostedEditorContainer().getEditor(), nullptr);
    f.settle();
    // Exactly one editor must be alive before the clear, or the count of zero below would prove
    // nothing.
    ASSERT_EQ (secondRaw->editorsAlive.load(), 1);

    f.view().handleTabContextCommand (2301, 0);
    f.settle();

    // The command selects the tab it clears, although tab 1 was selected before, and so the second
    // instance's editor has to be closed.
    EXPECT_EQ (f.core().getSelectedTabIndex(), 0);
    EXPECT_EQ (f.access().hostedEditorContainer().getEditor(), nullptr); // the cleared tab is empty
    EXPECT_EQ (secondRaw->editorsAlive.load(), 0);
    // Deleting the editor is not enough: the instance must also have let go of its pointer to it.
    EXPECT_EQ (secondRaw->getActiveEditor(), nullptr);
    EXPECT_TRUE (f.access().soloedTabs().isEmpty());
    // Clearing empties the tab but keeps it, so both buttons remain.
    EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 2);
}

TEST (TabStripContextMenu, SelectingATabShowsItAndItsSensitivity)
{
    TabStripFixture f (3);
    // The sensitivity is set in the engine only, so the status text below must have been read from
    // there when the tab was selected.
    f.core().setTabPointerAdjustSensitivity (1, 4);
    f.view().toggleRoutingView();

    // A triggered click is posted as a message, so nothing has happened until the loop has run.
    f.access().tabBar().getTabButtons()[1]->triggerClick();
    f.settle();

    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
    // The selection is held in several places: the engine, its list model and the button's own
    // look. All three have to agree.
    EXPECT_EQ (f.core().getTabListModel().getSelectedIndex(), 1);
    EXPECT_FALSE (f.access().isShowingRoutingView());
    EXPECT_TRUE (f.access().tabBar().getTabButtons()[1]->isSelectedTab());
    EXPECT_TRUE (f.view().getStatusBarText().contains ("Adjust sensitivity: 4"));

    f.view().selectTab (3); // beyond the tabs: nothing
    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
}

//==============================================================================
TEST (TabStripScrolling, TheWheelMovesTheStripAndNeverBelowZero)
{
    // Enough tabs to make the strip wider than an 800 px editor can show.
    TabStripFixture f (24);
    f.editor->setSize (800, 500);
    f.view().refreshFromCore();
    auto& viewport = f.access().tabBar().getViewport();
    // Without at least 100 px to scroll, the start position of 100 would be clamped and the
    // expected numbers would mean nothing.
    ASSERT_GT (f.access().tabBar().getStrip().getWidth(), viewport.getViewWidth() + 100);
    // The bounds are relative to the view that holds the viewport, which is also the component the
    // wheel events are sent to.
    const auto inside = viewport.getBounds().getCentre();

    // The strip moves 80 px for each unit of delta, against its sign: 0.3 takes 100 to 76 and -0.3
    // takes it to 124. With both deltas set, the vertical one is ignored. From 10, the same 24 px
    // would end at -14, so the position stops at 0.
    struct Case { float deltaX, deltaY; int startX, expectedX; };
    const Case cases[] {
        { 0.0f, 0.3f, 100, 76 },  // vertical wheel when there is no horizontal one
        { 0.0f, -0.3f, 100, 124 },
        { 0.3f, -0.9f, 100, 76 }, // horizontal wins
        { 0.0f, 0.3f, 10, 0 },    // never below 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.deltaX) + ", " + juce::String (c.deltaY) + " from " + juce::String (c.startX));
        viewport.setViewPosition (c.startX, 0);
        f.view().mouseWheelMove (wheelEventAt (f.view(), inside), tabWheel (c.deltaX, c.deltaY));
        EXPECT_EQ (viewport.getViewPositionX(), c.expectedX);
        // The left button is usable only while there is something to the left, so the last case
        // must find it disabled.
        EXPECT_EQ (f.access().tabBar().getScrollLeftButton().isEnabled(), c.expectedX > 0);
    }

    // Outside the strip the wheel is not ours.
    viewport.setViewPosition (100, 0);
    // The same x as before but 40 px under the strip, so it is the height alone that keeps the
    // wheel from scrolling it.
    f.view().mouseWheelMove (wheelEventAt (f.view(), { inside.x, viewport.getBottom() + 40 }), tabWheel (0.0f, 0.3f));
    EXPECT_EQ (viewport.getViewPositionX(), 100);
}

//==============================================================================
TEST (MidiAssignmentsPopup, TheChannelTogglesFollowTheAllChannelsAssignment)
{
    TabStripFixture f (2);
    // The popup works on the view's context, as the strip that opens it does.
    MainView::MidiAssignmentsPopup popup ({ f.processor, f.access().settings(), f.view(), [] { return nullptr; },
                                            [] (const juce::String&) {}, [&] { f.view().refreshFromCore(); f.view().repaint(); } },
                                          1);
    // Entry 0 is the toggle for all channels and entry n the one for channel n, which is why the
    // tests can index by channel number.
    const auto& toggles = popup.getToggles();
    ASSERT_EQ (toggles.size(), 17);
    EXPECT_EQ (toggles[0]->getButtonText(), "MIDI Ch: All");

    // Counts from 1 to leave out the all-channels toggle. The other counter takes in all 17.
    auto channelsEnabled = [&] { int n = 0; for (int i = 1; i < toggles.size(); ++i) n += toggles[i]->isEnabled() ? 1 : 0; return n; };
    auto ticked = [&] { int n = 0; for (auto* t : toggles) n += t->getToggleState() ? 1 : 0; return n; };

    // A new tab listens to all channels: the sixteen are disabled.
    EXPECT_TRUE (toggles[0]->getToggleState());
    EXPECT_EQ (channelsEnabled(), 0);

    // Calls the handler directly, so the effect is there on return without a message loop.
    popup.buttonClicked (&popup.getClearAllButton());
    EXPECT_EQ (channelsEnabled(), 16);
    EXPECT_EQ (ticked(), 0);
    EXPECT_EQ (f.core().getNumMidiAssignments (1), 0);

    popup.buttonClicked (toggles[3]); // "MIDI Ch: 3"
    EXPECT_TRUE (f.core().isMidiAssignmentSet (1, "MIDI Ch: 3"));
    EXPECT_TRUE (toggles[3]->getToggleState());

    popup.buttonClicked (&popup.getAssignAllButton());
    // All 17 entries are set, the all-channels one included. That one being on disables the
    // sixteen again, although each of them is ticked.
    EXPECT_EQ (f.core().getNumMidiAssignments (1), 17);
    EXPECT_EQ (ticked(), 17);
    EXPECT_EQ (channelsEnabled(), 0);
    EXPECT_TRUE (f.core().isMidiAssignmentSet (0, "MIDI Ch: All")); // another tab is untouched
    EXPECT_EQ (f.core().getNumMidiAssignments (0), 1);
}

//==============================================================================
namespace
{
    // The editor in a window of its own on the virtual screen, with our
    // process in the focus, and the Routing view's rows to click.
    struct OnScreenTabStrip : TabStripFixture
    {
        // The order matters: the editor needs its window on the desktop and visible before it can
        // take the focus.
        explicit OnScreenTabStrip (int numTabs) : TabStripFixture (numTabs)
        {
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::takeFocus (*editor);
        }

        // Open menus are dismissed and given time to go while the editor still exists. Its window
        // is taken down last, before the base fixture destroys the editor.
        ~OnScreenTabStrip()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            RealInput::settle (50);
            editor->removeFromDesktop();
        }

        // A tab's selection and a menu's command are posted: they run after.
        void click (juce::Component& c, int button = 1)
        {
            // Button 1 is the left one and 3 the right one.
            RealInput::clickOn (c, button);
            settle (60);
        }

        // Also creates the state that row() relies on: one row per tab. A failed ASSERT in here
        // only leaves this helper; the calling test goes on.
        void showRoutingWithTheToolbar()
        {
            click (*access().toolbarButton (10001));
            ASSERT_TRUE (access().routingView().isShowing());
            ASSERT_EQ (access().routing().getNumRows(), core().getNumTabs());
        }

        // A fake of that name in the selected tab.
        void load (const juce::String& name)
        {
            // The fake is placed in the engine directly, so the view is refreshed afterwards to
            // show its name.
            FakePluginInstance::Options options;
            options.name = name;
            TestHelpers::placeInSelectedTab (core(), std::make_unique<FakePluginInstance> (options));
            view().refreshFromCore();
        }

        // Dereferences without a check, so the Routing view must have its rows before this is
        // called.
        RoutingView::ModuleRow& row (int tab) { return *access().routing().getRow (tab); }

        // Looks the pop-up up afresh on each call, because a click may have closed it or opened
        // another. Null means there is no call-out, or its first child is something else.
        MainView::MidiAssignmentsPopup* midiPopup()
        {
            auto* callout = access().tabBar().getMidiAssignmentsCallout();
            return callout != nullptr ? dynamic_cast<MainView::MidiAssignmentsPopup*> (callout->getChildComponent (0)) : nullptr;
        }
    };

    // Counts the call-outs on the desktop itself, so one that the strip no longer keeps track of
    // is still noticed.
    int calloutsOnDesktop()
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            n += dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
        return n;
    }

    // A tab's channels as the engine holds them: "All" or the numbers.
    juce::String channelsOf (PluginCore& core, int tab)
    {
        // The result is empty for a tab with no assignment. "All" and the numbers are separate
        // entries and can appear together, as in "All 1 2 3".
        juce::StringArray set;
        if (core.isMidiAssignmentSet (tab, "MIDI Ch: All"))
            set.add ("All");
        for (int channel = 1; channel <= 16; ++channel)
            if (core.isMidiAssignmentSet (tab, "MIDI Ch: " + juce::String (channel)))
                set.add (juce::String (channel));
        return set.joinIntoString (" ");
    }
}

// Goes through the ways a click can meet an open pop-up: on its own button, on another tab's
// button, and for a tab that does not exist.
TEST (MidiAssignmentsPopupOnScreen, ASecondClickOnTheSameButtonClosesIt)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";
    OnScreenTabStrip f (2);
    f.showRoutingWithTheToolbar();

    // Opened by the first click on tab 0's button, at its full size.
    f.click (f.row (0).midiButton);
    ASSERT_NE (f.midiPopup(), nullptr);
    EXPECT_EQ (f.midiPopup()->getTabIndex(), 0);
    EXPECT_EQ (calloutsOnDesktop(), 1);
    EXPECT_EQ (f.midiPopup()->getBounds().getWidth(), 290);
    // 17 toggles of 23 px and 72 px for the rest make 463 px, so a pop-up squeezed by its call-out
    // fails here.
    EXPECT_EQ (f.midiPopup()->getBounds().getHeight(), 17 * 23 + 72);

    // The call-out takes a click on its button as a dismissal only once it
    // has been up a moment, as a user's second click would be.
    RealInput::settle (250);
    f.click (f.row (0).midiButton);
    f.settle (100);
    EXPECT_EQ (f.access().tabBar().getMidiAssignmentsCallout(), nullptr);
    EXPECT_EQ (calloutsOnDesktop(), 0);

    // Another tab's button closes the first and opens its own.
    f.click (f.row (0).midiButton);
    ASSERT_NE (f.midiPopup(), nullptr);
    RealInput::settle (250);
    f.click (f.row (1).midiButton);
    f.settle (100);
    ASSERT_NE (f.midiPopup(), nullptr);
    EXPECT_EQ (f.midiPopup()->getTabIndex(), 1);
    // One call-out on the desktop means the first tab's has really gone and is not just hidden
    // behind the new one.
    EXPECT_EQ (calloutsOnDesktop(), 1);

    RealInput::settle (250);
    f.click (f.row (1).midiButton);
    f.settle (100);
    EXPECT_EQ (calloutsOnDesktop(), 0);

    // An index beyond the tabs opens nothing.
    f.view().showMidiAssignmentsPopup (5, &f.row (0).midiButton);
    f.settle();
    EXPECT_EQ (calloutsOnDesktop(), 0);
}

// Each tick clicked in a tab's pop-up changes that tab's channels in the
// engine, and no other tab's: the selected one is another.
TEST (MidiAssignmentsPopupOnScreen, EachTickClickedChangesItsOwnTabOnly)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";
    OnScreenTabStrip f (3);
    // The pop-up is opened for tab 1 while tab 0 stays selected, so a click that wrote to the
    // selected tab would show up in tab 0's channels.
    f.view().selectTab (0);
    f.showRoutingWithTheToolbar();
    f.click (f.row (1).midiButton);
    ASSERT_NE (f.midiPopup(), nullptr);
    ASSERT_EQ (f.core().getSelectedTabIndex(), 0);

    struct Row { juce::String control, channelsAfter; };
    // The rows run in order on one pop-up, each starting from what the last one left. Unticking
    // "All" has to come first, since the channel toggles are disabled until then.
    std::vector<Row> rows { { "MIDI Ch: All", "" } };
    juce::StringArray channels;
    for (int channel = 1; channel <= 16; ++channel)
    {
        channels.add (juce::String (channel));
        // The expected text grows with each channel: after the third click it is "1 2 3".
        rows.push_back ({ "MIDI Ch: " + juce::String (channel), channels.joinIntoString (" ") });
    }
    // A second click on 7 takes it out again. The spaces on both sides are part of the match and
    // one is put back, so "6 7 8" becomes "6 8".
    rows.push_back ({ "MIDI Ch: 7", channels.joinIntoString (" ").replace (" 7 ", " ") });
    rows.push_back ({ "Clear All", "" });
    rows.push_back ({ "Assign All Enabled", "All " + channels.joinIntoString (" ") });
    // Unticking "All" after everything was assigned leaves the sixteen channels as they are.
    rows.push_back ({ "MIDI Ch: All", channels.joinIntoString (" ") });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        auto* popup = f.midiPopup();
        ASSERT_NE (popup, nullptr) << "the pop-up closed";

        // Finds the control by its text among the two buttons and the toggles. The list names the
        // base class so that one loop can go over both buttons.
        juce::Button* control = nullptr;
        for (auto* b : std::initializer_list<juce::Button*> { &popup->getAssignAllButton(), &popup->getClearAllButton() })
            if (b->getButtonText() == row.control)
                control = b;
        for (auto* toggle : popup->getToggles())
            if (toggle->getButtonText() == row.control)
                control = toggle;
        ASSERT_NE (control, nullptr);
        // A disabled toggle would swallow the click, and the row would then fail for a reason
        // unrelated to its tab.
        ASSERT_TRUE (control->isEnabled());

        RealInput::clickOn (*control, 1);

        EXPECT_EQ (channelsOf (f.core(), 1), row.channelsAfter);
        // The tabs on either side keep the assignment they started with, through the whole table.
        EXPECT_EQ (channelsOf (f.core(), 0), juce::String ("All"));
        EXPECT_EQ (channelsOf (f.core(), 2), juce::String ("All"));

        // The ticks shown are the engine's.
        for (auto* toggle : f.midiPopup()->getToggles())
            EXPECT_EQ (toggle->getToggleState(), f.core().isMidiAssignmentSet (1, toggle->getButtonText())) << toggle->getButtonText();
    }
}

// The call-out goes by a posted message: a click that reaches it after its
// view went must leave the engine alone.
TEST (MidiAssignmentsPopupOnScreen, AButtonHandledAfterTheViewWentLeavesTheEngineAlone)
{
    TabStripFixture f (2);
    f.editor->addToDesktop (0);
    f.editor->setVisible (true);

    f.view().showMidiAssignmentsPopup (1, nullptr);
    f.settle();
    // Safe pointers turn null when their component is deleted, so the checks below can tell a
    // living call-out from a deleted one.
    juce::Component::SafePointer<juce::Component> callout (f.access().tabBar().getMidiAssignmentsCallout());
    ASSERT_NE (callout, nullptr);
    juce::Component::SafePointer<MainView::MidiAssignmentsPopup> popup (
        dynamic_cast<MainView::MidiAssignmentsPopup*> (callout->getChildComponent (0)));
    ASSERT_NE (popup, nullptr);

    // The editor and its view go here, while the processor stays with the fixture, so the engine
    // can still be asked afterwards.
    f.processor.editorBeingDeleted (f.editor.get());
    f.editor.reset();
    ASSERT_NE (popup, nullptr) << "the call-out is still there until its posted close";

    // Clear All would empty tab 1 if it still got through. The tab's one default entry being there
    // shows that it did nothing.
    popup->buttonClicked (&popup->getClearAllButton());
    EXPECT_TRUE (f.core().isMidiAssignmentSet (1, "MIDI Ch: All"));
    EXPECT_EQ (f.core().getNumMidiAssignments (1), 1);

    // Running the loop delivers the posted close, and only then is the call-out deleted.
    f.settle (100);
    EXPECT_EQ (callout, nullptr);
}

//==============================================================================
// A right press on a tab opens its menu at the tab, without selecting it.
TEST (TabStripContextMenuOnScreen, ARightPressOnATabOpensItsMenu)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";
    OnScreenTabStrip f (3);
    f.load ("Loaded");
    // Selects tab 0 in the engine, so the right press on tab 2 lands on a tab that is not
    // selected.
    f.core().selectTab (0);
    f.view().refreshFromCore();
    f.editor->setSize (900, 500);

    auto* tab = f.access().tabBar().getTabButtons()[2];
    auto clicks = 0;
    // Puts a counter in place of the button's own click action, so that a right press treated as a
    // click is counted.
    tab->onClick = [&clicks] { ++clicks; };
    RealInput::clickOn (*tab, 3);

    auto* menuWindow = RealMenus::waitForOpen();
    ASSERT_NE (menuWindow, nullptr);
    EXPECT_EQ (clicks, 0);
    // The menu takes over the mouse while the button is held, so the tab must not be left looking
    // pressed.
    EXPECT_FALSE (tab->isDown());
    EXPECT_EQ (f.core().getSelectedTabIndex(), 0); // not selected by the press
    // The menu's top may be up to 30 px away from the tab's lower edge, in either direction.
    EXPECT_LE (std::abs (menuWindow->getScreenY() - tab->getScreenBounds().getBottom()), 30);
    // The menu draws its items' text.
    const auto menuPicture = Rendering::renderComponent (*menuWindow);
    EXPECT_TRUE (PixelChecks::holdsText (menuPicture, menuPicture.getBounds().reduced (4),
                                         menuWindow->findColour (juce::PopupMenu::textColourId)));
    Rendering::keepPicture (menuPicture, "tab-context-menu.png");

    juce::PopupMenu::dismissAllActiveMenus();
    f.settle (100);
    EXPECT_EQ (f.core().getNumTabs(), 3); // dismissed: nothing done
}

// Every item of a tab's menu, opened with a right click and picked with the
// mouse, runs its command on that tab, which need not be the selected one.
TEST (TabStripContextMenuOnScreen, EveryItemPickedWithTheMouseRunsOnItsTab)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";
    OnScreenTabStrip f (1);
    f.load ("First");
    f.view().newTab();
    f.view().newTab();
    f.load ("Third");
    // The tabs are now a loaded one, an empty one that is selected, and another loaded one. The
    // first row already acts on a tab that is not the selected one.
    f.view().selectTab (1);
    auto& core = f.core();

    // Used only in the trace, where it names the tabs as they were before each row.
    const auto labels = [&core]
    {
        juce::StringArray names;
        for (int i = 0; i < core.getNumTabs(); ++i)
            names.add (core.getTabListModel().getEntry (i).label);
        return names.joinIntoString (", ");
    };
    // True only with a live instance, so an empty tab and an index without a tab both count as not
    // loaded.
    const auto loaded = [&core] (int tab) { return core.getTab (tab) != nullptr && core.getTab (tab)->instance != nullptr; };

    struct Row
    {
        int tab;
        const char* item;
        std::function<void()> check;
    };

    // The rows share one fixture and build on each other. Tab 0 becomes a problem tab in the first
    // and stays one until the last closes it, and the count goes from 3 to 4 and back to 3.
    // Reordering them would break the checks.
    const Row rows[] {
        { 0, "Reload Plugin", [&]
          {
              // The fake can not be made again from its description: the
              // tab keeps it as a plug-in to repair.
              EXPECT_TRUE (core.isProblemTab (0));
              EXPECT_EQ (core.getStatusText(), "Plugin reload failed");
              EXPECT_TRUE (loaded (2));
          } },
        { 2, "Replace Plugin...", [&]
          {
              ASSERT_EQ (f.services.chooser.requests.size(), 1u);
              EXPECT_EQ (f.services.chooser.requests[0].title, "Select a plugin to associate with the current tab");
              // Picking the item selects its tab before the file chooser is asked for.
              EXPECT_EQ (core.getSelectedTabIndex(), 2);
              EXPECT_TRUE (loaded (2)); // nothing chosen
          } },
        { 2, "Clear Tab", [&]
          {
              EXPECT_FALSE (loaded (2));
              EXPECT_EQ (core.getNumTabs(), 3);
              EXPECT_TRUE (core.isProblemTab (0));
          } },
        { 1, "New Tab", [&]
          {
              EXPECT_EQ (core.getNumTabs(), 4);
              // The new tab goes to the end and is selected, although the menu was opened on tab
              // 1.
              EXPECT_EQ (core.getSelectedTabIndex(), 3);
              EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 4);
          } },
        { 0, "Close Tab", [&]
          {
              EXPECT_EQ (core.getNumTabs(), 3);
              // The problem tab went with the close, and the empty tab that was at index 1 is now
              // at 0.
              EXPECT_FALSE (core.isProblemTab (0));
              EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 3);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.item) + " on tab " + juce::String (row.tab) + " of " + labels());
        // The button is fetched again for each row, since the command before may have rebuilt the
        // strip.
        f.click (*f.access().tabBar().getTabButtons()[row.tab], 3);
        ASSERT_NE (RealMenus::waitForOpen(), nullptr);
        ASSERT_TRUE (RealMenus::pick (row.item));
        // Waits in steps of 50 ms, for 2 seconds at most, until the item has gone with its menu.
        for (int waited = 0; RealMenus::findItem (row.item) != nullptr && waited < 2000; waited += 50)
            f.settle (50);
        ASSERT_EQ (RealMenus::findItem (row.item), nullptr) << "the menu stayed open";
        // The command may still be queued when the menu closes, so the loop runs a little longer
        // before the check.
        f.settle (60);
        row.check();
    }
}

// A left click selects its tab; each bypass and solo toggle of the Routing
// view reaches the engine at once, before any other input.
TEST (TabStripOnScreen, TabClicksAndTheRoutingTogglesReachTheEngine)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";
    OnScreenTabStrip f (3);
    auto& core = f.core();
    // The tabs get 3, 4 and 5, so the status text shows which tab it was made for.
    for (int i = 0; i < 3; ++i)
        core.setTabPointerAdjustSensitivity (i, 3 + i);

    for (auto tab : { 0, 2, 1 })
    {
        SCOPED_TRACE ("left click on tab " + juce::String (tab));
        f.click (*f.access().tabBar().getTabButtons()[tab]);
        EXPECT_EQ (core.getSelectedTabIndex(), tab);
        EXPECT_TRUE (f.access().tabBar().getTabButtons()[tab]->isSelectedTab());
        EXPECT_TRUE (f.view().getStatusBarText().contains ("Adjust sensitivity: " + juce::String (3 + tab)));
    }

    f.showRoutingWithTheToolbar();

    // One click on a toggle, with the user's flags, the played state and the solos expected right
    // after it.
    struct Row
    {
        const char* control;
        int tab;
        const char* userFlags; // B = bypassed by the user
        const char* played;    // B = bypassed in the audio pass
        const char* solos;
    };

    // Each row starts from the state the last one left. The fourth shows a bypass clicked under a
    // solo: the user's flags become "BBB" while "BB-" goes on playing. In the last, the solo on
    // tab 0 changes nothing to be heard, as the other two tabs are bypassed anyway.
    const Row rows[] {
        { "bypass", 0, "B--", "B--", "{}" },
        { "bypass", 2, "B-B", "B-B", "{}" },
        { "solo", 2, "B-B", "BB-", "{2}" },     // a soloed tab plays though bypassed
        { "bypass", 1, "BBB", "BB-", "{2}" },
        { "solo", 1, "BBB", "B--", "{2,1}" },
        { "solo", 2, "BBB", "B-B", "{1}" },
        { "solo", 1, "BBB", "BBB", "{}" },      // the last solo gone: the own flags again
        { "bypass", 0, "-BB", "-BB", "{}" },
        { "solo", 0, "-BB", "-BB", "{0}" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.control) + " on tab " + juce::String (row.tab));
        auto& moduleRow = f.row (row.tab);
        // Clicked without the fixture's settle, because the engine has to have the change at once.
        // The cast gives both branches a common type, as the two buttons need not share one.
        RealInput::clickOn (juce::String (row.control) == "bypass" ? static_cast<juce::Component&> (moduleRow.bypassButton)
                                                                    : moduleRow.soloButton, 1);

        EXPECT_EQ (tabsText (f.engineUserBypass()), juce::String (row.userFlags));
        EXPECT_EQ (tabsText (f.engineBypass()), juce::String (row.played));
        EXPECT_EQ (tabsText (core.getSoloedTabs()), juce::String (row.solos));

        // The rows show it so.
        for (int i = 0; i < 3; ++i)
        {
            // The bypass button's status is the reverse of the flag: it is on while the tab is not
            // bypassed.
            EXPECT_EQ (f.row (i).bypassButton.getStatus(), row.userFlags[i] != 'B') << i;
            EXPECT_EQ (f.row (i).soloButton.getStatus(), core.getSoloedTabs().contains (i)) << i;
        }
    }
}

// Checks the pop-up by its pixels: names that can be read, and boxes that show which channels are
// assigned.
TEST (MidiAssignmentsPopupOnScreen, ThePopupShowsInACallOut)
{
    TabStripFixture f (2);
    f.editor->setSize (900, 600);
    f.editor->addToDesktop (0);
    f.editor->setVisible (true);
    // Set before the pop-up opens, so its first state must come from the engine. "All" goes off so
    // that the channel toggles are enabled and drawn that way.
    f.core().setMidiAssignment (1, "MIDI Ch: All", false);
    f.core().setMidiAssignment (1, "MIDI Ch: 2", true);
    f.core().setMidiAssignment (1, "MIDI Ch: 10", true);

    f.view().showMidiAssignmentsPopup (1, nullptr);
    f.settle (100);
    auto* callout = f.access().tabBar().getMidiAssignmentsCallout();
    ASSERT_NE (callout, nullptr);
    EXPECT_TRUE (callout->isShowing());
    EXPECT_TRUE (callout->getScreenBounds().intersects (f.editor->getScreenBounds()));
    // Each channel's toggle with its name, the assigned ones ticked alike and
    // unlike the others.
    const auto picture = Rendering::renderComponent (*callout);
    MainView::MidiAssignmentsPopup* popup = nullptr;
    // Searches the children by type, so it does not depend on the pop-up's place among them.
    for (auto* child : callout->getChildren())
        if (auto* p = dynamic_cast<MainView::MidiAssignmentsPopup*> (child))
            popup = p;
    ASSERT_NE (popup, nullptr);
    const auto& toggles = popup->getToggles();
    ASSERT_GT (toggles.size(), 10);
    // The box is taken as the square at the toggle's left end, as wide as the toggle is high,
    // converted to the call-out's coordinates because the picture is of the whole call-out.
    const auto tickBox = [&] (int i) { return callout->getLocalArea (toggles[i], toggles[i]->getLocalBounds().withWidth (toggles[i]->getHeight())); };
    const auto label = [&] (int i) { return callout->getLocalArea (toggles[i], toggles[i]->getLocalBounds().withTrimmedLeft (toggles[i]->getHeight() + 2)); };
    for (int i = 0; i < toggles.size(); ++i)
        EXPECT_TRUE (PixelChecks::holdsText (picture, label (i), juce::Colours::white)) << toggles[i]->getButtonText();
    // (The boxes sit at fractions of a pixel: their edges shade a little apart.)
    EXPECT_TRUE (PixelChecks::same (picture, tickBox (2), picture, tickBox (10), 16));
    // Channels 1 and 3 are the unassigned pair and 2 and 10 the assigned one. Alike within each
    // pair and different across them means the tick itself is what shows.
    EXPECT_TRUE (PixelChecks::same (picture, tickBox (1), picture, tickBox (3), 16));
    EXPECT_TRUE (PixelChecks::differ (picture, tickBox (2), picture, tickBox (3), 10, 16));
    Rendering::keepPicture (picture, "midi-assignments-popup.png");
    // The call-out goes through a message, so the loop runs before the editor's window is taken
    // down.
    static_cast<juce::CallOutBox*> (callout)->dismiss();
    f.settle();
    f.editor->removeFromDesktop();
}

// The Routing view's requests reach the tab strip's operations.
TEST (TabStripBypassSolo, TheRoutingViewsCallbacksAreWired)
{
    TabStripFixture f (3);
    auto& routing = f.access().routing();
    f.view().toggleRoutingView();

    // Calls the view's callbacks as its rows would, with no clicks. Tab 0 is now bypassed by the
    // user and tab 2 soloed.
    routing.onToggleBypass (0);
    routing.onToggleSolo (2);
    EXPECT_EQ (tabsText (f.engineBypass()), "BB-");
    // Tab 1 has no bypass of its own, so its row has to mark it as muted by the solo.
    EXPECT_TRUE (f.access().routingModules()[1].mutedBySolo);

    // The soloed tab moves to the front and its solo follows to index 0. The bypassed tab is
    // pushed to index 1, so the close below removes it and leaves "--".
    routing.onMoveTab (2, 0);
    EXPECT_EQ (tabsText (f.core().getSoloedTabs()), "{0}");

    routing.onCloseTab (1);
    EXPECT_EQ (f.core().getNumTabs(), 2);
    EXPECT_EQ (tabsText (f.access().tabBypassFlags()), "--");

    routing.onSelectTab (5); // beyond the tabs: stays in the Routing view
    EXPECT_TRUE (f.access().isShowingRoutingView());
    // A valid index leaves the Routing view and selects the tab; the one before did neither.
    routing.onSelectTab (1);
    EXPECT_FALSE (f.access().isShowingRoutingView());
    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
}

//==============================================================================
// The tab's fill by type, attention and selection, away from its text.
TEST (TabStripPainting, TabsAreFilledByTypeAttentionAndSelection)
{
    // The type picks the base colour: 1 for a synth, 2 for an effect, 0 for an empty tab.
    struct Case { const char* name; int type; bool selected, attention; juce::Colour expected; };
    // An unselected tab has its type's colour darkened by 0.6, a selected one the plain colour.
    // Attention replaces the type's colour, so the effect in the last case is red and not orange.
    const Case cases[] {
        { "selected synth", 1, true, false, juce::Colour (0xff3a7bd5) },
        { "synth", 1, false, false, juce::Colour (0xff3a7bd5).darker (0.6f) },
        { "selected effect", 2, true, false, juce::Colour (0xffe67e22) },
        { "empty", 0, false, false, juce::Colour (0xff555555).darker (0.6f) },
        { "attention wins over the type", 2, true, true, juce::Colour (0xffb3261e) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainView::TabButton tab ("Tab", c.type, c.selected, c.attention);
        tab.setBounds (0, 0, 80, 24);
        // The button is drawn into an image without a window, so no display is needed.
        const auto image = tab.createComponentSnapshot (tab.getLocalBounds());
        // Low on the left: far enough in to miss the rounded corner, and clear of the text. The
        // tolerance of 2 per channel allows for rounding in the drawing.
        const auto pixel = image.getPixelAt (4, 20);
        EXPECT_NEAR (pixel.getRed(), c.expected.getRed(), 2);
        EXPECT_NEAR (pixel.getGreen(), c.expected.getGreen(), 2);
        EXPECT_NEAR (pixel.getBlue(), c.expected.getBlue(), 2);
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 40); // the rounded corner is left out
        EXPECT_EQ (tab.getName(), "Tab");
    }
}
