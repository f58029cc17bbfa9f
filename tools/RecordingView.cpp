/*
 * Shows the state of the recorder and the finished recordings of the selected mode, audio or MIDI,
 * and opens, renames or trashes those files. The engine is reached through a Recorders object,
 * which one constructor builds over the two controllers and the other receives. A 30 Hz timer
 * polls that object in updateStatus, which refreshes the labels and rescans the folder when the
 * mode or the armed or capturing state changes. The files array backs the list and
 * rescanRecordings replaces it, so a row number holds only until the next rescan; menus and
 * dialogs carry the file itself. While either recorder is armed, changes of mode and sources and
 * of files on disk are refused.
 */
#include "RecordingView.h"

#include "engine/DebugLog.h"
#include "engine/SettingsStore.h"
#include "platform/DesktopOpener.h"
#include "platform/DesktopTrash.h"
#include "platform/NoReplaceRename.h"
#include "widgets/ButtonStyling.h"
#include "widgets/UiServices.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{
    const juce::Colour background { 0xff23283a };
    const juce::Colour listBackground { 0xff171b24 };
    const juce::Colour selection { 0xff3a6ea5 };
    const juce::Colour recordingRed { 0xffff4d5a };
    const juce::Colour warningOrange { 0xffffb347 };
    const juce::Colour groupOutline { 0xff526a86 };
    const juce::Colour recordingLightGrey { 0xffd3d3d3 };

    // Ties a combo box id to the number kept in the settings. The two differ: "8 Bars" has id 5
    // and is stored as 8, "Wait Note" has id 6 and is stored as 9. Ids start at 1 because
    // juce::ComboBox uses 0 for no selection.
    struct CountInItem { int id; const char* text; int stored; };
    constexpr CountInItem countInItems[] = { { 1, "0 Bars", 0 }, { 2, "1 Bar", 1 }, { 3, "2 Bars", 2 },
                                             { 4, "4 Bars", 4 }, { 5, "8 Bars", 8 }, { 6, "Wait Note", 9 } };

    // Serves both as the test for a typed name and as the list shown to the user when that test
    // fails.
    constexpr const char* refusedCharacters = "\\/:*?\"<>|";

    // Pads but never cuts, so 7 gives "07" and 100 hours stay "100".
    juce::String twoDigitsOf (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); }

    // Compares device and inode rather than names, so "take.wav" and "Take.wav" count as one file
    // where the filesystem ignores letter case. The answer is false when either path cannot be
    // read, as with a new name that nothing holds yet.
    bool sameFileOnDisk (const juce::File& a, const juce::File& b)
    {
        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    // Renames without ever replacing a file of the new name, unless that
    // name is the file itself in other letter case. 0 or the errno.
    int renameWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        // With a change of letter case only, the new name can already lead to the file itself,
        // which a rename that refuses taken names would trip over. The plain rename is used for
        // that case alone.
        if (sameFileOnDisk (from, to))
            return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;

        return NoReplaceRename::rename (from, to);
    }

    // Whatever is not a .mid file is called audio. That suffices because the callers ask
    // mayChangeRecording first, which lets only wav and mid files through.
    juce::String kindWordOf (const juce::File& file)
    {
        return file.hasFileExtension ("mid") ? "MIDI" : "Audio";
    }
}

//==============================================================================
struct RecordingView::ControllerRecorders final : Recorders
{
    // Keeps references only, so both controllers have to outlive the view that owns this adapter.
    ControllerRecorders (AudioRecordingController& a, MidiRecordingController& m) : audio (a), midi (m) {}

    AudioRecordingStatus getAudioRecordingStatus() const override { return audio.getAudioRecordingStatus(); }
    bool isAudioRecordingArmed() const override                   { return audio.isAudioRecordingArmed(); }
    juce::File getRecordingsFolder() const override               { return AudioRecordingController::getRecordingsFolder(); }
    MidiRecordingStatus getMidiRecordingStatus() const override   { return midi.getMidiRecordingStatus(); }
    bool isMidiRecordingArmed() const override                    { return midi.isMidiRecordingArmed(); }
    bool isMidiModeSelected() const override                      { return midi.isMidiModeSelected(); }
    void setMidiModeSelected (bool selected) override             { midi.setMidiModeSelected (selected); }
    void setMidiSourceFlags (bool n, bool c, bool h) override     { midi.setMidiSourceFlags (n, c, h); }
    MidiRecordingController::SourceFlags getMidiSourceFlags() const override { return midi.getMidiSourceFlags(); }

    AudioRecordingController& audio;
    MidiRecordingController& midi;
};

//==============================================================================
RecordingView::RecordingModeSwitch::RecordingModeSwitch()
{
    setTooltip ("Choose Audio or MIDI recording.");
}

// Does not call onChange, so the view can set the switch from the recorder's state without
// starting another mode change.
void RecordingView::RecordingModeSwitch::setMidiSelected (bool shouldBeMidi)
{
    if (midiSelected != shouldBeMidi)
    {
        midiSelected = shouldBeMidi;
        repaint();
    }
}

void RecordingView::RecordingModeSwitch::paint (juce::Graphics& g)
{
    const auto enabled = isEnabled();
    const auto bounds = getLocalBounds();
    const auto chosen = enabled ? juce::Colours::white : juce::Colour (0xff808080);
    const auto other = chosen.withMultipliedAlpha (0.55f);

    g.setFont (juce::Font (13.0f));
    g.setColour (midiSelected ? other : chosen);
    g.drawText ("Audio", bounds.withWidth (42), juce::Justification::centredRight, false);
    g.setColour (midiSelected ? chosen : other);
    g.drawText ("MIDI", bounds.withLeft (bounds.getRight() - 38), juce::Justification::centredLeft, false);

    // The pill sits between the words, clear of both.
    const auto pillHeight = (float) juce::jmin (bounds.getHeight(), 18);
    // Centres the 38 pixel pill in what the words leave over. At the 126 pixels resized gives, 42
    // + (126 - 118) / 2 puts it at 46 to 84, with "MIDI" starting at 88.
    const auto pillX = 42.0f + ((float) bounds.getWidth() - 42.0f - 38.0f - 38.0f) * 0.5f;
    const juce::Rectangle<float> pill (pillX, ((float) bounds.getHeight() - pillHeight) * 0.5f, 38.0f, pillHeight);
    g.setColour (enabled ? juce::Colour (0xff3a6ea5) : juce::Colour (0xff4a4e58));
    g.fillRoundedRectangle (pill, pillHeight * 0.5f);

    // The knob keeps 3 pixels of margin on each side: an 18 pixel pill gets a 12 pixel knob. The
    // lower limit avoids a negative size when the switch is very flat.
    const auto knob = juce::jmax (0.0f, pillHeight - 6.0f);
    const auto knobX = midiSelected ? pill.getRight() - 3.0f - knob : pill.getX() + 3.0f;
    g.setColour (enabled ? juce::Colours::white : recordingLightGrey.withAlpha (0.65f));
    g.fillEllipse (knobX, pill.getY() + 3.0f, knob, knob);
}

void RecordingView::RecordingModeSwitch::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    // The switch flips before it reports, so the receiver finds the new state in place and can
    // still undo it with setMidiSelected, as modeSwitchChanged does while a recorder is armed.
    midiSelected = ! midiSelected;
    repaint();
    if (onChange != nullptr)
        onChange (midiSelected);
}

//==============================================================================
RecordingView::RecordingView (AudioRecordingController& audio, MidiRecordingController& midi, SettingsStore& store)
    : ownedRecorders (std::make_unique<ControllerRecorders> (audio, midi)),
      recorders (*ownedRecorders),
      settings (store)
{
    // The recorders reference is bound to the object ownedRecorders holds, so ownedRecorders must
    // stay declared before it in the class: members are initialised in order of declaration, not
    // in the order written above.
    initialise();
}

// Here the caller keeps ownership and ownedRecorders stays empty. The object passed in must
// outlive the view, as the timer reads it on every tick.
RecordingView::RecordingView (Recorders& r, SettingsStore& store)
    : recorders (r), settings (store)
{
    initialise();
}

RecordingView::~RecordingView()
{
    stopTimer();
    // The list holds a plain pointer to this view as its model and is itself a member, destroyed
    // after this body. Detaching it first keeps it from calling a view that is half gone.
    list.setModel (nullptr);
}

// The order matters: widgets are built and wired first, then the stored choices go to the
// recorder, then the widgets are set from the recorder, and the timer starts last, when all it
// touches is ready.
void RecordingView::initialise()
{
    // Sets the text colour itself, so a label that needs another colour must be given it after
    // this call, as the title, warning and list header are. Clicks pass through the labels to what
    // lies beneath.
    auto setUpLabel = [this] (juce::Label& label, float height, bool bold, juce::Justification justification)
    {
        label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, recordingLightGrey);
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    };

    titleLabel.setText ("Recording", juce::dontSendNotification);
    setUpLabel (titleLabel, 24.0f, true, juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    addAndMakeVisible (modeSwitch);
    modeSwitch.onChange = [this] (bool midi) { modeSwitchChanged (midi); };

    countInLabel.setText ("Count-in:", juce::dontSendNotification);
    setUpLabel (countInLabel, 14.0f, false, juce::Justification::centredRight);

    for (const auto& item : countInItems)
        countInBox.addItem (item.text, item.id);
    countInBox.setTooltip ("Choose the delay before recording begins.\nWait Note starts on the first MIDI note-on.");
    countInBox.onChange = [this]
    {
        // Stays 0, the value of "0 Bars", when the selected id matches no item.
        auto stored = 0;
        for (const auto& item : countInItems)
            if (item.id == countInBox.getSelectedId())
                stored = item.stored;
        settings.setRecordingCountInMode (stored);
    };
    addAndMakeVisible (countInBox);

    group.setName ("recording");
    group.setColour (juce::GroupComponent::outlineColourId, groupOutline);
    group.setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    addAndMakeVisible (group);

    setUpLabel (descriptionLabel, 14.0f, false, juce::Justification::centredLeft);
    descriptionLabel.setMinimumHorizontalScale (0.75f);

    externalNotesToggle.setTooltip ("Record note-on and note-off messages from external MIDI hardware.");
    externalControllersToggle.setTooltip ("Record external CC, pedal, pitch bend, aftertouch and program-change messages.");
    hostedOutputToggle.setTooltip ("Record MIDI generated by hosted plug-ins, independently of MIDI Thru.");
    for (auto* toggle : { &externalNotesToggle, &externalControllersToggle, &hostedOutputToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, recordingLightGrey);
        toggle->onClick = [this] { sourceToggleClicked(); };
        // Added hidden; applyMode shows the source toggles when MIDI is the selected mode.
        addChildComponent (*toggle);
    }

    setUpLabel (stateLabel, 20.0f, true, juce::Justification::centred);
    setUpLabel (timeLabel, 26.0f, true, juce::Justification::centred);
    setUpLabel (beatsLabel, 15.0f, true, juce::Justification::centred);
    setUpLabel (formatLabel, 14.0f, false, juce::Justification::centred);
    setUpLabel (hintLabel, 13.0f, false, juce::Justification::centred);
    hintLabel.setMinimumHorizontalScale (0.55f);
    setUpLabel (warningLabel, 13.0f, false, juce::Justification::centred);
    warningLabel.setColour (juce::Label::textColourId, warningOrange);

    setUpLabel (listHeaderLabel, 15.0f, true, juce::Justification::centredLeft);
    listHeaderLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    // From here on the list asks this view for its rows. The files array is still empty, so it
    // gets the single placeholder row until the first scan.
    list.setModel (this);
    list.setRowHeight (26);
    list.setColour (juce::ListBox::backgroundColourId, listBackground);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::white.withAlpha (0.18f));
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    for (auto* button : { &openFolderButton, &closeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, ButtonStyling::defaultButtonColour());
        addAndMakeVisible (*button);
    }
    openFolderButton.onClick = [this] { openRecordingsFolder(); };
    closeButton.onClick = [this] { if (onCloseRequested != nullptr) onCloseRequested(); };

    // The recorder takes the stored choices; with every source off it
    // records notes, without that being stored.
    auto notes = settings.getRecordExternalMidiNotes();
    const auto controllers = settings.getRecordExternalMidiControllers();
    const auto hosted = settings.getRecordHostedMidiOutput();
    if (! notes && ! controllers && ! hosted)
        notes = true;
    recorders.setMidiSourceFlags (notes, controllers, hosted);
    recorders.setMidiModeSelected (settings.getMidiRecordingModeSelected());
    // The toggles are read back from the recorder rather than from the settings, so they show the
    // notes fallback above as well.
    setTogglesFromRecorder();

    // Turns the stored value back into an item id: 9 selects id 6. A stored value that is in no
    // item, such as 3, shows as "0 Bars".
    auto countInId = 1;
    for (const auto& item : countInItems)
        if (item.stored == settings.getRecordingCountInMode())
            countInId = item.id;
    // Set without notification, since onChange would write the shown choice back to the settings,
    // replacing an unknown stored value merely because the view was opened.
    countInBox.setSelectedId (countInId, juce::dontSendNotification);

    // This must follow setMidiModeSelected, because the texts, the layout and the file extension
    // to scan for are all taken from the recorder's mode.
    applyMode();
    updateStatus();
    rescanRecordings();
    startTimerHz (30);
}

//==============================================================================
bool RecordingView::anyArmed() const
{
    // Both recorders count, whichever mode is shown, so an armed audio recording also blocks
    // changes made from the MIDI side.
    return recorders.isAudioRecordingArmed() || recorders.isMidiRecordingArmed();
}

void RecordingView::setTogglesFromRecorder()
{
    const auto flags = recorders.getMidiSourceFlags();
    // Silent, so that setting the toggles does not run sourceToggleClicked, which itself calls
    // this method to undo a click.
    externalNotesToggle.setToggleState (flags.notes, juce::dontSendNotification);
    externalControllersToggle.setToggleState (flags.controllers, juce::dontSendNotification);
    hostedOutputToggle.setToggleState (flags.hostedOutput, juce::dontSendNotification);
}

void RecordingView::modeSwitchChanged (bool midiSelected)
{
    // The switch is disabled only when updateStatus next runs, so a click can still arrive just
    // after arming. It has flipped by then and is put back to the mode the recorder uses.
    if (anyArmed())
    {
        modeSwitch.setMidiSelected (recorders.isMidiModeSelected());
        return;
    }

    // The recorder comes first, as the three calls at the end ask it for the mode rather than
    // using the argument.
    recorders.setMidiModeSelected (midiSelected);
    settings.setMidiRecordingModeSelected (midiSelected);
    applyMode();
    updateStatus();
    rescanRecordings();
}

void RecordingView::sourceToggleClicked()
{
    // The click has already flipped the toggle: while armed it goes back
    // at once, so it never shows a source the recorder does not use.
    if (anyArmed())
    {
        setTogglesFromRecorder();
        return;
    }

    const auto notes = externalNotesToggle.getToggleState();
    const auto controllers = externalControllersToggle.getToggleState();
    const auto hosted = hostedOutputToggle.getToggleState();

    // At least one source always stays on. With only notes enabled, clicking that toggle leaves
    // all three off, so the toggles are read back from the recorder and notes shows as on again;
    // nothing is stored.
    if (! notes && ! controllers && ! hosted)
    {
        setTogglesFromRecorder();
        return;
    }

    recorders.setMidiSourceFlags (notes, controllers, hosted);
    settings.setMidiRecordingSources (notes, controllers, hosted);
    updateStatus();
}

void RecordingView::applyMode()
{
    // Sets all that depends on the mode apart from the files themselves. A caller changing the
    // mode has to rescan afterwards, since the files array still holds the other mode's
    // recordings.
    const auto midi = recorders.isMidiModeSelected();
    modeSwitch.setMidiSelected (midi);

    group.setText (midi ? "MIDI Recording" : "Audio Recording");
    descriptionLabel.setText (midi ? "Use the Record button in the tempo toolbar to record a standard MIDI file. The metronome is not "
                                     "included in the MIDI file. Recording continues when this view is closed or another tab selected."
                                   : "Use the Record button in the tempo toolbar to record the stereo output to a 24-bit WAV file. "
                                     "The metronome is not recorded. Recording continues when this view is closed or another tab selected.",
                              juce::dontSendNotification);
    listHeaderLabel.setText (midi ? "MIDI Recordings" : "Audio Recordings", juce::dontSendNotification);

    const juce::String tooltip = midi ? "Double-click a completed MIDI file to open it in the default application.\nRight-click it to rename or delete it."
                                      : "Double-click a completed WAV file to open it in the default application.\nRight-click it to rename or delete it.";
    listHeaderLabel.setTooltip (tooltip);
    list.setTooltip (tooltip);

    for (auto* toggle : { &externalNotesToggle, &externalControllersToggle, &hostedOutputToggle })
        toggle->setVisible (midi);

    list.updateContent();
    // The placeholder row names the kind of recording. When neither mode has files,
    // rescanRecordings sees no difference and returns early, so the new wording would not appear
    // without this repaint.
    list.repaint();
    // The two modes stack their rows differently, and a change of mode does not change the view's
    // size, so the layout has to be run by hand.
    resized();
}

//==============================================================================
void RecordingView::refresh()
{
    updateStatus();
    // Needed besides updateStatus, which rescans only when the mode or the armed or capturing
    // state has changed, not when files were added or removed from outside.
    rescanRecordings();
}

// Runs on every tick, visible or not. The labels are rewritten each time; the part after the
// comparison with the last values runs only when something changed, so the rescan and the owner's
// callback do not happen 30 times a second.
void RecordingView::updateStatus()
{
    const auto audio = recorders.getAudioRecordingStatus();
    const auto midiStatus = recorders.getMidiRecordingStatus();
    const auto midi = recorders.isMidiModeSelected();
    const auto armedAny = anyArmed();

    const auto capturing = midi ? midiStatus.capturing : audio.capturing;
    const auto armed = midi ? midiStatus.armed : audio.armed;
    const auto rate = midi ? midiStatus.sampleRate : audio.sampleRate;
    const auto samples = midi ? midiStatus.samplesElapsed : audio.samplesWritten;
    const auto beats = midi ? midiStatus.recordedBeats : audio.recordedBeats;
    // Whole seconds, cut off rather than rounded. A rate of 0 gives 0 instead of a division by
    // zero.
    const auto seconds = rate > 0.0 ? (juce::int64) ((double) samples / rate) : (juce::int64) 0;

    if (capturing)
    {
        stateLabel.setText ("RECORDING", juce::dontSendNotification);
        stateLabel.setColour (juce::Label::textColourId, recordingRed);
    }
    else
    {
        stateLabel.setText (midi ? midiStatus.statusText : audio.statusText, juce::dontSendNotification);
        stateLabel.setColour (juce::Label::textColourId, recordingLightGrey);
    }

    // At 48000 Hz, 178800000 samples are 3725 seconds, shown as 01:02:05.
    timeLabel.setText (twoDigitsOf (seconds / 3600) + ":" + twoDigitsOf ((seconds / 60) % 60) + ":" + twoDigitsOf (seconds % 60),
                       juce::dontSendNotification);

    // The small addition makes up for rounding in the beat count: 3.99999995 counts as 4 full
    // beats rather than 3. A negative count is shown as the start.
    const auto n = (juce::int64) std::floor (juce::jmax (beats, 0.0) + 0.0000001);
    // Bar and beat both count from 1, with four beats to a bar. After 5.5 beats n is 5, so the
    // label reads 002.2, the second beat of the second bar.
    beatsLabel.setText ("Beats / Bars: " + juce::String (n / 4 + 1).paddedLeft ('0', 3) + "." + juce::String (n % 4 + 1),
                        juce::dontSendNotification);

    if (midi)
        formatLabel.setText ("MIDI  |  Type 1  |  960 PPQ  |  4/4  |  " + juce::String (midiStatus.recordedEvents)
                                 + " event" + (midiStatus.recordedEvents == 1 ? "" : "s"),
                             juce::dontSendNotification);
    else if (audio.sampleRate > 0.0)
        formatLabel.setText ("WAV  |  Stereo  |  24-bit  |  " + juce::String (juce::roundToInt (audio.sampleRate)) + " Hz",
                             juce::dontSendNotification);
    else
        formatLabel.setText ("Audio device unavailable", juce::dontSendNotification);

    updateHint();

    // Follows either recorder being armed, not just the one of the shown mode, to match the checks
    // in modeSwitchChanged and sourceToggleClicked.
    modeSwitch.setEnabled (! armedAny);
    countInBox.setEnabled (! armedAny);
    for (auto* toggle : { &externalNotesToggle, &externalControllersToggle, &hostedOutputToggle })
        toggle->setEnabled (midi && ! armedAny);

    const auto dropped = midi ? midiStatus.droppedEvents : audio.droppedBlocks;
    // The plural sits in the verb part: 1 gives "1 audio block was dropped", 3 gives "3 audio
    // blocks were dropped".
    if (dropped > 0)
        warningLabel.setText ("Warning: " + juce::String (dropped) + (midi ? " MIDI event" : " audio block")
                                  + (dropped == 1 ? " was" : "s were") + " dropped because the recording buffer was full.",
                              juce::dontSendNotification);
    else
        warningLabel.setText ({}, juce::dontSendNotification);

    const auto wholeSeconds = (juce::int32) seconds;
    // A status text that changes alone does not count as a change here; its label is already up to
    // date. During a steady capture the clock lets this through about once a second.
    if (capturing == lastCapturing && armed == lastArmed && midi == lastMidiMode
         && wholeSeconds == lastSeconds && dropped == lastDropped)
        return;

    const auto stateChanged = capturing != lastCapturing || armed != lastArmed || midi != lastMidiMode;
    // The last values are stored before onStatusChanged is called, so an owner that calls refresh
    // from its callback finds nothing new for the same status and does not start an endless chain.
    lastCapturing = capturing;
    lastArmed = armed;
    lastMidiMode = midi;
    lastSeconds = wholeSeconds;
    lastDropped = dropped;

    // Starting or ending a recording can add a file, and a change of mode needs another extension.
    // Scanning now spares the wait for the next periodic scan; a passing second is no reason to
    // read the folder.
    if (stateChanged)
        rescanRecordings();

    if (onStatusChanged != nullptr)
        onStatusChanged();
}

void RecordingView::updateHint()
{
    // Depends on both the armed state and the files array, so updateStatus and rescanRecordings
    // each call it. Only the recorder of the shown mode matters here.
    const auto midi = recorders.isMidiModeSelected();
    const auto armed = midi ? recorders.isMidiRecordingArmed() : recorders.isAudioRecordingArmed();
    hintLabel.setText (! armed && files.isEmpty() ? "No recordings have been made yet." : "", juce::dontSendNotification);
}

// Reads the folder afresh and replaces the files array only when the result differs. A missing
// folder gives an empty result, which clears the list.
void RecordingView::rescanRecordings()
{
    const auto folder = recorders.getRecordingsFolder();
    const juce::String extension = recorders.isMidiModeSelected() ? "mid" : "wav";

    // Any letter case, as the file names other programs give may have.
    juce::Array<juce::File> found;
    if (folder.isDirectory())
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (f.hasFileExtension (extension))
                found.add (f);

    struct NewestFirst
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            const auto ta = a.getLastModificationTime().toMilliseconds();
            const auto tb = b.getLastModificationTime().toMilliseconds();
            if (ta != tb)
                return ta > tb ? -1 : 1;
            // The minus sign makes equal times sort by name downwards, so "take_2" comes before
            // "take_1". Without a rule for ties, the order could vary between scans and look like
            // a change.
            return -a.getFileName().compareIgnoreCase (b.getFileName());
        }
    } order;
    found.sort (order, true);

    // Files compare by path, so a recording that has merely grown since the last scan does not
    // make the list rebuild.
    if (found == files)
        return;

    files = found;
    list.updateContent();
    list.repaint();
    updateHint();
}

//==============================================================================
void RecordingView::timerCallback()
{
    // Runs even while the view is hidden, so the owner still hears of state changes through
    // onStatusChanged.
    updateStatus();

    if (! isVisible())
    {
        // Restarting the count while hidden means the periodic scan comes a full interval after
        // the view is shown again.
        ticksWhileVisible = 0;
        return;
    }

    // 60 ticks at 30 Hz make a scan about every two seconds, which picks up files that other
    // programs add or remove.
    if (++ticksWhileVisible >= 60)
    {
        ticksWhileVisible = 0;
        rescanRecordings();
    }
}

void RecordingView::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void RecordingView::resized()
{
    auto area = getLocalBounds().reduced (18);

    auto header = area.removeFromTop (30);
    auto buttonRow = [] (juce::Rectangle<int> r) { return r.withTrimmedTop (2).withHeight (juce::jmin (26, r.getHeight())); };
    // The header is filled from the right edge inwards, so the order of these calls is the order
    // on screen from right to left. The fixed parts and gaps take 488 pixels and the title gets
    // the rest: 276 in a view 800 wide.
    closeButton.setBounds (buttonRow (header.removeFromRight (64)));
    header.removeFromRight (8);
    openFolderButton.setBounds (buttonRow (header.removeFromRight (92)));
    header.removeFromRight (8);
    countInBox.setBounds (buttonRow (header.removeFromRight (114)));
    countInLabel.setBounds (header.removeFromRight (68));
    header.removeFromRight (8);
    modeSwitch.setBounds (header.removeFromRight (126));
    titleLabel.setBounds (header);

    area.removeFromTop (6);
    const auto groupWidth = juce::jmin (760, area.getWidth());
    // Centred across, but kept at the top: the first step leaves the height as it is, so only the
    // width is centred, and then the height is cut to 282 at most.
    auto groupArea = area.withSizeKeepingCentre (groupWidth, area.getHeight()).withHeight (juce::jmin (282, area.getHeight()));
    group.setBounds (groupArea);

    auto content = groupArea.withTrimmedTop (24).withTrimmedBottom (14).reduced (18, 0);
    // Should the insets ever leave a negative size, an empty rectangle gives the parts below no
    // size instead of a reversed one.
    if (content.getHeight() < 0 || content.getWidth() < 0)
        content = {};

    // A group 760 wide gives 0.42 * 760 - 21 = 298 pixels for the list; one 400 wide would give
    // 147 and is raised to 180. The outer limit keeps the list from being wider than the content.
    const auto listWidth = juce::jmin (content.getWidth(),
                                       juce::jlimit (180, 320, (int) (0.42 * groupArea.getWidth() - 21.0)));
    auto listColumn = content.removeFromRight (listWidth);
    listHeaderLabel.setBounds (listColumn.removeFromTop (22));
    listColumn.removeFromTop (4);
    list.setBounds (listColumn);
    content.removeFromRight (14);

    if (recorders.isMidiModeSelected())
    {
        // These rows add up to 242 pixels, and a full 282 pixel group leaves 244 after its insets.
        // There is room for 2 more; anything beyond that is taken from the warning line, which
        // comes last.
        descriptionLabel.setBounds (content.removeFromTop (46));
        auto toggles = content.removeFromTop (24);
        externalNotesToggle.setBounds (toggles.removeFromLeft (juce::jmin (132, toggles.getWidth() / 2)));
        externalControllersToggle.setBounds (toggles);
        hostedOutputToggle.setBounds (content.removeFromTop (24));
        stateLabel.setBounds (content.removeFromTop (28));
        timeLabel.setBounds (content.removeFromTop (32));
        beatsLabel.setBounds (content.removeFromTop (18));
        formatLabel.setBounds (content.removeFromTop (22));
        hintLabel.setBounds (content.removeFromTop (24));
        warningLabel.setBounds (content.removeFromTop (24));
    }
    else
    {
        // The source toggles are hidden in this mode, so their space goes to a taller description
        // and looser rows, 226 pixels in all.
        descriptionLabel.setBounds (content.removeFromTop (60));
        content.removeFromTop (6);
        stateLabel.setBounds (content.removeFromTop (30));
        timeLabel.setBounds (content.removeFromTop (34));
        beatsLabel.setBounds (content.removeFromTop (18));
        formatLabel.setBounds (content.removeFromTop (22));
        hintLabel.setBounds (content.removeFromTop (32));
        warningLabel.setBounds (content.removeFromTop (24));
    }
}

//==============================================================================
int RecordingView::getNumRows()
{
    // An empty folder still has one row, which carries the placeholder text. A row number from the
    // list is therefore no proof that a file exists, and each user of it must check it against
    // files.size().
    return juce::jmax (1, files.size());
}

void RecordingView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const juce::Rectangle<int> text (10, 0, juce::jmax (0, width - 20), height);
    g.setFont (juce::Font (13.0f));

    if (files.isEmpty())
    {
        if (row != 0)
            return;
        g.setColour (recordingLightGrey.withAlpha (0.65f));
        g.drawText (recorders.isMidiModeSelected() ? "No MIDI recordings found." : "No WAV recordings found.",
                    text, juce::Justification::centredLeft, true);
        return;
    }

    // The list also paints rows past the end.
    if (! juce::isPositiveAndBelow (row, files.size()))
        return;

    if (selected)
    {
        g.setColour (selection);
        g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).reduced (3, 2).toFloat(), 4.0f);
    }

    g.setFont (juce::Font (13.0f, selected ? juce::Font::bold : juce::Font::plain));
    g.setColour (selected ? juce::Colours::white : recordingLightGrey);
    g.drawText (files.getReference (row).getFileName(), text, juce::Justification::centredLeft, true);
}

void RecordingView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // The check also covers a double-click on the placeholder row. files[row] yields a copy, so it
    // stays valid when openRecording rescans and replaces the array.
    if (juce::isPositiveAndBelow (row, files.size()))
        openRecording (files[row]);
}

void RecordingView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && juce::isPositiveAndBelow (row, files.size()))
    {
        // Selects the row first, so the user sees which recording the menu is about.
        list.selectRow (row);
        showContextMenu (row);
    }
}

void RecordingView::showContextMenu (int row)
{
    // A copy of the file is kept, not the row: the timer goes on while the menu is open, and a
    // rescan could put another file at that row.
    const auto file = files[row];
    // Decided when the menu opens and only for its looks. mayChangeRecording asks the same
    // questions again once an item is chosen, since a recording may have been armed or the file
    // removed meanwhile.
    const auto enabled = ! anyArmed() && file.existsAsFile() && isRecordingInFolder (file);

    juce::PopupMenu menu;
    menu.addItem (1, "Rename...", enabled);
    menu.addItem (2, "Delete...", enabled);

    juce::WeakReference<RecordingView> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [weak, file] (int result)
    {
        // The menu returns at once and answers later, when the view may no longer exist. Closing
        // it without a choice gives 0, which matches neither item.
        if (weak == nullptr)
            return;
        if (result == 1)
            weak->renameRecording (file);
        else if (result == 2)
            weak->deleteRecording (file);
    });
}

bool RecordingView::isRecordingInFolder (const juce::File& file) const
{
    // Only the direct parent folder counts, so a file in a subfolder of the recordings folder is
    // not accepted.
    return (file.hasFileExtension ("wav") || file.hasFileExtension ("mid"))
        && file.getParentDirectory().getFullPathName().equalsIgnoreCase (recorders.getRecordingsFolder().getFullPathName());
}

void RecordingView::showAlert (bool warning, const juce::String& title, const juce::String& text)
{
    // The flag selects the icon alone. Callers use the information icon when an active recording
    // stands in the way and the warning icon for failures and unusable names.
    UiServices::Notice notice;
    notice.icon = warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon;
    notice.title = title;
    notice.text = text;
    notice.parent = this;
    UiServices::notices().show (notice);
}

//==============================================================================
void RecordingView::openRecording (const juce::File& file)
{
    const auto midi = recorders.isMidiModeSelected();
    const juce::String kind = midi ? "MIDI" : "WAV";
    const auto armed = midi ? recorders.isMidiRecordingArmed() : recorders.isAudioRecordingArmed();
    const auto current = midi ? recorders.getMidiRecordingStatus().currentFile : recorders.getAudioRecordingStatus().currentFile;

    // Only the file now being recorded is held back. Other recordings can be opened while armed,
    // unlike renaming and deleting, which any armed recorder blocks.
    if (armed && file == current)
    {
        showAlert (false, "Recording Active", "Cancel or stop recording before opening this " + kind + " file.");
        return;
    }

    if (! file.existsAsFile())
    {
        // The file went away after the last scan, so the list is brought up to date before the
        // message appears.
        rescanRecordings();
        showAlert (true, "Open Recording Failed", "The " + kind + " file no longer exists:\n\n" + file.getFullPathName());
        return;
    }

    // The outcome may be reported after the view is gone. The callback therefore holds a pointer
    // that turns null with the view, and its own copies of the two strings.
    juce::Component::SafePointer<RecordingView> safeThis (this);
    const auto path = file.getFullPathName();
    DesktopOpener::current().open (path, [safeThis, kind, path] (const DesktopOpener::Outcome& outcome)
    {
        if (safeThis != nullptr && outcome.failed())
            safeThis->showAlert (true, "Open Recording Failed",
                                 "The desktop could not open the " + kind + " file with its default application:\n\n" + path
                                     + "\n\n" + outcome.reason());
    });
}

bool RecordingView::mayChangeRecording (const juce::File& file, const juce::String& doing, const juce::String& action)
{
    // The common gate of renameRecording and deleteRecording, passed before they ask the user
    // anything. The two words fit its messages to the caller: "renaming" goes into a sentence,
    // "Rename" into a title.
    if (anyArmed())
    {
        showAlert (false, "Recording Active", "Cancel or stop recording before " + doing + " a completed file.");
        return false;
    }

    if (! file.existsAsFile() || ! isRecordingInFolder (file))
    {
        rescanRecordings();
        showAlert (true, action + " Recording Failed",
                   "The selected recording no longer exists or is outside SVI's Recordings folder.");
        return false;
    }

    return true;
}

void RecordingView::renameRecording (const juce::File& file)
{
    if (! mayChangeRecording (file, "renaming", "Rename"))
        return;

    // Taken with its dot and in its present spelling, so a file ending in ".WAV" keeps that ending
    // under the new name.
    const auto extension = file.getFileExtension();

    UiServices::TextQuestion question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Rename " + kindWordOf (file) + " Recording";
    question.text = "Enter a new filename. The " + extension + " extension will be retained.";
    question.buttons = { "Rename", "Cancel" };
    question.parent = this;
    question.fieldName = "recordingName";
    question.fieldLabel = "Filename:";
    question.initialText = file.getFileNameWithoutExtension();

    juce::Component::SafePointer<RecordingView> safeThis (this);
    const auto answer = UiServices::prompts().askText (question);
    // The view can be destroyed while the question is open, so it is tested before any member is
    // touched. Result 1 is the first button, "Rename".
    if (safeThis == nullptr || answer.result != 1)
        return;

    auto name = answer.text.trim();
    // A typed extension is dropped so that it is not doubled: "Take 1.wav" becomes "Take 1" and
    // then "Take 1.wav" again. The second trim removes a space left before the dot.
    if (name.endsWithIgnoreCase (extension))
        name = name.dropLastCharacters (extension.length()).trim();

    // Both slashes are among the refused characters, so the name cannot lead into another folder.
    // A final dot is refused too; with the extension added it would give "take..wav".
    if (name.isEmpty() || name == "." || name == ".." || name.endsWith (".") || name.containsAnyOf (refusedCharacters))
    {
        juce::StringArray shown;
        for (auto c : juce::String (refusedCharacters))
            shown.add (juce::String::charToString (c));
        showAlert (true, "Invalid Recording Name",
                   "Enter a filename that does not contain any of these characters:\n\n" + shown.joinIntoString ("  "));
        return;
    }

    const auto target = file.getSiblingFile (name + extension);
    // The path strings are compared, not the File objects, whose comparison ignores letter case on
    // some platforms. Otherwise changing "take" to "Take" would count as no change there.
    if (target.getFullPathName() == file.getFullPathName())
        return;

    // Only the file itself, in other letter case, may hold the new name.
    if (target.exists() && ! sameFileOnDisk (target, file))
    {
        showAlert (true, "Recording Already Exists", "A recording named \"" + target.getFileName() + "\" already exists.");
        return;
    }

    // Another program can take the name after the check above, so the rename itself must also
    // refuse a taken name; the early check serves to give a clear message.
    if (const auto error = renameWithoutReplacing (file, target); error != 0)
    {
        debugLog ("[Recording] rename failed | file=" + file.getFullPathName() + " | target=" + target.getFullPathName()
                  + " | error=" + juce::String::fromUTF8 (std::strerror (error)));

        // Looks at the disk again to choose the message: a name taken in the meantime is reported
        // just as the earlier check would have done, and anything else with the system's reason.
        if (target.exists() && ! sameFileOnDisk (target, file))
            showAlert (true, "Recording Already Exists", "A recording named \"" + target.getFileName() + "\" already exists.");
        else
            showAlert (true, "Rename Recording Failed", "SVI could not rename this recording:\n\n" + file.getFullPathName()
                                                            + "\n\nReason: " + juce::String::fromUTF8 (std::strerror (error)));
        return;
    }

    rescanRecordings();
    // Looked up only after the rescan, as the array held the old name until then. The result is -1
    // when the renamed file has already gone, and then the selection is left alone.
    const auto row = files.indexOf (target);
    if (row >= 0)
        list.selectRow (row);
}

void RecordingView::deleteRecording (const juce::File& file)
{
    if (! mayChangeRecording (file, "deleting", "Delete"))
        return;

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Delete " + kindWordOf (file) + " Recording";
    question.text = "Move this recording to the Trash?\n\n" + file.getFileName();
    question.buttons = { "Delete", "Cancel" };
    question.parent = this;

    juce::Component::SafePointer<RecordingView> safeThis (this);
    const auto answer = UiServices::prompts().ask (question);
    // As with renaming, the view may have gone while the question was open, and only the first
    // button goes ahead.
    if (safeThis == nullptr || answer != 1)
        return;

    if (DesktopTrash::moveToTrash (file).failed())
    {
        showAlert (true, "Delete Recording Failed", "SVI could not move this recording to the Trash:\n\n" + file.getFullPathName());
        return;
    }

    // Removes the row at once instead of leaving it until the next periodic scan.
    rescanRecordings();
}

void RecordingView::openRecordingsFolder()
{
    const auto folder = recorders.getRecordingsFolder();
    const auto path = folder.getFullPathName();
    juce::Component::SafePointer<RecordingView> safeThis (this);

    // Used both directly below and from the opener's callback, which may run after the view has
    // gone. It therefore checks the view itself and keeps its own copy of the path.
    auto reportFailure = [safeThis, path] (const juce::String& reason)
    {
        if (safeThis != nullptr)
            safeThis->showAlert (true, "Open Recordings Folder Failed",
                                 "The Recordings folder could not be opened:\n\n" + path + "\n\n" + reason);
    };

    // The folder may not exist before the first recording, so it is made here. For a folder that
    // is already there createDirectory reports success.
    if (const auto made = folder.createDirectory(); made.failed())
    {
        reportFailure ("It could not be made: " + made.getErrorMessage());
        return;
    }

    DesktopOpener::current().open (path, [reportFailure] (const DesktopOpener::Outcome& outcome)
    {
        if (outcome.failed())
            reportFailure (outcome.reason());
    });
}
