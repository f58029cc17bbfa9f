// The session the program keeps between runs stays current while it runs:
// a process killed outright (as a crash, the OOM killer or a power cut ends
// it) comes back with what it had a moment before, under the right name and
// with the right unsaved mark; and the writes that keep it current are never
// heard.

#include "FixtureState.h"
#include "PresetSteps.h"
#include "engine/PresetFile.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/stat.h>

using namespace ProgramScenario;
using namespace FixtureState;

namespace
{
    // A File menu item, by its place (see openFromFileMenu), clicked until
    // the program logs the line once more.
    ::testing::AssertionResult fileMenuUntilLogged (const ProgramRig& rig, int itemsAbove, int separatorsAbove,
                                                    const juce::String& text)
    {
        const auto window = mainWindowOnScreen();
        const auto before = rig.countLogLines (text);
        const auto done = [&] { return rig.countLogLines (text) > before; };

        if (Retries::until ("the File menu's item " + juce::String (itemsAbove), "log line \"" + text + "\"", 3, done, [&]
            {
                ProgramDisplay::clickMenuItem (window.getPosition() + juce::Point<int> (20, 16),
                                               window.getPosition() + juce::Point<int> (60, 42 + 22 * itemsAbove + 10 * separatorsAbove));
                waitUntil (done, 3000);
            }))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "no \"" << text << "\"\n" << rig.logLines().joinIntoString ("\n");
    }

    // The preset box as the screen shows it: the session's name, with " *"
    // while it has unsaved changes. Pictures are taken until the window
    // shows, and until the box looks as the one given does, or, with
    // `unlike`, until it no longer looks as that one does.
    juce::Image presetBoxPicture (const juce::String& name, const juce::Image& reference = {}, bool unlike = false)
    {
        const auto screen = screenshotShowing (name, [&] (const juce::Image& picture)
        {
            if (auto shown = showsMainWindow (picture); ! shown || ! reference.isValid())
                return shown;
            const auto box = clipped (picture, presetBoxOnScreen());
            return unlike ? PixelChecks::differ (box, box.getBounds(), reference, reference.getBounds(), 1, 0)
                          : PixelChecks::same (box, box.getBounds(), reference, reference.getBounds(), 0);
        }, 4000);

        return clipped (screen, presetBoxOnScreen());
    }

    ::testing::AssertionResult sameBox (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid())
            return ::testing::AssertionFailure() << "no picture of the box";
        return PixelChecks::same (a, a.getBounds(), b, b.getBounds(), 0);
    }

    // The test synth's Level in the saved session's first tab; -1 without one.
    double savedSynthLevel (const ProgramRig& rig)
    {
        const auto session = savedSession (rig);
        if (session.tabs.isEmpty())
            return -1.0;
        const auto state = fixtureState (session.tabs.getReference (0).identity.pluginState);
        return state != nullptr ? state->getDoubleAttribute ("level", -1.0) : -1.0;
    }

    // The synth's editor sits at the content's corner (20, 106); its Level
    // slider runs from x 50 to 550 at y 60.
    juce::Point<int> synthLevelAt (double level)
    {
        return mainWindowOnScreen().getPosition() + juce::Point<int> (20 + 50 + juce::roundToInt (500 * level), 106 + 60);
    }

    void killOutright (ProgramRig& rig, pid_t pid)
    {
        ASSERT_EQ (kill (pid, SIGKILL), 0);
        const auto status = rig.waitForExit (10000, pid);
        EXPECT_NE (status, 0) << "the program ended by itself before the kill";
    }
}

namespace
{
    // The start after a kill says that the last run ended abnormally; the
    // killed run had restored no session (its plug-ins came from the command
    // line), so nothing is held. The notice is closed.
    ::testing::AssertionResult toldOfTheKillAndClosed (ProgramRig& rig)
    {
        const juce::String title = "Last Run Ended Abnormally";
        if (! ProgramDisplay::waitForWindow (title, 5000))
            return ::testing::AssertionFailure() << "no notice; windows: " << ProgramDisplay::shownWindows();
        if (rig.countLogLines ("[Startup] last run ended abnormally | ") != 1
            || rig.countLogLines ("soonAfterRestore=false") != 1 || rig.countLogLines ("every tab held") != 0)
            return ::testing::AssertionFailure() << rig.logLines().joinIntoString ("\n");

        ProgramDisplay::pressKeys (title, { "Return" });
        if (! ProgramDisplay::waitForWindow (title, 5000, false))
            return ::testing::AssertionFailure() << "the notice stays";
        return ::testing::AssertionSuccess();
    }
}

// A preset of four tabs, two New Tabs, Save Preset, and the process killed
// 300 ms later: the next start has the six saved tabs, and the preset box
// names the preset without the unsaved mark.
TEST (RunningSessionOnScreen, AKillRightAfterASaveBringsBackTheSavedTabsUnderTheCleanName)
{
    ProgramRig rig (shippedProgram());
    juce::StringArray plugins { synth.getFullPathName(), effect.getFullPathName() };
    for (const auto* folder : { "More Plug-ins", "Other Plug-ins" })
    {
        const auto copy = rig.folder().getChildFile (folder).getChildFile (effect.getFileName());
        ASSERT_TRUE (copy.getParentDirectory().createDirectory());
        ASSERT_TRUE (effect.copyDirectoryTo (copy));
        plugins.add (copy.getFullPathName());
    }

    const auto four = rig.folder().getChildFile ("Presets").getChildFile ("four.xml");
    const auto pid = rig.start (plugins);
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000)) << rig.output();
    ASSERT_TRUE (saveAs (rig, four));
    const auto clean = presetBoxPicture ("kill-after-save-1-four.png");

    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (fileMenuUntilLogged (rig, 1, 1, "[Tabs] newTab requested"));
    const auto modified = presetBoxPicture ("kill-after-save-2-two-new-tabs.png", clean, true);
    ASSERT_FALSE (sameBox (modified, clean)) << "the box does not show the unsaved mark";

    ASSERT_TRUE (fileMenuUntilLogged (rig, 5, 3, "[Preset] saveSessionToFile success"));
    SessionState inPreset;
    juce::StringArray warnings;
    ASSERT_TRUE (PresetFile::readPresetFile (four, inPreset, warnings));
    ASSERT_EQ (inPreset.tabs.size(), 6);

    juce::Thread::sleep (300);
    killOutright (rig, pid);

    EXPECT_EQ (savedTabs (rig).joinIntoString (", "), "SviTestSynth, SviTestEffect, SviTestEffect, SviTestEffect, (empty), (empty)");

    rig.debugLog().deleteFile();
    rig.start ({});
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (toldOfTheKillAndClosed (rig));
    {
        const juce::StringArray labels { "SviTestSynth", "SviTestEffect", "SviTestEffect", "SviTestEffect", "Empty", "Empty" };
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsMainWindow (screen),
                            sameBox (clipped (screen, presetBoxOnScreen()), clean) << " (the box: \"four\" without the mark)",
                            showsTab (screen, 0, labels, Look::tabFill (Look::synthTab, false)),
                            showsTab (screen, 3, labels, Look::tabFill (Look::effectTab, false)),
                            showsTab (screen, 4, labels, Look::tabFill (Look::emptyTab, false)),
                            showsTab (screen, 5, labels, Look::tabFill (Look::emptyTab, true)) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("kill-after-save-3-restarted.png", shown, 4000)));
    }
    EXPECT_EQ (closeAndWait (rig), 0);
}

// A change that is not written at once (a hosted parameter moved in its
// editor), then the process killed 3 s later: the next start has the
// change, and the box shows it unsaved.
TEST (RunningSessionOnScreen, AKillSecondsAfterAnUnsavedChangeBringsItBackMarkedUnsaved)
{
    ProgramRig rig (shippedProgram());
    const auto pid = rig.start ({ synth.getFullPathName() });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000)) << rig.output();
    ASSERT_TRUE (saveAs (rig, rig.folder().getChildFile ("Presets").getChildFile ("one.xml")));
    // For 2.5 s after a save no change marks the session.
    juce::Thread::sleep (3000);
    const auto clean = presetBoxPicture ("kill-after-change-1-one.png");
    ASSERT_TRUE (waitUntil ([&] { return savedSynthLevel (rig) >= 0.0; }, 5000));
    ASSERT_NEAR (savedSynthLevel (rig), 0.5, 0.01);

    ProgramDisplay::click (synthLevelAt (0.8));
    const auto clickedAt = juce::Time::getMillisecondCounter();
    const auto modified = presetBoxPicture ("kill-after-change-2-level-moved.png", clean, true);
    ASSERT_FALSE (sameBox (modified, clean)) << "the box does not show the unsaved mark\n" << rig.logLines().joinIntoString ("\n");

    const auto waited = juce::Time::getMillisecondCounter() - clickedAt;
    juce::Thread::sleep (waited < 3000 ? (int) (3000 - waited) : 0);
    killOutright (rig, pid);

    EXPECT_NEAR (savedSynthLevel (rig), 0.8, 0.01);

    rig.debugLog().deleteFile();
    rig.start ({});
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (toldOfTheKillAndClosed (rig));
    EXPECT_TRUE (sameBox (presetBoxPicture ("kill-after-change-3-restarted.png", modified), modified))
        << "the restarted session is not marked unsaved";
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_NEAR (savedSynthLevel (rig), 0.8, 0.01);
}

namespace
{
    // Our own JACK client on the program's first output: from when it is
    // told to watch, every cycle whose samples all stay below the level
    // counts as silent, and a cycle that starts later than the last one's
    // end counts as skipped (a cycle the server ran without us).
    struct OutputWatch
    {
        static constexpr float silence = 0.01f;

        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        std::atomic<float> peak { 0.0f };
        std::atomic<bool> watching { false };
        std::atomic<int> cycles { 0 }, silentCycles { 0 }, skippedCycles { 0 };
        jack_nframes_t nextCycleAt = 0;
        // When the silent cycles came (milliseconds), the first of them, and
        // the longest run of them one after another.
        std::array<std::atomic<double>, 256> silentAt {};
        std::atomic<int> longestSilence { 0 };
        int silenceSoFar = 0;

        explicit OutputWatch (const juce::String& server)
        {
            for (int attempt = 0; attempt < 100 && client == nullptr; ++attempt)
            {
                jack_status_t status {};
                client = jack_client_open ("svi-watch", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.toRawUTF8());
                if (client == nullptr)
                    juce::Thread::sleep (100);
            }

            if (client == nullptr)
                return;

            port = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            jack_set_process_callback (client, [] (jack_nframes_t frames, void* arg) -> int
            {
                auto& self = *static_cast<OutputWatch*> (arg);
                const auto* samples = static_cast<const float*> (jack_port_get_buffer (self.port, frames));
                float cyclePeak = 0.0f;
                for (jack_nframes_t i = 0; i < frames; ++i)
                    cyclePeak = std::max (cyclePeak, std::abs (samples[i]));
                self.peak = std::max (self.peak.load(), cyclePeak);

                const auto startsAt = jack_last_frame_time (self.client);
                if (self.watching.load())
                {
                    self.cycles.fetch_add (1);
                    self.silenceSoFar = cyclePeak < silence ? self.silenceSoFar + 1 : 0;
                    self.longestSilence = std::max (self.longestSilence.load(), self.silenceSoFar);
                    if (cyclePeak < silence)
                        if (const auto n = self.silentCycles.fetch_add (1); n < (int) self.silentAt.size())
                            self.silentAt[(size_t) n] = juce::Time::getMillisecondCounterHiRes();
                    if (self.nextCycleAt != 0 && startsAt != self.nextCycleAt)
                        self.skippedCycles.fetch_add (1);
                }
                self.nextCycleAt = startsAt + frames;
                return 0;
            }, this);
            jack_activate (client);
        }

        ~OutputWatch()
        {
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
        }

        bool connectFrom (const juce::String& source, int milliseconds)
        {
            return waitUntil ([&] { return jack_connect (client, source.toRawUTF8(), jack_port_name (port)) == 0; }, milliseconds);
        }
    };

    // When the settings file was replaced (milliseconds, to a millisecond or
    // two): the moments the program's session writes landed.
    struct WriteWatch
    {
        explicit WriteWatch (const juce::File& file) : path (file.getFullPathName().toStdString())
        {
            thread = std::thread ([this]
            {
                timespec last {};
                while (! stopping)
                {
                    struct stat info {};
                    if (::stat (path.c_str(), &info) == 0
                         && (info.st_mtim.tv_sec != last.tv_sec || info.st_mtim.tv_nsec != last.tv_nsec))
                    {
                        if (last.tv_sec != 0)
                        {
                            const std::lock_guard<std::mutex> lock (mutex);
                            landedAt.push_back (juce::Time::getMillisecondCounterHiRes());
                        }
                        last = info.st_mtim;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
        }

        ~WriteWatch()
        {
            stopping = true;
            thread.join();
        }

        std::vector<double> writes()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return landedAt;
        }

        std::string path;
        std::atomic<bool> stopping { false };
        std::mutex mutex;
        std::vector<double> landedAt;
        std::thread thread;
    };
}

// A held note on the synth while its Level is moved again and again for
// eight seconds, so that the session is written every two seconds: no cycle
// of the output falls silent around a write (a capture that stopped the
// audio or waited for it would), and the output never falls silent for two
// cycles in a row. A busy machine can lose a single cycle at any time: such
// a cycle away from every write is told, not failed.
TEST (RunningSessionOnScreen, TheOutputPlaysOnWithoutAGapWhileTheSessionIsWritten)
{
    RecordingRig r;
    ASSERT_TRUE (r.start ("debugLoggingEnabled=\"1\" advancedDebugLoggingEnabled=\"1\""));
    OutputWatch watch (r.server.name);
    ASSERT_NE (watch.client, nullptr);
    ASSERT_TRUE (watch.connectFrom (appName + ":out_1", 10000)) << r.rig.output();

    MidiFifo midi (r.fifo);
    ASSERT_GE (midi.fd, 0);
    ASSERT_TRUE (midi.send ({ 0x90, 60, 110 }));
    ASSERT_TRUE (waitUntil ([&] { return watch.peak.load() > 0.1f; }, 5000)) << "no note: peak " << watch.peak.load();
    juce::Thread::sleep (500);
    WriteWatch writes (r.rig.folder().getChildFile ("Settings").getChildFile ("settings.xml"));
    watch.watching = true;

    juce::StringArray levelsStored;
    double lastLevel = 0.5;
    const auto end = juce::Time::getMillisecondCounter() + 8000;
    for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
    {
        lastLevel = 0.55 + 0.05 * (i % 5);
        ProgramDisplay::click (synthLevelAt (lastLevel));
        juce::Thread::sleep (250);
        const auto level = juce::String (savedSynthLevel (r.rig), 2);
        if (levelsStored.strings.getLast() != level)
            levelsStored.add (level);
    }

    watch.watching = false;
    const auto stored = r.rig.countLogLines ("[Session] running session stored | stored=true");
    std::cout << "[watch] " << watch.cycles.load() << " cycles watched, " << watch.skippedCycles.load()
              << " skipped by the server, " << stored << " writes; levels stored in turn: "
              << levelsStored.joinIntoString (" ") << std::endl;

    // The writes ran, and the last move reaches the stored session without
    // a quit. (How many of the moves a write catches depends on when the
    // loop's clicks land on a loaded machine.)
    ASSERT_GE (stored, 2) << r.rig.logLines().joinIntoString ("\n");
    EXPECT_TRUE (waitUntil ([&] { return std::abs (savedSynthLevel (r.rig) - lastLevel) < 0.01; }, 5000))
        << "stored " << savedSynthLevel (r.rig) << ", last set " << lastLevel;
    EXPECT_GT (watch.cycles.load(), 0);

    // A write's capture comes a few milliseconds before its file lands.
    const auto landed = writes.writes();
    ASSERT_GE (landed.size(), 2u);
    int nearAWrite = 0, elsewhere = 0;
    for (int i = 0; i < std::min (watch.silentCycles.load(), (int) watch.silentAt.size()); ++i)
    {
        const auto at = watch.silentAt[(size_t) i].load();
        const auto near = std::any_of (landed.begin(), landed.end(), [at] (double w) { return at > w - 150.0 && at < w + 30.0; });
        (near ? nearAWrite : elsewhere) += 1;
    }
    if (elsewhere > 0)
        std::cout << "[watch] " << elsewhere << " silent cycles away from every write (the machine's load)" << std::endl;
    EXPECT_EQ (nearAWrite, 0) << "silent cycles around the " << landed.size() << " writes; "
                              << watch.silentCycles.load() << " silent of " << watch.cycles.load() << " cycles";
    EXPECT_LE (watch.longestSilence.load(), 1) << watch.silentCycles.load() << " silent of " << watch.cycles.load() << " cycles";

    midi.send ({ 0x80, 60, 0 });
    EXPECT_EQ (closeAndWait (r.rig), 0);
}
