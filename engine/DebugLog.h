#pragma once

#include <juce_core/juce_core.h>

// The tagged debug log. Callable from any thread.
void debugLog (const juce::String& text);
void debugLogAdvanced (const juce::String& text);
