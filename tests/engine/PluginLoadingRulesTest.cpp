// Plug-in loading without a real plug-in: the own-plug-in refusal, scan
// rejections, loads no format can serve, how an installed instance is sized,
// unloading and reloading in-process fakes.

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "support/FakePluginInstance.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
    // Passed to debugLogTexts, this prefix limits a comparison to the numbered load steps. Calls
    // without it compare or search the whole log, including the [Plugin] and [PluginQuarantine]
    // lines.
    constexpr const char* diagnostic = "[PluginLoadDiagnostic]";

    // The defaults describe a stereo effect that passes its input on at unity gain, so a test
    // names only what differs from that.
    std::unique_ptr<FakePluginInstance> makeLoadedFake (const juce::String& name, bool instrument = false,
                                                  int inputs = 2, int outputs = 2,
                                                  FakePluginInstance::ProcessFunction process = FakePluginInstance::gain (1.0f))
    {
        FakePluginInstance::Options options;
        options.name = name;
        options.isInstrument = instrument;
        options.inputs = inputs;
        options.outputs = outputs;
        return std::make_unique<FakePluginInstance> (options, std::move (process));
    }

    // The tab takes ownership. The reference returned is good only until the instance is deleted,
    // so after an unload a test has to know which way the instance went before it reads the fake
    // again.
    FakePluginInstance& place (PluginCore& core, std::unique_ptr<FakePluginInstance> fake)
    {
        auto& reference = *fake;
        TestHelpers::placeInSelectedTab (core, std::move (fake));
        return reference;
    }

    // One silent stereo block. Its 256 samples match the block size that the tests calling this
    // give to prepareToPlay.
    void runLoadedBlock (PluginCore& core)
    {
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        core.processBlock (audio, midi, nullptr);
    }

    // The expected form of a fake's saved state: the raw bytes of the int in JUCE's own Base64
    // text, which begins with the number of bytes and a dot.
    juce::String stateText (int value)
    {
        return juce::MemoryBlock (&value, sizeof (value)).toBase64Encoding();
    }

    // Both names are set to the same text. A test that needs them to differ overwrites
    // descriptiveName afterwards.
    juce::PluginDescription describe (const juce::String& name, const juce::String& format, const juce::String& file)
    {
        juce::PluginDescription description;
        description.name = name;
        description.descriptiveName = name;
        description.pluginFormatName = format;
        description.fileOrIdentifier = file;
        return description;
    }

    class PluginLoading : public testing::Test
    {
    protected:
        // gtest builds the fixture afresh for each test, so this exists before the test body
        // creates its first core.
        TestHelpers::ScopedModuleFolder folder;
    };
}

//==============================================================================
TEST (OwnPlugin, FileNamesThatNormaliseToTheProgramsName)
{
    struct Case { const char* path; bool own; };
    // Case, spaces and punctuation in the name do not count: " SELVARAN_interface!" comes down to
    // "selvaraninterface" and matches, while an added 2 or a lost letter does not. The extension
    // has to be vst3 in either case, and only the last part of the path is looked at, so a parent
    // folder with the program's name does not count.
    const Case cases[] = {
        { "/p/SelvaranInterface.vst3",      true },
        { "/p/selvaran-interface.VST3",     true },
        { "/p/Selvaran Interface.vst3",     true },
        { "/p/ SELVARAN_interface!.vst3",   true },
        { "/p/Selvaran.Interface.vst3",     true },
        { "/p/SelvaranInterface2.vst3",     false },
        { "/p/SelvaranInterfac.vst3",       false },
        { "/p/SelvaranInterface.so",        false },
        { "/p/SelvaranInterface.dll",       false },
        { "/p/SelvaranInterface",           false },
        { "/SelvaranInterface.vst3/Other.vst3", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (PluginCore::isOwnVst3File (juce::File (c.path)), c.own);
    }
}

TEST (OwnPlugin, DescriptionsThatNameTheProgram)
{
    struct Case { const char* name; const char* descriptive; const char* format; const char* file; bool own; };
    // Two things must hold. The plug-in counts as VST3 if either its format name or its file
    // extension says so, which is why "VST" with Other.vst3 is still refused. Then one name is
    // compared: name, else descriptiveName, else the file name. With both names empty,
    // "/p/Selvaran Interface.vst3" is judged by its file name.
    const Case cases[] = {
        { "SelvaranInterface",   "",                   "VST3", "/p/Other.vst3",             true },
        { "Selvaran Interface",  "Anything",           "vst3", "/p/Other.so",               true },
        { "",                    "selvaran-interface", "VST3", "/p/Other.vst3",             true },
        { "",                    "",                   "VST3", "/p/Selvaran Interface.vst3", true },
        { "SelvaranInterface",   "",                   "",     "/p/Other.VST3",             true },
        { "SelvaranInterface",   "",                   "VST",  "/p/Other.vst3",             true },
        // The first non-empty name decides.
        { "Other",               "SelvaranInterface",  "VST3", "/p/SelvaranInterface.vst3", false },
        { "",                    "Other",              "VST3", "/p/SelvaranInterface.vst3", false },
        // Only VST3 plug-ins are the program's own.
        { "SelvaranInterface",   "",                   "VST",  "/p/SelvaranInterface.so",   false },
        { "SelvaranInterface",   "",                   "",     "SelvaranInterface",         false },
        { "SelvaranInterface2",  "",                   "VST3", "/p/Other.vst3",             false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " / " + c.descriptive + " / " + c.format + " / " + c.file);
        auto description = describe (c.name, c.format, c.file);
        // Replaces the copy of the name that describe put there; otherwise an empty or different
        // descriptive name could not be tested.
        description.descriptiveName = c.descriptive;
        EXPECT_EQ (PluginCore::isOwnVst3Description (description), c.own);
    }
}

//==============================================================================
TEST_F (PluginLoading, ScanRejectsWhatIsNoPluginFile)
{
    const auto dir = folder.get();
    dir.getChildFile ("notes.txt").replaceWithText ("x");
    dir.getChildFile ("Bundle").createDirectory();
    // Created for real, so that this row cannot be turned away merely as a missing file and has to
    // meet the refusal of the program's own plug-in.
    dir.getChildFile ("Selvaran Interface.vst3").createDirectory();

    const auto ownPath = dir.getChildFile ("Selvaran Interface.vst3").getFullPathName();

    struct Case { juce::String path, error; juce::StringArray log; };
    // A relative or empty path is answered like a missing file. The program's own plug-in gets a
    // [Plugin] line in place of the numbered "scan rejected" line, and its error text is the
    // longer one with a blank line in it.
    const std::vector<Case> cases {
        { dir.getChildFile ("Missing.vst3").getFullPathName(), "Plugin file does not exist",
          { "[PluginLoadDiagnostic] 02 scan rejected | reason=Plugin file does not exist" } },
        { "Relative.vst3", "Plugin file does not exist",
          { "[PluginLoadDiagnostic] 02 scan rejected | reason=Plugin file does not exist" } },
        { "", "Plugin file does not exist",
          { "[PluginLoadDiagnostic] 02 scan rejected | reason=Plugin file does not exist" } },
        { dir.getChildFile ("notes.txt").getFullPathName(), "Unsupported plugin format",
          { "[PluginLoadDiagnostic] 02 scan rejected | reason=Unsupported plugin format" } },
        { dir.getChildFile ("Bundle").getFullPathName(), "Unsupported plugin format",
          { "[PluginLoadDiagnostic] 02 scan rejected | reason=Unsupported plugin format" } },
        { ownPath, "SelvaranInterface cannot host its own VST3 recursively.\n\nThe load request was blocked to prevent a crash.",
          { "[Plugin] blocked recursive SelvaranInterface VST3 scan | path=" + ownPath } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        clearDebugLog();
        PluginCore core;

        juce::OwnedArray<juce::PluginDescription> types;
        // The list and the error text start out filled, so the checks below show that a rejected
        // scan empties the one and overwrites the other instead of leaving old results to the
        // caller.
        types.add (new juce::PluginDescription());
        juce::String error { "left over" };

        EXPECT_FALSE (core.scanPluginFile (c.path, types, error));
        EXPECT_TRUE (types.isEmpty());
        EXPECT_EQ (error, c.error);

        auto expectedLog = c.log;
        // The begin line carries the path exactly as given and comes before the rejection, even
        // for an empty path.
        expectedLog.insert (0, "[PluginLoadDiagnostic] 01 scan begin | path=" + c.path);
        EXPECT_EQ (TestHelpers::debugLogTexts(), expectedLog);

        // No format was asked, so none had to be registered.
        EXPECT_EQ (core.getFormatManager().getNumFormats(), 0);
    }
}

TEST_F (PluginLoading, FormatsAreRegisteredOnceVst3First)
{
    PluginCore core;
    core.ensurePluginFormatsRegistered();
    // The second call must change nothing; if it registered again, the count below would be four.
    core.ensurePluginFormatsRegistered();

    auto& formats = core.getFormatManager();
    ASSERT_EQ (formats.getNumFormats(), 2);
    EXPECT_EQ (formats.getFormat (0)->getName(), "VST3");
    EXPECT_EQ (formats.getFormat (1)->getName(), "VST");
}

TEST_F (PluginLoading, DescriptionNamingTheProgramIsRefusedAndTheTabKeepsItsInstance)
{
    PluginCore core;
    std::atomic<bool> destroyed { false };
    auto& previous = place (core, makeLoadedFake ("Previous"));
    previous.destroyedFlag = &destroyed;
    clearDebugLog();

    // The file name alone would pass, as "Renamed" does not match. It is the name in the
    // description that gets this load refused.
    const auto description = describe ("Selvaran Interface", "VST3", "/elsewhere/Renamed.vst3");
    EXPECT_FALSE (core.loadPluginIntoSelectedTab (description));

    EXPECT_FALSE (destroyed.load());
    // The refusal comes before the unload step, so the instance in place is neither released nor
    // deleted and stays the same object.
    EXPECT_EQ (core.getTab (0)->instance.get(), &previous);
    EXPECT_EQ (previous.releaseCalls.load(), 0);

    const auto* slot = core.getSelectedSlotModel();
    EXPECT_TRUE (slot->isLoaded());
    // The slot is a mix at this point: still loaded with the previous instance, but already
    // showing the path and the error of the refused request.
    EXPECT_EQ (slot->getPluginPath(), "/elsewhere/Renamed.vst3");
    EXPECT_EQ (slot->getErrorText(),
               "SelvaranInterface cannot host its own VST3 recursively. The load request was blocked to prevent a crash.");
    EXPECT_EQ (core.getStatusText(), "Load blocked: recursive SelvaranInterface hosting is not allowed");

    // Compared without a prefix filter, so an unload step or any other extra line in the log would
    // fail the test.
    EXPECT_EQ (TestHelpers::debugLogTexts(),
               juce::StringArray ({ "[PluginLoadDiagnostic] 10 core load begin | name=Selvaran Interface | format=VST3 | path=/elsewhere/Renamed.vst3",
                                    "[Plugin] blocked recursive SelvaranInterface VST3 load | path=/elsewhere/Renamed.vst3" }));
}

TEST_F (PluginLoading, LoadNoFormatCanServeLeavesTheTabEmpty)
{
    struct Case { const char* name; const char* format; const char* file; };
    // Each row pairs a format with a file of the kind the other one takes, so no format accepts
    // the description and no module has to be opened.
    const Case cases[] = {
        { "VST3 description of a shared object", "VST3", "/p/Thing.so" },
        { "VST description of a bundle",         "VST",  "/p/Thing.vst3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        // The new tab becomes the selected one, so the fake and the failing load both go to index
        // 1 while the tab at index 0 stays empty throughout.
        core.addTab ("Second");
        std::atomic<bool> destroyed { false };
        auto& previous = place (core, makeLoadedFake ("Previous"));
        // From the load on, the reference to the fake dangles. The flag lives in the test and is
        // what tells of the deletion.
        previous.destroyedFlag = &destroyed;
        ASSERT_EQ (previous.releaseCalls.load(), 0);
        clearDebugLog();

        EXPECT_FALSE (core.loadPluginIntoSelectedTab (describe ("Thing", c.format, c.file)));

        // Unloaded before the creation was tried: released, then deleted.
        EXPECT_TRUE (destroyed.load());
        EXPECT_EQ (core.getTab (1)->instance, nullptr);
        EXPECT_EQ (core.getTab (0)->instance, nullptr);

        const auto* slot = core.getSelectedSlotModel();
        EXPECT_FALSE (slot->isLoaded());
        EXPECT_EQ (slot->getPluginName(), "");
        // The path of the failed request is kept although the name is empty and nothing is loaded.
        EXPECT_EQ (slot->getPluginPath(), c.file);
        EXPECT_EQ (slot->getErrorText(), "Unknown instantiation failure");
        EXPECT_EQ (core.getStatusText(), "Load failed: Unknown instantiation failure");

        core.refreshTabs();
        EXPECT_EQ (core.getTabListModel().getEntry (1).type, 0);

        // Step 22 follows directly on 13: the load ends before any prepare, channel query or
        // buffer step, so none of those may appear.
        const juce::StringArray expected { juce::String ("[PluginLoadDiagnostic] 10 core load begin | name=Thing | format=") + c.format + " | path=" + c.file,
                                           "[PluginLoadDiagnostic] 12 previous plugin unload begin",
                                           "[PluginLoadDiagnostic] 13 previous plugin unload returned",
                                           "[PluginLoadDiagnostic] 22 core load failed | reason=Unknown instantiation failure" };
        EXPECT_EQ (TestHelpers::debugLogTexts (diagnostic), expected);
    }
}

//==============================================================================
TEST_F (PluginLoading, InstalledInstanceIsPreparedClassifiedAndSized)
{
    struct Case { const char* name; bool instrument; int inputs, outputs; bool prepared; int channels; };
    // The channel count is the larger of inputs and outputs, but at least 2. So 0 in and 0 out
    // gives 2, 1 and 1 gives 2, 0 and 6 gives 6, and 6 and 2 gives 6.
    const Case cases[] = {
        { "no channels at all",   false, 0, 0, true,  2 },
        { "mono effect",          false, 1, 1, true,  2 },
        { "six outputs",          true,  0, 6, true,  6 },
        { "six inputs",           false, 6, 2, false, 6 },
        { "stereo instrument",    true,  0, 2, false, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        // Done before the instance is placed, so the install itself has to prepare it. In the
        // other rows playback has not been prepared and the instance must be left unprepared.
        if (c.prepared)
            core.prepareToPlay (48000.0, 300);
        clearDebugLog();

        auto& fake = place (core, makeLoadedFake ("Sized", c.instrument, c.inputs, c.outputs));
        const auto* tab = core.getTab (0);
        // Asked of the core instead of assumed to be 300, because the rows without prepareToPlay
        // get buffers as well and need a size of at least one sample.
        const auto samples = core.getMaxBlockSize();
        ASSERT_GE (samples, 1);

        EXPECT_EQ (fake.prepareCalls.load(), c.prepared ? 1 : 0);
        EXPECT_EQ (tab->type, c.instrument ? TabSlot::synth : TabSlot::fx);
        EXPECT_EQ (tab->audio.preparedChannels, c.channels);
        EXPECT_EQ (tab->audio.preparedMaxBlockSize, samples);
        EXPECT_EQ (tab->audio.workBuffer.getNumChannels(), c.channels);
        EXPECT_EQ (tab->audio.workBuffer.getNumSamples(), samples);
        // Only an effect gets a dry buffer, as wide as its work buffer. For an instrument it has
        // no channels.
        EXPECT_EQ (tab->audio.dryBuffer.getNumChannels(), c.instrument ? 0 : c.channels);
        EXPECT_FALSE (tab->faulted);
        EXPECT_TRUE (tab->slotModel->isLoaded());
        EXPECT_EQ (tab->slotModel->getPluginName(), "Sized");
        EXPECT_EQ (core.getStatusText(), "Plugin instantiated");
        // The load counts as a change to the session even though dirty tracking is suppressed once
        // the instance is in.
        EXPECT_TRUE (core.isSessionModified());
        EXPECT_TRUE (core.isDirtyTrackingSuppressed());

        const auto channels = juce::String (c.channels);
        // The log fixes the order of the install: prepare or skip, ask for the channels, allocate
        // the buffers from the answer, hand over the instance, attach the listener. The buffers
        // therefore have their size before the tab owns the instance.
        juce::StringArray expected;
        if (c.prepared)
            expected.addArray (juce::StringArray { "[PluginLoadDiagnostic] 30 prepareToPlay call begin", "[PluginLoadDiagnostic] 31 prepareToPlay call returned" });
        else
            expected.add ("[PluginLoadDiagnostic] 31 prepareToPlay skipped | playback not prepared");
        expected.addArray (juce::StringArray { "[PluginLoadDiagnostic] 40 channel query begin",
                             "[PluginLoadDiagnostic] 41 channel query returned | inputs=" + juce::String (c.inputs) + " | outputs=" + juce::String (c.outputs),
                             "[PluginLoadDiagnostic] 42 scratch buffer allocation begin | channels=" + channels + " | samples=" + juce::String (samples),
                             "[PluginLoadDiagnostic] 43 scratch buffer allocation returned",
                             "[PluginLoadDiagnostic] 50 instance ownership transfer begin",
                             "[PluginLoadDiagnostic] 51 instance ownership transfer returned",
                             "[PluginLoadDiagnostic] 52 listener attach begin",
                             "[PluginLoadDiagnostic] 53 listener attach returned" });
        EXPECT_EQ (TestHelpers::debugLogTexts (diagnostic), expected);

        // Unloading ends the suppression and empties the slot.
        core.unloadSelectedTab();
        EXPECT_FALSE (core.isDirtyTrackingSuppressed());
        EXPECT_FALSE (tab->slotModel->isLoaded());
        EXPECT_EQ (tab->slotModel->getPluginName(), "");
    }
}

//==============================================================================
TEST_F (PluginLoading, UnloadReleasesAHealthyInstanceAndAbandonsAFaultedOne)
{
    struct Case { const char* name; bool faulting; };
    const Case cases[] = { { "healthy", false }, { "faulted", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearDebugLog();
        std::atomic<bool> destroyed { false };
        PluginCore core;
        // The throwing process function faults the tab in the first block. Both rows run the same
        // steps, so the fault is the only difference between them.
        auto& fake = place (core, makeLoadedFake ("Thrower", false, 2, 2, c.faulting ? FakePluginInstance::throwing()
                                                                             : FakePluginInstance::gain (1.0f)));
        fake.destroyedFlag = &destroyed;
        core.prepareToPlay (48000.0, 256);
        runLoadedBlock (core);
        // Has to hold before going on, since the rest of the row reads the fake on the strength of
        // it.
        ASSERT_EQ (core.isTabFaulted (0), c.faulting);

        core.unloadSelectedTab();

        // In both rows the tab ends up empty and no longer faulted; what differs is only what
        // became of the instance.
        EXPECT_EQ (core.getTab (0)->instance, nullptr);
        EXPECT_FALSE (core.isTabFaulted (0));
        EXPECT_FALSE (core.getSelectedSlotModel()->isLoaded());
        EXPECT_EQ (core.getSelectedSlotModel()->getPluginName(), "");

        const auto abandonLine = juce::String ("[PluginQuarantine] faulted instance abandoned without cleanup | context=Unload main slot | plugin=Thrower");
        EXPECT_EQ (TestHelpers::debugLogTexts().contains (abandonLine), c.faulting);

        if (c.faulting)
        {
            // The fake may be read in this branch alone. A faulted instance is left in memory
            // undeleted, while the healthy one is gone and its reference dangles.
            EXPECT_FALSE (destroyed.load());
            EXPECT_EQ (fake.callsAfterFault.load(), 0);
            EXPECT_EQ (fake.releaseCalls.load(), 0);
        }
        else
        {
            EXPECT_TRUE (destroyed.load());
        }

        // The audio pass goes on with the emptied tab.
        runLoadedBlock (core);
        core.releaseResources();
        // Counted again because the block and the release above must not reach the abandoned
        // instance either.
        if (c.faulting)
            EXPECT_EQ (fake.callsAfterFault.load(), 0);
    }
}

//==============================================================================
TEST_F (PluginLoading, FailedReloadOfAFakeLeavesAProblemTabWithItsSettingsAndState)
{
    struct Case { const char* name; bool faulting; int expectedState; };
    // A healthy instance is asked for its state; a faulted one never is,
    // and the state kept when it was installed stands in.
    const Case cases[] = { { "healthy", false, 42 }, { "faulted", true, 41 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearDebugLog();
        std::atomic<bool> destroyed { false };
        PluginCore core;
        // Fills the list of choices whose entry 3 is used as an assignment below.
        core.buildMidiChannelChoices();
        core.addTab ("Kept Tab");
        const auto index = core.getSelectedTabIndex();

        auto fake = makeLoadedFake ("Kept", true, 0, 2, c.faulting ? FakePluginInstance::throwing() : FakePluginInstance::constant (0.0f));
        // The state is 41 while the fake is being installed and 42 from then on. A reload that
        // asks the instance gets 42; one that falls back on the copy kept at the install gets 41,
        // so the saved value tells which way was taken.
        fake->stateValue = 41;
        auto& placed = place (core, std::move (fake));
        placed.destroyedFlag = &destroyed;
        placed.stateValue = 42;

        core.setTabBypassed (index, true);
        // Turning "All" off and one channel on leaves exactly one assignment, which is what has to
        // be found again after the failed reload.
        core.setMidiAssignment (index, "MIDI Ch: All", false);
        core.setMidiAssignment (index, core.getMidiChannelChoices()[3], true);
        core.setTabPointerAdjustMethod (index, 2);
        core.setTabPointerAdjustSensitivity (index, 7);
        core.setTabPointerLaneTolerance (index, 12.0f);

        core.prepareToPlay (48000.0, 256);
        runLoadedBlock (core);
        ASSERT_EQ (core.isTabFaulted (index), c.faulting);
        // The install has already asked for the state, so only a rise above this count would show
        // that the reload asked again.
        const auto stateCallsBefore = placed.getStateCalls.load();

        // With another tab selected, the reload has to work on the index it is given and leave the
        // selection where it was.
        core.selectTab (0);
        // This fails because the fake gives its format as "Fake", and the registered formats are
        // VST3 and VST only.
        EXPECT_FALSE (core.reloadTab (index));

        EXPECT_EQ (core.getStatusText(), "Plugin reload failed");
        EXPECT_EQ (core.getSelectedTabIndex(), 0);
        EXPECT_EQ (core.getTab (index)->instance, nullptr);
        EXPECT_TRUE (core.isFailedLoadTab (index));
        // A failed load and a missing plug-in are separate kinds of problem, and a tab that had
        // its instance until now is the first kind.
        EXPECT_FALSE (core.isMissingPluginTab (index));
        EXPECT_EQ (core.getProblemPluginName (index), "Kept");
        // The label is the plug-in's name, not the "Kept Tab" the tab was added with.
        EXPECT_EQ (core.getTabListModel().getLabel (index), "Kept");
        EXPECT_EQ (core.getTabListModel().getEntry (index).type, 1);
        EXPECT_FALSE (core.getProblemMessage (index).isEmpty());
        // The problem message is the slot's error text without the white space around it.
        EXPECT_EQ (core.getProblemMessage (index), core.getTab (index)->slotModel->getErrorText().trim());

        // With the instance gone, this is the record of what it was. It has to be filled before
        // the unload, since a healthy instance is deleted there.
        const auto& identity = core.getTab (index)->problem.identity;
        EXPECT_EQ (identity.pluginName, "Kept");
        EXPECT_EQ (identity.pluginFormatName, "Fake");
        EXPECT_EQ (identity.pluginFileOrIdentifier, "/fake/Kept");
        EXPECT_EQ (identity.pluginManufacturer, "Selvaran Test");
        EXPECT_TRUE (identity.isInstrument);
        EXPECT_EQ (identity.pluginState, stateText (c.expectedState));

        // These settings belong to the tab and not to the instance, so they must come through the
        // failed reload with the values set above.
        EXPECT_TRUE (core.isTabBypassed (index));
        EXPECT_TRUE (core.isMidiAssignmentSet (index, core.getMidiChannelChoices()[3]));
        EXPECT_FALSE (core.isMidiAssignmentSet (index, "MIDI Ch: All"));
        EXPECT_EQ (core.getNumMidiAssignments (index), 1);
        EXPECT_EQ (core.getTabPointerAdjustMethod (index), 2);
        EXPECT_EQ (core.getTabPointerAdjustSensitivity (index), 7);
        EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (index), 12.0f);

        if (c.faulting)
        {
            EXPECT_FALSE (destroyed.load());
            EXPECT_EQ (placed.callsAfterFault.load(), 0);
            // An unchanged count shows that the state 41 came from the kept copy and not from a
            // call into the faulted instance.
            EXPECT_EQ (placed.getStateCalls.load(), stateCallsBefore);
            EXPECT_TRUE (TestHelpers::debugLogTexts().contains (
                "[PluginQuarantine] faulted instance abandoned without cleanup | context=Unload main slot | plugin=Kept"));
        }
        else
        {
            EXPECT_TRUE (destroyed.load());
        }

        // No instance left: nothing to reload.
        EXPECT_FALSE (core.reloadTab (index));
        // The audio pass has to cope with a problem tab, which has its settings but no instance.
        runLoadedBlock (core);
        core.releaseResources();
        if (c.faulting)
            EXPECT_EQ (placed.callsAfterFault.load(), 0);
    }
}

TEST_F (PluginLoading, ReloadNeedsATabWithAnInstance)
{
    PluginCore core;
    // Index 0 is a tab without an instance; -1 and 5 lie outside the tabs. All three are turned
    // down the same way.
    EXPECT_FALSE (core.reloadTab (0));
    EXPECT_FALSE (core.reloadTab (-1));
    EXPECT_FALSE (core.reloadTab (5));
    // A reload that never starts leaves no trace: the status is not "Plugin reload failed", and
    // the empty tab does not become a problem tab.
    EXPECT_EQ (core.getStatusText(), "Ready");
    EXPECT_FALSE (core.isProblemTab (0));
}
