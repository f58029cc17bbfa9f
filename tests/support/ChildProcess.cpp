/*
 * Starts the running test executable a second time with both output streams going to a file, polls
 * until it ends or its time is up, then reads the file back. The result's flags tell the outcomes
 * apart: without started nothing ran and the output is empty, and started without finished means
 * the wait ran out. With both set, the child ended by itself, a crash included, and status says
 * how.
 */
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace TestHelpers
{
    ChildResult runThisBinaryAsChild (const juce::String& gtestFilter, const juce::File& outputFile,
                                      const juce::StringArray& extraEnvironment)
    {
        ChildResult result;
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

        std::vector<std::string> arguments { executable,
                                             ("--gtest_filter=" + gtestFilter).toStdString(),
                                             "--gtest_also_run_disabled_tests" };
        // An extra entry replaces an inherited one of the same name.
        const auto nameOf = [] (const std::string& entry) { return entry.substr (0, entry.find ('=')); };
        // Extras go in first, then each inherited entry whose name no extra has: an extra "A=1"
        // keeps an inherited "A=2" out.
        std::vector<std::string> environment;
        for (const auto& entry : extraEnvironment)
            environment.push_back (entry.toStdString());
        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string inherited (*entry);
            bool replaced = false;
            for (const auto& extra : extraEnvironment)
                replaced = replaced || nameOf (extra.toStdString()) == nameOf (inherited);
            if (! replaced)
                environment.push_back (inherited);
        }

        // These point into the strings above, so both string vectors must stay unchanged until the
        // spawn. Each list ends with the null pointer that posix_spawn needs.
        std::vector<char*> argv, envp;
        for (auto& a : arguments)   argv.push_back (a.data());
        for (auto& e : environment) envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the open: descriptor 2 copies what 1 is at that moment, which is now the
        // file.
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t pid = 0;
        result.started = posix_spawn (&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);

        if (! result.started)
            return result;

        // At most 6000 polls, 20 ms apart. WNOHANG makes waitpid return 0 while the child still
        // runs.
        for (int waited = 0; waited < 120000; waited += 20)
        {
            if (waitpid (pid, &result.status, WNOHANG) == pid)
            {
                result.finished = true;
                break;
            }

            juce::Thread::sleep (20);
        }

        if (! result.finished)
        {
            kill (pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie stays behind and status holds
            // its end.
            waitpid (pid, &result.status, 0);
        }

        result.output = outputFile.loadFileAsString();
        return result;
    }

    void disableCoreFiles()
    {
        // Zero as the hard limit too, so an unprivileged process cannot raise it again.
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
    }
}
