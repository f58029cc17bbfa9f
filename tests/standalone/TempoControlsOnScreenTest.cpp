// The menu-bar strip of the standalone program over the real play head,
// tracker and recorders: the tempo field, tap tempo with a hand-moved clock,
// the metronome, the record button's arm, cancel and stop with its alerts,
// and a tempo change while the clock runs. The TempoControls tests call the
// strip's handlers and need no display; the TempoControlsOnScreen ones put
// the strip on the screen and drive it with the X server's pointer and keys.

#include "TrackerRig.h"
#include "standalone/StandaloneTempoControls.h"
#include "engine/SettingsStore.h"
#include "support/FakeUiServices.h"
#include "support/RealInput.h"
#include "support/RealMenus.h"
#include "support/Rendering.h"
#include "support/RepaintRecorder.h"

#include <gtest/gtest.h>

namespace
{
    using Tracker = StandalonePlayHeadTracker;
    using TestHelpers::TrackerRig;

    // Starts with a line break, so it forms a second line under whichever record tooltip it is
    // joined to. "Recording unavailable" is compared without it.
    const juce::String rightClickHint ("\nRight-click: Toggle Recording View");

    // A complete strip over its own rig, made afresh by each test or table case, so that no tempo,
    // tap series or armed recorder carries over from one case to the next.
    struct Strip
    {
        // At the default 48000 Hz a block of 480 samples is 10 ms, so 100 blocks make one second
        // of play head time.
        explicit Strip (double rate = 48000.0, int block = 480) : rig (rate, block)
        {
            // The strip is given a pointer and references into the rig, so the rig has to be
            // complete before this and has to outlive the strip.
            controls = std::make_unique<StandaloneTempoControls> (&rig.processor, rig.playHead, rig.tracker);
            // A component starts with no size; without this the controls would have no bounds to
            // click, render or sample.
            controls->setSize (StandaloneTempoControls::stripWidth, StandaloneTempoControls::stripHeight);
        }

        // Only a strip that was shown needs undoing. The pointer goes to (5, 5) first, which is
        // outside the strip at (100, 100): every strip is shown at that same place, and a pointer
        // left there would already rest on the next one.
        ~Strip()
        {
            if (controls->isOnDesktop())
            {
                RealInput::moveTo ({ 5, 5 });
                controls->removeFromDesktop();
            }
        }

        // On the desktop at (100, 100) and at the front, for real input.
        void showOnScreen()
        {
            controls->setTopLeftPosition (100, 100);
            controls->addToDesktop (0);
            controls->setVisible (true);
            controls->toFront (true);
            RealInput::settle (200);
        }

        // Builds an event without a real pointer: the field is both the event's component and its
        // originator, at position zero. Only the modifier keys differ between callers, and that is
        // what the wheel handler needs for telling a Shift step from a plain one.
        juce::MouseEvent mouseEvent (juce::ModifierKeys mods)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            auto& field = controls->getTempoField();
            return juce::MouseEvent (source, {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &field, &field,
                                     juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
        }

        // Replaces the field's whole text and commits it as Return would, by calling the field
        // directly, so neither keyboard focus nor a display is needed. An empty text just deletes
        // the selection, which leaves an empty field to commit.
        void type (const juce::String& text)
        {
            auto& field = controls->getTempoField();
            field.selectAll();
            field.insertTextAtCaret (text);
            field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

            // The field hands Return on through the message queue.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        // Sends one vertical wheel movement to the field; a positive deltaY is up.
        void wheel (float deltaY, bool shift)
        {
            // The braces zero the other members, so the event has no sideways movement and is
            // neither reversed, smooth nor inertial.
            juce::MouseWheelDetails details {};
            details.deltaY = deltaY;
            controls->getTempoField().mouseWheelMove (mouseEvent (shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys()), details);
        }

        // The order of these three members matters: they are built downwards and destroyed
        // upwards. The fake services are in place before the rig and the strip are made, and the
        // strip goes first, while the play head and tracker it refers to still exist.
        TestHelpers::ScopedFakeUiServices ui;
        TrackerRig rig;
        std::unique_ptr<StandaloneTempoControls> controls;
    };

    // A light counts as lit when its lower half is opaque: unlit ones are
    // drawn at about a fifth of full alpha over nothing.
    std::vector<bool> litLights (StandaloneTempoControls& controls)
    {
        // Renders the strip by itself, with nothing behind it, so that the alpha of a pixel tells
        // how strongly a light was drawn.
        const auto image = Rendering::renderComponent (controls);
        auto& lights = controls.getBeatLights();
        std::vector<bool> lit;

        for (int i = 0; i < 4; ++i)
        {
            // The light's bounds are relative to the lights component, while the image covers the
            // whole strip, so the component's position is added.
            const auto light = lights.getLightBounds (i) + lights.getPosition().toFloat();
            // The threshold of 200 out of 255 leaves a wide margin: a fifth of full alpha is only
            // about 51.
            lit.push_back (image.getPixelAt ((int) light.getCentreX(), (int) light.getY() + 6).getAlpha() > 200);
        }

        return lit;
    }

    // The expected result of litLights with a single light on. The beat counts from 0, so onlyLit
    // (1) means the second light; it must be 0 to 3, as the index is not checked.
    std::vector<bool> onlyLit (int beat)
    {
        std::vector<bool> lit (4, false);
        lit[(size_t) beat] = true;
        return lit;
    }

    // The first click onset at or after from: a click's first sample is
    // sin 0, its second is not.
    juce::int64 nextClickOnset (const std::vector<float>& samples, juce::int64 from)
    {
        // Silence is skipped because each zero in it is followed by another zero. The loop ends
        // one sample early, as each step also reads the sample after i, so a click that starts on
        // the very last sample is not found.
        for (auto i = from; i + 1 < (juce::int64) samples.size(); ++i)
            if (samples[(size_t) i] == 0.0f && samples[(size_t) i + 1] != 0.0f)
                return i;
        // No onset found; -1 can never equal an expected sample position.
        return -1;
    }
}

// Return either commits a number, limited to 20 to 300 and rounded to one decimal, or puts the
// current tempo back. For example 128.75 becomes 128.8, 999 becomes 300.0, and "1.2.3" is no
// number and leaves 133.3.
TEST (TempoControls, TheFieldsTextIsClampedRoundedOrRejectedOnReturn)
{
    struct Case { const char* text; double expected; };
    const Case cases[] = {
        { "128.75", 128.8 },
        { "128.74", 128.7 },
        { "0", 133.3 },      // rejected: the current tempo comes back
        { "1.2.3", 133.3 },
        { ".", 133.3 },
        { "", 133.3 },
        { "0.05", 20.0 },    // above 0, so clamped
        { "5", 20.0 },
        { "999", 300.0 },
        { "abc77", 77.0 },   // the field takes only digits and points
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Strip strip;
        // 133.3 is neither the default of 120 nor an end of the range, so a rejected text that
        // fell back to one of those would show up here.
        strip.controls->setTempo (133.3, false);
        strip.type (c.text);
        EXPECT_DOUBLE_EQ (strip.rig.playHead.getBpm(), c.expected);
        // The field has to show the tempo that was taken, not what was typed: after "5" it reads
        // "20.0".
        EXPECT_EQ (strip.controls->getTempoField().getText(), juce::String (c.expected, 1));
    }
}

TEST (TempoControls, LosingTheFocusCommitsTheFieldsText)
{
    Strip strip;
    auto& field = strip.controls->getTempoField();
    field.selectAll();
    field.insertTextAtCaret ("88.88");
    // Typing alone changes nothing: the play head keeps its 120 until the text is committed.
    EXPECT_DOUBLE_EQ (strip.rig.playHead.getBpm(), 120.0);

    // The handler is called directly, so the field need not have had the focus. The commit rounds
    // as Return does, 88.88 to 88.9.
    field.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_DOUBLE_EQ (strip.rig.playHead.getBpm(), 88.9);
    EXPECT_EQ (field.getText(), "88.9");
}

// A step is 1 BPM, or 0.1 with Shift, and the result is held within 20 to 300: 299.95 plus 1 would
// be 300.95 and ends at 300.
TEST (TempoControls, TheWheelAndArrowKeyHandlersStepTheTempoWithinItsRange)
{
    enum Input { wheelUp, wheelDown, keyUp, keyDown };
    struct Case { double start; Input input; bool shift; double expected; };
    const Case cases[] = {
        { 120.0, wheelUp, false, 121.0 },
        { 120.0, wheelDown, false, 119.0 },
        { 120.0, wheelUp, true, 120.1 },
        { 120.0, wheelDown, true, 119.9 },
        { 300.0, wheelUp, true, 300.0 },
        { 299.95, wheelUp, false, 300.0 },
        { 20.0, wheelDown, false, 20.0 },
        { 120.0, keyUp, false, 121.0 },
        { 120.0, keyDown, true, 119.9 },
        { 300.0, keyUp, false, 300.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " input " + juce::String ((int) c.input) + (c.shift ? " with Shift" : ""));
        Strip strip;
        // Set on the play head and not through the strip, so the step has to start from the play
        // head's tempo: going up from 300 must stay at 300, whatever the field showed before.
        strip.rig.playHead.setBpm (c.start);
        auto& field = strip.controls->getTempoField();
        const auto mods = c.shift ? juce::ModifierKeys::shiftModifier : 0;

        switch (c.input)
        {
            // The two wheel cases use different amounts, 1.0 and -0.5, yet both expect a whole
            // step: only the direction counts, not how far the wheel turned.
            case wheelUp:   strip.wheel (1.0f, c.shift); break;
            case wheelDown: strip.wheel (-0.5f, c.shift); break;
            // The handler must return true, which tells JUCE that the key was used; otherwise it
            // would be offered to other components as well.
            case keyUp:     EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::upKey, mods, 0))); break;
            case keyDown:   EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::downKey, mods, 0))); break;
        }

        // Compared with a tolerance, because 0.1 has no exact binary form and adding it may miss
        // the expected value by a rounding error.
        EXPECT_NEAR (strip.rig.playHead.getBpm(), c.expected, 1.0e-9);
        EXPECT_EQ (field.getText(), juce::String (c.expected, 1));
    }
}

TEST (TempoControls, TapTempoAveragesTheRecentIntervals)
{
    // Milliseconds before each tap; the first tap's is ignored.
    struct Case { const char* name; std::vector<int> gaps; double expected; };
    // The tempo is 60000 divided by the mean of the counted intervals. In the 2 s case (500 +
    // 2000) / 2 is 1250 ms, which gives 48 BPM. Six taps span five intervals, so the three gaps of
    // 1000 ms have dropped out and 500 ms gives 120. If the 150 ms interval counted, the mean of
    // 500, 150 and 500 would be about 383 ms, or 157 BPM.
    const Case cases[] = {
        { "500 ms taps", { 0, 500, 500, 500 }, 120.0 },
        { "one tap changes nothing", { 0 }, 100.0 },
        { "a tap after more than 2 s starts a new series", { 0, 500, 2001 }, 120.0 },
        { "the new series counts from its first tap", { 0, 1000, 2500, 400 }, 150.0 },
        { "2 s exactly still continues the series", { 0, 500, 2000 }, 48.0 },
        { "only the last 6 taps count", { 0, 1000, 1000, 1000, 500, 500, 500, 500, 500 }, 120.0 },
        { "a 150 ms interval is ignored", { 0, 500, 150, 500 }, 120.0 },
        { "200 ms counts", { 0, 200 }, 300.0 },
        { "199 ms alone changes nothing", { 0, 199 }, 100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Strip strip;
        // Starts at 100, a tempo that none of the counted intervals gives, so the cases that
        // expect 100 prove that the taps changed nothing.
        strip.controls->setTempo (100.0, false);

        for (auto gap : c.gaps)
        {
            // The clock moves before the tap, so each gap is the time since the previous tap. No
            // real time passes, which lets the limits at 199, 200, 2000 and 2001 ms be tested
            // exactly.
            strip.ui.clock.advance (gap);
            strip.controls->getTapButton().onClick();
        }

        EXPECT_NEAR (strip.rig.playHead.getBpm(), c.expected, 1.0e-9);
    }
}

TEST (TempoControlsOnScreen, MetronomeCyclesItsModesAndKeepsTheChoice)
{
    struct Step { int mode; const char* tooltip; bool active; juce::Colour colour; };
    // The order of the clicks from Off, ending at Off again. On and Record Only are told apart by
    // different means: On by the filled button with the default colour, Record Only by the red
    // colour without the fill.
    const Step steps[] = {
        { Tracker::metronomeOn, "Metronome: On", true, ButtonStyling::defaultButtonColour() },
        { Tracker::metronomeRecordOnly, "Metronome: Record Only", false, ButtonStyling::activeRedColour() },
        { Tracker::metronomeOff, "Metronome: Off", false, ButtonStyling::defaultButtonColour() },
    };

    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    Strip strip;
    strip.showOnScreen();
    auto& button = strip.controls->getMetronomeButton();
    EXPECT_EQ (button.getTooltip(), "Metronome: Off");

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.tooltip);
        RealInput::clickOn (button, 1);
        EXPECT_EQ (strip.rig.tracker.metronomeMode.load(), step.mode);
        EXPECT_EQ (button.getTooltip(), step.tooltip);
        EXPECT_EQ (strip.controls->getMetronomeButtonColour(), step.colour);
        // Each click stores the mode at once, so the choice does not depend on an orderly exit.
        EXPECT_EQ (loadSettings().getMetronomeMode(), step.mode);

        // The active state shows in the button's fill: the accent blue.
        const auto image = Rendering::renderComponent (button);
        const auto centre = image.getPixelAt (4, image.getHeight() / 2);
        EXPECT_EQ (centre == ButtonStyling::accentBlueColour(), step.active);
    }

    // A restart reads the stored mode.
    RealInput::clickOn (button, 1);
    // The click has just stored On. Switching the tracker off directly leaves the store as it was,
    // so only the new strip's constructor, reading the store, can turn the metronome on again.
    strip.rig.tracker.metronomeMode = Tracker::metronomeOff;
    StandaloneTempoControls restarted (&strip.rig.processor, strip.rig.playHead, strip.rig.tracker);
    EXPECT_EQ (strip.rig.tracker.metronomeMode.load(), Tracker::metronomeOn);
    EXPECT_EQ (restarted.getMetronomeButton().getTooltip(), "Metronome: On");
}

TEST (TempoControls, SetAsDefaultChangesTheResetTempoAtOnce)
{
    Strip strip;
    auto& field = strip.controls->getTempoField();
    EXPECT_EQ (strip.controls->getResetButton().getTooltip(), "Reset tempo to 120.0.");

    // The menu is filled but never shown. Walking through it to the end leaves the last entry in
    // lastItem and lastId, so the test also fixes that Set as Default comes after the field's
    // other entries.
    juce::PopupMenu menu;
    field.addPopupMenuItems (menu, nullptr);
    juce::String lastItem;
    int lastId = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        lastItem = it.getItem().text;
        lastId = it.getItem().itemID;
    }
    EXPECT_EQ (lastItem, "Set as Default");
    EXPECT_EQ (lastId, StandaloneTempoControls::setAsDefaultMenuItem);

    strip.controls->setTempo (97.25, false);
    // The choice is made through the same call a picked menu entry leads to. The default is kept
    // with one decimal, 97.25 as 97.3, alike in the tooltip, the strip and the store.
    field.performPopupMenuAction (StandaloneTempoControls::setAsDefaultMenuItem);
    EXPECT_EQ (strip.controls->getResetButton().getTooltip(), "Reset tempo to 97.3.");
    EXPECT_DOUBLE_EQ (strip.controls->getDefaultTempo(), 97.3);
    EXPECT_DOUBLE_EQ (loadSettings().getDefaultTempoBpm(), 97.3);

    // The reset button and a double-click both return to it; so does a restart.
    strip.controls->setTempo (150.0, false);
    strip.controls->getResetButton().onClick();
    EXPECT_DOUBLE_EQ (strip.rig.playHead.getBpm(), 97.3);

    // Moves the tempo away from the default on the play head alone, so the 97.3 checked below can
    // only come from the new strip applying the stored default.
    strip.rig.playHead.setBpm (150.0);
    StandaloneTempoControls restarted (&strip.rig.processor, strip.rig.playHead, strip.rig.tracker);
    EXPECT_DOUBLE_EQ (strip.rig.playHead.getBpm(), 97.3);
    EXPECT_EQ (restarted.getResetButton().getTooltip(), "Reset tempo to 97.3.");
}

TEST (TempoControls, ArmingArmsTheTrackerWithTheStoredCountInAndMode)
{
    struct Case { bool midi; int countIn; int state; const char* tooltip; };
    // The count-in decides how the tracker starts: with 2 stored it counts in, with 0 it starts at
    // once, and for MIDI with 9 it waits for a note.
    const Case cases[] = {
        { false, 2, Tracker::countingIn, "Cancel Audio Recording" },
        { false, 0, Tracker::startNow, "Cancel Audio Recording" },
        { true, 9, Tracker::waitingForNote, "Cancel MIDI Recording" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooltip + juce::String (" count-in ") + juce::String (c.countIn));
        Strip strip;
        // Stored after the strip was built, so the setting has to be read when the button is
        // pressed, not kept from the constructor.
        loadSettings().setRecordingCountInMode (c.countIn);
        strip.rig.processor.getMidiRecorder().setMidiModeSelected (c.midi);
        // No message loop runs in this test, so the refresh that would notice the changed recorder
        // mode is called by hand.
        strip.controls->updateRecordButton();   // the 5 Hz refresh
        auto& button = strip.controls->getRecordButton();
        EXPECT_EQ (button.getTooltip(), juce::String (c.midi ? "Start MIDI Recording" : "Start Audio Recording") + rightClickHint);
        EXPECT_TRUE (button.isEnabled());

        button.onClick();

        EXPECT_EQ (strip.rig.tracker.getRecordState(), c.state);
        // Exactly one recorder may be armed, the one for the selected mode; this line and the next
        // check both sides.
        EXPECT_EQ (strip.rig.processor.getMidiRecorder().isMidiRecordingArmed(), c.midi);
        EXPECT_EQ (strip.rig.processor.getAudioRecorder().isAudioRecordingArmed(), ! c.midi);
        EXPECT_EQ (button.getTooltip(), c.tooltip + rightClickHint);
        EXPECT_EQ (strip.controls->getRecordButtonColour(), StandaloneTempoControls::armedOrangeColour());
        EXPECT_TRUE (strip.ui.notices.shown.empty());

        // The tracker arms for the kind that was armed.
        if (c.midi)
            strip.rig.run (juce::MidiBuffer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
        else
            strip.rig.runUntilState (Tracker::recording, 1000);
        // The armed state has to lead to a recording in its own way: for MIDI one block with a
        // note-on is enough, for audio the count-in, if there is one, must first run out.
        EXPECT_EQ (strip.rig.tracker.getRecordState(), Tracker::recording);

        // The button now acts as stop, so the recording has ended before the strip and its rig are
        // destroyed.
        strip.controls->getRecordButton().onClick();
    }
}

TEST (TempoControls, AFailedArmShowsTheRecordersTextAndLeavesTheTrackerIdle)
{
    struct Case { bool midi; const char* title; const char* textStart; };
    const Case cases[] = {
        { false, "Audio Recording Failed", "The Recordings folder could not be created" },
        { true, "MIDI Recording Failed", "Select at least one MIDI source to record." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        Strip strip;
        auto& midi = strip.rig.processor.getMidiRecorder();
        midi.setMidiModeSelected (c.midi);

        // Each recorder is made to fail by its own cause. For MIDI no source is left to record;
        // for audio a plain file takes the name of the Recordings folder, so the folder cannot be
        // created.
        if (c.midi)
            midi.setMidiSourceFlags (false, false, false);
        else
            ASSERT_TRUE (strip.rig.moduleFolder.get().getChildFile ("Recordings").replaceWithText ("a file, not a folder"));

        strip.controls->getRecordButton().onClick();

        // Has to stop the test when it fails: taking the front of an empty list below would be
        // undefined.
        ASSERT_EQ (strip.ui.notices.shown.size(), 1u);
        const auto& notice = strip.ui.notices.shown.front();
        EXPECT_EQ (notice.title, c.title);
        EXPECT_TRUE (notice.text.startsWith (c.textStart)) << notice.text;
        EXPECT_EQ (notice.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (notice.parent, strip.controls.get());
        // A tracker left armed after the failure would count in and then record with no recorder
        // behind it, so it must be idle and the button back to its start look.
        EXPECT_EQ (strip.rig.tracker.getRecordState(), Tracker::idle);
        EXPECT_EQ (strip.controls->getRecordButtonColour(), ButtonStyling::defaultButtonColour());
        EXPECT_TRUE (strip.controls->getRecordButton().getTooltip().startsWith ("Start "));
    }
}

TEST (TempoControls, TogglingWhileArmedCancelsACountInAndStopsACapture)
{
    struct Case { int countIn; bool capture; const char* status; const char* tooltipWhileArmed; };
    const Case cases[] = {
        { 1, false, "Recording cancelled", "Cancel Audio Recording" },
        { 0, true, "Recording stopped", "Stop Audio Recording" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        Strip strip;
        loadSettings().setRecordingCountInMode (c.countIn);
        auto& recorder = strip.rig.processor.getAudioRecorder();
        auto& button = strip.controls->getRecordButton();

        button.onClick();
        // With no count-in the capture starts within a few blocks. With a count-in of 1, a single
        // block of 10 ms leaves the tracker still counting, so nothing is being captured yet.
        if (c.capture)
            ASSERT_TRUE (strip.rig.runUntilState (Tracker::recording, 100));
        else
            strip.rig.run();

        // The change from armed to capturing happens while blocks run, not in a click, so the
        // button learns of it only by this refresh.
        strip.controls->updateRecordButton();
        EXPECT_EQ (recorder.isAudioCapturing(), c.capture);
        EXPECT_EQ (button.getTooltip(), c.tooltipWhileArmed + rightClickHint);
        EXPECT_EQ (strip.controls->getRecordButtonColour(),
                   c.capture ? ButtonStyling::activeRedColour() : StandaloneTempoControls::armedOrangeColour());

        button.onClick();

        EXPECT_FALSE (recorder.isAudioRecordingArmed());
        // The same button press ends both cases; the status text shows whether something had been
        // captured (stopped) or not (cancelled).
        EXPECT_EQ (recorder.getAudioRecordingStatus().statusText, c.status);
        EXPECT_EQ (strip.rig.tracker.getRecordState(), Tracker::idle);
        EXPECT_EQ (button.getTooltip(), "Start Audio Recording" + rightClickHint);
        EXPECT_EQ (strip.controls->getRecordButtonColour(), ButtonStyling::defaultButtonColour());
    }
}

TEST (TempoControls, TheRecordButtonFollowsARecordingStoppedElsewhere)
{
    Strip strip;
    loadSettings().setRecordingCountInMode (1);
    strip.controls->getRecordButton().onClick();
    ASSERT_EQ (strip.rig.tracker.getRecordState(), Tracker::countingIn);

    // The Recording view stops it: the tracker's count-in goes with it.
    strip.rig.processor.getAudioRecorder().stopAudioRecording ("Recording stopped");
    // The recorder was stopped without telling the tracker. This refresh finds the two out of step
    // and takes the tracker back to idle; otherwise the count-in would run on into a recording
    // that nobody captures.
    strip.controls->updateRecordButton();
    EXPECT_EQ (strip.rig.tracker.getRecordState(), Tracker::idle);
    EXPECT_EQ (strip.controls->getRecordButton().getTooltip(), "Start Audio Recording" + rightClickHint);
}

TEST (TempoControls, RecordingNeedsAProcessorAndARunningDevice)
{
    {
        // This part has its own block, so its fake services are gone again before the Strip below
        // makes another set.
        TestHelpers::ScopedFakeUiServices ui;
        StandalonePlayHead playHead;
        StandaloneMidiOutput output { std::make_unique<TestHelpers::FakeMidiOutputBackend> (std::make_shared<TestHelpers::FakeMidiOutputBackend::Log>()) };
        Tracker tracker (playHead, output);
        StandaloneTempoControls controls (nullptr, playHead, tracker);

        EXPECT_FALSE (controls.getRecordButton().isEnabled());
        EXPECT_EQ (controls.getRecordButton().getTooltip(), "Recording unavailable");
        // Called directly, past the disabled button: with no processor it must do nothing at all,
        // neither arm the tracker nor show a notice.
        controls.toggleRecording();
        EXPECT_EQ (tracker.getRecordState(), Tracker::idle);
        EXPECT_TRUE (ui.notices.shown.empty());
    }

    // No device rate: nothing to start, so the button is off.
    Strip strip;
    strip.rig.processor.releaseResources();
    // A rate of 0 is how the recorder sees that no device is running. The processor itself is
    // still there, so this is a different reason for the disabled button than the one above.
    strip.rig.processor.getAudioRecorder().prepareAudioRecorder (0.0, 0);
    strip.controls->updateRecordButton();
    EXPECT_FALSE (strip.controls->getRecordButton().isEnabled());
}

TEST (TempoControls, ATempoChangeWhileRunningKeepsTheBeatAndMovesTheNextClick)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    Strip strip (rate, block);
    strip.controls->getMetronomeButton().onClick();   // on, clicking while idle
    ASSERT_EQ (strip.rig.tracker.metronomeMode.load(), Tracker::metronomeOn);

    // 0.6 s at 120 BPM: beat 1, a fifth of the way through.
    for (int i = 0; i < 60; ++i)
        strip.rig.run();
    // 60 blocks of 480 are 28800 samples, and a beat at 120 BPM lasts 24000, so the play head
    // stands at beat 1.2.
    EXPECT_EQ (litLights (*strip.controls), onlyLit (1));

    const auto changedAt = strip.rig.samplesRun();
    // The position in beats must survive the change. Working it out again from the samples alone
    // would give 28800 / 32000, or beat 0.9, and the lights would jump back to the first one.
    strip.controls->setTempo (90.0, true);

    // The lights stay on beat 1; the rest of it (0.8 beat) lasts 0.8 x
    // 32000 samples at the new tempo, and the next click comes then.
    EXPECT_EQ (litLights (*strip.controls), onlyLit (1));
    const auto expectedOnset = changedAt + 25600;

    // Runs at least one block past the expected onset, because finding an onset also needs the
    // sample after it, and so that the lights have reached beat 2.
    while (strip.rig.samplesRun() < expectedOnset + block)
        strip.rig.run();

    // The search starts at the change, so the clicks of the old tempo before it are not found.
    // 28800 + 25600 puts the next one at sample 54400.
    EXPECT_EQ (nextClickOnset (strip.rig.left, changedAt), expectedOnset);
    EXPECT_EQ (litLights (*strip.controls), onlyLit (2));
}

TEST (TempoControls, TheStripLaysOutItsControlsFromTheRight)
{
    Strip strip;
    auto& c = *strip.controls;
    // Measured from the right edge: the strip is 252 wide and the record button ends at 250, which
    // leaves a margin of 2. Tap ends at 218 and the metronome at 186, each 2 before its neighbour.
    EXPECT_EQ (c.getRecordButton().getBounds(), juce::Rectangle<int> (220, 1, 30, 29));
    EXPECT_EQ (c.getTapButton().getBounds(), juce::Rectangle<int> (188, 1, 30, 29));
    EXPECT_EQ (c.getMetronomeButton().getBounds(), juce::Rectangle<int> (156, 1, 30, 29));
    EXPECT_EQ (c.getResetButton().getBounds(), juce::Rectangle<int> (125, 1, 30, 29));
    EXPECT_EQ (c.getTempoField().getBounds(), juce::Rectangle<int> (69, 5, 53, 22));
    EXPECT_EQ (c.getBeatLights().getBounds(), juce::Rectangle<int> (2, 0, 64, 32));

    // Narrower than its parts: each takes what is left, none goes negative.
    c.setSize (80, 32);
    for (auto* child : c.getChildren())
        EXPECT_GE (child->getWidth(), 0);
    // The space is given out from the right, so the record button keeps its full 30 while the
    // reset button, further left, has nothing left at a width of 80.
    EXPECT_EQ (c.getRecordButton().getWidth(), 30);
    EXPECT_EQ (c.getResetButton().getWidth(), 0);

    // The lights and the field as the user sees them; an armed recording
    // shows in the record button.
    c.setSize (StandaloneTempoControls::stripWidth, StandaloneTempoControls::stripHeight);
    // Arms a recording only for its colour: the button has to be drawn in the armed orange when
    // the picture is taken.
    strip.controls->getRecordButton().onClick();

    // Over the menu row's colour, as the menu bar shows it.
    struct MenuRow final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e2430)); }
    } row;
    row.setSize (c.getWidth(), c.getHeight());
    // The strip keeps its position at the row's top left corner, so its children's coordinates can
    // be used directly as pixels of the image. Adding it does not hand over ownership.
    row.addAndMakeVisible (c);
    const auto image = Rendering::renderComponent (row);
    // The strip belongs to the fixture and outlives the row, so it is taken out again before the
    // row is destroyed.
    row.removeChildComponent (&c);
    EXPECT_EQ (image.getWidth(), 252);
    EXPECT_EQ (image.getHeight(), 32);
    EXPECT_EQ (image.getPixelAt (c.getTempoField().getX() + 3, 16), juce::Colour (0xff151b24));
    EXPECT_EQ (image.getPixelAt (c.getRecordButton().getX() + 4, 16), StandaloneTempoControls::armedOrangeColour());
    Rendering::keepPicture (image, "tempo-controls-strip.png");
}

// One pass over the strip's controls with the real pointer and keys, each
// checked by the play head, the tracker, the recorders or the store.
TEST (TempoControlsOnScreen, EachControlOfTheStripDoesItsOwnJob)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    Strip strip;
    auto& core = strip.rig.processor.getPluginCore();
    TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (FakePluginInstance::Options {}));
    // A count-in keeps the tracker in countingIn after arming. No blocks are run in this test, so
    // it stays there until the button is clicked again.
    loadSettings().setRecordingCountInMode (1);
    strip.showOnScreen();
    auto& c = *strip.controls;
    auto& field = c.getTempoField();
    auto& recorder = strip.rig.processor.getAudioRecorder();
    const auto bpm = [&strip] { return strip.rig.playHead.getBpm(); };
    int viewToggles = 0;

    // A preset's tempo, through the menu extension, is no edit of the user's.
    c.setTempo (140.0, false);
    // Comes after the set-up and before the first row, so that the modified flag found there can
    // only come from the typed tempo.
    core.clearSessionModified();

    const auto rightClickRecordButton = [&c]
    {
        RealInput::clickOn (c.getRecordButton(), 3);
        RealInput::settle (100);
    };

    struct Row
    {
        const char* control;
        std::function<void()> input;
        std::function<void()> check;
    };

    // The rows run in this order and build on each other: 128.8, then 129.8, 129.7, 130.7 and
    // 130.6. Some also need the pointer position or the focus left by the row before, so a row
    // cannot be moved or removed alone.
    const std::vector<Row> rows {
        { "typing a tempo and Return", [&]
          {
              RealInput::clickOn (field, 1);
              // Selects the old text, so that the typed digits replace it and are not added to it.
              RealInput::tapKey ("a", { "Control_L" });
              for (auto* key : { "1", "2", "8", "period", "7", "5", "Return" })
                  RealInput::tapKey (key);
              RealInput::settle (100);
          },
          [&]
          {
              EXPECT_DOUBLE_EQ (bpm(), 128.8);
              EXPECT_EQ (field.getText(), "128.8");
              EXPECT_TRUE (core.isSessionModified()) << "the user's edit";
          } },
        { "the wheel up", [&]
          {
              // The wheel goes to whatever lies under the pointer. The next row turns it again
              // without moving there, and so relies on this position.
              RealInput::moveTo (field.getScreenBounds().getCentre());
              RealInput::turnWheel (true);
              RealInput::settle (60);
          },
          [&] { EXPECT_NEAR (bpm(), 129.8, 1.0e-9); } },
        { "Shift and the wheel down", [&] { RealInput::turnWheel (false, { "Shift_L" }); RealInput::settle (60); },
          [&] { EXPECT_NEAR (bpm(), 129.7, 1.0e-9); } },
        { "the Up arrow", [&]
          {
              RealInput::clickOn (field, 1); // Return gave the focus away
              RealInput::tapKey ("Up");
              RealInput::settle (60);
          },
          [&] { EXPECT_NEAR (bpm(), 130.7, 1.0e-9); } },
        { "Shift and the Down arrow", [&] { RealInput::tapKey ("Down", { "Shift_L" }); RealInput::settle (60); },
          [&]
          {
              EXPECT_NEAR (bpm(), 130.6, 1.0e-9);
              EXPECT_EQ (field.getText(), "130.6");
          } },
        { "a double-click on the field", [&]
          {
              RealInput::moveTo (field.getScreenBounds().getCentre());
              RealInput::settle (30);
              // No settling between the two clicks: they must follow each other quickly to count
              // as one double-click.
              for (int i = 0; i < 2; ++i)
              {
                  RealInput::press (1);
                  RealInput::release (1);
              }
              RealInput::settle (100);
          },
          [&] { EXPECT_DOUBLE_EQ (bpm(), 120.0) << "the default tempo"; } },
        { "the field's menu: Set as Default", [&]
          {
              // Gives the menu a tempo other than the default to store. It opens through the
              // message queue after the click, so it is waited for before an entry is picked.
              c.setTempo (97.25, false);
              RealInput::clickOn (field, 3);
              ASSERT_NE (RealMenus::waitForOpen(), nullptr);
              ASSERT_TRUE (RealMenus::pick ("Set as Default"));
          },
          [&]
          {
              EXPECT_DOUBLE_EQ (loadSettings().getDefaultTempoBpm(), 97.3);
              EXPECT_EQ (c.getResetButton().getTooltip(), "Reset tempo to 97.3.");
          } },
        { "the reset button", [&]
          {
              // Moves away from 97.3 first; otherwise a reset that did nothing would pass.
              c.setTempo (150.0, false);
              RealInput::clickOn (c.getResetButton(), 1);
          },
          [&] { EXPECT_DOUBLE_EQ (bpm(), 97.3); } },
        { "three taps 500 ms apart", [&]
          {
              for (int i = 0; i < 3; ++i)
              {
                  // Only the fake clock sets the intervals, so the real time the clicks take does
                  // not matter. Three taps give two intervals of 500 ms, hence 120 BPM.
                  strip.ui.clock.advance (500);
                  RealInput::clickOn (c.getTapButton(), 1);
              }
          },
          [&] { EXPECT_DOUBLE_EQ (bpm(), 120.0); } },
        { "the record button arms", [&] { RealInput::clickOn (c.getRecordButton(), 1); },
          [&]
          {
              EXPECT_EQ (strip.rig.tracker.getRecordState(), Tracker::countingIn);
              EXPECT_TRUE (recorder.isAudioRecordingArmed());
              EXPECT_EQ (c.getRecordButton().getTooltip(), "Cancel Audio Recording" + rightClickHint);
          } },
        { "the record button again cancels", [&] { RealInput::clickOn (c.getRecordButton(), 1); },
          [&]
          {
              EXPECT_EQ (strip.rig.tracker.getRecordState(), Tracker::idle);
              EXPECT_FALSE (recorder.isAudioRecordingArmed());
              EXPECT_EQ (recorder.getAudioRecordingStatus().statusText, "Recording cancelled");
          } },
        { "a right-click on the record button with no view to toggle", rightClickRecordButton,
          [&] { EXPECT_FALSE (recorder.isAudioRecordingArmed()); } },
        { "a right-click on the record button toggles the view", [&]
          {
              // Set only now: the row before has shown that a right-click without this callback is
              // harmless and does not arm a recording.
              c.setOnToggleRecordingView ([&viewToggles] { ++viewToggles; });
              rightClickRecordButton();
          },
          [&]
          {
              EXPECT_EQ (viewToggles, 1);
              EXPECT_FALSE (recorder.isAudioRecordingArmed()) << "and records nothing";
          } },
    };

    // Nothing done so far counts as an edit by the user; the first row then has to set the flag.
    EXPECT_FALSE (core.isSessionModified());
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        row.input();
        row.check();
    }
}

// The lights follow the play head 30 times a second, but a light whose
// colours stay is not repainted: with the clock standing none is, within a
// beat only the fading light is, and at the next beat the two that swap.
TEST (TempoControls, ABeatLightIsRepaintedOnlyWhenItsColoursChange)
{
    Strip strip;
    auto& lights = strip.controls->getBeatLights();
    // Installed before anything is rendered, so that all repaints asked for from here on are
    // recorded.
    auto& repaints = RepaintRecorder::install (lights);
    const auto samplesPerBeat = (juce::int64) strip.rig.playHead.getBeatGrid().samplesPerBeat;
    ASSERT_GT (samplesPerBeat, 0);

    // Draws the strip in its present state and then forgets the areas recorded so far, so that the
    // next check sees only what changed afterwards.
    const auto painted = [&]
    {
        Rendering::renderComponent (*strip.controls);
        repaints.areas.clear();
    };

    const auto repainted = [&]
    {
        std::vector<bool> touched;
        // The bounds are widened by one pixel and rounded outwards to whole pixels, so a repaint
        // that only touches a light's soft edge counts too.
        for (int i = 0; i < 4; ++i)
            touched.push_back (repaints.anyTouches (lights.getLightBounds (i).expanded (1.0f).getSmallestIntegerContainer()));
        return touched;
    };

    painted();
    EXPECT_FALSE (repaints.waitForRepaint (400)) << "standing lights were repainted";

    // A quarter of the way into beat 0: only the first light has changed its fading colour, and no
    // other light may be drawn again.
    strip.rig.playHead.advance (samplesPerBeat / 4);
    ASSERT_TRUE (repaints.waitForRepaint (3000)) << "the fading light was not drawn";
    EXPECT_EQ (repainted(), std::vector<bool> ({ true, false, false, false }));

    painted();
    // One whole beat further, at 1.25 beats, the first light goes out and the second comes on. The
    // other two have not changed and must not be touched.
    strip.rig.playHead.advance (samplesPerBeat);
    ASSERT_TRUE (repaints.waitForRepaint (3000)) << "the next beat was not drawn";
    // The wait above returns once a repaint is seen. Dispatching a little longer also collects one
    // that arrives separately for the other light, as well as any that should not come.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (repainted(), std::vector<bool> ({ true, true, false, false }));
}
