#pragma once

#include "AudioThreadScope.h"
#include "DeferredStop.h"

#include <juce_core/juce_core.h>

#include <atomic>

// How a recorder stops while the audio thread may be inside it. The audio
// thread's calls never wait: each counts itself in (a Pass) before it reads
// again what a stop clears, and the stop, once it has cleared that, waits for
// the count to drop, so nothing it is about to dispose of is still in use.
// A stop asked for on the audio thread is parked here and carried out by the
// recorder's own thread, which never waits for the recorder lock either.
class RecorderStopGate
{
public:
    explicit RecorderStopGate (juce::CriticalSection& recorderLock) noexcept : lock (recorderLock) {}

    // Audio thread: counts a call in for its lifetime. Sequentially
    // consistent on both sides: either the call sees what the stop cleared,
    // or the stop sees the call's count.
    class Pass
    {
    public:
        explicit Pass (RecorderStopGate& g) noexcept : gate (g) { gate.passesInFlight.fetch_add (1); }
        ~Pass()                                                 { gate.passesInFlight.fetch_sub (1); }

        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

    private:
        RecorderStopGate& gate;
    };

    // Any thread: on the audio thread only askFromAudioThread (reason), which
    // notes the request; elsewhere finish (reason) at once, under the recorder lock.
    template <typename Ask, typename Finish>
    void stop (const juce::String& reason, Ask&& askFromAudioThread, Finish&& finish)
    {
        if (AudioThreadScope::isActive())
        {
            askFromAudioThread (reason);
            return;
        }

        const juce::ScopedLock held (lock);
        finish (reason);
    }

    // Audio thread, inside a Pass (so a stop running meanwhile serves it and
    // it never reaches a later recording). A request already waiting keeps
    // its reason.
    void requestStop (const juce::String& reason) noexcept  { request.post (reason); }
    bool isStopRequested() const noexcept                   { return request.isPending(); }

    // The recorder's thread: carries a waiting request out as finish (reason),
    // under the recorder lock. Never waits for the lock: whoever holds it is
    // stopping anyway and serves the request (and may be waiting for this
    // thread); otherwise the next call tries again.
    template <typename Finish>
    void serveRequest (Finish&& finish)
    {
        if (! request.isPending())
            return;

        const juce::ScopedTryLock tryLock (lock);
        juce::String reason;

        if (tryLock.isLocked() && request.take (reason))
            finish (reason);
    }

    // A stop, under the recorder lock, after it cleared what the passes read:
    // waits until no pass is in flight. A waiting request is served by it.
    void closeAfterPasses();

    // A stop that found nothing recording: a waiting request is served by it.
    void dropRequest();

private:
    juce::CriticalSection& lock;
    std::atomic<juce::int32> passesInFlight { 0 };
    DeferredStop request;
};
