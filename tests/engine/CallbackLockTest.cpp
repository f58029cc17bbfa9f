// Every change to the tab list the audio pass reads, and every instance put
// into or taken out of its tabs, is made with the processor's callback lock
// held. The engine checks it in every build; these tests make each change
// without the lock and see the check fail, then with it and see it pass.

#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "platform/LockOwnership.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    std::unique_ptr<FakePluginInstance> makeLockFake (const char* name)
    {
        FakePluginInstance::Options options;
        options.name = name;
        return std::make_unique<FakePluginInstance> (options, FakePluginInstance::gain (1.0f));
    }

    // Collects the failed checks instead of failing the test; puts the
    // test run's handler back afterwards.
    class RecordedViolations
    {
    public:
        RecordedViolations()
        {
            PluginCore::setTabChangeLockViolationHandler ([this] (const juce::String& change) { changes.add (change); });
        }

        ~RecordedViolations()
        {
            PluginCore::setTabChangeLockViolationHandler ([] (const juce::String& change)
            {
                ADD_FAILURE() << "tab change without the callback lock: " << change;
            });
        }

        juce::StringArray changes;
    };
}

TEST (LockOwnership, TellsWhetherThisThreadHoldsTheLock)
{
    juce::CriticalSection lock;
    EXPECT_FALSE (LockOwnership::isHeldByCurrentThread (lock));

    {
        const juce::ScopedLock outer (lock);
        EXPECT_TRUE (LockOwnership::isHeldByCurrentThread (lock));

        {
            const juce::ScopedLock inner (lock); // the framework's lock is recursive
            EXPECT_TRUE (LockOwnership::isHeldByCurrentThread (lock));
        }

        EXPECT_TRUE (LockOwnership::isHeldByCurrentThread (lock));

        // Held here, so not by another thread.
        bool heldThere = true;
        std::thread other ([&] { heldThere = LockOwnership::isHeldByCurrentThread (lock); });
        other.join();
        EXPECT_FALSE (heldThere);
    }

    EXPECT_FALSE (LockOwnership::isHeldByCurrentThread (lock));
}

TEST (CallbackLock, EveryTabChangeWithoutTheLockFailsTheCheck)
{
    struct Case
    {
        const char* name;
        std::function<void (PluginCore&)> change;
        juce::StringArray expected;
    };

    // Each case starts from two tabs, both holding an instance, the second selected.
    const Case cases[] = {
        { "add a tab", [] (PluginCore& core) { core.addTab ("New"); }, { "addTab" } },
        { "close a tab", [] (PluginCore& core) { core.closeSelectedTab(); }, { "closeSelectedTab", "disposeTabInstance" } },
        { "clear a tab", [] (PluginCore& core) { core.clearTab (0); }, { "clearTab", "disposeTabInstance" } },
        { "move a tab", [] (PluginCore& core) { core.moveTab (0, 1); }, { "moveTab" } },
        { "put an instance in", [] (PluginCore& core) { core.installInstanceInSelectedTab (makeLockFake ("Other")); },
          { "installInstanceInSelectedTab", "disposeTabInstance" } },
        { "take an instance out", [] (PluginCore& core) { core.unloadSelectedTab(); }, { "disposeTabInstance" } },
        { "reset the session", [] (PluginCore& core) { core.resetSession(); },
          { "teardownTabs", "disposeTabInstance", "disposeTabInstance", "addTab" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SelvaranPluginProcessor processor (Variant::plugin);
        auto& core = processor.getPluginCore();
        TestHelpers::placeInSelectedTab (core, makeLockFake ("First"));
        TestHelpers::addTabWith (core, makeLockFake ("Second"));

        {
            const RecordedViolations violations;
            c.change (core);
            EXPECT_EQ (violations.changes, c.expected);
        }

        // The same change with the lock held passes.
        SelvaranPluginProcessor locked (Variant::plugin);
        auto& lockedCore = locked.getPluginCore();
        TestHelpers::placeInSelectedTab (lockedCore, makeLockFake ("First"));
        TestHelpers::addTabWith (lockedCore, makeLockFake ("Second"));

        const RecordedViolations violations;
        {
            const TestHelpers::ScopedProcessingSuspended suspended (locked);
            c.change (lockedCore);
        }
        EXPECT_TRUE (violations.changes.isEmpty()) << violations.changes.joinIntoString (", ");
    }
}

TEST (CallbackLock, AFailedCheckIsLogged)
{
    SelvaranPluginProcessor processor (Variant::plugin);
    const RecordedViolations violations;
    processor.getPluginCore().addTab ("New");

    EXPECT_TRUE (TestHelpers::debugLogTexts ("[PresetSafety]")
                     .contains ("[PresetSafety] tab change without the callback lock | change=addTab"));
}

TEST (CallbackLock, HeldByAnotherThreadDoesNotCount)
{
    SelvaranPluginProcessor processor (Variant::plugin);
    std::atomic<bool> holding { false }, release { false };

    std::thread other ([&]
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        holding = true;
        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    {
        // The lock is held, but not by the thread making the change.
        const RecordedViolations violations;
        processor.getPluginCore().addTab ("New");
        EXPECT_EQ (violations.changes, juce::StringArray { "addTab" });
    }

    release = true;
    other.join();
}
