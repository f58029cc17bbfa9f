/*
 * Builds, paints and lays out the small dialogs' contents. The controls are filled in before the
 * size is set, because setting the size runs resized, which places them. The close buttons share
 * one helper that ends the modal state of the window around them. A report is fixed when its
 * content is made, and the view and the clipboard both take it from there. The MIDI toggles start
 * from the processor's state and write each click straight back, so there is no apply step.
 */
#include "DialogContents.h"

#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
    const juce::Colour darkBackground { 0xff1d2230 };
    const juce::Colour editorBackground { 0xff161b24 };
    const juce::Colour midiBackground { 0xff4a4a4a };
    const juce::Colour midiGroupFill { 0xff575757 };
    const juce::Colour lightGrey { 0xffd3d3d3 };
    // Used by both the description label and heightFor, so the reserved room follows the font.
    constexpr float descriptionFontHeight = 15.0f;

    // Searches up through the parents, so the content may sit at any depth in the window; outside
    // a dialog window it does nothing.
    void closeEnclosingDialog (juce::Component& content)
    {
        if (auto* window = content.findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    }

    // The text goes in last because the editor applies its font and text colour to text inserted
    // afterwards, not to what it already holds. The false keeps the insertion from sending a
    // change message.
    void setUpReportEditor (juce::TextEditor& editor, const juce::String& text)
    {
        editor.setMultiLine (true, true);
        editor.setReadOnly (true);
        editor.setScrollbarsShown (true);
        editor.setCaretVisible (false);
        editor.setColour (juce::TextEditor::backgroundColourId, editorBackground);
        editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha (0.22f));
        editor.setFont (juce::Font (13.0f));
        editor.setText (text, false);
    }
}

//==============================================================================
const char* const AboutDialogContent::versionText = "Version " JucePlugin_VersionString;
const char* const AboutDialogContent::descriptionText =
    "A lightweight tabbed plugin host for:\nVST2 and VST3 x64.\n\nCLAP support planned when fully supported by JUCE.\n\nBuilt with JUCE.";

AboutDialogContent::AboutDialogContent (const juce::String& description)
{
    titleLabel.setText ("SelvaranInterface", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType (juce::Justification::centred);

    versionLabel.setText (versionText, juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, lightGrey);
    versionLabel.setJustificationType (juce::Justification::centred);

    descriptionLabel.setText (description, juce::dontSendNotification);
    descriptionLabel.setFont (juce::Font (descriptionFontHeight));
    descriptionLabel.setColour (juce::Label::textColourId, lightGrey);
    descriptionLabel.setJustificationType (juce::Justification::centred);

    // The casts give the list one element type, which the loop needs because the children are
    // labels and a button.
    for (auto* child : { (juce::Component*) &titleLabel, (juce::Component*) &versionLabel,
                         (juce::Component*) &descriptionLabel, (juce::Component*) &closeButton })
        addAndMakeVisible (child);

    closeButton.onClick = [this] { closeEnclosingDialog (*this); };
    setSize (width, heightFor (description));
}

// Counts line breaks only, so a line that wraps in the label adds no height. Six lines need 121.5,
// rounded up to 122, giving 274; three need 61, which the minimum raises to 80, giving 232. Empty
// text counts as one line.
int AboutDialogContent::heightFor (const juce::String& description)
{
    const auto lines = juce::jmax (1, juce::StringArray::fromLines (description).size());
    return 152 + juce::jmax (80, (int) std::ceil (descriptionFontHeight * 1.35f * (float) lines));
}

void AboutDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (darkBackground);
}

// The fixed parts add up to the 152 in heightFor: 40 of margins, 34, 22 and 14 above the
// description, 12 and 30 below it. Change both together.
void AboutDialogContent::resized()
{
    auto area = getLocalBounds().reduced (20);
    titleLabel.setBounds (area.removeFromTop (34));
    versionLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (14);

    // The 42 is the gap and the button row still to come. At a height of 274, 164 is left here and
    // the description gets 122. The outer minimum stops the floor of 80 from claiming more than is
    // left.
    const auto descriptionHeight = juce::jmin (area.getHeight(), juce::jmax (80, area.getHeight() - 42));
    descriptionLabel.setBounds (area.removeFromTop (descriptionHeight));
    area.removeFromTop (12);
    closeButton.setBounds (area.removeFromTop (30).withSizeKeepingCentre (90, 30));
}

//==============================================================================
TextReportDialogContent::TextReportDialogContent (const juce::String& title, const juce::String& text, int width, int height)
    : reportText (text)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    setUpReportEditor (textEditor, reportText);
    addAndMakeVisible (textEditor);
    addAndMakeVisible (copyButton);
    addAndMakeVisible (closeButton);

    // Copies the whole stored report, whatever is selected in the editor.
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (reportText); };
    closeButton.onClick = [this] { closeEnclosingDialog(); };
    setSize (width, height);
}

// Keeps only a pointer, so the caller still owns the button and must keep it alive for later
// layouts. The constructor's layout has already run by now, hence the explicit call to resized.
void TextReportDialogContent::addExtraButton (juce::Button& button, int width)
{
    extraButton = &button;
    extraButtonWidth = width;
    addAndMakeVisible (button);
    resized();
}

// The leading colons reach the helper above; without them the name would find this member, which
// takes no argument.
void TextReportDialogContent::closeEnclosingDialog()
{
    ::closeEnclosingDialog (*this);
}

void TextReportDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (darkBackground);
}

void TextReportDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    titleLabel.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);

    // Filled from the right, so a missing extra button leaves no gap. At a width of 640, Close
    // spans 536 to 626, Copy 438 to 528, and an extra button ends at 430.
    auto buttons = area.removeFromBottom (30);
    closeButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    copyButton.setBounds (buttons.removeFromRight (90));
    if (extraButton != nullptr)
    {
        buttons.removeFromRight (8);
        extraButton->setBounds (buttons.removeFromRight (extraButtonWidth));
    }

    // The editor takes what the fixed rows leave: 396 of a height of 500.
    area.removeFromBottom (10);
    textEditor.setBounds (area);
}

//==============================================================================
PluginDiagnosticsDialogContent::PluginDiagnosticsDialogContent (const juce::String& text)
    : TextReportDialogContent ("Plugin Diagnostics", text, defaultWidth, defaultHeight)
{
}

//==============================================================================
MidiOutputSettingsDialogContent::MidiOutputSettingsDialogContent (SelvaranPluginProcessor& p) : processor (p)
{
    // Promises that paint covers every pixel, which its fillAll keeps; nothing behind is drawn.
    setOpaque (true);

    group.setText ("MIDI Output to Host");
    group.setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    group.setColour (juce::GroupComponent::outlineColourId, juce::Colours::white.withAlpha (0.18f));
    addAndMakeVisible (group);

    // Sets the starting state without a notification, so opening the dialog writes nothing to the
    // processor.
    const auto setUpToggle = [this] (juce::ToggleButton& toggle, bool initialState, const char* tooltip)
    {
        toggle.setClickingTogglesState (true);
        toggle.setToggleState (initialState, juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle.setTooltip (tooltip);
        addAndMakeVisible (toggle);
    };

    setUpToggle (sendGeneratedMidiToggle, processor.getSendGeneratedMidiToHost(),
                 "Return MIDI created or changed by hosted plugins to the DAW.");
    setUpToggle (midiThruToggle, processor.getMidiThruEnabled(), "Forward incoming DAW MIDI back to SVI's MIDI output.");

    // The button flips its state before onClick runs, so both handlers read the new value.
    sendGeneratedMidiToggle.onClick = [this] { processor.setSendGeneratedMidiToHost (sendGeneratedMidiToggle.getToggleState()); };
    midiThruToggle.onClick = [this] { processor.setMidiThruEnabled (midiThruToggle.getToggleState()); };

    explanationLabel.setText ("Generated MIDI is produced by hosted arpeggiators, sequencers and MIDI effects. MIDI Thru also "
                              "forwards the original MIDI received from the DAW and may create duplicate notes if the DAW "
                              "routes that output back to SVI.",
                              juce::dontSendNotification);
    explanationLabel.setColour (juce::Label::textColourId, lightGrey);
    explanationLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (explanationLabel);

    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] { closeEnclosingDialog (*this); };
    setSize (defaultWidth, defaultHeight);
}

void MidiOutputSettingsDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (midiBackground);

    // Taken from the group's bounds and painted before the children, so the group's outline and
    // title appear over the fill. The larger trim at the top leaves room for the title.
    const auto groupArea = group.getBounds().toFloat().withTrimmedLeft (4.0f).withTrimmedRight (4.0f)
                               .withTrimmedBottom (4.0f).withTrimmedTop (10.0f);
    g.setColour (midiGroupFill);
    g.fillRoundedRectangle (groupArea, 4.0f);
}

void MidiOutputSettingsDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    // The whole bottom row leaves the area, though the button takes just 90 of its width.
    closeButton.setBounds (area.removeFromBottom (30).removeFromRight (90));
    area.removeFromBottom (10);
    group.setBounds (area);

    // At the default height of 250 the group is 182 high; after the margins, toggles and gaps, 82
    // is left for the explanation.
    auto inner = area.reduced (14);
    inner.removeFromTop (8);
    sendGeneratedMidiToggle.setBounds (inner.removeFromTop (28));
    midiThruToggle.setBounds (inner.removeFromTop (28));
    inner.removeFromTop (8);
    explanationLabel.setBounds (inner);
}
