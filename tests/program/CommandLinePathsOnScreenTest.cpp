// Plug-in paths on the program's command line that lead nowhere (a typo, a
// moved file, a link loop), at the start and handed over by a second start:
// each is told in a notice and in the log, and without a usable file the
// last session still comes back.

#include "ProgramScenario.h"

using namespace ProgramScenario;

namespace
{
    const juce::String noticeTitle = "Plugin Open Failed";

    juce::String notOpenedLine (const juce::String& path)
    {
        return "[ExternalOpen] plugin path not opened | path=" + path + " | reason=not found";
    }

    // A moved folder deep down, with no space to wrap at.
    juce::String longMissingPath()
    {
        juce::String path ("/nonexistent");
        while (path.length() < 380)
            path << "/Sample_Libraries_and_Plugins_" << path.length();
        return path + "/Synht.vst3";
    }
}

TEST (CommandLinePathsOnScreen, PluginPathsThatLeadNowhereAreToldAndTheLastSessionStillComesBack)
{
    ProgramRig rig (shippedProgram());
    rig.start ({ synth.getFullPathName() });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
    EXPECT_EQ (closeAndWait (rig), 0);
    const auto tabs = savedTabs (rig);
    ASSERT_EQ (tabs.size(), 1);

    // a.vst3 -> b.vst3 -> a.vst3
    const auto loopA = rig.folder().getChildFile ("a.vst3"), loopB = rig.folder().getChildFile ("b.vst3");
    ASSERT_TRUE (loopB.createSymbolicLink (loopA, false));
    ASSERT_TRUE (loopA.createSymbolicLink (loopB, false));
    const auto typo = longMissingPath();

    rig.debugLog().deleteFile();
    rig.start ({ typo, loopA.getFullPathName(), "--verbose", "/nonexistent/notes.txt" });
    ASSERT_TRUE (started (rig));
    EXPECT_TRUE (ProgramDisplay::waitForWindow (noticeTitle, 10000)) << ProgramDisplay::shownWindows();
    EXPECT_TRUE (rig.waitForLogLine (notOpenedLine (typo), 5000)) << rig.logLines().joinIntoString ("\n");
    EXPECT_TRUE (rig.waitForLogLine (notOpenedLine (loopA.getFullPathName()), 5000));
    juce::Thread::sleep (300);
    screenshot ("program-plugin-path-not-found.png");

    // Other tokens stay unnoticed; nothing was opened in the restored session.
    const auto log = rig.logLines().joinIntoString ("\n");
    EXPECT_FALSE (log.contains ("notes.txt"));
    EXPECT_FALSE (log.contains ("--verbose"));
    EXPECT_FALSE (log.contains ("[ExternalOpen] plugin path=")) << log;

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (savedTabs (rig), tabs);

    // A second start's relative path is told by the running instance.
    rig.debugLog().deleteFile();
    const auto first = rig.start ({});
    ASSERT_TRUE (started (rig));
    const auto second = rig.start ({ "Moved.vst3" }, {}, rig.folder());
    EXPECT_EQ (rig.waitForExit (20000, second), 0);
    EXPECT_TRUE (rig.waitForLogLine (notOpenedLine (rig.folder().getChildFile ("Moved.vst3").getFullPathName()), 20000))
        << rig.logLines().joinIntoString ("\n");
    EXPECT_TRUE (ProgramDisplay::waitForWindow (noticeTitle, 5000)) << ProgramDisplay::shownWindows();

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName)));
    EXPECT_EQ (rig.waitForExit (30000, first), 0);
    EXPECT_EQ (savedTabs (rig), tabs);
}
