// The Recording view with recorders whose state the test sets, a temporary
// Recordings folder and HOME, and the interface's prompts in the test's hands.
// Last, the view in the real main view over the processor's own recorders,
// driven by the X server.
#include "support/FakeUiServices.h"
#include "support/FakeXdgOpen.h"
#include "support/OnScreenEditorFixture.h"
#include "support/RealMenus.h"
#include "support/RecordingDesktopOpener.h"
#include "support/RecordingTestTools.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/ScopedModuleFolder.h"
#include "support/ScriptedNoReplaceRename.h"
#include "support/TestHelpers.h"

#include "engine/AudioRecordingController.h"
#include "engine/DebugLog.h"
#include "engine/SettingsStore.h"
#include "platform/DesktopTrash.h"
#include "tools/RecordingView.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
    // Stands in for both recorders behind the view's interface. A test writes the status fields
    // directly and then calls updateStatus(), since the fake tells the view nothing by itself. In
    // the other direction the two setters store what the view hands over, so a test can read the
    // chosen mode and sources back.
    struct FakeRecorders final : RecordingView::Recorders
    {
        AudioRecordingStatus audio;
        MidiRecordingStatus midi;
        juce::File folder;
        bool midiMode = false;
        MidiRecordingController::SourceFlags flags;

        AudioRecordingStatus getAudioRecordingStatus() const override { return audio; }
        // The armed answer comes from the same struct as the status, here and for MIDI below, so a
        // test sets one field and both ways of asking agree.
        bool isAudioRecordingArmed() const override                   { return audio.armed; }
        juce::File getRecordingsFolder() const override               { return folder; }
        MidiRecordingStatus getMidiRecordingStatus() const override   { return midi; }
        bool isMidiRecordingArmed() const override                    { return midi.armed; }
        bool isMidiModeSelected() const override                      { return midiMode; }
        void setMidiModeSelected (bool selected) override             { midiMode = selected; }
        // The three booleans fill SourceFlags in its member order: notes, controllers, hosted
        // output. Swapping two of them would still compile, as they share a type.
        void setMidiSourceFlags (bool n, bool c, bool h) override     { flags = { n, c, h }; }
        MidiRecordingController::SourceFlags getMidiSourceFlags() const override { return flags; }
    };

    // HOME pointed at a temporary folder, with no XDG data folder of its own.
    class ScopedHome
    {
    public:
        // The old values are saved before either variable is changed. A variable that was not set
        // gets no entry in saved, which is how the destructor tells "unset" from "set to
        // something". The folder member exists before this body runs, so its path can be used
        // here.
        ScopedHome()
        {
            for (auto* name : { "HOME", "XDG_DATA_HOME" })
                if (auto* value = std::getenv (name))
                    saved.set (name, value);
            ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_DATA_HOME");
        }

        // A variable with no saved entry is removed again instead of being set to an empty string.
        // This body runs before the members are destroyed, so HOME no longer points at the
        // temporary folder when that folder goes.
        ~ScopedHome()
        {
            for (auto* name : { "HOME", "XDG_DATA_HOME" })
                if (saved.containsKey (name))
                    ::setenv (name, saved[name].toRawUTF8(), 1);
                else
                    ::unsetenv (name);
        }

        juce::File get() const { return folder.get(); }

    private:
        TestHelpers::TemporaryFolder folder;
        juce::StringPairArray saved;
    };

    // The order of the members matters. The module folder and HOME are in place before the
    // settings store is made, and the view comes last because it works on recorders and settings
    // by reference: members are destroyed in reverse order, so the view goes while both still
    // exist.
    struct Fixture
    {
        TestHelpers::ScopedModuleFolder module; // the settings file
        TestHelpers::ScopedFakeUiServices services;
        ScopedHome home;
        TestHelpers::TemporaryFolder recordings;
        FakeRecorders recorders;
        SettingsStore settings;
        std::unique_ptr<RecordingView> view;

        // The mode is stored before makeView() because the view takes its mode from the settings
        // when it is made. Setting it afterwards would leave a MIDI test with an audio page.
        explicit Fixture (bool midi = false)
        {
            recorders.folder = recordings.get().getChildFile ("Recordings");
            recorders.folder.createDirectory();
            recorders.audio.statusText = recorders.midi.statusText = "Ready";
            settings.setMidiRecordingModeSelected (midi);
            makeView();
        }

        void makeView()
        {
            view = std::make_unique<RecordingView> (recorders, settings);
            view->setSize (900, 420);
        }

        // Ages count back from one fixed moment, noon on 1 January 2024 (the month is zero-based),
        // so a larger ageSeconds means an older file and equal ages give exact ties. The time is
        // set after the text because writing updates it. The view is not told; a test that needs
        // the file listed calls rescanRecordings().
        juce::File addRecording (const juce::String& name, const juce::String& content = "data", int ageSeconds = 0)
        {
            auto f = recorders.folder.getChildFile (name);
            f.replaceWithText (content);
            f.setLastModificationTime (juce::Time (2024, 0, 1, 12, 0) - juce::RelativeTime::seconds (ageSeconds));
            return f;
        }

        // Looks at the view's direct children only, in their order, and keeps those that are a T
        // or derive from it. The vector may be empty, so a caller that takes front() relies on the
        // view having at least one such child.
        template <typename T>
        std::vector<T*> children() const
        {
            std::vector<T*> found;
            for (auto* c : view->getChildren())
                if (auto* t = dynamic_cast<T*> (c))
                    found.push_back (t);
            return found;
        }

        juce::StringArray labelTexts() const
        {
            juce::StringArray texts;
            for (auto* l : children<juce::Label>())
                texts.add (l->getText());
            return texts;
        }

        // Finds a toggle by its exact button text and gives nullptr when there is none. The tests
        // use the result without a check, so changing a button's text in the view means changing
        // the names here too.
        juce::ToggleButton* toggle (const juce::String& text) const
        {
            for (auto* t : children<juce::ToggleButton>())
                if (t->getButtonText() == text)
                    return t;
            return nullptr;
        }

        RecordingView::RecordingModeSwitch* modeSwitch() const { return children<RecordingView::RecordingModeSwitch>().front(); }
        juce::ComboBox* countIn() const                        { return children<juce::ComboBox>().front(); }

        // Keeps the view's own order, which lets the sorting test compare it directly. The rename
        // test sorts its copy first, because there only the set of names counts.
        juce::StringArray listedNames() const
        {
            juce::StringArray names;
            for (const auto& f : view->getListedFiles())
                names.add (f.getFileName());
            return names;
        }

        // Points into the list of notices, or is nullptr when nothing was shown. Ask again after
        // each action and do not keep the pointer, as a new notice or a clear() can invalidate it.
        const UiServices::Notice* lastNotice() const
        {
            return services.notices.shown.empty() ? nullptr : &services.notices.shown.back();
        }
    };

    // Builds a single, undragged click at the component's origin with the component as both target
    // and originator. Handlers under test can look at the modifiers, such as the right button, but
    // the position means nothing here.
    juce::MouseEvent mouseEventOn (juce::Component& c, juce::ModifierKeys mods = {})
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), {}, juce::Time(), 1, false);
    }

    // Calls the handler directly, with no pointer, no press and no message loop. JUCE's own test
    // for a disabled component is not involved either, so whatever refuses the click has to be in
    // the code that handles it.
    void click (juce::Component& c) { c.mouseUp (mouseEventOn (c)); }

    // One text serves each refused name, also those without a listed character: an empty name,
    // ".." and a name ending in a dot get the same words.
    const juce::String refusedText = "Enter a filename that does not contain any of these characters:\n\n"
                                     "\\  /  :  *  ?  \"  <  >  |";
}

//==============================================================================
TEST (RecordingView, StatusTextsFollowTheSelectedRecorder)
{
    // One recorder state and the exact label texts it must give. An empty warning means that no
    // label may mention a warning at all.
    struct Case
    {
        const char* what;
        bool midi;
        double rate;
        juce::int64 samples;
        double beats;
        int events, dropped;
        const char* time;
        const char* beatsText;
        const char* format;
        const char* warning;
    };

    // Time is samples divided by rate: 44100 * 3723 + 100 samples at 44100 Hz are a little over
    // 3723 s, shown as 01:02:03. Bars have four beats and both numbers start at 1, so 5.0 beats
    // give 002.2. A beat count just under a whole one, 3.9999999999, counts as 4 and gives 002.1.
    // A rate of 0 gives 00:00:00 whatever the sample count, and negative beats stay at 001.1.
    const Case cases[] = {
        { "audio at the start", false, 48000.0, 0, 0.0, 0, 0, "00:00:00", "Beats / Bars: 001.1",
          "WAV  |  Stereo  |  24-bit  |  48000 Hz", "" },
        { "audio after an hour", false, 44100.0, 44100 * 3723 + 100, 5.0, 0, 1, "01:02:03", "Beats / Bars: 002.2",
          "WAV  |  Stereo  |  24-bit  |  44100 Hz",
          "Warning: 1 audio block was dropped because the recording buffer was full." },
        { "audio without a device", false, 0.0, 123456, -2.0, 0, 3, "00:00:00", "Beats / Bars: 001.1",
          "Audio device unavailable",
          "Warning: 3 audio blocks were dropped because the recording buffer was full." },
        { "one MIDI event", true, 1000.0, 61000, 3.9999999999, 1, 1, "00:01:01", "Beats / Bars: 002.1",
          "MIDI  |  Type 1  |  960 PPQ  |  4/4  |  1 event",
          "Warning: 1 MIDI event was dropped because the recording buffer was full." },
        { "two MIDI events", true, 1000.0, 0, 0.0, 2, 2, "00:00:00", "Beats / Bars: 001.1",
          "MIDI  |  Type 1  |  960 PPQ  |  4/4  |  2 events",
          "Warning: 2 MIDI events were dropped because the recording buffer was full." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture f (c.midi);
        // The row's numbers go into the recorder that the mode selects, while the other one keeps
        // its initial rate, samples and beats. A view reading the wrong recorder would therefore
        // show other texts than the row expects.
        auto& audio = f.recorders.audio;
        auto& midi = f.recorders.midi;
        (c.midi ? midi.sampleRate : audio.sampleRate) = c.rate;
        (c.midi ? midi.samplesElapsed : audio.samplesWritten) = c.samples;
        (c.midi ? midi.recordedBeats : audio.recordedBeats) = c.beats;
        midi.recordedEvents = c.events;
        (c.midi ? midi.droppedEvents : audio.droppedBlocks) = c.dropped;
        f.view->updateStatus();

        // StringArray::contains compares whole strings, so each expected text must be the full
        // text of some label. The absence of a warning is tested on all the labels joined
        // together, where a part of a label is enough to fail.
        const auto texts = f.labelTexts();
        EXPECT_TRUE (texts.contains (c.time)) << texts.joinIntoString (" | ");
        EXPECT_TRUE (texts.contains (c.beatsText)) << texts.joinIntoString (" | ");
        EXPECT_TRUE (texts.contains (c.format)) << texts.joinIntoString (" | ");
        if (juce::String (c.warning).isNotEmpty())
            EXPECT_TRUE (texts.contains (c.warning)) << texts.joinIntoString (" | ");
        else
            EXPECT_FALSE (texts.joinIntoString ("|").contains ("Warning"));
        EXPECT_TRUE (texts.contains ("Ready"));
        EXPECT_TRUE (texts.contains ("No recordings have been made yet."));
    }
}

TEST (RecordingView, ArmedRecordersDisableTheChoicesAndCapturingShowsRecording)
{
    // The mode and the armed recorder vary separately, because a recorder can be armed while the
    // page shows the other mode. Those mixed rows are the ones that separate "something is armed"
    // from "the selected recorder is capturing".
    struct Case { const char* what; bool midi, audioArmed, midiArmed; };

    for (const auto& c : { Case { "idle, audio mode", false, false, false }, Case { "idle, MIDI mode", true, false, false },
                           Case { "audio armed, MIDI mode", true, true, false }, Case { "MIDI armed, audio mode", false, false, true },
                           Case { "audio armed, audio mode", false, true, false }, Case { "MIDI armed, MIDI mode", true, false, true } })
    {
        SCOPED_TRACE (c.what);
        Fixture f (c.midi);
        f.recorders.audio.armed = c.audioArmed;
        f.recorders.midi.armed = c.midiArmed;
        f.recorders.midi.capturing = c.midiArmed;
        f.recorders.audio.capturing = c.audioArmed;
        // The callback is attached after the fixture has made its view, so the counter sees only
        // the changes caused by the updateStatus() calls below.
        auto changes = 0;
        f.view->onStatusChanged = [&] { ++changes; };
        f.view->updateStatus();

        // Either recorder locks the choices, whichever mode is shown: with audio armed in MIDI
        // mode the switch, the count-in and the source toggles are all disabled.
        const auto armed = c.audioArmed || c.midiArmed;
        EXPECT_EQ (f.modeSwitch()->isEnabled(), ! armed);
        EXPECT_EQ (f.countIn()->isEnabled(), ! armed);
        for (auto* name : { "External Notes", "External Controllers", "Hosted MIDI Output" })
        {
            EXPECT_EQ (f.toggle (name)->isEnabled(), c.midi && ! armed) << name;
            EXPECT_EQ (f.toggle (name)->isVisible(), c.midi) << name;
        }

        // Only the recorder of the shown mode counts here. With audio armed in MIDI mode the
        // controls are locked, but RECORDING is not shown and onStatusChanged is not called.
        const auto selectedCaptures = c.midi ? c.midiArmed : c.audioArmed;
        EXPECT_EQ (f.labelTexts().contains ("RECORDING"), selectedCaptures);
        EXPECT_EQ (changes, selectedCaptures ? 1 : 0);
        f.view->updateStatus();
        EXPECT_EQ (changes, selectedCaptures ? 1 : 0) << "nothing changed, so no second call";
    }
}

TEST (RecordingView, ModeSwitchAndSourcesNeverShowWhatTheRecorderDoesNotUse)
{
    // The three parts share one fixture and build on each other: the first click leaves the page
    // in MIDI mode, which the armed part then expects to keep, and the source toggles belong to
    // that mode.
    Fixture f (false);
    f.addRecording ("a.wav");
    f.addRecording ("b.mid");
    f.view->rescanRecordings();
    EXPECT_EQ (f.listedNames(), juce::StringArray ("a.wav"));

    // Idle: the switch changes the recorder, the setting and the list.
    click (*f.modeSwitch());
    EXPECT_TRUE (f.recorders.midiMode);
    EXPECT_TRUE (f.settings.getMidiRecordingModeSelected());
    EXPECT_EQ (f.listedNames(), juce::StringArray ("b.mid"));

    // Armed: the switch snaps back.
    f.recorders.audio.armed = true;
    // No updateStatus() comes between arming and this click, so the view has not yet been told to
    // disable the switch. The refusal has to come from asking the recorder at the moment of the
    // click; otherwise a click just after arming would change the mode.
    click (*f.modeSwitch());
    EXPECT_TRUE (f.modeSwitch()->isMidiSelected());
    EXPECT_TRUE (f.recorders.midiMode);

    // Armed: a clicked source goes back at once.
    f.recorders.flags = { true, false, false };
    f.view->updateStatus();
    // A synchronous notification runs the toggle's click handler before setToggleState returns, so
    // the state has already been put back when it is read below.
    f.toggle ("Hosted MIDI Output")->setToggleState (true, juce::sendNotificationSync);
    f.toggle ("Hosted MIDI Output")->triggerClick();
    EXPECT_FALSE (f.toggle ("Hosted MIDI Output")->getToggleState());
    EXPECT_EQ (f.recorders.flags, (MidiRecordingController::SourceFlags { true, false, false }));

    // Idle: the last source cannot be switched off; another one is kept.
    f.recorders.audio.armed = false;
    // Notes are the only source still on. Setting the state silently and then calling onClick
    // follows the order of a real click, where the button has changed before its handler runs; the
    // handler then turns it on again, as a recorder without a source would record nothing.
    auto* notes = f.toggle ("External Notes");
    notes->setToggleState (false, juce::dontSendNotification);
    notes->onClick();
    EXPECT_TRUE (notes->getToggleState());

    auto* hosted = f.toggle ("Hosted MIDI Output");
    hosted->setToggleState (true, juce::dontSendNotification);
    hosted->onClick();
    // Controllers stay off although their default is on: adding one source must leave the others
    // as the recorder has them. The setting is checked as well, because an accepted choice is also
    // stored.
    EXPECT_EQ (f.recorders.flags, (MidiRecordingController::SourceFlags { true, false, true }));
    EXPECT_TRUE (f.settings.getRecordHostedMidiOutput());
}

TEST (RecordingView, WithEverySourceStoredOffNotesAreRecordedWithoutStoringThat)
{
    // This test makes its own parts instead of a Fixture, because the sources and the count-in
    // have to be stored before the view is made. The module folder comes first so that the
    // settings go into it.
    TestHelpers::ScopedModuleFolder module;
    SettingsStore settings;
    settings.setMidiRecordingSources (false, false, false);
    settings.setRecordingCountInMode (4);
    FakeRecorders recorders;
    RecordingView view (recorders, settings);

    // With nothing stored as on, the recorder is given notes as a fallback. The new SettingsStore
    // below reads the stored value afresh and still finds notes off, which shows that the fallback
    // was not written back over the user's choice.
    EXPECT_EQ (recorders.flags, (MidiRecordingController::SourceFlags { true, false, false }));
    EXPECT_FALSE (SettingsStore().getRecordExternalMidiNotes());

    juce::ComboBox* box = nullptr;
    for (auto* c : view.getChildren())
        if (auto* b = dynamic_cast<juce::ComboBox*> (c))
            box = b;
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "4 Bars");
    // Item ids are not modes: choosing the item with id 6 stores mode 9. Code that saved the
    // selected id itself would pass for some items and fail here.
    box->setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (settings.getRecordingCountInMode(), 9);
}

//==============================================================================
TEST (RecordingView, ListsNewestFirstTiesByNameDescendingAndFollowsTheFolder)
{
    // The three files of age 10 are sorted by name without regard to case, descending: C, b, A. A
    // case-sensitive order would put b before C, since lower-case letters come after capitals. The
    // upper-case extension .WAV is listed too.
    Fixture f;
    f.addRecording ("old.wav", "x", 100);
    f.addRecording ("b tie.wav", "x", 10);
    f.addRecording ("A tie.wav", "x", 10);
    f.addRecording ("C tie.WAV", "x", 10);
    f.addRecording ("new.wav", "x", 0);
    f.addRecording ("notes.mid", "x", 0);
    // A folder with a matching extension must not appear in the list, and neither must the .mid
    // file above while the page is in audio mode.
    f.recorders.folder.getChildFile ("folder.wav").createDirectory();
    f.view->rescanRecordings();

    EXPECT_EQ (f.listedNames(), juce::StringArray ({ "new.wav", "C tie.WAV", "b tie.wav", "A tie.wav", "old.wav" }));
    EXPECT_FALSE (f.labelTexts().contains ("No recordings have been made yet."));

    // Removed outside the program: gone at the 60th tick while shown.
    f.view->setVisible (true);
    f.recorders.folder.getChildFile ("new.wav").deleteFile();
    // Nothing calls rescanRecordings() after the deletion, so only tick() can notice it. The first
    // 59 ticks must keep the old list and the 60th reads the folder again; a changed interval has
    // to be changed here as well.
    for (int i = 0; i < 59; ++i)
        f.view->tick();
    EXPECT_TRUE (f.listedNames().contains ("new.wav"));
    f.view->tick();
    EXPECT_FALSE (f.listedNames().contains ("new.wav"));
}

TEST (RecordingView, AnEmptyListShowsTheModesTextAndItsRowDoesNothing)
{
    for (auto midi : { false, true })
    {
        Fixture f (midi);
        EXPECT_TRUE (f.view->getListedFiles().isEmpty());
        EXPECT_TRUE (f.labelTexts().contains ("No recordings have been made yet."));

        auto* list = f.children<juce::ListBox>().front();
        // The model reports one row although there are no files, so row 0 does not stand for a
        // file here. A handler that used the row as an index without comparing it with the file
        // list would reach past its end.
        EXPECT_EQ (list->getModel()->getNumRows(), 1);
        list->getModel()->listBoxItemDoubleClicked (0, mouseEventOn (*list));
        list->getModel()->listBoxItemClicked (0, mouseEventOn (*list, juce::ModifierKeys::rightButtonModifier));
        // dismissAllActiveMenus() returns true when it found a menu to close, so false proves that
        // the right click opened none.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu for the empty row";
        EXPECT_TRUE (f.services.notices.shown.empty());
    }
}

//==============================================================================
TEST (RecordingView, RenameKeepsTheExtensionRefusesBadNamesAndNeverReplacesAnotherRecording)
{
    // The names expected in the folder are in case-sensitive order, capitals first, to match the
    // listing they are compared with. A null alertTitle means that the rename goes through without
    // a notice.
    struct Case
    {
        const char* typed;
        juce::StringArray filesAfter;
        const char* alertTitle;
        juce::String alertText;
    };

    // A typed extension is dropped whatever its case, and spaces are trimmed before and after
    // that: "  Take 2 .WAV " becomes "Take 2" and then "Take 2.wav". "OLD" changes only the case
    // of the file's own name and is allowed, while the unchanged "Old" does nothing and says
    // nothing. ".wav" leaves no name at all and is refused.
    const Case cases[] = {
        { "Take 1.wav", { "Other.wav", "Take 1.wav", "take 1.wav" }, nullptr, {} },
        { "  Take 2 .WAV ", { "Other.wav", "Take 2.wav", "take 1.wav" }, nullptr, {} },
        { "OLD", { "OLD.wav", "Other.wav", "take 1.wav" }, nullptr, {} },
        { "Old", { "Old.wav", "Other.wav", "take 1.wav" }, nullptr, {} },
        { "Other", { "Old.wav", "Other.wav", "take 1.wav" }, "Recording Already Exists", "A recording named \"Other.wav\" already exists." },
        { "take 1", { "Old.wav", "Other.wav", "take 1.wav" }, "Recording Already Exists", "A recording named \"take 1.wav\" already exists." },
        { "name.", { "Old.wav", "Other.wav", "take 1.wav" }, "Invalid Recording Name", refusedText },
        { "a/b", { "Old.wav", "Other.wav", "take 1.wav" }, "Invalid Recording Name", refusedText },
        { "..", { "Old.wav", "Other.wav", "take 1.wav" }, "Invalid Recording Name", refusedText },
        { ".wav", { "Old.wav", "Other.wav", "take 1.wav" }, "Invalid Recording Name", refusedText },
    };

    // Each refused character alone, in the middle of a name.
    for (auto c : juce::String ("\\/:*?\"<>|"))
    {
        // The character stands between two letters, as in "x?y", so trimming or removing an
        // extension cannot take it away and the refusal must be due to the character itself.
        SCOPED_TRACE (juce::String::charToString (c));
        Fixture f;
        const auto old = f.addRecording ("Old.wav");
        // Answer 1 is the first button, Rename, and 0 is Cancel. The answers and the typed texts
        // must be set before the view asks, as the fake replies from these lists.
        f.services.prompts.answers = { 1 };
        f.services.prompts.texts = { "x" + juce::String::charToString (c) + "y" };
        f.view->renameRecording (old);
        ASSERT_NE (f.lastNotice(), nullptr);
        EXPECT_EQ (f.lastNotice()->title, "Invalid Recording Name");
        EXPECT_EQ (f.lastNotice()->text, refusedText);
        EXPECT_TRUE (old.existsAsFile());
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        Fixture f;
        const auto old = f.addRecording ("Old.wav", "old take");
        f.addRecording ("Other.wav", "other take");
        f.addRecording ("take 1.wav", "lower-case take");
        f.view->rescanRecordings();

        f.services.prompts.answers = { 1 };
        f.services.prompts.texts = { c.typed };
        f.view->renameRecording (old);

        // Exactly one question is put for each rename, also when the name is refused: the view
        // reports the problem and does not ask again. The suggested text leaves out the extension,
        // which the user cannot change.
        ASSERT_EQ (f.services.prompts.askedTexts.size(), 1u);
        const auto& asked = f.services.prompts.askedTexts.front();
        EXPECT_EQ (asked.title, "Rename Audio Recording");
        EXPECT_EQ (asked.text, "Enter a new filename. The .wav extension will be retained.");
        EXPECT_EQ (asked.initialText, "Old");
        EXPECT_EQ (asked.fieldName, "recordingName");
        EXPECT_EQ (asked.fieldLabel, "Filename:");
        EXPECT_EQ (asked.buttons, juce::StringArray ({ "Rename", "Cancel" }));

        auto names = juce::StringArray();
        for (const auto& file : TestHelpers::filesIn (f.recorders.folder))
            names.add (file.getFileName());
        EXPECT_EQ (names, c.filesAfter);
        // The contents are compared as well as the names. A rename that replaced another recording
        // could leave a plausible list of names, but "other take" or "lower-case take" would be
        // gone.
        EXPECT_EQ (f.recorders.folder.getChildFile ("Other.wav").loadFileAsString(), "other take");
        EXPECT_EQ (f.recorders.folder.getChildFile ("take 1.wav").loadFileAsString(), "lower-case take");

        if (c.alertTitle == nullptr)
        {
            EXPECT_TRUE (f.services.notices.shown.empty());
            // The test does not rescan after renaming, so a list that agrees with the folder shows
            // that renameRecording() did it. The view lists by age, hence the sort before
            // comparing.
            auto listed = f.listedNames();
            listed.sort (false);
            EXPECT_EQ (listed, c.filesAfter) << "rescanned";
        }
        else
        {
            ASSERT_NE (f.lastNotice(), nullptr);
            EXPECT_EQ (f.lastNotice()->title, c.alertTitle);
            EXPECT_EQ (f.lastNotice()->text, c.alertText);
            EXPECT_EQ (f.lastNotice()->parent, f.view.get());
            EXPECT_EQ (old.loadFileAsString(), "old take");
        }
    }
}

TEST (RecordingView, RenamingOneOfTwoNamesDifferingOnlyInCaseKeepsBothFiles)
{
    // To a comparison that ignores case, "take 1" looks like the old file's own name, which may be
    // given a new case. Here a second file really has that name, so treating the rename as a mere
    // change of case would lose one of the two takes.
    Fixture f;
    const auto upper = f.addRecording ("Take 1.wav", "first take");
    const auto lower = f.addRecording ("take 1.wav", "second take");
    f.view->rescanRecordings();

    f.services.prompts.answers = { 1 };
    f.services.prompts.texts = { "take 1" };
    f.view->renameRecording (upper);

    ASSERT_NE (f.lastNotice(), nullptr);
    EXPECT_EQ (f.lastNotice()->title, "Recording Already Exists");
    EXPECT_EQ (upper.loadFileAsString(), "first take");
    EXPECT_EQ (lower.loadFileAsString(), "second take");
}

TEST (RecordingView, ARenamedFileIsSelectedAndCancelChangesNothing)
{
    Fixture f;
    f.addRecording ("Newest.wav", "x", 0);
    const auto old = f.addRecording ("Old.wav", "x", 50);
    f.view->rescanRecordings();

    // Cancelling comes first, while the file still has its old name, so that the same file can be
    // renamed afterwards.
    f.services.prompts.answers = { 0 };
    f.view->renameRecording (old);
    EXPECT_TRUE (old.existsAsFile());

    f.services.prompts.answers = { 1 };
    f.services.prompts.texts = { "Renamed" };
    f.view->renameRecording (old);
    auto* list = f.children<juce::ListBox>().front();
    EXPECT_EQ (f.listedNames(), juce::StringArray ({ "Newest.wav", "Renamed.wav" }));
    // Renaming keeps the modification time, so the file stays 50 seconds older than Newest.wav and
    // second in the list. Row 1 must be selected; a selection reset to the top would give 0.
    EXPECT_EQ (list->getSelectedRow(), 1);
}

// On a file system without RENAME_NOREPLACE (FUSE mounts such as NTFS,
// older NFS) renameat2 answers EINVAL or ENOSYS: a hard link under the new
// name and the old one's removal rename it; where link fails too the rename
// fails as anywhere else, and the log names link's error.
TEST (RecordingView, RenameWorksWhereTheFileSystemLacksNoReplaceAndReportsTheLinksError)
{
    // Both answers are errno values. A linkAnswer of 0 lets the hard link succeed, and EPERM
    // stands for a file system that has no hard links either.
    struct Case { const char* name; int renameAnswer; int linkAnswer; bool renamed; };

    for (const auto& c : { Case { "EINVAL", EINVAL, 0, true }, Case { "ENOSYS", ENOSYS, 0, true },
                           Case { "EINVAL, no hard links either", EINVAL, EPERM, false } })
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        // The log is on and empty at the start of each case, so the single line expected after a
        // failed rename can only come from this case.
        setDebugLogEnabled (true);
        clearDebugLog();
        f.addRecording ("Newest.wav", "x", 0);
        const auto old = f.addRecording ("Old.wav", "old take", 50);
        f.view->rescanRecordings();

        TestHelpers::ScriptedNoReplaceRename calls;
        calls.renameAnswer = c.renameAnswer;
        calls.linkAnswer = c.linkAnswer;
        f.services.prompts.answers = { 1 };
        f.services.prompts.texts = { "Renamed" };
        f.view->renameRecording (old);

        const auto renamed = f.recorders.folder.getChildFile ("Renamed.wav");
        // The first call is the rename that refuses to replace, and the link must come right after
        // it. The size is checked first because calls[1] would otherwise reach past the end; more
        // calls may follow.
        ASSERT_GE (calls.calls.size(), 2u);
        EXPECT_EQ (calls.calls[1], "link");

        if (c.renamed)
        {
            EXPECT_TRUE (f.services.notices.shown.empty());
            EXPECT_FALSE (old.exists());
            EXPECT_EQ (renamed.loadFileAsString(), "old take");
            EXPECT_EQ (f.listedNames(), juce::StringArray ({ "Newest.wav", "Renamed.wav" }));
            EXPECT_EQ (f.children<juce::ListBox>().front()->getSelectedRow(), 1);
        }
        else
        {
            ASSERT_NE (f.lastNotice(), nullptr);
            EXPECT_EQ (f.lastNotice()->title, "Rename Recording Failed");
            // The reason shown is that of the link, EPERM, and not the EINVAL of the first
            // attempt, which would only say that the file system lacks the flag.
            EXPECT_EQ (f.lastNotice()->text, "SVI could not rename this recording:\n\n" + old.getFullPathName()
                                                 + "\n\nReason: " + juce::String (std::strerror (EPERM)));
            EXPECT_EQ (old.loadFileAsString(), "old take");
            EXPECT_FALSE (renamed.exists());

            const auto logged = TestHelpers::debugLogTexts ("[Recording] rename failed");
            ASSERT_EQ (logged.size(), 1);
            EXPECT_TRUE (logged[0].endsWith ("| error=" + juce::String (std::strerror (EPERM)))) << logged[0];
        }

        setDebugLogEnabled (false);
    }
}

//==============================================================================
TEST (RecordingView, DeleteMovesTheFileIntoTheTrashWithItsRecord)
{
    Fixture f;
    // The name holds a space and a #, both of which must be percent-encoded in the trash record
    // but kept as they are in the name of the trashed file.
    const auto file = f.addRecording ("My take #1.wav", "take");
    f.view->rescanRecordings();
    ASSERT_EQ (f.listedNames().size(), 1);

    f.services.prompts.answers = { 0 };
    f.view->deleteRecording (file);
    ASSERT_EQ (f.services.prompts.asked.size(), 1u);
    EXPECT_EQ (f.services.prompts.asked[0].title, "Delete Audio Recording");
    EXPECT_EQ (f.services.prompts.asked[0].text, "Move this recording to the Trash?\n\nMy take #1.wav");
    EXPECT_EQ (f.services.prompts.asked[0].buttons, juce::StringArray ({ "Delete", "Cancel" }));
    EXPECT_TRUE (file.existsAsFile()) << "cancelled";

    // Two seconds are taken off because the record holds whole seconds, so a deletion in the same
    // second could otherwise seem to come before this moment.
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);
    f.services.prompts.answers = { 1 };
    f.view->deleteRecording (file);

    EXPECT_TRUE (f.services.notices.shown.empty());
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (f.view->getListedFiles().isEmpty());

    // With XDG_DATA_HOME unset the home trash lies under HOME at .local/share/Trash. ScopedHome
    // removes that variable for this reason; otherwise the file could land in another trash than
    // the one looked at here.
    const auto trash = f.home.get().getChildFile (".local/share/Trash");
    EXPECT_EQ (trash.getChildFile ("files/My take #1.wav").loadFileAsString(), "take");

    const auto lines = juce::StringArray::fromLines (trash.getChildFile ("info/My take #1.wav.trashinfo").loadFileAsString());
    ASSERT_GE (lines.size(), 3);
    EXPECT_EQ (lines[0], "[Trash Info]");
    // The path is absolute and encoded: the space becomes %20 and # becomes %23, while the slashes
    // between the folders stay.
    EXPECT_EQ (lines[1], "Path=" + file.getParentDirectory().getFullPathName() + "/My%20take%20%231.wav");
    ASSERT_TRUE (lines[2].startsWith ("DeletionDate="));
    const auto date = lines[2].fromFirstOccurrenceOf ("=", false, false);
    // Nineteen characters are a date of ten, a T and a time of eight, with no fraction and no time
    // zone. The comparison below allows a whole day, so it catches a nonsensical date and not a
    // shift of some hours.
    EXPECT_EQ (date.length(), 19);
    const auto parsed = juce::Time::fromISO8601 (date);
    EXPECT_GE (parsed.toMilliseconds(), before.toMilliseconds() - 3600 * 1000 * 24) << date;
}

TEST (RecordingView, FileActionsReportWhatWentWrong)
{
    // An unwritable trash: its parent is a regular file.
    {
        // A regular file stands where the share folder belongs, so no Trash folder can be made
        // below it. Unlike removed write permission, this also stops a test run as root. The
        // recording must then stay where it is and not be deleted for good.
        Fixture f;
        f.home.get().getChildFile (".local").createDirectory();
        f.home.get().getChildFile (".local/share").replaceWithText ("not a folder");
        const auto file = f.addRecording ("Take.wav");
        f.services.prompts.answers = { 1 };
        f.view->deleteRecording (file);
        ASSERT_NE (f.lastNotice(), nullptr);
        EXPECT_EQ (f.lastNotice()->title, "Delete Recording Failed");
        EXPECT_EQ (f.lastNotice()->text, "SVI could not move this recording to the Trash:\n\n" + file.getFullPathName());
        EXPECT_TRUE (file.existsAsFile());
    }

    // Removed outside the program: open, rename and delete say so and rescan.
    for (auto action : { 0, 1, 2 })
    {
        SCOPED_TRACE (action);
        Fixture f;
        const auto file = f.addRecording ("Gone.wav");
        // The view lists the file before it is deleted behind its back, so each action starts from
        // a row that is out of date. The list must be empty afterwards without a further call from
        // the test.
        f.view->rescanRecordings();
        file.deleteFile();
        TestHelpers::RecordingDesktopOpener opener;

        if (action == 0)      f.view->openRecording (file);
        else if (action == 1) f.view->renameRecording (file);
        else                  f.view->deleteRecording (file);

        ASSERT_NE (f.lastNotice(), nullptr);
        const char* titles[] = { "Open Recording Failed", "Rename Recording Failed", "Delete Recording Failed" };
        EXPECT_EQ (f.lastNotice()->title, titles[action]);
        EXPECT_EQ (f.lastNotice()->text,
                   action == 0 ? "The WAV file no longer exists:\n\n" + file.getFullPathName()
                               : juce::String ("The selected recording no longer exists or is outside SVI's Recordings folder."));
        EXPECT_TRUE (f.view->getListedFiles().isEmpty());
        EXPECT_TRUE (opener.opened.empty());
        // The missing file is noticed before any question is put, so the user is not asked to name
        // or confirm something that is already gone.
        EXPECT_TRUE (f.services.prompts.asked.empty());
    }

    // Armed: nothing touches a file.
    {
        // A single armed MIDI recorder must block all three actions. Each call adds one notice, in
        // the order open, rename, delete, which the indexes below depend on.
        Fixture f (true);
        const auto file = f.addRecording ("Busy.mid");
        f.recorders.midi.armed = true;
        f.recorders.midi.currentFile = file;
        TestHelpers::RecordingDesktopOpener opener;

        f.view->openRecording (file);
        f.view->renameRecording (file);
        f.view->deleteRecording (file);
        ASSERT_EQ (f.services.notices.shown.size(), 3u);
        for (const auto& n : f.services.notices.shown)
            EXPECT_EQ (n.title, "Recording Active");
        EXPECT_EQ (f.services.notices.shown[0].text, "Cancel or stop recording before opening this MIDI file.");
        EXPECT_EQ (f.services.notices.shown[1].text, "Cancel or stop recording before renaming a completed file.");
        EXPECT_EQ (f.services.notices.shown[2].text, "Cancel or stop recording before deleting a completed file.");
        EXPECT_TRUE (opener.opened.empty());
        EXPECT_TRUE (file.existsAsFile());
    }
}

TEST (RecordingView, OpeningReportsTheOpenersFailureNeverAFalseSuccess)
{
    // An opener that is still running counts as success, since some desktops keep it alive as long
    // as the application. Only a non-zero exit status or a failed start leads to a notice.
    struct Case { const char* what; DesktopOpener::Outcome::Kind kind; int exitCode; bool fails; const char* reason; };

    for (const auto& c : { Case { "opened", DesktopOpener::Outcome::Kind::finished, 0, false, "" },
                           Case { "still running", DesktopOpener::Outcome::Kind::stillRunning, 0, false, "" },
                           Case { "non-zero exit", DesktopOpener::Outcome::Kind::finished, 4, true, "xdg-open ended with exit status 4." },
                           Case { "not started", DesktopOpener::Outcome::Kind::notStarted, 0, true, "xdg-open could not be started." } })
    {
        SCOPED_TRACE (c.what);
        Fixture f;
        // The name holds what a shell would expand. The opener must receive the path as one
        // unchanged string, so any quoting or substitution on the way would show in the comparison
        // below.
        const auto file = f.addRecording ("Take $(touch x) `y`.wav");
        TestHelpers::RecordingDesktopOpener opener;
        opener.outcome.kind = c.kind;
        opener.outcome.exitCode = c.exitCode;

        f.view->openRecording (file);
        ASSERT_EQ (opener.opened.size(), 1u);
        EXPECT_EQ (opener.opened[0], file.getFullPathName());

        if (c.fails)
        {
            ASSERT_NE (f.lastNotice(), nullptr);
            EXPECT_EQ (f.lastNotice()->title, "Open Recording Failed");
            EXPECT_EQ (f.lastNotice()->text, "The desktop could not open the WAV file with its default application:\n\n"
                                                 + file.getFullPathName() + "\n\n" + c.reason);
        }
        else
        {
            EXPECT_TRUE (f.services.notices.shown.empty());
        }

        // The folder: made when missing, then opened.
        f.services.notices.shown.clear();
        // Two levels are missing here, Made and Recordings, so the view has to create the parent
        // as well. Clearing the notices above lets the count below stand for the folder alone,
        // which reports the same outcomes as a file.
        f.recorders.folder = f.recordings.get().getChildFile ("Made/Recordings");
        f.view->openRecordingsFolder();
        EXPECT_TRUE (f.recorders.folder.isDirectory());
        EXPECT_EQ (opener.opened.back(), f.recorders.folder.getFullPathName());
        EXPECT_EQ (f.services.notices.shown.size(), c.fails ? 1u : 0u);
    }

    Fixture f;
    TestHelpers::RecordingDesktopOpener opener;
    // A regular file in the place of the parent folder makes creating the folder fail. The notice
    // must then give the system's reason, and the opener must not be called with a path that does
    // not exist.
    f.recordings.get().getChildFile ("File").replaceWithText ("x");
    f.recorders.folder = f.recordings.get().getChildFile ("File/Recordings");
    f.view->openRecordingsFolder();
    ASSERT_NE (f.lastNotice(), nullptr);
    EXPECT_EQ (f.lastNotice()->title, "Open Recordings Folder Failed");
    EXPECT_EQ (f.lastNotice()->text, "The Recordings folder could not be opened:\n\n" + f.recorders.folder.getFullPathName()
                                         + "\n\nIt could not be made: File exists");
    EXPECT_TRUE (opener.opened.empty());
}

// The program's own opener, with xdg-open a script on a PATH of the test's
// own: the notices give its exit status and what it printed on stderr, or
// that there is none.
TEST (RecordingView, OpenFailuresSayWhatTheOpenerSaid)
{
    Fixture f;
    const auto file = f.addRecording ("Take.wav");
    const auto folder = f.recorders.folder.getFullPathName();
    TestHelpers::ScopedFakeXdgOpen fake;
    // The script puts its argument into its message, which proves that the path arrived. It prints
    // two lines, but the expected notice ends after the first, so "and more" must not appear in
    // it.
    fake.install ("echo \"no application is set for $1\" >&2; echo 'and more' >&2; exit 3");

    f.view->openRecording (file);
    // The script runs as a process of its own and its result arrives later, so the test has to
    // keep messages moving until the notice is there.
    ASSERT_TRUE (fake.pumpUntil ([&] { return f.lastNotice() != nullptr; }));
    EXPECT_EQ (f.lastNotice()->title, "Open Recording Failed");
    EXPECT_EQ (f.lastNotice()->text, "The desktop could not open the WAV file with its default application:\n\n"
                                         + file.getFullPathName() + "\n\nxdg-open ended with exit status 3: no application is set for "
                                         + file.getFullPathName());

    // Without this the wait below would end at once on the notice left from the first part, and
    // the test would check the wrong one.
    f.services.notices.shown.clear();
    f.view->openRecordingsFolder();
    ASSERT_TRUE (fake.pumpUntil ([&] { return f.lastNotice() != nullptr; }));
    EXPECT_EQ (f.lastNotice()->title, "Open Recordings Folder Failed");
    EXPECT_EQ (f.lastNotice()->text, "The Recordings folder could not be opened:\n\n" + folder
                                         + "\n\nxdg-open ended with exit status 3: no application is set for " + folder);

    f.services.notices.shown.clear();
    // With the script gone there is no xdg-open on the PATH. Both actions are started before the
    // wait, which therefore counts two notices; the check covers each of them and does not depend
    // on which came first.
    ASSERT_TRUE (fake.script().deleteFile());
    f.view->openRecordingsFolder();
    f.view->openRecording (file);
    ASSERT_TRUE (fake.pumpUntil ([&] { return f.services.notices.shown.size() == 2; }));
    for (const auto& notice : f.services.notices.shown)
        EXPECT_TRUE (notice.text.endsWith ("\n\nxdg-open was not found.")) << notice.text;
}

// Each listed recording's name in its row of the list, on the list's dark
// ground, on the page's own.
TEST (RecordingView, TheListShowsEachRecordingsName)
{
    for (auto midi : { false, true })
    {
        SCOPED_TRACE (midi ? "MIDI" : "audio");
        Fixture f (midi);
        f.addRecording (midi ? "Recording 2024-01-01 12-00-00.mid" : "Recording 2024-01-01 12-00-00.wav", "x", 0);
        f.addRecording (midi ? "Bass line.mid" : "Live take.wav", "x", 60);
        f.recorders.audio.sampleRate = f.recorders.midi.sampleRate = 48000.0;
        f.recorders.midi.recordedEvents = 12;
        f.view->setSize (900, 400);
        // The files and the recorder's numbers were changed after the view was made, so it has to
        // read both again before it is drawn.
        f.view->refresh();

        const auto image = Rendering::renderComponent (*f.view);
        EXPECT_TRUE (PixelChecks::filledWith (image, { 2, 2, 8, 8 }, juce::Colour (0xff23283a)));

        auto* list = f.children<juce::ListBox>().front();
        ASSERT_EQ (f.view->getListedFiles().size(), 2);
        for (int row = 0; row < 2; ++row)
        {
            // Row positions are relative to the list, but the picture is of the whole view, so
            // each is converted first. Without that the check would look at the wrong part of the
            // image.
            const auto area = f.view->getLocalArea (list, list->getRowPosition (row, true));
            // A selected row draws its name in white and the others in light grey, so the expected
            // colour follows the row's state.
            EXPECT_TRUE (PixelChecks::holdsText (image, area, list->isRowSelected (row) ? juce::Colours::white : juce::Colour (0xffd3d3d3)))
                << f.view->getListedFiles()[row].getFileName();
        }
        // Two files fill rows 0 and 1, so the place of row 3 must show the bare ground of the
        // list. It is taken in by 12 and 2 pixels to keep clear of the edges.
        const auto empty = f.view->getLocalArea (list, list->getRowPosition (3, true)).reduced (12, 2);
        EXPECT_TRUE (PixelChecks::filledWith (image, empty, juce::Colour (0xff171b24)));
        Rendering::keepPicture (image, midi ? "recording-view-midi.png" : "recording-view-audio.png");
    }
}

//==============================================================================
namespace
{
    // The first child of the type (and text, for buttons) in the component.
    template <typename T>
    T* childOf (juce::Component& parent, const juce::String& text = {})
    {
        // The button text is compared only when T is a button, decided at compile time, because a
        // ListBox or ComboBox has no getButtonText(). An empty text takes the first child of the
        // type, and nullptr means that none matched.
        for (auto* c : parent.getChildren())
            if (auto* t = dynamic_cast<T*> (c))
            {
                if constexpr (std::is_base_of_v<juce::Button, T>)
                    if (text.isNotEmpty() && t->getButtonText() != text)
                        continue;
                return t;
            }
        return nullptr;
    }
}

// One pass over the page's controls in the main view with the real pointer:
// each is checked by the recorder's or the store's state, the files, the
// trash, or what the opener and the prompts were given.
TEST (RecordingViewOnScreen, EachControlOfThePageDoesItsOwnJob)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    TestHelpers::OnScreenEditorFixture f ({ "A" });
    TestHelpers::RecordingDesktopOpener opener;
    auto& prompts = f.services.prompts;
    auto& midi = f.processor.getMidiRecorder();

    const auto folder = AudioRecordingController::getRecordingsFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The text in each file holds its original name. After a rename or a move to the trash, that
    // shows which file ended up there, where the name alone would not.
    const auto recording = [&folder] (const juce::String& name, int ageSeconds)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("MThd " + name);
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (ageSeconds));
        return file;
    };
    // The ages put Newest.mid in row 0 and Older.mid in row 1, and the steps below click by those
    // rows. Take.wav is younger than both, but does not belong in the MIDI list and must not move
    // them.
    const auto newest = recording ("Newest.mid", 10), older = recording ("Older.mid", 100);
    recording ("Take.wav", 0);

    f.view().toggleRecordingView();
    RealInput::settle (100);
    auto& page = f.access().recordingView();
    ASSERT_TRUE (page.isShowing());
    auto* list = childOf<juce::ListBox> (page);
    auto* countIn = childOf<juce::ComboBox> (page);
    ASSERT_NE (list, nullptr);
    ASSERT_NE (countIn, nullptr);
    // Works out the position at the time of the call, so it stays right when a step has changed
    // the list or the layout.
    const auto rowCentre = [list] (int row) { return list->localPointToGlobal (list->getRowPosition (row, true).getCentre()); };

    struct Row
    {
        const char* control;
        std::function<void()> input;
        std::function<void()> check;
    };

    // The steps form one sequence and cannot be reordered freely. The switch must come first, as
    // the source toggles and the MIDI files appear only in that mode. Rename uses row 1 and Delete
    // then row 0, which leaves a single file, and Close comes last because it hides the page.
    const std::vector<Row> rows {
        { "the Audio / MIDI switch", [&] { RealInput::clickOn (*childOf<RecordingView::RecordingModeSwitch> (page), 1); },
          [&]
          {
              EXPECT_TRUE (midi.isMidiModeSelected());
              // A new SettingsStore reads what was really stored, so the choice would also survive
              // a restart and does not just live in the running processor.
              EXPECT_TRUE (SettingsStore().getMidiRecordingModeSelected());
              EXPECT_EQ (list->getModel()->getNumRows(), 2) << "the MIDI files are listed";
          } },
        { "a source toggle", [&] { RealInput::clickOn (*childOf<juce::ToggleButton> (page, "Hosted MIDI Output"), 1); },
          [&]
          {
              EXPECT_TRUE (midi.getMidiSourceFlags().hostedOutput);
              EXPECT_TRUE (SettingsStore().getRecordHostedMidiOutput());
          } },
        { "the count-in box", [&]
          {
              RealInput::clickOn (*countIn, 1);
              // The menu opens some time after the click, so it has to be waited for before an
              // entry can be picked.
              ASSERT_NE (RealMenus::waitForOpen(), nullptr);
              ASSERT_TRUE (RealMenus::pick ("4 Bars"));
          },
          [&]
          {
              EXPECT_EQ (countIn->getText(), "4 Bars");
              EXPECT_EQ (SettingsStore().getRecordingCountInMode(), 4);
          } },
        { "a double-click on a row opens its file", [&]
          {
              RealInput::moveTo (rowCentre (0));
              RealInput::settle (30);
              // The two clicks follow each other with no settling in between, so that they arrive
              // close enough together to count as a double-click.
              for (int i = 0; i < 2; ++i)
              {
                  RealInput::press (1);
                  RealInput::release (1);
              }
              RealInput::settle (150);
          },
          [&] { EXPECT_EQ (opener.opened, std::vector<juce::String> { newest.getFullPathName() }); } },
        { "the row menu's Rename", [&]
          {
              prompts.answers = { 1 };
              prompts.texts = { "Renamed" };
              // Button 3 is the right button, which opens the row's menu. The answer and the new
              // name are set beforehand, because the question comes as soon as the entry is
              // picked.
              f.clickAt (rowCentre (1), 3);
              ASSERT_NE (RealMenus::waitForOpen(), nullptr);
              ASSERT_TRUE (RealMenus::pick ("Rename..."));
          },
          [&]
          {
              ASSERT_EQ (prompts.askedTexts.size(), 1u);
              EXPECT_EQ (prompts.askedTexts[0].title, "Rename MIDI Recording");
              EXPECT_FALSE (older.exists());
              EXPECT_EQ (folder.getChildFile ("Renamed.mid").loadFileAsString(), "MThd Older.mid");
          } },
        { "the row menu's Delete", [&]
          {
              prompts.answers = { 1 };
              f.clickAt (rowCentre (0), 3);
              ASSERT_NE (RealMenus::waitForOpen(), nullptr);
              ASSERT_TRUE (RealMenus::pick ("Delete..."));
          },
          [&]
          {
              // Two questions by now: a text prompt is recorded in asked as well as in askedTexts,
              // so the rename's is at index 0 and the deletion's at index 1.
              ASSERT_EQ (prompts.asked.size(), 2u);
              EXPECT_EQ (prompts.asked[1].title, "Delete MIDI Recording");
              EXPECT_FALSE (newest.exists());
              EXPECT_EQ (DesktopTrash::getHomeTrashFolder().getChildFile ("files/Newest.mid").loadFileAsString(), "MThd Newest.mid");
              EXPECT_EQ (list->getModel()->getNumRows(), 1);
          } },
        { "Open Folder", [&] { RealInput::clickOn (*childOf<juce::TextButton> (page, "Open Folder"), 1); },
          [&] { EXPECT_EQ (opener.opened.back(), folder.getFullPathName()); } },
        { "Close", [&] { RealInput::clickOn (*childOf<juce::TextButton> (page, "Close"), 1); },
          [&]
          {
              EXPECT_FALSE (page.isVisible());
              EXPECT_TRUE (f.access().hostedEditorContainer().isVisible()) << "the tab's content is back";
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        // A failed ASSERT inside input() or check() leaves only that lambda. The check and the
        // later rows still run, so one broken step can bring further failures after it; the first
        // one traced is the one to look at.
        row.input();
        row.check();
    }
}

// The page made after a restart gives the recorder and shows each stored
// choice on its own control, one choice away from its default at a time.
TEST (RecordingView, APageMadeAfterARestartRestoresEachStoredChoice)
{
    // What to store before the page is made, and the mode, sources and count-in that it must then
    // give the recorder and show.
    struct Case
    {
        const char* what;
        std::function<void (SettingsStore&)> store;
        bool midiMode;
        MidiRecordingController::SourceFlags flags;
        const char* countIn;
    };

    // The first row stores nothing and so fixes the defaults: audio mode, notes and controllers
    // on, hosted output off, no count-in. setMidiRecordingSources() writes all three sources at
    // once, so the source rows repeat the default for the two they do not test.
    const Case cases[] = {
        { "defaults",           [] (SettingsStore&) {},                                         false, { true, true, false },   "0 Bars" },
        { "MIDI mode",          [] (SettingsStore& s) { s.setMidiRecordingModeSelected (true); }, true, { true, true, false },   "0 Bars" },
        { "notes off",          [] (SettingsStore& s) { s.setMidiRecordingSources (false, true, false); }, false, { false, true, false }, "0 Bars" },
        { "controllers off",    [] (SettingsStore& s) { s.setMidiRecordingSources (true, false, false); }, false, { true, false, false }, "0 Bars" },
        { "hosted output on",   [] (SettingsStore& s) { s.setMidiRecordingSources (true, true, true); },   false, { true, true, true },   "0 Bars" },
        { "count-in of 8 bars", [] (SettingsStore& s) { s.setRecordingCountInMode (8); },              false, { true, true, false },  "8 Bars" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHelpers::ScopedModuleFolder module;

        {
            // This store is gone before the next one is made, so the choice can reach the page
            // only through what was saved, as after a restart. The module folder is new for each
            // case and keeps the rows apart.
            SettingsStore before;
            c.store (before);
        }

        SettingsStore settings;
        FakeRecorders recorders;
        RecordingView view (recorders, settings);

        EXPECT_EQ (recorders.midiMode, c.midiMode);
        EXPECT_EQ (recorders.flags, c.flags);

        // Each control is turned into a short text, and the whole set is compared at once. A
        // control showing another's value fails, and so does a missing or additional toggle, box
        // or switch.
        juce::StringArray shown;
        for (auto* child : view.getChildren())
        {
            if (auto* t = dynamic_cast<juce::ToggleButton*> (child))
                shown.add (t->getButtonText() + (t->getToggleState() ? " on" : " off"));
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                shown.add ("count-in " + box->getText());
            else if (auto* modes = dynamic_cast<RecordingView::RecordingModeSwitch*> (child))
                shown.add (modes->isMidiSelected() ? "MIDI mode" : "audio mode");
        }

        const auto onOff = [] (bool on) { return juce::String (on ? " on" : " off"); };
        juce::StringArray expected { c.midiMode ? "MIDI mode" : "audio mode", juce::String ("count-in ") + c.countIn,
                                     "External Notes" + onOff (c.flags.notes),
                                     "External Controllers" + onOff (c.flags.controllers),
                                     "Hosted MIDI Output" + onOff (c.flags.hostedOutput) };
        // Both lists are sorted the same way, so the order in which the view adds its children
        // does not matter.
        shown.sort (false);
        expected.sort (false);
        EXPECT_EQ (shown.joinIntoString (", "), expected.joinIntoString (", "));
    }
}
