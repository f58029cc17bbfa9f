#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One page of the built-in manual. The text is the whole page: the title in
// upper case, a rule, an empty line and the body.
struct InstructionTopic
{
    juce::String title;
    juce::String text;
};

// The manual's pages in list order.
std::vector<InstructionTopic> buildInstructionTopics();

// The Instructions window's content: the topic list on the left, the
// selected page on the right, "Copy" and "Close" below it.
class InstructionsContent : public juce::Component,
                            private juce::ListBoxModel
{
public:
    InstructionsContent();
    ~InstructionsContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ListBox& getTopicList() noexcept        { return topicList; }
    juce::TextEditor& getTextView() noexcept      { return textView; }
    juce::TextButton& getCopyButton() noexcept    { return copyButton; }
    juce::TextButton& getCloseButton() noexcept   { return closeButton; }
    const std::vector<InstructionTopic>& getTopics() const noexcept { return topics; }

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void showTopic (int index);

    std::vector<InstructionTopic> topics;
    juce::Label title;
    juce::ListBox topicList { "Instructions Topics" };
    juce::TextEditor textView;
    juce::TextButton copyButton { "Copy" };
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstructionsContent)
};

// Opens the window, centred over the component, and returns at once; the
// window owns its content and deletes it when closed.
juce::DialogWindow* launchInstructionsWindow (juce::Component* centreAround);
