// A musician's session end to end on JACK, through the program's window
// only: tabs, a Debian instrument and effect loaded through the file
// chooser, the instrument's MIDI channel, notes played in and recorded with
// the record button, a parameter moved in the effect's editor and mapped to
// a macro, a preset saved, then a restart that brings all of it back.

#include "ProgramScenario.h"
#include "engine/PresetFile.h"

#include <X11/Xlib.h>

#include <tuple>

using namespace ProgramScenario;

namespace
{
    const juce::File instrument ("/usr/lib/vst/Kars-vst.so"), eqEffect ("/usr/lib/vst/3BandEQ-vst.so");
    const juce::String pluginChooser = "Select a plugin to associate with the current tab";
    const juce::String presetChooser = "Save Selvaran preset";

    // Keys go to the window that has the X focus; without a window manager
    // the test gives it.
    void typeInto (unsigned long window, const juce::StringArray& keys)
    {
        ProgramDisplay::xdotool ({ "windowfocus", "--sync", juce::String (window) });
        juce::Thread::sleep (200);

        for (const auto& key : keys)
        {
            if (key.startsWith ("key:"))
                ProgramDisplay::xdotool ({ "key", key.fromFirstOccurrenceOf ("key:", false, false) });
            else
                ProgramDisplay::xdotool ({ "type", "--delay", "20", key });
            juce::Thread::sleep (150);
        }
    }

    int countLogLines (const ProgramRig& rig, const juce::String& text)
    {
        int n = 0;
        for (const auto& line : rig.logLines())
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    bool waitForLogCount (const ProgramRig& rig, const juce::String& text, int count, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (countLogLines (rig, text) >= count)
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    // Clicks until the program logs the line once more (a click before the
    // window is ready is lost); false when it never does.
    bool clickUntilLogged (const ProgramRig& rig, juce::Point<int> position, const juce::String& text)
    {
        const auto before = countLogLines (rig, text);
        return Retries::until ("the click at " + position.toString(), "log line \"" + text + "\"", 3,
                               [&] { return countLogLines (rig, text) > before; },
                               [&]
                               {
                                   ProgramDisplay::click (position);
                                   waitForLogCount (rig, text, before + 1, 2000);
                               });
    }

    // The mapped top-level windows without a title of their own (the
    // framework's call-out boxes and plug-in editors have none).
    juce::Array<juce::Rectangle<int>> untitledWindows()
    {
        juce::Array<juce::Rectangle<int>> found;
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return found;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes;
                char* name = nullptr;
                XFetchName (display, children[i], &name);
                const auto untitled = name == nullptr || *name == 0;
                if (name != nullptr)
                    XFree (name);

                if (untitled && XGetWindowAttributes (display, children[i], &attributes) != 0
                     && attributes.map_state == IsViewable && attributes.width > 100)
                    found.add (ProgramDisplay::getScreenBounds (children[i]));
            }

            XFree (children);
        }

        XCloseDisplay (display);
        return found;
    }

    juce::Rectangle<int> mainWindow() { return ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)); }

    // The window fits itself to the view shown (a hosted editor, the tool
    // views) a moment after the switch; positions are taken once it keeps
    // its bounds.
    void waitForSteadyWindow()
    {
        auto last = mainWindow();
        for (int steady = 0, i = 0; steady < 3 && i < 40; ++i)
        {
            juce::Thread::sleep (100);
            const auto now = mainWindow();
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
    }

    // Positions from the main view's layout with the standalone's 32 px menu
    // row: the 28 px toolbar row below it starts its icon buttons 220 px in
    // (30 px buttons, 2 px spacers); the tab row lies 8 px below that.
    juce::Point<int> toolbarButton (int leftEdge) { return mainWindow().getPosition() + juce::Point<int> (220 + leftEdge + 15, 46); }
    juce::Point<int> routingButton()    { return toolbarButton (0); }
    juce::Point<int> mapButton()        { return toolbarButton (64); }
    juce::Point<int> saveAsButton()     { return toolbarButton (188); }
    juce::Point<int> addTabButton()     { return { mainWindow().getRight() - 30, mainWindow().getY() + 78 }; }

    // The strip's tabs from 16 px in, each as wide as its label asks
    // (8 px a character and 22, within 58..230), 2 px apart.
    juce::Point<int> tabButton (int index, const juce::StringArray& labels)
    {
        int x = 16;
        for (int i = 0; i < index; ++i)
            x += juce::jlimit (58, 230, 8 * labels[i].length() + 22) + 2;
        return mainWindow().getPosition() + juce::Point<int> (x + juce::jlimit (58, 230, 8 * labels[index].length() + 22) / 2, 80);
    }

    // The empty tab's "Load Plugin" button, 50 px above the middle of the
    // content panel.
    juce::Point<int> loadPluginButton()
    {
        const auto w = mainWindow();
        const auto contentHeight = w.getHeight() - 146;
        return { w.getCentreX(), w.getY() + 106 + contentHeight / 2 - 50 };
    }

    // The Routing view's "MIDI Ch" button of a row: rows 64 px apart from 6 px
    // into the list (which starts 92 px into the view, 16 px in from its
    // sides), the button 90 px wide left of four 30 px buttons with 8 px gaps.
    juce::Point<int> routingMidiButton (int row)
    {
        const auto w = mainWindow();
        const auto rowWidth = w.getWidth() - 40 - 32 - 12;
        return w.getPosition() + juce::Point<int> (36 + rowWidth - 10 - 4 * 38 - 45, 106 + 92 + 6 + 64 * row + 28);
    }

    // Types into the framework's file browser: a full path and Return move
    // it to the file's folder with the file chosen, a second Return opens
    // it; a bare name and Return take it in the current folder.
    bool chooseFile (const juce::String& chooserTitle, const juce::StringArray& keys)
    {
        if (! ProgramDisplay::waitForWindow (chooserTitle, 5000))
            return false;
        juce::Thread::sleep (500);
        const auto window = ProgramDisplay::findWindow (chooserTitle);
        const auto box = ProgramDisplay::getScreenBounds (window);
        // The "file:" box is the last row above the buttons.
        ProgramDisplay::xdotool ({ "windowfocus", "--sync", juce::String (window) });
        ProgramDisplay::click ({ box.getCentreX(), box.getBottom() - 64 });
        typeInto (window, keys);
        return ProgramDisplay::waitForWindow (chooserTitle, 5000, false);
    }

    struct SessionRig
    {
        ProgramRig rig { testProgram() };
        DummyJackServer server { rig.folder() };
        juce::File fifo = rig.folder().getChildFile ("midi-in");

        ::testing::AssertionResult start (PeakReader& reader)
        {
            if (! fifo.exists() && mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
                return ::testing::AssertionFailure() << "no FIFO";

            rig.start ({}, { "JACK_DEFAULT_SERVER=" + server.name, "SVI_TEST_MIDI_FIFO=" + fifo.getFullPathName() });

            if (auto shown = started (rig); ! shown)
                return shown;

            if (! reader.connectFrom (appName + ":out_1", 10000))
                return ::testing::AssertionFailure() << "no JACK output\n" << rig.output() << "\n" << server.complaints();

            juce::Thread::sleep (500);
            return ::testing::AssertionSuccess();
        }
    };

    // The call-out box of the MIDI assignments: the pop-up's 290 x 463 with
    // the framework's 20 px border around it.
    juce::Rectangle<int> callOut()
    {
        for (const auto& r : untitledWindows())
            if (r.getWidth() == 330 && r.getHeight() == 503)
                return r;
        return {};
    }

    // A toggle's tick box: the pop-up lays its toggles out 12 px in, 23 px
    // apart.
    juce::Point<int> popupToggle (juce::Rectangle<int> box, int index)
    {
        return box.getPosition() + juce::Point<int> (20 + 12 + 12, 20 + 12 + 23 * index + 10);
    }

    // The 3 Band EQ's Low slider handle at its middle (0 dB), in the editor
    // shown at the content panel's top left (20, 106).
    const juce::Point<int> lowSliderHandle (20 + 81, 106 + 138);

    // The tabs' labels: the instrument's, then the effect's.
    const juce::StringArray tabLabels { "Kars-vst", "3BandEQ-vst" };

    // The pop-up's fill, and a toggle's tick box in it.
    const juce::Colour popupFill (38, 50, 56);
    juce::Rectangle<int> popupTickBox (juce::Rectangle<int> box, int index)
    {
        return { box.getX() + 20 + 12, box.getY() + 20 + 12 + 23 * index, 20, 20 };
    }

    const juce::Colour recordingBadge (0xffb31f32);


    // The Macro Mappings view's first row in the window: the view fills the
    // content panel, inset 16; the title row (34 px), 6, the subtitle (24),
    // 10, the column heads (22) and 6 above the list; the row 6 px into it,
    // 52 px high, its labels 10 px inside it.
    const juce::Point<int> mappingRowInWindow (20 + 16, 106 + 16 + 34 + 6 + 24 + 10 + 22 + 6 + 6);
    const juce::Colour mappingRowFill (0xff243b55);

    void dragUp (juce::Point<int> from, int distance)
    {
        ProgramDisplay::xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) });
        juce::Thread::sleep (100);
        ProgramDisplay::xdotool ({ "mousedown", "1" });
        for (int step = 1; step <= 10; ++step)
        {
            ProgramDisplay::xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y - distance * step / 10) });
            juce::Thread::sleep (30);
        }
        ProgramDisplay::xdotool ({ "mouseup", "1" });
    }

    // The peak at the program's first output over a note on the channel;
    // when asked, the time it was played on the server's clock.
    float peakOfNote (MidiFifo& midi, PeakReader& reader, int channel, jack_nframes_t* playedAt = nullptr)
    {
        reader.peak = 0.0f;
        const auto status = (unsigned char) (channel - 1);
        if (playedAt != nullptr)
            *playedAt = jack_frame_time (reader.client);
        midi.send ({ (unsigned char) (0x90 | status), 60, 110 });
        // Held a while at least: a note let go as soon as it sounds can end
        // within a block or two, before a recording shows its tone.
        juce::Thread::sleep (300);
        for (int i = 0; i < 14 && reader.peak.load() < 0.01f; ++i)
            juce::Thread::sleep (50);
        midi.send ({ (unsigned char) (0x80 | status), 60, 0 });
        const auto peak = reader.peak.load();
        // The string's ring dies away before the next note.
        juce::Thread::sleep (1500);
        return peak;
    }

    // A note on another channel, then one on the channel; when asked, the
    // times they were played, in that order.
    ::testing::AssertionResult playsOnlyOnItsChannel (MidiFifo& midi, PeakReader& reader, int channel,
                                                      jack_nframes_t (*playedAt)[2] = nullptr)
    {
        const auto other = peakOfNote (midi, reader, channel == 1 ? 3 : 1, playedAt != nullptr ? &(*playedAt)[0] : nullptr);
        const auto own = peakOfNote (midi, reader, channel, playedAt != nullptr ? &(*playedAt)[1] : nullptr);
        if (auto listening = reader.listening(); ! listening)
            return listening;
        if (other < 1.0e-4f && own > 0.01f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "peak on another channel " << other << ", on channel " << channel << " " << own;
    }

    // A recording of a note on another channel, then one on the instrument's
    // channel: silence up to the instrument's note, which starts when it was
    // played and is a tone at middle C above a level. The times are on the
    // server's clock, which the file's samples follow (the dummy server's
    // runs slower than the wall clock; under load the client's reading of it
    // is off by some cycles); the file starts when the button armed it, a
    // little before the test saw that.
    ::testing::AssertionResult hearsOnlyTheChannelsNote (const SoxRecording& recording, jack_nframes_t armedAt,
                                                         const jack_nframes_t (&playedAt)[2])
    {
        if (recording.rate != 48000.0 || recording.channels != 2)
            return ::testing::AssertionFailure() << "rate " << recording.rate << ", channels " << recording.channels;

        const auto frames = recording.frames();
        const auto otherAt = (int) (playedAt[0] - armedAt) / recording.rate;
        const auto ownAt = (int) (playedAt[1] - armedAt) / recording.rate;
        int onset = 0;
        while (onset < frames && std::abs (recording.at (onset, 0)) < 0.01f)
            ++onset;

        float before = 0.0f;
        for (int i = 0; i < onset - 64; ++i)
            before = std::max ({ before, std::abs (recording.at (i, 0)), std::abs (recording.at (i, 1)) });

        const auto onsetSeconds = onset / recording.rate;
        juce::String found;
        found << "other note at " << otherAt << " s, own at " << ownAt << " s, onset at " << onsetSeconds
              << " s of " << frames / recording.rate << " s, peak before it " << before;

        if (otherAt < 0.0 || before > 1.0e-4f || onsetSeconds < ownAt - 0.15 || onsetSeconds > ownAt + 0.5)
            return ::testing::AssertionFailure() << found;

        // 100 ms from 20 ms after the onset: its level, and the lag (within
        // 150..220 samples) at which it best matches itself, for middle C
        // 183.5 samples.
        const auto start = onset + 960, length = 4800, longestLag = 220;
        if (start + length + longestLag > frames)
            return ::testing::AssertionFailure() << found << ", the file ends too soon";

        double energy = 0.0;
        float level = 0.0f;
        for (int i = start; i < start + length; ++i)
        {
            energy += recording.at (i, 0) * recording.at (i, 0);
            level = std::max (level, std::abs (recording.at (i, 0)));
        }

        int bestLag = 0;
        double best = -1.0;
        for (int lag = 150; lag <= longestLag; ++lag)
        {
            double sum = 0.0, shifted = 0.0;
            for (int i = start; i < start + length; ++i)
            {
                sum += recording.at (i, 0) * recording.at (i + lag, 0);
                shifted += recording.at (i + lag, 0) * recording.at (i + lag, 0);
            }
            const auto match = sum / std::sqrt (energy * shifted + 1.0e-20);
            if (match > best)
                best = match, bestLag = lag;
        }

        found << ", level " << level << ", best lag " << bestLag << " matching " << best;
        if (level > 0.02f && std::abs (bestLag - 183.5) < 3.0 && best > 0.9)
            return ::testing::AssertionSuccess() << found;
        return ::testing::AssertionFailure() << found;
    }

    // A parameter's normalised value from a VST2 plug-in's saved state: the
    // host keeps it as an fxProgram ("FxCk"), big-endian floats after the
    // 28 byte program name.
    float parameterValue (const juce::String& state, int index)
    {
        juce::MemoryBlock data;
        if (! data.fromBase64Encoding (state))
            return -1.0f;

        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        for (size_t i = 0; i + 48 + 4 * (size_t) (index + 1) <= data.getSize(); ++i)
            if (std::memcmp (bytes + i, "FxCk", 4) == 0)
            {
                const auto numParams = (int) juce::ByteOrder::bigEndianInt (bytes + i + 16);
                if (index >= numParams)
                    return -1.0f;
                const auto bits = juce::ByteOrder::bigEndianInt (bytes + i + 48 + 4 * (size_t) index);
                float value;
                std::memcpy (&value, &bits, sizeof (value));
                return value;
            }

        return -1.0f;
    }

    // What the scenario sets in a session, one line each: the tabs with
    // their channels, the macro mappings, the effect's Low value.
    juce::StringArray describe (const SessionState& session)
    {
        juce::StringArray lines;
        for (const auto& tab : session.tabs)
            lines.add ("tab " + tab.identity.pluginName + " type=" + juce::String (tab.type)
                       + " midi=" + tab.midiAssignments.joinIntoString (","));
        for (const auto& m : session.macroMappings)
            lines.add ("macro " + juce::String (m.macroIndex) + " tab=" + juce::String (m.tabIndex)
                       + " parameter=" + juce::String (m.parameterIndex) + " " + m.parameterName);
        if (session.tabs.size() > 1)
            lines.add ("Low=" + juce::String (parameterValue (session.tabs[1].identity.pluginState, 0), 2));
        return lines;
    }
}

TEST (SessionOnScreen, ASessionBuiltInTheWindowPlaysOnItsChannelAndComesBackAfterARestart)
{
    SessionRig s;
    PeakReader reader (s.server.name);
    ASSERT_NE (reader.client, nullptr) << s.rig.folder().getChildFile ("jackd.txt").loadFileAsString();
    ASSERT_TRUE (s.start (reader));

    // The instrument into the first (empty) tab.
    ProgramDisplay::click (loadPluginButton());
    ASSERT_TRUE (chooseFile (pluginChooser, { instrument.getFullPathName(), "key:Return", "key:Return" }));
    ASSERT_TRUE (waitForLogCount (s.rig, "76 core load call returned | success=true", 1, 10000)) << s.rig.logLines().joinIntoString ("\n");
    juce::Thread::sleep (500);
    {
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsMainWindow (screen), showsTab (screen, 0, tabLabels, Look::tabFill (Look::synthTab, true)) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("session-02-instrument.png", shown)));
    }

    // A new tab from the strip's "+", the effect into it.
    ASSERT_TRUE (clickUntilLogged (s.rig, addTabButton(), "[Tabs] newTab requested"));
    waitForSteadyWindow();
    ProgramDisplay::click (loadPluginButton());
    ASSERT_TRUE (chooseFile (pluginChooser, { eqEffect.getFullPathName(), "key:Return", "key:Return" }));
    ASSERT_TRUE (waitForLogCount (s.rig, "76 core load call returned | success=true", 2, 10000)) << s.rig.output();
    juce::Thread::sleep (800);
    juce::Image unsavedPresetBox;
    {
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsTab (screen, 0, tabLabels, Look::tabFill (Look::synthTab, false)),
                            showsTab (screen, 1, tabLabels, Look::tabFill (Look::effectTab, true)) });
        };
        const auto screen = screenshotShowing ("session-03-effect.png", shown);
        EXPECT_TRUE (shown (screen));
        unsavedPresetBox = clipped (screen, presetBoxOnScreen());
    }

    // The instrument's channel in the Routing view's pop-up: "All" off,
    // channel 2 on, then a click beside it closes it.
    ASSERT_TRUE (clickUntilLogged (s.rig, routingButton(), "[Routing] toggleRoutingView new state=true"));
    waitForSteadyWindow();
    ASSERT_TRUE (clickUntilLogged (s.rig, routingMidiButton (0), "[MIDI] showMidiAssignmentsPopup | tabIndex=0"));
    juce::Rectangle<int> popup;
    for (int i = 0; i < 40 && popup.isEmpty(); ++i, juce::Thread::sleep (50))
        popup = callOut();
    ASSERT_FALSE (popup.isEmpty()) << "the pop-up did not open";
    juce::Thread::sleep (300);
    {
        // The pop-up on its own fill with the channels' names.
        const auto inside = popup.reduced (20);
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::holdsColour (screen, inside, popupFill, inside.getWidth() * inside.getHeight() / 3),
                            PixelChecks::holdsText (screen, inside, juce::Colours::white) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("session-04-popup.png", shown)));
    }
    ASSERT_TRUE (clickUntilLogged (s.rig, popupToggle (popup, 0), "[MIDI] Toggle assignment | tabIndex=0 | input=MIDI Ch: All"));
    ASSERT_TRUE (clickUntilLogged (s.rig, popupToggle (popup, 2), "[MIDI] Toggle assignment | tabIndex=0 | input=MIDI Ch: 2"));
    juce::Thread::sleep (300);
    {
        // Channel 2 ticked, unlike channels 1 and 3, which look alike.
        // (The boxes sit at fractions of a pixel: their edges shade a little apart.)
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::same (screen, popupTickBox (popup, 1), screen, popupTickBox (popup, 3), 16),
                            PixelChecks::differ (screen, popupTickBox (popup, 2), screen, popupTickBox (popup, 3), 10, 16) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("session-05-channel.png", shown)));
    }
    ProgramDisplay::click (mainWindow().getPosition() + juce::Point<int> (300, 450));
    ASSERT_TRUE (ProgramDisplay::waitForWindow (appName, 2000));
    for (int i = 0; i < 40 && ! callOut().isEmpty(); ++i)
        juce::Thread::sleep (50);
    EXPECT_TRUE (callOut().isEmpty()) << "the pop-up stayed open";

    // Both notes recorded with the record button at the program's default
    // count-in of no bars: only the channel's note is in the file.
    {
        MidiFifo midi (s.fifo);
        ASSERT_GE (midi.fd, 0);
        const auto wav = clickRecordUntilArmed (s.rig, "*.wav");
        ASSERT_NE (wav, juce::File()) << "the record button did not arm";
        const auto armedAt = jack_frame_time (reader.client);
        {
            // The recording badge in the status bar, from its next repaint.
            const auto window = mainWindow();
            const juce::Rectangle<int> status (window.getX(), window.getBottom() - Look::statusRowHeight,
                                               window.getWidth() - Look::metersWidth, Look::statusRowHeight);
            const auto badge = [&] (const juce::Image& screen) { return PixelChecks::holdsColour (screen, status, recordingBadge, 300); };
            EXPECT_TRUE (badge (screenshotShowing ("session-05b-recording.png", badge)));
        }

        jack_nframes_t playedAt[2] {};
        EXPECT_TRUE (playsOnlyOnItsChannel (midi, reader, 2, &playedAt));
        ProgramDisplay::click (recordButtonOnScreen());
        ASSERT_TRUE (waitForLogCount (s.rig, "[Recording] audio recording stopped | file=" + wav.getFullPathName(), 1, 5000));

        const auto recording = readWithSox (wav, s.rig.folder().getChildFile ("recording.f32"));
        EXPECT_TRUE (hearsOnlyTheChannelsNote (recording, armedAt, playedAt));
    }

    // The effect's Low slider dragged from 0 dB to its top in the editor,
    // then mapped as the last touched parameter.
    ASSERT_TRUE (clickUntilLogged (s.rig, tabButton (1, { "Kars-vst", "3BandEQ-vst" }), "[Tabs] selectTab | tabIndex=1"));
    waitForSteadyWindow();
    juce::Thread::sleep (300);
    dragUp (mainWindow().getPosition() + lowSliderHandle, 200);
    juce::Thread::sleep (300);
    ProgramDisplay::click (mapButton());
    juce::Thread::sleep (500);

    // Save As from the Routing view, where the window is wide enough to
    // show the whole toolbar; the name typed into the chooser.
    ASSERT_TRUE (clickUntilLogged (s.rig, routingButton(), "[Routing] toggleRoutingView new state=true"));
    waitForSteadyWindow();
    // A busy machine can drop a typed key before the program gets it: the
    // save is made again until the preset is under the typed name.
    const auto savedPreset = s.rig.folder().getChildFile ("Presets/Evening Set.xml");
    for (int attempt = 0, takenBefore = 0; attempt < 3 && ! savedPreset.existsAsFile(); ++attempt)
    {
        if (attempt > 0)
            ASSERT_TRUE (Retries::note ("Save As \"Evening Set\"", "no " + savedPreset.getFullPathName() + " 5 s after Return",
                                        takenBefore));
        takenBefore = Retries::inputTaken();
        ASSERT_TRUE (clickUntilLogged (s.rig, saveAsButton(), "[Preset] savePresetAs requested"));
        ASSERT_TRUE (chooseFile (presetChooser, { "key:ctrl+a", "Evening Set", "key:Return" }));
        for (int i = 0; i < 50 && ! savedPreset.existsAsFile(); ++i)
            juce::Thread::sleep (100);
    }
    ASSERT_TRUE (savedPreset.existsAsFile());
    juce::Thread::sleep (500);
    juce::Image savedPresetBox;
    {
        // The preset's name in its box, in place of the unsaved session's.
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::holdsText (screen, presetBoxOnScreen(), juce::Colours::white),
                            PixelChecks::differ (screen, presetBoxOnScreen(), unsavedPresetBox, unsavedPresetBox.getBounds(), 20) });
        };
        const auto screen = screenshotShowing ("session-07-saved.png", shown);
        EXPECT_TRUE (shown (screen));
        savedPresetBox = clipped (screen, presetBoxOnScreen());
    }

    EXPECT_EQ (closeAndWait (s.rig), 0);
    EXPECT_EQ (shutdownLinesIn (s.rig.logLines()), juce::StringArray (shutdownTrace, 11));

    const auto expected = juce::StringArray { "tab Kars-vst type=1 midi=MIDI Ch: 2", "tab 3BandEQ-vst type=2 midi=MIDI Ch: All",
                                              "macro 0 tab=1 parameter=0 Low", "Low=1.00" }.joinIntoString ("\n");
    EXPECT_EQ (describe (savedSession (s.rig)).joinIntoString ("\n"), expected);

    const auto preset = s.rig.folder().getChildFile ("Presets/Evening Set.xml");
    SessionState fromPreset;
    juce::StringArray warnings;
    ASSERT_TRUE (PresetFile::readPresetFile (preset, fromPreset, warnings)) << preset.getFullPathName();
    EXPECT_EQ (describe (fromPreset).joinIntoString ("\n"), expected);

    // The second start brings the session back: the instrument still plays
    // on its channel only, the window shows the preset, the tabs and the
    // slider where it was left.
    s.rig.debugLog().deleteFile();
    ASSERT_TRUE (s.start (reader));
    {
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsMainWindow (screen),
                            PixelChecks::same (screen, presetBoxOnScreen(), savedPresetBox, savedPresetBox.getBounds(), 8) << "the preset's name",
                            showsTab (screen, 0, tabLabels, Look::tabFill (Look::synthTab, false)),
                            showsTab (screen, 1, tabLabels, Look::tabFill (Look::effectTab, true)) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("session-08-restarted.png", shown)));
    }
    {
        MidiFifo midi (s.fifo);
        ASSERT_GE (midi.fd, 0);
        EXPECT_TRUE (playsOnlyOnItsChannel (midi, reader, 2));
    }
    // The Macro Mappings view lists the mapping: one row in its box, with
    // the macro's, the plug-in's and the parameter's names in it.
    ProgramDisplay::click (toolbarButton (94));
    {
        const auto row = mainWindow().getPosition() + mappingRowInWindow;
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::holdsText (screen, { row.x, row.y - 108, 300, 34 }, juce::Colours::white) << "the view's title",
                            PixelChecks::filledWith (screen, { row.x + 3, row.y + 22, 4, 8 }, mappingRowFill),
                            PixelChecks::holdsText (screen, { row.x + 38, row.y + 10, 100, 32 }, juce::Colours::white) << "macro",
                            PixelChecks::holdsText (screen, { row.x + 228, row.y + 10, 220, 32 }, juce::Colours::white) << "plug-in",
                            PixelChecks::holdsText (screen, { row.x + 458, row.y + 10, 100, 32 }, juce::Colours::white) << "parameter",
                            PixelChecks::lacksColour (screen, { row.x, row.y + 60, 400, 52 }, mappingRowFill) << "a second row" });
        };
        EXPECT_TRUE (shown (screenshotShowing ("session-09-restarted-mappings.png", shown)));
    }

    EXPECT_EQ (closeAndWait (s.rig), 0);
    EXPECT_EQ (describe (savedSession (s.rig)).joinIntoString ("\n"), expected);
}
