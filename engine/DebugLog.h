#pragma once

#include <juce_core/juce_core.h>

// The tagged debug log: one line per call, appended to "debug.log" in the
// Settings folder. Every function is safe to call from any thread; a line
// costs a file open and close, so nobody logs per audio block.
void debugLog (const juce::String& text);
void debugLogAdvanced (const juce::String& text);

// How log lines spell a flag.
inline const char* trueOrFalse (bool b) { return b ? "true" : "false"; }

// Plain lines are on from the start of the process; advanced lines need both
// switches on.
void setDebugLogEnabled (bool enabled);
bool isDebugLogEnabled();
void setAdvancedDebugLogEnabled (bool enabled);
bool isAdvancedDebugLogEnabled();

juce::File getDebugLogFile();
void clearDebugLog();

// The line written for text at the given time, line feed included.
juce::String formatDebugLogLine (juce::Time time, const juce::String& text, bool advanced);
