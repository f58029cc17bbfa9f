/*
 * Builds the two settings dialogs and applies what the user changes in them at once; there is no
 * OK or Cancel step. Each show function makes a content component, sizes it and hands its
 * ownership to a dialog window that outlives the call. The audio content wraps the device selector
 * and follows its height. The MIDI content fills its lists from the MIDI output and input objects,
 * and its controls write straight back to them. Both contents carry their own look and feel, which
 * they must detach before it is destroyed.
 */
#include "StandaloneSettingsDialogs.h"

#include "StandaloneMidiOutput.h"
#include "engine/SettingsStore.h"
#include "widgets/UiServices.h"

namespace
{
    // Colours are ARGB, so the leading ff makes these opaque; the outlines thin lightGrey with an
    // alpha of their own.
    const juce::Colour lightGrey (0xffd3d3d3);
    const juce::Colour fieldColour (0xff33404a);
    const juce::Colour panelColour (0xff575757);

    // Takes over the content. The background colour has to be read before release() empties the
    // pointer, and it comes from the content's own look and feel, so that window and content
    // match.
    void launchSettingsDialog (const juce::String& title, std::unique_ptr<juce::Component> content)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = title;
        options.dialogBackgroundColour = content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.content.setOwned (content.release());
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.componentToCentreAround = nullptr;
        options.launchAsync();
    }
}

//==============================================================================
StandaloneSettingsLookAndFeel::StandaloneSettingsLookAndFeel()
{
    // Both contents' paint() and launchSettingsDialog() look this colour up by its ID. The input
    // list likewise borrows the TextEditor and Label colours set below, so changing those changes
    // the list too.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff4a4a4a));
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    setColour (juce::GroupComponent::outlineColourId, juce::Colours::white.withAlpha (0.18f));
    setColour (juce::TextEditor::backgroundColourId, fieldColour);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::outlineColourId, lightGrey.withAlpha (0.35f));
    setColour (juce::ComboBox::backgroundColourId, fieldColour);
    setColour (juce::ComboBox::textColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, lightGrey.withAlpha (0.35f));
    setColour (juce::ComboBox::buttonColourId, fieldColour);
    setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    setColour (juce::ListBox::backgroundColourId, fieldColour);
    setColour (juce::ListBox::outlineColourId, lightGrey.withAlpha (0.35f));
    setColour (juce::ListBox::textColourId, juce::Colours::white);
    setColour (juce::ScrollBar::backgroundColourId, fieldColour);
    setColour (juce::ScrollBar::trackColourId, fieldColour);
    setColour (juce::ScrollBar::thumbColourId, panelColour);
    setColour (juce::PopupMenu::backgroundColourId, panelColour);
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, fieldColour);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

void StandaloneSettingsLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                                               const juce::Justification& position, juce::GroupComponent& group)
{
    g.setColour (panelColour);
    // The panel is filled before the base class draws, so outline and title stay on top. At a
    // height of 216 it runs from y = 10 to 212; jmax keeps a very small group from giving a
    // negative size.
    g.fillRoundedRectangle (4.0f, 10.0f, (float) juce::jmax (width - 8, 0), (float) juce::jmax (height - 14, 0), 4.0f);
    juce::LookAndFeel_V4::drawGroupComponentOutline (g, width, height, text, position, group);
}

//==============================================================================
StandaloneAudioSettingsComponent::StandaloneAudioSettingsComponent (juce::AudioDeviceManager& deviceManager, int maxInputs,
                                                                    int maxOutputs, bool feedbackLoop, const juce::Value& muteInput)
    : deviceSelector (deviceManager, 0, maxInputs, 0, maxOutputs, false, false, true, false),
      muteShown (feedbackLoop)
{
    setOpaque (true);
    setLookAndFeel (&lookAndFeel);

    // The selector is built without MIDI inputs or a MIDI output, which have their own dialog, and
    // it lists channels as stereo pairs.
    addAndMakeVisible (deviceSelector);
    // The true includes the selector's nested children: a press on one of its combo boxes would
    // otherwise not reach mouseDown().
    deviceSelector.addMouseListener (this, true);

    muteToggle.setClickingTogglesState (true);
    // Shares the value rather than copying it, so a click changes the caller's value directly and
    // a change made elsewhere shows in the toggle. This is connected even when the toggle stays
    // hidden.
    muteToggle.getToggleStateValue().referTo (muteInput);

    if (muteShown)
    {
        addAndMakeVisible (feedbackLabel);
        addAndMakeVisible (muteToggle);
        // The label follows the toggle and sits to its left, in the space that resized() leaves
        // free there.
        feedbackLabel.attachToComponent (&muteToggle, true);
    }
}

StandaloneAudioSettingsComponent::~StandaloneAudioSettingsComponent()
{
    deviceSelector.removeMouseListener (this);
    // lookAndFeel is a member and is gone before the Component base class is destroyed, so the
    // component must let go of it here.
    setLookAndFeel (nullptr);
}

// The component is declared opaque, so this has to cover its whole area.
void StandaloneAudioSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void StandaloneAudioSettingsComponent::resized()
{
    // Placing the selector below triggers childBoundsChanged(), which would resize this component
    // in the middle of its own layout. The flag stops that and is restored on return.
    const juce::ScopedValueSetter<bool> laying (layingOut, true);
    auto area = getLocalBounds();

    if (muteShown)
    {
        // With an item height of 24 and a width of 500, the toggle lies at x = 175, y = 12, 300
        // wide and 24 high, and the selector starts at y = 36.
        const auto r = deviceSelector.getItemHeight();
        muteToggle.setBounds ((int) ((float) getWidth() * 0.35f), r / 2, (int) ((float) getWidth() * 0.6f), r);
        area.removeFromTop (r + r / 2);
    }

    deviceSelector.setBounds (area);
}

void StandaloneAudioSettingsComponent::childBoundsChanged (juce::Component* child)
{
    // Only size changes the selector makes by itself, as after a change of device, are followed
    // here.
    if (! layingOut && child == &deviceSelector)
        setToRecommendedSize();
}

void StandaloneAudioSettingsComponent::mouseDown (const juce::MouseEvent& event)
{
    // The component also gets its own presses here, such as those on the strip around the mute
    // toggle; the test lets through just the selector and its descendants.
    if (onSelectorPressed != nullptr && (event.eventComponent == &deviceSelector || deviceSelector.isParentOf (event.eventComponent)))
        onSelectorPressed();
}

// Keeps the width and fits the height. The extra strip must equal the one resized() takes off the
// top: a selector 300 high with items of 24 gives 336 with the mute shown and 300 without.
void StandaloneAudioSettingsComponent::setToRecommendedSize()
{
    const auto r = deviceSelector.getItemHeight();
    setSize (getWidth(), deviceSelector.getHeight() + (muteShown ? r + r / 2 : 0));
}

//==============================================================================
StandaloneMidiSettingsComponent::DeviceListContent::DeviceListContent (StandaloneMidiSettingsComponent& o)
    : owner (o)
{
}

void StandaloneMidiSettingsComponent::DeviceListContent::paint (juce::Graphics& g)
{
    auto& laf = owner.getLookAndFeel();
    g.fillAll (laf.findColour (juce::TextEditor::backgroundColourId));
    g.setColour (laf.findColour (juce::TextEditor::outlineColourId));
    g.drawRect (getLocalBounds(), 1);

    if (toggles.isEmpty())
    {
        g.setColour (laf.findColour (juce::Label::textColourId));
        g.setFont (juce::Font (14.0f));
        g.drawText ("No MIDI input devices found", getLocalBounds().reduced (12), juce::Justification::centred, true);
    }
}

void StandaloneMidiSettingsComponent::DeviceListContent::resized()
{
    // Rows start at 6, 38, 70 and so on: 26 for the toggle and 6 between. These steps must agree
    // with heightFor(), which gives 108 for three devices. The limit turns a row beyond the bottom
    // into height 0 instead of a negative one.
    auto y = 6;

    for (auto* toggle : toggles)
    {
        toggle->setBounds (10, y, juce::jmax (getWidth() - 20, 0), juce::jlimit (0, 26, getHeight() - y));
        y += 32;
    }
}

void StandaloneMidiSettingsComponent::DeviceListContent::rebuildInputList()
{
    // Deletes the old buttons, which also removes them from this component. It must therefore not
    // be reached from a toggle's own onClick.
    toggles.clear();

    for (const auto& device : owner.inputs->getAvailableDevices())
    {
        auto* toggle = toggles.add (std::make_unique<juce::ToggleButton> (device.name));
        toggle->setClickingTogglesState (true);
        // Shows the present state without notifying, so filling the list neither switches an input
        // nor saves settings.
        toggle->setToggleState (owner.inputs->isInputEnabled (device.identifier), juce::dontSendNotification);
        toggle->setColour (juce::ToggleButton::textColourId, owner.getLookAndFeel().findColour (juce::Label::textColourId));
        toggle->setTooltip ("Enable or disable this MIDI input device.");

        // The callback needs its own copy, since the device list lasts only as long as this loop.
        // The toggle pointer is fine to capture because the button owns the callback. The button
        // has already flipped when onClick runs, so getToggleState() is the new state.
        const auto identifier = device.identifier;
        toggle->onClick = [this, toggle, identifier] { owner.setMidiInputEnabled (identifier, toggle->getToggleState()); };
        addAndMakeVisible (toggle);
    }

    setSize (juce::jmax (getWidth(), 1), heightFor (toggles.size()));
    // setSize() lays out only when the size really changes. If one device has replaced another the
    // height is the same, and the new toggles would stay without bounds.
    resized();
    repaint();
}

//==============================================================================
StandaloneMidiSettingsComponent::StandaloneMidiSettingsComponent (StandaloneMidiOutput& output, std::unique_ptr<MidiInputDevices> in,
                                                                  std::function<void()> save)
    : midiOutput (output), inputs (std::move (in)), saveDeviceState (std::move (save))
{
    setOpaque (true);
    setLookAndFeel (&lookAndFeel);
    setSize (500, 500);

    addAndMakeVisible (outputGroup);
    outputLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (outputLabel);

    outputChoice.setTooltip ("Choose the hardware or virtual MIDI output that SVI will use.");
    outputChoice.onChange = [this] { chooseOutput(); };
    addAndMakeVisible (outputChoice);

    sendGeneratedToggle.setTooltip ("Send MIDI produced by hosted arpeggiators, sequencers and MIDI effects to the selected output.");
    sendGeneratedToggle.setClickingTogglesState (true);
    // Both switches start from the output's current setting, set silently, and each click passes
    // the new state straight to it.
    sendGeneratedToggle.setToggleState (midiOutput.getSendGeneratedMidi(), juce::dontSendNotification);
    sendGeneratedToggle.onClick = [this] { midiOutput.setSendGeneratedMidi (sendGeneratedToggle.getToggleState()); };
    addAndMakeVisible (sendGeneratedToggle);

    midiThruToggle.setTooltip ("Forward original MIDI from enabled input devices to the selected output.");
    midiThruToggle.setClickingTogglesState (true);
    midiThruToggle.setToggleState (midiOutput.getMidiThru(), juce::dontSendNotification);
    midiThruToggle.onClick = [this] { midiOutput.setMidiThru (midiThruToggle.getToggleState()); };
    addAndMakeVisible (midiThruToggle);

    informationLabel.setJustificationType (juce::Justification::topLeft);
    informationLabel.setFont (juce::Font (13.0f));
    informationLabel.setText ("Generated MIDI is produced by hosted arpeggiators, sequencers\n"
                              "and MIDI effects. MIDI Thru forwards original MIDI received\n"
                              "from enabled input devices. Do not route the output back to SVI,\n"
                              "as this can create duplicate notes or a MIDI feedback loop.",
                              juce::dontSendNotification);
    addAndMakeVisible (informationLabel);

    addAndMakeVisible (inputGroup);
    // The false leaves ownership with this component, where the list is a plain member; the
    // viewport must not delete it.
    inputViewport.setViewedComponent (&inputList, false);
    inputViewport.setScrollBarsShown (true, false);
    inputViewport.setScrollBarThickness (12);
    addAndMakeVisible (inputViewport);

    refreshButton.setTooltip ("Refresh the available MIDI input and output devices.");
    refreshButton.onClick = [this] { refreshDevices(); };
    addAndMakeVisible (refreshButton);

    // Opening the dialog thus does the same as the refresh button, including the attempt to reopen
    // the saved output.
    refreshDevices();
}

StandaloneMidiSettingsComponent::~StandaloneMidiSettingsComponent()
{
    // Takes the list out of the viewport while both still exist, then detaches the look and feel
    // for the same reason as in the audio component.
    inputViewport.setViewedComponent (nullptr, false);
    setLookAndFeel (nullptr);
}

void StandaloneMidiSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void StandaloneMidiSettingsComponent::resized()
{
    // Button row and output group are cut off first and the input group gets the rest. At 500 by
    // 500 the margins leave 472: 30 for the buttons, 10 gap, 216 for the output, 10 gap and 206
    // for the inputs.
    auto content = getLocalBounds().reduced (14);

    auto buttonRow = content.removeFromBottom (juce::jmin (content.getHeight(), 30));
    refreshButton.setBounds (buttonRow.removeFromRight (juce::jmin (buttonRow.getWidth(), 130)));
    content.removeFromBottom (juce::jmin (content.getHeight(), 10));

    const auto outputArea = content.removeFromTop (juce::jmin (content.getHeight(), 216));
    outputGroup.setBounds (outputArea);

    auto inside = outputArea.reduced (14);
    inside.removeFromTop (10);
    auto row = inside.removeFromTop (30);
    outputLabel.setBounds (row.removeFromLeft (88));
    row.removeFromLeft (6);
    outputChoice.setBounds (row);
    inside.removeFromTop (4);
    sendGeneratedToggle.setBounds (inside.removeFromTop (26));
    inside.removeFromTop (4);
    midiThruToggle.setBounds (inside.removeFromTop (26));
    inside.removeFromTop (6);
    informationLabel.setBounds (inside);

    content.removeFromTop (juce::jmin (content.getHeight(), 10));
    inputGroup.setBounds (content);
    inputViewport.setBounds (content.reduced (12).withTrimmedTop (10));
    // The 14 makes room for the vertical scroll bar, which is 12 thick. The list's height depends
    // on its toggles alone, so a long list exceeds the viewport and scrolls.
    inputList.setSize (juce::jmax (inputViewport.getWidth() - 14, 1), DeviceListContent::heightFor (inputList.getToggles().size()));
}

void StandaloneMidiSettingsComponent::refreshDevices()
{
    // The reopening comes first so that the choices built next reflect its outcome. The final
    // layout fits the list to its new number of toggles.
    midiOutput.reopenSavedOutput();
    rebuildOutputChoices();
    inputList.rebuildInputList();
    resized();
}

void StandaloneMidiSettingsComponent::rebuildOutputChoices()
{
    // While this is set chooseOutput() returns at once, so rebuilding the box cannot switch the
    // output.
    const juce::ScopedValueSetter<bool> rebuilding (rebuildingChoices, true);

    outputChoice.clear (juce::dontSendNotification);
    outputIdentifiers.clear();

    // Every item is added together with its identifier, to keep an item's ID one above its index.
    // IDs start at 1 because a combo box uses 0 for no selection.
    outputIdentifiers.add ({});
    outputChoice.addItem ("No MIDI Output", 1);

    const auto stored = midiOutput.getIdentifier();
    const auto devices = midiOutput.getAvailableDevices();
    const auto current = midiOutput.findSavedDevice (devices);
    auto selected = 1;
    auto matched = false;

    for (const auto& device : devices)
    {
        // The array's size after adding is the new item's ID: the first device gets 2, the second
        // 3.
        outputIdentifiers.add (device.identifier);
        outputChoice.addItem (device.name, outputIdentifiers.size());

        if (current.isNotEmpty() && device.identifier == current)
        {
            selected = outputIdentifiers.size();
            matched = true;
        }
    }

    // A saved output that is not among the devices still appears as the selection, but disabled,
    // so the user sees what is stored and cannot pick it. With two devices present it gets ID 4.
    if (stored.isNotEmpty() && ! matched)
    {
        outputIdentifiers.add (stored);
        outputChoice.addItem ("Saved MIDI output (unavailable)", outputIdentifiers.size());
        outputChoice.setItemEnabled (outputIdentifiers.size(), false);
        selected = outputIdentifiers.size();
    }

    outputChoice.setSelectedId (selected, juce::dontSendNotification);
}

void StandaloneMidiSettingsComponent::chooseOutput()
{
    if (rebuildingChoices)
        return;

    // Nothing selected gives 0, which the range test rejects before the ID is used as an index.
    const auto id = outputChoice.getSelectedId();
    if (id < 1 || id > outputIdentifiers.size())
        return;

    // ID 3 reads index 2, the second device. On failure the box already shows the rejected choice,
    // which is why it is rebuilt before the notice appears.
    if (midiOutput.setOutputDevice (outputIdentifiers[id - 1], true))
        return;

    // Back to the device that is still open, or to the saved one.
    rebuildOutputChoices();

    UiServices::Notice notice;
    notice.icon = juce::MessageBoxIconType::WarningIcon;
    notice.title = "MIDI Output";
    notice.text = "SVI could not open the selected MIDI output. It may already be in use by another application.";
    notice.parent = this;
    UiServices::notices().show (notice);
}

void StandaloneMidiSettingsComponent::setMidiInputEnabled (const juce::String& identifier, bool enabled)
{
    // The switch comes before the records are read back, so that they include this change; the
    // holder's own device state is saved last.
    inputs->setInputEnabled (identifier, enabled);
    loadSettings().setEnabledMidiDeviceRecords (inputs->getEnabledAvailableInputRecords());

    if (saveDeviceState)
        saveDeviceState();
}

//==============================================================================
AudioSettingsChannelLimits getAudioSettingsChannelLimits (bool hasChannelConfiguration, int configuredInputs,
                                                          int configuredOutputs, juce::AudioProcessor* processor)
{
    // Negative configured counts become 0. Each direction is overridden separately: with 1 input
    // and 2 outputs configured, a processor whose only bus is a stereo input gives 2 and 2. The
    // default layout is used, so a bus that is currently disabled still counts.
    AudioSettingsChannelLimits limits;

    if (hasChannelConfiguration)
    {
        limits.inputs = juce::jmax (configuredInputs, 0);
        limits.outputs = juce::jmax (configuredOutputs, 0);
    }

    if (processor != nullptr)
    {
        if (auto* bus = processor->getBus (true, 0))
            limits.inputs = bus->getDefaultLayout().size();
        if (auto* bus = processor->getBus (false, 0))
            limits.outputs = bus->getDefaultLayout().size();
    }

    return limits;
}

void showAudioSettingsDialog (juce::AudioDeviceManager& deviceManager, AudioSettingsChannelLimits limits,
                              bool hasPotentialFeedbackLoop, const juce::Value& muteInput,
                              std::function<void()> onSelectorPressed)
{
    // The dialog stays open after this returns, so the device manager, and whatever the callback
    // captures, must outlive it.
    auto content = std::make_unique<StandaloneAudioSettingsComponent> (deviceManager, limits.inputs, limits.outputs,
                                                                       hasPotentialFeedbackLoop, muteInput);
    content->onSelectorPressed = std::move (onSelectorPressed);
    // The first size gives the selector a width to lay itself out in; only then is its height
    // worth fitting to, so the 550 is provisional.
    content->setSize (500, 550);
    content->setToRecommendedSize();
    launchSettingsDialog ("Audio Settings", std::move (content));
}

void showMidiSettingsDialog (StandaloneMidiOutput& midiOutput, std::unique_ptr<MidiInputDevices> inputs,
                             std::function<void()> saveDeviceState)
{
    // The content owns the inputs object but only refers to midiOutput, which must last until the
    // dialog has closed.
    auto content = std::make_unique<StandaloneMidiSettingsComponent> (midiOutput, std::move (inputs), std::move (saveDeviceState));
    content->setSize (500, 500);
    launchSettingsDialog ("MIDI Settings", std::move (content));
}
