// When the running program stores its session: the writer over a real
// engine, its clock moved by the test, looked at every 100 ms as its timer
// does.

#include "standalone/StandaloneSessionWriter.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    // An engine with two tabs, a writer over it and a clock that moves only when the test sets it.
    // The write callback stores nothing but the time of each attempt, failed ones included. The
    // writer is declared after the core it refers to, so it is destroyed first.
    struct WriterRig
    {
        PluginCore core;
        // Not owned: the core has the instance. It must not be used once a timeline has closed or
        // replaced that tab.
        FakePluginInstance* plugin = nullptr;
        juce::uint32 now = 1000;
        std::vector<juce::uint32> attempts;
        int failuresLeft = 0;
        std::unique_ptr<StandaloneSessionWriter> writer;

        WriterRig()
        {
            auto instance = std::make_unique<FakePluginInstance> (FakePluginInstance::Options {});
            plugin = instance.get();
            TestHelpers::placeInSelectedTab (core, std::move (instance));
            TestHelpers::addTabWith (core, std::make_unique<FakePluginInstance> (FakePluginInstance::Options {}));
            core.selectTab (0);
            // A window of zero length leaves tracking on, which the case with a plug-in's report
            // at 0 ms relies on.
            core.suppressDirtyTrackingFor (0);

            writer = std::make_unique<StandaloneSessionWriter> (core, [this]
            {
                attempts.push_back (now - 1000);
                // The old value is tested, so a count of 2 gives two failures and then success: 2
                // and 1 fail, 0 and everything below it succeed.
                return failuresLeft-- <= 0;
            }, [this] { return now; });
        }

        // Times from the start, in milliseconds: at each look, what the
        // timeline does then comes first.
        void run (juce::uint32 until, const std::function<void (juce::uint32)>& timeline)
        {
            // The end is included. A change made at t is seen by the look at that same t, so the
            // expected times count from the change itself.
            for (juce::uint32 t = 0; t <= until; t += (juce::uint32) StandaloneSessionWriter::lookIntervalMs)
            {
                now = 1000 + t;
                timeline (t);
                writer->look();
            }
        }
    };
}

TEST (SessionWriter, WritesTwoSecondsAfterAChangeNeverCloserAndAtOnceWhenTheEngineAsks)
{
    struct Case
    {
        const char* what;
        std::function<void (WriterRig&, juce::uint32 t)> timeline;
        std::vector<juce::uint32> expected;
        int failures = 0;
    };

    // The case with changes every 300 ms shows the rule in full. The change at 0 is written at
    // 2000, the next one after that comes at 2100 and is written at 4100, and the one at 4200 is
    // written at 6200, which also covers the last change at 4800.
    const Case cases[] {
        { "nothing changes: nothing is written",
          [] (WriterRig&, juce::uint32) {}, {} },
        { "one change, two seconds later",
          [] (WriterRig& r, juce::uint32 t) { if (t == 0) r.core.markSessionModified(); }, { 2000 } },
        { "a change to a session already modified counts again",
          [] (WriterRig& r, juce::uint32 t) { if (t == 0 || t == 3000) r.core.markSessionModified(); }, { 2000, 5000 } },
        { "changes every 300 ms up to 4.8 s: within two seconds of each, never closer than two seconds",
          [] (WriterRig& r, juce::uint32 t) { if (t % 300 == 0 && t <= 4800) r.core.markSessionModified(); }, { 2000, 4100, 6200 } },
        { "another tab selected is a change",
          [] (WriterRig& r, juce::uint32 t) { if (t == 500) r.core.selectTab (1); }, { 2500 } },
        { "a hosted plug-in's report from another thread is a change",
          [] (WriterRig& r, juce::uint32 t) { if (t == 0) std::thread ([&r] { r.plugin->reportParameterChange (0, 0.7f); }).join(); },
          { 2000 } },
        { "a report while dirty tracking is suppressed (a plug-in settling) is none",
          [] (WriterRig& r, juce::uint32 t)
          {
              // The suppression outlasts the 9 seconds of the run, so the report never starts to
              // count later.
              if (t == 0) { r.core.suppressDirtyTrackingFor (60000); r.plugin->reportParameterChange (0, 0.7f); }
          }, {} },
        { "a tab added, a save (the flag cleared), a tab closed, a plug-in loaded and a new session go at once, "
          "also 100 ms apart; a change after them waits",
          [] (WriterRig& r, juce::uint32 t)
          {
              // The change at 0 goes out early with the tab added at 500. The one at 1000 has no
              // such event near it and waits its two seconds, until 3000.
              const TestHelpers::ScopedEngineLock lock (r.core);
              if (t == 0)    r.core.markSessionModified();
              if (t == 500)  r.core.addTab ("Third");
              if (t == 600)  r.core.clearSessionModified();
              if (t == 1000) r.core.markSessionModified();
              if (t == 4000) r.core.closeSelectedTab();
              if (t == 7000) TestHelpers::placeInSelectedTab (r.core, std::make_unique<FakePluginInstance> (FakePluginInstance::Options {}));
              if (t == 8000) r.core.resetSession();
          }, { 500, 600, 3000, 4000, 7000, 8000 } },
        { "a failed write is tried again two seconds later, until one succeeds",
          [] (WriterRig& r, juce::uint32 t) { if (t == 0) r.core.markSessionModified(); }, { 2000, 4000, 6000 }, 2 },
    };

    for (const auto& c : cases)
    {
        WriterRig rig;
        rig.failuresLeft = c.failures;
        // Long enough for the latest expected write, at 8000, and for a surplus one to show up.
        rig.run (9000, [&] (juce::uint32 t) { c.timeline (rig, t); });
        EXPECT_EQ (rig.attempts, c.expected) << c.what;
        EXPECT_FALSE (rig.writer->hasUnwrittenChanges()) << c.what;
    }
}

// The clock of juce::Time::getMillisecondCounter wraps after 49 days.
TEST (SessionWriter, KeepsItsTimingAcrossTheMillisecondCountersWrap)
{
    WriterRig rig;
    // The counter passes zero between the looks at 500 and 600 ms. The write due at 2000 ms falls
    // on a counter value of 1499, far below the start, so comparing the plain values would go
    // wrong.
    rig.now = 0xffffffffu - 500;
    const auto start = rig.now;
    rig.core.markSessionModified();

    std::vector<juce::uint32> writes;
    for (juce::uint32 t = 0; t <= 4000; t += 100)
    {
        rig.now = start + t;
        const auto before = rig.attempts.size();
        rig.writer->look();
        // The attempts are stored relative to 1000, which means nothing with this start, so a
        // write is noticed by the growing count and noted as t.
        if (rig.attempts.size() > before)
            writes.push_back (t);
    }

    EXPECT_EQ (writes, std::vector<juce::uint32> { 2000 });
}
