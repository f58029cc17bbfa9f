/*
 * Shows one toggle per channel choice of the engine and two buttons that set or clear the whole
 * list. A click writes to the engine and never to the toggle; the toggles are then thrown away and
 * built anew from what the engine reports. Both steps first test the pointer to the view, as the
 * context is of no use once the view has gone.
 */
#include "MidiAssignmentsPopup.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"

namespace
{
    const juce::Colour popupBackground (38, 50, 56);
}

// The owner is taken from the member context, since the parameter has been moved from by then.
// This holds because context is declared before owner in the class.
MidiAssignmentsPopup::MidiAssignmentsPopup (MainViewContext c, int tab)
    : context (std::move (c)), owner (&context.view), tabIndex (tab)
{
    for (auto* b : { &assignAllButton, &clearAllButton })
    {
        b->setColour (juce::TextButton::buttonColourId, popupBackground);
        b->setColour (juce::TextButton::buttonOnColourId, popupBackground);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    rebuildToggles();
}

MidiAssignmentsPopup::~MidiAssignmentsPopup() = default;

void MidiAssignmentsPopup::rebuildToggles()
{
    if (owner == nullptr)
        return;

    auto& core = context.processor.getPluginCore();
    // Clearing the owned array deletes the old toggles, and a deleted component takes itself out
    // of its parent.
    toggles.clear();
    const auto allAssigned = core.isMidiAssignmentSet (tabIndex, "MIDI Ch: All");

    for (const auto& choice : core.getMidiChannelChoices())
    {
        // The choice is also the button's text, which buttonClicked reads back as the key for the
        // engine.
        auto* toggle = toggles.add (new juce::ToggleButton (choice));
        toggle->setTooltip (choice);
        toggle->setToggleState (core.isMidiAssignmentSet (tabIndex, choice), juce::dontSendNotification);
        toggle->addListener (this);
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle->setClickingTogglesState (false); // the engine's assignment is the state
        toggle->setSize (200, 20);
        toggle->setWantsKeyboardFocus (false);
        // While the "MIDI Ch: All" choice is set, the other toggles are greyed out and only that
        // one can be clicked.
        toggle->setEnabled (choice == "MIDI Ch: All" || ! allAssigned);
        addAndMakeVisible (toggle);
    }

    // New toggles have no position, and the popup's own size has not changed, so the layout must
    // be run by hand.
    resized();
    repaint();
}

void MidiAssignmentsPopup::paint (juce::Graphics& g)
{
    g.setColour (popupBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void MidiAssignmentsPopup::resized()
{
    // Each toggle takes 23 pixels, 20 and a gap of 3. With two toggles the button row starts at 12
    // + 46 + 8 = 66.
    auto area = getLocalBounds().reduced (12);

    for (auto* toggle : toggles)
    {
        toggle->setBounds (area.removeFromTop (20));
        area.removeFromTop (3);
    }

    area.removeFromTop (8);
    auto row = area.removeFromTop (28);
    assignAllButton.setBounds (row.removeFromLeft (140));
    row.removeFromLeft (8);
    clearAllButton.setBounds (row.removeFromLeft (80));
}

void MidiAssignmentsPopup::buttonClicked (juce::Button* button)
{
    if (owner == nullptr)
        return;

    auto& core = context.processor.getPluginCore();
    const auto choices = core.getMidiChannelChoices();

    if (button == &assignAllButton)
    {
        debugLog ("[MIDI] Assign All Enabled | tabIndex=" + juce::String (tabIndex));
        for (const auto& choice : choices)
            core.setMidiAssignment (tabIndex, choice, true);
    }
    else if (button == &clearAllButton)
    {
        debugLog ("[MIDI] Clear All assignments | tabIndex=" + juce::String (tabIndex));
        for (const auto& choice : choices)
            core.setMidiAssignment (tabIndex, choice, false);
    }
    else
    {
        // The text is copied here, before the rebuild deletes the button it came from.
        const auto choice = button->getButtonText();
        debugLog ("[MIDI] Toggle assignment | tabIndex=" + juce::String (tabIndex) + " | input=" + choice);
        core.toggleMidiAssignment (tabIndex, choice);
    }

    // The clicked toggle goes with the rebuild: nothing of it is used after.
    rebuildToggles();
    if (owner != nullptr)
        context.refresh();
}
