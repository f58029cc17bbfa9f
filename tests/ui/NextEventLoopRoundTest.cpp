// Work handed to a later round of the event loop runs after everything the
// current round holds, messages posted during it included.

#include "platform/NextEventLoopRound.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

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
