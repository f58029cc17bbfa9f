// The framework's own prompts as the interface shows them, on the virtual
// display: a question with a combo box returns the item picked, and a size
// asked for keeps the buttons laid out at the window's foot.

#include "support/RealInput.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

namespace
{
    juce::AlertWindow* currentAlert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    // Keys go to the window under the pointer (there is no window manager).
    void pointAt (juce::Component& window)
    {
        window.toFront (true);
        RealInput::moveTo (window.getScreenBounds().getCentre().withY (window.getScreenY() + 12));
        RealInput::settle (100);
    }

    // A prompt a key failed to close would wait for ever: this ends it with
    // -1 after a while. Scoped, so that no timer outlives the test.
    struct AlertCloser : private juce::Timer
    {
        explicit AlertCloser (int milliseconds) { startTimer (milliseconds); }
        ~AlertCloser() override { stopTimer(); }

        void timerCallback() override
        {
            stopTimer();
            if (auto* alert = currentAlert())
                alert->exitModalState (-1);
        }
    };
}

TEST (FrameworkPromptsOnScreen, ChoiceQuestionReturnsTheButtonAndThePickedItem)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable())
        << "needs a display with the X test extension";

    UiServices::ChoiceQuestion question;
    question.title = "Select Shell Plugin";
    question.text = "This plugin file contains multiple plugins.\n\nChoose which one to load:";
    question.choiceName = "pluginChoice";
    question.choiceLabel = "Plugin:";
    question.items = { "Maker - One [FX] [VST]", "Maker - Two [Synth] [VST]" };
    question.buttons = { "Load", "Cancel" };
    question.width = 400;
    question.height = 300;

    struct Seen
    {
        juce::Rectangle<int> bounds;
        int items = -1, selectedAtFirst = -1, lowestButtonTop = -1, buttons = 0;
    } seen;

    // Looks at the window once it is up, picks the second item and presses
    // Return, which is the "Load" button's key.
    juce::Timer::callAfterDelay (300, [&seen]
    {
        auto* alert = currentAlert();
        if (alert == nullptr)
            return;

        seen.bounds = alert->getBounds();
        if (auto* box = alert->getComboBoxComponent ("pluginChoice"))
        {
            seen.items = box->getNumItems();
            seen.selectedAtFirst = box->getSelectedId();
            box->setSelectedId (2);
        }

        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                ++seen.buttons;
                seen.lowestButtonTop = juce::jmax (seen.lowestButtonTop, button->getY());
            }

        pointAt (*alert);
        RealInput::tapKey ("Return");
    });
    const AlertCloser closer (5000);

    const auto answer = UiServices::prompts().askChoice (question);

    EXPECT_EQ (answer.result, 1);
    EXPECT_EQ (answer.selectedId, 2);
    EXPECT_EQ (seen.items, 2);
    EXPECT_EQ (seen.selectedAtFirst, 1);
    EXPECT_GE (seen.bounds.getWidth(), 400);
    EXPECT_GE (seen.bounds.getHeight(), 300);
    EXPECT_EQ (seen.buttons, 2);
    EXPECT_GT (seen.lowestButtonTop, seen.bounds.getHeight() * 3 / 4) << "buttons left where a smaller window put them";
}

// Without the keys, Return does not answer (the first button would open a
// tab): the window stays until a button is pressed. Escape still closes it
// as Cancel, the framework's own way.
TEST (FrameworkPromptsOnScreen, QuestionWithoutKeysIgnoresReturn)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable())
        << "needs a display with the X test extension";

    UiServices::Question question;
    question.title = "Plugin Drop";
    question.text = "What would you like to do?";
    question.buttons = { "Open New Tab", "Replace Plugin", "Cancel" };
    question.returnAndEscapeKeys = false;

    bool stillOpenAfterReturn = false;
    juce::Timer::callAfterDelay (300, [&stillOpenAfterReturn]
    {
        if (auto* alert = currentAlert())
        {
            pointAt (*alert);
            RealInput::tapKey ("Return");
            RealInput::settle (200);
            stillOpenAfterReturn = currentAlert() == alert;

            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Replace Plugin")
                    button->triggerClick();
        }
    });

    const AlertCloser closer (5000);

    EXPECT_EQ (UiServices::prompts().ask (question), 2);
    EXPECT_TRUE (stillOpenAfterReturn);
}
