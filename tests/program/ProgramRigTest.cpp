// The rig's own guarantees that the scenarios build on.

#include "ProgramRig.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    const char* const childMode = "SVI_PROGRAM_RIG_CHILD";
    const char* const stateLine = "the copy's state: ";

    char stateOf (pid_t pid)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
        return status.fromFirstOccurrenceOf ("State:", false, false).trim()[0];
    }

    bool waitForState (pid_t pid, char state)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (stateOf (pid) == state)
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }
}

// A test whose group has no parent in its session (a run started as a job
// that has gone): a process of another group of the session leaves a child
// in the test's group, and the kernel sends that group SIGHUP and SIGCONT.
TEST (ProgramRigChild, DISABLED_AStoppedCopyOfAnOrphanedTest)
{
    if (std::getenv (childMode) == nullptr)
        GTEST_SKIP() << "started by ProgramRig.AStoppedCopyStaysStoppedWhenTheTestsGroupIsSignalled only";

    ASSERT_NE (setsid(), -1);
    const auto testsGroup = getpgrp();

    ProgramRig rig (juce::File ("/bin/sleep"));
    const auto copy = rig.start ({ "30" });
    ASSERT_TRUE (waitForState (copy, 'S'));
    ASSERT_EQ (kill (copy, SIGSTOP), 0);
    ASSERT_TRUE (waitForState (copy, 'T'));

    int joined[2];
    ASSERT_EQ (pipe (joined), 0);

    // The leaver, in a group of its own, and its child, in the test's group.
    const auto leaver = fork();
    if (leaver == 0)
    {
        setpgid (0, 0);
        if (fork() == 0)
        {
            setpgid (0, testsGroup);
            const char done = 1;
            (void) ! write (joined[1], &done, 1);
            sleep (5);
            _exit (0);
        }
        char done = 0;
        (void) ! read (joined[0], &done, 1);
        _exit (0);
    }
    ASSERT_GT (leaver, 0);
    waitpid (leaver, nullptr, 0);
    juce::Thread::sleep (500);

    std::cout << stateLine << stateOf (copy) << std::endl;
    kill (copy, SIGKILL);
}

TEST (ProgramRig, AStoppedCopyStaysStoppedWhenTheTestsGroupIsSignalled)
{
    juce::TemporaryFile output;
    const auto child = TestHelpers::runThisBinaryAsChild ("ProgramRigChild.*", output.getFile(), { juce::String (childMode) + "=1" });
    ASSERT_TRUE (child.started);
    ASSERT_TRUE (child.finished) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    EXPECT_TRUE (child.output.contains (juce::String (stateLine) + "T")) << child.output;
}
