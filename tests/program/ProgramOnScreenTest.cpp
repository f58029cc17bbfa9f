// The standalone program end to end: a copy of it in a temporary folder of
// its own, started as a child process on the virtual display, closed the
// way a window manager closes it.

#include "ProgramScenario.h"

#include <sys/file.h>

using namespace ProgramScenario;

TEST (ProgramOnScreen, OpensCommandLinePluginsQuitsInTracedOrderAndRestoresTheSession)
{
    ProgramRig rig (shippedProgram());

    rig.start ({ synth.getFullPathName(), effect.getFullPathName(), "/nonexistent/Other.txt" });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
    juce::Thread::sleep (500);
    {
        // Both tabs, the effect's selected and its editor in the content panel.
        const juce::StringArray labels { "SviTestSynth", "SviTestEffect" };
        const auto shown = [&] (const juce::Image& screen)
        {
            const auto content = mainWindowOnScreen().getPosition() + juce::Point<int> (Look::contentX, Look::contentY);
            return allOf ({ showsMainWindow (screen),
                            showsTab (screen, 0, labels, Look::tabFill (Look::synthTab, false)),
                            showsTab (screen, 1, labels, Look::tabFill (Look::effectTab, true)),
                            PixelChecks::holdsColour (screen, { content.x, content.y, 300, 200 }, juce::Colours::darkslategrey, 300 * 200 / 2) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("program-two-plugins.png", shown)));
    }
    EXPECT_GE (ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)).getWidth(), 530);

    const auto log = rig.logLines();
    const auto queued = log.indexOf ("[ExternalOpen] startup plugin load queued until window is visible");
    const auto begin = log.indexOf ("[ExternalOpen] queued startup plugin load begin | windowShowing=true");
    const auto first = log.indexOf ("[ExternalOpen] plugin path=" + synth.getFullPathName() + " | openInNewTab=false");
    const auto second = log.indexOf ("[ExternalOpen] plugin path=" + effect.getFullPathName() + " | openInNewTab=true");
    const auto complete = log.indexOf ("[ExternalOpen] queued startup plugin load complete");
    EXPECT_GE (queued, 0);
    EXPECT_LT (queued, begin);
    EXPECT_LT (begin, first);
    EXPECT_LT (first, second);
    EXPECT_LT (second, complete);
    EXPECT_FALSE (log.joinIntoString ("\n").contains ("Other.txt"));

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
    EXPECT_EQ (rig.logLines().strings.getLast(), "[Shutdown] complete");

    const auto tabs = savedTabs (rig);
    EXPECT_EQ (tabs.size(), 2) << tabs.joinIntoString (", ");
    EXPECT_TRUE (tabs[0].contains ("SviTestSynth")) << tabs.joinIntoString (", ");
    EXPECT_TRUE (tabs[1].contains ("SviTestEffect")) << tabs.joinIntoString (", ");

    // Without arguments the next start restores that session; its clean
    // exit saves it again.
    rig.debugLog().deleteFile();
    rig.start ({});
    ASSERT_TRUE (started (rig));
    EXPECT_FALSE (rig.logLines().joinIntoString ("\n").contains ("[ExternalOpen]"));
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (savedTabs (rig), tabs);
}

TEST (ProgramOnScreen, ASecondStartHandsItsRelativePathToTheFirst)
{
    ProgramRig rig (shippedProgram());
    const auto first = rig.start ({});
    ASSERT_TRUE (started (rig));

    // Started from the effect's parent folder, with the path relative to it.
    const auto second = rig.start ({ effect.getFileName() }, {}, effect.getParentDirectory());
    EXPECT_EQ (rig.waitForExit (20000, second), 0);

    EXPECT_TRUE (rig.waitForLogLine ("[ExternalOpen] plugin path=" + effect.getFullPathName() + " | openInNewTab=true", 20000));
    EXPECT_EQ (ProgramDisplay::findWindow (appName) != 0, true);

    // The running instance still answers the close request, and only it
    // writes the shut-down trace.
    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName)));
    EXPECT_EQ (rig.waitForExit (30000, first), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}

// A file manager that starts one process per file starts them together: the
// second reaches the first while it is still starting, before its window and
// its own files are there, and its file must not be lost.
TEST (ProgramOnScreen, AHandOverDuringTheFirstStartIsOpenedAfterTheFirstStartsFiles)
{
    ProgramRig rig (shippedProgram());
    const auto socket = rig.runtimeFolder().getChildFile (appName + ".socket");

    const auto first = rig.start ({ synth.getFullPathName() });

    for (int i = 0; i < 10000 && ! socket.exists(); ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (socket.exists());

    const auto second = rig.start ({ effect.getFullPathName() });
    EXPECT_EQ (rig.waitForExit (20000, second), 0);

    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] plugin path=" + effect.getFullPathName() + " | openInNewTab=true", 20000));
    juce::Thread::sleep (500);

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName)));
    EXPECT_EQ (rig.waitForExit (30000, first), 0);

    const auto tabs = savedTabs (rig);
    ASSERT_EQ (tabs.size(), 2) << tabs.joinIntoString (", ");
    EXPECT_TRUE (tabs[0].contains ("SviTestSynth")) << tabs.joinIntoString (", ");
    EXPECT_TRUE (tabs[1].contains ("SviTestEffect")) << tabs.joinIntoString (", ");
}

// An instance that holds the lock but does not answer (hung, or its socket
// gone) does not make every later start quit with its files unopened.
TEST (ProgramOnScreen, AStartThatCannotHandOverRunsOnItsOwn)
{
    ProgramRig rig (shippedProgram());
    const auto lockFile = rig.runtimeFolder().getChildFile (appName + ".lock");
    const int held = open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (held, 0);
    ASSERT_EQ (flock (held, LOCK_EX | LOCK_NB), 0);

    rig.start ({ effect.getFullPathName() });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));

    EXPECT_EQ (closeAndWait (rig), 0);
    const auto tabs = savedTabs (rig);
    ASSERT_EQ (tabs.size(), 1);
    EXPECT_TRUE (tabs[0].contains ("SviTestEffect"));
    close (held);
}

TEST (ProgramOnScreen, AQuitWithADialogOpenClosesTheDialogFirst)
{
    ProgramRig rig (shippedProgram());
    rig.start ({});
    ASSERT_TRUE (started (rig));

    const juce::String dialogTitle = "Audio Settings";
    openAudioSettings();

    ASSERT_NE (ProgramDisplay::findWindow (dialogTitle), 0u) << "the dialog did not open";

    // The dialog goes first, while the main window still shows; the quit
    // follows on a later try.
    ASSERT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName)));
    bool dialogClosedFirst = false;

    for (int i = 0; i < 3000 && rig.isRunning(); ++i)
    {
        const auto dialogShown = ProgramDisplay::findWindow (dialogTitle) != 0;
        const auto mainShown = ProgramDisplay::findWindow (appName) != 0;
        dialogClosedFirst = dialogClosedFirst || (! dialogShown && mainShown);
        juce::Thread::sleep (5);
    }

    EXPECT_TRUE (dialogClosedFirst);
    EXPECT_EQ (rig.waitForExit (30000), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}

TEST (ProgramOnScreen, ANotePlayedInSoundsAtTheJackOutputs)
{
    JackScenario scenario;
    ASSERT_TRUE (scenario.start ({ synth.getFullPathName() }));
    auto& rig = scenario.rig;
    auto& reader = scenario.reader;

    // Silence before the note.
    juce::Thread::sleep (300);
    ASSERT_TRUE (reader.listening());
    EXPECT_LT (reader.peak.load(), 0.001f);

    const int fd = open (scenario.fifo.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    const unsigned char noteOn[] { 0x90, 60, 100 };
    ASSERT_EQ (write (fd, noteOn, sizeof (noteOn)), (ssize_t) sizeof (noteOn));

    for (int i = 0; i < 40 && reader.peak.load() < 0.01f; ++i)
        juce::Thread::sleep (50);
    EXPECT_TRUE (reader.listening());
    EXPECT_GT (reader.peak.load(), 0.01f);

    const unsigned char noteOff[] { 0x80, 60, 0 };
    EXPECT_EQ (write (fd, noteOff, sizeof (noteOff)), (ssize_t) sizeof (noteOff));
    close (fd);

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}

TEST (ProgramOnScreen, TheRecordButtonRecordsTheNoteAfterTheCountInWithoutTheMetronome)
{
    // A bar of count-in (2 s at 120 BPM) with the metronome on: it clicks
    // every half second while the count-in and the recording run.
    RecordingRig r;
    ASSERT_TRUE (r.start ("recordingCountInMode=\"1\" metronomeMode=\"1\""));

    // The strip as it is in the menu bar, before the recording: the tempo
    // field's dark box with its text, the record button not armed.
    {
        const auto window = mainWindowOnScreen();
        const juce::Rectangle<int> strip (window.getRight() - 252, window.getY(), 252, 32);
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::holdsColour (screen, strip, juce::Colour (0xff151b24), 200),
                            PixelChecks::holdsText (screen, strip, juce::Colours::white),
                            PixelChecks::lacksColour (screen, strip, juce::Colour (0xffe67e22), 8) << "armed before the click" });
        };
        EXPECT_TRUE (shown (screenshotShowing ("program-tempo-strip.png", shown)));
    }

    MidiFifo midi (r.fifo);
    ASSERT_GE (midi.fd, 0);

    const auto wav = clickRecordUntilArmed (r.rig, "*.wav");
    ASSERT_NE (wav, juce::File()) << "the record button did not arm";
    const auto armedAt = juce::Time::getMillisecondCounter();

    // The note a second after the count-in, held past the stop, so the file
    // ends on the sine and has no note-off in it.
    while (juce::Time::getMillisecondCounter() < armedAt + 3000)
        juce::Thread::sleep (10);
    ASSERT_TRUE (midi.send ({ 0x90, 60, 100 }));
    juce::Thread::sleep (1500);
    ProgramDisplay::click (recordButtonOnScreen());
    juce::Thread::sleep (500);
    EXPECT_TRUE (midi.send ({ 0x80, 60, 0 }));

    EXPECT_EQ (closeAndWait (r.rig), 0);
    ASSERT_TRUE (wav.existsAsFile());

    EXPECT_EQ (run ({ "sox", "--i", "-r", wav.getFullPathName() }).trim(), "48000");
    EXPECT_EQ (run ({ "sox", "--i", "-c", wav.getFullPathName() }).trim(), "2");
    EXPECT_EQ (run ({ "sox", "--i", "-b", wav.getFullPathName() }).trim(), "24");

    const auto raw = r.rig.folder().getChildFile ("recording.f32");
    run ({ "sox", wav.getFullPathName(), "-e", "floating-point", "-b", "32", "-t", "raw", raw.getFullPathName() });
    juce::MemoryBlock data;
    ASSERT_TRUE (raw.loadFileAsData (data));
    const auto* samples = static_cast<const float*> (data.getData());
    const auto frames = (int) (data.getSize() / (2 * sizeof (float)));
    ASSERT_GT (frames, 48000);

    int onset = 0;
    while (onset < frames && std::abs (samples[2 * onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset, frames) << "no note in the recording";

    // The count-in is not in the file: the note, played 3 s after the arm,
    // starts about a second in.
    EXPECT_GT (onset, 48000 * 3 / 10);
    EXPECT_LT (onset, 48000 * 2);
    EXPECT_GT (frames - onset, 48000);

    // Silence before the note: a click of the metronome would show here.
    float before = 0.0f;
    for (int i = 0; i < onset - 64; ++i)
        before = std::max ({ before, std::abs (samples[2 * i]), std::abs (samples[2 * i + 1]) });
    EXPECT_LT (before, 1.0e-4f);

    // From the note on, the sine and nothing else: no step larger than the
    // sine's own steepest one, no sample above its level, both sides alike.
    float level = 0.0f, steepest = 0.0f, sidesApart = 0.0f;
    for (int i = onset; i < frames; ++i)
    {
        level = std::max (level, std::abs (samples[2 * i]));
        sidesApart = std::max (sidesApart, std::abs (samples[2 * i] - samples[2 * i + 1]));
        if (i > onset)
            steepest = std::max (steepest, std::abs (samples[2 * i] - samples[2 * (i - 1)]));
    }
    const auto sineSteepest = level * (float) (juce::MathConstants<double>::twoPi * 261.6255653 / 48000.0);
    EXPECT_GT (level, 0.1f);
    EXPECT_LT (steepest, sineSteepest * 1.1f + 1.0e-3f);
    EXPECT_LT (sidesApart, 1.0e-3f);
}

TEST (ProgramOnScreen, TheMidiModeRecordsTheNotePlayedInToAFileMidicsvReads)
{
    // Waiting for the first note, the metronome only while recording.
    RecordingRig r;
    ASSERT_TRUE (r.start ("midiRecordingModeSelected=\"1\" recordingCountInMode=\"9\" metronomeMode=\"2\""));

    MidiFifo midi (r.fifo);
    ASSERT_GE (midi.fd, 0);

    const auto file = clickRecordUntilArmed (r.rig, "*.mid");
    ASSERT_NE (file, juce::File()) << "the record button did not arm";

    juce::Thread::sleep (500);
    ASSERT_TRUE (midi.send ({ 0x90, 64, 90 }));
    juce::Thread::sleep (1000);
    ASSERT_TRUE (midi.send ({ 0x80, 64, 0 }));
    juce::Thread::sleep (500);
    ProgramDisplay::click (recordButtonOnScreen());
    juce::Thread::sleep (500);

    EXPECT_EQ (closeAndWait (r.rig), 0);
    ASSERT_TRUE (file.existsAsFile());

    juce::StringArray lines;
    lines.addLines (run ({ "midicsv", file.getFullPathName() }));
    juce::StringArray events;
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, ",", {});
        fields.trim();
        if (fields[2] == "Note_on_c" || fields[2] == "Note_off_c")
            events.add (fields[2] + " " + fields[3] + " " + fields[4] + " " + fields[5]);
    }

    // The note on, then its end (a note-off or a note-on at velocity 0).
    ASSERT_EQ (events.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_EQ (events[0], "Note_on_c 0 64 90");
    EXPECT_TRUE (events[1] == "Note_off_c 0 64 0" || events[1] == "Note_on_c 0 64 0") << events[1];
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("End_of_file")) << lines.joinIntoString ("\n");
}

// The device type can be changed in the Audio Settings dialog while the
// program runs: started on ALSA (the last session's choice, which has no
// device here) with a JACK server up, choosing "JACK" in the dialog moves
// the audio onto the server, and the program goes on and quits cleanly.
TEST (ProgramOnScreen, AudioSettingsSwitchesTheRunningProgramToJack)
{
    ProgramRig rig (shippedProgram());
    DummyJackServer server (rig.folder());
    PeakReader reader (server.name);
    ASSERT_NE (reader.client, nullptr) << rig.folder().getChildFile ("jackd.txt").loadFileAsString();

    juce::PropertySet lastSession;
    lastSession.setValue ("audioSetup", juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\"/>").get());
    juce::XmlElement settings ("SelvaranSettings");
    settings.setAttribute ("audioDeviceState", lastSession.createXml ("PROPERTIES")->toString());
    rig.folder().getChildFile ("Settings").createDirectory();
    ASSERT_TRUE (settings.writeTo (rig.folder().getChildFile ("Settings/settings.xml")));

    rig.start ({}, { "JACK_DEFAULT_SERVER=" + server.name });
    ASSERT_TRUE (started (rig));
    EXPECT_FALSE (reader.connectFrom (appName + ":out_1", 500)) << "the program is on JACK already";

    const juce::String dialogTitle = "Audio Settings";
    openAudioSettings();

    ASSERT_NE (ProgramDisplay::findWindow (dialogTitle), 0u) << "the dialog did not open";
    juce::Thread::sleep (500);
    // The type box is the dialog's first row under the mute row (36 px); its
    // list opens below it, "ALSA" then "JACK", one row each.
    const auto dialog = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (dialogTitle));
    const juce::Point<int> typeBox (dialog.getX() + dialog.getWidth() * 65 / 100, dialog.getY() + 36 + 15 + 12);
    ASSERT_TRUE (ProgramDisplay::clickMenuItem (typeBox, typeBox + juce::Point<int> (0, 47))) << "the type list did not open";

    // The audio now runs on the server: the program's outputs are there, and
    // a client can take from them.
    EXPECT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.output();
    {
        // The dialog stays, on its own grey, with its texts.
        const auto box = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (dialogTitle));
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::holdsColour (screen, box, juce::Colour (0xff4a4a4a), box.getWidth() * box.getHeight() / 4),
                            PixelChecks::holdsText (screen, box, juce::Colours::white) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("audio-settings-on-jack.png", shown)));
    }
    EXPECT_TRUE (rig.isRunning());

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (dialogTitle)));
    ProgramDisplay::waitForWindow (dialogTitle, 2000, false);
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));

    // The choice is kept for the next start.
    juce::PropertySet saved;
    readSavedProperties (rig, saved);
    const auto setup = saved.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
}
