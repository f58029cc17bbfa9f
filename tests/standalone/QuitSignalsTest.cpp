// The quit signals reach the message thread as one quit request: real
// signals raised in this process, read by the framework's event loop.

#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <csignal>
#include <utility>
#include <vector>

namespace
{
    using Report = std::pair<int, bool>;

    // Installs for the test with a recording callback; the handlers found
    // before go back at the end.
    struct ScopedQuitSignals
    {
        std::vector<Report> reports;
        std::function<void (int)> duringFirst;
        int depth = 0, deepest = 0;
        bool installed = QuitSignals::install ([this] (int sig, bool first)
        {
            ++depth;
            deepest = std::max (deepest, depth);
            reports.emplace_back (sig, first);
            if (first && duringFirst != nullptr)
                duringFirst (sig);
            --depth;
        });

        ~ScopedQuitSignals() { QuitSignals::uninstallForTests(); }

        // The loop runs until that many reports came (or ten seconds went by).
        bool receive (size_t count)
        {
            const auto end = juce::Time::getMillisecondCounter() + 10000;
            while (reports.size() < count && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            return reports.size() >= count;
        }
    };

    int foreignCalls = 0;
    void foreignHandler (int) { ++foreignCalls; }

    struct sigaction actionOf (int sig)
    {
        struct sigaction action {};
        sigaction (sig, nullptr, &action);
        return action;
    }
}

TEST (QuitSignals, TheFirstSignalAsksForTheQuitAndLaterOnesOnlyReportThemselves)
{
    ScopedQuitSignals q;
    ASSERT_TRUE (q.installed);

    // A signal while the quit runs (the shut-down's own): reported after it,
    // not inside it.
    q.duringFirst = [] (int) { raise (SIGHUP); };

    raise (SIGTERM);
    raise (SIGINT);
    ASSERT_TRUE (q.receive (3));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (q.reports, (std::vector<Report> { { SIGTERM, true }, { SIGINT, false }, { SIGHUP, false } }));
    EXPECT_EQ (q.deepest, 1);

    // Each of the three counts as the first after a fresh install.
    for (const auto sig : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (QuitSignals::getSignalName (sig));
        QuitSignals::uninstallForTests();
        q.reports.clear();
        q.duringFirst = nullptr;
        ASSERT_TRUE (QuitSignals::install ([&q] (int s, bool first) { q.reports.emplace_back (s, first); }));
        raise (sig);
        ASSERT_TRUE (q.receive (1));
        EXPECT_EQ (q.reports, (std::vector<Report> { { sig, true } }));
    }
}

// A plug-in that puts its own handler in (one that would end the process
// at once) loses it again; the quit still comes through, and the foreign
// handler is not handed the signal.
TEST (QuitSignals, AReplacedHandlerIsPutBackWithoutHandingOn)
{
    ScopedQuitSignals q;
    ASSERT_TRUE (q.installed);
    foreignCalls = 0;

    struct sigaction foreign {};
    foreign.sa_handler = foreignHandler;
    sigemptyset (&foreign.sa_mask);
    ASSERT_EQ (sigaction (SIGTERM, &foreign, nullptr), 0);

    EXPECT_TRUE (QuitSignals::reinstallIfReplaced());
    EXPECT_FALSE (QuitSignals::reinstallIfReplaced());

    raise (SIGTERM);
    ASSERT_TRUE (q.receive (1));
    EXPECT_EQ (q.reports, (std::vector<Report> { { SIGTERM, true } }));
    EXPECT_EQ (foreignCalls, 0);
}

// Without an install (our plug-in in a host's process) the host's handlers
// stay as they are.
TEST (QuitSignals, WithoutAnInstallNothingIsPutInFront)
{
    struct sigaction hosts {};
    hosts.sa_handler = foreignHandler;
    sigemptyset (&hosts.sa_mask);
    struct sigaction before {};
    ASSERT_EQ (sigaction (SIGHUP, &hosts, &before), 0);

    EXPECT_FALSE (QuitSignals::reinstallIfReplaced());
    EXPECT_EQ (actionOf (SIGHUP).sa_handler, foreignHandler);

    sigaction (SIGHUP, &before, nullptr);
}
