#pragma once

#include "engine/PluginProcessor.h"

#include <atomic>

namespace TestHelpers
{
    // Stands in for the standalone program's play-head tracker: feeds the
    // processor's recorders the way it does (capture starts in the MIDI pass,
    // the block's samples are counted after the audio pass) and adds a click
    // to the output after the recorder has taken the block.
    struct FakeRecordingTracker final : SelvaranPluginProcessor::StandaloneAudioExtension
    {
        static constexpr float clickLevel = 0.25f;
        static constexpr int clickLength = 16;

        explicit FakeRecordingTracker (SelvaranPluginProcessor& p)
            : audio (p.getAudioRecorder()), midi (p.getMidiRecorder()) {}

        void prepare (double, int) override {}
        void release() override {}

        void processMidiInput (juce::MidiBuffer& inputCopy) override
        {
            if (startAudio.exchange (false))
                audio.startAudioCapture();

            if (startMidi.exchange (false))
            {
                midiPosition = 0;
                midi.setMidiRecordingTempo (tempo.load());
            }

            if (midi.isMidiCapturing())
                midi.pushExternalMidiForRecording (inputCopy, midiPosition, 0, tempo.load());
        }

        void processMidiOutput (juce::MidiBuffer& output) override
        {
            if (midi.isMidiCapturing())
                midi.pushHostedMidiForRecording (output, midiPosition, 0);
        }

        void processAudioOutput (juce::AudioBuffer<float>& buffer) override
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < juce::jmin (clickLength, buffer.getNumSamples()); ++i)
                    buffer.addSample (ch, i, clickLevel);

            if (midi.isMidiCapturing())
            {
                midi.addMidiRecordedSamples (buffer.getNumSamples());
                midiPosition += buffer.getNumSamples();
            }
        }

        AudioRecordingController& audio;
        MidiRecordingController& midi;
        std::atomic<bool> startAudio { false }, startMidi { false };
        std::atomic<double> tempo { 120.0 };
        juce::int64 midiPosition = 0;
    };
}
