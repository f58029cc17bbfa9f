// What the program costs while nobody plays: eight tabs on the JACK dummy
// server, the selected tab's editor on screen. A measurement, run by hand
// (--gtest_also_run_disabled_tests); it prints the share of one core.

#include "ProgramScenario.h"

#include <fstream>

using namespace ProgramScenario;

namespace
{
    // User and system time of the process, in clock ticks.
    long long cpuTicks (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto fields = juce::StringArray::fromTokens (juce::String (text).fromLastOccurrenceOf (")", false, false), " ", "");
        // After the name: state is field 3, utime 14 and stime 15.
        return fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    }

    double coreShare (pid_t pid, int milliseconds)
    {
        const auto before = cpuTicks (pid);
        juce::Thread::sleep (milliseconds);
        const auto used = (double) (cpuTicks (pid) - before) / (double) sysconf (_SC_CLK_TCK);
        return used / (milliseconds / 1000.0);
    }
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
    screenshot (rig, "idle-eight-tabs.png");

    const auto share = coreShare (pid, 20000);
    std::cout << "idle cost with 8 tabs and an editor: " << juce::String (share * 100.0, 1) << " % of one core" << std::endl;

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (savedTabs (rig).size(), 8);
}
