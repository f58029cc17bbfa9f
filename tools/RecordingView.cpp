#include "RecordingView.h"

RecordingView::RecordingView (AudioRecordingController& audio, MidiRecordingController& midi, SettingsStore& store)
    : audioRecorder (audio), midiRecorder (midi), settings (store)
{
    juce::ignoreUnused (audioRecorder, midiRecorder, settings);
}

RecordingView::~RecordingView() = default;

void RecordingView::refresh()
{
}
