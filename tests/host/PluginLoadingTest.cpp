// Scanning, loading and reloading real plug-in files into tabs: Debian's
// VST3 and VST2 plug-ins, our test plug-ins and our own bundle, copied and
// renamed in temporary folders where a test needs another file name.

#include "fixtures/SviTestEffectModes.h"
#include "engine/DebugLog.h"
#include "platform/FaultGuard.h"
#include "support/HostAudioFormat.h"
#include "support/ScopedModuleFolder.h"
#include "support/SystemPluginPaths.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    // Passed to debugLogTexts to narrow the log to the numbered load steps. Tests that also expect
    // "[Plugin]" or "[PluginQuarantine]" lines call it without an argument.
    constexpr const char* diagnostic = "[PluginLoadDiagnostic]";

    using SystemPluginPaths::zamCompPath;
    using SystemPluginPaths::amsynthPath;
    using SystemPluginPaths::karsPath;
    using SystemPluginPaths::nekobiPath;
    const juce::String mverbPath { "/usr/lib/vst/MVerb-vst.so" };

    // The two refusals differ only in the gap between the sentences: a blank line from the scan, a
    // single space from the load. The tests compare whole strings, so the text also proves which
    // of the two stages refused the plug-in.
    const juce::String recursiveScanError { "SelvaranInterface cannot host its own VST3 recursively.\n\n"
                                            "The load request was blocked to prevent a crash." };
    const juce::String recursiveLoadError { "SelvaranInterface cannot host its own VST3 recursively. "
                                            "The load request was blocked to prevent a crash." };

    // A copy of a bundle under another name. The framework looks for the
    // shared object named after the bundle, so that is renamed too.
    juce::File copyBundle (const juce::String& source, const juce::File& folder, const juce::String& fileName)
    {
        const auto copy = folder.getChildFile (fileName);
        // The checks in here are EXPECTs because the function returns a value, which rules out
        // ASSERT. A failed copy or rename is reported, but the path still comes back and the
        // caller goes on with it.
        EXPECT_TRUE (juce::File (source).copyDirectoryTo (copy)) << source;

        const auto binaries = copy.getChildFile ("Contents").getChildFile ("x86_64-linux");
        // Both names are the bundle's name without its extension plus ".so". A copy called
        // "HostedCopy.vst3" must therefore hold "HostedCopy.so", whatever the source was called.
        const auto original = binaries.getChildFile (juce::File (source).getFileNameWithoutExtension() + ".so");
        const auto renamed = binaries.getChildFile (copy.getFileNameWithoutExtension() + ".so");
        if (original != renamed)
            EXPECT_TRUE (original.moveFileTo (renamed));

        return copy;
    }

    // Returns the first parameter whose name, cut to 64 characters, matches exactly, or null. The
    // pointer belongs to the instance, so it must be looked up again after a reload or unload has
    // replaced that instance.
    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // Null means either that there is no such tab or that the tab holds no instance. The tab keeps
    // ownership; the raw pointer is for comparing and for short use while the plug-in stays
    // loaded.
    juce::AudioPluginInstance* instanceOf (PluginCore& core, int index)
    {
        auto* tab = core.getTab (index);
        return tab != nullptr ? tab->instance.get() : nullptr;
    }

    // Runs blocks through the engine; the first carries the MIDI. Returns the
    // louder channel's RMS over all blocks.
    float render (PluginCore& core, const juce::MidiBuffer& firstBlockMidi, float inputLevel = 0.0f, int blocks = 16)
    {
        // The engine works in place on this one buffer, so the input has to be written afresh for
        // each block and the output read before the next one starts.
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        double sum[2] = { 0.0, 0.0 };

        for (int b = 0; b < blocks; ++b)
        {
            // The phase runs on across blocks through b * blockSize + i, so there is no click at
            // block edges. Each call starts again at phase 0, which makes the levels of two calls
            // comparable. Over the default 16 blocks an untouched sine measures about inputLevel /
            // sqrt(2), so 0.4 gives roughly 0.283.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    audio.setSample (ch, i, inputLevel * std::sin ((float) (b * blockSize + i) * 0.05f));

            // Without the clear, events left from the block before would be sent again. In
            // addEvents the -1 means every event from sample 0 onwards, and the last 0 adds no
            // offset.
            midi.clear();
            if (b == 0)
                midi.addEvents (firstBlockMidi, 0, -1, 0);

            core.processBlock (audio, midi, nullptr);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    sum[ch] += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
        }

        // The divisor counts the samples of one channel, as each channel has its own sum: 16
        // blocks of 256 give 4096. Taking the larger sum keeps a plug-in that sounds on one side
        // only from reading too low. blocks must be at least 1.
        const auto samples = (double) blocks * blockSize;
        return (float) std::sqrt (juce::jmax (sum[0], sum[1]) / samples);
    }

    juce::MidiBuffer synthNoteOn()
    {
        juce::MidiBuffer midi;
        // The cast selects the overload with a 0 to 127 velocity; a plain int would be ambiguous
        // between that one and the float version. No note-off follows, so the note is still held
        // when render returns.
        midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        return midi;
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's folders. ZamComp is
    // required for all of them in SetUp; the other plug-ins are checked by the tests that use
    // them.
    class RealPluginLoading : public testing::Test
    {
    protected:
        void SetUp() override
        {
            SVI_REQUIRE_PLUGINS (zamCompPath);
        }

        // Every PluginCore is a local of a test body and so is destroyed before these members.
        // Keep it that way, so that a core and its loaded modules are gone before the folders are.
        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::TemporaryFolder plugins;
    };
}

//==============================================================================
TEST_F (RealPluginLoading, ZamCompScansToOneTypeAndLoadsAsEffectWithTheNumberedTrace)
{
    // creation is the tail of step 20, and prepare holds the one or two lines that follow the
    // creation, with nullptr for an unused place. An engine that was never prepared creates the
    // instance with 44100 Hz and 512 samples and skips prepareToPlay.
    struct Case { const char* name; bool prepared; const char* creation; const char* prepare[2]; };
    const Case cases[] = {
        { "engine prepared", true, "format=VST3 | sampleRate=48000.00 | blockSize=256",
          { "[PluginLoadDiagnostic] 30 prepareToPlay call begin", "[PluginLoadDiagnostic] 31 prepareToPlay call returned" } },
        { "engine not prepared", false, "format=VST3 | sampleRate=44100.00 | blockSize=512",
          { "[PluginLoadDiagnostic] 31 prepareToPlay skipped | playback not prepared", nullptr } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The trace is compared as a whole further down, so lines left from the previous case
        // would make it fail.
        clearDebugLog();
        PluginCore core;
        if (c.prepared)
            core.prepareToPlay (sampleRate, blockSize);

        juce::OwnedArray<juce::PluginDescription> types;
        juce::String error;
        ASSERT_TRUE (core.scanPluginFile (zamCompPath, types, error)) << error;
        ASSERT_EQ (types.size(), 1);
        EXPECT_EQ (error, "");
        EXPECT_EQ (types[0]->name, "ZamComp");
        EXPECT_EQ (types[0]->pluginFormatName, "VST3");
        EXPECT_FALSE (types[0]->isInstrument);

        ASSERT_TRUE (core.loadPluginIntoSelectedTab (*types[0]));

        const auto* tab = core.getTab (0);
        ASSERT_NE (tab->instance, nullptr);
        EXPECT_EQ (tab->type, TabSlot::fx);
        EXPECT_EQ (tab->keptDescription.pluginFormatName, "VST3");
        EXPECT_TRUE (tab->slotModel->isLoaded());
        EXPECT_EQ (tab->slotModel->getPluginName(), "ZamComp");
        EXPECT_EQ (tab->slotModel->getPluginPath(), zamCompPath);
        EXPECT_EQ (tab->slotModel->getErrorText(), "");
        EXPECT_EQ (core.getStatusText(), "Plugin instantiated");
        EXPECT_TRUE (core.isSessionModified());
        EXPECT_TRUE (core.isDirtyTrackingSuppressed());
        core.refreshTabs();
        EXPECT_EQ (core.getTabListModel().getLabel (0), "ZamComp");
        // In the tab list 2 stands for an effect. A tab without a plug-in has 0, as the test with
        // files that are no plug-in checks.
        EXPECT_EQ (core.getTabListModel().getEntry (0).type, 2);

        // A mono plug-in still gets stereo scratch buffers.
        const auto inputs = tab->instance->getTotalNumInputChannels();
        const auto outputs = tab->instance->getTotalNumOutputChannels();
        EXPECT_EQ (tab->audio.preparedChannels, juce::jmax (2, inputs, outputs));

        // The complete list is compared, so a step that is missing, added or out of order fails
        // the test. Steps 12 and 13 belong here although the tab of a new core has nothing to
        // unload. The channel counts come from the instance and are not written down as fixed
        // numbers.
        juce::StringArray expected {
            "[PluginLoadDiagnostic] 01 scan begin | path=" + zamCompPath,
            "[PluginLoadDiagnostic] 03 format scan call begin | format=VST3",
            "[PluginLoadDiagnostic] 04 format scan call returned | types=1",
            "[PluginLoadDiagnostic] 06 scan complete | types=1 | firstName=ZamComp | firstFormat=VST3",
            "[PluginLoadDiagnostic] 10 core load begin | name=ZamComp | format=VST3 | path=" + zamCompPath,
            "[PluginLoadDiagnostic] 12 previous plugin unload begin",
            "[PluginLoadDiagnostic] 13 previous plugin unload returned",
            juce::String ("[PluginLoadDiagnostic] 20 instance creation call begin | ") + c.creation,
            "[PluginLoadDiagnostic] 21 instance creation call returned | success=true | error=",
        };
        // The prepare lines have to go in at this point: the load prepares the new instance after
        // creating it and before it asks for the channels.
        for (auto* line : c.prepare)
            if (line != nullptr)
                expected.add (line);
        expected.addArray (juce::StringArray {
            "[PluginLoadDiagnostic] 40 channel query begin",
            "[PluginLoadDiagnostic] 41 channel query returned | inputs=" + juce::String (inputs) + " | outputs=" + juce::String (outputs),
            "[PluginLoadDiagnostic] 42 scratch buffer allocation begin | channels=" + juce::String (tab->audio.preparedChannels)
                + " | samples=" + juce::String (core.getMaxBlockSize()),
            "[PluginLoadDiagnostic] 43 scratch buffer allocation returned",
            "[PluginLoadDiagnostic] 50 instance ownership transfer begin",
            "[PluginLoadDiagnostic] 51 instance ownership transfer returned",
            "[PluginLoadDiagnostic] 52 listener attach begin",
            "[PluginLoadDiagnostic] 53 listener attach returned",
            "[PluginLoadDiagnostic] 60 core load complete" });

        EXPECT_EQ (TestHelpers::debugLogTexts (diagnostic), expected);
        core.releaseResources();
    }
}

TEST_F (RealPluginLoading, Vst2PluginsLoadByTheirFileAndInstrumentsSound)
{
    struct Case { const char* name; juce::String path; bool instrument; };
    const std::vector<Case> cases {
        { "amsynth", amsynthPath, true },
        { "Kars",    karsPath,    true },
        { "Nekobi",  nekobiPath,  true },
        { "MVerb",   mverbPath,   false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A plug-in that is not installed fails the test but does not end it, so the remaining
        // ones are still tried. An ASSERT would leave the whole test at the first gap.
        if (! juce::File (c.path).exists())
        {
            ADD_FAILURE() << c.path << " is not installed";
            continue;
        }

        clearDebugLog();
        PluginCore core;
        core.buildMidiChannelChoices();
        // Preparing comes before the load, so the instance is created with the engine's 48000 Hz
        // and 256 samples, which step 20 in the log must show.
        core.prepareToPlay (sampleRate, blockSize);
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (c.path)) << core.getSelectedSlotModel()->getErrorText();

        const auto* tab = core.getTab (0);
        ASSERT_NE (tab->instance, nullptr);
        EXPECT_EQ (tab->type, c.instrument ? TabSlot::synth : TabSlot::fx);
        EXPECT_EQ (tab->keptDescription.pluginFormatName, "VST");
        EXPECT_EQ (tab->keptDescription.isInstrument, c.instrument);
        EXPECT_EQ (tab->slotModel->getPluginPath(), c.path);
        EXPECT_EQ (core.getStatusText(), "Plugin instantiated");

        // Only the lines that depend on the format and the last step are checked here; the full
        // order is covered by the ZamComp test. The format appears as "VST", without a version
        // number.
        const auto log = TestHelpers::debugLogTexts (diagnostic);
        EXPECT_TRUE (log.contains ("[PluginLoadDiagnostic] 03 format scan call begin | format=VST"));
        EXPECT_TRUE (log.contains ("[PluginLoadDiagnostic] 20 instance creation call begin | format=VST | sampleRate=48000.00 | blockSize=256"));
        EXPECT_EQ (log[log.size() - 1], "[PluginLoadDiagnostic] 60 core load complete");

        if (c.instrument)
        {
            // The silent run must come first, because the note of the second run is never
            // released. Silence is compared with exactly 0, while sound only has to exceed 0.001,
            // since each synth has its own level.
            EXPECT_EQ (render (core, {}), 0.0f) << "sounds without a note";
            EXPECT_GT (render (core, synthNoteOn()), 1.0e-3f);
        }
        else
        {
            // An effect needs something to work on: a sine of 0.3 has an RMS of about 0.21, far
            // above the limit even if the plug-in changes the level a lot.
            EXPECT_GT (render (core, {}, 0.3f), 1.0e-3f);
        }

        core.releaseResources();
    }
}

//==============================================================================
TEST_F (RealPluginLoading, ScanRefusesFilesNamedAfterTheProgram)
{
    // The rows with ZamComp inside show that the file name alone is enough for a refusal, whatever
    // the bundle contains. Case, hyphen, space and underscore make no difference, but a further
    // character does: "SelvaranInterface2" is let through.
    struct Case { const char* fileName; juce::String source; bool refused; };
    const std::vector<Case> cases {
        { "SelvaranInterface.vst3",  SVI_OWN_VST3, true },
        { "SelvaranInterface.vst3",  zamCompPath,  true },
        { "selvaran-interface.VST3", zamCompPath,  true },
        { "Selvaran Interface.vst3", zamCompPath,  true },
        { "Selvaran_Interface.vst3", zamCompPath,  true },
        { "SelvaranInterface2.vst3", zamCompPath,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileName) + " from " + c.source);
        // Declared before the core, so it is destroyed after it and the copied bundle outlasts any
        // instance loaded from it.
        TestHelpers::TemporaryFolder place;
        const auto copy = copyBundle (c.source, place.get(), c.fileName);
        const auto path = copy.getFullPathName();
        clearDebugLog();

        PluginCore core;
        juce::OwnedArray<juce::PluginDescription> types;
        juce::String error;
        const auto found = core.scanPluginFile (path, types, error);

        if (c.refused)
        {
            EXPECT_FALSE (found);
            EXPECT_TRUE (types.isEmpty());
            EXPECT_EQ (error, recursiveScanError);
            // The whole log is read here, not just the numbered steps. Step 03 is absent, so the
            // refusal falls before the file is handed to a plug-in format.
            EXPECT_EQ (TestHelpers::debugLogTexts(),
                       (juce::StringArray { "[PluginLoadDiagnostic] 01 scan begin | path=" + path,
                                            "[Plugin] blocked recursive SelvaranInterface VST3 scan | path=" + path }));

            // Loading by file scans first, so it meets the same refusal and puts "Load failed: "
            // before the scan's text in the status. The slot still shows the refused path, which
            // tells the user what the error refers to.
            EXPECT_FALSE (core.loadPluginFileIntoSelectedTab (path));
            EXPECT_EQ (core.getStatusText(), "Load failed: " + recursiveScanError);
            EXPECT_EQ (core.getSelectedSlotModel()->getErrorText(), recursiveScanError);
            EXPECT_EQ (core.getSelectedSlotModel()->getPluginPath(), path);
            EXPECT_EQ (instanceOf (core, 0), nullptr);
        }
        else
        {
            ASSERT_TRUE (found) << error;
            ASSERT_EQ (types.size(), 1);
            // The name comes from the plug-in itself and stays "ZamComp", while fileOrIdentifier
            // follows the renamed copy.
            EXPECT_EQ (types[0]->name, "ZamComp");
            EXPECT_EQ (types[0]->fileOrIdentifier, path);
            ASSERT_TRUE (core.loadPluginIntoSelectedTab (*types[0]));
            EXPECT_EQ (core.getTabType (0), TabSlot::fx);
            EXPECT_EQ (core.getSelectedSlotModel()->getPluginPath(), path);
        }
    }
}

TEST_F (RealPluginLoading, OwnPluginUnderAnotherFileNameIsRefusedByTheLoad)
{
    const juce::File own (SVI_OWN_VST3);
    ASSERT_TRUE (own.isDirectory()) << own.getFullPathName();
    const auto copy = copyBundle (own.getFullPathName(), plugins.get(), "HostedCopy.vst3");
    const auto path = copy.getFullPathName();

    PluginCore core;
    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (zamCompPath));
    // Kept only to compare addresses: after each refused load the tab must hold this same object,
    // not a newly created ZamComp.
    auto* previous = instanceOf (core, 0);
    ASSERT_NE (previous, nullptr);

    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;
    // Under the name "HostedCopy.vst3" the bundle gets past the check on file names, and the scan
    // succeeds. The description still says "SelvaranInterface", and it is left to the load to
    // refuse it.
    ASSERT_TRUE (core.scanPluginFile (path, types, error)) << error;
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "SelvaranInterface");

    // Both ways in must end the same: with the description already scanned, and with the path,
    // which is scanned again inside the call. The lambdas refer to core, types and path, which
    // live until the end of the test.
    struct Case { const char* name; std::function<bool()> load; };
    const std::vector<Case> cases {
        { "by description", [&] { return core.loadPluginIntoSelectedTab (*types[0]); } },
        { "by file",        [&] { return core.loadPluginFileIntoSelectedTab (path); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearDebugLog();
        EXPECT_FALSE (c.load());

        // The tab and the slot part ways here: the tab goes on holding ZamComp as an effect, while
        // the slot shows the path and error of the refused file.
        EXPECT_EQ (instanceOf (core, 0), previous);
        EXPECT_EQ (core.getTabType (0), TabSlot::fx);
        EXPECT_EQ (core.getSelectedSlotModel()->getErrorText(), recursiveLoadError);
        EXPECT_EQ (core.getSelectedSlotModel()->getPluginPath(), path);
        EXPECT_EQ (core.getStatusText(), "Load blocked: recursive SelvaranInterface hosting is not allowed");

        const auto log = TestHelpers::debugLogTexts();
        EXPECT_TRUE (log.contains ("[Plugin] blocked recursive SelvaranInterface VST3 load | path=" + path)) << log.joinIntoString ("\n");
        // Without step 12 nothing was unloaded. The check for the own plug-in has to stay ahead of
        // the unload, or a refused load would cost the user the plug-in that was running.
        EXPECT_FALSE (log.contains ("[PluginLoadDiagnostic] 12 previous plugin unload begin"));
    }

    // The kept ZamComp still runs.
    core.prepareToPlay (sampleRate, blockSize);
    // ZamComp was loaded before the engine was prepared, so this also shows that prepareToPlay
    // reaches an instance that is already in a tab.
    EXPECT_GT (render (core, {}, 0.3f), 1.0e-3f);
    core.releaseResources();
}

//==============================================================================
TEST_F (RealPluginLoading, FilesThatAreNoPluginLeaveTheTabEmpty)
{
    // A real shared library that is no plug-in: its extension takes it as far as the VST format,
    // which then finds no type in it.
    const auto library = plugins.get().getChildFile ("x.so");
    ASSERT_TRUE (juce::File ("/lib/x86_64-linux-gnu/libm.so.6").copyFileTo (library));
    const auto emptyBundle = plugins.get().getChildFile ("X.vst3");
    ASSERT_TRUE (emptyBundle.createDirectory().wasOk());
    const auto text = plugins.get().getChildFile ("x.txt");
    ASSERT_TRUE (text.replaceWithText ("no plug-in"));

    // A null format marks files that fail before any format is asked, because they are missing or
    // have an unknown extension. Their log is not compared.
    struct Case { const char* name; juce::String path; const char* format; const char* error; };
    const std::vector<Case> cases {
        { "system library",    library.getFullPathName(),     "VST",  "No plugin type found in file" },
        { "empty bundle",      emptyBundle.getFullPathName(), "VST3", "No plugin type found in file" },
        { "missing file",      plugins.get().getChildFile ("Gone.vst3").getFullPathName(), nullptr, "Plugin file does not exist" },
        { "other file format", text.getFullPathName(),        nullptr, "Unsupported plugin format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearDebugLog();
        PluginCore core;

        juce::OwnedArray<juce::PluginDescription> types;
        juce::String error;
        EXPECT_FALSE (core.scanPluginFile (c.path, types, error));
        EXPECT_EQ (error, c.error);

        // A scan that finds nothing ends with step 05 in place of 06, after the format has
        // returned 0 types.
        if (c.format != nullptr)
            EXPECT_EQ (TestHelpers::debugLogTexts (diagnostic),
                       (juce::StringArray { "[PluginLoadDiagnostic] 01 scan begin | path=" + c.path,
                                            juce::String ("[PluginLoadDiagnostic] 03 format scan call begin | format=") + c.format,
                                            "[PluginLoadDiagnostic] 04 format scan call returned | types=0",
                                            "[PluginLoadDiagnostic] 05 scan failed | reason=No plugin type found in file" }));

        // The load by file scans again and carries the scan's error into both the status and the
        // slot. The slot keeps the path although nothing was loaded.
        EXPECT_FALSE (core.loadPluginFileIntoSelectedTab (c.path));
        EXPECT_EQ (core.getStatusText(), juce::String ("Load failed: ") + c.error);
        EXPECT_EQ (core.getSelectedSlotModel()->getErrorText(), c.error);
        EXPECT_EQ (core.getSelectedSlotModel()->getPluginPath(), c.path);
        EXPECT_FALSE (core.getSelectedSlotModel()->isLoaded());
        EXPECT_EQ (instanceOf (core, 0), nullptr);
        EXPECT_EQ (core.getTabListModel().getEntry (0).type, 0);
    }
}

TEST_F (RealPluginLoading, DescriptionWhoseFileNoLongerLoadsUnloadsThePreviousInstanceFirst)
{
    const auto copy = copyBundle (zamCompPath, plugins.get(), "GoneComp.vst3");
    const auto path = copy.getFullPathName();

    PluginCore core;
    core.prepareToPlay (sampleRate, blockSize);
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;
    ASSERT_TRUE (core.scanPluginFile (path, types, error)) << error;
    // Another plug-in goes into the tab first, so that there is a previous instance whose
    // unloading can be observed.
    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));
    ASSERT_NE (instanceOf (core, 0), nullptr);

    // Deleting the bundle only after the scan leaves a complete description of a file that is
    // gone. The failure then comes from creating the instance and not from the scan.
    ASSERT_TRUE (copy.deleteRecursively());
    clearDebugLog();
    EXPECT_FALSE (core.loadPluginIntoSelectedTab (*types[0]));

    // Unlike a refused load, a failed one leaves the tab empty: the old instance is unloaded in
    // steps 12 and 13, before step 20 tries to create the new one.
    EXPECT_EQ (instanceOf (core, 0), nullptr);
    const auto* slot = core.getSelectedSlotModel();
    EXPECT_FALSE (slot->isLoaded());
    EXPECT_EQ (slot->getPluginPath(), path);
    // The wording of the error is left open. It only has to be present and to be the same in the
    // slot, the status and step 22.
    const auto reason = slot->getErrorText();
    EXPECT_TRUE (reason.isNotEmpty());
    EXPECT_EQ (core.getStatusText(), "Load failed: " + reason);

    const auto log = TestHelpers::debugLogTexts (diagnostic);
    ASSERT_GE (log.size(), 5);
    EXPECT_EQ (log[1], "[PluginLoadDiagnostic] 12 previous plugin unload begin");
    EXPECT_EQ (log[2], "[PluginLoadDiagnostic] 13 previous plugin unload returned");
    EXPECT_EQ (log[3], "[PluginLoadDiagnostic] 20 instance creation call begin | format=VST3 | sampleRate=48000.00 | blockSize=256");
    EXPECT_TRUE (log[4].startsWith ("[PluginLoadDiagnostic] 21 instance creation call returned | success=false | error="));
    EXPECT_EQ (log[log.size() - 1], "[PluginLoadDiagnostic] 22 core load failed | reason=" + reason);

    // The emptied tab passes its input.
    EXPECT_GT (render (core, {}, 0.3f), 0.1f);
    core.releaseResources();
}

//==============================================================================
TEST_F (RealPluginLoading, ReloadKeepsTheTabsSettingsAndThePluginsState)
{
    PluginCore core;
    core.buildMidiChannelChoices();
    core.prepareToPlay (sampleRate, blockSize);
    core.addTab ("Comp Tab");
    // addTab selects the tab it adds, so this is the new tab's index and the load below goes into
    // it.
    const auto index = core.getSelectedTabIndex();
    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (zamCompPath));

    auto* threshold = findParameter (*instanceOf (core, index), "Threshold");
    ASSERT_NE (threshold, nullptr);
    threshold->setValueNotifyingHost (0.25f);
    // Read back instead of assuming 0.25, as a plug-in may round the value to its own steps. It
    // must also differ from the default, or a reload that lost the state would pass unnoticed.
    const auto changed = threshold->getValue();
    ASSERT_NE (changed, threshold->getDefaultValue());
    render (core, {}, 0.1f, 2); // the change reaches the processor, whose state is saved

    core.setTabBypassed (index, true);
    core.setMidiAssignment (index, "MIDI Ch: All", false);
    core.setMidiAssignment (index, "MIDI Ch: 5", true);
    core.setTabPointerAdjustMethod (index, 1);
    core.setTabPointerAdjustSensitivity (index, 9);
    core.setTabPointerLaneTolerance (index, 44.0f);
    // Loading and the settings above have already marked the session as modified. Clearing the
    // mark lets the check after the reload show something new. Selecting tab 0 then proves that a
    // tab can be reloaded without being selected and that the selection stays put.
    core.clearSessionModified();
    core.selectTab (0);

    ASSERT_TRUE (core.reloadTab (index));

    EXPECT_EQ (core.getStatusText(), "Plugin reloaded");
    EXPECT_EQ (core.getSelectedTabIndex(), 0);
    EXPECT_TRUE (core.isSessionModified());
    // threshold points into the instance that the reload replaced and must not be used any more,
    // so the parameter is looked up in the new one.
    auto* reloaded = instanceOf (core, index);
    ASSERT_NE (reloaded, nullptr);
    // The tab keeps its own name, "Comp Tab", while the list shows the name of the loaded plug-in.
    EXPECT_EQ (core.getTab (index)->tabName, "Comp Tab");
    EXPECT_EQ (core.getTabListModel().getLabel (index), "ZamComp");
    EXPECT_EQ (core.getTabType (index), TabSlot::fx);
    EXPECT_FALSE (core.isProblemTab (index));

    auto* restored = findParameter (*reloaded, "Threshold");
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->getValue(), changed, 1.0e-4f);

    EXPECT_TRUE (core.isTabBypassed (index));
    EXPECT_TRUE (core.isMidiAssignmentSet (index, "MIDI Ch: 5"));
    EXPECT_FALSE (core.isMidiAssignmentSet (index, "MIDI Ch: All"));
    EXPECT_EQ (core.getNumMidiAssignments (index), 1);
    EXPECT_EQ (core.getTabPointerAdjustMethod (index), 1);
    EXPECT_EQ (core.getTabPointerAdjustSensitivity (index), 9);
    EXPECT_FLOAT_EQ (core.getTabPointerLaneTolerance (index), 44.0f);
    core.releaseResources();
}

TEST_F (RealPluginLoading, ReloadOfAFaultedTabStartsFromTheKeptState)
{
    PluginCore core;
    core.prepareToPlay (sampleRate, blockSize);
    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));

    // Half gain, kept by a healthy reload.
    findParameter (*instanceOf (core, 0), "Gain")->setValueNotifyingHost (0.25f);
    // This reload saves the state with Gain at 0.25 while the plug-in is healthy. It is the state
    // that the later reload has to fall back on.
    ASSERT_TRUE (core.reloadTab (0));
    EXPECT_NEAR (findParameter (*instanceOf (core, 0), "Gain")->getValue(), 0.25f, 1.0e-4f);
    const auto halfGainLevel = render (core, {}, 0.4f);
    // A Gain of 0.25 halves the signal in this effect: 0.4 * 0.5 / sqrt(2) is about 0.141.
    EXPECT_NEAR (halfGainLevel, 0.4f * 0.5f / std::sqrt (2.0f), 0.02f);

    auto* mode = findParameter (*instanceOf (core, 0), "Mode");
    ASSERT_NE (mode, nullptr);
    mode->setValueNotifyingHost (SviTestEffectModes::normalisedValue (SviTestEffectModes::Mode::throwInProcess));
    // The counter is not tied to this core, so the test compares it with its value before the
    // fault and does not expect an absolute number.
    const auto faultsBefore = FaultGuard::getNumCaughtFaults();
    // One block is enough: the effect throws in it, the guard catches the exception and the tab is
    // marked as faulted.
    render (core, {}, 0.4f, 1);
    ASSERT_TRUE (core.isTabFaulted (0));
    clearDebugLog();

    ASSERT_TRUE (core.reloadTab (0));

    EXPECT_FALSE (core.isTabFaulted (0));
    EXPECT_EQ (core.getStatusText(), "Plugin reloaded");
    // A faulted instance is given up without cleanup, so no state is asked of it either. That is
    // why the reload uses the state kept earlier.
    EXPECT_TRUE (TestHelpers::debugLogTexts().contains (
        "[PluginQuarantine] faulted instance abandoned without cleanup | context=Unload main slot | plugin=SviTestEffect"));
    EXPECT_NEAR (findParameter (*instanceOf (core, 0), "Gain")->getValue(), 0.25f, 1.0e-4f);
    // Mode was changed after the state was kept, so it returns to 0. Had the change been carried
    // over, the new instance would throw again in its first block.
    EXPECT_EQ (findParameter (*instanceOf (core, 0), "Mode")->getValue(), 0.0f);

    EXPECT_NEAR (render (core, {}, 0.4f), halfGainLevel, 1.0e-3f);
    EXPECT_FALSE (core.isTabFaulted (0));
    // Exactly one more fault: neither the reload nor the 16 blocks after it raised another.
    EXPECT_EQ (FaultGuard::getNumCaughtFaults(), faultsBefore + 1);
    core.releaseResources();
}

TEST_F (RealPluginLoading, FailedReloadLeavesAProblemTabWithTheIdentityAndState)
{
    // The test deletes the bundle later, so it works on a copy. The installed ZamComp stays in
    // place and is used at the end to check the saved state.
    const auto copy = copyBundle (zamCompPath, plugins.get(), "ReloadComp.vst3");
    const auto path = copy.getFullPathName();

    PluginCore core;
    core.prepareToPlay (sampleRate, blockSize);
    core.addTab ("Comp Tab");
    const auto index = core.getSelectedTabIndex();
    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (path));

    auto* threshold = findParameter (*instanceOf (core, index), "Threshold");
    threshold->setValueNotifyingHost (0.25f);
    const auto changed = threshold->getValue();
    // The two blocks carry the new threshold to the processor, so that it is part of the state the
    // reload saves before it fails.
    render (core, {}, 0.1f, 2);
    core.setTabBypassed (index, true);
    core.setMidiAssignment (index, "MIDI Ch: All", false);

    ASSERT_TRUE (copy.deleteRecursively());
    EXPECT_FALSE (core.reloadTab (index));

    EXPECT_EQ (core.getStatusText(), "Plugin reload failed");
    EXPECT_EQ (instanceOf (core, index), nullptr);
    EXPECT_TRUE (core.isFailedLoadTab (index));
    EXPECT_EQ (core.getProblemPluginName (index), "ZamComp");
    EXPECT_EQ (core.getTabListModel().getLabel (index), "ZamComp");
    // The entry is still shown as an effect (2) and not as empty (0), though the tab has no
    // instance.
    EXPECT_EQ (core.getTabListModel().getEntry (index).type, 2);
    EXPECT_TRUE (core.isTabBypassed (index));
    EXPECT_EQ (core.getNumMidiAssignments (index), 0);

    // The problem tab keeps all that is needed to find the plug-in again: name, format, path,
    // unique id and state. The reference points into the tab, so the tab must not be changed while
    // it is in use.
    const auto& identity = core.getTab (index)->problem.identity;
    EXPECT_EQ (identity.pluginName, "ZamComp");
    EXPECT_EQ (identity.pluginFormatName, "VST3");
    EXPECT_EQ (identity.pluginPath, path);
    EXPECT_EQ (identity.pluginFileOrIdentifier, path);
    EXPECT_FALSE (identity.isInstrument);
    EXPECT_NE (identity.pluginUniqueId, 0);

    // The state is the plug-in's own: a fresh ZamComp takes it back.
    juce::MemoryBlock state;
    // pluginState is text in JUCE's own MemoryBlock encoding, which starts with the size and is
    // not standard Base64. It has to be read with fromBase64Encoding.
    ASSERT_TRUE (state.fromBase64Encoding (identity.pluginState));
    ASSERT_GT (state.getSize(), 0u);
    auto fresh = TestHelpers::createRealInstance (zamCompPath, sampleRate, blockSize);
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (findParameter (*fresh, "Threshold")->getValue(), changed, 1.0e-4f);
    core.releaseResources();
}

//==============================================================================
TEST_F (RealPluginLoading, RestoreLoadLiftsTheQuarantineOnSuccessAndSetsItOnAFailedScan)
{
    // The entries are shared beyond a single PluginCore, so those of an earlier test could still
    // be there and change the result.
    PluginQuarantine::clearSharedEntriesForTesting();
    PluginCore core;

    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;
    ASSERT_TRUE (core.scanPluginFile (zamCompPath, types, error));
    const auto identity = PluginCore::makeIdentity (*types[0], {});

    core.quarantinePlugin (identity, "earlier failure");
    // loadPluginForRestore does not turn a quarantined plug-in away; it tries the load and removes
    // the entry if that works. Skipping quarantined plug-ins is done by restoreSessionState, as
    // the next test shows.
    EXPECT_TRUE (core.loadPluginForRestore (juce::File (zamCompPath), identity));
    EXPECT_FALSE (core.isPluginQuarantined (identity));
    EXPECT_EQ (core.getSelectedSlotModel()->getPluginName(), "ZamComp");

    const auto library = plugins.get().getChildFile ("x.so");
    ASSERT_TRUE (juce::File ("/lib/x86_64-linux-gnu/libm.so.6").copyFileTo (library));
    // Same name, format and unique id, but another path. The checks below find this identity
    // quarantined and the original one not, so the path is part of what tells entries apart.
    auto moved = identity;
    moved.pluginPath = library.getFullPathName();

    EXPECT_FALSE (core.loadPluginForRestore (library, moved));
    juce::String reason;
    EXPECT_TRUE (core.isPluginQuarantined (moved, &reason));
    // The quarantine stores the reason with "Plugin scan failed: " in front, while the status
    // shows the same scan error after "Load failed: ".
    EXPECT_EQ (reason, "Plugin scan failed: No plugin type found in file");
    EXPECT_FALSE (core.isPluginQuarantined (identity));
    EXPECT_EQ (core.getStatusText(), "Load failed: No plugin type found in file");
}

// The quarantine keeps restores away from a plug-in, not the user: a load by
// hand works and leaves the entry, so the next restore still skips it.
TEST_F (RealPluginLoading, ALoadByHandWorksAndLeavesTheQuarantineForLaterRestores)
{
    PluginQuarantine::clearSharedEntriesForTesting();
    PluginCore core;
    core.prepareToPlay (sampleRate, blockSize);

    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;
    ASSERT_TRUE (core.scanPluginFile (zamCompPath, types, error));
    const auto identity = PluginCore::makeIdentity (*types[0], {});
    core.quarantinePlugin (identity, "failed in a restore");

    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (zamCompPath));
    EXPECT_NE (core.getTab (0)->instance, nullptr);
    EXPECT_FALSE (core.isProblemTab (0));
    EXPECT_TRUE (core.isPluginQuarantined (identity));

    // The session is saved while ZamComp is running and restored into the same core. The
    // quarantine alone turns the working tab into a problem tab without an instance.
    const auto session = core.buildSessionState();
    juce::StringArray warnings;
    core.restoreSessionState (session, warnings);
    EXPECT_TRUE (core.isProblemTab (0));
    EXPECT_EQ (core.getTab (0)->instance, nullptr);
    ASSERT_EQ (warnings.size(), 1) << warnings.joinIntoString ("\n");
    EXPECT_TRUE (warnings[0].startsWith ("Skipped quarantined plugin for tab: ")) << warnings[0];
    EXPECT_TRUE (core.isPluginQuarantined (identity));
}

//==============================================================================
// One VST2 file with two types: each is loaded by its own description, and
// the restore picks the type its saved identity names.
TEST_F (RealPluginLoading, EitherTypeOfAShellLoadsByItsDescription)
{
    const juce::String path (SVI_TEST_SHELL_VST2);
    ASSERT_TRUE (juce::File (path).exists()) << path;

    PluginCore core;
    core.prepareToPlay (sampleRate, blockSize);
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;
    ASSERT_TRUE (core.scanPluginFile (path, types, error)) << error;
    ASSERT_EQ (types.size(), 2);

    // gain is the factor each type applies to its input, which tells the two apart by sound and
    // not just by name.
    struct Case { const char* name; float gain; };
    for (const auto& c : { Case { "SviShellGainA", 0.5f }, Case { "SviShellGainB", 0.25f } })
    {
        SCOPED_TRACE (c.name);
        const juce::PluginDescription* type = nullptr;
        // Found by name, so the test does not depend on the order in which the file reports its
        // types.
        for (auto* t : types)
            if (t->name == c.name)
                type = t;
        ASSERT_NE (type, nullptr);

        // The tab is empty in both rounds, so this is the level of the input passing through,
        // about 0.283. Type A must then give about 0.141 and type B about 0.071.
        const auto level = render (core, {}, 0.4f);

        ASSERT_TRUE (core.loadPluginIntoSelectedTab (*type));
        EXPECT_EQ (core.getSelectedSlotModel()->getPluginName(), c.name);
        EXPECT_EQ (core.getTab (0)->keptDescription.uniqueId, type->uniqueId);
        EXPECT_NEAR (render (core, {}, 0.4f), level * c.gain, 1.0e-3f);

        // By the saved identity: the unique id, or the name when the id is unknown.
        auto byId = PluginCore::makeIdentity (*type, {});
        // A wrong name leaves only the unique id to go by. In byName it is the other way round: an
        // id of 0 counts as unknown, and the name has to decide.
        byId.pluginName = byId.pluginDescriptiveName = "Renamed";
        auto byName = PluginCore::makeIdentity (*type, {});
        byName.pluginUniqueId = 0;

        for (const auto& identity : { byId, byName })
        {
            // Emptying the tab first makes sure that the name and level checked below come from
            // the restored instance and not from the one loaded before.
            core.unloadSelectedTab();
            ASSERT_TRUE (core.loadPluginForRestore (juce::File (path), identity));
            EXPECT_EQ (core.getSelectedSlotModel()->getPluginName(), c.name);
            EXPECT_NEAR (render (core, {}, 0.4f), level * c.gain, 1.0e-3f);
        }

        // Leaves the tab empty for the next round, whose reference level is measured without a
        // plug-in.
        core.unloadSelectedTab();
    }

    // An identity that names neither takes the first type.
    PluginIdentity unknown;
    // Only the name and format are filled in, and neither type is called "Gone". The restore still
    // succeeds and falls back to the first type the scan reported.
    unknown.pluginName = "Gone";
    unknown.pluginFormatName = "VST";
    ASSERT_TRUE (core.loadPluginForRestore (juce::File (path), unknown));
    EXPECT_EQ (core.getSelectedSlotModel()->getPluginName(), types[0]->name);
    core.releaseResources();
}
