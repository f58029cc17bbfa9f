// Our VST2 shell through the framework's VST format: one file, two types,
// each type creating its own effect.

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    // Puts the first character in the highest byte, so "SvS1" (0x53, 0x76, 0x53, 0x31) gives
    // 0x53765331. The parameter type takes only arrays of five chars: four characters and the
    // terminator.
    constexpr int fourCharId (const char (&id)[5])
    {
        return (id[0] << 24) | (id[1] << 16) | (id[2] << 8) | id[3];
    }
}

TEST (ShellPlugin, ScanGivesTwoTypesAndEachCreatesItsOwnGain)
{
    const juce::String path (SVI_TEST_SHELL_VST2);
    ASSERT_TRUE (juce::File (path).exists()) << path;

    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    // Stops here on any other count, since the loop below looks for both types in this list.
    ASSERT_EQ (types.size(), 2);

    struct Case
    {
        const char* name;
        int uniqueId;
        float gain;
    };

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    constexpr float input = 0.8f;

    // Kept alive, so that the second is created while the first still runs.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    for (const auto& c : { Case { "SviShellGainA", fourCharId ("SvS1"), 0.5f },
                           Case { "SviShellGainB", fourCharId ("SvS2"), 0.25f } })
    {
        SCOPED_TRACE (c.name);

        // Stays -1 when no scanned name matches, and the assertion after the search then ends the
        // test before the index is used.
        int typeIndex = -1;
        for (int i = 0; i < types.size(); ++i)
            if (types[i]->name == c.name)
                typeIndex = i;

        ASSERT_GE (typeIndex, 0);
        const auto& type = *types[typeIndex];
        EXPECT_EQ (type.uniqueId, c.uniqueId);
        EXPECT_EQ (type.fileOrIdentifier, path);
        EXPECT_EQ (type.manufacturerName, "Selvaran Test");
        EXPECT_TRUE (type.hasSharedContainer);

        // Both types have the same path, so the index from the scan is what selects the one to
        // create.
        auto instance = TestHelpers::createRealInstance (path, sampleRate, blockSize, typeIndex);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getName(), c.name);
        EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

        instance->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, input);

        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        // The gains differ so that a mix-up of the types shows: 0.8 comes out as 0.4 from the
        // first and 0.2 from the second.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), input * c.gain) << "ch " << ch << " sample " << i;

        // Processing ends here, but the move below keeps the object, so the first instance still
        // exists when the next pass creates the second.
        instance->releaseResources();
        instances.push_back (std::move (instance));
    }
}
