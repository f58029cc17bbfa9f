// How the message thread learns of what the audio pass leaves it: when asked,
// with nothing polling in between, and with no request lost to a race.

#include "engine/AudioPassWake.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

namespace
{
    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    std::string fieldOf (const juce::File& status, const std::string& field)
    {
        std::ifstream in (status.getFullPathName().toStdString());
        for (std::string line; std::getline (in, line);)
            if (line.rfind (field + ":", 0) == 0)
                return juce::String (line.substr (field.size() + 1)).trim().toStdString();
        return {};
    }

    // The times the framework's timer thread went to sleep and was woken.
    long long timerThreadWakes()
    {
        long long wakes = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto status = task.getChildFile ("status");
            if (fieldOf (status, "Name") == "JUCE Timer")
                wakes += std::atoll (fieldOf (status, "voluntary_ctxt_switches").c_str());
        }

        return wakes;
    }
}

// A poller would wake the timer thread at its period, playing or not; the
// framework's own timer thread wakes about every 100 ms when nothing is due.
TEST (AudioPassWake, AnIdleProcessorLeavesTheTimerThreadAsleep)
{
    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    processor.prepareToPlay (48000.0, 256);

    // The timer thread exists once any timer has run.
    juce::Timer::callAfterDelay (1, [] {});
    runMessageLoop (200);

    const auto before = timerThreadWakes();
    runMessageLoop (1000);
    const auto wakes = timerThreadWakes() - before;

    EXPECT_LE (wakes, 30) << "the timer thread woke " << wakes << " times in a second of nothing";
    processor.releaseResources();
}

// Requests from several threads at once, as many as the audio pass and the
// plug-ins' threads may make: after the last one, a serve sees every value
// stored before it, and the burst is served in far fewer rounds.
TEST (AudioPassWake, EveryRequestIsServedAfterItsStore)
{
    constexpr int threads = 4, requestsPerThread = 20000;
    std::array<std::atomic<int>, threads> stored {};
    std::array<int, threads> seen {};
    int serves = 0;

    AudioPassWake wake ([&]
    {
        ++serves;
        for (int t = 0; t < threads; ++t)
            seen[(size_t) t] = stored[(size_t) t].load();
    });

    std::atomic<int> running { threads };
    std::vector<std::thread> requesters;

    for (int t = 0; t < threads; ++t)
        requesters.emplace_back ([&, t]
        {
            for (int i = 1; i <= requestsPerThread; ++i)
            {
                stored[(size_t) t].store (i);
                wake.request();
            }
            --running;
        });

    while (running.load() > 0)
        runMessageLoop (1);

    for (auto& r : requesters)
        r.join();

    const auto allSeen = [&]
    {
        return std::all_of (seen.begin(), seen.end(), [] (int v) { return v == requestsPerThread; });
    };

    for (int i = 0; i < 200 && ! allSeen(); ++i)
        runMessageLoop (5);

    EXPECT_TRUE (allSeen()) << seen[0] << " " << seen[1] << " " << seen[2] << " " << seen[3];
    EXPECT_GE (serves, 1);
    EXPECT_LT (serves, threads * requestsPerThread / 10);
}

// Nothing is served before a request, nor after stop, whatever is asked then.
TEST (AudioPassWake, ServesOnlyWhenAskedAndNeverAfterStop)
{
    int serves = 0;
    AudioPassWake wake ([&] { ++serves; });

    runMessageLoop (50);
    EXPECT_EQ (serves, 0);

    wake.request();
    for (int i = 0; i < 100 && serves == 0; ++i)
        runMessageLoop (5);
    EXPECT_EQ (serves, 1);

    wake.request();
    wake.stop();
    wake.request();
    runMessageLoop (50);
    EXPECT_EQ (serves, 1);
}
