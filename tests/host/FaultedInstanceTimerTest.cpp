// After a hosted VST2 instance faulted, the framework's timers must not call
// it any more. Our VST2 shell asks for the framework's idle calls and counts
// them, and crashes in its process call when told; the test reaches those
// switches in the loaded module directly.

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
    struct ShellSwitches
    {
        explicit ShellSwitches (const char* path) : module (dlopen (path, RTLD_NOW | RTLD_NOLOAD))
        {
            if (module == nullptr)
                return;

            askForIdle = reinterpret_cast<void (*) (int)> (dlsym (module, "sviTestShellAskForIdle"));
            crashInProcess = reinterpret_cast<void (*) (int)> (dlsym (module, "sviTestShellCrashInProcess"));
            idleCalls = reinterpret_cast<int (*)()> (dlsym (module, "sviTestShellIdleCalls"));
        }

        ~ShellSwitches()
        {
            if (module != nullptr)
            {
                askForIdle (0);
                crashInProcess (0);
                dlclose (module);
            }
        }

        bool isComplete() const { return askForIdle != nullptr && crashInProcess != nullptr && idleCalls != nullptr; }

        void* module;
        void (*askForIdle) (int) = nullptr;
        void (*crashInProcess) (int) = nullptr;
        int (*idleCalls)() = nullptr;
    };

    // Runs the message loop until the shell has had more idle calls than
    // given, or the time is up; the count reached.
    int idleCallsAfter (const ShellSwitches& shell, int moreThan, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (shell.idleCalls() <= moreThan && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return shell.idleCalls();
    }
}

// Either way the message thread first handles the fault: the step that
// handles faulted tabs, or the tab being cleared.
TEST (FaultedInstanceTimers, FaultedVst2InstanceGetsNoMoreIdleCalls)
{
    const juce::String path (SVI_TEST_SHELL_VST2);
    ASSERT_TRUE (TestHelpers::pluginExists (path)) << path;

    for (const auto clearInstead : { false, true })
    {
        SCOPED_TRACE (clearInstead ? "tab cleared" : "the processor's timer handles the fault");

        constexpr int blockSize = 128;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        auto& core = processor.getPluginCore();
        processor.prepareToPlay (48000.0, blockSize);

        auto instance = TestHelpers::createRealInstance (path, 48000.0, blockSize, 0);
        ASSERT_NE (instance, nullptr);
        const ShellSwitches shell (path.toRawUTF8());
        ASSERT_TRUE (shell.isComplete());

        // Prepared in the tab, it asks for idle calls, and the framework's timer starts.
        shell.askForIdle (1);
        TestHelpers::placeInSelectedTab (core, std::move (instance));
        const auto before = shell.idleCalls();
        ASSERT_GT (idleCallsAfter (shell, before + 2, 2000), before + 2) << "the framework's idle timer did not run";

        shell.crashInProcess (1);
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        audio.clear();
        processor.processBlock (audio, midi);
        ASSERT_TRUE (core.isTabFaulted (0));

        if (clearInstead)
        {
            const TestHelpers::ScopedEngineLock lock (core);
            core.clearTab (0);
        }
        else
        {
            // The processor's timer hands the fault to the message thread.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        }

        const auto atStop = shell.idleCalls();
        EXPECT_EQ (idleCallsAfter (shell, atStop, 400), atStop);
    }
}
