#pragma once

#include "engine/AudioRecordingController.h"
#include "engine/MidiRecordingController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SettingsStore;

// The standalone program's recording page: the choice between audio and
// MIDI recording, the count-in and the MIDI sources, the state of the
// current recording and the finished recordings (open, rename, delete, the
// folder). It starts and stops no recording: the record button does, reading
// the same settings and recorders.
class RecordingView : public juce::Component,
                      private juce::Timer,
                      private juce::ListBoxModel
{
public:
    // What the page reads from and sets on the two recorders; a test puts
    // its own in place of the real ones.
    class Recorders
    {
    public:
        virtual ~Recorders() = default;
        virtual AudioRecordingStatus getAudioRecordingStatus() const = 0;
        virtual bool isAudioRecordingArmed() const = 0;
        virtual juce::File getRecordingsFolder() const = 0;
        virtual MidiRecordingStatus getMidiRecordingStatus() const = 0;
        virtual bool isMidiRecordingArmed() const = 0;
        virtual bool isMidiModeSelected() const = 0;
        virtual void setMidiModeSelected (bool selected) = 0;
        virtual void setMidiSourceFlags (bool notes, bool controllers, bool hostedOutput) = 0;
        virtual MidiRecordingController::SourceFlags getMidiSourceFlags() const = 0;
    };

    // The recorders and the store are owned elsewhere and outlive the page.
    RecordingView (AudioRecordingController& audioRecorder, MidiRecordingController& midiRecorder, SettingsStore& settings);
    RecordingView (Recorders& recorders, SettingsStore& settings);
    ~RecordingView() override;

    std::function<void()> onCloseRequested;
    std::function<void()> onStatusChanged;

    // Brings the page up to date; the owner calls it when it shows the page.
    void refresh();
    void updateStatus();
    void rescanRecordings();

    void paint (juce::Graphics&) override;
    void resized() override;

    // The Audio / MIDI pill.
    class RecordingModeSwitch : public juce::Component,
                                public juce::SettableTooltipClient
    {
    public:
        RecordingModeSwitch();

        std::function<void (bool midiSelected)> onChange;

        bool isMidiSelected() const noexcept { return midiSelected; }
        void setMidiSelected (bool shouldBeMidi);

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void enablementChanged() override { repaint(); }

    private:
        bool midiSelected = false;
    };

    // The files listed, newest first.
    const juce::Array<juce::File>& getListedFiles() const noexcept { return files; }

    // What a double-click, the context menu's two items and the buttons do.
    void openRecording (const juce::File& file);
    void renameRecording (const juce::File& file);
    void deleteRecording (const juce::File& file);
    void openRecordingsFolder();

    // The page's own ticks, for tests that move time by hand.
    void tick() { timerCallback(); }

private:
    struct ControllerRecorders;

    void initialise();
    void timerCallback() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    bool anyArmed() const;
    bool isRecordingInFolder (const juce::File& file) const;
    // Rename and delete: no recorder armed and the file still a recording
    // in the folder; otherwise says why (rescanning for a missing file).
    bool mayChangeRecording (const juce::File& file, const juce::String& doing, const juce::String& action);
    void modeSwitchChanged (bool midiSelected);
    void sourceToggleClicked();
    void setTogglesFromRecorder();
    void applyMode();
    void updateHint();
    void showAlert (bool warning, const juce::String& title, const juce::String& text);
    void showContextMenu (int row);

    std::unique_ptr<Recorders> ownedRecorders;
    Recorders& recorders;
    SettingsStore& settings;

    juce::Label titleLabel;
    RecordingModeSwitch modeSwitch;
    juce::Label countInLabel;
    juce::ComboBox countInBox;
    juce::Label descriptionLabel;
    juce::GroupComponent group;
    juce::ToggleButton externalNotesToggle { "External Notes" };
    juce::ToggleButton externalControllersToggle { "External Controllers" };
    juce::ToggleButton hostedOutputToggle { "Hosted MIDI Output" };
    juce::Label stateLabel, timeLabel, beatsLabel, formatLabel, hintLabel, warningLabel;
    juce::Label listHeaderLabel;
    juce::ListBox list;
    juce::TextButton openFolderButton { "Open Folder" };
    juce::TextButton closeButton { "Close" };

    juce::Array<juce::File> files;

    bool lastCapturing = false, lastArmed = false, lastMidiMode = false;
    juce::int32 lastSeconds = -1;
    juce::int32 lastDropped = 0;
    int ticksWhileVisible = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RecordingView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingView)
};
