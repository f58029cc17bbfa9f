#include "host/CopiedOwnBundle.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

TEST (OwnVst3Bundle, ProcessorDeclaresOneProgramAndMidiPerVariant)
{
    using Variant = SelvaranPluginProcessor::Variant;
    SelvaranPluginProcessor plugin (Variant::plugin), standalone (Variant::standalone);

    EXPECT_EQ (plugin.getNumPrograms(), 1);
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());
    EXPECT_TRUE (standalone.acceptsMidi());
    EXPECT_FALSE (standalone.producesMidi());
}

TEST (OwnVst3Bundle, LoadsAsStereoMidiEffectWithOneProgramAndProcessesAudio)
{
    TestHelpers::TemporaryFolder folder;
    auto instance = TestHelpers::loadCopiedOwnBundle (folder);
    ASSERT_NE (instance, nullptr);

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.name, "SelvaranInterface");
    EXPECT_EQ (description.manufacturerName, "Selvaran Project");
    EXPECT_EQ (description.version, "2.5.35");
    EXPECT_FALSE (description.isInstrument);

    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    // One program gets no program-change parameter from the framework's
    // VST3 wrapper, and the framework's hosting lists programs through that
    // parameter only (the program list itself is read below).
    EXPECT_EQ (instance->getNumPrograms(), 0);

    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, 0.5f * std::sin ((float) i * 0.05f + (float) ch));

    juce::AudioBuffer<float> expected (buffer);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    // An empty session passes its input through.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "ch " << ch << " sample " << i;

    instance->releaseResources();
}

// A host (and the format's validator) reads the program list through the
// component's unit information: one list, one program, with a name.
TEST (OwnVst3Bundle, PublishesItsSingleProgramWithAName)
{
    TestHelpers::TemporaryFolder folder;
    auto instance = TestHelpers::loadCopiedOwnBundle (folder);
    ASSERT_NE (instance, nullptr);

    struct ComponentOf final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    instance->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    EXPECT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (name))), "Default");

    units->release();
}

// What a host lists: the 128 macros first, in order, then what the wrapper
// adds of its own (its Bypass parameter and the MIDI controller parameters).
TEST (OwnVst3Bundle, HostSees128AutomatableMacrosBeforeTheWrappersOwnParameters)
{
    TestHelpers::TemporaryFolder folder;
    auto instance = TestHelpers::loadCopiedOwnBundle (folder);
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_GT (parameters.size(), 128);

    for (int i = 0; i < 128; ++i)
    {
        ASSERT_EQ (parameters[i]->getName (128), juce::String::formatted ("Macro %03d", i + 1)) << i;
        ASSERT_TRUE (parameters[i]->isAutomatable()) << i;
        ASSERT_FALSE (parameters[i]->isDiscrete()) << i;
        ASSERT_EQ (parameters[i]->getDefaultValue(), 0.0f) << i;
    }

    bool bypassSeen = false;
    for (int i = 128; i < parameters.size(); ++i)
    {
        ASSERT_FALSE (parameters[i]->getName (128).startsWith ("Macro")) << i;
        bypassSeen = bypassSeen || parameters[i]->getName (128) == "Bypass";
    }
    EXPECT_TRUE (bypassSeen);

    // The host's texts are the macro's own.
    EXPECT_EQ (parameters[0]->getText (0.25f, 16), "0.250");
}
