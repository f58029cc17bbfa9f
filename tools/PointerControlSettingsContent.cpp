/*
 * Builds a two-panel settings form and shows it in a dialog. The constructor turns each setting
 * into a row that holds its input, its reset text and a function that stores it, so OK, Reset and
 * layout simply walk the rows. Edits live only in the fields until okPressed runs the store
 * functions; Cancel and Reset write nothing to the settings. Both buttons that close the form end
 * in finish, which reports 1 or 0 through onFinished, and showPointerControlSettings connects that
 * to the window's modal result. The number fields clamp what was typed when it is read, not while
 * it is being typed.
 */
#include "PointerControlSettingsContent.h"

#include "engine/DebugLog.h"
#include "engine/SettingsStore.h"

namespace
{
    const juce::Colour backgroundColour { 0xff4a4a4a };
    const juce::Colour panelColour { 0xff575757 };
    const juce::Colour fieldColour { 0xff33404a };

    // Layout sizes in pixels. A row takes rowHeight + rowGap = 32, and a separator or note adds
    // its own space on top.
    constexpr int margin = 10, buttonRowHeight = 30, panelGap = 18, rowHeight = 28, rowGap = 4;
    constexpr int labelWidth = 104, fieldWidth = 60, colourFieldWidth = 40, colourFieldGap = 4, helpGap = 10;
    constexpr int separatorSpace = 8, noteHeight = 18, buttonWidth = 90, buttonGap = 8;

    // Counts characters, so it suits the non-negative maximums used here; a minus sign would count
    // too.
    int digitsOf (int value)    { return juce::String (value).length(); }

    juce::String floatText (float value, int decimals)    { return juce::String (value, decimals); }

    const char* const buttonHelp = "Emulates mouse button. CC values of 10+ = down, values below 10 = up.";
    const char* const keyHelp = "Emulates key press. CC values of 10+ = down, values below 10 = up.";
    const char* const weightHelp = "Controls how strongly pointer snapping prefers horizontal vs vertical distance.\n"
                                   "Higher X Weight = stronger column matching.\n"
                                   "Higher Y Weight = stronger row matching.\n"
                                   "Defaults: X=1.0, Y=0.2";
    const char* const pointColourHelp = "Point RGB: Saved point colour.\nPreview RGB: Point colour on mouse down.";
}

//==============================================================================
// One row: its label, its fields (or the crosshair toggle), what Reset puts
// in and how OK stores it.
struct PointerControlSettingsContent::Row
{
    juce::Label label;
    // The row owns its editors; colour rows hold them in the order R, G, B and, where there is
    // one, A.
    juce::OwnedArray<ScrollableTextEditor> fields;
    // Runs parallel to fields: resetFields takes the text for a field by the same index.
    juce::StringArray resetTexts;
    // Reads the row's inputs at the moment it is called and passes the result to one setter.
    std::function<void()> store;
    // Borrowed, not owned, and null in rows made of text fields.
    juce::Component* toggle = nullptr;
    bool rightPanel = false;
    bool separatorBefore = false;
    bool noteAfter = false;
    juce::Component* help = nullptr; // shown beside helpRows rows from this one
    int helpRows = 1;
};

//==============================================================================
PointerControlSettingsContent::ScrollableTextEditor::ScrollableTextEditor()
{
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    setColour (juce::TextEditor::backgroundColourId, fieldColour);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xffd3d3d3).withAlpha (0.35f));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffd3d3d3).withAlpha (0.35f));
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    setJustification (juce::Justification::centredLeft);
}

// The initial value is kept as given, because an emptied field falls back to it; clamping happens
// wherever a value is shown or read.
void PointerControlSettingsContent::ScrollableTextEditor::setIntRange (int initial, int minimum, int maximum)
{
    isFloat = false;
    initialInt = initial;
    minInt = minimum;
    maxInt = maximum;
    // At least three digits can be typed even where the maximum is shorter, so 999 fits into a
    // 3..15 field and is clamped later. A maximum of 5000 allows four. Only digits are accepted,
    // so no negative number can be entered.
    setInputRestrictions (juce::jmax (3, digitsOf (maximum)), "0123456789");
    // The false argument keeps setText from sending a change message, here and in the other calls
    // in this class.
    setText (juce::String (juce::jlimit (minInt, maxInt, initialInt)), false);
}

void PointerControlSettingsContent::ScrollableTextEditor::setFloatRange (float initial, float minimum, float maximum, int numDecimals)
{
    isFloat = true;
    initialFloat = initial;
    minFloat = minimum;
    maxFloat = maximum;
    decimals = numDecimals;
    // A length of 0 means no limit, so values may be typed with more decimals than are shown after
    // normalising.
    setInputRestrictions (0, "0123456789.");
    setText (floatText (juce::jlimit (minFloat, maxFloat, initialFloat), decimals), false);
}

int PointerControlSettingsContent::ScrollableTextEditor::getClampedInt() const
{
    // An empty text means the initial value rather than 0. In a 0..127 field "200" gives 127.
    const auto text = getText().trim();
    return juce::jlimit (minInt, maxInt, text.isEmpty() ? initialInt : text.getIntValue());
}

float PointerControlSettingsContent::ScrollableTextEditor::getClampedFloat() const
{
    const auto text = getText().trim();
    return juce::jlimit (minFloat, maxFloat, text.isEmpty() ? initialFloat : text.getFloatValue());
}

// Replaces the typed text with the value it stands for: in a 0..127 field "200" becomes "127", an
// empty text becomes the initial value, and with three decimals "0.2" becomes "0.200".
void PointerControlSettingsContent::ScrollableTextEditor::normaliseValue()
{
    setText (isFloat ? floatText (getClampedFloat(), decimals) : juce::String (getClampedInt()), false);
}

void PointerControlSettingsContent::ScrollableTextEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Events without vertical movement go to the base class, as they carry no direction for a
    // step.
    if (wheel.deltaY == 0.0f)
    {
        juce::TextEditor::mouseWheelMove (e, wheel);
        return;
    }

    // One step per event, however far the wheel went.
    const auto up = wheel.deltaY > 0.0f;
    // Steps start from the clamped value, so an empty field counts from its initial value and the
    // result never leaves the range. Whole numbers change by 1 and decimals by 0.1: from 0.001, up
    // gives 0.101 and down stays at 0.001.
    if (isFloat)
        setText (floatText (juce::jlimit (minFloat, maxFloat, getClampedFloat() + (up ? 0.1f : -0.1f)), decimals), false);
    else
        setText (juce::String (juce::jlimit (minInt, maxInt, getClampedInt() + (up ? 1 : -1))), false);
}

bool PointerControlSettingsContent::ScrollableTextEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        // OK reads the text as typed (an empty field stores its own value),
        // and may close the dialog.
        SafePointer<ScrollableTextEditor> safeThis (this);
        // A copy is called because closing the dialog can delete this field together with its
        // onReturn while the call is still running.
        if (auto callback = onReturn)
            callback();
        // Normalising comes after the callback. Done first, it would fill an empty field with the
        // initial value, and the row's separate value for empty text would never be stored.
        if (safeThis != nullptr)
            normaliseValue();
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

void PointerControlSettingsContent::ScrollableTextEditor::focusLost (FocusChangeType cause)
{
    // The base class finishes its own handling before the text is rewritten.
    juce::TextEditor::focusLost (cause);
    normaliseValue();
}

//==============================================================================
void PointerControlSettingsContent::AdjustEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    // The base class changes the text without a notification, so the help text has to be refreshed
    // by hand afterwards.
    ScrollableTextEditor::mouseWheelMove (e, w);
    (content.*updateHelp)();
}

bool PointerControlSettingsContent::AdjustEditor::keyPressed (const juce::KeyPress& key)
{
    // Return can close the dialog and delete this editor, so the owner and the function to call
    // are copied out first, and members are not touched after the base call unless the editor
    // still exists.
    SafePointer<AdjustEditor> safeThis (this);
    auto& owner = content;
    const auto update = updateHelp;
    const auto used = ScrollableTextEditor::keyPressed (key);
    // An editor that still exists means the form was not torn down, so its help label can be
    // updated; otherwise the owner may be gone as well.
    if (safeThis != nullptr)
        (owner.*update)();
    return used;
}

void PointerControlSettingsContent::AdjustEditor::focusLost (FocusChangeType cause)
{
    // The base class has normalised the text by the time the help is chosen, so both agree.
    ScrollableTextEditor::focusLost (cause);
    (content.*updateHelp)();
}

//==============================================================================
PointerControlSettingsContent::PointerControlSettingsContent (SettingsStore& s, float currentLaneTolerance)
    : settings (s), laneTolerance (currentLaneTolerance)
{
    // The row functions capture the store through this reference and run much later, from
    // applySettings, so it must still exist then.
    auto& store = settings;

    // Creates a static help label and keeps it in helpLabels; the rows only point to it. The
    // minimum scale of 1 stops the label from squeezing its text to fit.
    const auto makeHelp = [this] (const juce::String& text) -> juce::Label*
    {
        auto* help = helpLabels.add (new juce::Label ({}, text));
        help->setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        help->setFont (juce::Font (12.0f));
        help->setJustificationType (juce::Justification::centredLeft);
        help->setBorderSize ({});
        help->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (help);
        return help;
    };

    // Rows are allocated one by one, so the returned reference stays valid while more are added.
    // The order of the calls is the order from top to bottom in each panel, apart from the adjust
    // method row.
    const auto addRow = [this] (const juce::String& labelText, bool right) -> Row&
    {
        auto& row = *rows.add (new Row());
        row.label.setText (labelText, juce::dontSendNotification);
        row.label.setColour (juce::Label::textColourId, juce::Colours::white);
        row.label.setJustificationType (juce::Justification::centredRight);
        row.rightPanel = right;
        addAndMakeVisible (row.label);
        return row;
    };

    // The one place that adds fields, which keeps fields and resetTexts equally long. The settings
    // key becomes the component name, which findField searches for, and Return in any field acts
    // as OK.
    const auto addField = [this] (Row& row, ScrollableTextEditor* field, const juce::String& key, const juce::String& resetText)
    {
        row.fields.add (field);
        row.resetTexts.add (resetText);
        field->setName (key);
        field->onReturn = [this] { okPressed(); };
        addAndMakeVisible (field);
        return field;
    };

    // The value OK stores for a field: its own for an empty text.
    const auto intValue = [] (ScrollableTextEditor* field, int whenEmpty)
    {
        // The value for an empty text is used as given, without clamping, so callers must pass one
        // within the range.
        return field->getText().trim().isEmpty() ? whenEmpty : field->getClampedInt();
    };

    // Three values are kept apart: stored is shown at the start, reset is what the Reset button
    // puts in, and whenEmpty is what OK stores for an emptied field. A field passed as special is
    // owned by the row from here on; without one a plain editor is made.
    const auto addIntRow = [&] (const juce::String& labelText, const juce::String& key, int minimum, int maximum, int stored,
                                int reset, int whenEmpty, std::function<void (int)> setter, ScrollableTextEditor* special = nullptr,
                                bool right = false) -> Row&
    {
        auto& row = addRow (labelText, right);
        auto* field = addField (row, special != nullptr ? special : new ScrollableTextEditor(), key, juce::String (reset));
        field->setIntRange (stored, minimum, maximum);
        // Everything is captured by value because the function outlives this call. The field
        // pointer stays good, as the same row owns both the field and the function.
        row.store = [field, whenEmpty, setter, intValue] { setter (intValue (field, whenEmpty)); };
        return row;
    };

    // The reset text is a string, so Reset shows "1.0" exactly as written; the field takes its
    // three-decimal form when it next loses the focus.
    const auto addFloatRow = [&] (const juce::String& labelText, const juce::String& key, float stored, const juce::String& reset,
                                  float whenEmpty, std::function<void (float)> setter) -> Row&
    {
        auto& row = addRow (labelText, true);
        auto* field = addField (row, new ScrollableTextEditor(), key, reset);
        // The lower limit equals the floor that PointerControlEngine::setSnapWeights applies, so a
        // weight stored here isn't raised again there.
        field->setFloatRange (stored, 0.001f, 100.0f, 3);
        row.store = [field, whenEmpty, setter]
        {
            setter (field->getText().trim().isEmpty() ? whenEmpty : field->getClampedFloat());
        };
        return row;
    };

    // Point and preview are opaque; the crosshair and the zones keep an alpha.
    const auto addColourRow = [&] (const juce::String& labelText, const juce::String& keyStem, juce::Colour stored,
                                   juce::Colour reset, bool withAlpha, std::function<void (juce::Colour)> setter) -> Row&
    {
        auto& row = addRow (labelText, true);
        // Both byte arrays and the channel letters share one index, so their order must stay the
        // same.
        const juce::uint8 storedBytes[] = { stored.getRed(), stored.getGreen(), stored.getBlue(), stored.getAlpha() };
        const juce::uint8 resetBytes[] = { reset.getRed(), reset.getGreen(), reset.getBlue(), reset.getAlpha() };
        const char* const channels[] = { "R", "G", "B", "A" };
        // Without alpha the fourth entries are not given a field, and the stored alpha is not
        // shown.
        const int count = withAlpha ? 4 : 3;

        // Each channel gets its own field, named by the key stem plus its letter, such as
        // pointerControlPointColourR.
        for (int i = 0; i < count; ++i)
            addField (row, new ScrollableTextEditor(), keyStem + channels[i], juce::String ((int) resetBytes[i]))
                ->setIntRange (storedBytes[i], 0, 255);

        // Copies the pointers for the store function; the editors themselves still belong to the
        // row.
        juce::Array<ScrollableTextEditor*> fields (row.fields.getRawDataPointer(), count);
        // An emptied channel falls back to its reset byte. For Point RGB, reset to 80, 255, 120,
        // clearing the green field stores 255 for green.
        row.store = [fields, resetBytes0 = (int) resetBytes[0], resetBytes1 = (int) resetBytes[1], resetBytes2 = (int) resetBytes[2],
                     resetBytes3 = (int) resetBytes[3], withAlpha, setter, intValue]
        {
            const auto r = (juce::uint8) intValue (fields[0], resetBytes0);
            const auto g = (juce::uint8) intValue (fields[1], resetBytes1);
            const auto b = (juce::uint8) intValue (fields[2], resetBytes2);
            // Colours without an alpha field are stored fully opaque, whatever alpha they were
            // loaded with.
            const auto a = withAlpha ? (juce::uint8) intValue (fields[3], resetBytes3) : (juce::uint8) 255;
            setter (juce::Colour (r, g, b, a));
        };
        return row;
    };

    // span is the number of rows the help stands beside, counted from this row; resized makes the
    // label that tall.
    const auto setHelp = [] (Row& row, juce::Component* help, int span = 1) { row.help = help; row.helpRows = span; };

    //==============================================================================
    // Left panel.
    setHelp (addIntRow ("X CC:", "pointerControlXccNumber", 0, 127, store.getPointerControlXccNumber(), 24, 24,
                        [&store] (int v) { store.setPointerControlXccNumber (v); }),
             makeHelp ("Horizontal pointer control movement."));
    setHelp (addIntRow ("Y CC:", "pointerControlYccNumber", 0, 127, store.getPointerControlYccNumber(), 25, 25,
                        [&store] (int v) { store.setPointerControlYccNumber (v); }),
             makeHelp ("Vertical pointer control movement."));
    setHelp (addIntRow ("Adjust CC:", "pointerControlAdjustCcNumberNew", 0, 127, store.getPointerControlAdjustCcNumber(), 26, 26,
                        [&store] (int v) { store.setPointerControlAdjustCcNumber (v); }),
             makeHelp ("Used to adjust software parameters."));
    setHelp (addIntRow ("Tab CC:", "pointerControlTabCcNumber", 0, 127, store.getPointerControlTabCcNumber(), 27, 27,
                        [&store] (int v) { store.setPointerControlTabCcNumber (v); }),
             makeHelp ("Switches between open tabs."));
    // Reset and empty differ here: the Reset button puts in 150, while confirming an empty field
    // stores 500.
    setHelp (addIntRow ("Tab Delay ms:", "pointerControlTabSwitchCooldownMs", 0, 1000, store.getPointerControlTabSwitchCooldownMs(),
                        150, 500, [&store] (int v) { store.setPointerControlTabSwitchCooldownMs (v); }),
             makeHelp ("Cooldown between relative tab switches. 0 disables. Absolute mode is unaffected."));

    auto& leftButtonRow = addIntRow ("Left Btn CC:", "pointerControlLeftMouseCcNumber", 0, 127, store.getPointerControlLeftMouseCcNumber(),
                                     52, 52, [&store] (int v) { store.setPointerControlLeftMouseCcNumber (v); });
    leftButtonRow.separatorBefore = true;
    // One text serves the three button rows, so the next two get no help of their own.
    setHelp (leftButtonRow, makeHelp (buttonHelp), 3);
    addIntRow ("Middle Btn CC:", "pointerControlMiddleMouseCcNumber", 0, 127, store.getPointerControlMiddleMouseCcNumber(), 53, 53,
               [&store] (int v) { store.setPointerControlMiddleMouseCcNumber (v); });
    addIntRow ("Right Btn CC:", "pointerControlRightMouseCcNumber", 0, 127, store.getPointerControlRightMouseCcNumber(), 54, 54,
               [&store] (int v) { store.setPointerControlRightMouseCcNumber (v); });

    auto& upKeyRow = addIntRow ("Up Key CC:", "pointerControlCursorUpKeyCcNumber", 0, 127, store.getPointerControlCursorUpKeyCcNumber(),
                                55, 55, [&store] (int v) { store.setPointerControlCursorUpKeyCcNumber (v); });
    upKeyRow.separatorBefore = true;
    setHelp (upKeyRow, makeHelp (keyHelp), 3);
    addIntRow ("Down Key CC:", "pointerControlCursorDownKeyCcNumber", 0, 127, store.getPointerControlCursorDownKeyCcNumber(), 56, 56,
               [&store] (int v) { store.setPointerControlCursorDownKeyCcNumber (v); });
    addIntRow ("Enter Key CC:", "pointerControlEnterKeyCcNumber", 0, 127, store.getPointerControlEnterKeyCcNumber(), 57, 57,
               [&store] (int v) { store.setPointerControlEnterKeyCcNumber (v); });

    // A plain pointer for lookups; the row created below takes ownership. It must be set before
    // updateKnobModeHelp runs, which reads the field through it.
    knobModeField = new AdjustModeEditor (*this, &PointerControlSettingsContent::updateKnobModeHelp);
    // The range 1..4 has to match the number of texts in updateKnobModeHelp.
    auto& knobModeRow = addIntRow ("Knob Mode:", "pointerControlAdjustCcMode", 1, 4, store.getPointerControlAdjustCcMode(), 1, 1,
                                   [&store] (int v) { store.setPointerControlAdjustCcMode (v); }, knobModeField);
    knobModeRow.separatorBefore = true;

    // Right panel.
    auto& toleranceRow = addIntRow ("Tolerance CC:", "pointerControlToleranceCcNumber", 0, 127, store.getPointerControlToleranceCcNumber(),
                                    22, 22, [&store] (int v) { store.setPointerControlToleranceCcNumber (v); }, nullptr, true);
    setHelp (toleranceRow, makeHelp ("Adjusts X/Y tolerance. Higher values = wider snapping."));
    // Makes resized place the note with the current tolerance below this row.
    toleranceRow.noteAfter = true;
    setHelp (addIntRow ("Sensitivity CC:", "pointerControlSensitivityCcNumber", 0, 127, store.getPointerControlSensitivityCcNumber(),
                        23, 23, [&store] (int v) { store.setPointerControlSensitivityCcNumber (v); }, nullptr, true),
             makeHelp ("MIDI CC used to control Adjust Sensitivity live."));
    setHelp (addIntRow ("Adjust Sens:", "pointerControlAdjustSensitivity", 1, 20, store.getPointerControlAdjustSensitivity(), 1, 1,
                        [&store] (int v) { store.setPointerControlAdjustSensitivity (v); }, nullptr, true),
             makeHelp ("Repeats adjust steps per encoder movement. Higher values help stubborn plugin controls."));

    // Created in the table's order, shown in the left panel after Knob Mode.
    adjustMethodField = new AdjustMethodEditor (*this, &PointerControlSettingsContent::updateAdjustMethodHelp);
    addIntRow ("Adjust Method:", "pointerControlAdjustMethod", 1, 2, store.getPointerControlAdjustMethod(), 1, 1,
               [&store] (int v) { store.setPointerControlAdjustMethod (v); }, adjustMethodField);

    setHelp (addIntRow ("Return Delay ms:", "pointerControlDragReturnDelayMs", 0, 5000, store.getPointerControlDragReturnDelayMs(), 300,
                        300, [&store] (int v) { store.setPointerControlDragReturnDelayMs (v); }, nullptr, true),
             makeHelp ("Delay before the cursor returns to the original drag anchor after knob movement stops."));
    setHelp (addFloatRow ("X Weight:", "pointerControlXSnapWeight", store.getPointerControlXSnapWeight(), "1.0", 1.0f,
                          [&store] (float v) { store.setPointerControlXSnapWeight (v); }),
             makeHelp (weightHelp), 2);
    addFloatRow ("Y Weight:", "pointerControlYSnapWeight", store.getPointerControlYSnapWeight(), "0.2", 0.2f,
                 [&store] (float v) { store.setPointerControlYSnapWeight (v); });
    setHelp (addIntRow ("Overlay\nTransparency:", "pointerControlOverlayTransparency", 0, 150,
                        store.getPointerControlOverlayTransparency(), 30, 30,
                        [&store] (int v) { store.setPointerControlOverlayTransparency (v); }, nullptr, true),
             makeHelp ("Overlay darkness while editing."));
    setHelp (addIntRow ("Point Size:", "pointerControlPointSize", 3, 15, store.getPointerControlPointSize(), 4, 4,
                        [&store] (int v) { store.setPointerControlPointSize (v); }, nullptr, true),
             makeHelp ("Size of saved jump-point colour markers."));

    // This row has no text fields, so addRow is used directly, and resetFields has to handle the
    // toggle separately.
    auto& crosshairRow = addRow ("Show Crosshair:", true);
    crosshairToggle.setName ("pointerControlShowCrosshair");
    crosshairToggle.setButtonText ({});
    crosshairToggle.setToggleState (store.getPointerControlShowCrosshair(), juce::dontSendNotification);
    crosshairToggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
    crosshairToggle.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::lightgrey);
    addAndMakeVisible (crosshairToggle);
    crosshairRow.toggle = &crosshairToggle;
    // Reads the toggle when OK is pressed, not now, hence the captured this.
    crosshairRow.store = [this, &store] { store.setPointerControlShowCrosshair (crosshairToggle.getToggleState()); };
    setHelp (crosshairRow, makeHelp ("Shows full-width and full-height guide lines."));

    setHelp (addColourRow ("Point RGB:", "pointerControlPointColour", store.getPointerControlPointColour(),
                           juce::Colour (80, 255, 120), false, [&store] (juce::Colour c) { store.setPointerControlPointColour (c); }),
             makeHelp (pointColourHelp), 2);
    addColourRow ("Preview RGB:", "pointerControlPreviewColour", store.getPointerControlPreviewColour(), juce::Colour (255, 210, 80),
                  false, [&store] (juce::Colour c) { store.setPointerControlPreviewColour (c); });
    // The cast on the last number selects the constructor whose alpha runs from 0 to 255; the one
    // taking a float expects 0 to 1.
    setHelp (addColourRow ("Crosshair RGBA:", "pointerControlCrosshairColour", store.getPointerControlCrosshairColour(),
                           juce::Colour ((juce::uint8) 255, 100, 100, (juce::uint8) 200), true,
                           [&store] (juce::Colour c) { store.setPointerControlCrosshairColour (c); }),
             makeHelp ("Crosshair colour and alpha."));
    setHelp (addColourRow ("Free Zone RGBA:", "pointerControlFreeZoneColour", store.getPointerControlFreeZoneColour(),
                           juce::Colour ((juce::uint8) 255, 48, 48, (juce::uint8) 255), true,
                           [&store] (juce::Colour c) { store.setPointerControlFreeZoneColour (c); }),
             makeHelp ("Free-zone rectangle colour and alpha."));

    // The two help texts that follow their fields.
    for (auto* help : { &knobModeHelp, &adjustMethodHelp, &toleranceNote })
    {
        help->setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        help->setFont (juce::Font (12.0f));
        help->setJustificationType (juce::Justification::centredLeft);
        help->setBorderSize ({});
        help->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (help);
    }

    // These two rows point to member labels rather than entries of helpLabels, because the text is
    // replaced whenever the field changes.
    for (auto* row : rows)
    {
        if (row->fields.contains (knobModeField))
            row->help = &knobModeHelp;
        else if (row->fields.contains (adjustMethodField))
            row->help = &adjustMethodHelp;
    }

    // Shows the tolerance handed to the constructor, with one decimal, such as "10.0 px"; it is
    // not refreshed while the dialog is open.
    toleranceNote.setText ("Current Tab Setting:    " + juce::String (laneTolerance, 1) + " px", juce::dontSendNotification);

    // One for each row with separatorBefore: left button, up key and knob mode. A further
    // separated row needs a higher count, or it gets neither a line nor the extra space.
    for (int i = 0; i < 3; ++i)
        addAndMakeVisible (separators.add (new juce::Component()));

    // Sets the first help texts, since filling the fields above sent no notification.
    updateKnobModeHelp();
    updateAdjustMethodHelp();

    addAndMakeVisible (resetButton);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    resetButton.onClick = [this] { resetFields(); };
    okButton.onClick = [this] { okPressed(); };
    cancelButton.onClick = [this] { cancelPressed(); };

    setWantsKeyboardFocus (true);
    // Comes last because setting the size calls resized, which needs every row, help label and
    // separator in place.
    setSize (contentWidth, contentHeight);
}

// Defined here, where Row is a complete type and the rows can be deleted.
PointerControlSettingsContent::~PointerControlSettingsContent() = default;

//==============================================================================
PointerControlSettingsContent::ScrollableTextEditor* PointerControlSettingsContent::findField (const juce::String& key) const
{
    // Compares component names, which addField sets to the settings keys. The crosshair toggle is
    // not in any row's fields, so its key gives null.
    for (auto* row : rows)
        for (auto* field : row->fields)
            if (field->getName() == key)
                return field;
    return nullptr;
}

void PointerControlSettingsContent::updateKnobModeHelp()
{
    const auto text = knobModeField->getText().trim();
    // Empty text counts as mode 1 and numbers beyond the range as the nearest mode, so "9" shows
    // the text for mode 4. This also keeps the index below within the array. The field's own text
    // is not changed.
    const auto mode = juce::jlimit (1, 4, text.isEmpty() ? 1 : text.getIntValue());

    // Mode 2's text says what the dispatch does with 1 and 127.
    static const char* const texts[] = { "Absolute Mode:  Uses delta between\n  successive CC values.",
                                         "Relative Mode 1:\n 1 = increment, 127 = decrement.",
                                         "Relative Mode 2:  65 = increment,\n 64 = no change, 63 = decrement.",
                                         "Relative Mode 3:  17 = increment,\n 16 = no change, 15 = decrement." };
    knobModeHelp.setText (texts[mode - 1], juce::dontSendNotification);
}

void PointerControlSettingsContent::updateAdjustMethodHelp()
{
    const auto text = adjustMethodField->getText().trim();
    const auto method = juce::jlimit (1, 2, text.isEmpty() ? 1 : text.getIntValue());

    // Unlike the knob mode, this field is corrected at once: "3" becomes "2" and an empty text
    // becomes "1". An already correct text is left alone, so the caret isn't disturbed.
    if (text != juce::String (method))
        adjustMethodField->setText (juce::String (method), false);

    adjustMethodHelp.setText (method == 1 ? "Method 1:  Uses the mouse wheel\n to adjust parameters."
                                          : "Method 2:  Uses vertical mouse drag\n to adjust parameters.",
                              juce::dontSendNotification);
}

// Runs the store functions in the order the rows were created. Each reads its field through the
// clamping getters, so a number typed out of range is stored as the nearest limit.
void PointerControlSettingsContent::applySettings()
{
    for (auto* row : rows)
        if (row->store)
            row->store();

    debugLog ("[PointerControl] settings applied");
}

// Changes only what the form shows; the settings stay as they were until OK.
void PointerControlSettingsContent::resetFields()
{
    for (auto* row : rows)
        for (int i = 0; i < row->fields.size(); ++i)
            row->fields[i]->setText (row->resetTexts[i], false);

    // The crosshair's default is on. The toggle and the two help texts are set explicitly because
    // the loop reaches neither.
    crosshairToggle.setToggleState (true, juce::dontSendNotification);
    updateKnobModeHelp();
    updateAdjustMethodHelp();
}

void PointerControlSettingsContent::okPressed()
{
    // The values are stored before finish, since its callback may close the dialog and delete the
    // fields.
    applySettings();
    finish (1);
}

void PointerControlSettingsContent::cancelPressed()
{
    // Edits are simply dropped, as nothing has been written yet.
    finish (0);
}

void PointerControlSettingsContent::finish (int result)
{
    // The copy stays alive even if the callback leads to this component being deleted, and no
    // member is used after the call.
    if (auto callback = onFinished)
        callback (result);
}

//==============================================================================
void PointerControlSettingsContent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    for (auto panel : { leftPanel, rightPanel })
    {
        const auto area = panel.toFloat();
        g.setColour (panelColour);
        g.fillRoundedRectangle (area, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawRoundedRectangle (area, 5.0f, 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // The separator components draw nothing themselves; they only carry the bounds that resized
    // gave them.
    for (auto* separator : separators)
        g.fillRect (separator->getBounds());
}

// Catches Return when the focus is on the form itself; a focused text field handles it on its own.
// Other keys return false and travel on to the parent, so Escape can still close the dialog.
bool PointerControlSettingsContent::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        okPressed();
        return true;
    }
    return false;
}

void PointerControlSettingsContent::resized()
{
    auto area = getLocalBounds().reduced (margin);

    auto buttons = area.removeFromBottom (buttonRowHeight);
    // Space is taken from the right, so Cancel ends up rightmost, then OK, then Reset.
    for (auto* button : { &cancelButton, &okButton, &resetButton })
    {
        button->setBounds (buttons.removeFromRight (buttonWidth));
        buttons.removeFromRight (buttonGap);
    }

    area.removeFromBottom (8 + 2);
    // Both panels share the width left after the gap, and an odd pixel goes to the right one: 801
    // gives (801 - 18) / 2 = 391 on the left and 392 on the right.
    leftPanel = area.removeFromLeft ((area.getWidth() - panelGap) / 2);
    area.removeFromLeft (panelGap);
    rightPanel = area;

    int separatorIndex = 0;
    // Each panel has its own running height, so rows of both panels can be mixed in the list
    // without affecting each other.
    int leftY = leftPanel.getY() + 12, rightY = rightPanel.getY() + 12;

    // Places one row at y and advances y past it, including its separator and note. The separator
    // index is shared between calls, so lines are handed out in the order in which rows are
    // placed.
    const auto placeRow = [&] (Row& row, juce::Rectangle<int> panel, int& y)
    {
        if (row.separatorBefore && separatorIndex < separators.size())
        {
            separators[separatorIndex++]->setBounds (panel.getX() + 10, y + separatorSpace / 2 - 2, panel.getWidth() - 20, 1);
            y += separatorSpace;
        }

        const auto x = panel.getX() + 10;
        row.label.setBounds (x, y, labelWidth, rowHeight);
        auto fieldX = x + labelWidth;

        if (row.toggle != nullptr)
        {
            row.toggle->setBounds (fieldX, y, fieldWidth, rowHeight);
            fieldX += fieldWidth;
        }
        else if (row.fields.size() == 1)
        {
            row.fields[0]->setBounds (fieldX, y, fieldWidth, rowHeight);
            fieldX += fieldWidth;
        }
        else
        {
            for (auto* field : row.fields)
            {
                field->setBounds (fieldX, y, colourFieldWidth, rowHeight);
                fieldX += colourFieldWidth + colourFieldGap;
            }
            // Takes back the gap after the last field. Four colour fields then span 4 * 40 + 3 * 4
            // = 172 pixels, and the help starts helpGap after that.
            fieldX -= colourFieldGap;
        }

        if (row.help != nullptr)
        {
            const auto helpX = fieldX + helpGap;
            // Height of the spanned rows and the gaps between them: three rows give 3 * 28 + 2 * 4
            // = 92. Separator space is not included, so a span should not cross a separated row.
            const auto height = row.helpRows * rowHeight + (row.helpRows - 1) * rowGap;
            row.help->setBounds (helpX, y, panel.getRight() - 8 - helpX, height);
        }

        y += rowHeight + rowGap;

        if (row.noteAfter)
        {
            // The note lines up with the help column and moves up by rowGap to sit directly under
            // its row; y then grows by the note's height alone.
            toleranceNote.setBounds (x + labelWidth + fieldWidth + helpGap, y - rowGap, panel.getRight() - 8 - (x + labelWidth + fieldWidth + helpGap),
                                     noteHeight);
            y += noteHeight;
        }
    };

    // The adjust method sits under the knob mode in the left panel.
    Row* methodRow = nullptr;
    // Looked up first because the row comes later in the list than the knob mode row it has to
    // follow.
    for (auto* row : rows)
        if (row->fields.contains (adjustMethodField))
            methodRow = row;

    for (auto* row : rows)
    {
        // Skipped here, as it is placed together with the knob mode row; otherwise it would be
        // laid out twice.
        if (row == methodRow)
            continue;

        if (row->rightPanel)
        {
            placeRow (*row, rightPanel, rightY);
        }
        else
        {
            placeRow (*row, leftPanel, leftY);
            if (row->fields.contains (knobModeField) && methodRow != nullptr)
                placeRow (*methodRow, leftPanel, leftY);
        }
    }
}

//==============================================================================
juce::DialogWindow* showPointerControlSettings (SettingsStore& settings, float currentLaneTolerance, juce::Component* parent)
{
    auto content = std::make_unique<PointerControlSettingsContent> (settings, currentLaneTolerance);
    // Taken before ownership moves to the launch options, because onFinished can be connected only
    // once the window exists.
    auto* contentPointer = content.get();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Pointer Control Settings";
    options.dialogBackgroundColour = backgroundColour;
    options.content.setOwned (content.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = parent;

    // Returns at once with the dialog already modal, so the result arrives later through the modal
    // state. The window deletes itself when dismissed; callers must not delete it.
    auto* window = options.launchAsync();
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    // The window can also be closed by Escape or its title bar, so the callback holds a safe
    // pointer and does nothing once the window is gone. Otherwise OK ends the modal state with 1
    // and Cancel with 0.
    contentPointer->onFinished = [safeWindow] (int result)
    {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (result);
    };
    return window;
}
