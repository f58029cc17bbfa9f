// Sessions of real plug-ins saved and restored: through a preset file,
// through the processor's state chunk and through our own VST3 bundle as a
// host loads it; plus the restore's handling of state texts, pointer maps
// and a plug-in that crashes while its state is restored.

#include "engine/Base64Text.h"
#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "engine/PresetFile.h"
#include "engine/StateChunk.h"
#include "support/ChildProcess.h"
#include "support/ScopedModuleFolder.h"
#include "support/SystemPluginPaths.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace
{
    using SystemPluginPaths::amsynthPath;
    using SystemPluginPaths::zamCompPath;
    using SystemPluginPaths::karsPath;

    // Adds a tab and loads the file into it. The load goes to the selected tab, so this relies on
    // `addTab` leaving the new tab selected. The engine lock covers just the adding and is
    // released at the inner brace, before the load starts.
    bool loadInto (PluginCore& core, const juce::String& tabName, const juce::String& path)
    {
        {
            const TestHelpers::ScopedEngineLock lock (core);
            core.addTab (tabName);
        }
        return core.loadPluginFileIntoSelectedTab (path);
    }

    // VST3 plug-ins mark what a host may set (outputs and read-only values
    // are not); VST2 has no such mark worth trusting, and every parameter is
    // one the host can set.
    bool isSettable (const juce::AudioPluginInstance& instance, const juce::AudioProcessorParameter& parameter)
    {
        // The comparison is with the whole name, so "VST3" does not match "VST" and falls through
        // to the automatable check.
        return instance.getPluginDescription().pluginFormatName == "VST" || parameter.isAutomatable();
    }

    // What a user can change of a tab and expects back.
    struct SessionTabPicture
    {
        juce::String tabName;
        bool bypassed = false;
        juce::StringArray assignments;
        juce::String pluginName;
        juce::Array<float> values; // settable parameters only
        // Runs parallel to `values`: entry n here names the parameter whose value is entry n
        // there.
        juce::StringArray parameterNames;
        juce::Array<juce::Point<float>> jumpPoints;
    };

    // Takes a copy of what the tabs hold at the time of the call, so two cores can be compared
    // after either has changed or gone. Parameter values are the normalised 0 to 1 ones. The order
    // of the result is the tab order.
    std::vector<SessionTabPicture> sessionPicture (const PluginCore& core)
    {
        std::vector<SessionTabPicture> result;

        for (int i = 0; i < core.getNumTabs(); ++i)
        {
            const auto* tab = core.getTab (i);
            SessionTabPicture p;
            p.tabName = tab->tabName;
            p.bypassed = tab->bypassed.load();
            p.assignments = tab->midiAssignments;
            p.jumpPoints = tab->pointer.jumpPoints;

            // A tab without a plug-in still gets its entry, with an empty name and no values, so
            // that the indices keep matching the tabs.
            if (tab->instance != nullptr)
            {
                p.pluginName = tab->instance->getName();

                for (auto* parameter : tab->instance->getParameters())
                {
                    if (! isSettable (*tab->instance, *parameter))
                        continue;

                    // Value and name are added together, after the skip above; adding one without
                    // the other would shift the pairing for the rest of the tab.
                    p.values.add (parameter->getValue());
                    p.parameterNames.add (parameter->getName (64));
                }
            }

            result.push_back (p);
        }

        return result;
    }

    // Compares two pictures tab by tab. The fatal checks leave only this helper, not the test that
    // called it, so a caller goes on with its later checks after a mismatch.
    void expectSamePictures (const std::vector<SessionTabPicture>& expected, const std::vector<SessionTabPicture>& actual)
    {
        // Must be fatal: the loop below indexes `actual` with positions taken from `expected`.
        ASSERT_EQ (expected.size(), actual.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE ("tab " + std::to_string (i));
            const auto& e = expected[i];
            const auto& a = actual[i];
            EXPECT_EQ (a.tabName, e.tabName);
            EXPECT_EQ (a.bypassed, e.bypassed);
            EXPECT_EQ (a.assignments, e.assignments);
            EXPECT_EQ (a.pluginName, e.pluginName);
            EXPECT_EQ (a.jumpPoints, e.jumpPoints);
            // Fatal and ahead of the values: equal name lists mean equally many values in the same
            // order, which the loop below counts on when it pairs them by index.
            ASSERT_EQ (a.parameterNames, e.parameterNames);

            // The values have been through the plug-in's own state format, so a small difference
            // is allowed; the names say which parameter strayed.
            for (int p = 0; p < e.values.size(); ++p)
                EXPECT_NEAR (a.values[p], e.values[p], 1.0e-4) << e.parameterNames[p];
        }
    }

    // amsynth, ZamComp and Kars with moved parameters, assignments, a
    // bypass and a pointer map.
    void buildSession (PluginCore& core)
    {
        core.buildMidiChannelChoices();
        // The first plug-in goes into the tab a new core already has, the other two into added
        // ones. That fixes the indices used below: 0 is amsynth, 1 is ZamComp, 2 is Kars.
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (amsynthPath));
        ASSERT_TRUE (loadInto (core, "Comp", zamCompPath));
        ASSERT_TRUE (loadInto (core, "Keys", karsPath));

        for (int t = 0; t < 3; ++t)
        {
            auto* instance = core.getTab (t)->instance.get();
            int moved = 0;

            for (auto* parameter : instance->getParameters())
            {
                // A program change would move the others again.
                if (! isSettable (*instance, *parameter) || parameter->getName (64).containsIgnoreCase ("program") || moved >= 12)
                    continue;

                // Spreads the values so that neighbouring parameters and the same position in
                // different tabs differ. The first parameter moved in tab 0 gets 0.137 and in tab
                // 1 0.347; the fifth in tab 2 comes to 0.685 + 0.42 = 1.105, which wraps to 0.105.
                // For a switch 0.137 then becomes 0, and the fourth value, 0.548, becomes 1.
                auto value = std::fmod (0.137f * (float) (moved + 1) + 0.21f * (float) t, 1.0f);

                // A switch holds only its ends; anything else is not what the plug-in keeps.
                if (parameter->isBoolean() || parameter->isDiscrete())
                    value = value < 0.5f ? 0.0f : 1.0f;
                parameter->setValueNotifyingHost (value);
                ++moved;
            }

            // Without this a plug-in offering nothing to move would let the round trip pass while
            // comparing defaults with defaults.
            ASSERT_GT (moved, 0) << t;
        }

        // Tabs 0 and 2 each give up "All" and take channels of their own, one and two of them,
        // while tab 1 is left alone. The three sets differ, so assignments restored to the wrong
        // tab would show.
        core.setMidiAssignment (0, "MIDI Ch: All", false);
        core.setMidiAssignment (0, "MIDI Ch: 2", true);
        core.setMidiAssignment (2, "MIDI Ch: All", false);
        core.setMidiAssignment (2, "MIDI Ch: 3", true);
        core.setMidiAssignment (2, "MIDI Ch: 4", true);
        core.setTabBypassed (0, true);

        // The fractions .5 and .25 are exact in binary, so the pictures can compare points for
        // equality, and a restore that rounded to whole numbers would be noticed.
        juce::Array<juce::Point<float>> points;
        points.add ({ 10.0f, 20.0f });
        points.add ({ 55.5f, 70.25f });
        core.setPointerJumpPoints (1, points);
        ASSERT_TRUE (core.savePointerMap (1, ""));
        // The middle tab, neither the first nor the last one loaded, so a restored selection of 1
        // has to come from the saved session.
        core.selectTab (1);
    }

    class SessionRoundTrip : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Quarantine entries are shared within the process, so one left by an earlier test
            // could keep a plug-in from loading in this one.
            PluginQuarantine::clearSharedEntriesForTesting();
            clearDebugLog();
        }

        // Googletest builds a new fixture for each test, so this member exists before `SetUp` runs
        // and goes after the test body. Files a test puts below it are not meant to outlive that
        // test.
        TestHelpers::ScopedModuleFolder folder;
    };
}

//==============================================================================
TEST_F (SessionRoundTrip, RealPluginsComeBackThroughAPresetFileAndThroughTheStateChunk)
{
    SVI_REQUIRE_PLUGINS (amsynthPath, zamCompPath, karsPath);

    SelvaranPluginProcessor source (SelvaranPluginProcessor::Variant::plugin);
    buildSession (source.getPluginCore());
    // A failed ASSERT in `buildSession` returns from that function only; without this check the
    // test would go on with a session that is half built.
    if (HasFatalFailure())
        return;

    // A VST3 component hears of parameter changes in its next process call.
    source.prepareToPlay (48000.0, 256);
    // These silent blocks have to run before the picture is taken and the state saved, or a VST3
    // plug-in's saved state could still hold the values from before the moves.
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        source.processBlock (audio, midi);
    }

    // Taken once, after the blocks; both restores below are measured against this same picture.
    const auto expected = sessionPicture (source.getPluginCore());

    // Through a preset file.
    const auto presetFile = folder.get().getChildFile ("Presets").getChildFile ("Three.xml");
    ASSERT_TRUE (presetFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (PresetFile::writePresetFile (source.getPluginCore().buildSessionState(), presetFile));

    {
        SelvaranPluginProcessor restored (SelvaranPluginProcessor::Variant::plugin);
        SessionState session;
        juce::StringArray warnings;
        ASSERT_TRUE (PresetFile::readPresetFile (presetFile, session, warnings));
        auto& core = restored.getPluginCore();
        // The array that collected the reader's warnings is passed on to the restore, so the
        // emptiness check below speaks for both steps.
        ASSERT_TRUE (core.restoreSessionState (session, warnings));
        EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
        EXPECT_EQ (core.getSelectedTabIndex(), 1);
        expectSamePictures (expected, sessionPicture (core));
        // The marker has to be gone after a restore that ended well: one left behind is taken by
        // the next restore as a sign of a crash, as the quarantine test further down shows.
        EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
    }

    // Through the state chunk, with the preset file remembered because it
    // lies inside the presets folder.
    source.getPluginCore().getPresetFile() = presetFile;
    // The two switches are set to opposite values, so a chunk that mixed them up would fail the
    // checks below.
    source.setMidiThruEnabled (true);
    source.setSendGeneratedMidiToHost (false);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    SelvaranPluginProcessor restored (SelvaranPluginProcessor::Variant::plugin);
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto& core = restored.getPluginCore();
    expectSamePictures (expected, sessionPicture (core));
    EXPECT_EQ (core.getSelectedTabIndex(), 1);
    EXPECT_EQ (core.getPresetFile(), presetFile);
    EXPECT_TRUE (restored.getMidiThruEnabled());
    EXPECT_FALSE (restored.getSendGeneratedMidiToHost());
    // Restoring sets tabs, parameters and assignments, yet must not leave the session looking
    // edited. Dirty tracking is still held off when `setStateInformation` returns.
    EXPECT_FALSE (core.isSessionModified());
    EXPECT_TRUE (core.isDirtyTrackingSuppressed());
    EXPECT_EQ (restored.getRuntimeStats().setStateCalls.load(), 1);
}

// The state chunk as a DAW keeps it: our VST3 bundle, copied into a
// temporary folder and loaded through the framework's VST3 hosting, is given
// a session naming ZamComp and hands it back.
TEST_F (SessionRoundTrip, OurVst3BundleKeepsTheSessionAHostGivesIt)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    juce::MemoryBlock chunk;
    {
        // The maker lives in a block of its own, so only the chunk's bytes remain when the bundle
        // is loaded.
        SelvaranPluginProcessor maker (SelvaranPluginProcessor::Variant::plugin);
        auto& core = maker.getPluginCore();
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (zamCompPath));
        maker.getStateInformation (chunk);
    }

    // Declared before the instance and so destroyed after it, also when an ASSERT returns early:
    // the folder is not removed while the plug-in loaded from it is still alive.
    TestHelpers::TemporaryFolder bundleFolder;
    const auto copy = bundleFolder.get().getChildFile ("SelvaranInterface.vst3");
    ASSERT_TRUE (juce::File (SVI_OWN_VST3).copyDirectoryTo (copy));
    auto instance = TestHelpers::createRealInstance (copy.getFullPathName(), 48000.0, 256);
    ASSERT_NE (instance, nullptr);

    // The framework's VST3 host keeps the component's state as base-64 text
    // in an element of its own; what our component reads and writes is the chunk.
    juce::XmlElement given ("VST3PluginState");
    // `toBase64Encoding` writes the byte count, a dot and the digits. `fromBase64Encoding` below
    // reads that same form, so the chunk goes in and comes out by matching calls.
    given.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (given, hostState);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock back;
    instance->getStateInformation (back);
    // The state is already copied into `back`, and everything below works on those bytes alone.
    instance.reset();

    const auto returned = juce::AudioProcessor::getXmlFromBinary (back.getData(), (int) back.getSize());
    ASSERT_NE (returned, nullptr);
    const auto* component = returned->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock componentState;
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));

    StateChunkContents contents;
    // Unpacking takes two steps: the chunk gives its fields, and one of these holds the session as
    // text, which `decodeSession` turns into tabs. A failure in either is fatal, since the checks
    // after it read the first tab.
    ASSERT_TRUE (StateChunk::read (componentState.getData(), componentState.getSize(), contents));
    SessionState session;
    ASSERT_TRUE (StateChunk::decodeSession (contents.sessionDataXmlBase64, session));
    ASSERT_EQ (session.tabs.size(), 1);
    const auto& identity = session.tabs[0].identity;
    EXPECT_TRUE (session.tabs[0].hasPlugin);
    EXPECT_EQ (identity.pluginPath, juce::File (zamCompPath).getFullPathName());
    EXPECT_EQ (identity.pluginName, "ZamComp");
    EXPECT_EQ (identity.pluginFormatName, "VST3");
    EXPECT_TRUE (identity.pluginState.isNotEmpty());
}

// Loading and saving a preset whose plug-in is not on disk must write the
// plug-in back exactly as it was.
TEST_F (SessionRoundTrip, APresetWithAMissingPluginSavesItsPluginBackUnchanged)
{
    const auto original = folder.get().getChildFile ("original.xml");
    const auto resaved = folder.get().getChildFile ("resaved.xml");

    SessionState session;
    TabState tab;
    tab.tabName = "Lost Synth";
    tab.type = 1;
    tab.hasPlugin = true;
    tab.identity.pluginName = "Does Not Exist";
    tab.identity.pluginDescriptiveName = "Does Not Exist Synth";
    tab.identity.pluginPath = "/usr/lib/vst3/DoesNotExist.vst3";
    tab.identity.pluginPathRelative = "../../usr/lib/vst3/DoesNotExist.vst3";
    tab.identity.pluginPathDriveFlexible = "/usr/lib/vst3/DoesNotExist.vst3";
    // The count agrees with the digits: sixteen digits of six bits make 96 bits, which is 12
    // bytes. The text is well formed even though no plug-in ever receives it here.
    tab.identity.pluginState = "12.AAAAAAAAAAAAAAAA";
    tab.identity.pluginFormatName = "VST3";
    tab.identity.pluginFileOrIdentifier = "/usr/lib/vst3/DoesNotExist.vst3";
    // From here on come values that careless saving would alter: a negative id, a maker's name
    // with characters XML must escape, and a version with blanks at both ends that trimming would
    // remove.
    tab.identity.pluginUniqueId = -123456789;
    tab.identity.isInstrument = true;
    tab.identity.pluginManufacturer = "Gone & <Co>";
    tab.identity.pluginVersion = " 1.2.3 ";
    session.tabs.add (tab);
    ASSERT_TRUE (PresetFile::writePresetFile (session, original));

    PluginCore core;
    SessionState read;
    juce::StringArray warnings;
    ASSERT_TRUE (PresetFile::readPresetFile (original, read, warnings));
    // The return value is left aside; what counts here is the single warning and the state of the
    // tab.
    core.restoreSessionState (read, warnings);
    EXPECT_EQ (warnings, juce::StringArray { "Could not locate plugin for tab: Does Not Exist" });
    EXPECT_TRUE (core.isMissingPluginTab (0));
    EXPECT_EQ (core.getProblemMessage (0),
               "This plugin is missing and could not be restored.\n\n"
               "Plugin: Gone & <Co> - Does Not Exist\n"
               "Saved path: /usr/lib/vst3/DoesNotExist.vst3\n\n"
               "Use the button above or File > Locate Missing Plugins... to locate the plugin.");

    // The core has no plug-in to ask for its description or state, so what it writes can only come
    // from the identity it kept from the file.
    ASSERT_TRUE (PresetFile::writePresetFile (core.buildSessionState(), resaved));

    const auto before = juce::XmlDocument::parse (original);
    const auto after = juce::XmlDocument::parse (resaved);
    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);
    const auto* beforeTab = before->getChildByName ("Tab");
    const auto* afterTab = after->getChildByName ("Tab");
    ASSERT_NE (beforeTab, nullptr);
    ASSERT_NE (afterTab, nullptr);

    // Attributes are compared by name rather than the files as text, so their order and layout do
    // not matter. The presence check comes first because a missing attribute reads as an empty
    // string, which could pass for an empty original.
    for (const auto* name : { "type", "pluginName", "pluginDescriptiveName", "pluginPath", "pluginPathRelative",
                              "pluginPathDriveFlexible", "pluginState", "pluginFormatName", "pluginFileOrIdentifier",
                              "pluginUniqueId", "isInstrument", "pluginManufacturer", "pluginVersion" })
    {
        ASSERT_TRUE (afterTab->hasAttribute (name)) << name;
        EXPECT_EQ (afterTab->getStringAttribute (name), beforeTab->getStringAttribute (name)) << name;
    }
}

// State texts are outside input: whatever they say, the plug-in stays and
// the restore goes on.
TEST_F (SessionRoundTrip, StateTextsFromFilesAreCheckedBeforeAnyPluginSeesThem)
{
    PluginCore reference;
    ASSERT_TRUE (reference.loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));
    // A real identity and a real state, taken from a loaded effect. The cases change the state
    // text alone, so the plug-in itself loads each time.
    auto tabState = reference.buildTabState (0);
    ASSERT_TRUE (tabState.hasPlugin);
    EXPECT_EQ (tabState.tabName, "Empty");
    const auto validState = tabState.identity.pluginState;
    ASSERT_TRUE (validState.isNotEmpty());
    const auto pluginName = tabState.identity.pluginName.trim();
    ASSERT_TRUE (pluginName.isNotEmpty());

    struct Case
    {
        const char* name;
        juce::String state;
        juce::String warning;
    };

    const auto invalid = "Invalid plugin state data for tab: " + pluginName;
    // A state text is a byte count, a dot and digits of six bits each. Four digits hold 3 bytes,
    // so "8.AAAA" claims too many; eight hold 6, so "1.AAAAAAAA" claims too few. 4000000000 is
    // also beyond a signed 32-bit integer. "0." agrees with itself and passes the check, but
    // restores nothing and so earns the other warning. An empty text means no state was saved and
    // is no error.
    const Case cases[] = {
        { "empty text", "", {} },
        { "valid text", validState, {} },
        { "no dot", "AAAABBBB", invalid },
        { "negative count", "-1.AAAA", invalid },
        { "count far beyond the digits", "4000000000.AB", invalid },
        { "count beyond the digits", "8.AAAA", invalid },
        { "count below the digits", "1.AAAAAAAA", invalid },
        { "foreign digits", "3.AA/=", invalid },
        { "zero count", "0.", "Failed to restore plugin state for tab: " + pluginName },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tabState.identity.pluginState = c.state;
        SessionState session;
        session.tabs.add (tabState);

        PluginCore core;
        juce::StringArray warnings;
        core.restoreSessionState (session, warnings);

        if (c.warning.isEmpty())
            EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
        else
            EXPECT_EQ (warnings.joinIntoString ("\n").toStdString(), c.warning.toStdString());

        // The same outcome is expected in each case, bad text or good: the instance stays, the tab
        // is not marked as a problem, and no load marker is left.
        EXPECT_NE (core.getTab (0)->instance, nullptr);
        EXPECT_FALSE (core.isProblemTab (0));
        EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
    }
}

// The state warnings name the tab as the report's reader knows it: by its
// plug-in, not by the "Empty" every captured plug-in tab carries.
TEST_F (SessionRoundTrip, StateWarningsNameTheTabByItsPlugin)
{
    PluginCore reference;
    ASSERT_TRUE (reference.loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));
    const auto captured = reference.buildTabState (0);

    struct Case
    {
        const char* name;
        const char* pluginName;
        const char* descriptiveName;
        const char* tabName;
        const char* secondTab;
        const char* thirdTab;
    };

    // The rows walk down the fallbacks: plug-in name, descriptive name, tab name, each trimmed and
    // passed over when blank, and last the tab's number. Numbers count from 1, so the tabs at
    // indices 1 and 2 are "Tab 2" and "Tab 3".
    const Case cases[] = {
        { "the plug-in's name, trimmed", "  Echo Box ", "Echo Box Deluxe", "Empty", "Echo Box", "Echo Box" },
        { "its descriptive name", " ", " Echo Box Deluxe ", "Empty", "Echo Box Deluxe", "Echo Box Deluxe" },
        { "the tab's name", "", "", " Drums ", "Drums", "Drums" },
        { "the tab's number", "", "", "  ", "Tab 2", "Tab 3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tabState = captured;
        tabState.identity.pluginName = c.pluginName;
        tabState.identity.pluginDescriptiveName = c.descriptiveName;
        tabState.tabName = c.tabName;

        SessionState session;
        // An empty tab in front causes no warning of its own and moves the two faulty ones to
        // indices 1 and 2.
        session.tabs.add (TabState {});
        auto bad = tabState;
        // One text without a dot and one with a zero count, so that both kinds of warning are made
        // to name their tab.
        bad.identity.pluginState = "AAAABBBB";
        session.tabs.add (bad);
        auto zero = tabState;
        zero.identity.pluginState = "0.";
        session.tabs.add (zero);

        PluginCore core;
        juce::StringArray warnings;
        core.restoreSessionState (session, warnings);

        // The warnings come in tab order, one for each faulty tab and none for the empty one.
        EXPECT_EQ (warnings.joinIntoString ("\n").toStdString(),
                   "Invalid plugin state data for tab: " + std::string (c.secondTab) + "\n"
                   + "Failed to restore plugin state for tab: " + c.thirdTab);
    }
}

namespace
{
    // ZamComp's description, and a map for it with one jump point.
    void zamCompAndAMap (juce::PluginDescription& description, std::unique_ptr<juce::XmlElement>& document)
    {
        PluginCore scanner;
        juce::OwnedArray<juce::PluginDescription> types;
        juce::String error;
        ASSERT_TRUE (scanner.scanPluginFile (zamCompPath, types, error)) << error;
        // A copy, because the scanned descriptions belong to `types` and go with it at the end of
        // this function. The ASSERT above leaves only this helper, which is why callers wrap it in
        // `ASSERT_NO_FATAL_FAILURE`.
        description = *types.getFirst();

        juce::Array<juce::Point<float>> points;
        points.add ({ 1.0f, 2.0f });
        document = PointerMapStore::createDocument (description, {}, points, {});
    }
}

// Where the saved map selection went, and what the restore says of it.
TEST_F (SessionRoundTrip, PointerMapSelectionsThatMovedOrWentAreReported)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    juce::PluginDescription description;
    std::unique_ptr<juce::XmlElement> document;
    ASSERT_NO_FATAL_FAILURE (zamCompAndAMap (description, document));

    const auto maps = PluginCore::getPointerMapsFolder();

    struct Case
    {
        const char* name;
        juce::StringArray files;
        const char* savedPath;
        const char* savedName;
        juce::String warning;
    };

    // The search goes from the saved relative path to the same file name elsewhere, then to
    // another map that fits the plug-in; only a hit at the saved path, or by name when no path was
    // saved, is silent. With two files of that name, A/Mine.xml is taken and the count 2 reported.
    // The separator row also differs in case, "sub" for "Sub", and has a second Mine.xml at the
    // top that must not be preferred.
    const Case cases[] = {
        { "not found", {}, "Mine.xml", "Mine",
          "External pointer map not found for tab: ZamComp | requested=Mine | saved relative path=Mine.xml" },
        { "not found, name only", {}, "", "Mine", "External pointer map not found for tab: ZamComp | requested=Mine" },
        { "moved into a sub-folder", { "Sub/Mine.xml" }, "Mine.xml", "Mine",
          "External pointer map moved for tab: ZamComp | requested=Mine | saved relative path=Mine.xml | loaded=Sub/Mine.xml" },
        { "moved, name duplicated", { "A/Mine.xml", "B/Mine.xml" }, "Mine.xml", "Mine",
          "External pointer map path changed and filename is duplicated for tab: ZamComp | requested=Mine | saved relative "
          "path=Mine.xml | loaded=A/Mine.xml | matching filenames=2" },
        { "another map instead", { "Other.xml" }, "Mine.xml", "Mine",
          "External pointer map fallback used for tab: ZamComp | requested=Mine | saved relative path=Mine.xml | loaded=Other.xml" },
        { "where it was", { "Mine.xml", "Other.xml" }, "Mine.xml", "Mine", {} },
        { "where it was, saved with the other system's separators", { "Sub/Deep/Mine.xml", "Mine.xml" },
          "sub\\Deep\\Mine.xml", "Mine", {} },
        { "name only, found", { "Mine.xml" }, "", "Mine", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts each case with an empty folder; a map left from the case before would be found
        // and change the outcome.
        maps.deleteRecursively();
        maps.createDirectory();

        for (const auto& relative : c.files)
        {
            const auto file = maps.getChildFile (relative);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            // All files hold the same document, so the search can tell them apart by place and
            // name only.
            ASSERT_TRUE (document->writeTo (file));
        }

        SessionState session;
        TabState tab;
        tab.tabName = "Comp";
        tab.hasPlugin = true;
        tab.identity = PluginCore::makeIdentity (description, {});
        tab.selectedGlobalPointerMapRelativePath = c.savedPath;
        tab.selectedGlobalPointerMapName = c.savedName;
        session.tabs.add (tab);

        PluginCore core;
        juce::StringArray warnings;
        core.restoreSessionState (session, warnings);
        ASSERT_NE (core.getTab (0)->instance, nullptr);

        if (c.warning.isEmpty())
            EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
        else
            EXPECT_EQ (warnings, juce::StringArray { c.warning });

        // Whatever was found is what the tab now uses.
        EXPECT_EQ (core.getPointerJumpPoints (0).size(), c.files.isEmpty() ? 0 : 1);
    }
}

// A restore reads the map folder once for all its tabs; the reading must
// serve each tab and go with the restore, so a map saved later is seen.
TEST_F (SessionRoundTrip, EveryRestoredTabFindsItsMapAndALaterMapIsSeenAtOnce)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    juce::PluginDescription description;
    std::unique_ptr<juce::XmlElement> document;
    ASSERT_NO_FATAL_FAILURE (zamCompAndAMap (description, document));
    const auto maps = PluginCore::getPointerMapsFolder();
    ASSERT_TRUE (document->writeTo (maps.getChildFile ("Mine.xml")));

    SessionState session;
    // Both tabs ask for the same file, so the second one shows that the first did not use up what
    // was read.
    for (const auto* name : { "Comp", "Comp 2" })
    {
        TabState tab;
        tab.tabName = name;
        tab.hasPlugin = true;
        tab.identity = PluginCore::makeIdentity (description, {});
        tab.selectedGlobalPointerMapRelativePath = "Mine.xml";
        tab.selectedGlobalPointerMapName = "Mine";
        session.tabs.add (tab);
    }

    PluginCore core;
    juce::StringArray warnings;
    core.restoreSessionState (session, warnings);
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

    for (int t = 0; t < 2; ++t)
    {
        ASSERT_NE (core.getTab (t)->instance, nullptr) << t;
        EXPECT_EQ (core.getPointerJumpPoints (t).size(), 1) << t;
    }

    // Written straight to disk, without telling the core. Only a new look at the folder can raise
    // the count from one map to two, and it is asked for through both calls, each with a different
    // tab.
    ASSERT_TRUE (document->writeTo (maps.getChildFile ("Later.xml")));
    EXPECT_EQ (core.getPointerMapChoices (1).size(), 2);
    EXPECT_EQ (core.findMatchingPointerMaps (0).size(), 2);
}

//==============================================================================
namespace
{
    // Shared by parent and child: the variable carries the folder's path, and the preset in that
    // folder carries the session.
    constexpr const char* restoreFolderVariable = "SVI_RESTORE_CRASH_FOLDER";
    constexpr const char* crashingPresetName = "crashing.xml";
}

// The child's part: restores the preset and dies inside the effect's
// setStateInformation.
TEST (RestoreCrashChild, DISABLED_RestoresThePresetAndCrashes)
{
    // Googletest leaves out DISABLED_ tests unless asked for them; if they are run without the
    // parent, the missing variable makes this one skip instead of crashing the whole run.
    const auto* folderPath = std::getenv (restoreFolderVariable);
    if (folderPath == nullptr)
        GTEST_SKIP() << "started by SessionRoundTrip.ACrashWhileRestoringQuarantinesThePluginNextTime only";

    TestHelpers::disableCoreFiles();
    const juce::File folder (folderPath);
    // The parent's own module folder, so the marker the child leaves behind is where the parent
    // looks for it.
    ModuleLocation::setModuleFolderForTesting (folder);

    SessionState session;
    juce::StringArray warnings;
    ASSERT_TRUE (PresetFile::readPresetFile (folder.getChildFile (crashingPresetName), session, warnings));

    PluginCore core;
    core.restoreSessionState (session, warnings);
    ADD_FAILURE() << "the restore did not crash";
}

// Works in three stages: save a session with a crashing effect in the middle, let a child process
// restore it and die, then restore the same session here. The child is needed because the crash
// takes its whole process down.
TEST_F (SessionRoundTrip, ACrashWhileRestoringQuarantinesThePluginNextTime)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    // A session whose effect was saved in its crash-on-restore mode, between
    // two plug-ins that behave.
    SessionState session;
    {
        PluginCore core;
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (zamCompPath));
        ASSERT_TRUE (loadInto (core, "Crasher", SVI_TEST_EFFECT_VST3));
        auto* effect = core.getTab (1)->instance.get();
        juce::AudioProcessorParameter* mode = nullptr;
        for (auto* parameter : effect->getParameters())
            if (parameter->getName (32) == "Mode")
                mode = parameter;
        ASSERT_NE (mode, nullptr);
        // The mode is set through its text, and the text is read back at once: if the effect did
        // not take it, the saved state would hold another mode and the child would not crash.
        mode->setValueNotifyingHost (mode->getValueForText ("Crash In SetState"));
        ASSERT_EQ (mode->getCurrentValueAsText(), "Crash In SetState");
        // A tab after the crashing one shows later on that a restore carries on past a skipped
        // plug-in.
        ASSERT_TRUE (loadInto (core, "Tail", SVI_TEST_SYNTH_VST3));
        session = core.buildSessionState();
    }
    ASSERT_TRUE (PresetFile::writePresetFile (session, folder.get().getChildFile (crashingPresetName)));

    const auto childTemp = folder.get().getChildFile ("tmp");
    ASSERT_TRUE (childTemp.createDirectory().wasOk());
    const auto child = TestHelpers::runThisBinaryAsChild ("RestoreCrashChild.*", folder.get().getChildFile ("child.txt"),
                                                          { juce::String (restoreFolderVariable) + "=" + folder.get().getFullPathName(),
                                                            "TMPDIR=" + childTemp.getFullPathName() });
    ASSERT_TRUE (child.started);
    ASSERT_TRUE (child.finished) << "the child hung\n" << child.output;
    // The child must have been killed by a signal. A normal exit, even one with failed tests,
    // means the crash never came.
    ASSERT_TRUE (WIFSIGNALED (child.status)) << "the child exited with " << WEXITSTATUS (child.status) << "\n" << child.output;
    // The child died before it could remove the marker, and this file is all that tells the next
    // restore which plug-in was being handled.
    ASSERT_TRUE (PluginCore::getPluginLoadMarkerFile().existsAsFile());

    PluginCore next;
    juce::StringArray warnings;
    next.restoreSessionState (session, warnings);

    const auto display = PluginCore::getPluginDisplayName (session.tabs[1].identity);
    // Two warnings are expected for one plug-in: the first when the leftover marker puts it in
    // quarantine, the second when its tab is reached and skipped. The marker is used up by this,
    // as the check below confirms.
    ASSERT_EQ (warnings.size(), 2) << warnings.joinIntoString ("\n");
    EXPECT_EQ (warnings[0], "Quarantined plugin after previous interrupted load/restore: " + display);
    EXPECT_TRUE (warnings[1].startsWith ("Skipped quarantined plugin for tab: " + session.tabs[1].identity.pluginName))
        << warnings[1];
    EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());

    // The skipped tab keeps its place, empty and marked as a failed load, and its neighbours on
    // both sides have their plug-ins.
    ASSERT_EQ (next.getNumTabs(), 3);
    EXPECT_NE (next.getTab (0)->instance, nullptr);
    EXPECT_EQ (next.getTab (1)->instance, nullptr);
    EXPECT_TRUE (next.isFailedLoadTab (1));
    EXPECT_NE (next.getTab (2)->instance, nullptr);
    // `SetUp` clears the shared entries only for this fixture; other tests in the process that
    // load the effect would otherwise find it quarantined.
    PluginQuarantine::clearSharedEntriesForTesting();
}
