// Work handed to a later round of the event loop runs after everything the
// current round holds, messages posted during it included.

#include "platform/NextEventLoopRound.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <vector>

TEST (NextEventLoopRound, RunsAfterTheMessagesTheCurrentRoundStillDrains)
{
    juce::StringArray order;

    juce::MessageManager::callAsync ([&order]
    {
        order.add ("first message");
        ASSERT_TRUE (NextEventLoopRound::call ([&order] { order.add ("next round"); }));

        // Posted after the hand-over, but drained in this same round.
        juce::MessageManager::callAsync ([&order] { order.add ("posted meanwhile"); });
    });

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (order, (juce::StringArray { "first message", "posted meanwhile", "next round" }));

    // Once only: many hand-overs in a row work.
    int runs = 0;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (NextEventLoopRound::call ([&runs] { ++runs; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (runs, 200);
}

// A nested loop run from a callback that is not the last of its round: the
// outer round goes on over the framework's list of that round's callbacks,
// which the nested rounds refill. A nested round that gathered more of them
// than any round before would move the list, and the outer round would go
// on over the freed one.
TEST (NextEventLoopRound, ANestedRoundOfManyCallbacksLeavesTheOuterRoundsListInPlace)
{
    NextEventLoopRound::reserveRoundList();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    struct Connection
    {
        Connection()
        {
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int)
            {
                eventfd_t count = 0;
                [[maybe_unused]] const auto r = ::read (fd, &count, sizeof (count));
                ++calls;
            });
        }

        ~Connection()
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
        }

        void signal() { eventfd_write (fd, 1); }

        const int fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        int calls = 0;
    };

    // More than any round of a test process gathers on its own.
    constexpr int many = 200;
    Connection outer;
    auto nested = std::make_shared<std::vector<std::unique_ptr<Connection>>>();
    for (int i = 0; i < many; ++i)
        nested->push_back (std::make_unique<Connection>());

    auto nestedLoopRan = false;
    juce::MessageManager::callAsync ([&]
    {
        for (auto& c : *nested)
            c->signal();

        const NextEventLoopRound::NestedLoopScope scope;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        nestedLoopRan = true;
    });

    // Ready in the same round as the message, after it.
    outer.signal();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    ASSERT_TRUE (nestedLoopRan);
    EXPECT_GE (outer.calls, 1);
    for (auto& c : *nested)
        EXPECT_GE (c->calls, 1);

    // Taken out in a round none of them is in.
    if (! NextEventLoopRound::call ([nested] { nested->clear(); }))
        nested->clear();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
