/*
 * Builds one chain of plug-in instances and makes it playable in three ways: by bare calls,
 * through the engine's core and through a JUCE graph. The core owns the instances; the bare calls
 * use plain pointers to them and the graph wraps each in a forwarding node, so the three share
 * plug-in state and must not run at the same time. The constructor fills the core first, records
 * each tab's layout and then builds the graph from those records. For each block, fillBlock writes
 * the input, useInput must have chosen the matching MIDI beforehand, and process hands the buffers
 * to one method. In-process instances serve as a pass-through and as probes whose output and event
 * counts reveal a wrong route.
 */
#include "ChainRigs.h"

#include "engine/MidiMessageRules.h"

#include <cmath>

namespace Bench
{
    namespace
    {
        using Graph = juce::AudioProcessorGraph;
        using IO = Graph::AudioGraphIOProcessor;

        // The bench's own processors have no editor, programs or state.
        template <typename Base>
        class PlainProcessor : public Base
        {
        public:
            using Base::Base;

            juce::AudioProcessorEditor* createEditor() override        { return nullptr; }
            bool hasEditor() const override                            { return false; }
            // One program, not none, because some hosting code does not cope with a count of zero.
            int getNumPrograms() override                              { return 1; }
            int getCurrentProgram() override                           { return 0; }
            void setCurrentProgram (int) override                      {}
            const juce::String getProgramName (int) override           { return {}; }
            void changeProgramName (int, const juce::String&) override {}
            void getStateInformation (juce::MemoryBlock&) override     {}
            void setStateInformation (const void*, int) override       {}
        };

        // The graph owns its nodes while the engine owns the instances, so a
        // node forwards to the engine's instance. Preparing is left to the
        // engine, which prepared the instance with the same settings.
        class BorrowedInstance final : public PlainProcessor<juce::AudioProcessor>
        {
        public:
            // The bus layout is copied once, at construction, so that the graph sees the same
            // channels as on the real instance. A later change of the instance's buses would not
            // reach this node.
            explicit BorrowedInstance (juce::AudioPluginInstance& i) : PlainProcessor (busesLike (i)), target (i) {}

            const juce::String getName() const override                { return target.getName(); }
            void prepareToPlay (double, int) override                  {}
            void releaseResources() override                           {}
            // Hands the graph's own buffers straight on, so the instance works in place on them
            // and the wrapper adds only one virtual call.
            void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override { target.processBlock (audio, midi); }
            using AudioProcessor::processBlock;
            double getTailLengthSeconds() const override               { return target.getTailLengthSeconds(); }
            // These answers have to come from the target: the graph accepts a MIDI connection only
            // if the source says it produces MIDI and the destination says it accepts it.
            bool acceptsMidi() const override                          { return target.acceptsMidi(); }
            bool producesMidi() const override                         { return target.producesMidi(); }

        private:
            // Goes through every bus, also the disabled ones, and passes on the enabled flag, so
            // bus numbers and channel offsets stay those of the instance.
            static BusesProperties busesLike (juce::AudioProcessor& processor)
            {
                BusesProperties buses;

                for (const auto isInput : { true, false })
                    for (int i = 0; i < processor.getBusCount (isInput); ++i)
                        if (auto* bus = processor.getBus (isInput, i))
                            buses.addBus (isInput, bus->getName(), bus->getCurrentLayout(), bus->isEnabled());

                return buses;
            }

            // Not owned. The instance belongs to the engine's core, so the graph has to drop this
            // node before the core lets go of the instance.
            juce::AudioPluginInstance& target;
        };

        // What the engine gives a mono main input of the stereo chain, done
        // the graph's way: the mean of the two channels, in a node of its own.
        class MonoDownMix final : public PlainProcessor<juce::AudioProcessor>
        {
        public:
            // Stereo on both sides, so that the work can be done in place on two channels. Only
            // output channel 0 is connected further, to the mono input.
            MonoDownMix()
                : PlainProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                   .withOutput ("Out", juce::AudioChannelSet::stereo())) {}

            const juce::String getName() const override                { return "mono down-mix"; }
            void prepareToPlay (double, int) override                  {}
            void releaseResources() override                           {}

            void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
            {
                const auto n = audio.getNumSamples();
                // The left channel is halved first and half of the right is added to it: 0.6 and
                // 0.2 become 0.3 + 0.1 = 0.4. Channel 1 keeps its old content, which no connection
                // reads.
                audio.applyGain (0, 0, n, 0.5f);
                audio.addFrom (0, 0, audio, 1, 0, n, 0.5f);
            }

            using AudioProcessor::processBlock;
            double getTailLengthSeconds() const override               { return 0.0; }
            bool acceptsMidi() const override                          { return false; }
            bool producesMidi() const override                         { return false; }
        };

        // A tab's MIDI channel assignment done the graph's way: a node of its
        // own between the MIDI input and the instance.
        class MidiChannelFilter final : public PlainProcessor<juce::AudioProcessor>
        {
        public:
            explicit MidiChannelFilter (juce::uint32 channelMask)
                : PlainProcessor (BusesProperties()), mask (channelMask)
            {
                // Room is reserved up front, so that adding events during processing need not
                // allocate and show up in the graph's allocation count.
                kept.ensureSize (midiCapacity);
            }

            const juce::String getName() const override                { return "MIDI channel filter"; }
            void prepareToPlay (double, int) override                  {}
            void releaseResources() override                           {}

            void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
            {
                // Clearing drops the events but keeps the memory for the loop below.
                kept.clear();

                for (const auto event : midi)
                    if (MidiMessageRules::passesChannelMask (mask, event.data, event.numBytes))
                        kept.addEvent (event.data, event.numBytes, event.samplePosition);

                // The swap hands the filtered events on without a copy. The incoming events end up
                // in kept, and the clear at the start of the next block removes them.
                midi.swapWith (kept);
            }

            using AudioProcessor::processBlock;
            double getTailLengthSeconds() const override               { return 0.0; }
            // Both have to be true, as this node stands in the middle of a MIDI path: the graph
            // would refuse the connection into it or the one out of it otherwise.
            bool acceptsMidi() const override                          { return true; }
            bool producesMidi() const override                         { return true; }
            bool isMidiEffect() const override                         { return true; }

        private:
            // Fixed when the graph is built. A later change of the MIDI assignment in the core
            // would reach the engine but not this node, and the methods would no longer match.
            const juce::uint32 mask;
            juce::MidiBuffer kept;
        };

        //==============================================================================
        class InProcessInstance : public PlainProcessor<juce::AudioPluginInstance>
        {
        public:
            InProcessInstance (const juce::String& n, bool isInstrument, int inputs, int outputs)
                : PlainProcessor (makeBuses (inputs, outputs)), instrument (isInstrument), name (n) {}

            const juce::String getName() const override                { return name; }

            void fillInPluginDescription (juce::PluginDescription& d) const override
            {
                d.name = d.descriptiveName = name;
                d.pluginFormatName = "In-process";
                d.manufacturerName = "Selvaran Bench";
                d.version = "1.0";
                d.fileOrIdentifier = "bench:" + name;
                // Derived from the name, so it is the same in every run, and probes with different
                // tab numbers get different names to derive it from.
                d.uniqueId = d.deprecatedUid = name.hashCode();
                d.isInstrument = instrument;
                d.numInputChannels = getTotalNumInputChannels();
                d.numOutputChannels = getTotalNumOutputChannels();
            }

            void prepareToPlay (double, int) override                  {}
            void releaseResources() override                           {}
            using AudioPluginInstance::processBlock;
            double getTailLengthSeconds() const override               { return 0.0; }
            bool acceptsMidi() const override                          { return true; }
            bool producesMidi() const override                         { return false; }
            // Gives four bytes of state instead of none. Restoring it does nothing, because the
            // base class ignores what it is given.
            void getStateInformation (juce::MemoryBlock& block) override { block.setSize (4, true); }

        protected:
            const bool instrument;

        private:
            // A count of zero leaves the bus out altogether, as for an instrument without audio
            // input. Other counts make a single bus with that many channels, so the split of a
            // real plug-in's channels over several buses is not reproduced, only the totals.
            static BusesProperties makeBuses (int inputs, int outputs)
            {
                BusesProperties buses;
                if (inputs > 0)
                    buses = buses.withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (inputs), true);
                if (outputs > 0)
                    buses = buses.withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
                return buses;
            }

            juce::String name;
        };

        // Leaves the audio as it is and does nothing but clear the MIDI, so the time measured
        // around it is almost all that of the method calling it. Without the clear, each tab's
        // events would be collected as MIDI output.
        class PassThrough final : public InProcessInstance
        {
        public:
            PassThrough() : InProcessInstance ("PassThrough", false, 2, 2) {}
            void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override { midi.clear(); }
        };

        // Stands in for a real tab in the routing check. An instrument gives a constant level and
        // an effect applies a constant gain, both depending on the tab: tab 0 has 0.01 and 0.5,
        // tab 3 has 0.04 and 0.59. A tab that is left out, or an instrument sent into the wrong
        // effect, therefore changes the result.
        class Probe final : public InProcessInstance
        {
        public:
            Probe (const TabLayout& layout, int tabIndex)
                : InProcessInstance ("Probe " + juce::String (tabIndex), layout.instrument, layout.inputs, layout.outputs),
                  level (0.01f * (float) (tabIndex + 1)),
                  gain (0.5f + 0.03f * (float) tabIndex) {}

            void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
            {
                const auto n = audio.getNumSamples();
                // The buffer may have more channels than the probe has outputs, since inputs and
                // outputs share it; the surplus channels are left alone.
                const auto used = juce::jmin (audio.getNumChannels(), getTotalNumOutputChannels());

                if (instrument)
                {
                    // Overwrites, as an instrument renders into a buffer of its own. The factor ch
                    // + 1 makes the channels differ, so tab 2 gives 0.03 on the left and 0.06 on
                    // the right and a swap of the two is noticed.
                    for (int ch = 0; ch < used; ++ch)
                        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), level * (float) (ch + 1), n);
                }
                else
                {
                    for (int ch = 0; ch < juce::jmin (used, getTotalNumInputChannels()); ++ch)
                        audio.applyGain (ch, 0, n, gain);
                }

                // Counted before the clear, and overwritten with every block. The check reads it
                // after a method's last block.
                eventsGiven = midi.getNumEvents();
                midi.clear();
            }

            int eventsGiven = 0;

        private:
            const float level, gain;
        };
    }

    //==============================================================================
    InputCycle::InputCycle (int n, bool denseMidi)
        : blockSize (n), dense (denseMidi), audio (2, cycleLength * n), midi ((size_t) cycleLength)
    {
        // The fixed seed makes every InputCycle of the same size and density identical. The rig
        // relies on that when it reuses filtered MIDI by those two values.
        juce::Random random (0x5e1a);
        const auto twoPi = juce::MathConstants<double>::twoPi;

        // The signal runs on without a break over the whole cycle: a sine of its own frequency for
        // each channel plus a little noise. The channels differ, so mixing them up matters, and
        // the peak stays at 0.27 or below.
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = (double) i / sampleRate;
            audio.setSample (0, i, (float) (0.25 * std::sin (twoPi * 220.0 * t)) + 0.02f * (random.nextFloat() * 2.0f - 1.0f));
            audio.setSample (1, i, (float) (0.25 * std::sin (twoPi * 331.0 * t)) + 0.02f * (random.nextFloat() * 2.0f - 1.0f));
        }

        for (int b = 0; b < cycleLength; ++b)
        {
            auto& events = midi[(size_t) b];
            // Room for the events is reserved first, so filling a block does not make its buffer
            // grow step by step.
            events.ensureSize (midiCapacity);

            if (dense)
            {
                // 500 events over 16 channels: note-ons, controllers, the
                // matching note-offs and pitch bends, spread over the block.
                for (int k = 0; k < 500; ++k)
                {
                    const auto channel = k % 16 + 1;
                    // The note depends on the group of 64 and the channel, which is what pairs the
                    // note-ons with their note-offs. Event 5 is a note-on for channel 6 with note
                    // 42; event 37 lies in the same group, has channel 6 again and is the note-off
                    // for 42.
                    const auto note = 36 + ((k / 64) * 7 + channel) % 48;
                    // Spreads the events evenly and in rising order: in a block of 32 samples,
                    // event 0 lands at 0, event 250 at 16 and event 499 at 31, still inside the
                    // block.
                    const auto position = k * n / 500;

                    // The kind changes every 16 events, so each kind goes once through all 16
                    // channels before the next one starts.
                    switch ((k / 16) % 4)
                    {
                        case 0:  events.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90), position); break;
                        case 1:  events.addEvent (juce::MidiMessage::controllerEvent (channel, 1, (k * 3) % 128), position); break;
                        case 2:  events.addEvent (juce::MidiMessage::noteOff (channel, note), position); break;
                        default: events.addEvent (juce::MidiMessage::pitchWheel (channel, (k * 97) % 16384), position); break;
                    }
                }
            }
            else
            {
                const auto channel = b % 16 + 1, previousChannel = (b + 15) % 16 + 1;
                events.addEvent (juce::MidiMessage::noteOn (channel, 60 + b % 12, (juce::uint8) 100), 0);
                events.addEvent (juce::MidiMessage::noteOff (previousChannel, 60 + (b + 15) % 12), 1);
                events.addEvent (juce::MidiMessage::controllerEvent (channel, 1, (b * 8) % 128), n / 2);
            }
        }
    }

    // Replaces the content by copying the raw bytes, with no event parsed. clearQuick keeps the
    // destination's memory, so nothing is allocated as long as its capacity is enough, which is
    // why the buffers here reserve midiCapacity.
    void copyMidi (juce::MidiBuffer& destination, const juce::MidiBuffer& source)
    {
        destination.data.clearQuick();
        destination.data.addArray (source.data.begin(), source.data.size());
    }

    void fillBlock (const InputCycle& input, int block, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        const auto n = input.blockSize;
        // The last argument keeps the existing memory when the size shrinks, so a buffer made for
        // the largest block only changes its length here.
        audio.setSize (2, n, false, false, true);

        // The block's samples start at block * n in the cycle: block 3 of 128 samples starts at
        // 384. The block must be below cycleLength, which callers get by the modulo.
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, 0, input.audio, ch, block * n, n);

        copyMidi (midi, input.midi[(size_t) block]);
    }

    const char* methodName (Method method)
    {
        switch (method)
        {
            case Method::floor:  return "floor";
            case Method::engine: return "engine";
            case Method::graph:  return "graph";
        }
        return "?";
    }

    juce::Array<int> channelsForTab (int tabIndex)
    {
        // Tab 0 gets channels 1 and 6, tab 12 gets 13 and, wrapped round, 2. With 16 tabs every
        // channel feeds exactly two of them.
        return { tabIndex % 16 + 1, (tabIndex + 5) % 16 + 1 };
    }

    //==============================================================================
    ChainRig::ChainRig (const std::vector<InstanceFactory>& tabs)
    {
        // The core knows the sample rate and the largest block before it receives its first
        // instance, so instances arrive at a core that is already prepared.
        core.prepareToPlay (sampleRate, maxBlockSize);
        floorTabs.reserve (tabs.size());

        for (size_t i = 0; i < tabs.size(); ++i)
        {
            auto instance = tabs[i]();

            // Leaves the constructor with an error set and neither the remaining tabs nor a graph.
            // The owner must check for that before the first block; main drops such a rig.
            if (instance == nullptr)
            {
                error = "tab " + juce::String ((int) i + 1) + " could not be created";
                return;
            }

            // Everything is read from the instance now, because the pointer is moved into the core
            // further down. The totals include side-chain buses; the main buses are recorded
            // separately below.
            TabLayout layout;
            layout.name = instance->getName();
            layout.instrument = instance->getPluginDescription().isInstrument;
            layout.inputs = instance->getTotalNumInputChannels();
            layout.outputs = instance->getTotalNumOutputChannels();

            // The floor runs effects in place on the host's stereo buffer.
            if (! layout.instrument && juce::jmax (layout.inputs, layout.outputs) > 2)
            {
                error = layout.name + " needs more than two channels";
                return;
            }

            // The core starts with one tab, so the first instance goes into that and only the
            // later ones need a new tab.
            if (i > 0)
                core.addTab ("Tab");

            core.installInstanceInSelectedTab (std::move (instance));
            const auto index = core.getSelectedTabIndex();
            // The setting for all channels has to be taken away before the two single ones are
            // added; otherwise each tab would go on getting every event.
            core.setMidiAssignment (index, MidiMessageRules::allChannelsLabel, false);
            for (auto channel : channelsForTab (index))
                core.setMidiAssignment (index, MidiMessageRules::labelForChannel (channel), true);

            FloorTab floorTab;
            // A plain pointer to what the core owns. It stays good only while the tab keeps this
            // instance, so the tabs must not be changed once the rig is built.
            floorTab.instance = core.getTab (index)->instance.get();
            floorTab.instrument = core.getTabType (index) == TabSlot::synth;
            floorTab.inputs = layout.inputs;
            floorTab.mainInputs = core.getTab (index)->audio.mainInputChannels;
            floorTab.mainOutputs = core.getTab (index)->audio.mainOutputChannels;
            // One buffer serves as input and output, so it needs the larger of the two counts. It
            // has at least two channels because mixing it into the stereo chain reads both unless
            // the output is mono.
            floorTab.channels = juce::jmax (2, layout.inputs, layout.outputs);
            floorTab.buffer.setSize (floorTab.channels, maxBlockSize);
            floorTab.midi.ensureSize (midiCapacity);
            floorTabs.push_back (std::move (floorTab));
            // Goes in together with the floor tab, so that both vectors have the same index for
            // the same tab; buildGraph reads them side by side.
            layouts.push_back (layout);
        }

        core.refreshTabs();
        floorOutput.ensureSize (midiCapacity);
        // Comes last, as it needs the layouts, the floor tabs and the channel masks that the
        // assignments above have set.
        buildGraph();
    }

    ChainRig::~ChainRig()
    {
        // The graph's nodes point at the engine's instances.
        graph.releaseResources();
        // Done in the destructor's body, before any member is destroyed, so the nodes are gone
        // while the instances they refer to still exist, whatever the order of the members.
        graph.clear();
    }

    void ChainRig::buildGraph()
    {
        // With this kind each added node or connection leaves the rebuild for later instead of
        // redoing it at every step. Main runs the message loop for a while before timing, so no
        // rebuild falls into a measurement.
        const auto async = Graph::UpdateKind::async;
        graph.setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

        const auto audioIn = graph.addNode (std::make_unique<IO> (IO::audioInputNode), {}, async)->nodeID;
        const auto audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode), {}, async)->nodeID;
        const auto midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode), {}, async)->nodeID;
        const auto midiOut = graph.addNode (std::make_unique<IO> (IO::midiOutputNode), {}, async)->nodeID;

        // Main buses meet the stereo chain as in the engine: a mono output
        // reaches both channels, a mono input gets the mean of a stereo one.
        std::map<Graph::NodeID, Graph::NodeID> downMixes;

        // Connects two nodes by their main channel counts. One to two sends channel 0 to both
        // sides, two to two goes straight across, two to one goes through a down-mix node, and a
        // side without channels gets no connection.
        const auto connectAudio = [&] (Graph::NodeID from, int fromChannels, Graph::NodeID to, int toChannels)
        {
            if (fromChannels < 1 || toChannels < 1)
                return;

            if (toChannels == 1 && fromChannels >= 2)
            {
                // There is one down-mix for each destination, created on first use. When the
                // previous effect and an instrument both feed the same mono input, they meet in
                // that node: the graph adds them up there and the mean is taken once. A fresh map
                // entry holds the default NodeID, which marks that no node exists yet.
                auto& downMix = downMixes[to];
                if (downMix == Graph::NodeID())
                {
                    downMix = graph.addNode (std::make_unique<MonoDownMix>(), {}, async)->nodeID;
                    graph.addConnection ({ { downMix, 0 }, { to, 0 } }, async);
                }

                for (int ch = 0; ch < 2; ++ch)
                    graph.addConnection ({ { from, ch }, { downMix, ch } }, async);
                return;
            }

            for (int ch = 0; ch < juce::jmin (toChannels, 2); ++ch)
                graph.addConnection ({ { from, fromChannels == 1 ? 0 : ch }, { to, ch } }, async);
        };

        std::vector<Graph::NodeID> nodes;

        for (size_t i = 0; i < floorTabs.size(); ++i)
        {
            auto& instance = *floorTabs[i].instance;
            const auto node = graph.addNode (std::make_unique<BorrowedInstance> (instance), {}, async)->nodeID;
            nodes.push_back (node);

            if (instance.acceptsMidi())
            {
                // The mask is read once, here, and fixed in the filter node. It is the same mask
                // that the engine holds for the tab, so both let the same channels through.
                const auto mask = core.getTab ((int) i)->channelMask.load();
                const auto filter = graph.addNode (std::make_unique<MidiChannelFilter> (mask), {}, async)->nodeID;
                graph.addConnection ({ { midiIn, Graph::midiChannelIndex }, { filter, Graph::midiChannelIndex } }, async);
                graph.addConnection ({ { filter, Graph::midiChannelIndex }, { node, Graph::midiChannelIndex } }, async);
            }

            if (instance.producesMidi())
                graph.addConnection ({ { node, Graph::midiChannelIndex }, { midiOut, Graph::midiChannelIndex } }, async);
        }

        // The engine's routing: input into the first effect, effect into the
        // next, an instrument into the first effect after it, the last into
        // the output.
        auto source = audioIn;
        auto sourceChannels = 2;

        // Runs along the effects only, each becoming the source for the next. With instrument,
        // effect, effect this gives input to tab 2, tab 2 to tab 3 and, after the loop, tab 3 to
        // the output. With no effect at all the input is connected straight to the output.
        for (size_t i = 0; i < floorTabs.size(); ++i)
        {
            if (layouts[i].instrument)
                continue;

            connectAudio (source, sourceChannels, nodes[i], floorTabs[i].mainInputs);
            source = nodes[i];
            sourceChannels = floorTabs[i].mainOutputs;
        }

        connectAudio (source, sourceChannels, audioOut, 2);

        for (size_t i = 0; i < floorTabs.size(); ++i)
        {
            if (! layouts[i].instrument)
                continue;

            // The output is the default target and stays so for an instrument with no effect
            // behind it. Otherwise the search stops at the nearest effect, and its input then
            // receives the chain and the instrument added together.
            auto destination = audioOut;
            auto destinationChannels = 2;

            for (size_t j = i + 1; j < floorTabs.size(); ++j)
            {
                if (! layouts[j].instrument)
                {
                    destination = nodes[j];
                    destinationChannels = floorTabs[j].mainInputs;
                    break;
                }
            }

            connectAudio (nodes[i], floorTabs[i].mainOutputs, destination, destinationChannels);
        }

        // Prepares the graph's own buffers. The calls it makes on the wrapped instances end in an
        // empty method, so the plug-ins are not prepared a second time.
        graph.prepareToPlay (sampleRate, maxBlockSize);
    }

    void ChainRig::useInput (const InputCycle& input)
    {
        // Inputs are the same for the same block size and density.
        auto& perBlock = floorMidiByInput[{ input.blockSize, input.dense }];

        // Filled once for each block size and density. Later calls with an equal input only switch
        // the pointer at the end, so repetitions of a case cost no filtering.
        if (perBlock.empty())
        {
            perBlock.resize ((size_t) cycleLength);

            for (int b = 0; b < cycleLength; ++b)
            {
                perBlock[(size_t) b].resize (floorTabs.size());

                for (size_t i = 0; i < floorTabs.size(); ++i)
                {
                    auto& given = perBlock[(size_t) b][i];
                    given.ensureSize (midiCapacity);
                    // The engine's own filter picks the events, so the floor's plug-ins receive
                    // the same ones as the engine's. As it is done ahead, the floor's time
                    // contains a plain copy in place of the filtering.
                    core.filterMidiForTab ((int) i, input.midi[(size_t) b], given, false);
                }
            }
        }

        // Must have been set before the first floor block; runFloor follows this pointer without a
        // check.
        floorMidi = &perBlock;
    }

    void ChainRig::process (Method method, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int cycleBlock)
    {
        // Only the floor uses the block index, and it has to be the block from which the audio was
        // filled. The others take their MIDI from the buffer passed in.
        switch (method)
        {
            case Method::floor:  runFloor (audio, midi, cycleBlock); break;
            case Method::engine: core.processBlock (audio, midi, nullptr); break;
            case Method::graph:  graph.processBlock (audio, midi); break;
        }
    }

    // The bare calls: each instance gets its MIDI copied in, instruments
    // render into silence and are mixed into the chain, effects run in place
    // on the host's buffer, and whatever MIDI comes out is collected.
    void ChainRig::runFloor (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int cycleBlock)
    {
        const auto n = audio.getNumSamples();
        const auto c = audio.getNumChannels();
        const auto& given = (*floorMidi)[(size_t) cycleBlock];
        floorOutput.clear();

        for (size_t i = 0; i < floorTabs.size(); ++i)
        {
            auto& tab = floorTabs[i];
            // A fresh copy for every call, because the instance may change or clear the buffer,
            // while the prepared events are needed again on the next pass through the cycle.
            copyMidi (tab.midi, given[i]);

            if (tab.instrument)
            {
                tab.buffer.setSize (tab.channels, n, false, false, true);
                // The buffer still holds the previous block, and an instrument that adds to what
                // it finds would pile the blocks up.
                tab.buffer.clear();
                tab.instance->processBlock (tab.buffer, tab.midi);

                // The instrument is added at its place in the chain, so the next effect processes
                // it together with what came before. A mono output is read from channel 0 for both
                // sides.
                for (int ch = 0; ch < c; ++ch)
                    audio.addFrom (ch, 0, tab.buffer, tab.mainOutputs == 1 ? 0 : ch, 0, n);
            }
            else
            {
                // The main buses meet the stereo chain as in the engine: a
                // mono input gets the mean, side-chain inputs get silence, a
                // mono output reaches both channels.
                if (tab.mainInputs == 1 && c == 2)
                {
                    audio.applyGain (0, 0, n, 0.5f);
                    audio.addFrom (0, 0, audio, 1, 0, n, 0.5f);
                }

                // Clears what lies beyond the main input. With one main input and two channels,
                // channel 1 is cleared after the mean was taken from it. With no main input the
                // loop starts at c and clears nothing, so the audio of the chain stays.
                for (int ch = tab.mainInputs < 1 ? c : tab.mainInputs; ch < c; ++ch)
                    audio.clear (ch, 0, n);

                tab.instance->processBlock (audio, tab.midi);

                // Copies the left channel over the others after processing, since the right one
                // does not hold this effect's output.
                if (tab.mainOutputs == 1)
                    for (int ch = 1; ch < c; ++ch)
                        audio.copyFrom (ch, 0, audio, 0, 0, n);
            }

            // Events at or beyond n are left out by the given range, so the collected MIDI stays
            // within the block.
            if (! tab.midi.isEmpty())
                floorOutput.addEvents (tab.midi, 0, n, 0);
        }

        // The host's buffer gets the collected events without a copy, and floorOutput takes over
        // the host's memory. Both were reserved to the same capacity, so the exchange can go on
        // from block to block without either growing.
        midi.swapWith (floorOutput);
    }

    //==============================================================================
    std::unique_ptr<juce::AudioPluginInstance> makePassThrough()
    {
        return std::make_unique<PassThrough>();
    }

    std::unique_ptr<juce::AudioPluginInstance> makeProbe (const TabLayout& layout, int tabIndex)
    {
        return std::make_unique<Probe> (layout, tabIndex);
    }

    int probeMidiEvents (juce::AudioProcessor& probe)
    {
        // Works only on instances from makeProbe; others give -1, a count that a real probe cannot
        // report.
        if (auto* p = dynamic_cast<Probe*> (&probe))
            return p->eventsGiven;
        return -1;
    }
}
