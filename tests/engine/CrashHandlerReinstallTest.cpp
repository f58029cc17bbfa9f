// A hosted plug-in that installs its own crash handler while it is prepared
// must not take the crashes of other tabs from the guard, whether the engine
// prepares it (a host's prepare) or a load into a prepared engine does. Each
// case runs in a child process: the plug-in's handler ends it with status 70.

#include "engine/PluginCore.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr int reporterExitStatus = 70;

    void reportAndExit (int, siginfo_t*, void*)
    {
        _exit (reporterExitStatus);
    }

    class InstallsHandlerWhenPrepared final : public FakePluginInstance
    {
    public:
        InstallsHandlerWhenPrepared() : FakePluginInstance (Options {}, FakePluginInstance::gain (1.0f)) {}

        void prepareToPlay (double sampleRate, int blockSize) override
        {
            FakePluginInstance::prepareToPlay (sampleRate, blockSize);

            struct sigaction action {};
            action.sa_sigaction = reportAndExit;
            action.sa_flags = SA_SIGINFO;
            sigemptyset (&action.sa_mask);
            sigaction (SIGSEGV, &action, nullptr);
        }
    };

    std::unique_ptr<FakePluginInstance> segfaulting()
    {
        FakePluginInstance::Options options;
        options.name = "Crasher";
        return std::make_unique<FakePluginInstance> (options, FakePluginInstance::segfaulting());
    }

    // Statuses: 0 the crash was caught, 2 it was not reported as a fault.
    [[noreturn]] void runChild (bool preparedBeforeLoad)
    {
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);

        constexpr int blockSize = 64;
        PluginCore core;

        if (preparedBeforeLoad)
            core.prepareToPlay (48000.0, blockSize);

        TestHelpers::placeInSelectedTab (core, std::make_unique<InstallsHandlerWhenPrepared>());
        TestHelpers::addTabWith (core, segfaulting());

        if (! preparedBeforeLoad)
            core.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        audio.clear();
        core.processBlock (audio, midi, nullptr);
        _exit (core.isTabFaulted (1) && ! core.isTabFaulted (0) ? 0 : 2);
    }
}

TEST (CrashHandlerReinstall, PluginHandlerInstalledWhilePreparedDoesNotTakeOtherTabsCrashes)
{
    for (const auto preparedBeforeLoad : { false, true })
    {
        SCOPED_TRACE (preparedBeforeLoad ? "loaded into a prepared engine" : "prepared by the engine");
        fflush (nullptr);
        const auto pid = fork();

        if (pid == 0)
            runChild (preparedBeforeLoad);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status)) << "the child ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), 0) << (WEXITSTATUS (status) == reporterExitStatus ? "the plug-in's handler took the crash" : "");
    }
}
