/*
 * Decides how a start goes on when another copy already runs. handOver() sends the command line to
 * that copy and turns a clear answer straight into a Choice. Only when no answer comes does it put
 * the question from makeQuestion() to the user.
 */
#include "SecondStart.h"

#include "platform/SingleInstance.h"

namespace SecondStart
{
    UiServices::Question makeQuestion (const juce::String& applicationName, int processId)
    {
        // Whole seconds by integer division: a limit of 2500 ms would be shown as 2.
        const auto seconds = juce::String (SingleInstance::answerLimitMs / 1000);
        const auto copy = processId > 0 ? applicationName + " is already running (process " + juce::String (processId) + ")"
                                        : applicationName + " is already running";

        UiServices::Question question;
        question.icon = juce::MessageBoxIconType::WarningIcon;
        question.title = applicationName + " Not Responding";
        question.text = copy + ", but it has not answered within " + seconds + " seconds: "
                        "it may be busy, stopped or hung.\n\n"
                        "Start Anyway runs this copy beside it, with an empty session. While the other copy runs, "
                        "this copy's session is not stored for the next start: save it as a preset to keep it.\n\n"
                        "Quit ends this start; its plug-in files are not opened.";
        question.buttons = { "Start Anyway", "Quit" };
        return question;
    }

    Choice handOver (const juce::String& applicationName, const juce::String& commandLine)
    {
        switch (SingleInstance::sendToPrimary (applicationName, commandLine))
        {
            case SingleInstance::HandOver::taken:           return Choice::handedOver;
            case SingleInstance::HandOver::nobodyListening: return Choice::startAlone;
            case SingleInstance::HandOver::notAnswered:     break;
        }

        const auto question = makeQuestion (applicationName, SingleInstance::getRunningProcessId (applicationName));
        // Answer 1 is the first button, "Start Anyway". Every other result quits, so the order of
        // the buttons in makeQuestion() must match this test.
        return UiServices::prompts().ask (question) == 1 ? Choice::startAnyway : Choice::quit;
    }
}
