/*
 * Sends one 64-sample stereo block through a standalone processor whose selected tab holds a fake
 * plugin with a gain of 2, and checks that a lone 0.25 sample comes out as 0.5.
 */
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

TEST (EngineSmoke, FakeEffectProcessesThroughATab)
{
    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::standalone);
    auto& core = processor.getPluginCore();
    TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (FakePluginInstance::Options {}, FakePluginInstance::gain (2.0f)));

    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 0.25f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.5f);
}
