// The plug-in's rule for the log of the run before: the first editor opened
// in a host's process keeps the log as it found it beside it before the
// view empties it; later editors of the process only empty it. A process of
// its own (this binary started again) is the first in its process for sure.

#include "support/ChildProcess.h"
#include "support/EditorFixture.h"

#include "engine/DebugLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace
{
    juce::StringArray textsOf (const juce::File& file)
    {
        juce::StringArray lines, texts;
        lines.addLines (file.loadFileAsString());
        for (const auto& line : lines)
            if (line.isNotEmpty())
                texts.add (line.fromFirstOccurrenceOf (" | ", false, false));
        return texts;
    }
}

// The child's part; run only by the test below.
TEST (PreviousDebugLogChild, DISABLED_OnlyTheFirstEditorOfTheProcessKeepsTheLog)
{
    if (std::getenv ("SVI_PREVIOUS_LOG_CHILD") == nullptr)
        GTEST_SKIP() << "started by PreviousDebugLog.OnlyTheFirstEditorOfAHostsProcessKeepsTheLogOfTheRunBefore only";

    TestHelpers::EditorFixture f { TestHelpers::EditorFixture::WithoutEditor {} };
    const auto log = getDebugLogFile(), previous = getPreviousDebugLogFile();
    EXPECT_EQ (previous.getFileName(), "debug-previous.log");

    clearDebugLog();
    ASSERT_TRUE (log.replaceWithText ("14 Dec 2026 4:28:26am | [Test] the run before\n"));
    debugLog ("[Test] this process before its editor");

    f.createEditor();
    const auto kept = textsOf (previous);
    EXPECT_EQ (kept, (juce::StringArray { "[Test] the run before", "[Test] this process before its editor" }));
    EXPECT_TRUE (textsOf (log)[0].startsWith ("[PluginLoadDiagnostic] 00 diagnostic build startup")) << log.loadFileAsString();

    debugLog ("[Test] the first editor's line");
    f.reopenEditor();
    EXPECT_EQ (textsOf (previous), kept);
    EXPECT_FALSE (textsOf (log).contains ("[Test] the first editor's line")) << log.loadFileAsString();
    EXPECT_TRUE (textsOf (log)[0].startsWith ("[PluginLoadDiagnostic] 00 diagnostic build startup")) << log.loadFileAsString();
}

TEST (PreviousDebugLog, OnlyTheFirstEditorOfAHostsProcessKeepsTheLogOfTheRunBefore)
{
    TestHelpers::TemporaryFolder folder;
    const auto child = TestHelpers::runThisBinaryAsChild ("PreviousDebugLogChild.*", folder.get().getChildFile ("child.txt"),
                                                          { "SVI_PREVIOUS_LOG_CHILD=1",
                                                            "TMPDIR=" + folder.get().getFullPathName() });
    ASSERT_TRUE (child.started);
    ASSERT_TRUE (child.finished) << child.output;
    EXPECT_TRUE (WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
}
