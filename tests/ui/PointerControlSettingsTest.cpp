// The Pointer Control Settings dialog: what typed text becomes in
// settings.xml, Reset, OK and Cancel, the fields' own stepping and the help
// texts that follow them, and the window it opens in.

#include "support/PixelChecks.h"
#include "support/RealInput.h"
#include "support/Rendering.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/SettingsStore.h"
#include "tools/PointerControlSettingsContent.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using Field = PointerControlSettingsContent::ScrollableTextEditor;

    // Holds a dialog's content with a settings store and folder of its own, and collects the codes
    // it finishes with. The member order matters: the folder exists before the store and outlives
    // it, and the content, which is given the store, is destroyed before the store.
    struct SettingsRig
    {
        TestHelpers::ScopedModuleFolder folder;
        SettingsStore settings;
        std::unique_ptr<PointerControlSettingsContent> content;
        std::vector<int> results;

        explicit SettingsRig (float tolerance = 30.0f)
        {
            content = std::make_unique<PointerControlSettingsContent> (settings, tolerance);
            // Records 1 for OK or Return and 0 for Cancel. The callback keeps a pointer to this
            // rig, so the rig has to stay where it was built.
            content->onFinished = [this] (int r) { results.push_back (r); };
        }

        Field& field (const juce::String& key)
        {
            auto* f = content->findField (key);
            if (f == nullptr)
                ADD_FAILURE() << "no field " << key;
            return *f;
        }

        // Reads the file itself rather than asking the store, so a test sees which attributes were
        // really written. The result is null when there is no file or it does not parse.
        static std::unique_ptr<juce::XmlElement> stored()    { return juce::XmlDocument::parse (getSettingsFile()); }

        // Hands the event straight to the field, with no pointer or window needed. The deltas are
        // passed on as given, so a test can choose their size, sign and axis.
        static void wheel (Field& f, float dx, float dy)
        {
            juce::MouseWheelDetails w {};
            w.deltaX = dx;
            w.deltaY = dy;
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            f.mouseWheelMove (juce::MouseEvent (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &f, &f, now, {}, now, 1, false), w);
        }

        static void type (Field& f, const juce::String& text)
        {
            // Clears the field without a change message, then sends the text key by key. What the
            // field refuses or corrects while someone types therefore shows in the result, which a
            // plain setText would not exercise.
            f.setText ({}, false);
            for (auto c : text)
                f.keyPressed (juce::KeyPress (c, {}, c));
        }
    };

    // Every key with the value the Reset column gives (the crosshair's
    // differs from the store's own default, and so does nothing else).
    const std::pair<const char*, double> resetColumn[] = {
        { "pointerControlXccNumber", 24 }, { "pointerControlYccNumber", 25 }, { "pointerControlAdjustCcNumberNew", 26 },
        { "pointerControlTabCcNumber", 27 }, { "pointerControlTabSwitchCooldownMs", 150 },
        { "pointerControlLeftMouseCcNumber", 52 }, { "pointerControlMiddleMouseCcNumber", 53 },
        { "pointerControlRightMouseCcNumber", 54 }, { "pointerControlCursorUpKeyCcNumber", 55 },
        { "pointerControlCursorDownKeyCcNumber", 56 }, { "pointerControlEnterKeyCcNumber", 57 },
        { "pointerControlAdjustCcMode", 1 }, { "pointerControlToleranceCcNumber", 22 },
        { "pointerControlSensitivityCcNumber", 23 }, { "pointerControlAdjustSensitivity", 1 },
        { "pointerControlAdjustMethod", 1 }, { "pointerControlDragReturnDelayMs", 300 },
        { "pointerControlXSnapWeight", 1.0 }, { "pointerControlYSnapWeight", 0.2 },
        { "pointerControlOverlayTransparency", 30 }, { "pointerControlPointSize", 4 },
        { "pointerControlPointColourR", 80 }, { "pointerControlPointColourG", 255 }, { "pointerControlPointColourB", 120 },
        { "pointerControlPreviewColourR", 255 }, { "pointerControlPreviewColourG", 210 }, { "pointerControlPreviewColourB", 80 },
        { "pointerControlCrosshairColourR", 255 }, { "pointerControlCrosshairColourG", 100 },
        { "pointerControlCrosshairColourB", 100 }, { "pointerControlCrosshairColourA", 200 },
        { "pointerControlFreeZoneColourR", 255 }, { "pointerControlFreeZoneColourG", 48 },
        { "pointerControlFreeZoneColourB", 48 }, { "pointerControlFreeZoneColourA", 255 },
    };
}

TEST (PointerControlSettings, AppliedTextBecomesTheStoredValue)
{
    // One typed text and the number expected in settings.xml for that key.
    struct Case
    {
        const char* key;
        const char* typed;
        double stored;
    };

    // Too large or too small numbers go to the nearest limit, so 300 becomes 127 for a controller
    // number and 0 becomes 1 for the knob mode. A lone "." counts as zero and ends at the lowest
    // weight, 0.001, and "1.2.3" is read up to the second dot. Empty text gives a fallback, which
    // for the tab delay is 500 and not the 150 a new dialog shows.
    const Case cases[] = {
        { "pointerControlXccNumber", "300", 127 },
        { "pointerControlXccNumber", "", 24 },
        { "pointerControlYccNumber", "0", 0 },
        { "pointerControlTabSwitchCooldownMs", "", 500 },
        { "pointerControlTabSwitchCooldownMs", "1000", 1000 },
        { "pointerControlAdjustCcMode", "0", 1 },
        { "pointerControlAdjustCcMode", "9", 4 },
        { "pointerControlAdjustCcMode", "3", 3 },
        { "pointerControlAdjustSensitivity", "999", 20 },
        { "pointerControlDragReturnDelayMs", "", 300 },
        { "pointerControlDragReturnDelayMs", "5000", 5000 },
        { "pointerControlPointSize", "0", 3 },
        { "pointerControlPointSize", "99", 15 },
        { "pointerControlOverlayTransparency", "200", 150 },
        { "pointerControlXSnapWeight", ".", 0.001 },
        { "pointerControlXSnapWeight", "1.2.3", 1.2 },
        { "pointerControlXSnapWeight", "250", 100 },
        { "pointerControlYSnapWeight", "", 0.2 },
        { "pointerControlPointColourG", "300", 255 },
        { "pointerControlPointColourR", "", 80 },
        { "pointerControlCrosshairColourA", "", 200 },
        { "pointerControlCrosshairColourA", "17", 17 },
        { "pointerControlFreeZoneColourA", "300", 255 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " <- \"" + c.typed + "\"");
        // A new rig for each case keeps the values stored by one case out of the next.
        SettingsRig rig;
        // Sets the text directly, past the limits on typing, so that applySettings() has to deal
        // with it as it stands.
        rig.field (c.key).setText (c.typed, false);
        rig.content->applySettings();

        const auto xml = SettingsRig::stored();
        ASSERT_NE (xml, nullptr);
        // A missing attribute would read as 0 below and let the case that expects 0 pass, so its
        // presence is checked first.
        ASSERT_TRUE (xml->hasAttribute (c.key));
        EXPECT_NEAR (xml->getDoubleAttribute (c.key), c.stored, 1e-6);
    }

    // Point and preview are opaque RGB, crosshair and zone RGBA.
    SettingsRig rig;
    // No field was touched here, so the attributes found below are written even when their values
    // are the defaults.
    rig.content->applySettings();
    const auto xml = SettingsRig::stored();
    EXPECT_FALSE (xml->hasAttribute ("pointerControlPointColourA"));
    EXPECT_FALSE (xml->hasAttribute ("pointerControlPreviewColourA"));
    EXPECT_TRUE (xml->hasAttribute ("pointerControlCrosshairColourA"));
    EXPECT_TRUE (xml->hasAttribute ("pointerControlFreeZoneColourA"));
    EXPECT_TRUE (xml->getBoolAttribute ("pointerControlShowCrosshair"));
}

TEST (PointerControlSettings, ResetThenCancelStoresNothingAndResetThenOkStoresTheResetColumn)
{
    SettingsRig rig;
    // These values differ from the Reset column, so a Reset that leaves one of them alone is
    // noticed. They are stored before the content is built again, because the new content has to
    // show them.
    rig.settings.setPointerControlXccNumber (90);
    rig.settings.setPointerControlTabSwitchCooldownMs (700);
    rig.settings.setPointerControlShowCrosshair (false);
    rig.settings.setPointerControlXSnapWeight (7.5f);
    rig.settings.setPointerControlAdjustCcMode (3);
    rig.content = std::make_unique<PointerControlSettingsContent> (rig.settings, 30.0f);
    // The callback belongs to the content that was just replaced, so the new one has to be
    // connected again.
    rig.content->onFinished = [&rig] (int r) { rig.results.push_back (r); };
    EXPECT_EQ (rig.field ("pointerControlXccNumber").getText(), "90");
    EXPECT_EQ (rig.field ("pointerControlXSnapWeight").getText(), "7.500");
    EXPECT_FALSE (rig.content->getCrosshairToggle().getToggleState());

    juce::MemoryBlock before;
    ASSERT_TRUE (getSettingsFile().loadFileAsData (before));

    // triggerClick() posts its click as a message. The two clicks wait in order, Reset before
    // Cancel, and happen while the dispatch loop runs.
    rig.content->getResetButton().triggerClick();
    rig.content->getCancelButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    juce::MemoryBlock after;
    ASSERT_TRUE (getSettingsFile().loadFileAsData (after));
    EXPECT_TRUE (before == after) << "settings.xml byte for byte";
    // The single 0 comes from Cancel; Reset changes the fields without finishing the dialog.
    EXPECT_EQ (rig.results, std::vector<int> ({ 0 }));

    // The callback here just records a number and closes nothing, so the same content can go on to
    // be reset and confirmed.
    rig.content->getResetButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    // The knob mode was stored as 3, so the text for mode 1 shows that Reset also refreshes the
    // help.
    EXPECT_EQ (rig.content->getKnobModeHelpText(), "Absolute Mode:  Uses delta between\n  successive CC values.");
    rig.content->getOkButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (rig.results, std::vector<int> ({ 0, 1 }));

    const auto xml = SettingsRig::stored();
    // None of the reset values is negative, so the default of -1 makes a missing attribute fail.
    for (const auto& [key, value] : resetColumn)
        EXPECT_NEAR (xml->getDoubleAttribute (key, -1.0), value, 1e-6) << key;
    EXPECT_TRUE (xml->getBoolAttribute ("pointerControlShowCrosshair"));
    EXPECT_EQ (SettingsStore().getPointerControlCrosshairColour(), juce::Colour ((juce::uint8) 255, 100, 100, (juce::uint8) 200));
}

TEST (PointerControlSettings, ReturnAppliesTheTypedTextBeforeTheFieldIsNormalised)
{
    SettingsRig rig;
    auto& tabDelay = rig.field ("pointerControlTabSwitchCooldownMs");
    EXPECT_EQ (tabDelay.getText(), "150");

    tabDelay.setText ({}, false);
    // The order inside the field's Return handling decides the outcome. The empty text is applied
    // first and stores the fallback of 500, and then the field puts back its own 150. The other
    // way round, 150 would be stored.
    tabDelay.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (rig.results, std::vector<int> ({ 1 }));
    EXPECT_EQ (SettingsStore().getPointerControlTabSwitchCooldownMs(), 500) << "empty at OK";
    EXPECT_EQ (tabDelay.getText(), "150") << "then the field shows its own value again";

    // Leaving an empty field puts its value back; nothing is stored.
    SettingsRig other;
    auto& xcc = other.field ("pointerControlXccNumber");
    xcc.setText ({}, false);
    // Calls the focus handler directly, so no window or real focus change is needed. It restores
    // 24 in the field and must not finish the dialog.
    xcc.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (xcc.getText(), "24");
    EXPECT_TRUE (other.results.empty());

    // Return on the content itself is OK too.
    other.content->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (other.results, std::vector<int> ({ 1 }));
}

TEST (PointerControlSettings, FieldsTypeDigitsOnlyStepWithTheWheelAndUpdateTheirHelp)
{
    SettingsRig rig;

    // Typing: digits only, and no longer than the range needs.
    auto& tabDelay = rig.field ("pointerControlTabSwitchCooldownMs");
    // The letter is dropped and the text stops at four digits, so "12a345" ends as 1234.
    SettingsRig::type (tabDelay, "12a345");
    EXPECT_EQ (tabDelay.getText(), "1234");
    auto& xcc = rig.field ("pointerControlXccNumber");
    // A controller number has no decimals and at most three digits: the dot is dropped and 1, 2, 3
    // fill the field. The weight field below does accept a dot.
    SettingsRig::type (xcc, "1.2345");
    EXPECT_EQ (xcc.getText(), "123");
    auto& weight = rig.field ("pointerControlXSnapWeight");
    SettingsRig::type (weight, "1.5x");
    EXPECT_EQ (weight.getText(), "1.5");

    // The wheel: one step per event, clamped; horizontal is not a step.
    weight.setText ("1.000", false);
    // The size of the delta does not matter, just its sign: 0.8 adds one step of 0.1. Then -0.1
    // and -3.0 each take one step away, from 1.100 to 1.000 to 0.900.
    SettingsRig::wheel (weight, 0.0f, 0.8f);
    EXPECT_EQ (weight.getText(), "1.100");
    SettingsRig::wheel (weight, 0.0f, -0.1f);
    SettingsRig::wheel (weight, 0.0f, -3.0f);
    EXPECT_EQ (weight.getText(), "0.900");
    weight.setText ("0.001", false);
    SettingsRig::wheel (weight, 0.0f, -1.0f);
    EXPECT_EQ (weight.getText(), "0.001");
    // The weight is at its lowest value here, so a horizontal delta wrongly taken as a step up
    // would change the text.
    SettingsRig::wheel (weight, 1.0f, 0.0f);
    EXPECT_EQ (weight.getText(), "0.001");
    xcc.setText ("127", false);
    SettingsRig::wheel (xcc, 0.0f, 1.0f);
    EXPECT_EQ (xcc.getText(), "127");
    // The 123 and 127 put in as text earlier do not count as the field's value. It is still the 24
    // it was opened with, and one step down gives 23.
    xcc.setText ({}, false);
    SettingsRig::wheel (xcc, 0.0f, -1.0f);
    EXPECT_EQ (xcc.getText(), "23") << "an empty field steps from its value";

    // Knob mode help follows the value; mode 2's says what the dispatch does.
    const std::pair<const char*, const char*> modes[] = {
        { "1", "Absolute Mode:  Uses delta between\n  successive CC values." },
        { "2", "Relative Mode 1:\n 1 = increment, 127 = decrement." },
        { "3", "Relative Mode 2:  65 = increment,\n 64 = no change, 63 = decrement." },
        { "4", "Relative Mode 3:  17 = increment,\n 16 = no change, 15 = decrement." },
        { "7", "Relative Mode 3:  17 = increment,\n 16 = no change, 15 = decrement." },
        { "0", "Absolute Mode:  Uses delta between\n  successive CC values." },
    };
    auto& knobMode = rig.field ("pointerControlAdjustCcMode");
    for (const auto& [typed, help] : modes)
    {
        // The help is read right after the keys, before anything is applied. Values outside the
        // range show the help of the nearest mode: 7 that of mode 4, and 0 that of mode 1.
        SettingsRig::type (knobMode, typed);
        EXPECT_EQ (rig.content->getKnobModeHelpText(), help) << typed;
    }
    // setText sends no change message here, so the new help text must come from the wheel step
    // from 3 to 4.
    knobMode.setText ("3", false);
    SettingsRig::wheel (knobMode, 0.0f, 1.0f);
    EXPECT_EQ (rig.content->getKnobModeHelpText(), "Relative Mode 3:  17 = increment,\n 16 = no change, 15 = decrement.");

    // The method turns into 1..2 at once.
    auto& method = rig.field ("pointerControlAdjustMethod");
    EXPECT_EQ (rig.content->getAdjustMethodHelpText(), "Method 1:  Uses the mouse wheel\n to adjust parameters.");
    // The 3 is replaced by 2 while typing, without waiting for Return or for the focus to leave.
    SettingsRig::type (method, "3");
    EXPECT_EQ (method.getText(), "2");
    EXPECT_EQ (rig.content->getAdjustMethodHelpText(), "Method 2:  Uses vertical mouse drag\n to adjust parameters.");
    SettingsRig::wheel (method, 0.0f, -1.0f);
    EXPECT_EQ (method.getText(), "1");
    EXPECT_EQ (rig.content->getAdjustMethodHelpText(), "Method 1:  Uses the mouse wheel\n to adjust parameters.");
}

TEST (PointerControlSettings, LayoutAndTheToleranceNote)
{
    SettingsRig rig;
    EXPECT_EQ (rig.content->getToleranceNoteText(), "Current Tab Setting:    30.0 px");
    // The tolerance is shown with one decimal, so 12.34 becomes 12.3.
    EXPECT_EQ (SettingsRig (12.34f).content->getToleranceNoteText(), "Current Tab Setting:    12.3 px");

    auto& c = *rig.content;
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 920, 536));
    // The buttons are laid out from the right: Cancel ends at 910, 10 px from the edge, with gaps
    // of 8 px before it and before OK. Their lower edge at 526 leaves 10 px as well.
    EXPECT_EQ (c.getCancelButton().getBounds(), juce::Rectangle<int> (820, 496, 90, 30));
    EXPECT_EQ (c.getOkButton().getBounds(), juce::Rectangle<int> (722, 496, 90, 30));
    EXPECT_EQ (c.getResetButton().getBounds(), juce::Rectangle<int> (624, 496, 90, 30));

    // Left panel from x 10, right from 10 + 441 + 18; rows 12 px down, 104 px labels.
    EXPECT_EQ (rig.field ("pointerControlXccNumber").getBounds(), juce::Rectangle<int> (124, 22, 60, 28));
    // Rows are 32 px apart, 28 px of field and 4 px of gap. Fields start 10 px after the label: 10
    // + 104 + 10 = 124 on the left and 469 + 104 + 10 = 583 on the right.
    EXPECT_EQ (rig.field ("pointerControlYccNumber").getBounds(), juce::Rectangle<int> (124, 54, 60, 28));
    EXPECT_EQ (rig.field ("pointerControlToleranceCcNumber").getBounds(), juce::Rectangle<int> (583, 22, 60, 28));
    EXPECT_EQ (rig.field ("pointerControlFreeZoneColourA").getWidth(), 40);

    // The method sits under the knob mode, both in the left panel; every
    // field lies inside the content above the buttons, none overlapping.
    const auto mode = rig.field ("pointerControlAdjustCcMode").getBounds();
    EXPECT_EQ (rig.field ("pointerControlAdjustMethod").getBounds(), mode.translated (0, 32));

    juce::Array<juce::Rectangle<int>> seen;
    for (auto* child : c.getChildren())
    {
        // Skips the labels, buttons and other children, which may lie outside the area checked
        // below.
        if (dynamic_cast<Field*> (child) == nullptr)
            continue;
        EXPECT_TRUE (juce::Rectangle<int> (10, 10, 900, 476).contains (child->getBounds())) << child->getName();
        // Comparing with the fields seen so far checks each pair once.
        for (auto other : seen)
            EXPECT_FALSE (other.intersects (child->getBounds())) << child->getName();
        seen.add (child->getBounds());
    }
    // One field for each row of resetColumn. The count also keeps the loop from passing because it
    // found no fields.
    EXPECT_EQ (seen.size(), 35);
}

TEST (PointerControlSettingsOnScreen, OpensAsItsOwnWindowAndOkClosesIt)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    TestHelpers::ScopedModuleFolder folder;
    SettingsStore settings;
    juce::Component parent;
    parent.setBounds (100, 100, 1000, 700);
    parent.addToDesktop (0);
    parent.setVisible (true);

    // The window is deleted once it has been closed. The safe pointer turns null at that moment,
    // which the loop and the check at the end depend on.
    juce::Component::SafePointer<juce::DialogWindow> window (showPointerControlSettings (settings, 30.0f, &parent));
    ASSERT_NE (window, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (window->getName(), "Pointer Control Settings");
    EXPECT_FALSE (window->isResizable());
    auto* content = dynamic_cast<PointerControlSettingsContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    // Without a window manager the frame is the framework's guess, so the
    // content's size in the window is not checked here.
    content->setSize (920, 536);

    const auto image = Rendering::renderComponent (*content);
    // Compares exact colours in two small squares: one in the margin outside the panels, one just
    // inside the left panel, which begins at x 10.
    EXPECT_TRUE (PixelChecks::filledWith (image, { 2, 2, 3, 3 }, juce::Colour (0xff4a4a4a), 0));
    EXPECT_TRUE (PixelChecks::filledWith (image, { 14, 199, 3, 3 }, juce::Colour (0xff575757), 0)) << "inside the left panel";
    Rendering::keepPicture (image, "pointer-control-settings.png");

    // The value is put in as text, then a real click on OK has to store it. From the click on, the
    // window may delete the content, so the pointer to it is not used again.
    content->findField ("pointerControlXccNumber")->setText ("42", false);
    RealInput::clickOn (content->getOkButton(), 1);
    RealInput::moveTo ({ 5, 5 });
    // Closing needs the message loop, so this waits in steps of 20 ms, up to about 400 ms, and
    // stops as soon as the window is gone.
    for (int i = 0; i < 20 && window != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (window, nullptr) << "closed and deleted";
    EXPECT_EQ (SettingsStore().getPointerControlXccNumber(), 42);
}

// Opened after a restart, the dialog shows each stored value in its own
// field: one key moved in the file at a time, every other field as it is
// over an empty file.
TEST (PointerControlSettings, AfterARestartEachFieldShowsItsOwnStoredValue)
{
    // Builds a new store and a new content on each call, as a restart would, and returns the text
    // of each field by its key.
    const auto fieldTexts = []
    {
        SettingsStore settings;
        PointerControlSettingsContent content (settings, 30.0f);
        std::map<juce::String, juce::String> texts;
        // A key without a field is left out of the map, and the size check below then reports it.
        for (const auto& [key, reset] : resetColumn)
            if (auto* f = content.findField (key))
                texts[key] = f->getText();
        texts["crosshair shown"] = content.getCrosshairToggle().getToggleState() ? "on" : "off";
        return texts;
    };

    std::map<juce::String, juce::String> defaults;
    {
        TestHelpers::ScopedModuleFolder folder;
        defaults = fieldTexts();
    }

    // The extra entry is the crosshair toggle, so 35 keys must give 36 texts.
    ASSERT_EQ (defaults.size(), std::size (resetColumn) + 1) << "a key of the Reset column has no field";

    // In range and unlike every default.
    const auto movedValue = [] (const juce::String& key) -> juce::String
    {
        // Each value has to survive its field's limits unchanged, or the comparison would measure
        // the clamping: the knob mode ends at 4, the method at 2, the point size at 15 and the
        // sensitivity at 20. The 99 at the end suits the controller numbers, the delays and the
        // transparency.
        if (key.endsWith ("SnapWeight"))                return "0.375";
        if (key.contains ("Colour"))                    return "17";
        if (key == "pointerControlAdjustCcMode")        return "3";
        if (key == "pointerControlAdjustMethod")        return "2";
        if (key == "pointerControlAdjustSensitivity")   return "13";
        if (key == "pointerControlPointSize")           return "11";
        return "99";
    };

    for (const auto& [key, reset] : resetColumn)
    {
        SCOPED_TRACE (key);
        TestHelpers::ScopedModuleFolder folder;
        juce::XmlElement root ("SelvaranSettings");
        // The file holds this one attribute, so the other fields have to fall back to their
        // defaults.
        root.setAttribute (key, movedValue (key));
        ASSERT_TRUE (root.writeTo (getSettingsFile()));

        auto shown = fieldTexts();
        // Compares numbers and not texts, because the field may write the same value with other
        // decimals.
        EXPECT_NEAR (shown[key].getDoubleValue(), movedValue (key).getDoubleValue(), 1e-6) << shown[key];
        // With the moved key put back to its default, the whole map must match again. A value that
        // also shows up in another field, such as a neighbouring colour channel, fails here.
        shown[key] = defaults[key];
        EXPECT_EQ (shown, defaults);
    }

    TestHelpers::ScopedModuleFolder folder;
    // The toggle is not in resetColumn, so it gets the same check on its own: stored through one
    // store, then read by the new one in fieldTexts().
    SettingsStore().setPointerControlShowCrosshair (false);
    auto shown = fieldTexts();
    EXPECT_EQ (shown["crosshair shown"], "off");
    shown["crosshair shown"] = defaults["crosshair shown"];
    EXPECT_EQ (shown, defaults);
}
