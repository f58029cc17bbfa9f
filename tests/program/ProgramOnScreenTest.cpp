// The standalone program end to end: a copy of it in a temporary folder of
// its own, started as a child process on the virtual display, closed the
// way a window manager closes it.

#include "ProgramRig.h"
#include "engine/SessionState.h"
#include "engine/StateChunk.h"
#include "support/Rendering.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>

#include <vector>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const juce::String appName = "SelvaranInterface";
    const juce::File synth (SVI_TEST_SYNTH_VST3), effect (SVI_TEST_EFFECT_VST3);

    const char* const shutdownTrace[] {
        "[Shutdown] window hide begin", "[Shutdown] window hide returned",
        "[Shutdown] audio stop begin", "[Shutdown] audio stop returned",
        "[Shutdown] hosted plugin state save begin", "[Shutdown] hosted plugin state save returned",
        "[Shutdown] audio device state save begin", "[Shutdown] audio device state save returned",
        "[Shutdown] window destruction begin", "[Shutdown] window destruction returned",
        "[Shutdown] complete" };

    // The trace's lines in the order the log has them (other lines between
    // them are allowed).
    juce::StringArray shutdownLinesIn (const juce::StringArray& log)
    {
        juce::StringArray found;
        for (const auto& line : log)
            if (line.startsWith ("[Shutdown] "))
                found.add (line);
        return found;
    }

    // The tab names of the session in the saved state chunk.
    juce::StringArray savedTabs (const ProgramRig& rig)
    {
        const auto chunk = rig.savedFilterState();
        StateChunkContents contents;
        SessionState session;
        juce::StringArray names;

        if (StateChunk::read (chunk.getData(), chunk.getSize(), contents)
             && StateChunk::decodeSession (contents.sessionDataXmlBase64, session))
            for (const auto& tab : session.tabs)
                names.add (tab.hasPlugin ? tab.identity.pluginName : "(empty)");

        return names;
    }

    ::testing::AssertionResult started (ProgramRig& rig)
    {
        if (! rig.waitForLogLine ("[Window] final startup centre complete", 20000))
            return ::testing::AssertionFailure() << "no final centring; running=" << rig.isRunning() << "\n" << rig.output();

        if (! ProgramDisplay::waitForWindow (appName, 5000))
            return ::testing::AssertionFailure() << "no window; running=" << rig.isRunning() << "\n" << rig.output();

        return ::testing::AssertionSuccess();
    }

    // Closes the main window as a window manager would; the exit status.
    int closeAndWait (ProgramRig& rig, const juce::String& title = appName)
    {
        EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (title)));
        return rig.waitForExit (30000);
    }

    void screenshot (ProgramRig& rig, const juce::String& name)
    {
        const auto file = Rendering::artifactFolder (rig.folder()).getChildFile (name);
        EXPECT_TRUE (Rendering::captureScreen (file).wasOk());
    }

    juce::File shippedProgram() { return juce::File (SVI_PROGRAM); }
    juce::File testProgram()    { return juce::File (SVI_TEST_PROGRAM); }

    // Options, then its first item, "Audio Settings", clicked in the
    // program's window until the dialog shows (a few tries).
    void openAudioSettings()
    {
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));

        for (int attempt = 0; attempt < 3 && ProgramDisplay::findWindow ("Audio Settings") == 0; ++attempt)
        {
            ProgramDisplay::click (window.getPosition() + juce::Point<int> (223, 16));
            juce::Thread::sleep (400);
            ProgramDisplay::click (window.getPosition() + juce::Point<int> (240, 42));
            ProgramDisplay::waitForWindow ("Audio Settings", 2000);
        }
    }
}

TEST (ProgramOnScreen, OpensCommandLinePluginsQuitsInTracedOrderAndRestoresTheSession)
{
    ProgramRig rig (shippedProgram());

    rig.start ({ synth.getFullPathName(), effect.getFullPathName(), "/nonexistent/Other.vst3" });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
    juce::Thread::sleep (500);
    screenshot (rig, "program-two-plugins.png");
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
    EXPECT_FALSE (log.joinIntoString ("\n").contains ("Other.vst3"));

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

namespace
{
    // A JACK server with its dummy back end, of a name of its own.
    struct DummyJackServer
    {
        juce::String name = "svi-test-" + juce::String (getpid());
        pid_t pid = 0;

        explicit DummyJackServer (const juce::File& folder)
        {
            pid = fork();

            if (pid == 0)
            {
                const auto log = folder.getChildFile ("jackd.txt").getFullPathName().toStdString();
                const int fd = open (log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                dup2 (fd, 1);
                dup2 (fd, 2);
                setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
                execlp ("jackd", "jackd", "--no-realtime", "-n", name.toRawUTF8(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr);
                _exit (127);
            }
        }

        ~DummyJackServer()
        {
            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
        }
    };

    // Our own JACK client: one input port, the peak of what arrives there.
    struct PeakReader
    {
        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        std::atomic<float> peak { 0.0f };

        explicit PeakReader (const juce::String& server)
        {
            for (int attempt = 0; attempt < 100 && client == nullptr; ++attempt)
            {
                jack_status_t status {};
                client = jack_client_open ("svi-reader", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.toRawUTF8());
                if (client == nullptr)
                    juce::Thread::sleep (100);
            }

            if (client == nullptr)
                return;

            port = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            jack_set_process_callback (client, [] (jack_nframes_t frames, void* arg) -> int
            {
                auto& self = *static_cast<PeakReader*> (arg);
                const auto* samples = static_cast<const float*> (jack_port_get_buffer (self.port, frames));
                float highest = self.peak.load();
                for (jack_nframes_t i = 0; i < frames; ++i)
                    highest = std::max (highest, std::abs (samples[i]));
                self.peak = highest;
                return 0;
            }, this);
            jack_activate (client);
        }

        bool connectFrom (const juce::String& source, int milliseconds)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

            while (juce::Time::getMillisecondCounter() < end)
            {
                if (jack_connect (client, source.toRawUTF8(), jack_port_name (port)) == 0)
                    return true;
                juce::Thread::sleep (100);
            }

            return false;
        }

        ~PeakReader()
        {
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
        }
    };
}

TEST (ProgramOnScreen, ANotePlayedInSoundsAtTheJackOutputs)
{
    ProgramRig rig (testProgram());
    DummyJackServer server (rig.folder());
    PeakReader reader (server.name);
    ASSERT_NE (reader.client, nullptr) << rig.folder().getChildFile ("jackd.txt").loadFileAsString();

    const auto fifo = rig.folder().getChildFile ("midi-in");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    rig.start ({ synth.getFullPathName() }, { "JACK_DEFAULT_SERVER=" + server.name, "SVI_TEST_MIDI_FIFO=" + fifo.getFullPathName() });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
    ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.output();

    // Silence before the note.
    juce::Thread::sleep (300);
    EXPECT_LT (reader.peak.load(), 0.001f);

    const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    const unsigned char noteOn[] { 0x90, 60, 100 };
    ASSERT_EQ (write (fd, noteOn, sizeof (noteOn)), (ssize_t) sizeof (noteOn));

    for (int i = 0; i < 40 && reader.peak.load() < 0.01f; ++i)
        juce::Thread::sleep (50);
    EXPECT_GT (reader.peak.load(), 0.01f);

    const unsigned char noteOff[] { 0x80, 60, 0 };
    EXPECT_EQ (write (fd, noteOff, sizeof (noteOff)), (ssize_t) sizeof (noteOff));
    close (fd);

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}

namespace
{
    // The settings a recording test starts with, written before the
    // program's first start.
    void writeSettings (ProgramRig& rig, const juce::String& attributes)
    {
        const auto folder = rig.folder().getChildFile ("Settings");
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile ("settings.xml").replaceWithText ("<SelvaranSettings " + attributes + "/>\n"));
    }

    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return "(could not start " + command[0] + ")";
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (20000);
        return output;
    }

    // The record button is the strip's rightmost, 2 px from the window's
    // right edge, in the middle of the 32 px menu row.
    juce::Point<int> recordButtonOnScreen()
    {
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));
        return { window.getRight() - 2 - 15, window.getY() + 16 };
    }

    // Clicks the record button until the recorder has reserved its file
    // (the arm creates it); the file.
    juce::File clickRecordUntilArmed (ProgramRig& rig, const juce::String& pattern)
    {
        const auto folder = rig.folder().getChildFile ("Recordings");

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            ProgramDisplay::click (recordButtonOnScreen());

            for (int i = 0; i < 40; ++i)
            {
                const auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
                if (! files.isEmpty())
                    return files.getFirst();
                juce::Thread::sleep (50);
            }
        }

        return {};
    }

    struct MidiFifo
    {
        int fd = -1;
        explicit MidiFifo (const juce::File& fifo) : fd (open (fifo.getFullPathName().toRawUTF8(), O_WRONLY)) {}
        ~MidiFifo() { if (fd >= 0) close (fd); }

        bool send (std::initializer_list<unsigned char> bytes)
        {
            const std::vector<unsigned char> data (bytes);
            return write (fd, data.data(), data.size()) == (ssize_t) data.size();
        }
    };

    // The synth with the test MIDI input on the dummy JACK server, its
    // sound running.
    struct RecordingRig
    {
        ProgramRig rig { testProgram() };
        DummyJackServer server { rig.folder() };
        juce::File fifo = rig.folder().getChildFile ("midi-in");

        ::testing::AssertionResult start (const juce::String& settings)
        {
            writeSettings (rig, settings);

            if (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
                return ::testing::AssertionFailure() << "no FIFO";

            PeakReader reader (server.name);
            if (reader.client == nullptr)
                return ::testing::AssertionFailure() << rig.folder().getChildFile ("jackd.txt").loadFileAsString();

            rig.start ({ synth.getFullPathName() }, { "JACK_DEFAULT_SERVER=" + server.name, "SVI_TEST_MIDI_FIFO=" + fifo.getFullPathName() });

            if (auto shown = started (rig); ! shown)
                return shown;

            if (! rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000))
                return ::testing::AssertionFailure() << "the synth did not load\n" << rig.output();

            // The program's outputs exist once its device runs.
            if (! reader.connectFrom (appName + ":out_1", 10000))
                return ::testing::AssertionFailure() << "no JACK output\n" << rig.output();

            juce::Thread::sleep (300);
            return ::testing::AssertionSuccess();
        }
    };
}

TEST (ProgramOnScreen, TheRecordButtonRecordsTheNoteAfterTheCountInWithoutTheMetronome)
{
    // A bar of count-in (2 s at 120 BPM) with the metronome on: it clicks
    // every half second while the count-in and the recording run.
    RecordingRig r;
    ASSERT_TRUE (r.start ("recordingCountInMode=\"1\" metronomeMode=\"1\""));

    // The strip as it is in the menu bar, before the recording.
    const auto shot = Rendering::artifactFolder (r.rig.folder()).getChildFile ("program-tempo-strip.png");
    ASSERT_TRUE (Rendering::captureScreen (shot).wasOk());
    {
        const auto screen = juce::ImageFileFormat::loadFrom (shot);
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));
        const juce::Rectangle<int> strip (window.getRight() - 252, window.getY(), 252, 32);
        ASSERT_TRUE (screen.isValid());
        EXPECT_TRUE (Rendering::writePng (screen.getClippedImage (strip), shot.getSiblingFile ("program-tempo-strip-only.png")).wasOk());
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
    ProgramDisplay::click (typeBox);
    juce::Thread::sleep (600);
    screenshot (rig, "audio-settings-device-types.png");
    ProgramDisplay::click (typeBox + juce::Point<int> (0, 47));

    // The audio now runs on the server: the program's outputs are there, and
    // a client can take from them.
    EXPECT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.output();
    juce::Thread::sleep (500);
    screenshot (rig, "audio-settings-on-jack.png");
    EXPECT_TRUE (rig.isRunning());

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (dialogTitle)));
    ProgramDisplay::waitForWindow (dialogTitle, 2000, false);
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));

    // The choice is kept for the next start.
    juce::PropertySet saved;
    if (auto stored = juce::parseXML (rig.folder().getChildFile ("Settings/settings.xml")))
        if (auto properties = juce::parseXML (stored->getStringAttribute ("audioDeviceState")))
            saved.restoreFromXml (*properties);
    const auto setup = saved.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
}
