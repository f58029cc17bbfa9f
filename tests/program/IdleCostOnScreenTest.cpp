// What the program costs while nobody plays, on the JACK dummy server: the
// empty program, eight copies of the test synth, and eight of Debian's
// plug-ins (the bench's real chain) with the compressor's editor on screen.
// A measurement, run by hand (--gtest_also_run_disabled_tests); it prints
// the shares of one core, of the process and of each of its threads, for
// three windows and their medians. The /proc parser it reads them with
// runs every time.

#include "ProcessCpuTimes.h"
#include "ProgramScenario.h"

#include <algorithm>
#include <fstream>
#include <map>

using namespace ProgramScenario;

namespace
{
    std::string fileText (const juce::String& path)
    {
        std::ifstream stat (path.toStdString());
        return std::string ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    }

    ProcessCpuTimes cpuTimes (const juce::String& statPath)
    {
        return ProcessCpuTimes::fromStatText (fileText (statPath));
    }

    // Every thread of the process by its id.
    std::map<juce::String, ProcessCpuTimes> threadTimes (pid_t pid)
    {
        std::map<juce::String, ProcessCpuTimes> threads;
        const juce::File tasks ("/proc/" + juce::String (pid) + "/task");

        for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
            if (const auto times = cpuTimes (task.getChildFile ("stat").getFullPathName()); times.valid)
                threads[task.getFileName()] = times;

        return threads;
    }

    // Shares of one core over one window: the process's (threads that ended
    // included) and each thread's that ran through it, named "name/tid".
    struct Window
    {
        double user = 0.0, system = 0.0;
        std::map<juce::String, double> threads;

        double total() const noexcept { return user + system; }
    };

    Window measure (pid_t pid, int milliseconds)
    {
        const auto procStat = "/proc/" + juce::String (pid) + "/stat";
        const auto before = cpuTimes (procStat);
        const auto threadsBefore = threadTimes (pid);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (milliseconds);
        const auto after = cpuTimes (procStat);
        const auto threadsAfter = threadTimes (pid);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        EXPECT_TRUE (before.valid && after.valid);

        const auto share = [&] (long long ticks) { return (double) ticks / (double) sysconf (_SC_CLK_TCK) / seconds; };

        Window window { share (after.userTicks - before.userTicks), share (after.systemTicks - before.systemTicks), {} };

        for (const auto& [tid, times] : threadsAfter)
            if (const auto earlier = threadsBefore.find (tid); earlier != threadsBefore.end())
                window.threads[times.name + "/" + tid] = share (times.totalTicks() - earlier->second.totalTicks());

        return window;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    juce::String percent (double share) { return juce::String (share * 100.0, 2) + " %"; }

    // Three windows of the running program, each printed, then the medians:
    // the process's and each thread's, the busiest first.
    void printIdleCost (const juce::String& what, pid_t pid)
    {
        constexpr int windows = 3, windowMs = 15000;
        std::vector<Window> measured;

        for (int i = 0; i < windows; ++i)
        {
            measured.push_back (measure (pid, windowMs));
            std::cout << "idle cost, " << what << ", window " << (i + 1) << ": user " << percent (measured.back().user)
                      << ", system " << percent (measured.back().system) << ", together " << percent (measured.back().total())
                      << " of one core" << std::endl;
        }

        const auto of = [&] (auto field)
        {
            std::vector<double> values;
            for (const auto& w : measured)
                values.push_back (field (w));
            return median (values);
        };

        std::cout << "idle cost, " << what << ", median of " << windows << ": user " << percent (of ([] (auto& w) { return w.user; }))
                  << ", system " << percent (of ([] (auto& w) { return w.system; })) << ", together "
                  << percent (of ([] (auto& w) { return w.total(); })) << " of one core" << std::endl;

        std::vector<std::pair<double, juce::String>> threads;
        for (const auto& [thread, ignored] : measured.back().threads)
            threads.emplace_back (of ([&] (auto& w) { const auto t = w.threads.find (thread); return t == w.threads.end() ? 0.0 : t->second; }),
                                  thread);

        std::sort (threads.rbegin(), threads.rend());
        for (const auto& [share, thread] : threads)
            if (share > 0.0)
                std::cout << "    thread " << thread << ": " << percent (share) << std::endl;
    }

    // A copy of each plug-in in a folder of its own (the command line opens
    // each file once).
    juce::StringArray copiesOf (const juce::File& folder, const std::vector<juce::File>& plugins)
    {
        juce::StringArray paths;

        for (size_t i = 0; i < plugins.size(); ++i)
        {
            const auto copy = folder.getChildFile ("plugins").getChildFile (juce::String ((int) i)).getChildFile (plugins[i].getFileName());
            EXPECT_TRUE (copy.getParentDirectory().createDirectory());
            EXPECT_TRUE (plugins[i].isDirectory() ? plugins[i].copyDirectoryTo (copy) : plugins[i].copyFileTo (copy));
            paths.add (copy.getFullPathName());
        }

        return paths;
    }

    // Starts the program with the plug-ins on its command line, lets it
    // settle with its audio running, measures it and closes it.
    void measureIdleProgram (const juce::String& what, const std::vector<juce::File>& plugins)
    {
        ProgramRig rig (testProgram());
        DummyJackServer server (rig.folder());
        PeakReader reader (server.name);
        ASSERT_NE (reader.client, nullptr);

        const auto pid = rig.start (copiesOf (rig.folder(), plugins), { "JACK_DEFAULT_SERVER=" + server.name });
        ASSERT_TRUE (started (rig));
        if (! plugins.empty())
            ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 60000));
        ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000));
        juce::Thread::sleep (3000);

        printIdleCost (what, pid);

        EXPECT_EQ (closeAndWait (rig), 0);
        if (! plugins.empty())
            EXPECT_EQ (savedTabs (rig).size(), (int) plugins.size());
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

TEST (IdleCostOnScreen, ReadsTheNameAndUserAndSystemTimeAsProcNumbersThem)
{
    struct Case { const char* what; std::string text; bool valid; const char* name; };
    const Case cases[] {
        { "plain name",                statLineNamed ("svi_test_progra"), true, "svi_test_progra" },
        { "name holding \") \"",        statLineNamed ("a) b) S 1 2"), true, "a) b) S 1 2" },
        { "name holding spaces only",  statLineNamed ("Jack Thread 1"), true, "Jack Thread 1" },
        { "name holding \"(\"",         statLineNamed ("(x"), true, "(x" },
        { "empty name",                statLineNamed (""), true, "" },
        { "no parenthesis",            "4242 svi S 1 2 3", false, "" },
        { "cut off before stime",      "4242 (svi) S 4 5 6 7 8 9 10 11 12 13 14", false, "" },
        { "empty text",                "", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto times = ProcessCpuTimes::fromStatText (c.text);
        EXPECT_EQ (times.valid, c.valid);

        if (c.valid)
        {
            EXPECT_EQ (times.name, juce::String (c.name));
            EXPECT_EQ (times.userTicks, 1014);
            EXPECT_EQ (times.systemTicks, 1015);
        }
    }

    // Our own process and its threads, read for real: the main thread is
    // among the threads under the process's name, and the fields are
    // numbers that only grow.
    const auto threads = threadTimes (getpid());
    const auto own = ProcessCpuTimes::fromStatText (fileText ("/proc/self/stat"));
    EXPECT_TRUE (own.valid);
    EXPECT_GE (own.userTicks, 0);
    EXPECT_GE (own.systemTicks, 0);

    const auto main = threads.find (juce::String (getpid()));
    ASSERT_NE (main, threads.end());
    EXPECT_EQ (main->second.name, own.name);
    EXPECT_LE (main->second.totalTicks(), own.totalTicks());
}

TEST (IdleCostOnScreen, DISABLED_TheEmptyProgramWhileNothingPlays)
{
    measureIdleProgram ("the empty program", {});
}

TEST (IdleCostOnScreen, DISABLED_EightTabsAndAnEditorWhileNothingPlays)
{
    measureIdleProgram ("8 test synths and an editor", std::vector<juce::File> (8, synth));
}

// The bench's real chain twice; the compressor comes last on the command
// line, so its tab is the selected one and its editor is shown.
TEST (IdleCostOnScreen, DISABLED_EightRealPluginsAndAnEditorWhileNothingPlays)
{
    const juce::File kars ("/usr/lib/vst/Kars-vst.so"), zamComp ("/usr/lib/vst3/ZamComp.vst3"),
                     zamEq2 ("/usr/lib/vst3/ZamEQ2.vst3"), zamDelay ("/usr/lib/vst3/ZamDelay.vst3");

    for (const auto& plugin : { kars, zamComp, zamEq2, zamDelay })
        if (! plugin.exists())
            GTEST_SKIP() << plugin.getFullPathName() << " is not installed";

    measureIdleProgram ("8 real plug-ins and the ZamComp editor", { kars, zamEq2, zamDelay, zamComp, kars, zamEq2, zamDelay, zamComp });
}
