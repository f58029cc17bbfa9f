// Session capture and restore without real plug-ins: fakes in tabs for the
// capture, and for the restore every path that ends before a plug-in is
// created (no plug-in, quarantined, missing, a file that cannot be scanned).

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "support/FakePluginInstance.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // The caller owns the fake until it is moved into a tab, so a test that wants to look at it
    // later takes the raw pointer first. The process function defaults to a gain of 1; passing
    // throwing() gives an instance whose tab faults in the first block it processes.
    std::unique_ptr<FakePluginInstance> makeRestoredFake (const juce::String& name, bool instrument,
                                                  FakePluginInstance::ProcessFunction process = FakePluginInstance::gain (1.0f))
    {
        FakePluginInstance::Options options;
        options.name = name;
        options.isInstrument = instrument;
        return std::make_unique<FakePluginInstance> (options, std::move (process));
    }

    // Encodes the bytes of the int as they lie in memory, in JUCE's own Base64 form, which is not
    // the standard one. A fake whose stateValue is 42 must therefore be captured as
    // restoredStateText (42), byte for byte.
    juce::String restoredStateText (int value)
    {
        return juce::MemoryBlock (&value, sizeof (value)).toBase64Encoding();
    }

    // Sends one silent stereo block through the core. Its 256 samples match the block size the
    // tests give to prepareToPlay, which has to come first. One block is enough to make a throwing
    // fake fault its tab.
    void runRestoredBlock (PluginCore& core)
    {
        juce::AudioBuffer<float> audio (2, 256);
        // A new AudioBuffer holds undefined samples until it is cleared.
        audio.clear();
        juce::MidiBuffer midi;
        core.processBlock (audio, midi, nullptr);
    }

    // The path fills both the plain and the drive-flexible field, so neither leads to another
    // file. The relative path, descriptive name, version and file identifier keep their defaults.
    // The state is never empty, so a round trip that loses it shows up in sameIdentity.
    PluginIdentity identityAt (const juce::String& path, const juce::String& name)
    {
        PluginIdentity identity;
        identity.pluginName = name;
        identity.pluginPath = path;
        identity.pluginPathDriveFlexible = path;
        identity.pluginFormatName = "VST3";
        identity.pluginManufacturer = "Nowhere Audio";
        identity.pluginUniqueId = 1234;
        identity.pluginState = restoredStateText (77);
        identity.isInstrument = true;
        return identity;
    }

    // Builds what a session file would hold for a tab with a plug-in. The type follows the
    // identity: 1 for an instrument, 2 for an effect, the same codes the capture is expected to
    // give; an empty tab has 0.
    TabState pluginTab (const juce::String& tabName, const PluginIdentity& identity)
    {
        TabState tab;
        tab.tabName = tabName;
        tab.type = identity.isInstrument ? 1 : 2;
        tab.hasPlugin = true;
        tab.identity = identity;
        return tab;
    }

    // Compares field by field and gives a bare bool, so a failing test does not say which field
    // differs. A field added to PluginIdentity has to be added here as well, or a save that loses
    // it would still pass.
    bool sameIdentity (const PluginIdentity& a, const PluginIdentity& b)
    {
        return a.pluginName == b.pluginName && a.pluginDescriptiveName == b.pluginDescriptiveName
            && a.pluginPath == b.pluginPath && a.pluginPathRelative == b.pluginPathRelative
            && a.pluginPathDriveFlexible == b.pluginPathDriveFlexible && a.pluginState == b.pluginState
            && a.pluginFormatName == b.pluginFormatName && a.pluginFileOrIdentifier == b.pluginFileOrIdentifier
            && a.pluginUniqueId == b.pluginUniqueId && a.isInstrument == b.isInstrument
            && a.pluginManufacturer == b.pluginManufacturer && a.pluginVersion == b.pluginVersion;
    }

    // Each test gets a fixture of its own, and with it a fresh module folder, an empty quarantine
    // and an empty log.
    class SessionRestore : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Quarantine entries are shared beyond a single PluginCore, so one left by an earlier
            // test would make a restore here skip its plug-in.
            PluginQuarantine::clearSharedEntriesForTesting();
            clearDebugLog();
        }

        // Built before SetUp runs and destroyed after the test body, so every PluginCore local to
        // a test is gone before the folder is.
        TestHelpers::ScopedModuleFolder folder;
    };
}

//==============================================================================
TEST_F (SessionRestore, CaptureTakesHealthyFaultedAndProblemTabsWithoutCallingAFaultedInstance)
{
    PluginCore core;
    core.buildMidiChannelChoices();
    core.setSavedWindowSize (640, 480);

    auto synth = makeRestoredFake ("Healthy Synth", true);
    // Taken before the move, which leaves synth empty. The pointer stays good as long as the tab
    // keeps the instance.
    auto* healthy = synth.get();
    TestHelpers::placeInSelectedTab (core, std::move (synth));
    healthy->stateValue = 42; // changed after the load: the capture must ask
    core.setTabBypassed (0, true);
    // Switching "All" off and channel 3 on must leave just "MIDI Ch: 3" in the captured list.
    core.setMidiAssignment (0, "MIDI Ch: All", false);
    core.setMidiAssignment (0, "MIDI Ch: 3", true);
    core.setTabPointerLaneTolerance (0, 12.5f);
    core.setTabPointerAdjustSensitivity (0, 7);
    core.setTabPointerAdjustMethod (0, 2);

    auto thrower = makeRestoredFake ("Crashed Effect", false, FakePluginInstance::throwing());
    thrower->stateValue = 5; // what the tab keeps when it is put there
    auto* faulted = thrower.get();
    TestHelpers::addTabWith (core, std::move (thrower));
    // The tab took 5 as its kept state when the fake was placed. Finding 6 in the capture would
    // mean that the faulted instance had been called for its state.
    faulted->stateValue = 6; // never to be seen: the instance is not asked again

    core.addTab ("");
    core.addTab ("Problem");
    const auto lost = identityAt ("/gone/Lost.vst3", "Lost");
    // This tab never had an instance. All that a capture can save for it is the identity handed
    // over here.
    core.markProblemTab (3, lost, true, "gone");

    // The fault has to come from real processing: prepare, then one block in which the second
    // tab's fake throws. The capture below is only a test of the faulted case once isTabFaulted
    // confirms it.
    core.prepareToPlay (48000.0, 256);
    runRestoredBlock (core);
    ASSERT_TRUE (core.isTabFaulted (1));
    // Read after the fault and compared after the capture, so any call that buildSessionState made
    // into the faulted instance would raise the count.
    const auto callsBefore = faulted->callsAfterFault.load();

    const auto session = core.buildSessionState();
    EXPECT_EQ (faulted->callsAfterFault.load(), callsBefore);
    EXPECT_EQ (session.name, "Untitled");
    EXPECT_EQ (session.hostTempoBpm, 120.0);
    // Nothing here selects a tab explicitly; of the four tabs, the last one, index 3, is expected
    // to be the selected one.
    EXPECT_EQ (session.selectedTabIndex, 3);
    ASSERT_EQ (session.tabs.size(), 4);

    // The window size belongs to the core, yet the session stores it with each tab, so the one 640
    // by 480 set above must turn up in all four.
    for (const auto& tab : session.tabs)
    {
        EXPECT_TRUE (tab.hasSavedWindowBounds);
        EXPECT_EQ (tab.savedWindowWidth, 640);
        EXPECT_EQ (tab.savedWindowHeight, 480);
    }

    const auto& first = session.tabs[0];
    EXPECT_EQ (first.index, 0);
    EXPECT_EQ (first.type, 1);
    EXPECT_TRUE (first.hasPlugin);
    EXPECT_TRUE (first.bypassed);
    EXPECT_EQ (first.midiAssignments, juce::StringArray { "MIDI Ch: 3" });
    EXPECT_FLOAT_EQ (first.pointerLaneTolerance, 12.5f);
    EXPECT_EQ (first.pointerAdjustSensitivity, 7);
    EXPECT_EQ (first.pointerAdjustMethodOverride, 2);
    EXPECT_EQ (first.identity.pluginName, "Healthy Synth");
    EXPECT_EQ (first.identity.pluginFormatName, "Fake");
    // 42 was set directly on the fake after it was placed, so this value can only come from asking
    // the instance during the capture.
    EXPECT_EQ (first.identity.pluginState, restoredStateText (42));
    EXPECT_TRUE (first.identity.isInstrument);

    const auto& second = session.tabs[1];
    EXPECT_EQ (second.type, 2);
    EXPECT_TRUE (second.hasPlugin);
    EXPECT_EQ (second.identity.pluginName, "Crashed Effect");
    EXPECT_EQ (second.identity.pluginFileOrIdentifier, "/fake/Crashed Effect");
    EXPECT_EQ (second.identity.pluginState, restoredStateText (5));

    // The tab was added with an empty name, which is replaced by "Empty".
    EXPECT_EQ (session.tabs[2].tabName, "Empty");
    EXPECT_EQ (session.tabs[2].type, 0);
    EXPECT_FALSE (session.tabs[2].hasPlugin);

    // hasPlugin tells that the tab should hold a plug-in, not that one is running. With false
    // here, the next save would drop the lost plug-in.
    EXPECT_EQ (session.tabs[3].type, 1);
    EXPECT_TRUE (session.tabs[3].hasPlugin);
    EXPECT_TRUE (sameIdentity (session.tabs[3].identity, lost));

    // The healthy tab's kept state follows the capture, so a later fault
    // would still save what the user last had.
    EXPECT_EQ (core.getTab (0)->keptState, juce::MemoryBlock (&healthy->stateValue, sizeof (int)));
    core.releaseResources();
}

TEST_F (SessionRestore, SessionsWithoutPluginsRestoreTheirTabsSettingsAndClampedValues)
{
    // The selection is brought into the range of the restored tabs: 7 with three tabs gives 2, and
    // -1 gives 0. With no tabs in the session one empty tab is made, and 0 selects it.
    struct Case
    {
        const char* name;
        int tabCount;
        int selected;
        int expectedSelection;
    };

    const Case cases[] = { { "selection beyond the tabs", 3, 7, 2 }, { "negative selection", 3, -1, 0 },
                           { "no tabs at all", 0, 0, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        core.buildMidiChannelChoices();
        // A tab from before the restore. The tab counts below would be too high if it survived.
        core.addTab ("Old");

        SessionState session;
        session.selectedTabIndex = c.selected;

        // Each tab carries different bad values, so that one restore covers the lower limit, the
        // upper limit and the fallback of every setting.
        for (int i = 0; i < c.tabCount; ++i)
        {
            TabState tab;
            tab.tabName = i == 1 ? juce::String() : "Tab " + juce::String (i);
            tab.bypassed = i == 2;
            tab.midiAssignments = i == 0 ? juce::StringArray { "MIDI Ch: 5", "MIDI Ch: 9" } : juce::StringArray();
            // NaN compares false with everything, so a plain clamp cannot be relied on to catch
            // it. It is expected to become 30, while 0 is raised to 1 and 500 is lowered to 128.
            tab.pointerLaneTolerance = i == 0 ? std::numeric_limits<float>::quiet_NaN() : (i == 1 ? 0.0f : 500.0f);
            tab.pointerAdjustSensitivity = i == 0 ? 0 : 50;
            tab.pointerAdjustMethodOverride = 9;
            tab.selectedGlobalPointerMapName = i == 2 ? "Some Map" : "";
            // Only the last tab claims to have bounds, so the restore has to find them beyond the
            // first tab. Its 99999 by 20 must come back as 16384 by 100.
            tab.hasSavedWindowBounds = i == 2;
            tab.savedWindowWidth = 99999;
            tab.savedWindowHeight = 20;
            session.tabs.add (tab);
        }

        MacroMapping mapping;
        mapping.macroIndex = 4;
        mapping.tabIndex = 1;
        mapping.parameterIndex = 3;
        session.macroMappings.add (mapping);

        // Starts with an old entry to show that a restore empties the list it is given and does
        // not append to it.
        juce::StringArray warnings { "stale" };
        EXPECT_TRUE (core.restoreSessionState (session, warnings));
        EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
        EXPECT_EQ (core.getStatusText(), "Preset loaded");
        // Filling in tabs and settings must not count as an edit by the user. Tracking of changes
        // is still held back when the restore returns.
        EXPECT_FALSE (core.isSessionModified());
        EXPECT_TRUE (core.isDirtyTrackingSuppressed());

        // The checks further down index three tabs, so the empty session is checked here and
        // leaves the loop.
        if (c.tabCount == 0)
        {
            ASSERT_EQ (core.getNumTabs(), 1);
            EXPECT_EQ (core.getTab (0)->tabName, "Empty");
            EXPECT_EQ (core.getSelectedTabIndex(), 0);
            continue;
        }

        ASSERT_EQ (core.getNumTabs(), 3);
        EXPECT_EQ (core.getSelectedTabIndex(), c.expectedSelection);
        EXPECT_EQ (core.getTab (0)->tabName, "Tab 0");
        EXPECT_EQ (core.getTab (1)->tabName, "Empty");
        EXPECT_TRUE (core.isTabBypassed (2));
        EXPECT_FALSE (core.isTabBypassed (0));
        EXPECT_EQ (core.getTab (0)->midiAssignments, (juce::StringArray { "MIDI Ch: 5", "MIDI Ch: 9" }));
        // An empty list of assignments is not kept empty: the tab falls back to all channels.
        EXPECT_EQ (core.getTab (1)->midiAssignments, juce::StringArray { "MIDI Ch: All" });
        EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (0), 30.0f);
        EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (1), 1.0f);
        EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (2), 128.0f);
        EXPECT_EQ (core.getTabPointerAdjustSensitivity (0), 1);
        // Sensitivity is held between 1 and 20, so 0 became 1 in the first tab and 50 becomes 20
        // here. The method override of 9 ends at 2 in the same way.
        EXPECT_EQ (core.getTabPointerAdjustSensitivity (1), 20);
        EXPECT_EQ (core.getTabPointerAdjustMethod (0), 2);
        EXPECT_EQ (core.getTab (2)->pointer.name, "Some Map");
        EXPECT_TRUE (core.hasSavedWindowBounds());
        EXPECT_EQ (core.getSavedWindowWidth(), 16384);
        EXPECT_EQ (core.getSavedWindowHeight(), 100);
        ASSERT_EQ (core.getMacroMappings().size(), 1);
        EXPECT_EQ (core.getMacroMappings()[0].macroIndex, 4);
        // The restored mapping is the starting point, so there must be no undo step that would
        // take it away again.
        EXPECT_FALSE (core.canUndoMacroMappingEdit());
    }
}

TEST_F (SessionRestore, TeardownIsLoggedStepByStep)
{
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, makeRestoredFake ("One", false));
    TestHelpers::addTabWith (core, makeRestoredFake ("Two", true));
    // Cleared once more after the tabs are set up, so the log holds only what the restore writes.
    clearDebugLog();

    juce::StringArray warnings;
    // A session without tabs still tears down the old ones, and no loading follows that could add
    // lines.
    core.restoreSessionState ({}, warnings);

    const auto lines = TestHelpers::debugLogTexts ("[PresetTeardown]");
    // The order is the point: each tab goes through detach and disposal completely before the next
    // begins, and the list is cleared only after the last. A begin without its returned line would
    // show the step in which a teardown stopped.
    const juce::StringArray expected {
        "[PresetTeardown] 11 preset restore teardown entered | tabs=2",
        "[PresetTeardown] 12 listener detach begin | tab=0",
        "[PresetTeardown] 13 listener detach returned | tab=0",
        "[PresetTeardown] 14 plugin disposal begin | tab=0",
        "[PresetTeardown] 17 plugin disposal returned | tab=0",
        "[PresetTeardown] 12 listener detach begin | tab=1",
        "[PresetTeardown] 13 listener detach returned | tab=1",
        "[PresetTeardown] 14 plugin disposal begin | tab=1",
        "[PresetTeardown] 17 plugin disposal returned | tab=1",
        "[PresetTeardown] 18 hosted tabs clear begin",
        "[PresetTeardown] 18 hosted tabs clear returned",
    };
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

// A missing plug-in must never be dropped by a load and a save.
TEST_F (SessionRestore, AMissingPluginBecomesAProblemTabThatSavesWhatItWasRestoredFrom)
{
    PluginCore core;
    const auto identity = identityAt ("/nowhere/at/all/Gone Synth.vst3", "Gone Synth");

    SessionState session;
    TabState plain;
    plain.tabName = "Before";
    session.tabs.add (plain);
    // Saved under a tab name unlike the plug-in's, to show which of the two the problem tab takes:
    // it is the plug-in's name.
    auto gone = pluginTab ("My Gone Tab", identity);
    gone.midiAssignments = { "MIDI Ch: 2" };
    gone.bypassed = true;
    session.tabs.add (gone);

    juce::StringArray warnings;
    core.restoreSessionState (session, warnings);

    EXPECT_EQ (warnings, juce::StringArray { "Could not locate plugin for tab: Gone Synth" });
    ASSERT_EQ (core.getNumTabs(), 2);
    EXPECT_TRUE (core.isProblemTab (1));
    EXPECT_TRUE (core.isMissingPluginTab (1));
    EXPECT_FALSE (core.isFailedLoadTab (1));
    EXPECT_EQ (core.getTab (1)->tabName, "Gone Synth");
    EXPECT_EQ (core.getProblemMessage (1),
               "This plugin is missing and could not be restored.\n\n"
               "Plugin: Nowhere Audio - Gone Synth\n"
               "Saved path: /nowhere/at/all/Gone Synth.vst3\n\n"
               "Use the button above or File > Locate Missing Plugins... to locate the plugin.");
    // The tab list shows an instrument although nothing is loaded; the type comes from the saved
    // identity.
    EXPECT_EQ (core.getTabListModel().getEntry (1).type, 1);

    ASSERT_EQ (core.getMissingPlugins().size(), 1);
    const auto& record = core.getMissingPlugins()[0];
    // The plain tab comes first, so the record must point at 1, the place in the restored list,
    // for a later search to repair the right tab.
    EXPECT_EQ (record.tabIndex, 1);
    EXPECT_EQ (record.pluginName, "Gone Synth");
    EXPECT_EQ (record.pluginPath, identity.pluginPath);
    EXPECT_EQ (record.pluginState, identity.pluginState);
    EXPECT_TRUE (record.isInstrument);

    // Captures from the problem tab alone. Path, state and all other compared fields must equal
    // what went in, along with the bypass and the MIDI channel, so the user can save before the
    // plug-in is found again.
    const auto again = core.buildSessionState();
    ASSERT_EQ (again.tabs.size(), 2);
    EXPECT_TRUE (again.tabs[1].hasPlugin);
    EXPECT_EQ (again.tabs[1].type, 1);
    EXPECT_TRUE (again.tabs[1].bypassed);
    EXPECT_EQ (again.tabs[1].midiAssignments, juce::StringArray { "MIDI Ch: 2" });
    EXPECT_TRUE (sameIdentity (again.tabs[1].identity, identity));

    // The next restore starts a fresh list.
    core.restoreSessionState ({}, warnings);
    EXPECT_TRUE (core.getMissingPlugins().isEmpty());
}

TEST_F (SessionRestore, QuarantinedPluginsAreSkippedWithoutAMarker)
{
    PluginCore core;
    // No file exists at this path. The quarantine is asked before the file is looked for, which is
    // why the tab ends as a failed load and the list of missing plug-ins stays empty.
    const auto identity = identityAt ("/nowhere/Q.vst3", "Quarry");
    core.quarantinePlugin (identity, "Tested reason");

    SessionState session;
    session.tabs.add (pluginTab ("Q Tab", identity));

    juce::StringArray warnings;
    core.restoreSessionState (session, warnings);

    // The text names the tab's plug-in, then maker and name in brackets, then the reason given to
    // quarantinePlugin.
    EXPECT_EQ (warnings, juce::StringArray { "Skipped quarantined plugin for tab: Quarry (Nowhere Audio - Quarry): Tested reason" });
    EXPECT_TRUE (core.isFailedLoadTab (0));
    EXPECT_EQ (core.getProblemMessage (0),
               "This plugin was skipped because it is quarantined for this session.\n\n"
               "Plugin: Nowhere Audio - Quarry\n"
               "Reason: Tested reason\n\n"
               "The plugin was not loaded to protect the preset restore process. Use Replace Plugin or reload the "
               "preset after restarting Selvaran to try again.");
    EXPECT_EQ (core.getTab (0)->slotModel->getPluginPath(), "/nowhere/Q.vst3");
    EXPECT_EQ (core.getTab (0)->slotModel->getErrorText(), "Quarantined: Tested reason");
    EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
    EXPECT_TRUE (core.getMissingPlugins().isEmpty());
}

// A marker left behind names the plug-in that took the last restore down:
// every tab of it is skipped, and the marker is gone afterwards.
TEST_F (SessionRestore, AnInterruptedLoadQuarantinesItsPluginForTheWholeRestore)
{
    const auto identity = identityAt ("/nowhere/Crashy.vst3", "Crashy");
    // The engine that wrote it stays: it would delete its own marker.
    PluginCore crashed;
    // Stands in for a run that died while loading: the marker is written and nothing takes it
    // away. Its file is the same for every core, so the second one finds it.
    crashed.writePluginLoadMarker (identity, 1);
    ASSERT_TRUE (PluginCore::getPluginLoadMarkerFile().existsAsFile());

    PluginCore core;
    SessionState session;
    session.tabs.add (pluginTab ("A", identity));
    session.tabs.add (pluginTab ("B", identity));

    juce::StringArray warnings;
    core.restoreSessionState (session, warnings);

    // One warning for putting the plug-in in quarantine and one for each of the two tabs skipped
    // because of it.
    ASSERT_EQ (warnings.size(), 3) << warnings.joinIntoString ("\n");
    EXPECT_EQ (warnings[0], "Quarantined plugin after previous interrupted load/restore: Nowhere Audio - Crashy");
    EXPECT_TRUE (warnings[1].startsWith ("Skipped quarantined plugin for tab: Crashy (Nowhere Audio - Crashy): "
                                         "Previous plugin load/restore did not complete")) << warnings[1];
    EXPECT_TRUE (warnings[2].startsWith ("Skipped quarantined plugin for tab: Crashy")) << warnings[2];
    EXPECT_TRUE (core.isFailedLoadTab (0));
    EXPECT_TRUE (core.isFailedLoadTab (1));
    EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
}

// A file that is there but cannot be scanned fails the first tab and
// quarantines the plug-in, so the second tab of it is skipped.
TEST_F (SessionRestore, APluginThatFailsInOneTabIsSkippedInTheNext)
{
    // An empty folder with the bundle's name. It exists, so the plug-in is not reported as
    // missing, but there is nothing in it to scan.
    const auto bundle = folder.get().getChildFile ("Broken.vst3");
    ASSERT_TRUE (bundle.createDirectory().wasOk());
    auto identity = identityAt (bundle.getFullPathName(), "Broken");

    PluginCore core;
    SessionState session;
    session.tabs.add (pluginTab ("first", identity));
    session.tabs.add (pluginTab ("second", identity));

    juce::StringArray warnings;
    core.restoreSessionState (session, warnings);

    ASSERT_EQ (warnings.size(), 2) << warnings.joinIntoString ("\n");
    EXPECT_EQ (warnings[0], "Failed to load plugin for tab: Broken (quarantined for this session)");
    // Only the start is compared, since the rest of the reason is the scanner's own text.
    EXPECT_TRUE (warnings[1].startsWith ("Skipped quarantined plugin for tab: Broken (Nowhere Audio - Broken): Plugin scan failed: "))
        << warnings[1];
    EXPECT_TRUE (core.getProblemMessage (0).startsWith ("This plugin file was found, but Selvaran could not load it.\n\n"
                                                        "Plugin: Nowhere Audio - Broken\nReason: "));
    EXPECT_TRUE (core.getProblemMessage (0).endsWith ("\n\nThe plugin has been quarantined for this session so preset "
                                                      "restore will not keep retrying it. You can replace it manually "
                                                      "using the load button below."));
    EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());

    // Both tabs still save the plug-in they should hold.
    const auto again = core.buildSessionState();
    for (const auto& tab : again.tabs)
        EXPECT_TRUE (sameIdentity (tab.identity, identity));
}

TEST_F (SessionRestore, ResetLeavesOneEmptyTabAndKeepsTheQuarantine)
{
    PluginCore core;
    const auto identity = identityAt ("/nowhere/Kept.vst3", "Kept");
    core.quarantinePlugin (identity, "kept");
    TestHelpers::placeInSelectedTab (core, makeRestoredFake ("One", false));
    core.addTab ("Second");
    core.setSavedWindowSize (1000, 700);
    // Put in separately from the report text below, so the reset has to clear both.
    core.keepRestoreWarningsForReport ({ "Could not locate plugin for tab: Kept" });
    core.setPresetLoadReport ("report", true);

    core.resetSession();

    ASSERT_EQ (core.getNumTabs(), 1);
    EXPECT_EQ (core.getTab (0)->tabName, "Empty");
    EXPECT_EQ (core.getTab (0)->instance, nullptr);
    EXPECT_FALSE (core.hasSavedWindowBounds());
    // 800 is the width given when no size is saved; the 1000 set above must not shine through.
    EXPECT_EQ (core.getSavedWindowWidth(), 800);
    EXPECT_EQ (core.getStatusText(), "Ready");
    EXPECT_FALSE (core.hasPresetLoadReport());
    EXPECT_TRUE (core.getRestoreWarningsForReport().isEmpty()) << "a new session's report would carry them";
    EXPECT_FALSE (core.isSessionModified());
    // The quarantine lasts for the run and not for the session, so a new session must not try the
    // bad plug-in again.
    EXPECT_TRUE (core.isPluginQuarantined (identity));
}

TEST_F (SessionRestore, SelectedPluginStateIsNeverHandedToAFaultedInstance)
{
    PluginCore core;
    auto fake = makeRestoredFake ("Thrower", false, FakePluginInstance::throwing());
    auto* thrower = fake.get();
    TestHelpers::placeInSelectedTab (core, std::move (fake));

    const int value = 9;
    // A size of zero and missing data are both refused before anything reaches the instance. The
    // healthy instance then takes the four bytes of the int.
    EXPECT_FALSE (core.setSelectedPluginState (&value, 0));
    EXPECT_FALSE (core.setSelectedPluginState (nullptr, 4));
    EXPECT_TRUE (core.setSelectedPluginState (&value, sizeof (value)));
    EXPECT_EQ (thrower->stateValue, 9);

    core.prepareToPlay (48000.0, 256);
    runRestoredBlock (core);
    ASSERT_TRUE (core.isTabFaulted (0));
    const auto calls = thrower->callsAfterFault.load();

    // After the fault the same valid bytes are refused. Reading still works, because the tab
    // answers with the state it kept from the successful set, and the call count shows that the
    // instance was left alone.
    EXPECT_FALSE (core.setSelectedPluginState (&value, sizeof (value)));
    juce::MemoryBlock state;
    core.getSelectedPluginState (state);
    EXPECT_EQ (state, juce::MemoryBlock (&value, sizeof (value)));
    EXPECT_EQ (thrower->callsAfterFault.load(), calls);
    core.releaseResources();
}
