// A host restores its project's state while its audio thread runs. The new
// session's plug-ins are found, created and given their state while the old
// session plays on; the audio thread waits only while the two are swapped.

#include "support/HostAudioFormat.h"
#include "support/PacedAudioThread.h"
#include "support/SystemPluginPaths.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
    using HostAudioFormat::sampleRate;
    constexpr int restoreBlockSize = 128;

    using SystemPluginPaths::karsPath;
    using SystemPluginPaths::zamCompPath;
    const juce::String zamEq2 { "/usr/lib/vst3/ZamEQ2.vst3" };
    const juce::String zamDelay { "/usr/lib/vst3/ZamDelay.vst3" };

    void loadTabs (SelvaranPluginProcessor& processor, const juce::StringArray& paths)
    {
        auto& core = processor.getPluginCore();

        for (int i = 0; i < paths.size(); ++i)
        {
            if (i > 0)
            {
                const TestHelpers::ScopedProcessingSuspended suspended (processor);
                core.addTab ("Tab " + juce::String (i + 1));
            }

            ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (paths[i])) << paths[i];
        }
    }
}

TEST (RestoreWhilePlaying, TheAudioThreadPlaysOnWhileTheNewPluginsAreCreated)
{
    for (const auto& path : { karsPath, zamCompPath, zamEq2, zamDelay })
        ASSERT_TRUE (TestHelpers::pluginExists (path)) << path;

    juce::MemoryBlock chunk;
    {
        SelvaranPluginProcessor source (SelvaranPluginProcessor::Variant::plugin);
        loadTabs (source, { karsPath, zamCompPath, zamEq2, zamDelay, karsPath, zamCompPath, zamEq2, zamDelay });
        source.getStateInformation (chunk);
    }

    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    processor.prepareToPlay (sampleRate, restoreBlockSize);
    loadTabs (processor, { karsPath, zamCompPath });

    PacedAudioThread audio (processor, sampleRate, restoreBlockSize);
    audio.start();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    audio.resetWaits();

    const auto blocksBefore = audio.getBlocksDone();
    const auto start = std::chrono::steady_clock::now();
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    const auto restoreMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    const auto blocksDuring = audio.getBlocksDone() - blocksBefore;
    audio.stop();

    auto& core = processor.getPluginCore();
    ASSERT_EQ (core.getNumTabs(), 8);
    for (int i = 0; i < core.getNumTabs(); ++i)
        EXPECT_NE (core.getTab (i)->instance, nullptr) << "tab " << i;

    // Held for the whole restore, the lock would make the audio thread wait
    // about as long as the restore took and run one block meanwhile at most.
    EXPECT_LT (audio.getLongestWaitMs(), restoreMs / 2) << "restore took " << restoreMs << " ms";
    EXPECT_GE (blocksDuring, 2) << "restore took " << restoreMs << " ms";

    processor.releaseResources();
}
