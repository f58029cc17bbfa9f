// Heap allocations on the audio thread with real plug-ins in the tabs, in the
// steady state (after warm-up blocks), while notes, controllers and sysex flow.
//
// What the framework and the plug-ins allocate inside a hosted process call
// is theirs; measured on Debian's JUCE 7.0.5 it is:
//  - VST2 hosting wrapper: one block per sysex it passes on
//    (VSTMidiEventList::addEvent copies the bytes with new[]).
//  - VST3 hosting wrapper: one per sysex given to a plug-in with an event
//    input (MidiEventList::processMidiMessage takes a MidiMessage copy).
//  - The VST3 client wrapper inside JUCE-built plug-ins (our test plug-ins,
//    our own bundle too): one per block for each active input bus
//    (ClientBufferMapperData::setUpInputChannels copies a channel mapping
//    with its vector), and two per sysex it receives (createSysExMessage).
//  - SviTestSynth itself: one per sysex (MidiMessage of a long event).
// Our engine's own share has to be nothing, which is what these tests check.

#include "support/AllocationCounter.h"
#include "support/HostAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    constexpr int warmUpBlocks = 50;
    constexpr int measuredBlocks = 1000;

    struct Tab
    {
        const char* name;
        juce::String path;
    };

    const Tab testSynth { "SviTestSynth", SVI_TEST_SYNTH_VST3 };
    const Tab kars { "Kars", "/usr/lib/vst/Kars-vst.so" };
    const Tab testEffect { "SviTestEffect", SVI_TEST_EFFECT_VST3 };
    const Tab zamComp { "ZamComp", "/usr/lib/vst3/ZamComp.vst3" };

    // The block inputs, built before any thread is armed; the host's MIDI
    // buffer has a host's room again in every block.
    class BlockInputs
    {
    public:
        explicit BlockInputs (bool withSysex) : cycle (8)
        {
            std::vector<juce::uint8> sysex (300);
            sysex.front() = 0xf0;
            for (size_t i = 1; i + 1 < sysex.size(); ++i)
                sysex[i] = (juce::uint8) (i & 0x7f);
            sysex.back() = 0xf7;

            cycle[0].addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            cycle[0].addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 31);
            cycle[1].addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 10);
            cycle[1].addEvent (juce::MidiMessage::controllerEvent (1, 74, 20), 100);
            cycle[2].addEvent (juce::MidiMessage::pitchWheel (1, 10000), 5);
            if (withSysex)
                cycle[3].addEvent (sysex.data(), (int) sysex.size(), 50);
            cycle[3].addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 60);
            cycle[4].addEvent (juce::MidiMessage::noteOff (1, 60), 12);
            cycle[4].addEvent (juce::MidiMessage::noteOn (2, 67, (juce::uint8) 70), 200);
            cycle[5].addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
            cycle[5].addEvent (juce::MidiMessage::noteOff (1, 64), 128);
            cycle[6].addEvent (juce::MidiMessage::noteOff (2, 67), 255);
            if (withSysex)
                cycle[7].addEvent (sysex.data(), (int) sysex.size(), 0);
            cycle[7].addEvent (juce::MidiMessage::channelPressureChange (1, 40), 3);
        }

        void fill (int block, juce::AudioBuffer<float>& audio)
        {
            for (int ch = 0; ch < juce::jmin (2, audio.getNumChannels()); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    audio.setSample (ch, i, 0.1f * std::sin ((float) (block * blockSize + i) * 0.03f));

            TestHelpers::renewHostMidiBuffer (midi);
            midi.addEvents (cycle[(size_t) block % cycle.size()], 0, -1, 0);
        }

        juce::MidiBuffer midi;

    private:
        std::vector<juce::MidiBuffer> cycle;
    };

    // Runs processBlock (b) for the warm-up blocks, then for the measured
    // ones armed, all on a thread of its own; returns what was counted.
    template <typename ProcessBlock>
    int64_t countOnAudioThread (ProcessBlock&& processBlock)
    {
        int64_t counted = 0;

        std::thread audioThread ([&]
        {
            for (int b = 0; b < warmUpBlocks; ++b)
                processBlock (b);

            const auto before = AllocationCounter::getCount();
            {
                const AllocationCounter::ScopedArm arm;
                for (int b = warmUpBlocks; b < warmUpBlocks + measuredBlocks; ++b)
                    processBlock (b);
            }
            counted = AllocationCounter::getCount() - before;
        });

        audioThread.join();
        return counted;
    }

    // The session through the processor, built on this (the message) thread.
    int64_t countThroughProcessor (const std::vector<Tab>& tabs, bool withSysex)
    {
        SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
        auto& core = processor.getPluginCore();
        processor.prepareToPlay (sampleRate, blockSize);

        for (size_t i = 0; i < tabs.size(); ++i)
        {
            auto instance = TestHelpers::createRealInstance (tabs[i].path, sampleRate, blockSize);
            if (instance == nullptr)
                return -1;

            if (i == 0)
                TestHelpers::placeInSelectedTab (core, std::move (instance));
            else
                TestHelpers::addTabWith (core, std::move (instance));
        }

        BlockInputs inputs (withSysex);
        juce::AudioBuffer<float> audio (2, blockSize);

        const auto counted = countOnAudioThread ([&] (int b)
        {
            inputs.fill (b, audio);
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (audio, inputs.midi);
        });

        processor.releaseResources();
        return counted;
    }

    // One plug-in hosted directly by the framework, given what its tab is given.
    int64_t countHostedDirectly (const Tab& tab, bool withSysex)
    {
        auto instance = TestHelpers::createRealInstance (tab.path, sampleRate, blockSize);
        if (instance == nullptr)
            return -1;

        instance->prepareToPlay (sampleRate, blockSize);
        BlockInputs inputs (withSysex);
        juce::AudioBuffer<float> audio (juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                                        blockSize);

        const auto counted = countOnAudioThread ([&] (int b)
        {
            audio.clear();
            inputs.fill (b, audio);
            instance->processBlock (audio, inputs.midi);
        });

        instance->releaseResources();
        return counted;
    }
}

//==============================================================================
TEST (HostAllocation, RealTabsWithNotesAndControllersAllocateNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in this build";

    // Every plug-in here is allocation-free when hosted alone, so any count
    // is ours or a hosting wrapper's.
    const std::vector<Tab> tabs { testSynth, kars, zamComp };
    SVI_REQUIRE_PLUGINS (kars.path, zamComp.path);

    EXPECT_EQ (countThroughProcessor (tabs, false), 0);
}

TEST (HostAllocation, EngineAddsNothingToWhatFourRealTabsAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in this build";

    const std::vector<Tab> tabs { testSynth, kars, testEffect, zamComp };
    SVI_REQUIRE_PLUGINS (kars.path, zamComp.path);

    for (const auto withSysex : { false, true })
    {
        SCOPED_TRACE (withSysex ? "with 300-byte sysex" : "notes and controllers");

        int64_t ofThePlugins = 0;
        juce::String perTab;

        for (const auto& tab : tabs)
        {
            const auto count = countHostedDirectly (tab, withSysex);
            ASSERT_GE (count, 0);
            ofThePlugins += count;
            perTab << tab.name << " " << juce::String (count) << ", ";
        }

        const auto throughProcessor = countThroughProcessor (tabs, withSysex);

        // Not ours, but worth seeing in the log.
        std::cout << "[ allocations in " << measuredBlocks << " blocks " << (withSysex ? "with" : "without")
                  << " sysex ] hosted alone: " << perTab << "all four through the processor: " << throughProcessor << std::endl;

        // The wrappers' own allocations make the comparison meaningful: a
        // count that misses them would also miss ours.
        EXPECT_GT (ofThePlugins, 0) << "hosted alone: " << perTab;
        EXPECT_EQ (throughProcessor, ofThePlugins) << "hosted alone: " << perTab;
    }
}

// The host automates two macros mapped to ZamComp's parameters, set on the
// audio thread before every block as the VST3 wrapper does; compared with
// ZamComp hosted alone and given the same parameter values directly.
TEST (HostAllocation, MacroAutomationOfARealTabAddsNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in this build";

    SVI_REQUIRE_PLUGINS (zamComp.path);

    auto valueFor = [] (int block, int which) { return (float) ((block * (which + 3)) % 101) / 100.0f; };

    auto automatableOf = [] (juce::AudioProcessor& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> found;
        for (auto* parameter : instance.getParameters())
            if (parameter->isAutomatable() && found.size() < 2)
                found.add (parameter);
        return found;
    };

    int64_t alone = -1;
    {
        auto instance = TestHelpers::createRealInstance (zamComp.path, sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        const auto parameters = automatableOf (*instance);
        ASSERT_EQ (parameters.size(), 2);

        instance->prepareToPlay (sampleRate, blockSize);
        BlockInputs inputs (false);
        juce::AudioBuffer<float> audio (2, blockSize);

        alone = countOnAudioThread ([&] (int b)
        {
            for (int p = 0; p < 2; ++p)
                parameters[p]->setValueNotifyingHost (valueFor (b, p));
            inputs.fill (b, audio);
            instance->processBlock (audio, inputs.midi);
        });

        instance->releaseResources();
    }

    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    auto& core = processor.getPluginCore();
    processor.prepareToPlay (sampleRate, blockSize);
    auto instance = TestHelpers::createRealInstance (zamComp.path, sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    const auto parameters = automatableOf (*instance);
    ASSERT_EQ (parameters.size(), 2);
    TestHelpers::placeInSelectedTab (core, std::move (instance));

    juce::Array<MacroMapping> mappings;
    for (int p = 0; p < 2; ++p)
    {
        MacroMapping mapping;
        mapping.macroIndex = 10 + p;
        mapping.tabIndex = 0;
        mapping.parameterIndex = parameters[p]->getParameterIndex();
        mappings.add (mapping);
    }
    core.setMacroMappings (mappings);

    BlockInputs inputs (false);
    juce::AudioBuffer<float> audio (2, blockSize);
    const auto& macros = processor.getParameters();

    const auto throughMacros = countOnAudioThread ([&] (int b)
    {
        for (int p = 0; p < 2; ++p)
            macros[10 + p]->setValueNotifyingHost (valueFor (b, p));
        inputs.fill (b, audio);
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (audio, inputs.midi);
    });

    processor.releaseResources();

    const auto last = warmUpBlocks + measuredBlocks - 1;
    for (int p = 0; p < 2; ++p)
        EXPECT_NEAR (parameters[p]->getValue(), valueFor (last, p), 1.0e-6) << p;

    EXPECT_EQ (throughMacros, alone);
}
