#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Test builds only: MIDI bytes written to the FIFO named by SVI_TEST_MIDI_FIFO
// arrive in the player's MIDI collector, as from an input device (machines
// without a MIDI sequencer have none).
class TestMidiFifoInput : private juce::Thread
{
public:
    TestMidiFifoInput (juce::String fifoPath, juce::MidiMessageCollector& target)
        : juce::Thread ("test MIDI input"), path (std::move (fifoPath)), collector (target)
    {
        startThread();
    }

    ~TestMidiFifoInput() override
    {
        signalThreadShouldExit();
        stopThread (2000);
    }

    static std::unique_ptr<TestMidiFifoInput> createFromEnvironment (juce::MidiMessageCollector& target)
    {
        const auto fifo = juce::SystemStats::getEnvironmentVariable ("SVI_TEST_MIDI_FIFO", {});
        return fifo.isEmpty() ? nullptr : std::make_unique<TestMidiFifoInput> (fifo, target);
    }

private:
    static int lengthOf (juce::uint8 status)
    {
        switch (status & 0xf0)
        {
            case 0xc0: case 0xd0: return 2;
            case 0xf0:            return 1;
            default:              return 3;
        }
    }

    void run() override
    {
        // Read and write, so the FIFO never reports an end while no writer is open.
        const int fd = open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return;

        juce::uint8 message[3] {};
        int have = 0;

        while (! threadShouldExit())
        {
            pollfd readable { fd, POLLIN, 0 };

            if (poll (&readable, 1, 50) <= 0)
                continue;

            juce::uint8 byte = 0;

            while (read (fd, &byte, 1) == 1)
            {
                if ((byte & 0x80) != 0)
                    have = 0;
                else if (have == 0)
                    continue;

                message[have++] = byte;

                if (have == lengthOf (message[0]))
                {
                    juce::MidiMessage midi (message, have, juce::Time::getMillisecondCounterHiRes() * 0.001);
                    collector.addMessageToQueue (midi);
                    have = 0;
                }
            }
        }

        close (fd);
    }

    juce::String path;
    juce::MidiMessageCollector& collector;
};
