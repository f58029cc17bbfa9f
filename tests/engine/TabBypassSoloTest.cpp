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
