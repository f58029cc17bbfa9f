#pragma once

#include "widgets/UiServices.h"

// A start that finds another copy holding the one-instance lock: its command
// line goes to that copy, and when that copy does not take it in time, the
// user chooses what this start does.
namespace SecondStart
{
    enum class Choice
    {
        handedOver,   // the running copy took the files: this start ends
        startAnyway,  // run beside a copy that did not answer
        quit,         // end this start; the running copy does not open its files
        startAlone    // nobody listens (the copy ended, or has no socket): start as usual
    };

    // The question asked when the running copy (processId, 0 when unknown)
    // did not answer; its first button starts anyway, the second quits.
    UiServices::Question makeQuestion (const juce::String& applicationName, int processId);

    // Hands the command line over, asking through UiServices::prompts() when
    // the running copy does not answer within SingleInstance::answerLimitMs.
    Choice handOver (const juce::String& applicationName, const juce::String& commandLine);
}
