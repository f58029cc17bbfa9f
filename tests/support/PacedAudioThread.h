#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>
#include <vector>

// An audio thread as a host runs one: a block every block period, each under
// the processor's callback lock, the time spent waiting for the lock noted.
class PacedAudioThread
{
public:
    PacedAudioThread (juce::AudioProcessor& processor, double sampleRate, int blockSize, int inputMidiBytes = 2048);
    ~PacedAudioThread();

    void start();
    void stop();

    juce::int64 getBlocksDone() const noexcept     { return blocksDone.load(); }

    // Waits for the lock since start() or the last resetWaits(), in milliseconds.
    void resetWaits();
    double getLongestWaitMs() const noexcept        { return longestWaitUs.load() / 1000.0; }
    // The waits of the blocks since resetWaits(), sorted (the thread must be stopped).
    std::vector<double> getWaitsMs() const;
    double getBlockPeriodMs() const noexcept        { return 1000.0 * blockSize / sampleRate; }
    float getLastOutputPeak() const noexcept        { return lastPeak.load(); }

private:
    void run();

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize, midiBytes;
    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<juce::int64> blocksDone { 0 };
    std::atomic<double> longestWaitUs { 0.0 };
    std::atomic<bool> resetRequested { false };
    std::atomic<float> lastPeak { 0.0f };
    std::vector<double> waitsUs;
    std::atomic<size_t> numWaits { 0 };
};
