// The session restorer on a tab list of its own, with an engine that only
// pretends to scan and load: what plays while a session is restored, what
// the load marker covers, and what a plug-in that cannot come back leaves.
#include "support/FakePluginInstance.h"
#include "support/ScopedModuleFolder.h"

#include "engine/DebugLog.h"
#include "engine/SafeXml.h"
#include "engine/SessionRestorer.h"

#include <gtest/gtest.h>

namespace
{
    // Joins a list into one std::string, so that a failed comparison prints both lists in full and
    // a wrong order is seen at once.
    std::string lines (const juce::StringArray& texts)
    {
        return texts.joinIntoString ("\n").toStdString();
    }

    // The bytes of one int in JUCE's Base64 form, which the fake reads back into its stateValue.
    juce::String restorerStateText (int value)
    {
        return juce::MemoryBlock (&value, sizeof (value)).toBase64Encoding();
    }

    // Plug-in files are found by their path; scanning a file gives one
    // description named after it, and loading one puts a fake in the
    // selected tab. Every call is noted in order.
    struct Rig : SessionRestorer::Engine
    {
        // Members are built in the order they are declared. The macro bank takes the tab list and
        // the restorer takes all three before it, so restorer has to stay below them.
        TabList tabs { {} };
        RestoreGuard guard;
        MacroBank macros { tabs.getTabs(), [] {} };
        // The rig hands itself over as the engine while it is still being built: the members below
        // do not exist yet, so the restorer's constructor must not call back into it.
        SessionRestorer restorer { tabs, guard, macros, *this };

        // Scans, loads and disposals are written here; the other overrides leave no entry.
        juce::StringArray calls;
        // File names without extension. The first list fails in the scan, the second passes it and
        // fails when the instance is made.
        juce::StringArray unscannable, uncreatable;
        // Hooks that let a test look at the tabs and the marker in the middle of a restore. An
        // empty one is skipped.
        std::function<void (const juce::PluginDescription&)> duringLoad;
        std::function<void (const juce::String&)> duringStateSet;
        juce::String status;

        bool scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types,
                             juce::String& error) override
        {
            const auto name = juce::File (path).getFileNameWithoutExtension();
            // Noted before the outcome is known, so failed attempts appear in the list as well.
            calls.add ("scan " + name);

            if (unscannable.contains (name))
            {
                error = "unreadable";
                return false;
            }

            // The array owns the description from here on.
            auto* description = types.add (new juce::PluginDescription());
            description->name = name;
            description->fileOrIdentifier = path;
            description->pluginFormatName = "VST3";
            return true;
        }

        bool loadPluginIntoSelectedTab (const juce::PluginDescription& description) override
        {
            calls.add ("load " + description.name);
            // Runs before the instance exists, so a test sees the state in which a real plug-in
            // would be created.
            if (duringLoad)
                duringLoad (description);

            auto* tab = tabs.getSelected();
            if (uncreatable.contains (description.name))
            {
                // The failure reason travels through the slot model, not the return value. The
                // restorer turns it into "Plugin instantiation failed: no instance".
                tab->slotModel->setErrorText ("no instance");
                return false;
            }

            auto fake = std::make_unique<FakePluginInstance> (FakePluginInstance::Options { description.name });
            // The name is copied because the state is set after this call has returned, when the
            // description may be gone.
            fake->onSetState = [this, name = description.name] { if (duringStateSet) duringStateSet (name); };
            tab->instance = std::move (fake);
            tab->keptDescription = description;
            tab->slotModel->setLoaded (true);
            tab->slotModel->setPluginName (description.name);
            return true;
        }

        void addTab (const juce::String& name) override     { tabs.add (name, 64); }
        void unloadSelectedTab() override                   { tabs.getSelected()->instance.reset(); }
        void detachListener (TabSlot&) override             {}
        void disposeTabInstance (TabSlot& tab, const juce::String& context) override
        {
            calls.add ("dispose " + context);
            tab.instance.reset();
        }

        // The pointer map calls all report that nothing was found, so maps play no part in these
        // restores.
        bool loadSelectedPointerMap (int) override                          { return false; }
        juce::File resolveSelectedPointerMapFile (int) const override       { return {}; }
        juce::Array<juce::File> findMatchingPointerMaps (int) const override { return {}; }
        void setStatusText (const juce::String& text) override             { status = text; }

        // Gives null for an index without a tab, for an empty tab and for an instance that is not
        // a fake.
        FakePluginInstance* fakeIn (int index) const
        {
            auto* tab = tabs[index];
            return tab != nullptr ? dynamic_cast<FakePluginInstance*> (tab->instance.get()) : nullptr;
        }
    };

    class SessionRestorerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            PluginQuarantine::clearSharedEntriesForTesting();
            clearDebugLog();
        }

        // The path is always filled in, but the file is written only when fileExists is set. Any
        // text will do as content, since the rig scans by name alone.
        TabState pluginTab (const juce::String& name, bool fileExists)
        {
            const auto file = folder.get().getChildFile ("Plugins").getChildFile (name + ".vst3");
            if (fileExists)
            {
                file.getParentDirectory().createDirectory();
                file.replaceWithText ("plug-in");
            }

            TabState tab;
            tab.tabName = name;
            tab.hasPlugin = true;
            tab.identity.pluginName = name;
            tab.identity.pluginPath = file.getFullPathName();
            tab.identity.pluginFormatName = "VST3";
            return tab;
        }

        TestHelpers::ScopedModuleFolder folder;
    };
}

TEST_F (SessionRestorerTest, TheOldTabsPlayUntilTheNewOnesAreInAndEachLoadIsCoveredByTheMarker)
{
    Rig rig;
    rig.addTab ("Old");
    // The old tab needs an instance of its own, so that its disposal can be placed in the order of
    // calls.
    rig.tabs.getSelected()->instance = std::make_unique<FakePluginInstance> (FakePluginInstance::Options { "Old" });
    // Must give way to the 900 by 700 that comes with the session.
    rig.restorer.setSavedWindowSize (300, 200);

    SessionState session;
    auto pad = pluginTab ("Pad", true);
    pad.identity.pluginState = restorerStateText (7);
    pad.hasSavedWindowBounds = true;
    pad.savedWindowWidth = 900;
    pad.savedWindowHeight = 700;
    session.tabs.add (pad);
    session.tabs.add (pluginTab ("Bass", true));
    session.selectedTabIndex = 1;

    juce::StringArray seenDuringLoads;
    rig.duringLoad = [&] (const juce::PluginDescription& description)
    {
        // Looks at the list the audio side works through, not at the one being filled. While a
        // load runs it must still be the single old tab.
        const auto& playing = *rig.tabs.getProcessedTabs();
        const auto marker = SafeXml::parseFile (RestoreGuard::getLoadMarkerFile());
        seenDuringLoads.add (description.name + ": playing "
                             + (playing.size() == 1 && playing[0]->tabName == "Old" ? "old" : "other")
                             + ", marker " + (marker != nullptr ? marker->getStringAttribute ("pluginName") : "none"));
    };

    // The state set is covered too, by the same plug-in's marker.
    rig.duringStateSet = [&] (const juce::String& name)
    {
        const auto marker = SafeXml::parseFile (RestoreGuard::getLoadMarkerFile());
        seenDuringLoads.add (name + " state: marker " + (marker != nullptr ? marker->getStringAttribute ("pluginName") : "none"));
    };

    juce::StringArray warnings { "left from before" };
    rig.restorer.restoreSessionState (session, warnings);

    // Bass has no saved state, so it has a load entry but no state entry. Pad's marker must last
    // from its load until its state is set.
    EXPECT_EQ (lines (seenDuringLoads), lines ({ "Pad: playing old, marker Pad", "Pad state: marker Pad",
                                                 "Bass: playing old, marker Bass" }));
    // Disposal comes after both loads. The 0 in its text counts in the old list, not in the new
    // one.
    EXPECT_EQ (lines (rig.calls), lines ({ "scan Pad", "load Pad", "scan Bass", "load Bass", "dispose Preset restore tab 0" }))
        << "the old tab goes last";
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
    EXPECT_FALSE (RestoreGuard::getLoadMarkerFile().exists());

    // The swap is over: what is processed is again the live list, and no retired tabs are left.
    EXPECT_EQ (rig.tabs.getProcessedTabs(), &rig.tabs.getTabs());
    EXPECT_TRUE (rig.tabs.getRetiredTabs().isEmpty());
    ASSERT_EQ (rig.tabs.size(), 2);
    EXPECT_EQ (rig.tabs.getSelectedIndex(), 1);
    ASSERT_NE (rig.fakeIn (0), nullptr);
    EXPECT_EQ (rig.fakeIn (0)->stateValue, 7);
    EXPECT_EQ (rig.tabs.getModel().getLabel (1), "Bass");
    EXPECT_EQ (rig.restorer.getSavedWindowWidth(), 900);
    EXPECT_EQ (rig.restorer.getSavedWindowHeight(), 700);
}

TEST_F (SessionRestorerTest, APluginThatCannotComeBackLeavesAProblemTabAndTheRestoreGoesOn)
{
    Rig rig;
    rig.unscannable.add ("Garbled");
    rig.uncreatable.add ("Broken");

    SessionState session;
    session.tabs.add (pluginTab ("Gone", false));
    session.tabs.add (pluginTab ("Garbled", true));
    session.tabs.add (pluginTab ("Broken", true));
    // The same plug-in a second time. The first failure puts it in quarantine, so this tab must
    // cause neither a scan nor a load.
    session.tabs.add (pluginTab ("Broken", true));
    session.tabs.add (pluginTab ("Fine", true));

    juce::StringArray warnings;
    rig.restorer.restoreSessionState (session, warnings);

    // Gone has no entry at all, and Broken is scanned and loaded once for its two tabs. Fine, the
    // last one, shows that four failures before it do not stop the restore.
    EXPECT_EQ (lines (rig.calls), lines ({ "scan Garbled", "scan Broken", "load Broken", "scan Fine", "load Fine" }))
        << "nothing is looked for in a missing file, nor in one quarantined by this restore";
    EXPECT_EQ (lines (warnings), lines ({
        "Could not locate plugin for tab: Gone",
        "Failed to load plugin for tab: Garbled (quarantined for this session)",
        "Failed to load plugin for tab: Broken (quarantined for this session)",
        "Skipped quarantined plugin for tab: Broken (Broken): Plugin instantiation failed: no instance" }));
    EXPECT_FALSE (RestoreGuard::getLoadMarkerFile().exists()) << "a failed load takes its marker away";

    // One row for each way to fail: no file, a failed scan, a failed load and a skip by
    // quarantine. A problem tab is either missing or failed, never both, so one flag covers the
    // pair.
    struct Expected { int index; bool missing; juce::String slotError; };
    const Expected problems[] = {
        { 0, true, {} },
        { 1, false, "unreadable" },
        { 2, false, "no instance" },
        { 3, false, "Quarantined: Plugin instantiation failed: no instance" },
    };

    for (const auto& p : problems)
    {
        SCOPED_TRACE (p.index);
        const auto& tab = *rig.tabs[p.index];
        EXPECT_TRUE (tab.problem.isProblem);
        EXPECT_EQ (tab.problem.isMissingPlugin, p.missing);
        EXPECT_EQ (tab.problem.isLoadFailed, ! p.missing);
        EXPECT_EQ (tab.problem.identity.pluginPath, session.tabs[p.index].identity.pluginPath) << "kept for the next save";
        EXPECT_EQ (tab.slotModel->getErrorText(), p.slotError);
        EXPECT_EQ (tab.instance, nullptr);
    }

    ASSERT_EQ (rig.guard.getMissingPlugins().size(), 1);
    EXPECT_EQ (rig.guard.getMissingPlugins()[0].tabIndex, 0);

    juce::String reason;
    // The reason is stored with the stage that failed in front, followed by the text the scan
    // gave.
    EXPECT_TRUE (rig.guard.isQuarantined (session.tabs[1].identity, &reason));
    EXPECT_EQ (reason, "Plugin scan failed: unreadable");
    EXPECT_FALSE (rig.guard.isQuarantined (session.tabs[0].identity)) << "a missing file is not a failed load";

    EXPECT_FALSE (rig.tabs[4]->problem.isProblem);
    EXPECT_NE (rig.fakeIn (4), nullptr);
}
