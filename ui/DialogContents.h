#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SelvaranPluginProcessor;

// The contents of the main view's small windows. Each "Close" ends the
// enclosing dialog window's modal state, which closes and deletes it.

// Help > About.
class AboutDialogContent : public juce::Component
{
public:
    static constexpr int width = 360;
    static const char* const versionText;
    static const char* const descriptionText;

    explicit AboutDialogContent (const juce::String& description = descriptionText);

    // 152 for the rest, and the description's lines at 1.35 times the
    // font's height, but never less than 80.
    static int heightFor (const juce::String& description);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label titleLabel, versionLabel, descriptionLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialogContent)
};

// A read-only report under a title, with "Copy" and "Close" at the bottom
// right; a content may put one button of its own left of them.
class TextReportDialogContent : public juce::Component
{
public:
    TextReportDialogContent (const juce::String& title, const juce::String& reportText, int width, int height);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor& getTextEditor() noexcept  { return textEditor; }
    juce::TextButton& getCopyButton() noexcept  { return copyButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

protected:
    // Shows the button left of "Copy", as wide as given.
    void addExtraButton (juce::Button& button, int width);

    // Ends the enclosing dialog window's modal state, which deletes this.
    void closeEnclosingDialog();

private:
    const juce::String reportText;
    juce::Label titleLabel;
    juce::TextEditor textEditor;
    juce::TextButton copyButton { "Copy" }, closeButton { "Close" };
    juce::Button* extraButton = nullptr;
    int extraButtonWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextReportDialogContent)
};

// A tab's diagnostics: a snapshot of the text taken when the window opened.
class PluginDiagnosticsDialogContent : public TextReportDialogContent
{
public:
    static constexpr int defaultWidth = 640, defaultHeight = 500;

    explicit PluginDiagnosticsDialogContent (const juce::String& reportText);
};

// The plug-in build's MIDI output to the host: each toggle writes through to
// the processor when clicked.
class MidiOutputSettingsDialogContent : public juce::Component
{
public:
    static constexpr int defaultWidth = 480, defaultHeight = 250;

    explicit MidiOutputSettingsDialogContent (SelvaranPluginProcessor& processor);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ToggleButton& getSendGeneratedMidiToggle() noexcept { return sendGeneratedMidiToggle; }
    juce::ToggleButton& getMidiThruToggle() noexcept          { return midiThruToggle; }
    juce::TextButton& getCloseButton() noexcept               { return closeButton; }

private:
    SelvaranPluginProcessor& processor;
    juce::GroupComponent group;
    juce::ToggleButton sendGeneratedMidiToggle { "Send generated MIDI to host" }, midiThruToggle { "MIDI Thru" };
    juce::Label explanationLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOutputSettingsDialogContent)
};
