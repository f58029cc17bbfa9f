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

    // Options, then its first item, "Audio Settings".
    const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));
    const juce::String dialogTitle = "Audio Settings";

    for (int attempt = 0; attempt < 3 && ProgramDisplay::findWindow (dialogTitle) == 0; ++attempt)
    {
        ProgramDisplay::click (window.getPosition() + juce::Point<int> (223, 16));
        juce::Thread::sleep (400);
        ProgramDisplay::click (window.getPosition() + juce::Point<int> (240, 42));
        ProgramDisplay::waitForWindow (dialogTitle, 2000);
    }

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
