// What the program costs while nobody plays: eight tabs on the JACK dummy
// server, the selected tab's editor on screen. A measurement, run by hand
// (--gtest_also_run_disabled_tests); it prints the user and system shares
// of one core. The /proc parser it reads them with runs every time.

#include "ProcessCpuTimes.h"
#include "ProgramScenario.h"

#include <fstream>

using namespace ProgramScenario;

namespace
{
    ProcessCpuTimes cpuTimes (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        return ProcessCpuTimes::fromStatText (std::string ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>()));
    }

    struct CoreShare
    {
        double user = 0.0, system = 0.0;
    };

    CoreShare coreShare (pid_t pid, int milliseconds)
    {
        const auto before = cpuTimes (pid);
        juce::Thread::sleep (milliseconds);
        const auto after = cpuTimes (pid);
        EXPECT_TRUE (before.valid && after.valid);

        const auto share = [&] (long long ticks)
        {
            return (double) ticks / (double) sysconf (_SC_CLK_TCK) / (milliseconds / 1000.0);
        };

        return { share (after.userTicks - before.userTicks), share (after.systemTicks - before.systemTicks) };
    }

    // A stat line with every field its own number (field n holds 1000 + n),
    // after the given name.
    std::string statLineNamed (const std::string& name)
    {
        std::string line = "4242 (" + name + ") S";
        for (int field = 4; field <= 52; ++field)
            line += " " + std::to_string (1000 + field);
        return line + "\n";
    }
}

TEST (IdleCostOnScreen, ReadsUserAndSystemTimeAsProcNumbersThem)
{
    struct Case { const char* what; std::string text; bool valid; };
    const Case cases[] {
        { "plain name",                statLineNamed ("svi_test_progra"), true },
        { "name holding \") \"",        statLineNamed ("a) b) S 1 2"), true },
        { "name holding spaces only",  statLineNamed ("Jack Thread 1"), true },
        { "empty name",                statLineNamed (""), true },
        { "no parenthesis",            "4242 svi S 1 2 3", false },
        { "cut off before stime",      "4242 (svi) S 4 5 6 7 8 9 10 11 12 13 14", false },
        { "empty text",                "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto times = ProcessCpuTimes::fromStatText (c.text);
        EXPECT_EQ (times.valid, c.valid);

        if (c.valid)
        {
            EXPECT_EQ (times.userTicks, 1014);
            EXPECT_EQ (times.systemTicks, 1015);
        }
    }

    // Our own process, read for real: the fields are numbers that only grow.
    const auto own = ProcessCpuTimes::fromStatText ([]
    {
        std::ifstream stat ("/proc/self/stat");
        return std::string ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    }());
    EXPECT_TRUE (own.valid);
    EXPECT_GE (own.userTicks, 0);
    EXPECT_GE (own.systemTicks, 0);
}

TEST (IdleCostOnScreen, DISABLED_EightTabsAndAnEditorWhileNothingPlays)
{
    ProgramRig rig (testProgram());
    DummyJackServer server (rig.folder());
    PeakReader reader (server.name);
    ASSERT_NE (reader.client, nullptr);

    // Eight copies of the synth: the command line opens each file once.
    juce::StringArray plugins;
    for (int i = 0; i < 8; ++i)
    {
        const auto copy = rig.folder().getChildFile ("plugins").getChildFile (juce::String (i)).getChildFile (synth.getFileName());
        ASSERT_TRUE (copy.getParentDirectory().createDirectory());
        ASSERT_TRUE (synth.copyDirectoryTo (copy));
        plugins.add (copy.getFullPathName());
    }

    const auto pid = rig.start (plugins, { "JACK_DEFAULT_SERVER=" + server.name });
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 60000));
    ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000));
    juce::Thread::sleep (3000);

    const auto share = coreShare (pid, 20000);
    std::cout << "idle cost with 8 tabs and an editor: user " << juce::String (share.user * 100.0, 1)
              << " %, system " << juce::String (share.system * 100.0, 1) << " %, together "
              << juce::String ((share.user + share.system) * 100.0, 1) << " % of one core" << std::endl;

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (savedTabs (rig).size(), 8);
}
