/*
 * Drives a processor with a sine and a repeating note on a thread of its own, one block per block
 * period, and times how long each block waits for the callback lock. The running flag ties the
 * calls together: start() sets it and launches run(), stop() clears it and joins. The loop
 * publishes its figures through atomics, while the single waits go into a vector sized beforehand,
 * so that noting one allocates nothing.
 */
#include "PacedAudioThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

PacedAudioThread::PacedAudioThread (juce::AudioProcessor& p, double rate, int size, int inputMidiBytes)
    : processor (p), sampleRate (rate), blockSize (size), midiBytes (inputMidiBytes)
{
    // Room for a few minutes of blocks, made before the thread runs.
    waitsUs.resize ((size_t) (sampleRate / blockSize * 240.0));
}

PacedAudioThread::~PacedAudioThread()
{
    stop();
}

void PacedAudioThread::start()
{
    // Assigning to a std::thread that is still joinable ends the process, so a second start() must
    // return here.
    if (running.exchange (true))
        return;

    thread = std::thread ([this] { run(); });
}

void PacedAudioThread::stop()
{
    // Only the call that clears the flag joins, so the destructor may follow an explicit stop().
    if (! running.exchange (false))
        return;

    thread.join();
}

void PacedAudioThread::resetWaits()
{
    if (running.load())
    {
        // The loop writes these counters, so it clears them itself between two blocks; the caller
        // spins until it has.
        resetRequested = true;
        while (resetRequested.load() && running.load())
            std::this_thread::yield();
    }
    else
    {
        longestWaitUs = 0.0;
        numWaits = 0;
    }
}

std::vector<double> PacedAudioThread::getWaitsMs() const
{
    std::vector<double> waits (waitsUs.begin(), waitsUs.begin() + (std::ptrdiff_t) numWaits.load());
    for (auto& w : waits)
        w /= 1000.0;
    std::sort (waits.begin(), waits.end());
    return waits;
}

void PacedAudioThread::run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize ((size_t) midiBytes);
    auto next = Clock::now();
    juce::int64 block = 0;

    while (running.load())
    {
        if (resetRequested.load())
        {
            longestWaitUs = 0.0;
            numWaits = 0;
            resetRequested = false;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                audio.setSample (ch, i, 0.1f * std::sin ((float) (block * blockSize + i) * 0.03f));

        midi.clear();
        if (block % 8 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (block % 8 == 4)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        const auto before = Clock::now();
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            // Taken before processBlock(), so the figure holds the wait alone.
            const auto waited = std::chrono::duration<double, std::micro> (Clock::now() - before).count();

            if (waited > longestWaitUs.load())
                longestWaitUs = waited;

            // Once the vector is full, further waits still count towards the longest but are not
            // stored.
            if (const auto n = numWaits.load(); n < waitsUs.size())
            {
                waitsUs[n] = waited;
                numWaits = n + 1;
            }

            processor.processBlock (audio, midi);
        }

        lastPeak = audio.getMagnitude (0, blockSize);
        ++block;
        ++blocksDone;

        // Paced like a device: the next block is due one period after the
        // last due time; a late block does not make the next ones early.
        next += period;
        const auto now = Clock::now();
        if (next < now)
            next = now;
        std::this_thread::sleep_until (next);
    }
}
