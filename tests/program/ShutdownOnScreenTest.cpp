// The standalone program ended as a desktop ends it: a logout's or a
// shut-down's SIGTERM, a closed terminal's SIGHUP, Ctrl+C, also several at
// once. Each saves the session as File > Quit does. A session left unsaved
// keeps its unsaved mark across the restart.

#include "ProgramScenario.h"

#include <csignal>

using namespace ProgramScenario;

namespace
{
    juce::String cleanTrace()                           { return juce::StringArray (shutdownTrace, 11).joinIntoString ("\n"); }

    juce::String traceIn (const juce::StringArray& log) { return shutdownLinesIn (log).joinIntoString ("\n"); }
    juce::String tabsSaved (const ProgramRig& rig)      { return savedTabs (rig).joinIntoString (", "); }

    int countLines (const juce::StringArray& log, const juce::String& text)
    {
        int n = 0;
        for (const auto& line : log)
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    ::testing::AssertionResult startedWithSynth (ProgramRig& rig, pid_t& pid)
    {
        pid = rig.start ({ synth.getFullPathName() });

        if (auto shown = started (rig); ! shown)
            return shown;

        if (! rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000))
            return ::testing::AssertionFailure() << "the synth did not load\n" << rig.output();

        juce::Thread::sleep (500);
        return ::testing::AssertionSuccess();
    }

    // The state letter of /proc/<pid>/stat ('T' when stopped).
    char processState (pid_t pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trimStart()[0];
    }

    ::testing::AssertionResult samePixels (const juce::Image& a, const juce::Image& b)
    {
        return PixelChecks::same (a, a.getBounds(), b, b.getBounds(), 0);
    }

    // The preset box as the screen shows it: the session's name, with " *"
    // while it has unsaved changes. The window paints a moment after it
    // maps, so pictures are taken until it shows, and, when one is given,
    // until the box looks as that one does.
    juce::Image presetBoxPicture (const juce::String& name, const juce::Image& expected = {})
    {
        const auto screen = screenshotShowing (name, [&] (const juce::Image& picture)
        {
            if (auto shown = showsMainWindow (picture); ! shown || ! expected.isValid())
                return shown;
            return samePixels (clipped (picture, presetBoxOnScreen()), expected);
        }, 4000);

        return clipped (screen, presetBoxOnScreen());
    }
}

// SIGTERM with a plug-in open, then SIGHUP with a dialog open: each quits
// as File > Quit does, the dialog first, and the next start brings the tab
// back.
TEST (ShutdownOnScreen, ATerminationSignalSavesTheSessionAndTheNextStartBringsTheTabBack)
{
    ProgramRig rig (shippedProgram());
    pid_t pid = 0;
    ASSERT_TRUE (startedWithSynth (rig, pid));

    ASSERT_EQ (kill (pid, SIGTERM), 0);
    EXPECT_EQ (rig.waitForExit (30000), 0);
    const auto log = rig.logLines();
    EXPECT_EQ (traceIn (log), cleanTrace());
    EXPECT_EQ (log.strings.getLast(), "[Shutdown] complete");
    EXPECT_EQ (countLines (log, "[Quit] SIGTERM received | quit requested"), 1) << log.joinIntoString ("\n");
    EXPECT_EQ (tabsSaved (rig), "SviTestSynth");

    rig.debugLog().deleteFile();
    pid = rig.start ({});
    ASSERT_TRUE (started (rig));
    openAudioSettings();
    ASSERT_NE (ProgramDisplay::findWindow ("Audio Settings"), 0u) << "the dialog did not open";

    ASSERT_EQ (kill (pid, SIGHUP), 0);
    EXPECT_EQ (rig.waitForExit (30000), 0);
    EXPECT_EQ (traceIn (rig.logLines()), cleanTrace());
    EXPECT_EQ (countLines (rig.logLines(), "[Quit] SIGHUP received | quit requested"), 1);
    EXPECT_EQ (tabsSaved (rig), "SviTestSynth");
}

// Signals that come together (a session's end sends TERM to every process,
// a terminal HUP and INT), then a stream of them through the whole
// shut-down: one quit, one trace, the session saved.
TEST (ShutdownOnScreen, SignalsThatComeTogetherOrDuringTheShutDownQuitOnce)
{
    ProgramRig rig (shippedProgram());
    pid_t pid = 0;
    ASSERT_TRUE (startedWithSynth (rig, pid));

    // Once stopped, the three stay pending and arrive at once when it goes on.
    ASSERT_EQ (kill (pid, SIGSTOP), 0);
    ASSERT_TRUE (waitUntil ([pid] { return processState (pid) == 'T'; }, 10000));
    for (const auto sig : { SIGTERM, SIGINT, SIGHUP })
        ASSERT_EQ (kill (pid, sig), 0);
    ASSERT_EQ (kill (pid, SIGCONT), 0);

    for (int i = 0; i < 6000 && rig.isRunning(); ++i)
    {
        kill (pid, SIGTERM);
        juce::Thread::sleep (5);
    }

    EXPECT_EQ (rig.waitForExit (30000), 0);
    const auto log = rig.logLines();
    EXPECT_EQ (traceIn (log), cleanTrace());
    EXPECT_EQ (log.strings.getLast(), "[Shutdown] complete");
    EXPECT_EQ (countLines (log, "received | quit requested"), 1) << log.joinIntoString ("\n");
    EXPECT_EQ (tabsSaved (rig), "SviTestSynth");
}

// Untitled with a plug-in and never saved: after a quit and a restart the
// preset box still says so, and loading a preset asks first.
TEST (ShutdownOnScreen, AnUnsavedSessionKeepsItsMarkAcrossARestartAndALoadAsksFirst)
{
    ProgramRig rig (shippedProgram());

    // An empty session has nothing to lose: the box without the mark.
    rig.start ({});
    ASSERT_TRUE (started (rig));
    const auto clean = presetBoxPicture ("unsaved-mark-1-empty.png");
    EXPECT_EQ (closeAndWait (rig), 0);

    pid_t pid = 0;
    ASSERT_TRUE (startedWithSynth (rig, pid));
    const auto unsaved = presetBoxPicture ("unsaved-mark-2-synth.png");
    ASSERT_TRUE (clean.isValid() && unsaved.isValid());
    ASSERT_TRUE (PixelChecks::differ (clean, clean.getBounds(), unsaved, unsaved.getBounds(), 1, 0)) << "the box does not show the mark";
    EXPECT_EQ (closeAndWait (rig), 0);

    rig.debugLog().deleteFile();
    rig.start ({});
    ASSERT_TRUE (started (rig));
    EXPECT_TRUE (samePixels (presetBoxPicture ("unsaved-mark-3-restarted.png", unsaved), unsaved))
        << "the restarted session lost its mark";

    // File > Load Preset... asks before its browser opens; Escape is Cancel.
    const juce::String prompt = "Unsaved Changes";
    openFromFileMenu ("Load Preset...", 7, 3, { prompt, "Load Selvaran preset" });
    EXPECT_EQ (ProgramDisplay::findWindow ("Load Selvaran preset"), 0u) << "the browser opened without asking";
    ASSERT_NE (ProgramDisplay::findWindow (prompt), 0u) << rig.logLines().joinIntoString ("\n");
    ProgramDisplay::pressKeys (prompt, { "Escape" });
    EXPECT_TRUE (rig.waitForLogLine ("[Preset] promptToSaveIfNeeded | user chose cancel", 5000));

    // The work is still there, and still unsaved.
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (tabsSaved (rig), "SviTestSynth");
    rig.start ({});
    ASSERT_TRUE (started (rig));
    EXPECT_TRUE (samePixels (presetBoxPicture ("unsaved-mark-5-again.png", unsaved), unsaved));
    EXPECT_EQ (closeAndWait (rig), 0);
}
