#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

// A recorder's stop asked for on the audio thread, which must neither wait
// for the recorder's locks nor finish a file. The reason is parked here
// without allocating (a string copy only shares the text) and the recorder's
// own thread carries the stop out.
class DeferredStop
{
public:
    // Audio thread. A request already waiting keeps its reason.
    void post (const juce::String& text) noexcept
    {
        auto expected = idle;
        if (! state.compare_exchange_strong (expected, writing))
            return;

        reason = text;
        state.store (ready);
    }

    bool isPending() const noexcept     { return state.load() != idle; }

    // The recorder's side, under its recorder lock: takes the waiting reason.
    bool take (juce::String& text)
    {
        if (! waitUntilWritten())
            return false;

        text = std::move (reason);
        reason = {};
        state.store (idle);
        return true;
    }

    // The recorder's side: a stop that ran anyway has served the request.
    void discard()
    {
        juce::String unused;
        take (unused);
    }

private:
    bool waitUntilWritten() const
    {
        for (;;)
        {
            const auto s = state.load();
            if (s == idle)  return false;
            if (s == ready) return true;
            std::this_thread::yield();
        }
    }

    enum State { idle, writing, ready };
    std::atomic<State> state { idle };
    juce::String reason;
};
