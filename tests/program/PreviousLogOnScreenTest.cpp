// The log of the run before, through the real program: the start that empties
// the log keeps the last run's beside it, so that what a crash wrote is still
// there after the next start.

#include "ProgramScenario.h"

using namespace ProgramScenario;

namespace
{
    juce::StringArray linesOf (const juce::File& file)
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
}

TEST (PreviousLogOnScreen, TheStartThatClearsTheLogKeepsTheLastRunsBesideIt)
{
    struct Case { const char* label; const char* settings; bool kept; };

    for (const auto& c : { Case { "clearing on start (the default)", "", true },
                           Case { "clearing off", "clearDebugLogOnStartup=\"0\"", false } })
    {
        SCOPED_TRACE (c.label);
        ProgramRig rig (shippedProgram());
        writeSettings (rig, c.settings);
        const auto previous = rig.debugLog().getSiblingFile ("debug-previous.log");

        // A run that is killed: its last lines are all that tells of it.
        const auto first = rig.start ({});
        ASSERT_TRUE (started (rig));
        const auto firstRun = linesOf (rig.debugLog());
        ASSERT_TRUE (firstRun.joinIntoString ("\n").contains ("[Window] final startup centre complete"));
        ::kill (first, SIGKILL);
        rig.waitForExit (10000, first);

        // The first run's lines must not pass for the second's start.
        rig.start ({});
        ASSERT_TRUE (waitUntil ([&]
        {
            if (c.kept)
                return previous.exists();

            const auto text = rig.logLines().joinIntoString ("\n");
            const juce::String line ("[Window] final startup centre complete");
            return text.indexOf (line) != text.lastIndexOf (line);
        }, 20000)) << rig.output();
        ASSERT_TRUE (started (rig));
        const auto kept = linesOf (previous), log = linesOf (rig.debugLog());

        // The kept log, or the log itself, begins with every line the first
        // run wrote until it was seen.
        const auto& holder = c.kept ? kept : log;
        ASSERT_GE (holder.size(), firstRun.size());
        for (int i = 0; i < firstRun.size(); ++i)
            EXPECT_EQ (holder[i], firstRun[i]);

        if (c.kept)
        {
            // This run's log starts afresh with the view's first line.
            EXPECT_TRUE (log[0].endsWith ("| [PluginLoadDiagnostic] 00 diagnostic build startup | baseline=2.5.35")) << log.joinIntoString ("\n");
        }
        else
        {
            EXPECT_FALSE (previous.exists());
        }

        EXPECT_EQ (closeAndWait (rig), 0) << ProgramDisplay::shownWindows() << "\n" << rig.output();
    }
}
