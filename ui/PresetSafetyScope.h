#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class SelvaranPluginProcessor;

// Lives on the stack of an operation that changes the tab list or a tab's
// instance (or snapshots the session for saving): processing is suspended,
// unless it already was, and the callback lock is held until the scope
// ends, on every way out. Scopes nest: the lock is re-entrant, and only the
// scope that suspended resumes. Message thread.
class PresetSafetyScope
{
public:
    PresetSafetyScope (SelvaranPluginProcessor& processor, const juce::String& operation);
    ~PresetSafetyScope();

private:
    juce::AudioProcessor& processor;
    const juce::String operation;
    const bool wasSuspended;
    std::optional<juce::ScopedLock> lockHolder;

    JUCE_DECLARE_NON_COPYABLE (PresetSafetyScope)
    JUCE_DECLARE_NON_MOVEABLE (PresetSafetyScope)
};
