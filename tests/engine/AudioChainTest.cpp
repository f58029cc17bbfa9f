// The audio chain on tab lists of its own, without an engine: it plays the
// list it is pointed at (a restore builds the new tabs aside while the old
// ones play) and reports the latency of the message thread's list.
#include "support/FakePluginInstance.h"

#include "engine/AudioChain.h"

#include <gtest/gtest.h>

namespace
{
    void addEffect (juce::OwnedArray<TabSlot>& list, float gain, int latency)
    {
        auto* tab = list.add (new TabSlot());
        auto instance = std::make_unique<FakePluginInstance> (FakePluginInstance::Options {}, FakePluginInstance::gain (gain));
        instance->setLatencySamples (latency);
        tab->instance = std::move (instance);
        tab->type = TabSlot::fx;
    }

    float playOneBlock (AudioChain& chain)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);

        juce::MidiBuffer midi;
        chain.process (buffer, midi, nullptr);
        return buffer.getSample (1, 63);
    }
}

TEST (AudioChainTest, PlaysTheListItIsPointedAtAndMeasuresTheMessageThreadsList)
{
    juce::OwnedArray<TabSlot> playing, building;
    addEffect (playing, 2.0f, 10);
    addEffect (building, 3.0f, 20);
    addEffect (building, 0.5f, 5);

    juce::OwnedArray<TabSlot>* processed = &playing;
    AudioChain chain (processed, building);
    chain.makeRoomForTabs (2);

    chain.prepare (44100.0, 64);
    EXPECT_FLOAT_EQ (playOneBlock (chain), 2.0f);
    EXPECT_EQ (chain.computeLatency(), 25) << "the list being built, not the one playing";

    int latency = 0;
    ASSERT_TRUE (chain.takeLatencyChange (latency));
    EXPECT_EQ (latency, 25);
    EXPECT_FALSE (chain.takeLatencyChange (latency)) << "nothing new since";

    // The swap: from the next block on the new list plays, in tab order. Its
    // tabs were sized and measured as the engine's install does.
    for (auto* tab : building)
    {
        chain.sizeTabBuffers (*tab, 2);
        AudioChain::takeMainBusLayout (*tab);
    }
    processed = &building;
    EXPECT_FLOAT_EQ (playOneBlock (chain), 1.5f);
    EXPECT_GT (chain.getOutputMeterRight(), 0.0f);

    chain.release();
    EXPECT_FALSE (chain.isPrepared());
}
