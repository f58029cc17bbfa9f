#pragma once

#include "platform/WakeSemaphore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// Brings the message thread what the audio pass and the plug-ins' threads
// leave it (a macro change for the host, an instance reset, a fault, a new
// chain latency) as soon as one is asked for, and costs nothing while none
// is: no timer polls for them. The framework's message posting locks and
// allocates, so the asking thread only posts a semaphore, once until the
// work is served, and a thread of this class that waits on it triggers the
// asynchronous update.
class AudioPassWake : private juce::AsyncUpdater
{
public:
    // serve runs on the message thread after one or more requests.
    explicit AudioPassWake (std::function<void()> serve);
    ~AudioPassWake() override;

    // Any thread, the audio thread included: no lock, no allocation. Call it
    // after storing what is to be served.
    void request() noexcept;

    // Ends the waiting thread and drops a serve not yet run; requests made
    // afterwards are ignored. Message thread.
    void stop();

private:
    struct Waiter final : juce::Thread
    {
        explicit Waiter (AudioPassWake& w) : juce::Thread ("SVI audio pass wake"), owner (w) {}
        void run() override;
        AudioPassWake& owner;
    };

    void handleAsyncUpdate() override;

    const std::function<void()> serve;
    WakeSemaphore semaphore;
    std::atomic<bool> requested { false };
    std::atomic<bool> stopped { false };
    Waiter waiter { *this };

    JUCE_DECLARE_NON_COPYABLE (AudioPassWake)
};
