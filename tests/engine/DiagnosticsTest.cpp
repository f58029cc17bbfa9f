/*
 * Checks the two diagnostic texts a user can be shown: the processor's runtime counters and the
 * report on a single tab. Counters move when blocks are processed and when
 * updateRuntimeDiagnostics takes a sample, so the tests run blocks, wait or suspend, sample, and
 * then read the text. Tabs hold fake instances with known properties, which lets whole reports be
 * compared word for word; where just a few lines matter, valueOf picks them out by label. The last
 * tests cover a faulted tab, whose instance must not be called again, and the description of how
 * tabs feed each other.
 */
#include "engine/PluginProcessor.h"
#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    using TestAudioFormat::sampleRate;
    constexpr int diagnosticsBlockSize = 64;

    // The name, descriptive name, id and version come back in the identity section of the report,
    // so changing a value here means changing the expected texts as well.
    std::unique_ptr<FakePluginInstance> makeDiagnosticsFake (const char* name, bool instrument,
                                                  FakePluginInstance::ProcessFunction fn = FakePluginInstance::gain (1.0f))
    {
        FakePluginInstance::Options options;
        options.name = name;
        options.isInstrument = instrument;
        options.descriptiveName = juce::String (name) + " Deluxe";
        options.uniqueId = 1234;
        options.version = "2.1";
        return std::make_unique<FakePluginInstance> (options, std::move (fn));
    }

    // Goes through the processor rather than its core, so the outer process counters move along
    // with those of the tab.
    void runDiagnosticsBlock (SelvaranPluginProcessor& processor)
    {
        juce::AudioBuffer<float> audio (2, diagnosticsBlockSize);
        audio.clear();
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    using TestHelpers::valueOf;
}

//==============================================================================
TEST (RuntimeDiagnostics, AFreshProcessorPrintsEveryLineAtZero)
{
    SelvaranPluginProcessor processor (Variant::standalone);

    // Compared as a whole, this pins the labels, their order and the number formats. The
    // suspension sample count is still 0: making the text does not take a sample.
    const juce::String expected =
        "Processor Runtime Diagnostics\n"
        "-----------------------------\n"
        "Current Sample Rate: 0.0\n"
        "Current Block Size: 0\n"
        "Prepare Calls: 0\n"
        "Release Calls: 0\n"
        "Process Calls Started: 0\n"
        "Process Calls Completed: 0\n"
        "Process Calls In Flight: 0\n"
        "Suspension Samples: 0\n"
        "Outer Suspended Now: No\n"
        "Outer Suspension Observed: No\n"
        "Outer Suspension Transitions: 0\n"
        "Hosted Instance Present Now: No\n"
        "Hosted Suspended Now: No\n"
        "Hosted Suspension Observed: No\n"
        "Hosted Suspension Transitions: 0\n"
        "Current Process Activity Gap ms: 0\n"
        "Maximum Process Activity Gap ms: 0\n"
        "Process Inactive Now: No\n"
        "Process Inactive Observed: No\n"
        "Process Inactive Transitions: 0\n"
        "Last Outer Process Time us: 0\n"
        "Maximum Outer Process Time us: 0\n"
        "Last Core Time us: 0\n"
        "Maximum Core Time us: 0\n"
        "Last Post-Core Time us: 0\n"
        "Maximum Post-Core Time us: 0\n"
        "Blocks At Least 5 ms: 0\n"
        "Blocks At Least 10 ms: 0\n"
        "Blocks At Least 20 ms: 0\n"
        "Last Slow Outer Time us: 0\n"
        "Last Slow Core Time us: 0\n"
        "Last Slow Post-Core Time us: 0\n"
        "Last Input MIDI Event Count: 0\n"
        "Last Output MIDI Event Count: 0\n"
        "Core Output Reset Requests: 0\n"
        "Get State Calls: 0\n"
        "Set State Calls: 0\n";

    EXPECT_EQ (processor.getRuntimeDiagnosticsText(), expected);

    // Before the first block the gap is never measured, however long one waits.
    juce::Thread::sleep (300);
    processor.updateRuntimeDiagnostics();
    const auto text = processor.getRuntimeDiagnosticsText();
    EXPECT_EQ (valueOf (text, "Suspension Samples"), "1");
    EXPECT_EQ (valueOf (text, "Current Process Activity Gap ms"), "0");
    EXPECT_EQ (valueOf (text, "Maximum Process Activity Gap ms"), "0");
    EXPECT_EQ (valueOf (text, "Process Inactive Now"), "No");
}

TEST (RuntimeDiagnostics, AStopInProcessingIsSeenAfter250MsAndItsEndAgain)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    // The juce base class stores rate and block size in this call, not in prepareToPlay.
    processor.setRateAndBufferSizeDetails (sampleRate, diagnosticsBlockSize); // as a host does before preparing
    processor.prepareToPlay (sampleRate, diagnosticsBlockSize);
    runDiagnosticsBlock (processor);
    // First sample, taken right after a block, while the gap is still short.
    processor.updateRuntimeDiagnostics();

    auto text = processor.getRuntimeDiagnosticsText();
    EXPECT_EQ (valueOf (text, "Current Sample Rate"), "48000.0");
    EXPECT_EQ (valueOf (text, "Current Block Size"), "64");
    EXPECT_EQ (valueOf (text, "Prepare Calls"), "1");
    EXPECT_EQ (valueOf (text, "Process Calls Started"), "1");
    EXPECT_EQ (valueOf (text, "Process Inactive Now"), "No");
    EXPECT_EQ (valueOf (text, "Process Inactive Transitions"), "0");

    // Past the 250 ms limit with 50 ms to spare. A sleep may last longer but should not end early,
    // so the gaps below are checked as minimums.
    juce::Thread::sleep (300);
    processor.updateRuntimeDiagnostics();
    text = processor.getRuntimeDiagnosticsText();
    EXPECT_EQ (valueOf (text, "Process Inactive Now"), "Yes");
    EXPECT_EQ (valueOf (text, "Process Inactive Observed"), "Yes");
    EXPECT_EQ (valueOf (text, "Process Inactive Transitions"), "1");
    EXPECT_GE (valueOf (text, "Current Process Activity Gap ms").getIntValue(), 250);
    // Kept to show later that a short gap does not lower the maximum.
    const auto longestGap = valueOf (text, "Maximum Process Activity Gap ms").getIntValue();
    EXPECT_GE (longestGap, 250);

    // Ends the stop: the gap is measured afresh from this block.
    runDiagnosticsBlock (processor);
    processor.updateRuntimeDiagnostics();
    text = processor.getRuntimeDiagnosticsText();
    EXPECT_EQ (valueOf (text, "Process Inactive Now"), "No");
    // The observed flag stays at Yes after processing has resumed.
    EXPECT_EQ (valueOf (text, "Process Inactive Observed"), "Yes");
    // Changes in both directions count: No to Yes was the first, Yes to No is the second.
    EXPECT_EQ (valueOf (text, "Process Inactive Transitions"), "2");
    EXPECT_LT (valueOf (text, "Current Process Activity Gap ms").getIntValue(), 250);
    EXPECT_EQ (valueOf (text, "Maximum Process Activity Gap ms").getIntValue(), longestGap);
    // One for each of the three updates above; the blocks and the reading of the text add none.
    EXPECT_EQ (valueOf (text, "Suspension Samples"), "3");
}

TEST (RuntimeDiagnostics, SuspensionOfTheProcessorAndOfTheSelectedInstanceIsSampled)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    auto fake = makeDiagnosticsFake ("Gain", false);
    // Taken before the tab becomes the owner. The pointer stays good because the tab keeps this
    // instance to the end of the test.
    auto* instance = fake.get();
    TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::move (fake));

    // The counts are running totals since the processor was made, not changes within the step.
    struct Step { bool outer, hosted; const char* outerNow; const char* outerCount; const char* hostedNow; const char* hostedCount; };
    // From one step to the next a single flag changes, so a count that moved with the wrong flag
    // would show. The outer flag goes No, Yes, Yes, No, No, which makes its count 0, 1, 1, 2, 2;
    // the hosted one goes No, No, Yes, Yes, No, for 0, 0, 1, 1, 2.
    const Step steps[] = {
        { false, false, "No", "0", "No", "0" },
        { true, false, "Yes", "1", "No", "0" },
        { true, true, "Yes", "1", "Yes", "1" },
        { false, true, "No", "2", "Yes", "1" },
        { false, false, "No", "2", "No", "2" },
    };

    for (const auto& s : steps)
    {
        processor.suspendProcessing (s.outer);
        instance->suspendProcessing (s.hosted);
        processor.updateRuntimeDiagnostics();

        const auto text = processor.getRuntimeDiagnosticsText();
        EXPECT_EQ (valueOf (text, "Hosted Instance Present Now"), "Yes");
        EXPECT_EQ (valueOf (text, "Outer Suspended Now"), s.outerNow);
        EXPECT_EQ (valueOf (text, "Outer Suspension Transitions"), s.outerCount);
        EXPECT_EQ (valueOf (text, "Hosted Suspended Now"), s.hostedNow);
        EXPECT_EQ (valueOf (text, "Hosted Suspension Transitions"), s.hostedCount);
    }

    // Both suspensions have ended by the last step, yet the observed flags still say Yes.
    const auto text = processor.getRuntimeDiagnosticsText();
    EXPECT_EQ (valueOf (text, "Outer Suspension Observed"), "Yes");
    EXPECT_EQ (valueOf (text, "Hosted Suspension Observed"), "Yes");
}

TEST (RuntimeDiagnostics, ATwelveMillisecondBlockRaisesTheFiveAndTenMillisecondCounters)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    // The fake sleeps inside its own process call, so the 12 ms count towards the core's time as
    // well as the outer time.
    TestHelpers::placeInSelectedTab (processor.getPluginCore(), makeDiagnosticsFake ("Slow", false, FakePluginInstance::sleeping (12)));
    processor.prepareToPlay (sampleRate, diagnosticsBlockSize);
    runDiagnosticsBlock (processor);

    const auto text = processor.getRuntimeDiagnosticsText();
    // The measured time, in microseconds, is the reference for the checks below, as the sleep has
    // a lower bound but no fixed length.
    const auto outer = valueOf (text, "Last Outer Process Time us").getIntValue();
    EXPECT_GE (outer, 12000);
    // The counters overlap: a block of 12 ms is at least 5 ms and also at least 10 ms long, so it
    // counts once in each.
    EXPECT_EQ (valueOf (text, "Blocks At Least 5 ms"), "1");
    EXPECT_EQ (valueOf (text, "Blocks At Least 10 ms"), "1");
    // A loaded machine may oversleep; the counter must agree with the time measured.
    EXPECT_EQ (valueOf (text, "Blocks At Least 20 ms"), outer >= 20000 ? "1" : "0");
    // The one block so far was a slow one, so the last slow time is also the last time.
    EXPECT_EQ (valueOf (text, "Last Slow Outer Time us").getIntValue(), outer);
    EXPECT_GE (valueOf (text, "Last Slow Core Time us").getIntValue(), 12000);
    EXPECT_EQ (valueOf (text, "Process Calls Completed"), "1");
    EXPECT_EQ (valueOf (text, "Process Calls In Flight"), "0");
}

//==============================================================================
TEST (PluginDiagnosticsReport, AnIndexOutsideTheTabsEndsAfterItsStatus)
{
    PluginCore core;

    // A new core has one tab, at index 0, so these are the nearest index on either side of it. The
    // report names the index it was given and leaves out all further sections.
    for (int index : { 1, -1 })
        EXPECT_EQ (core.buildPluginDiagnosticsReport (index),
                   "Tab\n---\nTab Index: " + juce::String (index) + "\nStatus: Invalid tab index\n");
}

TEST (PluginDiagnosticsReport, AnEmptyTabShowsItsSlot)
{
    PluginCore core;

    // Without an instance, the short "Plugin" section with the slot's details stands in place of
    // the identity, audio, runtime and location sections. The tab has one MIDI assignment although
    // the test set none.
    EXPECT_EQ (core.buildPluginDiagnosticsReport (0),
               "Tab\n"
               "---\n"
               "Tab Index: 0\n"
               "Tab Name: Empty\n"
               "Bypassed: No\n"
               "MIDI Assignments: 1\n"
               "Pointer Map Source: None\n"
               "Routing: Empty tab\n"
               "\n"
               "Plugin\n"
               "------\n"
               "Loaded: No\n"
               "Slot Name: Main Slot\n"
               "Slot Plugin Name: -\n"
               "Slot Plugin Path: -\n"
               "Last Error: -\n");
}

TEST (PluginDiagnosticsReport, ALoadedTabShowsEverySection)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    auto& core = processor.getPluginCore();
    TestHelpers::placeInSelectedTab (core, makeDiagnosticsFake ("Synth", true));
    TestHelpers::addTabWith (core, makeDiagnosticsFake ("Gain", false));
    // Bypassing does not take the effect out of the routing: the first tab's report still names
    // Gain as its downstream effect.
    core.setTabBypassed (1, true);
    // Comes on top of the assignment a tab starts with, so the second tab reports 2.
    core.setMidiAssignment (1, "MIDI Ch: 3", true);
    processor.prepareToPlay (sampleRate, diagnosticsBlockSize);
    // Two blocks, so that a count of 2 in the report can be told from a flag or a single call.
    runDiagnosticsBlock (processor);
    runDiagnosticsBlock (processor);

    const auto report = core.buildPluginDiagnosticsReport (0);
    // Process times differ from run to run, so the expected text takes them from the tab's own
    // counters. No block runs between making the report and reading them, so both see the same
    // values.
    const auto& counters = core.getTab (0)->counters;

    // The tab is still called Empty, since putting in an instance does not rename it. The
    // instrument has two input channels because makeDiagnosticsFake leaves the fake's channel
    // options at their defaults.
    const juce::String expected =
        "Tab\n"
        "---\n"
        "Tab Index: 0\n"
        "Tab Name: Empty\n"
        "Bypassed: No\n"
        "MIDI Assignments: 1\n"
        "Pointer Map Source: None\n"
        "Routing: Audio routes into downstream FX:  Gain\n"
        "\n"
        "Plugin Identity\n"
        "---------------\n"
        "Loaded: Yes\n"
        "Plugin Name: Synth\n"
        "Descriptive Name: Synth Deluxe\n"
        "Manufacturer: Selvaran Test\n"
        "Version: 2.1\n"
        "Format: Fake\n"
        "Unique ID: 1234\n"
        "Shell / Subplugin Name: Synth\n"
        "Is Instrument: Yes\n"
        "Tab Type: Synth\n"
        "\n"
        "Audio / MIDI\n"
        "------------\n"
        "Input Channels: 2\n"
        "Output Channels: 2\n"
        "Accepts MIDI: Yes\n"
        "Produces MIDI: Yes\n"
        "Latency Samples: 0\n"
        "Tail Length Seconds: 0.000\n"
        "Parameter Count: 3\n"
        "\n"
        "Hosted Runtime Diagnostics\n"
        "--------------------------\n"
        "Process Calls Started: 2\n"
        "Process Calls Completed: 2\n"
        "Last Process Time us: " + juce::String (counters.lastProcessTimeUs.load()) + "\n"
        "Maximum Process Time us: " + juce::String (counters.maxProcessTimeUs.load()) + "\n"
        "Last MIDI Event Count: 0\n"
        "Maximum MIDI Event Count: 0\n"
        "Last Release Event Count: 0\n"
        "Maximum Release Event Count: 0\n"
        "Last Invalid Audio: No\n"
        "Parameter Callbacks Total: 0\n"
        "Processor Changed Callbacks Total: 0\n"
        "Last Block Parameter Callbacks: 0\n"
        "Last Block Processor Changed Callbacks: 0\n"
        "Hosted Panic Detections: 0\n"
        "Panic Process Time us: 0\n"
        "Panic MIDI Event Count: 0\n"
        "Panic Release Event Count: 0\n"
        "Panic Invalid Audio: No\n"
        "Panic Parameter Callbacks: 0\n"
        "Panic Processor Changed Callbacks: 0\n"
        "Processing Faults Caught: 0\n"
        "Processing Quarantined: No\n"
        "\n"
        "Location / State\n"
        "----------------\n"
        "Loaded Path: /fake/Synth\n"
        "File / Identifier: /fake/Synth\n"
        "Resolved File Path: /fake/Synth\n"
        "State Size Bytes: 4\n"
        "Current Pointer Map: None\n";

    EXPECT_EQ (report, expected);

    // The second tab is checked just where it differs from the first: bypass, the added
    // assignment, the direction of the routing and its type.
    const auto effect = core.buildPluginDiagnosticsReport (1);
    EXPECT_EQ (valueOf (effect, "Bypassed"), "Yes");
    EXPECT_EQ (valueOf (effect, "MIDI Assignments"), "2");
    // The description itself has a line break after the colon, as the routing test below shows; in
    // the report it is on one line, which leaves the two spaces.
    EXPECT_EQ (valueOf (effect, "Routing"), "Receiving audio from:  Synth");
    EXPECT_EQ (valueOf (effect, "Tab Type"), "FX");
    EXPECT_EQ (valueOf (effect, "Is Instrument"), "No");
}

TEST (PluginDiagnosticsReport, AFaultedTabIsReportedWithoutCallingItsInstance)
{
    SelvaranPluginProcessor processor (Variant::standalone);
    auto& core = processor.getPluginCore();
    // Throws from its process call, so the first block faults the tab.
    auto fake = makeDiagnosticsFake ("Crashy", false, FakePluginInstance::throwing());
    auto* instance = fake.get();
    TestHelpers::placeInSelectedTab (core, std::move (fake));
    processor.prepareToPlay (sampleRate, diagnosticsBlockSize);
    runDiagnosticsBlock (processor);
    ASSERT_TRUE (core.isTabFaulted (0));
    // Shows that the fake recorded its own fault. The count of later calls means nothing unless
    // this has happened.
    ASSERT_TRUE (instance->faultedOnce.load());

    // Both the sample and the report are made after the fault and before the count is read, so a
    // call into the instance from either one would be caught.
    processor.updateRuntimeDiagnostics();
    const auto report = core.buildPluginDiagnosticsReport (0);
    EXPECT_EQ (instance->callsAfterFault.load(), 0);

    struct Line { const char* label; const char* value; };
    // What would have to be asked of the instance now reads "-", such as channels, latency,
    // parameters and state size. Name, format, id, type and path are still given, though the
    // instance was not called for them.
    const Line lines[] = {
        { "Loaded", "Yes" },            // the first "Loaded" line, of the identity section
        { "Plugin Name", "Crashy" },
        { "Descriptive Name", "Crashy Deluxe" },
        { "Format", "Fake" },
        { "Unique ID", "1234" },
        { "Tab Type", "FX" },
        { "Input Channels", "-" },
        { "Output Channels", "-" },
        { "Accepts MIDI", "-" },
        { "Produces MIDI", "-" },
        { "Latency Samples", "-" },
        { "Tail Length Seconds", "-" },
        { "Parameter Count", "-" },
        { "Processing Faults Caught", "1" },
        { "Processing Quarantined", "Yes" },
        { "File / Identifier", "/fake/Crashy" },
        { "State Size Bytes", "-" },
    };

    for (const auto& line : lines)
        EXPECT_EQ (valueOf (report, line.label), line.value) << line.label;
}

TEST (PluginDiagnosticsReport, RoutingFollowsTabOrderAndTypeOnly)
{
    PluginCore core;
    TestHelpers::placeInSelectedTab (core, makeDiagnosticsFake ("S1", true));
    TestHelpers::addTabWith (core, makeDiagnosticsFake ("FX A", false));
    TestHelpers::addTabWith (core, makeDiagnosticsFake ("S2", true));
    // An empty tab in the middle: it neither appears in the other descriptions nor cuts the second
    // synth off from the effect after it.
    core.addTab ("Nothing");
    TestHelpers::addTabWith (core, makeDiagnosticsFake ("FX B", false));
    core.setTabBypassed (1, true); // not considered

    // The two directions do not mirror each other. A synth lists the effects up to the next synth,
    // so S1 names FX A but not FX B, which comes after S2. An effect lists all the synths before
    // it, so FX B names both S1 and S2.
    const juce::String expected[] = {
        "Audio routes into downstream FX:\nFX A",
        "Receiving audio from:\nS1",
        "Audio routes into downstream FX:\nFX B",
        "Empty tab",
        "Receiving audio from:\nS1, S2",
    };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (core.getRoutingDescription (i), expected[i]) << i;

    // One past the last tab: the description is empty, where the report would give a status line.
    EXPECT_EQ (core.getRoutingDescription (5), juce::String());

    // The same two kinds of tab the other way round: an effect does not receive from a synth that
    // comes after it, and a synth with no effect behind it goes straight to the output.
    PluginCore reversed;
    TestHelpers::placeInSelectedTab (reversed, makeDiagnosticsFake ("FX", false));
    TestHelpers::addTabWith (reversed, makeDiagnosticsFake ("Synth", true));
    EXPECT_EQ (reversed.getRoutingDescription (0), "No synths currently route into this FX");
    EXPECT_EQ (reversed.getRoutingDescription (1), "Audio routes directly to output");
}
