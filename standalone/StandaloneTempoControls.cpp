/*
 * Shows and edits the standalone's tempo, metronome mode and recording state. The play head holds
 * the tempo: typing, wheel, arrow keys, taps and reset all go through setTempo, which writes it
 * there and then rewrites the field from it. The tracker holds the metronome mode and is armed and
 * disarmed alongside the recorders, whose status a timer reads again to keep the record button
 * right. The beat lights run on a timer of their own and only read the play head.
 */
#include "StandaloneTempoControls.h"

#include "StandalonePlayHead.h"
#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "engine/TempoRange.h"
#include "widgets/UiServices.h"

#include <cmath>

namespace
{
    using namespace ButtonStyling;

    constexpr double maximumTapGapMs = 2000.0;
    // As beats, 200 ms is 300 BPM and 3000 ms is 20 BPM, the ends of the range setTempo clamps to.
    constexpr double shortestTapIntervalMs = 200.0, longestTapIntervalMs = 3000.0;
    // Six taps give at most five intervals to average, so the result follows a player who changes
    // speed.
    constexpr int keptTaps = 6;
    constexpr int lightSize = 9, lightPitch = 14, lightCount = 4;

    juce::String oneDecimal (double value) { return juce::String (value, 1); }

    // Both searches give -1 when there is no point, so "120" and "120.5" pass and "1.2.3" fails. A
    // lone "." passes too; commitTempoText refuses it because its value is 0.
    bool isTempoText (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789.")
               && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
    }
}

//==============================================================================
StandaloneTempoControls::BeatIndicatorComponent::BeatIndicatorComponent (StandalonePlayHead& p)
    : playHead (p)
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

// Centres the row of 14 * 3 + 9 = 51 pixels. In a component 60 wide the inner area starts at 1 and
// is 58 wide, so the lights start at x 4, 18, 32 and 46. Integer arithmetic keeps them on whole
// pixels.
juce::Rectangle<float> StandaloneTempoControls::BeatIndicatorComponent::getLightBounds (int index) const
{
    const auto area = getLocalBounds().reduced (1);
    const auto rowWidth = lightPitch * (lightCount - 1) + lightSize;
    const auto x = area.getX() + (area.getWidth() - rowWidth) / 2;
    const auto y = area.getY() + (area.getHeight() - lightSize) / 2;
    return juce::Rectangle<int> (x + index * lightPitch, y, lightSize, lightSize).toFloat();
}

StandaloneTempoControls::BeatIndicatorComponent::Beat StandaloneTempoControls::BeatIndicatorComponent::currentBeat() const
{
    // One snapshot, so the beat and its phase come from the same moment.
    const auto grid = playHead.getBeatGrid();
    // With no beat length yet, the position stays at the anchor instead of dividing by zero.
    const auto ppq = grid.samplesPerBeat > 0.0 ? grid.beatAtAnchor + (double) grid.samplesSinceAnchor / grid.samplesPerBeat
                                               : grid.beatAtAnchor;
    // Floor and the double modulus keep positions before zero in range: -0.25 has floor -1, which
    // gives light 3 with phase 0.75. A plain remainder would give index -1, which matches no
    // light.
    const auto whole = std::floor (ppq);
    return { (int) ((((juce::int64) whole % lightCount) + lightCount) % lightCount), juce::jlimit (0.0, 1.0, ppq - whole) };
}

StandaloneTempoControls::BeatIndicatorComponent::Look StandaloneTempoControls::BeatIndicatorComponent::lookOf (int light, Beat beat)
{
    const auto base = light == 0 ? juce::Colour (0xffff0000) : juce::Colour (0xff32cd32);

    if (light == beat.index)
    {
        // Falls from 1.0 at the start of the beat to 0.75 at its end, so the current light dims
        // but stays well brighter than the others.
        const auto v = (float) ((1.0 - beat.phase) * 0.25 + 0.75);
        return { base.brighter (v * 0.35f + 0.15f), base.brighter (v * 0.55f + 0.25f),
                 juce::Colours::white.withAlpha (v * 0.12f + 0.2f) };
    }

    return { base.darker (0.75f).withAlpha (0.22f), base.darker (0.5f).withAlpha (0.35f), juce::Colours::white.withAlpha (0.06f) };
}

// The light with its outline's anti-aliased edge.
juce::Rectangle<int> StandaloneTempoControls::BeatIndicatorComponent::getRepaintArea (int light) const
{
    return getLightBounds (light).expanded (1.0f).getSmallestIntegerContainer();
}

void StandaloneTempoControls::BeatIndicatorComponent::timerCallback()
{
    const auto beat = currentBeat();

    // A light not yet painted has an empty entry in drawn, which equals no look, so it is
    // repainted. Colours have 8 bits a channel, so a small phase step can give an equal look and
    // cost no repaint.
    for (int i = 0; i < lightCount; ++i)
        if (! (drawn[i] == lookOf (i, beat)))
            repaint (getRepaintArea (i));
}

void StandaloneTempoControls::BeatIndicatorComponent::paint (juce::Graphics& g)
{
    // Reads the play head afresh rather than using the timer's beat, so drawn records what is
    // really on screen even when the window system asked for the paint.
    const auto beat = currentBeat();

    for (int i = 0; i < lightCount; ++i)
    {
        const auto look = lookOf (i, beat);
        const auto light = getLightBounds (i);

        // A paint clipped to other lights leaves this one's pixels as they were.
        if (g.clipRegionIntersects (getRepaintArea (i)))
            drawn[i] = look;

        g.setColour (look.fill);
        g.fillEllipse (light);
        g.setColour (look.highlight);
        g.fillEllipse (light.getX() + 1.5f, light.getY() + 1.5f, 6.0f, 3.78f);
        g.setColour (look.rim);
        g.drawEllipse (light, 1.0f);
    }
}

//==============================================================================
StandaloneTempoControls::TempoTextEditor::TempoTextEditor (StandaloneTempoControls& o)
    : owner (o)
{
}

void StandaloneTempoControls::TempoTextEditor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e)
{
    juce::TextEditor::addPopupMenuItems (menu, e);
    menu.addSeparator();
    menu.addItem (setAsDefaultMenuItem, "Set as Default");
}

void StandaloneTempoControls::TempoTextEditor::performPopupMenuAction (int menuItemId)
{
    // The base class must get the other ids, or its own entries such as copy and paste would do
    // nothing.
    if (menuItemId == setAsDefaultMenuItem)
        owner.storeDefaultTempo();
    else
        juce::TextEditor::performPopupMenuAction (menuItemId);
}

// Takes the place of the editor's own double-click selection, so the base class is not called.
void StandaloneTempoControls::TempoTextEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    owner.setTempo (owner.defaultTempo, true);
}

void StandaloneTempoControls::TempoTextEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A purely sideways movement has no up or down to turn into a step, so the editor handles it.
    if (wheel.deltaY == 0.0f)
    {
        juce::TextEditor::mouseWheelMove (e, wheel);
        return;
    }

    // The step starts from the play head's tempo, not from text still being typed, which the
    // refresh in setTempo then replaces. Only the sign of the movement counts: each event is one
    // step, however far the wheel turned.
    const auto step = e.mods.isShiftDown() ? 0.1 : 1.0;
    owner.setTempo (owner.playHead.getBpm() + (wheel.deltaY > 0.0f ? step : -step), true);
}

bool StandaloneTempoControls::TempoTextEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const auto step = key.getModifiers().isShiftDown() ? 0.1 : 1.0;
        owner.setTempo (owner.playHead.getBpm() + (code == juce::KeyPress::upKey ? step : -step), true);
        // Reports the key as used, so the arrows change the tempo instead of moving the caret.
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

void StandaloneTempoControls::TempoTextEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    // Leaving the field commits the typed text just as Return does; text that is no tempo is
    // replaced by the current one.
    owner.commitTempoText();
}

//==============================================================================
StandaloneTempoControls::StandaloneTempoControls (SelvaranPluginProcessor* p, StandalonePlayHead& ph,
                                                  StandalonePlayHeadTracker& t)
    : processor (p), playHead (ph), tracker (t),
      beatLights (ph),
      tempoField (*this),
      recordButton (0, "Start Recording", recordIconGlyph(), 0, iconButtonWidth(), {}, defaultButtonColour(), 0,
                    iconGlyphFontSize(), [this] { return getRecordButtonColour(); }),
      resetButton (0, resetTempoLabel(), resetTempoIconGlyph(), 0, iconButtonWidth(), {}, defaultButtonColour()),
      metronomeButton (0, metronomeLabel(), metronomeIconGlyph(), 0, iconButtonWidth(),
                       [this] { return tracker.metronomeMode.load() == StandalonePlayHeadTracker::metronomeOn; },
                       defaultButtonColour(), 0, iconGlyphFontSize(), [this] { return getMetronomeButtonColour(); }),
      tapButton (0, tapTempoLabel(), tapTempoIconGlyph(), 0, iconButtonWidth(), {}, defaultButtonColour(), 0, 18.0f)
{
    const auto settings = loadSettings();
    defaultTempo = settings.getDefaultTempoBpm();
    // Goes straight to the play head, since starting up with the stored default is no edit and
    // must not mark the session as modified.
    playHead.setBpm (TempoRange::clamp (defaultTempo));
    tracker.metronomeMode = settings.getMetronomeMode();

    recordButton.setName ("Recording");
    recordButton.setWantsKeyboardFocus (false);
    recordButton.onClick = [this] { toggleRecording(); };
    recordButton.onRightClick = [this]
    {
        if (onToggleRecordingView)
            onToggleRecordingView();
    };
    addAndMakeVisible (recordButton);

    addAndMakeVisible (beatLights);

    // Six characters are enough for "300.0". The filter looks at single characters only, so
    // "1.2.3" can still be typed and is refused on commit.
    tempoField.setInputRestrictions (6, "0123456789.");
    tempoField.setJustification (juce::Justification::centred);
    tempoField.setSelectAllWhenFocused (true);
    tempoField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff151b24));
    tempoField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    tempoField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff4c5668));
    tempoField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff6e8fb8));
    tempoField.onReturnKey = [this]
    {
        // Dropping the focus commits once more through focusLost. That is harmless: setTempo
        // returns early when the tempo already stands, so the session is not marked twice.
        commitTempoText();
        juce::Component::unfocusAllComponents();
    };
    addAndMakeVisible (tempoField);

    resetButton.onClick = [this] { setTempo (defaultTempo, true); };
    metronomeButton.onClick = [this] { cycleMetronomeMode(); };
    tapButton.onClick = [this] { tapTempo(); };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (metronomeButton);
    addAndMakeVisible (tapButton);

    // Fills the field, tooltips and record button before the first tick, which would otherwise
    // leave them unset for 200 ms.
    refreshTempoDisplay();
    startTimerHz (5);
}

StandaloneTempoControls::~StandaloneTempoControls()
{
    // Ends the ticks while the members that updateRecordButton reads still exist; the Timer base
    // is destroyed only after them.
    stopTimer();
}

void StandaloneTempoControls::setOnToggleRecordingView (std::function<void()> callback)
{
    onToggleRecordingView = std::move (callback);
}

//==============================================================================
void StandaloneTempoControls::setTempo (double bpm, bool markModified)
{
    // Half away from zero; the tempo is never negative here.
    const auto tempo = std::floor (TempoRange::clamp (bpm) * 10.0 + 0.5) / 10.0;

    // Rounded tempos lie at least 0.1 apart, so the tolerance only absorbs floating-point noise.
    // The refresh is still needed: "120.04" typed at 120.0 rounds to no change, and the field must
    // return to "120.0".
    if (std::abs (playHead.getBpm() - tempo) < 0.0001)
    {
        refreshTempoDisplay();
        return;
    }

    playHead.setBpm (tempo);
    refreshTempoDisplay();

    if (markModified && processor != nullptr)
        processor->getPluginCore().markSessionModified();
}

// Overwrites whatever is in the field. The timer therefore calls updateRecordButton instead, or
// typing would be lost five times a second.
void StandaloneTempoControls::refreshTempoDisplay()
{
    tempoField.setText (oneDecimal (playHead.getBpm()), juce::dontSendNotification);
    tempoField.setTooltip ("Scroll to adjust.\nShift+Scroll: Fine Adjust.\nDouble-click: Reset.\nRight-click: Set as Default.");
    resetButton.setTooltip ("Reset tempo to " + oneDecimal (defaultTempo) + ".");

    const auto mode = tracker.metronomeMode.load();
    metronomeButton.setTooltip (mode == StandalonePlayHeadTracker::metronomeOn           ? "Metronome: On"
                                : mode == StandalonePlayHeadTracker::metronomeRecordOnly ? "Metronome: Record Only"
                                                                                         : "Metronome: Off");
    metronomeButton.repaint();
    updateRecordButton();
}

void StandaloneTempoControls::commitTempoText()
{
    const auto text = tempoField.getText().trim();

    // "0" is refused and the old tempo shown again, while "5" is accepted and clamped to 20 by
    // setTempo.
    if (isTempoText (text) && text.getDoubleValue() > 0.0)
        setTempo (text.getDoubleValue(), true);
    else
        refreshTempoDisplay();
}

void StandaloneTempoControls::tapTempo()
{
    const auto now = (double) UiServices::clock().getMillisecondCounter();

    // A pause of more than two seconds begins a new series, so the old tempo's taps do not distort
    // the new one. The slowest tempo that can be tapped is thus 60000 / 2000 = 30 BPM.
    if (! tapTimes.isEmpty() && now - tapTimes.getLast() > maximumTapGapMs)
        tapTimes.clear();

    tapTimes.add (now);
    while (tapTimes.size() > keptTaps)
        tapTimes.remove (0);

    if (tapTimes.size() < 2)
        return;

    double sum = 0.0;
    int kept = 0;

    // Averages only plausible intervals. Taps at 0, 500, 1000 and 1100 ms give 500, 500 and 100;
    // the last is left out as a bounce, and 1000 / 2 = 500 ms makes 120 BPM.
    for (int i = 1; i < tapTimes.size(); ++i)
    {
        const auto interval = tapTimes[i] - tapTimes[i - 1];
        if (interval >= shortestTapIntervalMs && interval <= longestTapIntervalMs)
        {
            sum += interval;
            ++kept;
        }
    }

    // With no usable interval the tempo stays as it is, which also avoids dividing by zero.
    if (kept > 0)
        setTempo (60000.0 / (sum / kept), true);
}

void StandaloneTempoControls::cycleMetronomeMode()
{
    const auto mode = tracker.metronomeMode.load();
    // Goes Off, On, Record Only and back to Off; a value that is none of these also ends at Off.
    const auto next = mode == StandalonePlayHeadTracker::metronomeOff  ? StandalonePlayHeadTracker::metronomeOn
                      : mode == StandalonePlayHeadTracker::metronomeOn ? StandalonePlayHeadTracker::metronomeRecordOnly
                                                                       : StandalonePlayHeadTracker::metronomeOff;
    tracker.metronomeMode = next;
    // Stored at once, so the constructor finds the same mode at the next start.
    loadSettings().setMetronomeMode (next);
    refreshTempoDisplay();
}

void StandaloneTempoControls::storeDefaultTempo()
{
    // Takes the tempo in force, not uncommitted text. The refresh afterwards renews the reset
    // button's tooltip, which names the default.
    defaultTempo = playHead.getBpm();
    loadSettings().setDefaultTempoBpm (defaultTempo);
    refreshTempoDisplay();
}

//==============================================================================
void StandaloneTempoControls::toggleRecording()
{
    if (processor == nullptr)
        return;

    auto& audio = processor->getAudioRecorder();
    auto& midi = processor->getMidiRecorder();

    // One armed recorder is enough to make this click a stop, whichever kind is selected now.
    if (audio.isAudioRecordingArmed() || midi.isMidiRecordingArmed())
    {
        // Must be read before the recorders are stopped, because it decides whether the reason
        // says stopped or cancelled, the latter for a recording still waiting to begin.
        const auto capturing = audio.isAudioCapturing() || midi.isMidiCapturing();
        const juce::String reason (capturing ? "Recording stopped" : "Recording cancelled");
        tracker.disarm();

        if (audio.isAudioRecordingArmed())
            audio.stopAudioRecording (reason);
        if (midi.isMidiRecordingArmed())
            midi.stopMidiRecording (reason);

        updateRecordButton();
        return;
    }

    // Read once, so the recorder armed, the kind given to the tracker and the title of a failure
    // notice agree.
    const auto recordMidi = midi.isMidiModeSelected();
    const auto result = recordMidi ? midi.armMidiRecording() : audio.armAudioRecording();

    if (result.wasOk())
    {
        // The recorder has to be armed first and the tracker next: updateRecordButton disarms the
        // tracker whenever the selected recorder is not armed.
        tracker.arm (loadSettings().getRecordingCountInMode(), recordMidi);
        updateRecordButton();
        return;
    }

    UiServices::Notice notice;
    notice.icon = juce::MessageBoxIconType::WarningIcon;
    notice.title = recordMidi ? "MIDI Recording Failed" : "Audio Recording Failed";
    notice.text = result.getErrorMessage();
    notice.parent = this;
    UiServices::notices().show (notice);
}

juce::Colour StandaloneTempoControls::getRecordButtonColour() const
{
    if (processor == nullptr)
        return defaultButtonColour();

    const auto& audio = processor->getAudioRecorder();
    const auto& midi = processor->getMidiRecorder();

    // Capturing is tested before armed because a recorder can be both at once, and red must then
    // win over orange.
    if (audio.isAudioCapturing() || midi.isMidiCapturing())
        return activeRedColour();
    if (audio.isAudioRecordingArmed() || midi.isMidiRecordingArmed())
        return armedOrangeColour();
    return defaultButtonColour();
}

juce::Colour StandaloneTempoControls::getMetronomeButtonColour() const
{
    // Red marks Record Only. The On mode reaches the button separately, through the predicate
    // given to it in the constructor.
    return tracker.metronomeMode.load() == StandalonePlayHeadTracker::metronomeRecordOnly ? activeRedColour()
                                                                                        : defaultButtonColour();
}

void StandaloneTempoControls::updateRecordButton()
{
    // A recording stopped elsewhere (the Recording view, a device restart)
    // leaves no count-in running here.
    if (! tracker.isSelectedRecorderArmed())
        tracker.disarm();

    if (processor == nullptr)
    {
        recordButton.setEnabled (false);
        recordButton.setTooltip ("Recording unavailable");
        recordButton.repaint();
        return;
    }

    const auto audio = processor->getAudioRecorder().getAudioRecordingStatus();
    const auto midi = processor->getMidiRecorder().getMidiRecordingStatus();
    const auto armed = audio.armed || midi.armed;
    const auto capturing = audio.capturing || midi.capturing;
    // An armed recorder decides the kind; the selected mode counts only when neither is armed.
    // With audio armed and MIDI mode then selected, the tooltip still offers to cancel audio,
    // which is what a click would do.
    const auto kindIsMidi = midi.armed || (! audio.armed && processor->getMidiRecorder().isMidiModeSelected());
    const auto rate = kindIsMidi ? midi.sampleRate : audio.sampleRate;

    // Starting needs a sample rate above zero, but an armed recorder keeps the button enabled
    // without one, so it can still be stopped.
    recordButton.setEnabled (armed || rate > 0.0);

    const juce::String kind (kindIsMidi ? "MIDI" : "Audio");
    const juce::String verb (capturing ? "Stop " : armed ? "Cancel " : "Start ");
    recordButton.setTooltip (verb + kind + " Recording" + "\nRight-click: Toggle Recording View");
    recordButton.repaint();
}

//==============================================================================
void StandaloneTempoControls::resized()
{
    // Slots are cut from the right edge inwards, so the order of the calls is the order on screen
    // from right to left. Each width is limited to what is left, so a narrow strip shrinks the
    // leftmost parts, down to nothing.
    auto area = getLocalBounds().withTrimmedLeft (2).withTrimmedRight (2);

    const auto gap = [&area] (int width) { area.removeFromRight (juce::jmin (width, area.getWidth())); };
    const auto place = [&area] (juce::Component& c)
    {
        auto slot = area.removeFromRight (juce::jmin (iconButtonWidth(), area.getWidth()));
        c.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (iconButtonHeight(), slot.getHeight())));
    };

    place (recordButton);
    gap (2);
    place (tapButton);
    gap (2);
    place (metronomeButton);
    gap (1);
    place (resetButton);
    gap (2);

    auto slot = area.removeFromRight (juce::jmin (55, area.getWidth()));
    // A full slot of 55 gives a field 53 wide; the lower limit keeps a slot narrower than 2 from
    // giving a negative width.
    tempoField.setBounds (slot.withSizeKeepingCentre (juce::jmax (slot.getWidth() - 2, 0), juce::jmin (22, slot.getHeight())));
    gap (2);

    // The lights take what remains, so this must come last.
    beatLights.setBounds (area);
}
