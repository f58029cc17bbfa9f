#pragma once

#include "engine/PluginCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// One chain of hosted instances and three ways of running it over the same
// input: the bare calls (the floor), our engine, and the framework's graph.
// All three run the very same instances; the engine owns them.
namespace Bench
{
    constexpr double sampleRate = 48000.0;
    constexpr int maxBlockSize = 512;   // everything is prepared once for this
    constexpr int cycleLength = 16;     // blocks before the input repeats
    constexpr int midiCapacity = 65536; // bytes reserved in every MIDI buffer

    // The input every method gets: a cycle of stereo audio and MIDI blocks.
    struct InputCycle
    {
        InputCycle (int blockSize, bool denseMidi);

        int blockSize;
        bool dense;
        juce::AudioBuffer<float> audio; // 2 channels, cycleLength blocks
        std::vector<juce::MidiBuffer> midi;
    };

    // Raw copy of every event, as a router hands a plug-in its MIDI; no
    // allocation when the destination's storage suffices.
    void copyMidi (juce::MidiBuffer& destination, const juce::MidiBuffer& source);

    // Block b of the cycle into the host's buffers, without allocating.
    void fillBlock (const InputCycle& input, int block, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi);

    enum class Method { floor, engine, graph };
    const char* methodName (Method method);

    using InstanceFactory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

    struct TabLayout
    {
        juce::String name;
        bool instrument = false;
        int inputs = 0, outputs = 0;
    };

    // MIDI channels of tab i: two of the sixteen, different for neighbours.
    juce::Array<int> channelsForTab (int tabIndex);

    class ChainRig
    {
    public:
        // Message thread. Fails (isValid false, with a reason) when an
        // instance cannot be created or needs more than two channels.
        explicit ChainRig (const std::vector<InstanceFactory>& tabs);
        ~ChainRig();

        bool isValid() const noexcept                   { return error.isEmpty(); }
        const juce::String& getError() const noexcept   { return error; }
        const std::vector<TabLayout>& getLayouts() const noexcept { return layouts; }
        PluginCore& getCore() noexcept                  { return core; }

        // Selects the input the floor's per-tab MIDI is taken from (filtered
        // once per input by the engine's own filter); allocates on first use.
        void useInput (const InputCycle& input);

        // One block; cycleBlock is the block's place in the current input.
        void process (Method method, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int cycleBlock);

    private:
        struct FloorTab
        {
            juce::AudioPluginInstance* instance = nullptr;
            bool instrument = false;
            int inputs = 0, channels = 2;
            int mainInputs = 2, mainOutputs = 2; // the engine's view of the main buses
            juce::AudioBuffer<float> buffer; // instruments render here
            juce::MidiBuffer midi;
        };

        void runFloor (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int cycleBlock);
        void buildGraph();

        PluginCore core;
        std::vector<TabLayout> layouts;
        std::vector<FloorTab> floorTabs;
        juce::MidiBuffer floorOutput;
        std::map<std::pair<int, bool>, std::vector<std::vector<juce::MidiBuffer>>> floorMidiByInput;
        const std::vector<std::vector<juce::MidiBuffer>>* floorMidi = nullptr;
        juce::AudioProcessorGraph graph;
        juce::String error;
    };

    //==============================================================================
    // In-process instances.

    // Stereo effect that leaves the audio alone and clears its MIDI, like our
    // test effect at its default gain: host overhead with no DSP to hide it.
    std::unique_ptr<juce::AudioPluginInstance> makePassThrough();

    // Stateless stand-in with a given layout for the routing check: an
    // instrument writes a constant, an effect scales its inputs; each counts
    // the MIDI events it was given.
    std::unique_ptr<juce::AudioPluginInstance> makeProbe (const TabLayout& layout, int tabIndex);
    int probeMidiEvents (juce::AudioProcessor& probe);
}
