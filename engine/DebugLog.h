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

// "debug-previous.log" beside the log ("debug32-previous.log" for the
// 32-bit program).
juce::File getPreviousDebugLogFile();

// Before the first clear of a process, the log so far (the last run's, which
// may tell how it ended) becomes the previous log, replacing an older one.
// Only the first call of the process does anything: the standalone program
// calls it as it starts, the plug-in as its first editor opens. Only a
// regular file is moved.
void keepPreviousDebugLogOnce();

// The line written for text at the given time, line feed included.
juce::String formatDebugLogLine (juce::Time time, const juce::String& text, bool advanced);
