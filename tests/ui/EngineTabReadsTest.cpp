// The interface's reads of a tab's own record.

#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "ui/EngineTabReads.h"

#include <gtest/gtest.h>

TEST (EngineTabReads, OnlyAMissingTabGivesTheIdentityARepairLooksFor)
{
    TestHelpers::ScopedModuleFolder folder;
    SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
    auto& core = processor.getPluginCore();

    PluginIdentity identity;
    identity.pluginName = "Vanished";
    identity.pluginPath = "/gone/Vanished.vst3";
    {
        const TestHelpers::ScopedEngineLock lock (core);
        core.addTab ({});
        core.addTab ({});
        // Tab 1 could not be found; tab 2 was found and failed to load, and
        // keeps the identity it failed with.
        core.markProblemTab (1, identity, true, "Vanished.vst3 was not found");
        core.markProblemTab (2, identity, false, "Vanished.vst3 failed to load");
    }

    ASSERT_TRUE (core.isMissingPluginTab (1));
    ASSERT_TRUE (core.isFailedLoadTab (2));

    const auto* missing = EngineTabReads::getMissingPluginIdentity (core, 1);
    ASSERT_NE (missing, nullptr);
    EXPECT_EQ (missing->pluginName, "Vanished");
    EXPECT_EQ (EngineTabReads::getMissingPluginIdentity (core, 0), nullptr); // empty
    EXPECT_EQ (EngineTabReads::getMissingPluginIdentity (core, 2), nullptr); // failed, not missing
    EXPECT_EQ (EngineTabReads::getMissingPluginIdentity (core, 3), nullptr); // beyond the tabs
}
