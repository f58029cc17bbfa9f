#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PluginCore;
struct TabSlot;

// Listens to one hosted instance on behalf of the engine. Hosted plug-ins may
// report parameter changes from any thread, also while the engine changes its
// tab list, so a callback never walks the tabs: it only touches its own tab's
// atomic counters and the engine's atomics. Detaching waits until no callback
// is running any more, so the tab and the instance can then go safely.
class HostedInstanceListener final : public juce::AudioProcessorListener
{
public:
    HostedInstanceListener (PluginCore& owner, TabSlot& tab, juce::AudioProcessor& instance);
    ~HostedInstanceListener() override;

    // Unregisters from the instance; from then on callbacks are ignored.
    // Another thread may still be inside (or about to enter) a callback.
    void detach();

    // Waits until no callback is running. Called once the instance is gone,
    // so its own threads can no longer be about to call in. The listener of a
    // faulted instance is never waited for: it is abandoned with the instance.
    void waitUntilIdle();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

private:
    struct InFlight;

    PluginCore& owner;
    TabSlot& tab;
    juce::AudioProcessor& instance;
    std::atomic<bool> active { true };
    std::atomic<int> callbacksInFlight { 0 };
    bool registered = false;
};
