#pragma once

#include "ui/MainView.h"

// One tab of the strip: its label, its plug-in's type and whether it needs
// the user's attention (a missing or failed plug-in).
class MainView::TabButton : public juce::Button
{
public:
    TabButton (const juce::String& text, int type, bool selected, bool attention);
    ~TabButton() override;

    std::function<void()> onRightClick;

    int getType() const noexcept         { return type; }
    bool isSelectedTab() const noexcept  { return selected; }
    bool needsAttention() const noexcept { return attention; }

    void mouseDown (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    // The strip's tab outline: square bottom, top corners rounded by 5 px.
    static juce::Path makeTabShape (juce::Rectangle<float> bounds);

private:
    juce::String text;
    int type = 0;
    bool selected = false;
    bool attention = false;
};

// The MIDI channels a tab listens to, as toggles, in a call-out box the
// Routing view opens. The engine's assignments are the state: the toggles
// are rebuilt from them after every click.
class MainView::MidiAssignmentsPopup : public juce::Component,
                                       public juce::Button::Listener
{
public:
    MidiAssignmentsPopup (MainViewContext, int tabIndex);
    ~MidiAssignmentsPopup() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    int getTabIndex() const noexcept                           { return tabIndex; }
    const juce::OwnedArray<juce::ToggleButton>& getToggles() const { return toggles; }
    juce::TextButton& getAssignAllButton() noexcept           { return assignAllButton; }
    juce::TextButton& getClearAllButton() noexcept            { return clearAllButton; }

private:
    void rebuildToggles();

    MainViewContext context;
    // The call-out goes by a posted message: a click may come after the view.
    juce::Component::SafePointer<juce::Component> owner;
    int tabIndex = -1;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::TextButton assignAllButton { "Assign All Enabled" }, clearAllButton { "Clear All" };
};
