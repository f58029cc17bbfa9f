#pragma once

#include "ui/MainViewContext.h"

// The MIDI channels a tab listens to, as toggles, in a call-out box the
// Routing view opens (MainView::MidiAssignmentsPopup). The engine's
// assignments are the state: the toggles are rebuilt from them after every
// click.
class MidiAssignmentsPopup : public juce::Component,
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
