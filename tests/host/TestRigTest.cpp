// The rig every test runs in: a HOME of each process's own, and plug-ins
// that CI and `make test` install counted as lost when they are missing.
// Here and not with the engine tests: it starts this binary again, which
// the 32-bit build under qemu cannot do.

#include "support/ChildProcess.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sys/wait.h>

namespace
{
    constexpr const char* childVariable = "SVI_TEST_RIG_CHILD";
    const juce::String missingPath { "/nonexistent/svi-missing-plugin.vst3" };

    // A file that is there: the test binary.
    juce::String presentPath() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(); }

    bool startedByTheRigTest() { return std::getenv (childVariable) != nullptr; }

    TestHelpers::ChildResult runRigChild (const TestHelpers::TemporaryFolder& folder, const juce::String& test,
                                       juce::StringArray environment)
    {
        environment.add (juce::String (childVariable) + "=1");
        environment.add ("TMPDIR=" + folder.get().getFullPathName());
        return TestHelpers::runThisBinaryAsChild ("TestRigChild.DISABLED_" + test, folder.get().getChildFile ("child.txt"),
                                                  environment);
    }
}

// The children's parts; run only by the tests below.
TEST (TestRigChild, DISABLED_NeedsAMissingPlugin)
{
    if (! startedByTheRigTest())
        GTEST_SKIP();

    SVI_REQUIRE_PLUGINS (presentPath(), missingPath);
}

TEST (TestRigChild, DISABLED_CanUseAMissingPlugin)
{
    if (! startedByTheRigTest())
        GTEST_SKIP();

    EXPECT_FALSE (TestHelpers::pluginExists (missingPath));
}

TEST (TestRigChild, DISABLED_PrintsItsHome)
{
    if (! startedByTheRigTest())
        GTEST_SKIP();

    const auto* home = std::getenv ("HOME");
    ASSERT_NE (home, nullptr);
    EXPECT_TRUE (juce::File (home).isDirectory());
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(), juce::String (home));
    std::cout << "child HOME=" << home << std::endl;
}

//==============================================================================
TEST (TestRig, AMissingPluginFailsInCIAndInMakeTestAndSkipsElsewhere)
{
    enum Outcome { passes, skips, fails };
    struct Case { const char* test; juce::StringArray environment; Outcome outcome; };
    const Case cases[] {
        { "NeedsAMissingPlugin",  { "CI=", "SVI_MAKE_TEST=" },       skips },
        { "NeedsAMissingPlugin",  { "CI=false", "SVI_MAKE_TEST=0" }, skips },
        { "NeedsAMissingPlugin",  { "CI=true", "SVI_MAKE_TEST=" },   fails },
        { "NeedsAMissingPlugin",  { "CI=", "SVI_MAKE_TEST=1" },      fails },
        { "CanUseAMissingPlugin", { "CI=", "SVI_MAKE_TEST=" },       passes },
        { "CanUseAMissingPlugin", { "CI=true", "SVI_MAKE_TEST=" },   fails },
        { "CanUseAMissingPlugin", { "CI=", "SVI_MAKE_TEST=1" },      fails },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.test) + " with " + c.environment.joinIntoString (" "));
        TestHelpers::TemporaryFolder folder;
        const auto child = runRigChild (folder, c.test, c.environment);

        ASSERT_TRUE (child.started && child.finished) << child.output;
        ASSERT_TRUE (WIFEXITED (child.status)) << child.output;
        EXPECT_EQ (WEXITSTATUS (child.status) != 0, c.outcome == fails) << child.output;
        EXPECT_EQ (child.output.contains ("[  FAILED  ]"), c.outcome == fails) << child.output;
        EXPECT_EQ (child.output.contains ("[  SKIPPED ]"), c.outcome == skips) << child.output;

        // The message names what is missing, and only that.
        EXPECT_EQ (child.output.contains ("not installed: " + missingPath), c.outcome != passes) << child.output;
        EXPECT_FALSE (child.output.contains (presentPath() + ",")) << child.output;
    }
}

// Test processes run side by side, so none may share its HOME with another.
TEST (TestRig, EachTestProcessHasAHomeOfItsOwnThatGoesWithIt)
{
    const auto* ownHome = std::getenv ("HOME");
    ASSERT_NE (ownHome, nullptr);
    const juce::File home (ownHome);
    ASSERT_TRUE (home.isDirectory());

    TestHelpers::TemporaryFolder folder;
    juce::StringArray homes;

    for (int run = 0; run < 2; ++run)
    {
        const auto child = runRigChild (folder, "PrintsItsHome", {});
        ASSERT_TRUE (child.started && child.finished) << child.output;
        ASSERT_TRUE (WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0) << child.output;

        const auto childHome = child.output.fromFirstOccurrenceOf ("child HOME=", false, false).upToFirstOccurrenceOf ("\n", false, false);
        ASSERT_TRUE (childHome.isNotEmpty()) << child.output;
        homes.add (childHome);

        // It inherited ours and made its own, under the TMPDIR it was given, and removed it at exit.
        EXPECT_NE (juce::File (childHome), home);
        EXPECT_TRUE (juce::File (childHome).isAChildOf (folder.get())) << childHome;
        EXPECT_FALSE (juce::File (childHome).exists()) << childHome;
    }

    EXPECT_NE (homes[0], homes[1]);
}
