#pragma once

#include "standalone/StandaloneMidiOutput.h"
#include "standalone/StandalonePlayHead.h"
#include "engine/PluginProcessor.h"
#include "support/FakeMidiOutputBackend.h"
#include "support/FakePluginInstance.h"
#include "support/RecordingTestTools.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include <functional>
#include <memory>
#include <vector>

namespace TestHelpers
{
    // The standalone's audio side as the window sets it up: the processor
    // with its real recorders (writing into a temporary module folder), the
    // play head, the MIDI output over a fake device and the tracker in the
    // processor's extension slots. Blocks go through the processor, so the
    // slots are called in its order; the output audio is kept.
    struct TrackerRig
    {
        TrackerRig (double rate, int block) : sampleRate (rate), blockSize (block)
        {
            processor.setPlayHead (&playHead);
            processor.setStandaloneAudioExtension (&tracker);
            tracker.setAudioRecorder (&processor.getAudioRecorder());
            tracker.setMidiRecorder (&processor.getMidiRecorder());
            processor.prepareToPlay (sampleRate, blockSize);
        }

        ~TrackerRig()
        {
            processor.releaseResources();
            processor.setStandaloneAudioExtension (nullptr);
            processor.setPlayHead (nullptr);
        }

        // An effect in the selected tab that runs hook (block index) in the
        // engine's pass, between the tracker's MIDI pass and its audio pass.
        void runInEnginePass (std::function<void (int)> hook)
        {
            FakePluginInstance::Options options;
            options.name = "Between the passes";
            placeInSelectedTab (processor.getPluginCore(), std::make_unique<FakePluginInstance> (options,
                [hook] (FakePluginInstance& self, juce::AudioBuffer<float>&, juce::MidiBuffer&)
                {
                    hook ((int) self.blocksProcessed);
                }));
        }

        void run (const juce::MidiBuffer& input = {})
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            audio.clear();
            juce::MidiBuffer midi (input);
            processor.processBlock (audio, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                left.push_back (audio.getSample (0, i));
                right.push_back (audio.getSample (1, i));
            }

            statesAfterBlocks.push_back (tracker.getRecordState());
        }

        // Runs blocks until the tracker is in the state; false after limit blocks.
        bool runUntilState (int state, int limit)
        {
            for (int i = 0; i < limit; ++i)
            {
                run();
                if (tracker.getRecordState() == state)
                    return true;
            }
            return false;
        }

        juce::int64 samplesRun() const { return (juce::int64) left.size(); }

        const double sampleRate;
        const int blockSize;
        ScopedModuleFolder moduleFolder;
        std::shared_ptr<FakeMidiOutputBackend::Log> midiLog = std::make_shared<FakeMidiOutputBackend::Log>();
        StandaloneMidiOutput midiOutput { std::make_unique<FakeMidiOutputBackend> (midiLog) };
        StandalonePlayHead playHead;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::standalone };
        StandalonePlayHeadTracker tracker { playHead, midiOutput };
        std::vector<float> left, right;
        std::vector<int> statesAfterBlocks;
    };
}
