// A state restore and the macros, through the framework's VST3 hosting of
// our bundle. A DAW that keeps a queue of parameter changes for the
// processor may hand over, in its first call after the restore, a change it
// queued before it: the framework's wrapper applies such a change without a
// word to its controller, which already shows the restored value. The
// framework's own hosting rewrites its queue on a restore, so the queued
// change is handed over here the way such a host does, straight through the
// component's IAudioProcessor.

#include "engine/SessionState.h"
#include "engine/StateChunk.h"
#include "host/CopiedOwnBundle.h"
#include "support/HostAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

namespace
{
    // Named one by one: a using-directive here would reach the files
    // compiled after this one in the same unit.
    namespace Vst = Steinberg::Vst;
    using Steinberg::int32;
    using Steinberg::uint32;
    using Steinberg::tresult;
    using Steinberg::TUID;
    using Steinberg::kNoInterface;
    using Steinberg::kResultFalse;
    using Steinberg::kResultOk;
    using Steinberg::kResultTrue;

    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;

    // Our chunk as the host stores it, of one empty tab. Without macro
    // values it is a chunk written before they travelled in it.
    juce::MemoryBlock hostStateOfAChunk (const juce::XmlElement* macroValues)
    {
        SessionState session;
        session.tabs.add (TabState());

        juce::XmlElement chunk ("SELVARAN_STATE");
        chunk.setAttribute ("sessionName", "Untitled");
        chunk.setAttribute ("currentPresetFile", "");
        chunk.setAttribute ("selectedTabIndex", 0);
        chunk.setAttribute ("sendGeneratedMidiToHost", 1);
        chunk.setAttribute ("midiThruEnabled", 0);
        chunk.setAttribute ("sessionDataXmlBase64", StateChunk::encodeSession (session));

        if (macroValues != nullptr)
            chunk.addChildElement (new juce::XmlElement (*macroValues));

        juce::MemoryBlock ours;
        juce::AudioProcessor::copyXmlToBinary (chunk, ours);

        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (ours.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        return hostState;
    }

    std::unique_ptr<juce::XmlElement> macroValuesElement (std::initializer_list<std::pair<int, double>> listed)
    {
        auto values = std::make_unique<juce::XmlElement> ("MacroValues");

        for (const auto& [index, value] : listed)
        {
            auto* macro = values->createNewChildElement ("Macro");
            macro->setAttribute ("index", index);
            macro->setAttribute ("value", value);
        }

        return values;
    }

    // The macro values in the state the plug-in gives its host now.
    std::array<float, MacroMappingList::numMacros> savedMacroValues (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState, stream;
        instance.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

        StateChunkContents contents;
        if (component == nullptr || ! stream.fromBase64Encoding (component->getAllSubText())
            || ! StateChunk::read (stream.getData(), stream.getSize(), contents))
        {
            ADD_FAILURE() << "no state chunk";
            contents.macroValues.fill (-1.0f);
        }

        return contents.macroValues;
    }

    float savedMacroValue (juce::AudioPluginInstance& instance, int macroIndex)
    {
        return savedMacroValues (instance)[(size_t) macroIndex];
    }

    // One change of one parameter: what a host's queue holds for the next call.
    struct QueuedChange final : Vst::IParameterChanges, Vst::IParamValueQueue
    {
        QueuedChange (Vst::ParamID parameterId, double newValue) : id (parameterId), value (newValue) {}

        int32 PLUGIN_API getParameterCount() override                              { return 1; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override  { return index == 0 ? this : nullptr; }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

        Vst::ParamID PLUGIN_API getParameterId() override                          { return id; }
        int32 PLUGIN_API getPointCount() override                                  { return 1; }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override      { return kResultFalse; }

        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
        {
            if (index != 0)
                return kResultFalse;
            offset = 0;
            v = value;
            return kResultTrue;
        }

        tresult PLUGIN_API queryInterface (const TUID, void**) override            { return kNoInterface; }
        uint32 PLUGIN_API addRef() override                                        { return 1; }
        uint32 PLUGIN_API release() override                                       { return 1; }

        const Vst::ParamID id;
        const double value;
    };

    // Hands the plug-in a queued change in a call without audio, as a host
    // flushes its parameter queue.
    void handOverQueuedChange (juce::AudioPluginInstance& instance, int parameterIndex, double value)
    {
        struct ComponentOf final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Vst::IComponent* component = nullptr;
        } visitor;
        instance.getExtensions (visitor);
        ASSERT_NE (visitor.component, nullptr);

        Vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ (visitor.component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor), kResultOk);

        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.getParameters()[parameterIndex]);
        ASSERT_NE (parameter, nullptr);

        QueuedChange change ((Vst::ParamID) parameter->getParameterID().getLargeIntValue(), value);
        Vst::ProcessData data {};
        data.inputParameterChanges = &change;
        EXPECT_EQ (processor->process (data), kResultOk);
        processor->release();
    }

    void runBlocks (juce::AudioPluginInstance& instance, int count)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        }
    }
}

// Macro 001 set to 0.6 in the host, then a chunk with every macro at 0
// restored: the plug-in holds, saves and shows what the chunk gave, also
// after the host's queued change and a while of processing. A new value in
// that first call, and any change once a block has run, are the host's own
// and are taken.
TEST (MacroRestoreHost, AChangeQueuedBeforeARestoreDoesNotTakeTheMacroBack)
{
    const auto chunkAtZero = hostStateOfAChunk (macroValuesElement ({}).get());

    struct Case
    {
        const char* name;
        int blocksBeforeTheChange;
        double queuedValue;
        float expected;
    };

    const Case cases[] = {
        { "the value from before the restore, in the first call", 0, 0.6, 0.0f },
        { "a new value in the first call", 0, 0.3, 0.3f },
        { "the old value once a block has run", 1, 0.6, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TestHelpers::TemporaryFolder folder;
        auto instance = TestHelpers::loadCopiedOwnBundle (folder, sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, blockSize);
        auto& macro = *instance->getParameters()[0];
        ASSERT_EQ (macro.getName (16), "Macro 001");

        // The host's own edit: its controller is told, and the processor
        // has it before any block runs.
        macro.setValueNotifyingHost (0.6f);
        ASSERT_FLOAT_EQ (savedMacroValue (*instance, 0), 0.6f);

        instance->setStateInformation (chunkAtZero.getData(), (int) chunkAtZero.getSize());
        EXPECT_EQ (macro.getValue(), 0.0f);
        EXPECT_EQ (savedMacroValue (*instance, 0), 0.0f);

        runBlocks (*instance, c.blocksBeforeTheChange);
        handOverQueuedChange (*instance, 0, c.queuedValue);
        EXPECT_NEAR (savedMacroValue (*instance, 0), c.expected, 1.0e-6);

        if (c.expected == 0.0f)
        {
            EXPECT_EQ (macro.getValue(), 0.0f) << "what the host shows";

            for (int i = 0; i < 4; ++i)
            {
                runBlocks (*instance, 4);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }

            EXPECT_EQ (savedMacroValue (*instance, 0), 0.0f) << "a while later";
            EXPECT_EQ (macro.getValue(), 0.0f) << "what the host shows";
        }

        instance->releaseResources();
    }
}

// The host sets its own values of the macros, then gives the plug-in its
// chunk. A chunk from before the macro values travelled in it leaves the
// host's values standing: in the plug-in, in the state it saves next, and
// as the host reads them back, also once blocks have run. A chunk with the
// values sets every macro: the listed ones, all others to 0.
TEST (MacroRestoreHost, AChunkWithoutMacroValuesKeepsTheHostsOwnValues)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<juce::XmlElement> macroValues;
        std::map<int, float> expected;  // macros away from 0
    };

    Case cases[3];
    cases[0] = { "no macro values", nullptr, { { 0, 0.625f }, { 127, 0.25f } } };
    cases[1] = { "one macro listed", macroValuesElement ({ { 63, 0.75 } }), { { 63, 0.75f } } };
    cases[2] = { "none listed", macroValuesElement ({}), {} };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TestHelpers::TemporaryFolder folder;
        auto instance = TestHelpers::loadCopiedOwnBundle (folder, sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, blockSize);
        const auto& parameters = instance->getParameters();
        ASSERT_EQ (parameters[127]->getName (16), "Macro 128");

        parameters[0]->setValueNotifyingHost (0.625f);
        parameters[127]->setValueNotifyingHost (0.25f);
        ASSERT_FLOAT_EQ (savedMacroValue (*instance, 127), 0.25f);

        const auto chunk = hostStateOfAChunk (c.macroValues.get());
        instance->setStateInformation (chunk.getData(), (int) chunk.getSize());

        const auto expectMacros = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            const auto saved = savedMacroValues (*instance);

            for (int i = 0; i < MacroMappingList::numMacros; ++i)
            {
                const auto found = c.expected.find (i);
                const auto expected = found != c.expected.end() ? found->second : 0.0f;
                EXPECT_EQ (saved[(size_t) i], expected) << "saved, macro " << i + 1;
                EXPECT_EQ (parameters[i]->getValue(), expected) << "as the host reads it, macro " << i + 1;
            }
        };

        expectMacros ("after the restore");

        for (int i = 0; i < 4; ++i)
        {
            runBlocks (*instance, 4);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        expectMacros ("after blocks have run");
        instance->releaseResources();
    }
}
