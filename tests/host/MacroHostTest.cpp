// Macros driving a real plug-in: ZamComp loaded into a tab through the
// engine, its parameters touched, mapped and automated as a host would.

#include "support/HostAudioFormat.h"
#include "support/SystemPluginPaths.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    using SystemPluginPaths::zamCompPath;

    // A prepared processor with ZamComp in its first tab and the list of parameters a host could
    // automate. The listed pointers belong to the loaded instance, so they hold only while that
    // instance stays in the tab.
    struct ZamCompSession
    {
        // Google Test's fatal assertions can't be used in a constructor, so the outcome goes into
        // loaded, which each test asserts before it touches the tab or the list.
        ZamCompSession()
        {
            processor.prepareToPlay (sampleRate, blockSize);

            juce::OwnedArray<juce::PluginDescription> types;
            juce::String error;
            // The order matters: types[0] is read only after the scan has succeeded and found at
            // least one type.
            loaded = core.scanPluginFile (zamCompPath, types, error) && ! types.isEmpty()
                     && core.loadPluginIntoSelectedTab (*types[0]);

            if (loaded)
                for (auto* parameter : core.getTab (0)->instance->getParameters())
                    if (parameter->isAutomatable() && parameter->getName (128).isNotEmpty())
                        automatable.add (parameter);
        }

        ~ZamCompSession() { processor.releaseResources(); }

        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        // Bound to the processor's own core, so processor has to stay declared above it.
        PluginCore& core = processor.getPluginCore();
        bool loaded = false;
        juce::Array<juce::AudioProcessorParameter*> automatable;
    };

    // Gives the whole mapping list as one string, such as "0:ZamComp Threshold", with the macro
    // index counted from 0. Comparing it also checks how many mappings there are.
    juce::String labelsOf (const PluginCore& core)
    {
        juce::StringArray labels;
        for (const auto& m : core.getMacroMappings())
            labels.add (juce::String (m.macroIndex) + ":" + m.label);
        return labels.joinIntoString (", ");
    }
}

TEST (MacroHost, TouchingZamCompParametersRecordsThemForMappingAndUndo)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    ZamCompSession session;
    ASSERT_TRUE (session.loaded);
    ASSERT_GE (session.automatable.size(), 2);
    auto& core = session.core;
    auto* first = session.automatable[0];
    auto* second = session.automatable[1];
    const auto firstName = first->getName (128);
    const auto secondName = second->getName (128);

    // Nothing is reported to the core by hand: the parameter's own change notification has to
    // reach it and become the last touch.
    first->setValueNotifyingHost (0.25f);
    const auto touched = core.getLastTouchedParameter();
    EXPECT_TRUE (touched.touched);
    EXPECT_EQ (touched.tabIndex, 0);
    EXPECT_EQ (touched.parameterIndex, first->getParameterIndex());
    EXPECT_FLOAT_EQ (touched.value, 0.25f);
    // Descriptions count tabs from 1, so tabIndex 0 reads as "Tab 1".
    EXPECT_EQ (core.getLastTouchedDescription(), "Tab 1 / ZamComp / " + firstName);

    ASSERT_TRUE (core.mapLastTouchedToMacro());
    EXPECT_EQ (labelsOf (core), "0:ZamComp " + firstName);
    EXPECT_EQ (core.getMacroMappings()[0].pluginName, "ZamComp");
    EXPECT_EQ (core.getMacroMappings()[0].parameterName, firstName);

    second->setValueNotifyingHost (0.75f);
    EXPECT_EQ (core.getLastTouchedDescription(), "Tab 1 / ZamComp / " + secondName);
    // The second parameter is now the last touched one and takes the first one's place; the single
    // label below shows that no mapping was added.
    ASSERT_TRUE (core.replaceMacroTarget (0));
    EXPECT_EQ (labelsOf (core), "0:ZamComp " + secondName);

    // One undo takes back the replacement only, leaving the mapping made before it.
    ASSERT_TRUE (core.undoMacroMappingEdit());
    EXPECT_EQ (labelsOf (core), "0:ZamComp " + firstName);
    EXPECT_EQ (core.getMacroMappings()[0].parameterIndex, first->getParameterIndex());
}

// The VST3 wrapper applies the host's parameter changes on the audio
// thread at the start of each process call, then runs the block.
TEST (MacroHost, AMacroSetOnTheAudioThreadMovesTheMappedZamCompParameter)
{
    SVI_REQUIRE_PLUGINS (zamCompPath);

    ZamCompSession session;
    ASSERT_TRUE (session.loaded);
    ASSERT_FALSE (session.automatable.isEmpty());
    auto* target = session.automatable.getLast();

    MacroMapping mapping;
    // Counted from 0, so this is the macro read as getParameters()[3] below.
    mapping.macroIndex = 3;
    mapping.tabIndex = 0;
    mapping.parameterIndex = target->getParameterIndex();
    session.core.setMacroMappings ({ mapping });

    auto& macro = *session.processor.getParameters()[3];

    // The second round starts from 0.7, so the target has to follow the macro down as well.
    for (const auto value : { 0.7f, 0.125f })
    {
        SCOPED_TRACE (value);

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int block = 0; block < 4; ++block)
            {
                // The macro is set once, before the first block; the other three blocks run with
                // no new change.
                if (block == 0 && macro.getValue() != value)
                    macro.setValueNotifyingHost (value);

                buffer.clear();
                const juce::ScopedLock lock (session.processor.getCallbackLock());
                session.processor.processBlock (buffer, midi);
            }
        });
        // Joined before the checks, so nothing is read while the blocks still run.
        audio.join();

        EXPECT_FLOAT_EQ (macro.getValue(), value);
        EXPECT_NEAR (target->getValue(), value, 1.0e-6);
        // A move made by a macro is expected to count as a touch, like a direct edit.
        EXPECT_EQ (session.core.getLastTouchedDescription(), "Tab 1 / ZamComp / " + target->getName (128));
    }
}

// A project saved while macro 3 had moved ZamComp's parameter, after which the
// parameter itself was moved: reopened, the host reads macro 3 as it saved
// it, and the parameter keeps its own saved value (the macro is not applied
// to it again).
TEST (MacroHost, AReopenedProjectGivesBackTheMacroValuesWithoutApplyingThem)
{
    if (! TestHelpers::pluginExists (zamCompPath))
        GTEST_SKIP() << "ZamComp is not installed";

    const auto runBlocks = [] (SelvaranPluginProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }
    };

    // Both outlive the first session. The parameter is kept by index because its pointer goes with
    // the old instance.
    juce::MemoryBlock chunk;
    int targetIndex = -1;

    {
        ZamCompSession session;
        ASSERT_TRUE (session.loaded);
        juce::AudioProcessorParameter* target = nullptr;
        for (auto* parameter : session.automatable)
            if (parameter->getName (64) == "Threshold")
                target = parameter;
        ASSERT_NE (target, nullptr);
        targetIndex = target->getParameterIndex();

        MacroMapping mapping;
        mapping.macroIndex = 3;
        mapping.tabIndex = 0;
        mapping.parameterIndex = targetIndex;
        session.core.setMacroMappings ({ mapping });

        session.processor.getParameters()[3]->setValueNotifyingHost (0.7f);
        runBlocks (session.processor);
        ASSERT_NEAR (target->getValue(), 0.7f, 1.0e-3);

        // Moves the parameter away from its macro: 0.2 against 0.7. After reopening, a macro
        // applied again would show as 0.7 on the parameter.
        target->setValueNotifyingHost (0.2f);
        runBlocks (session.processor);
        ASSERT_NEAR (target->getValue(), 0.2f, 1.0e-3);
        ASSERT_FLOAT_EQ (session.processor.getParameters()[3]->getValue(), 0.7f);

        session.processor.getStateInformation (chunk);
    }

    SelvaranPluginProcessor reopened (SelvaranPluginProcessor::Variant::plugin);
    reopened.prepareToPlay (sampleRate, blockSize);
    reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Gives a macro that was still to be applied the blocks in which it would move the parameter,
    // before the values are checked.
    runBlocks (reopened);

    auto& core = reopened.getPluginCore();
    ASSERT_NE (core.getTab (0), nullptr);
    ASSERT_NE (core.getTab (0)->instance, nullptr);
    ASSERT_EQ (core.getMacroMappings().size(), 1);

    EXPECT_FLOAT_EQ (reopened.getParameters()[3]->getValue(), 0.7f);
    // Macro 4 was never set, so its 0 shows that the saved 0.7 came back at its own index only.
    EXPECT_EQ (reopened.getParameters()[4]->getValue(), 0.0f);
    EXPECT_NEAR (core.getTab (0)->instance->getParameters()[targetIndex]->getValue(), 0.2f, 1.0e-3);
    reopened.releaseResources();
}
