#pragma once

#include "widgets/ButtonStyling.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class SelvaranPluginProcessor;
class StandalonePlayHead;
class StandalonePlayHeadTracker;

// The strip at the right end of the standalone's menu bar: four beat lights,
// the tempo field, and the reset-tempo, metronome, tap-tempo and record
// buttons. It owns no recording state: the record button follows the
// recorders' own status, read five times a second, so a recording stopped
// elsewhere shows here within 200 ms. Message thread only.
class StandaloneTempoControls final : public juce::Component,
                                      private juce::Timer
{
public:
    static constexpr int stripWidth = 252, stripHeight = 32;
    static constexpr int setAsDefaultMenuItem = 1001;

    static juce::Colour armedOrangeColour()     { return juce::Colour (0xffe67e22); }

    // Four 9 x 9 lights, the downbeat red, drawn from the play head; the
    // current beat's light fades over the beat. The play head is looked at
    // 30 times a second and only a light whose colours changed is
    // repainted.
    class BeatIndicatorComponent final : public juce::Component,
                                         private juce::Timer
    {
    public:
        explicit BeatIndicatorComponent (StandalonePlayHead& playHead);
        void paint (juce::Graphics&) override;

        // Light i's 9 x 9 square in the current bounds.
        juce::Rectangle<float> getLightBounds (int index) const;

    private:
        struct Look
        {
            juce::Colour fill, rim, highlight;
            bool operator== (const Look& other) const noexcept
            {
                return fill == other.fill && rim == other.rim && highlight == other.highlight;
            }
        };

        struct Beat { int index = 0; double phase = 0.0; };

        Beat currentBeat() const;
        static Look lookOf (int light, Beat beat);
        juce::Rectangle<int> getRepaintArea (int light) const;
        void timerCallback() override;

        StandalonePlayHead& playHead;
        std::optional<Look> drawn[4]; // as last painted
    };

    class TempoTextEditor final : public juce::TextEditor
    {
    public:
        explicit TempoTextEditor (StandaloneTempoControls& owner);

        void addPopupMenuItems (juce::PopupMenu&, const juce::MouseEvent*) override;
        void performPopupMenuAction (int menuItemId) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusLost (FocusChangeType) override;

    private:
        StandaloneTempoControls& owner;
    };

    // The processor may be null (it could not be made): recording is then
    // unavailable. The play head and tracker outlive the controls.
    StandaloneTempoControls (SelvaranPluginProcessor* processor, StandalonePlayHead& playHead,
                             StandalonePlayHeadTracker& tracker);
    ~StandaloneTempoControls() override;

    // Clamped to 20..300 and rounded to one decimal. The menu extension
    // passes markModified false (a preset's tempo is no user edit).
    void setTempo (double bpm, bool markModified);
    double getDefaultTempo() const noexcept     { return defaultTempo; }
    void setOnToggleRecordingView (std::function<void()> callback);

    void commitTempoText();
    void tapTempo();
    void cycleMetronomeMode();
    void toggleRecording();
    void storeDefaultTempo();
    void refreshTempoDisplay();
    void updateRecordButton();

    void resized() override;

    // The children, for the owner's tests.
    TempoTextEditor& getTempoField() noexcept                        { return tempoField; }
    BeatIndicatorComponent& getBeatLights() noexcept                 { return beatLights; }
    ButtonStyling::ToolbarIconButton& getRecordButton() noexcept     { return recordButton; }
    ButtonStyling::ToolbarIconButton& getResetButton() noexcept      { return resetButton; }
    ButtonStyling::ToolbarIconButton& getMetronomeButton() noexcept  { return metronomeButton; }
    ButtonStyling::ToolbarIconButton& getTapButton() noexcept        { return tapButton; }

    // What the record button's fill is now.
    juce::Colour getRecordButtonColour() const;
    juce::Colour getMetronomeButtonColour() const;

private:
    void timerCallback() override { updateRecordButton(); }

    SelvaranPluginProcessor* processor;
    StandalonePlayHead& playHead;
    StandalonePlayHeadTracker& tracker;
    double defaultTempo = 120.0;
    std::function<void()> onToggleRecordingView;
    juce::Array<double> tapTimes;

    BeatIndicatorComponent beatLights;
    TempoTextEditor tempoField;
    ButtonStyling::ToolbarIconButton recordButton;
    ButtonStyling::ToolbarIconButton resetButton;
    ButtonStyling::ToolbarIconButton metronomeButton;
    ButtonStyling::ToolbarIconButton tapButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneTempoControls)
};
