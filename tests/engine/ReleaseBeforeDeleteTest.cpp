// Every path that takes an instance out of its tab deactivates it once
// (releaseResources) before it deletes it, and, when the interface takes the
// retired instances, does both outside the callback lock.

#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "platform/LockOwnership.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    using TestAudioFormat::sampleRate;
    constexpr int releaseBlockSize = 64;

    // What one instance saw, kept past its deletion.
    struct Record
    {
        // A release without a prepare before it counts as inactive, which tells a doubled release
        // from a proper second one after a new prepare.
        int prepares = 0, releases = 0, releasesWhileInactive = 0;
        bool deleted = false, deletedWhileActive = false, releasedUnderLock = false;
    };

    class RecordingInstance final : public FakePluginInstance
    {
    public:
        // Only references are kept, so both the record and the processor's lock must outlive the
        // instance.
        RecordingInstance (Record& r, const juce::CriticalSection& l)
            : FakePluginInstance (Options {}, gain (1.0f)), record (r), lock (l) {}

        ~RecordingInstance() override
        {
            record.deleted = true;
            record.deletedWhileActive = active;
        }

        void prepareToPlay (double rate, int block) override
        {
            FakePluginInstance::prepareToPlay (rate, block);
            ++record.prepares;
            active = true;
        }

        void releaseResources() override
        {
            FakePluginInstance::releaseResources();
            ++record.releases;
            record.releasesWhileInactive += active ? 0 : 1;
            // Once true it stays true: a later release outside the lock does not hide an earlier
            // one under it.
            record.releasedUnderLock = record.releasedUnderLock || LockOwnership::isHeldByCurrentThread (lock);
            active = false;
        }

    private:
        Record& record;
        const juce::CriticalSection& lock;
        bool active = false;
    };

    // Runs a change to the tabs with processing suspended for exactly as long as the change takes.
    // Replacing and restoring call the core without it.
    void suspended (SelvaranPluginProcessor& processor, const std::function<void (PluginCore&)>& change)
    {
        const TestHelpers::ScopedProcessingSuspended scope (processor);
        change (processor.getPluginCore());
    }

    // One way for instances to leave their tabs. The replacement record is used only by the path
    // that puts a new instance in; the others ignore it.
    struct Path
    {
        const char* name;
        std::function<void (SelvaranPluginProcessor&, Record& replacement)> run;
    };
}

TEST (ReleaseBeforeDelete, EveryPathDeactivatesOnceThenDeletes)
{
    // Each path starts with two filled tabs. A path that does nothing, or only releases or
    // prepares, leaves the removal to the processor's destructor at the end of the inner block.
    const Path paths[] = {
        { "close tab", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.selectTab (1); c.closeSelectedTab(); }); } },
        { "close the last tab", [] (auto& p, auto&)
          {
              // The second close takes whichever tab is selected after the first one, which is the
              // only one left.
              suspended (p, [] (PluginCore& c) { c.selectTab (1); c.closeSelectedTab(); c.closeSelectedTab(); });
          } },
        { "clear tab", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.clearTab (1); }); } },
        { "unload", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.selectTab (1); c.unloadSelectedTab(); }); } },
        { "replace", [] (auto& p, Record& replacement)
          {
              auto& core = p.getPluginCore();
              core.selectTab (1);
              // The new instance reports to the third record, while the one it pushes out reports
              // to its own, so both are checked separately.
              TestHelpers::placeInSelectedTab (core, std::make_unique<RecordingInstance> (replacement, p.getCallbackLock()));
          } },
        { "new session", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.resetSession(); }); } },
        { "preset restore", [] (auto& p, auto&)
          {
              juce::StringArray warnings;
              p.getPluginCore().restoreSessionState (SessionState {}, warnings);
          } },
        { "shut down while prepared", [] (auto&, auto&) {} },
        { "released, then shut down", [] (auto& p, auto&) { p.releaseResources(); } },
        { "released twice, then shut down", [] (auto& p, auto&) { p.releaseResources(); p.releaseResources(); } },
        { "released, prepared again, shut down", [] (auto& p, auto&)
          {
              p.releaseResources();
              // Prepares what was just released, so an instance prepared twice has to be released
              // twice by the end.
              p.prepareToPlay (sampleRate, releaseBlockSize);
          } },
    };

    for (const bool interfaceTakesThem : { false, true })
    {
        for (const auto& path : paths)
        {
            SCOPED_TRACE (juce::String (path.name) + (interfaceTakesThem ? " | retired instances taken" : " | engine alone"));
            // Declared outside the inner block because instances still write here while the
            // processor is being destroyed. Fresh records for each path keep the counts apart.
            Record records[3];
            std::vector<std::unique_ptr<PluginCore::RetiredInstance>> taken;

            {
                SelvaranPluginProcessor processor (Variant::plugin);
                auto& core = processor.getPluginCore();
                const auto& lock = processor.getCallbackLock();

                // As the interface does: they go in a later round, with no lock held.
                if (interfaceTakesThem)
                    core.setInstanceDisposer ([&taken] (std::unique_ptr<PluginCore::RetiredInstance> retired)
                                              { taken.push_back (std::move (retired)); });

                processor.prepareToPlay (sampleRate, releaseBlockSize);
                TestHelpers::placeInSelectedTab (core, std::make_unique<RecordingInstance> (records[0], lock));
                TestHelpers::addTabWith (core, std::make_unique<RecordingInstance> (records[1], lock));
                TestHelpers::runSilentBlocks (processor, 2, releaseBlockSize);

                path.run (processor, records[2]);
                TestHelpers::runSilentBlocks (processor, 1, releaseBlockSize);

                // Destroys the taken instances while the processor still exists: they refer to its
                // callback lock and look at it when they are released. This thread holds no lock
                // here.
                taken.clear();
                // The disposer writes to taken through a reference. With it removed, instances
                // retired during the processor's destruction no longer go there.
                core.setInstanceDisposer (nullptr); // the interface goes before the processor
            }

            for (int i = 0; i < 3; ++i)
            {
                const auto& r = records[i];
                if (r.prepares == 0 && ! r.deleted)
                    continue; // the replacement of the paths that make none

                SCOPED_TRACE ("instance " + juce::String (i));
                EXPECT_TRUE (r.deleted);
                EXPECT_FALSE (r.deletedWhileActive);
                // Together with the next check this forces prepares and releases to alternate.
                // Prepared once and released twice would give 1 here and 2 against 1 below;
                // prepared, released, prepared, released gives 0 here and 2 against 2.
                EXPECT_EQ (r.releasesWhileInactive, 0);
                EXPECT_EQ (r.releases, r.prepares);

                // Checked only when the instances are handed over; for the engine alone the test
                // makes no demand about the lock.
                if (interfaceTakesThem)
                    EXPECT_FALSE (r.releasedUnderLock);
            }
        }
    }
}
