// The recorders' stop gate on its own: a stop waits out the audio thread's
// calls in flight, a request it served never reaches a later recording, and
// the audio thread's side neither waits nor allocates.

#include "engine/AudioThreadScope.h"
#include "engine/RecorderStopGate.h"
#include "support/AllocationCounter.h"
#include "support/RecordingTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The call is parked inside its pass by release, so the stop meets a call certain to be in flight.
// Two things are then checked: the stop has not returned while the call is parked, and once it
// returns it sees what the call wrote last.
TEST (RecorderStopGate, AStopWaitsForTheAudioThreadsCallInFlight)
{
    juce::CriticalSection recorderLock;
    RecorderStopGate gate (recorderLock);
    std::atomic<bool> open { true }, inside { false }, release { false }, callWorkDone { false };
    std::atomic<bool> stopReturned { false }, stopSawTheWork { false };

    std::thread audio ([&]
    {
        const AudioThreadScope scope;
        // The pass begins before open is read. The stopper clears open first and waits for passes
        // second, so a call either counts as a pass to wait for or finds open false and does
        // nothing.
        const RecorderStopGate::Pass pass (gate);

        if (open.load())
        {
            inside = true;
            while (! release.load())
                std::this_thread::yield();

            // Written while the pass still lasts, so the stopper can rely on reading true only if
            // closeAfterPasses() waited for the pass to end.
            callWorkDone = true;
        }
    });

    ASSERT_TRUE (TestHelpers::waitFor ([&] { return inside.load(); }));

    std::thread stopper ([&]
    {
        const juce::ScopedLock lock (recorderLock);
        open = false;
        gate.closeAfterPasses();
        stopSawTheWork = callWorkDone.load();
        stopReturned = true;
    });

    // This wait is meant to run out: release is still false, so a stop that had returned by now
    // would have overtaken the call.
    EXPECT_FALSE (TestHelpers::waitFor ([&] { return stopReturned.load(); }, 200)) << "the stop did not wait for the call";

    // Release comes before both joins, because the audio thread spins until it is set and the
    // stopper waits for the audio thread's pass.
    release = true;
    audio.join();
    stopper.join();
    EXPECT_TRUE (stopReturned.load());
    EXPECT_TRUE (stopSawTheWork.load()) << "the stop returned before the call in flight ended";
}

TEST (RecorderStopGate, ARequestIsServedOnceUnderTheLockAndNeverAfterAStopServedIt)
{
    juce::CriticalSection recorderLock;
    RecorderStopGate gate (recorderLock);
    juce::StringArray finished;
    // Starts as true so that the later check for false also fails if the callback never ran.
    std::atomic<bool> lockFreeForOthers { true };

    auto serve = [&]
    {
        gate.serveRequest ([&] (const juce::String& reason)
        {
            // The lock is tried from another thread because a juce::CriticalSection is re-entrant:
            // on the serving thread tryEnter() would succeed even with the lock held.
            std::thread other ([&] { lockFreeForOthers = recorderLock.tryEnter(); if (lockFreeForOthers) recorderLock.exit(); });
            other.join();
            finished.add (reason);
        });
    };

    // Carried out on the recorder's thread, with the reason first asked for.
    {
        const RecorderStopGate::Pass pass (gate);
        gate.requestStop ("Recording stopped: first");
        gate.requestStop ("Recording stopped: second");
    }
    EXPECT_TRUE (gate.isStopRequested());
    serve();
    // The first call used the request up, so this one must add nothing; a second entry in finished
    // would break the comparison below.
    serve();
    EXPECT_EQ (finished, juce::StringArray ("Recording stopped: first"));
    EXPECT_FALSE (lockFreeForOthers.load()) << "the request was carried out outside the recorder lock";
    EXPECT_FALSE (gate.isStopRequested());

    // Held by a stop in progress: serving leaves at once, and the stop
    // serves the request, so a later recording is not stopped by it.
    for (const auto stopFindsARecording : { true, false })
    {
        finished.clear();
        gate.requestStop ("Recording stopped: audio thread");

        std::atomic<bool> holding { false }, triedToServe { false }, done { false };
        std::thread stopper ([&]
        {
            const juce::ScopedLock lock (recorderLock);
            holding = true;
            // The lock stays taken until the serving attempt is over, so that attempt cannot find
            // it free by luck.
            while (! triedToServe.load())
                std::this_thread::yield();

            // A stop that finds a recording waits for the passes, one that finds none just drops
            // the request. Either way no request may be left pending.
            if (stopFindsARecording)
                gate.closeAfterPasses();
            else
                gate.dropRequest();
            done = true;
        });

        ASSERT_TRUE (TestHelpers::waitFor ([&] { return holding.load(); }));
        std::atomic<bool> serveReturned { false };
        // Serving gets its own thread so that a wait for the lock shows as a failed expectation.
        // The stopper is let go afterwards in either case, and both threads can be joined.
        std::thread recorderThread ([&] { serve(); serveReturned = true; });
        EXPECT_TRUE (TestHelpers::waitFor ([&] { return serveReturned.load(); })) << "serving waited for the lock";
        triedToServe = true;
        stopper.join();
        recorderThread.join();

        EXPECT_TRUE (done.load());
        EXPECT_TRUE (finished.isEmpty()) << "served while a stop held the lock";
        EXPECT_FALSE (gate.isStopRequested()) << stopFindsARecording;
        // The lock is free again, so a request left over from the stop would be carried out here
        // and land in finished.
        serve();
        EXPECT_TRUE (finished.isEmpty()) << "a served request reached a later recording";
    }
}

TEST (RecorderStopGate, TheAudioThreadsSideNeitherWaitsForTheLockNorAllocates)
{
    juce::CriticalSection recorderLock;
    RecorderStopGate gate (recorderLock);
    // Built before the counter is armed, since making the string allocates.
    const juce::String reason ("Recording stopped: audio thread");
    std::atomic<bool> done { false };
    juce::int64 allocations = -1;
    int requestsSeen = 0;

    // Declared outside the locked block so that the join comes after the lock is released. Joining
    // inside would hang for good if the audio thread did wait for the lock.
    std::thread audio;
    bool finishedWhileLocked = false;
    {
        const juce::ScopedLock lock (recorderLock);

        audio = std::thread ([&]
        {
            const AudioThreadScope scope;
            AllocationCounter::reset();
            {
                const AllocationCounter::ScopedArm arm;

                for (int i = 0; i < 10000; ++i)
                {
                    const RecorderStopGate::Pass pass (gate);
                    gate.requestStop (reason);
                    // Nothing serves the requests, so the gate must report one in each of the
                    // 10000 rounds, including those where one was already pending.
                    requestsSeen += gate.isStopRequested() ? 1 : 0;
                }
            }
            allocations = AllocationCounter::getCount();
            done = true;
        });

        finishedWhileLocked = TestHelpers::waitFor ([&] { return done.load(); }, 60000);
    }
    audio.join();

    EXPECT_TRUE (finishedWhileLocked) << "the audio thread waited for the recorder lock";
    EXPECT_EQ (requestsSeen, 10000);

    if (AllocationCounter::isAvailable())
        EXPECT_EQ (allocations, 0);
}
