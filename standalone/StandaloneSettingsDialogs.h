#pragma once

#include "MidiInputDevices.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

class StandaloneMidiOutput;

// The dark scheme of the standalone's settings dialogs; group boxes get a
// filled panel behind their outline.
class StandaloneSettingsLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    StandaloneSettingsLookAndFeel();

    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
};

//==============================================================================
// "Audio Settings": the framework's device selector, with the input mute
// above it when the plug-in could feed its output back into its input. It
// keeps its height fitted to the selector's, which changes with the device.
class StandaloneAudioSettingsComponent final : public juce::Component
{
public:
    // muteInput is the holder's shouldMuteInput value: the toggle shares it.
    StandaloneAudioSettingsComponent (juce::AudioDeviceManager& deviceManager, int maxInputChannels, int maxOutputChannels,
                                      bool hasPotentialFeedbackLoop, const juce::Value& muteInput);
    ~StandaloneAudioSettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void mouseDown (const juce::MouseEvent&) override;
    void setToRecommendedSize();

    // A press anywhere in the selector, before its lists open: a device
    // that went away is looked for then, so choosing its type again finds it.
    std::function<void()> onSelectorPressed;

    juce::AudioDeviceSelectorComponent& getDeviceSelector() noexcept { return deviceSelector; }
    juce::ToggleButton& getMuteToggle() noexcept                     { return muteToggle; }
    juce::Label& getFeedbackLabel() noexcept                         { return feedbackLabel; }

private:
    StandaloneSettingsLookAndFeel lookAndFeel;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label feedbackLabel { {}, "Feedback Loop:" };
    juce::ToggleButton muteToggle { "Mute audio input" };
    const bool muteShown;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioSettingsComponent)
};

//==============================================================================
// "MIDI Settings": the output port with its two switches, and the inputs to
// listen to. Lists are read afresh when it opens and on "Refresh Devices".
class StandaloneMidiSettingsComponent final : public juce::Component
{
public:
    // One toggle per MIDI input, in a scrolling list.
    class DeviceListContent final : public juce::Component
    {
    public:
        explicit DeviceListContent (StandaloneMidiSettingsComponent& owner);

        void paint (juce::Graphics&) override;
        void resized() override;
        void rebuildInputList();

        static int heightFor (int deviceCount)  { return deviceCount > 0 ? 32 * deviceCount + 12 : 54; }

        const juce::OwnedArray<juce::ToggleButton>& getToggles() const noexcept { return toggles; }

    private:
        StandaloneMidiSettingsComponent& owner;
        juce::OwnedArray<juce::ToggleButton> toggles;
    };

    // saveDeviceState has the holder write its device state into the
    // standalone properties; it runs after each input toggle.
    StandaloneMidiSettingsComponent (StandaloneMidiOutput& midiOutput, std::unique_ptr<MidiInputDevices> inputs,
                                     std::function<void()> saveDeviceState);
    ~StandaloneMidiSettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshDevices();
    void rebuildOutputChoices();
    void chooseOutput();
    void setMidiInputEnabled (const juce::String& identifier, bool enabled);

    juce::ComboBox& getOutputChoice() noexcept           { return outputChoice; }
    juce::ToggleButton& getSendGeneratedToggle() noexcept { return sendGeneratedToggle; }
    juce::ToggleButton& getMidiThruToggle() noexcept     { return midiThruToggle; }
    juce::Label& getInformationLabel() noexcept          { return informationLabel; }
    juce::GroupComponent& getOutputGroup() noexcept      { return outputGroup; }
    juce::GroupComponent& getInputGroup() noexcept       { return inputGroup; }
    DeviceListContent& getInputList() noexcept           { return inputList; }
    juce::Viewport& getInputViewport() noexcept          { return inputViewport; }
    juce::TextButton& getRefreshButton() noexcept        { return refreshButton; }

private:
    StandaloneSettingsLookAndFeel lookAndFeel;
    StandaloneMidiOutput& midiOutput;
    std::unique_ptr<MidiInputDevices> inputs;
    std::function<void()> saveDeviceState;
    juce::GroupComponent outputGroup { {}, "MIDI Output Device" };
    juce::Label outputLabel { {}, "MIDI Output:" };
    juce::ComboBox outputChoice;
    juce::ToggleButton sendGeneratedToggle { "Send generated MIDI to output" };
    juce::ToggleButton midiThruToggle { "MIDI Thru" };
    juce::Label informationLabel;
    juce::StringArray outputIdentifiers; // index = choice ID - 1
    juce::GroupComponent inputGroup { {}, "MIDI Input Devices" };
    bool rebuildingChoices = false;
    DeviceListContent inputList { *this };
    juce::Viewport inputViewport;
    juce::TextButton refreshButton { "Refresh Devices" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMidiSettingsComponent)
};

//==============================================================================
struct AudioSettingsChannelLimits
{
    int inputs = 0, outputs = 0;
};

// The selector's channel limits: the holder's first channel configuration
// (0 and 0 without one), overridden by the default layouts of the
// processor's first input and output buses when it has them.
AudioSettingsChannelLimits getAudioSettingsChannelLimits (bool hasChannelConfiguration, int configuredInputs,
                                                          int configuredOutputs, juce::AudioProcessor* processor);

// Both open a modal dialog that runs asynchronously, return at once, and
// delete the dialog and its content when it closes.
void showAudioSettingsDialog (juce::AudioDeviceManager& deviceManager, AudioSettingsChannelLimits limits,
                              bool hasPotentialFeedbackLoop, const juce::Value& muteInput,
                              std::function<void()> onSelectorPressed = {});
void showMidiSettingsDialog (StandaloneMidiOutput& midiOutput, std::unique_ptr<MidiInputDevices> inputs,
                             std::function<void()> saveDeviceState);
