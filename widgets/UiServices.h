#pragma once

#include "platform/OverridableSeam.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The user interface's ways of asking, telling and choosing, and its clock.
// The real ones are the framework's alerts, message boxes, file choosers and
// millisecond counter; tests put their own in place, so that every prompt
// can be answered and time moved without a person.
namespace UiServices
{
    // A modal question. The answer is the framework's result number of the
    // button: with two buttons the first gives 1 and the second 0; with
    // three, 1, 2 and 0 (the last is the cancel button). Closing the window
    // without a button gives 0.
    struct Question
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::QuestionIcon;
        juce::String title, text;
        juce::StringArray buttons;
        juce::Component* parent = nullptr; // centred on it
        int width = 0, height = 0;         // the window's own size when 0
        bool returnAndEscapeKeys = true;   // Return for the first button, Escape for the cancel button
    };

    // A modal question with a combo box of items (IDs 1, 2, ... in order;
    // ID 1 selected at first). The answer's button result is as above.
    struct ChoiceQuestion : Question
    {
        juce::String choiceName, choiceLabel;
        juce::StringArray items;
    };

    struct ChoiceAnswer
    {
        int result = 0;
        int selectedId = 0; // 0 when nothing is selected
    };

    // A modal question with a one-line text field holding initialText, all
    // of it selected and focused once the window shows.
    struct TextQuestion : Question
    {
        juce::String fieldName, fieldLabel, initialText;
    };

    struct TextAnswer
    {
        int result = 0;
        juce::String text; // the field's text as it was left
    };

    class PromptService
    {
    public:
        virtual ~PromptService() = default;
        virtual int ask (const Question& question) = 0;
        virtual ChoiceAnswer askChoice (const ChoiceQuestion& question) = 0;
        virtual TextAnswer askText (const TextQuestion& question) = 0;
    };

    // A non-modal notice with one "OK" button.
    struct Notice
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
        juce::String title, text;
        juce::Component* parent = nullptr;
    };

    class NoticeService
    {
    public:
        virtual ~NoticeService() = default;
        virtual void show (const Notice& notice) = 0;
    };

    // A modal file chooser; the chosen files, or none when cancelled.
    struct ChooserRequest
    {
        juce::String title;
        juce::File initialLocation;
        juce::String patterns;                // e.g. "*.xml"
        int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        juce::Component* parent = nullptr;
    };

    class ChooserService
    {
    public:
        virtual ~ChooserService() = default;
        virtual juce::Array<juce::File> choose (const ChooserRequest& request) = 0;
    };

    // The millisecond counter every deadline of the interface is read from.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual juce::uint32 getMillisecondCounter() = 0;
    };

    PromptService& prompts();
    NoticeService& notices();
    ChooserService& choosers();
    Clock& clock();

    // Puts other services in place for its lifetime (null keeps the one in
    // place). Message thread only; overrides nest.
    class ScopedOverride
    {
    public:
        ScopedOverride (PromptService* prompts, NoticeService* notices, ChooserService* choosers, Clock* clock);

    private:
        OverridableSeam<PromptService>::ScopedOverride promptsOverride;
        OverridableSeam<NoticeService>::ScopedOverride noticesOverride;
        OverridableSeam<ChooserService>::ScopedOverride choosersOverride;
        OverridableSeam<Clock>::ScopedOverride clockOverride;
        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };
}
