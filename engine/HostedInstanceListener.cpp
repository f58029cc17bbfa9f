#include "HostedInstanceListener.h"

#include "PluginCore.h"

#include <thread>

// The recorders' count in and wait, but not their RecorderStopGate: there is
// no stop to park or serve under a lock, only the callbacks to wait out.
struct HostedInstanceListener::InFlight
{
    explicit InFlight (std::atomic<int>& c) : counter (c) { counter.fetch_add (1); }
    ~InFlight() { counter.fetch_sub (1); }
    std::atomic<int>& counter;
};

HostedInstanceListener::HostedInstanceListener (PluginCore& o, TabSlot& t, juce::AudioProcessor& i)
    : owner (o), tab (t), instance (i)
{
    instance.addListener (this);
    registered = true;
}

HostedInstanceListener::~HostedInstanceListener()
{
    jassert (! registered);
}

void HostedInstanceListener::detach()
{
    active = false;

    if (registered)
    {
        instance.removeListener (this);
        registered = false;
    }
}

void HostedInstanceListener::waitUntilIdle()
{
    // Sequentially consistent on both sides: either the callback sees the
    // flag down, or this loop sees the callback's count.
    while (callbacksInFlight.load() != 0)
        std::this_thread::yield();
}

void HostedInstanceListener::audioProcessorParameterChanged (juce::AudioProcessor* processor, int parameterIndex, float newValue)
{
    const InFlight inFlight (callbacksInFlight);

    if (active.load() && processor == &instance)
        owner.instanceParameterChanged (tab, instance, parameterIndex, newValue);
}

void HostedInstanceListener::audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details)
{
    const InFlight inFlight (callbacksInFlight);

    if (active.load() && processor == &instance)
    {
        if (details.latencyChanged)
            owner.chainLatencyMayHaveChanged();

        owner.instanceChanged (tab, instance);
    }
}
