/*
 * Two helpers for parts of the main view: one asks before a list is emptied, the other opens a
 * window that owns its content. Both take the parent component from the caller and keep no state.
 */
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
    // Only answer 1 counts as consent; every other result leaves the list alone.
    return UiServices::prompts().ask (question) == 1;
}

// The window deletes itself, and the content with it, once dismissed, so a caller that keeps the
// result needs a SafePointer.
juce::DialogWindow* launchOwnedDialog (juce::Component* content, const juce::String& title, juce::Colour background,
                                       bool resizable, juce::Component* parent)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    options.componentToCentreAround = parent;
    return options.launchAsync();
}
