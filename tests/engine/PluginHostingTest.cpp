// How an instance leaves its tab without the engine: a healthy one is
// released (only when still active) and deleted, a faulted one is never
// called or deleted again.
#include "support/FakePluginInstance.h"

#include "engine/HostedInstanceListener.h"
#include "engine/PluginHosting.h"

#include <gtest/gtest.h>

namespace
{
    // Logs its own release and deletion, so a test can read the order of the two after the
    // instance is gone. The list is held by reference and has to outlive the instance.
    struct LoggingInstance final : FakePluginInstance
    {
        explicit LoggingInstance (juce::StringArray& l) : FakePluginInstance ({}), log (l) {}
        ~LoggingInstance() override { log.add ("delete"); }
        void releaseResources() override
        {
            log.add ("release");
            FakePluginInstance::releaseResources();
        }

        juce::StringArray& log;
    };
}

TEST (PluginHostingTest, ARetiredInstanceIsReleasedOnlyWhenActiveThenDeleted)
{
    for (const bool active : { true, false })
    {
        SCOPED_TRACE (active ? "active" : "released already");
        juce::StringArray log;
        // The last argument says whether the instance is still active, and it alone decides if
        // "release" comes before "delete".
        auto retired = std::make_unique<PluginHosting::RetiredInstance> (nullptr, std::make_unique<LoggingInstance> (log), active);
        EXPECT_TRUE (log.isEmpty()) << "nothing happens until it goes";

        retired.reset();
        EXPECT_EQ (log.joinIntoString (" "), active ? "release delete" : "delete");
    }
}

TEST (PluginHostingTest, AFaultedInstanceIsGivenUpWithoutACall)
{
    std::atomic<bool> destroyed { false };
    TabSlot tab;
    auto instance = std::make_unique<FakePluginInstance> (FakePluginInstance::Options { "Crashy" });
    auto* fake = instance.get();
    // The flag belongs to the test, so a deletion shows without a look at the instance.
    fake->destroyedFlag = &destroyed;
    tab.instance = std::move (instance);
    tab.slotModel->setPluginName ("Crashy");
    tab.markFaulted();
    // Set by hand, since no process call has thrown here to mark the fake as faulted.
    fake->faultedOnce = true;

    PluginHosting::abandonFaultedInstance (tab, "test");

    EXPECT_EQ (tab.instance, nullptr);
    EXPECT_FALSE (tab.isFaulted()) << "the tab is free for a new instance";
    EXPECT_FALSE (destroyed.load());
    // The raw pointer can still be read because giving up a faulted instance leaves the object
    // undeleted.
    EXPECT_EQ (fake->callsAfterFault.load(), 0);
    EXPECT_EQ (fake->releaseCalls.load(), 0);
}
