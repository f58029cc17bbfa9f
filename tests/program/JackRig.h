#pragma once

// The JACK side of the end-to-end scenarios: a dummy server of the test's
// own and a client that reads what the program plays.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <mutex>
#include <sys/types.h>

namespace ProgramScenario
{
    // A JACK server with its dummy back end, of a name of its own; what it
    // prints goes to jackd.txt in the folder.
    struct DummyJackServer
    {
        juce::String name = "svi-test-" + juce::String (getpid());
        pid_t pid = 0;
        juce::File log;

        explicit DummyJackServer (const juce::File& folder);
        ~DummyJackServer();

        // The lines it printed that tell of trouble (late clients, failed
        // requests), for a failure's message.
        juce::String complaints() const;

        // Whether JACK's registry of servers still holds one of that name.
        // It has eight slots: a server gives its slot back when it ends
        // cleanly, a killed one only when a server of its name starts again.
        static bool registered (const juce::String& serverName);
    };

    // Our own JACK client: one input port, the peak of what arrives there.
    // Its silence is only the program's when it is listening: a reader that
    // the server dropped, that lost its connection or whose cycles stopped
    // says so instead.
    class PeakReader
    {
    public:
        explicit PeakReader (const juce::String& server);
        ~PeakReader();

        // Connects the source to the reader's input, trying for at most the
        // time given.
        bool connectFrom (const juce::String& source, int milliseconds);

        // Success while the reader hears its source: open, active, not
        // dropped by the server, still connected to the port it connected
        // to, and its process callback running; otherwise why not.
        ::testing::AssertionResult listening() const;

        // Its cycles so far, and the longest time between two of them
        // (milliseconds).
        int cycles() const                 { return cycleCount.load(); }
        juce::uint32 longestCycleGap() const { return longestGap.load(); }
        // The scheduling policy its cycles run under (-1 before the first).
        int cyclePolicy() const            { return policy.load(); }

        jack_client_t* client = nullptr;
        std::atomic<float> peak { 0.0f };

    private:
        static int process (jack_nframes_t frames, void* self);
        static void shutdown (jack_status_t code, const char* reason, void* self);

        jack_port_t* port = nullptr;
        juce::String problem, source;
        std::atomic<juce::uint32> lastCycleAt { 0 }, longestGap { 0 };
        std::atomic<int> cycleCount { 0 }, policy { -1 };
        std::atomic<bool> dropped { false };
        mutable std::mutex reasonLock;
        juce::String dropReason;

        JUCE_DECLARE_NON_COPYABLE (PeakReader)
    };
}
