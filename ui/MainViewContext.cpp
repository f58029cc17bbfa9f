#include "MainViewContext.h"

#include "widgets/UiServices.h"

bool askToClearAll (const juce::String& title, const juce::String& text, juce::Component* parent)
{
    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = title;
    question.text = text;
    question.buttons = { "Clear All", "Cancel" };
    question.parent = parent;
    return UiServices::prompts().ask (question) == 1;
}
