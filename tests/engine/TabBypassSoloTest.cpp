// The engine's user bypass flags and solos: what the audio pass reads, what
// a save holds, and the parameter hand-over to muted VST3 effects before a
// save.
#include "support/AllocationCounter.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include "engine/PluginCore.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    juce::String played (PluginCore& core)
    {
        juce::String s;
        for (int i = 0; i < core.getNumTabs(); ++i)
            s << (core.isTabBypassed (i) ? "B" : "-");
        return s;
    }

    juce::String saved (PluginCore& core)
    {
        juce::String s;
        for (const auto& tab : core.buildSessionState().tabs)
            s << (tab.bypassed ? "B" : "-");
        return s;
    }
}

// The solos live with the tabs, so the engine's own moves, closes, clears
// and new tabs keep them right without the editor.
TEST (TabBypassSolo, SolosFollowTheEnginesOwnTabChanges)
{
    PluginCore core;
    for (int i = 0; i < 3; ++i)
        core.addTab ("");
    core.setTabBypassed (0, true);
    core.setSoloedTabs ({ 3, 1, 3, 9 }); // duplicates and strangers ignored

    EXPECT_EQ (core.getSoloedTabs(), juce::Array<int> ({ 3, 1 }));
    EXPECT_EQ (played (core), "B-B-");
    EXPECT_EQ (saved (core), "B---");

    core.moveTab (3, 0);
    EXPECT_EQ (core.getSoloedTabs(), juce::Array<int> ({ 0, 2 }));
    EXPECT_EQ (played (core), "-B-B");
    EXPECT_EQ (saved (core), "-B--");

    core.addTab ("");
    EXPECT_EQ (played (core), "-B-BB"); // muted while others are soloed

    core.clearTab (2);
    EXPECT_EQ (core.getSoloedTabs(), juce::Array<int> ({ 0 }));

    core.selectTab (0);
    core.closeSelectedTab(); // the last solo goes: own flags again
    EXPECT_TRUE (core.getSoloedTabs().isEmpty());
    EXPECT_EQ (played (core), "B---");
}

TEST (TabBypassSolo, MutedVst3EffectsGetTheirParameterChangesBeforeASave)
{
    struct Case
    {
        const char* name;
        const char* format;
        bool instrument, bypassed, soloElsewhere, faulted;
        int expectedCalls;
    };

    const Case cases[] {
        { "bypassed VST3 effect", "VST3", false, true, false, false, 1 },
        { "VST3 effect muted by a solo", "VST3", false, false, true, false, 1 },
        { "playing VST3 effect", "VST3", false, false, false, false, 0 },
        { "bypassed VST2 effect", "VST", false, true, false, false, 0 },
        { "bypassed VST3 instrument (called anyway)", "VST3", true, true, false, false, 0 },
        { "faulted bypassed VST3 effect", "VST3", false, true, false, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCore core;
        FakePluginInstance::Options options;
        options.name = "Fx";
        options.formatName = c.format;
        options.isInstrument = c.instrument;
        options.inputs = c.instrument ? 0 : 2;
        auto fake = std::make_unique<FakePluginInstance> (options, c.faulted ? FakePluginInstance::throwing() : FakePluginInstance::gain (1.0f));
        auto* raw = fake.get();
        const auto index = TestHelpers::addTabWith (core, std::move (fake));
        core.addTab ("");

        TestHelpers::prepareAndRunOneBlock (core);
        core.setTabBypassed (index, c.bypassed);
        if (c.soloElsewhere)
            core.setSoloedTabs ({ index + 1 });

        const auto before = raw->processCalls.load();
        const auto session = core.buildSessionState();
        EXPECT_EQ (raw->processCalls.load() - before, c.expectedCalls);
        EXPECT_EQ (raw->callsAfterFault.load(), 0);
        EXPECT_EQ (session.tabs[index].bypassed, c.bypassed);
    }
}

// A release before the save (the standalone stops its audio first at
// shut-down; a host may release at any time) hands the changes over while
// the instances are still prepared, and the save holds them.
TEST (TabBypassSolo, AReleaseHandsMutedVst3EffectsTheirParameterChangesFirst)
{
    PluginCore core;
    FakePluginInstance::Options options;
    options.name = "Fx";
    options.formatName = "VST3";

    // As such a plug-in does: an editor's change takes effect in its next
    // process call, and its state is what took effect.
    int pending = 0;
    std::vector<int> releasesSeenWhenProcessing;
    auto fake = std::make_unique<FakePluginInstance> (options, [&] (FakePluginInstance& f, juce::AudioBuffer<float>&, juce::MidiBuffer&)
    {
        releasesSeenWhenProcessing.push_back (f.releaseCalls.load());
        f.stateValue = pending;
    });
    auto* raw = fake.get();
    const auto index = TestHelpers::addTabWith (core, std::move (fake));
    core.addTab ("");

    TestHelpers::prepareAndRunOneBlock (core);
    core.setSoloedTabs ({ index + 1 });
    pending = 7;
    releasesSeenWhenProcessing.clear();

    core.releaseResources();
    EXPECT_EQ (raw->releaseCalls.load(), 1);
    EXPECT_EQ (releasesSeenWhenProcessing, std::vector<int> { 0 }) << "one call, before the release";

    const auto session = core.buildSessionState();
    EXPECT_EQ (releasesSeenWhenProcessing.size(), 1u) << "a released instance is not processed";
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (session.tabs[index].identity.pluginState));
    ASSERT_EQ (state.getSize(), sizeof (int));
    EXPECT_EQ (*static_cast<const int*> (state.getData()), 7);
}

// The audio pass reads only the flag the engine derives: muting and
// unmuting by solos and bypass between blocks costs it no allocation.
TEST (TabBypassSolo, TheAudioPassAllocatesNothingWhileSolosAndBypassChange)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "no allocation counter in this build";

    PluginCore core;
    for (const auto* name : { "A", "B", "C" })
    {
        FakePluginInstance::Options options;
        options.name = name;
        TestHelpers::addTabWith (core, std::make_unique<FakePluginInstance> (options, FakePluginInstance::gain (0.5f)));
    }

    constexpr int blockSize = 128;
    core.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    auto runBlock = [&]
    {
        audio.clear();
        midi.clear();
        core.processBlock (audio, midi, nullptr);
    };

    for (int i = 0; i < 20; ++i)
        runBlock();

    const std::vector<juce::Array<int>> soloSets { {}, { 1 }, { 1, 3 }, { 0, 2 }, {} };
    AllocationCounter::reset();

    for (int round = 0; round < 50; ++round)
    {
        core.setTabBypassed (round % 4, (round / 4) % 2 == 0);
        core.setSoloedTabs (soloSets[(size_t) round % soloSets.size()]);

        const AllocationCounter::ScopedArm armed;
        runBlock();
        runBlock();
    }

    EXPECT_EQ (AllocationCounter::getCount(), 0);
}

// A start after an abnormal end holds every tab: bypassed, and none of their
// plug-ins called, not an instrument for its releases, not a panic's reset,
// not a muted VST3 effect's hand-over before a save. A tab plays again once
// its own flag or a solo lets it, and is an ordinary tab from then on; the
// save keeps the held tabs bypassed.
TEST (TabBypassSolo, HeldTabsCallNoPluginUntilTheyPlayAgain)
{
    PluginCore core;
    FakePluginInstance::Options synthOptions, effectOptions;
    synthOptions.name = "Synth";
    synthOptions.isInstrument = true;
    synthOptions.inputs = 0;
    synthOptions.formatName = effectOptions.formatName = "VST3";
    effectOptions.name = "Fx";

    auto synthOwned = std::make_unique<FakePluginInstance> (synthOptions, FakePluginInstance::heldNoteLevel (0.5f));
    auto effectOwned = std::make_unique<FakePluginInstance> (effectOptions, FakePluginInstance::gain (1.0f));
    auto& synth = *synthOwned;
    auto& effect = *effectOwned;
    TestHelpers::placeInSelectedTab (core, std::move (synthOwned));
    TestHelpers::addTabWith (core, std::move (effectOwned));
    core.addTab ("");
    core.clearSessionModified();

    EXPECT_EQ (core.holdAllTabs(), juce::StringArray ({ "Synth", "Fx" })) << "the empty tab holds nothing";
    EXPECT_TRUE (core.isSessionModified()) << "the session no longer plays as its file says";
    EXPECT_EQ (played (core), "BB-");
    EXPECT_EQ (saved (core), "BB-");

    constexpr int blockSize = 128;
    core.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto runBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            audio.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 64);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 70);

            const AllocationCounter::ScopedArm armed;
            core.processBlock (audio, midi, nullptr);
        }
    };

    runBlocks (3);
    AllocationCounter::reset();
    core.queueMidiPanic();
    core.requestSoundOff();
    runBlocks (10);
    core.carryOutPendingInstanceResets();
    saved (core);

    if (AllocationCounter::isAvailable())
        EXPECT_EQ (AllocationCounter::getCount(), 0);
    EXPECT_EQ (synth.processCalls.load() + effect.processCalls.load() + synth.resetCalls.load() + effect.resetCalls.load(), 0);

    // Each step: what releases (or not), then how often each is called in
    // five blocks, and whether it is still held.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int synthCalls, effectCalls;
        bool synthHeld, effectHeld;
        int releasesOnlyGiven; // events the synth's last call got, -1 when it was not called
    };

    const Step steps[] {
        { "the effect soloed plays", [&] { core.setSoloedTabs ({ 1 }); }, 0, 5, true, false, -1 },
        { "unsoloed it is bypassed again, released for good", [&] { core.setSoloedTabs ({}); }, 0, 0, true, false, -1 },
        { "the synth's own flag released", [&] { core.setTabBypassed (0, false); }, 5, 0, false, false, 3 },
        { "bypassed again, it gets only its releases", [&] { core.setTabBypassed (0, true); }, 5, 0, false, false, 2 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        const auto synthBefore = synth.processCalls.load(), effectBefore = effect.processCalls.load();
        runBlocks (5);

        EXPECT_EQ (synth.processCalls.load() - synthBefore, step.synthCalls);
        EXPECT_EQ (effect.processCalls.load() - effectBefore, step.effectCalls);
        EXPECT_EQ (core.isTabHeld (0), step.synthHeld);
        EXPECT_EQ (core.isTabHeld (1), step.effectHeld);
        if (step.releasesOnlyGiven >= 0)
            EXPECT_EQ (synth.lastGivenMidi.getNumEvents(), step.releasesOnlyGiven);
    }
}
