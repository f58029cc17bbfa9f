#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioRecordingController;
class MidiRecordingController;
class SettingsStore;

// The standalone program's recording page. It starts and stops no
// recording. For now it only keeps its collaborators, which outlive it.
class RecordingView : public juce::Component
{
public:
    RecordingView (AudioRecordingController& audioRecorder, MidiRecordingController& midiRecorder, SettingsStore& settings);
    ~RecordingView() override;

    std::function<void()> onCloseRequested;
    std::function<void()> onStatusChanged;

    // Brings the page up to date; the owner calls it when it shows the page.
    void refresh();

private:
    AudioRecordingController& audioRecorder;
    MidiRecordingController& midiRecorder;
    SettingsStore& settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingView)
};
