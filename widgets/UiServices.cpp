/*
 * Implements the interface's prompts, notices, file choosers and clock with the framework, and
 * hands out whichever service is current. Each prompt builds its alert window on the stack, adds
 * its fields and buttons, then blocks in a modal loop until it is answered. Notices return at once
 * and leave their window to delete itself. The accessors look the service up on each call, with
 * the framework objects here as defaults, so a ScopedOverride takes effect for callers that ask
 * through them.
 */
#include "UiServices.h"

#include "FittedAlertWindow.h"

#include "platform/NextEventLoopRound.h"

namespace UiServices
{
    namespace
    {
        class FrameworkPrompts final : public PromptService
        {
        public:
            int ask (const Question& question) override
            {
                FittedAlertWindow window (question.title, question.icon, question.parent);
                addButtons (window, question);
                return run (window, question);
            }

            ChoiceAnswer askChoice (const ChoiceQuestion& question) override
            {
                FittedAlertWindow window (question.title, question.icon, question.parent);
                window.addComboBox (question.choiceName, question.items, question.choiceLabel);
                addButtons (window, question);

                ChoiceAnswer answer;
                // Items are numbered from 1, so this preselects the first one; with no items
                // nothing is selected and the answer's ID is 0.
                if (auto* box = window.getComboBoxComponent (question.choiceName))
                    box->setSelectedId (1, juce::dontSendNotification);

                answer.result = run (window, question);

                // Read while the window, which owns the box, still exists. The ID is filled in
                // after a cancel too, so callers must check the result first.
                if (auto* box = window.getComboBoxComponent (question.choiceName))
                    answer.selectedId = box->getSelectedId();

                return answer;
            }

            TextAnswer askText (const TextQuestion& question) override
            {
                FittedAlertWindow window (question.title, question.icon, question.parent);
                window.addTextEditor (question.fieldName, question.initialText, question.fieldLabel);
                addButtons (window, question);

                // Only a showing field takes the focus.
                juce::Component::SafePointer<juce::TextEditor> field (window.getTextEditor (question.fieldName));
                // Posted before run() because run() blocks: the message is delivered inside the
                // modal loop, when the window can be showing. The safe pointer turns null if the
                // field is deleted before then.
                juce::MessageManager::callAsync ([field]
                {
                    if (field != nullptr && field->isShowing())
                    {
                        field->grabKeyboardFocus();
                        field->selectAll();
                    }
                });

                TextAnswer answer;
                answer.result = run (window, question);
                // The text is copied out before the window goes, and also after a cancel, so only
                // the result tells whether it was accepted.
                answer.text = window.getTextEditorContents (question.fieldName);
                return answer;
            }

        private:
            // Gives the buttons their results and keys. The last of several buttons gets 0, the
            // same as closing the window, so a cancel needs no separate case.
            static void addButtons (FittedAlertWindow& window, const Question& question)
            {
                const auto count = question.buttons.size();
                const auto keys = question.returnAndEscapeKeys;

                for (int i = 0; i < count; ++i)
                {
                    const auto isLast = i == count - 1;
                    // Three buttons give 1, 2 and 0. A single button gives 1, not 0, so pressing
                    // it differs from closing the window; it also gets no Escape key below.
                    const auto result = (isLast && count > 1) ? 0 : i + 1;
                    window.addButton (question.buttons[i], result,
                                      keys && i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress(),
                                      keys && isLast && count > 1 ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
                }

                // A focused button would take Return too.
                if (! keys)
                    for (auto* child : window.getChildren())
                        if (auto* button = dynamic_cast<juce::Button*> (child))
                            button->setWantsKeyboardFocus (false);
            }

            // The last step of every prompt. The fields and buttons must already be in the window,
            // because setting the message is what lays out and sizes it.
            static int run (FittedAlertWindow& window, const Question& question)
            {
                window.setMessageAndFit (question.text, question.width, question.height);

                // Held until runModalLoop has returned, so the scope covers the whole nested loop.
                const NextEventLoopRound::NestedLoopScope nested;
                return window.runModalLoop();
            }
        };

        class FrameworkNotices final : public NoticeService
        {
        public:
            void show (const Notice& notice) override
            {
                // The framework's message box, with its one button's keys,
                // in a window that fits its parts; it deletes itself.
                auto window = std::make_unique<FittedAlertWindow> (notice.title, notice.icon, notice.parent);
                // Escape and Return both press the one button. Its result is not used, as no
                // callback is given below.
                window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
                window->setMessageAndFit (notice.text);
                // Ownership passes from the unique_ptr to the modal state, whose last argument
                // asks for deletion on dismissal. The window must not be touched after this.
                window.release()->enterModalState (true, nullptr, true);
            }
        };

        class FrameworkChoosers final : public ChooserService
        {
        public:
            juce::Array<juce::File> choose (const ChooserRequest& request) override
            {
                // The framework's own browser: it can pick a folder and files
                // in one dialog, as a VST3 bundle needs.
                juce::FileChooser chooser (request.title, request.initialLocation, request.patterns, false);

                {
                    // The inner block ends this scope as soon as the dialog closes, before the
                    // results are read; a cancel leaves it too and returns an empty array.
                    const NextEventLoopRound::NestedLoopScope nested;
                    if (! chooser.showDialog (request.flags, nullptr))
                        return {};
                }

                return chooser.getResults();
            }
        };

        class FrameworkClock final : public Clock
        {
        public:
            // The 32-bit counter wraps to 0 after about 49.7 days, so elapsed time is best taken
            // as an unsigned difference, which stays right across the wrap.
            juce::uint32 getMillisecondCounter() override { return juce::Time::getMillisecondCounter(); }
        };

        // These defaults hold no data of their own, so one instance of each serves every call.
        FrameworkPrompts frameworkPrompts;
        FrameworkNotices frameworkNotices;
        FrameworkChoosers frameworkChoosers;
        FrameworkClock frameworkClock;
    }

    // Call these anew for each use: a reference kept from earlier goes on naming the old service
    // after an override begins or ends.
    PromptService& prompts()   { return OverridableSeam<PromptService>::current (frameworkPrompts); }
    NoticeService& notices()   { return OverridableSeam<NoticeService>::current (frameworkNotices); }
    ChooserService& choosers() { return OverridableSeam<ChooserService>::current (frameworkChoosers); }
    Clock& clock()             { return OverridableSeam<Clock>::current (frameworkClock); }

    // Each pointer goes to its own seam, so a test can pass only a clock and null for the rest.
    // The members are undone in reverse order of declaration.
    ScopedOverride::ScopedOverride (PromptService* p, NoticeService* n, ChooserService* c, Clock* k)
        : promptsOverride (p), noticesOverride (n), choosersOverride (c), clockOverride (k)
    {
    }
}
