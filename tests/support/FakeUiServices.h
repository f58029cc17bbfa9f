#pragma once

#include "widgets/UiServices.h"

#include <deque>
#include <functional>
#include <vector>

// Stand-ins for the interface's prompts, notices, choosers and clock: tests
// script the answers, read what was asked and move time by hand.
namespace TestHelpers
{
    class ScriptedPrompts final : public UiServices::PromptService
    {
    public:
        std::deque<int> answers;                       // taken in order; 0 once they run out
        std::vector<UiServices::Question> asked;

        // Runs while a prompt is open, where the real one runs its modal loop.
        std::function<void()> whileOpen;

        int ask (const UiServices::Question& question) override
        {
            asked.push_back (question);
            if (whileOpen)
                whileOpen();
            if (answers.empty())
                return 0;
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        }

        // The button answer comes from answers as above; the selected ID
        // from choiceIds (the preselected 1 once they run out).
        std::deque<int> choiceIds;
        std::vector<UiServices::ChoiceQuestion> askedChoices;

        UiServices::ChoiceAnswer askChoice (const UiServices::ChoiceQuestion& question) override
        {
            askedChoices.push_back (question);
            UiServices::ChoiceAnswer answer;
            answer.result = ask (question);
            answer.selectedId = 1;
            if (! choiceIds.empty())
            {
                answer.selectedId = choiceIds.front();
                choiceIds.pop_front();
            }
            return answer;
        }

        // The button answer comes from answers as above; the text from
        // texts (the field left as it was once they run out).
        std::deque<juce::String> texts;
        std::vector<UiServices::TextQuestion> askedTexts;

        UiServices::TextAnswer askText (const UiServices::TextQuestion& question) override
        {
            askedTexts.push_back (question);
            UiServices::TextAnswer answer;
            answer.result = ask (question);
            answer.text = question.initialText;
            if (! texts.empty())
            {
                answer.text = texts.front();
                texts.pop_front();
            }
            return answer;
        }
    };

    class RecordedNotices final : public UiServices::NoticeService
    {
    public:
        std::vector<UiServices::Notice> shown;
        void show (const UiServices::Notice& notice) override { shown.push_back (notice); }
    };

    class ScriptedChooser final : public UiServices::ChooserService
    {
    public:
        std::deque<juce::Array<juce::File>> results; // taken in order; none once they run out
        std::vector<UiServices::ChooserRequest> requests;

        // Runs while the chooser is open, where the real one runs its modal loop.
        std::function<void()> whileOpen;

        juce::Array<juce::File> choose (const UiServices::ChooserRequest& request) override
        {
            requests.push_back (request);
            if (whileOpen)
                whileOpen();
            if (results.empty())
                return {};
            auto result = results.front();
            results.pop_front();
            return result;
        }
    };

    class ManualClock final : public UiServices::Clock
    {
    public:
        juce::uint32 now = 1000;
        juce::uint32 getMillisecondCounter() override { return now; }
        void advance (int milliseconds) { now += (juce::uint32) milliseconds; }
    };

    // All four in place for a test's lifetime.
    struct ScopedFakeUiServices
    {
        ScriptedPrompts prompts;
        RecordedNotices notices;
        ScriptedChooser chooser;
        ManualClock clock;
        UiServices::ScopedOverride override { &prompts, &notices, &chooser, &clock };
    };
}
