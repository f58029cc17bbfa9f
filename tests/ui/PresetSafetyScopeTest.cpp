// The scope every change of the session runs in: processing suspended, the
// callback lock held against the audio thread, both undone on every way out.

#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "ui/PresetSafetyScope.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace
{
    // What the audio thread would find: can it take the callback lock now?
    bool audioThreadCanTakeLock (SelvaranPluginProcessor& processor)
    {
        // The try has to come from another thread: the callback lock is re-entrant, so the thread
        // that holds it would get it again and prove nothing. std::launch::async forces that
        // thread, and get() waits for it, so the captured reference stays valid.
        return std::async (std::launch::async, [&processor]
        {
            auto& lock = processor.getCallbackLock();
            if (! lock.tryEnter())
                return false;
            // Given back at once, so that asking leaves the lock as it was found.
            lock.exit();
            return true;
        }).get();
    }

    struct ScopeFixture
    {
        // Declared before the processor, so the folder is there when the processor is built and is
        // removed after the processor is gone.
        TestHelpers::ScopedModuleFolder folder;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
    };
}

TEST (PresetSafetyScope, HoldsTheLockAgainstOtherThreadsAndSuspendsUntilItEnds)
{
    ScopeFixture f;
    ASSERT_FALSE (f.processor.isSuspended());
    // Shows that the lock was free and the question can be answered with yes, so the later no is
    // down to the scope.
    ASSERT_TRUE (audioThreadCanTakeLock (f.processor));

    {
        // The inner block ends the scope's life; its destructor does the release and the resume
        // that are checked below.
        const PresetSafetyScope scope (f.processor, "Close Tab");
        EXPECT_TRUE (f.processor.isSuspended());
        EXPECT_FALSE (audioThreadCanTakeLock (f.processor));
    }

    EXPECT_FALSE (f.processor.isSuspended());
    EXPECT_TRUE (audioThreadCanTakeLock (f.processor));

    // The lock goes before processing resumes, and every step is in the log.
    const juce::StringArray expected {
        "[PresetSafety] processing suspension begin | operation=Close Tab",
        "[PresetSafety] callback lock acquired | operation=Close Tab",
        "[PresetSafety] callback lock release begin | operation=Close Tab",
        "[PresetSafety] callback lock release returned | operation=Close Tab",
        "[PresetSafety] processing resume call begin | operation=Close Tab",
        "[PresetSafety] processing resume call returned | operation=Close Tab",
        "[PresetSafety] processing resumed | operation=Close Tab" };
    // The whole list is compared, so a missing, repeated or swapped step fails.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[PresetSafety]"), expected);
}

TEST (PresetSafetyScope, ProcessingSuspendedBeforeStaysSuspended)
{
    ScopeFixture f;
    // The scope has to remember this state, since resuming at its end would undo a suspension that
    // isn't its own.
    f.processor.suspendProcessing (true);

    {
        const PresetSafetyScope scope (f.processor, "New Preset");
        EXPECT_TRUE (f.processor.isSuspended());
        EXPECT_FALSE (audioThreadCanTakeLock (f.processor));
    }

    EXPECT_TRUE (f.processor.isSuspended());
    EXPECT_TRUE (audioThreadCanTakeLock (f.processor));

    // It neither suspended nor resumed.
    const auto lines = TestHelpers::debugLogTexts ("[PresetSafety]").joinIntoString ("\n");
    EXPECT_FALSE (lines.contains ("processing resume call begin")) << lines;
    // The closing "processing resumed" line is written in this case too; the absence of the
    // "resume call" line is what tells the two cases apart.
    EXPECT_TRUE (lines.contains ("processing resumed | operation=New Preset")) << lines;
}

TEST (PresetSafetyScope, ANestedScopeNeitherResumesNorReleasesEarly)
{
    ScopeFixture f;

    {
        const PresetSafetyScope outer (f.processor, "Load Preset");

        {
            // The inner scope finds processing already suspended, so it leaves that to the outer
            // one. It enters the re-entrant lock a second time, and its release takes back just
            // that second entry.
            const PresetSafetyScope inner (f.processor, "Close Tab");
            EXPECT_TRUE (f.processor.isSuspended());
        }

        EXPECT_TRUE (f.processor.isSuspended());
        EXPECT_FALSE (audioThreadCanTakeLock (f.processor));
    }

    EXPECT_FALSE (f.processor.isSuspended());
    EXPECT_TRUE (audioThreadCanTakeLock (f.processor));
}

TEST (PresetSafetyScope, AnEarlyWayOutReleasesAndResumes)
{
    ScopeFixture f;

    // A return from the middle of the guarded work, and an exception through it.
    const auto returnsEarly = [&f] (bool early)
    {
        const PresetSafetyScope scope (f.processor, "Delete Preset");
        if (early)
            return 1;
        return 2;
    };
    // The result 1 proves that the early return was taken while the scope was alive.
    EXPECT_EQ (returnsEarly (true), 1);
    EXPECT_FALSE (f.processor.isSuspended());
    EXPECT_TRUE (audioThreadCanTakeLock (f.processor));

    // Unwinding destroys the scope before the exception is caught, so the checks that follow see
    // the state after its destructor ran.
    EXPECT_THROW (([&f]
    {
        const PresetSafetyScope scope (f.processor, "Save Preset State");
        throw std::runtime_error ("guarded work failed");
    }()), std::runtime_error);
    EXPECT_FALSE (f.processor.isSuspended());
    EXPECT_TRUE (audioThreadCanTakeLock (f.processor));
}
