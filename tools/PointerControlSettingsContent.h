#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SettingsStore;

// The "Pointer Control Settings" dialog's content: the stored controller
// numbers, timings, snap weights and the edit overlay's look, in two panels.
// Nothing is stored before OK; the readers take the store's values at their
// next use. Message thread.
class PointerControlSettingsContent : public juce::Component
{
public:
    // A one-line numeric field: typing is limited to digits (and a point for
    // floats); the wheel steps it; leaving it or Return puts its clamped
    // value back (its initial value when empty).
    class ScrollableTextEditor : public juce::TextEditor
    {
    public:
        ScrollableTextEditor();

        void setIntRange (int initial, int minimum, int maximum);
        void setFloatRange (float initial, float minimum, float maximum, int decimals);

        bool isFloatField() const noexcept   { return isFloat; }

        // The text's value clamped into the range, the initial value for an
        // empty text; writes nothing.
        int getClampedInt() const;
        float getClampedFloat() const;

        void normaliseValue();

        // Return in the field; runs before the field is normalised.
        std::function<void()> onReturn;

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusLost (FocusChangeType) override;

    private:
        bool isFloat = false;
        int initialInt = 0, minInt = 0, maxInt = 999;
        float initialFloat = 0.0f, minFloat = 0.0f, maxFloat = 999.0f;
        int decimals = 3;
    };

    // A field whose help text follows its value: after the wheel, a key or
    // leaving it, the field has the content update that help.
    class AdjustEditor : public ScrollableTextEditor
    {
    public:
        using HelpUpdate = void (PointerControlSettingsContent::*)();

        AdjustEditor (PointerControlSettingsContent& owner, HelpUpdate helpUpdate) : content (owner), updateHelp (helpUpdate) {}
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusLost (FocusChangeType) override;

    private:
        PointerControlSettingsContent& content;
        HelpUpdate updateHelp;
    };

    // The Knob Mode and Adjust Method fields.
    using AdjustModeEditor = AdjustEditor;
    using AdjustMethodEditor = AdjustEditor;

    static constexpr int contentWidth = 920, contentHeight = 536;

    PointerControlSettingsContent (SettingsStore& settings, float currentLaneTolerance);
    ~PointerControlSettingsContent() override;

    // Every row into the store, then the dialog closes with 1.
    void applySettings();
    // The Reset column into the fields; nothing stored.
    void resetFields();

    // OK, Reset and Cancel as their buttons do.
    void okPressed();
    void cancelPressed();

    void updateKnobModeHelp();
    void updateAdjustMethodHelp();

    // The field of a settings key (each field is named after its key), or null.
    ScrollableTextEditor* findField (const juce::String& key) const;
    juce::ToggleButton& getCrosshairToggle() noexcept   { return crosshairToggle; }
    juce::String getKnobModeHelpText() const            { return knobModeHelp.getText(); }
    juce::String getAdjustMethodHelpText() const        { return adjustMethodHelp.getText(); }
    juce::String getToleranceNoteText() const           { return toleranceNote.getText(); }
    juce::TextButton& getResetButton() noexcept         { return resetButton; }
    juce::TextButton& getOkButton() noexcept            { return okButton; }
    juce::TextButton& getCancelButton() noexcept        { return cancelButton; }

    // Closes the dialog the content is in with the result (OK 1, Cancel 0);
    // set by the launcher, nothing when empty.
    std::function<void (int)> onFinished;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    struct Row;

    void finish (int result);

    SettingsStore& settings;
    float laneTolerance;

    juce::OwnedArray<Row> rows;
    juce::OwnedArray<juce::Label> helpLabels;
    juce::OwnedArray<juce::Component> separators;
    AdjustModeEditor* knobModeField = nullptr;
    AdjustMethodEditor* adjustMethodField = nullptr;
    juce::Label knobModeHelp, adjustMethodHelp, toleranceNote;
    juce::ToggleButton crosshairToggle;
    juce::TextButton resetButton { "Reset" }, okButton { "OK" }, cancelButton { "Cancel" };
    juce::Rectangle<int> leftPanel, rightPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PointerControlSettingsContent)
};

// The dialog, launched without waiting, owning its content and centred on
// the parent; the window, which deletes itself when closed.
juce::DialogWindow* showPointerControlSettings (SettingsStore& settings, float currentLaneTolerance, juce::Component* parent);
