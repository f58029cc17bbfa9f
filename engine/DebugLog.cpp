#include "DebugLog.h"

// The log file lives in the Settings folder, which comes with the settings
// store; until then the lines go nowhere.
void debugLog (const juce::String&) {}
void debugLogAdvanced (const juce::String&) {}
