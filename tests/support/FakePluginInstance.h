#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

// An in-process hosted instance whose behaviour a test sets. Counts every
// call the engine makes into it, so tests can prove what was (not) called.
class FakePluginInstance : public juce::AudioPluginInstance
{
public:
    struct Options
    {
        juce::String name { "Fake" };
        bool isInstrument = false;
        int inputs = 2;
        int outputs = 2;
        int sideChainInputs = 0; // a second input bus after the main one

        // The description the instance gives of itself; unset ones follow the name.
        std::optional<juce::String> descriptiveName;
        juce::String manufacturer { "Selvaran Test" };
        juce::String formatName { "Fake" };
        juce::String version { "1.0" };
        std::optional<int> uniqueId;
    };

    using ProcessFunction = std::function<void (FakePluginInstance&, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

    explicit FakePluginInstance (Options options, ProcessFunction process = {});
    ~FakePluginInstance() override;

    //==============================================================================
    // Ready-made behaviours.
    static ProcessFunction constant (float value);           // every output sample = value
    static ProcessFunction gain (float factor);              // audio × factor, MIDI cleared
    static ProcessFunction echoMidi();                       // audio unchanged, MIDI passes through
    static ProcessFunction addNoteOnce (int note);           // passes MIDI, adds one new note-on in the first block
    static ProcessFunction emitEvents (std::function<void (juce::MidiBuffer&)> fill); // output MIDI = fill()
    static ProcessFunction throwing();
    static ProcessFunction segfaulting();
    static ProcessFunction nanAt (int channel, int sample);  // gain 1, then one NaN
    static ProcessFunction sleeping (int milliseconds);
    // An instrument that outputs `level` on every channel while any note is held.
    static ProcessFunction heldNoteLevel (float level);
    // Counts the all-notes-off messages it is given (a panic's); MIDI cleared.
    static ProcessFunction countAllNotesOff (std::atomic<int>& count);

    //==============================================================================
    const juce::String getName() const override { return options.name; }
    void fillInPluginDescription (juce::PluginDescription&) const override;
    void prepareToPlay (double, int) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;
    void reset() override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    // Sends a parameter-change notification as a plug-in would.
    void reportParameterChange (int index, float value);

    // The hosted parameters are "Value", "Other" and one without a name.
    float getParameterValue (int index) const;
    void setParameterValueQuietly (int index, float value); // no notification
    int getSetValueCalls (int index) const;

    //==============================================================================
    std::atomic<int> prepareCalls { 0 }, releaseCalls { 0 }, processCalls { 0 }, resetCalls { 0 };
    std::atomic<int> getStateCalls { 0 }, setStateCalls { 0 };
    mutable std::atomic<int> callsAfterFault { 0 }; // any call once a process call has faulted
    std::atomic<bool> faultedOnce { false };
    std::atomic<bool>* destroyedFlag = nullptr; // set on destruction when given
    std::function<void()> onReset;               // runs inside reset() when set
    std::function<void()> onSetState;            // runs inside setStateInformation() when set
    juce::MidiBuffer lastGivenMidi;              // copy of the MIDI of the last process call
    int stateValue = 0;
    bool noteHeld = false;
    int blocksProcessed = 0;

private:
    static BusesProperties makeBuses (int inputs, int outputs, int sideChainInputs);
    void noteCall();

    Options options;
    ProcessFunction process;
};
