// A plug-in that installs its own crash handlers, as crash reporters do,
// must not turn the guard off for the other tabs. This test binary runs
// itself again as a child that hosts our test effect started with a crash
// reporter of its own (it ends the process with status 86 without handing
// on), next to one that crashes; the parent reads how the child ended.

#include "fixtures/SviTestEffectModes.h"
#include "support/ChildProcess.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sys/wait.h>

namespace
{
    constexpr const char* modeVariable = "SVI_TEST_EFFECT_MODE";
    constexpr const char* handlerMode = "Install Signal Handler";
    constexpr int reporterExitStatus = 86;
    constexpr const char* caughtLine = "crash in the other tab caught";

    const float segfaultModeValue = SviTestEffectModes::normalisedValue (SviTestEffectModes::Mode::segfault);

    void setEffectParameter (juce::AudioPluginInstance& instance, const juce::String& name, float value)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter->setValueNotifyingHost (value);

        ADD_FAILURE() << "no parameter " << name;
    }

    void faultOutsideAnyGuard()
    {
        *reinterpret_cast<volatile int*> (std::uintptr_t { 16 }) = 1;
    }
}

// The child's part. Every effect it creates installs the reporter, the one
// that crashes as well, and so does each later one: the handler comes back
// again and again.
TEST (PluginCrashHandlerChild, DISABLED_CrashInAnotherTabIsCaughtAndOutsideFaultsReachTheReporter)
{
    const auto* mode = std::getenv (modeVariable);
    if (mode == nullptr || juce::String (mode) != handlerMode)
        GTEST_SKIP() << "started by PluginCrashHandler.AnotherTabsCrashIsStillCaught only";

    TestHelpers::disableCoreFiles();

    constexpr int blockSize = 256;
    SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
    auto& core = processor.getPluginCore();
    processor.prepareToPlay (48000.0, blockSize);

    TestHelpers::placeInSelectedTab (core, TestHelpers::createRealInstance (SVI_TEST_EFFECT_VST3, 48000.0, blockSize));
    const auto crashing = TestHelpers::addTabWith (core, TestHelpers::createRealInstance (SVI_TEST_EFFECT_VST3, 48000.0, blockSize));
    ASSERT_NE (core.getTab (0)->instance, nullptr);
    ASSERT_NE (core.getTab (crashing)->instance, nullptr);

    // The host prepares again (a sample-rate change): still in front.
    processor.releaseResources();
    processor.prepareToPlay (44100.0, blockSize);

    setEffectParameter (*core.getTab (crashing)->instance, "Mode", segfaultModeValue);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    audio.clear();
    processor.processBlock (audio, midi);

    ASSERT_TRUE (core.isTabFaulted (crashing));
    ASSERT_FALSE (core.isTabFaulted (0));
    std::cout << caughtLine << std::endl;

    // A fault outside any guarded call goes to the handler the plug-in installed.
    faultOutsideAnyGuard();
    ADD_FAILURE() << "the fault outside a guarded call came back";
}

TEST (PluginCrashHandler, AnotherTabsCrashIsStillCaught)
{
    const TestHelpers::TemporaryFolder folder;
    const auto child = TestHelpers::runThisBinaryAsChild ("PluginCrashHandlerChild.*", folder.get().getChildFile ("child-output.txt"),
                                                          { juce::String (modeVariable) + "=" + handlerMode });
    ASSERT_TRUE (child.started);
    ASSERT_TRUE (child.finished) << "the child hung\n" << child.output;

    // Status 86 before the line: the reporter took the crash from the guard.
    EXPECT_TRUE (child.output.contains (caughtLine)) << child.output;
    ASSERT_TRUE (WIFEXITED (child.status)) << "the child ended by signal " << WTERMSIG (child.status) << "\n" << child.output;
    EXPECT_EQ (WEXITSTATUS (child.status), reporterExitStatus) << child.output;
}
