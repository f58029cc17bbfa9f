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
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

namespace
{
    using namespace Steinberg;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // A chunk written before macro values travelled in it: one empty tab,
    // no MacroValues element.
    juce::MemoryBlock hostStateOfAnOldChunk()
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

        juce::MemoryBlock ours;
        juce::AudioProcessor::copyXmlToBinary (chunk, ours);

        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (ours.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        return hostState;
    }

    // The value of a macro in the state the plug-in gives its host now.
    float savedMacroValue (juce::AudioPluginInstance& instance, int macroIndex)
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
            return -1.0f;
        }

        return contents.macroValues[(size_t) macroIndex];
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

// Macro 001 set to 0.6 in the host, then an old chunk restored: the plug-in
// holds, saves and shows what the chunk gave, also after the host's queued
// change and a while of processing. A new value in that first call, and any
// change once a block has run, are the host's own and are taken.
TEST (MacroRestoreHost, AChangeQueuedBeforeARestoreDoesNotTakeTheMacroBack)
{
    const auto oldChunk = hostStateOfAnOldChunk();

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

        instance->setStateInformation (oldChunk.getData(), (int) oldChunk.getSize());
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
