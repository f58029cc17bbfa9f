// What the next start learns from the run markers: which runs ended
// abnormally, which are still running, whose markers are whose, and when the
// start holds its session.

#include "standalone/AbnormalEndGuard.h"
#include "standalone/RunMarker.h"
#include "support/FakeUiServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // The two programs' markers can lie in one folder, so the name is part of what decides whose
    // marker a file is.
    const juce::String program64 = "SelvaranInterface", program32 = "SelvaranInterface32";

    // An empty folder for one case, deleted with everything in it when the case ends, so no marker
    // reaches the next case.
    struct TempFolder
    {
        // createTempFile only picks an unused path; the constructor has to make the folder there.
        juce::File folder = juce::File::createTempFile ("svi-run-markers");
        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
    };

    // The id of a process that has ended and been reaped.
    int endedPid()
    {
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes output buffers it shares with the parent.
        const auto child = fork();
        if (child == 0)
            _exit (0);
        // Without the wait the child would stay a zombie, and its id would still count as an
        // existing process.
        waitpid (child, nullptr, 0);
        return (int) child;
    }

    // The start time is a fixed text, so that the tests can look for it again in the record read
    // back and in the notice.
    RunMarker::Record recordOf (const juce::String& program, RunMarker::Process process, bool windowPassed)
    {
        return { program, process, "17 Dec 2026 5:40:12pm", windowPassed };
    }

    // Lists folders as well as files, sorted, for the message of a failed check.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }
}

TEST (RunMarker, OnlyMarkersOfThisProgramsEndedRunsAreTaken)
{
    const auto self = RunMarker::Process::current();
    // A start of 0 stands for "not known" in the cases below, so with it the comparisons of start
    // times would prove nothing.
    ASSERT_GT (self.startTicks, 0) << "no start time read for this process";
    // Clock ticks per second: at 100, the case below that adds 10 * tick records a start 1000
    // ticks, or ten seconds, away from the real one.
    const auto tick = ::sysconf (_SC_CLK_TCK);

    struct Case
    {
        const char* name;
        juce::String program;
        // A function and not a value, so that a case needing an ended process makes it just before
        // its marker is written, not when the table is built.
        std::function<RunMarker::Process()> process;
        bool taken;
    };

    // An id alone does not name a process. With the id of this running process, a different boot
    // or a different start still means the marked run has ended; with neither known, the running
    // id decides and the marker stays.
    const Case cases[] {
        { "this running process", program64, [&] { return self; }, false },
        { "an ended process", program64, [&] { return RunMarker::Process { endedPid(), self.bootId, self.startTicks }; }, true },
        { "a process of an earlier boot, its id now running again", program64,
          [&] { return RunMarker::Process { self.pid, "an-earlier-boot", self.startTicks }; }, true },
        { "an ended process whose id a later one was given", program64,
          [&] { return RunMarker::Process { self.pid, self.bootId, self.startTicks + 10 * tick }; }, true },
        { "a running process whose boot and start are not known", program64,
          [&] { return RunMarker::Process { self.pid, {}, 0 }; }, false },
        { "the 32-bit program's ended run, seen by the 64-bit one", program32,
          [&] { return RunMarker::Process { endedPid(), self.bootId, self.startTicks }; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        // The process is made once and kept in the record, since a second call could fork another
        // child and the file name below would then carry a different id.
        const auto record = recordOf (c.program, c.process(), true);
        ASSERT_TRUE (RunMarker::write (temp.folder, record));
        const auto file = RunMarker::fileFor (temp.folder, c.program, record.process.pid);

        const auto findings = RunMarker::takeEndedRuns (temp.folder, program64);
        EXPECT_TRUE (findings.problems.isEmpty()) << findings.problems.joinIntoString ("\n");
        // Stops the case here on a wrong count, so that the first element is read only when there
        // is one.
        ASSERT_EQ (findings.endedRuns.size(), c.taken ? 1 : 0);
        EXPECT_EQ (file.exists(), ! c.taken);

        if (c.taken)
        {
            const auto& taken = findings.endedRuns.getReference (0);
            EXPECT_EQ (taken.process.pid, record.process.pid);
            EXPECT_EQ (taken.startedAt, record.startedAt);
            EXPECT_TRUE (taken.restoreWindowPassed);
        }
    }

    // And the other way round: the 32-bit program leaves the 64-bit one's alone.
    TempFolder temp;
    ASSERT_TRUE (RunMarker::write (temp.folder, recordOf (program64, { endedPid(), self.bootId, self.startTicks }, false)));
    // The order matters: the 32-bit program looks first, and the 64-bit one finding its marker
    // afterwards shows that the first look neither took nor deleted it.
    EXPECT_TRUE (RunMarker::takeEndedRuns (temp.folder, program32).endedRuns.isEmpty());
    EXPECT_EQ (RunMarker::takeEndedRuns (temp.folder, program64).endedRuns.size(), 1);
}

// Whatever sits in a marker's place is never waited for nor taken for a
// marker: it is removed and named, and the start goes on.
TEST (RunMarker, WhatIsNoMarkerIsRemovedWithoutBlocking)
{
    // The file name carries the id of an ended process in each case, so nothing here is left alone
    // as a running copy's marker.
    const auto pid = endedPid();

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* problem;
    };

    // Opening a FIFO to read waits for a writer, so a reader that opened it before checking its
    // type would hang the test. The marker with pid + 1 has the right root and program, and only
    // its id disagrees with its file name. The oversized text has 20000 bytes against the limit of
    // 16384.
    const Case cases[] {
        { "a FIFO", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); }, "not a regular file" },
        { "a link", [] (const juce::File& f) { ASSERT_TRUE (f.getSiblingFile ("elsewhere.xml").replaceWithText ("<x/>"));
                                               // The target is relative and so is looked up beside
                                               // the link, where the line before put the file.
                                               ASSERT_EQ (symlink ("elsewhere.xml", f.getFullPathName().toRawUTF8()), 0); }, "a link" },
        { "a cut text", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<SelvaranRunMarker program=\"Selv")); },
          "not a marker of this program" },
        { "another root", [&] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<Other program=\"SelvaranInterface\" pid=\""
                                                                                     + juce::String (pid) + "\"/>")); },
          "not a marker of this program" },
        { "a marker of another process id", [&] (const juce::File& f) {
              ASSERT_TRUE (f.replaceWithText ("<SelvaranRunMarker program=\"SelvaranInterface\" pid=\"" + juce::String (pid + 1) + "\"/>")); },
          "not a marker of this program" },
        { "an oversized file", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("x", 20000))); },
          "too large (over 16384 bytes)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto file = RunMarker::fileFor (temp.folder, program64, pid);
        c.make (file);

        const auto findings = RunMarker::takeEndedRuns (temp.folder, program64);
        EXPECT_TRUE (findings.endedRuns.isEmpty());
        ASSERT_EQ (findings.problems.size(), 1);
        EXPECT_TRUE (findings.problems[0].endsWith (juce::String (": ") + c.problem)) << findings.problems[0];
        // exists() follows a link and says no when its target is gone, so the link itself is asked
        // about too.
        EXPECT_FALSE (file.exists() || file.isSymbolicLink());
        // What a link pointed at is not ours to remove.
        EXPECT_EQ (temp.folder.getChildFile ("elsewhere.xml").existsAsFile(), juce::String (c.name) == "a link");
    }
}

// The start after a run that left its marker says so once; it takes the
// session out to restore it held only when that run ended soon after its
// restore. Its own marker is there from its start to its orderly end.
TEST (AbnormalEndGuard, TheStartAfterAnAbnormalEndSaysSoOnceAndHoldsOnlyAfterAnEndSoonAfterTheRestore)
{
    // The running copy is this process itself, so its marker has the same file name as the one the
    // guard under test uses.
    const auto self = RunMarker::Process::current();

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> earlierRun;
        bool noticed, sessionTakenToHold;
        // A part of the notice's text, looked at only when the case expects a notice.
        const char* saying;
        // Last and with a default, so that only the case without a stored session has to name it.
        bool sessionStored = true;
    };

    // These ended runs have no known boot or start, so the id alone has to show that they are
    // over. The last argument of recordOf is false for a run that ended soon after its restore and
    // true for one that outlived that time.
    const Case cases[] {
        { "no earlier marker", [] (const juce::File&) {}, false, false, "" },
        { "an ended run within the time after its restore",
          [] (const juce::File& f) { RunMarker::write (f, recordOf (program64, { endedPid(), {}, 0 }, false)); },
          true, true, "it ended within 60 seconds of restoring its session" },
        { "an ended run within that time, and no session stored (files named on the command line)",
          [] (const juce::File& f) { RunMarker::write (f, recordOf (program64, { endedPid(), {}, 0 }, false)); },
          true, false, "This start restored no session, so nothing was held.", false },
        { "an ended run past that time",
          [] (const juce::File& f) { RunMarker::write (f, recordOf (program64, { endedPid(), {}, 0 }, true)); },
          true, false, "it crashed, or it was ended from outside" },
        { "a running copy's marker", [&] (const juce::File& f) { RunMarker::write (f, recordOf (program64, self, false)); },
          false, false, "" },
        { "the 32-bit program's ended run",
          [] (const juce::File& f) { RunMarker::write (f, recordOf (program32, { endedPid(), {}, 0 }, false)); },
          false, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        c.earlierRun (temp.folder);
        TestHelpers::RecordedNotices notices;
        // Stays in place for both guards below, so their notices land in one list. It is declared
        // after the list it points to and is therefore gone before it.
        const UiServices::ScopedOverride services (nullptr, &notices, nullptr, nullptr);

        juce::PropertySet properties;
        if (c.sessionStored)
            properties.setValue ("filterState", "the session");
        juce::StringArray ownMarkerThere;

        {
            // The calls come in the order of a start: find the earlier runs, take the session out
            // if it is to be held, then report. The second report must add nothing.
            AbnormalEndGuard guard (temp.folder, program64);
            guard.begin();
            guard.takeSessionToHold (properties);
            guard.report (nullptr);
            guard.report (nullptr);

            EXPECT_EQ (guard.lastRunEndedAbnormally(), c.noticed);
            // The session stays only if it was stored and not held: an end soon after the restore
            // removes the key, a later end leaves it, and with none stored it is absent either
            // way.
            EXPECT_EQ (properties.containsKey ("filterState"), c.sessionStored && ! c.sessionTakenToHold);
            ASSERT_EQ (notices.shown.size(), c.noticed ? 1u : 0u);
            if (c.noticed)
            {
                EXPECT_EQ (notices.shown[0].title, "Last Run Ended Abnormally");
                EXPECT_TRUE (notices.shown[0].text.contains (c.saying)) << notices.shown[0].text;
                EXPECT_TRUE (notices.shown[0].text.contains ("17 Dec 2026 5:40:12pm")) << notices.shown[0].text;
            }

            EXPECT_TRUE (RunMarker::fileFor (temp.folder, program64, self.pid).existsAsFile());
            guard.end();
        }

        // The orderly end leaves no marker of its own, and the next start says nothing.
        EXPECT_FALSE (RunMarker::fileFor (temp.folder, program64, self.pid).exists()) << namesIn (temp.folder).joinIntoString (", ");
        // A second start in the same folder. The count must stay as it was, 1 after a noticed case
        // and 0 otherwise, which shows that the first start used up the earlier marker.
        AbnormalEndGuard next (temp.folder, program64);
        next.begin();
        next.report (nullptr);
        EXPECT_EQ (notices.shown.size(), c.noticed ? 1u : 0u);
        next.end();
    }
}

// Once the run has outlived the time after its restore, its marker says so:
// an end after that is reported but holds nothing.
TEST (AbnormalEndGuard, TheMarkerSaysWhenTheTimeAfterTheRestoreHasPassed)
{
    TempFolder temp;
    // The last argument shortens the time after the restore to 200 ms, so the test can wait it
    // out.
    AbnormalEndGuard guard (temp.folder, program64, 200);
    guard.begin();
    const auto file = RunMarker::fileFor (temp.folder, program64, RunMarker::Process::current().pid);

    // Reads the file anew on each call. A missing or unreadable marker counts as not passed, so
    // true can only come from a marker that says so.
    const auto windowPassed = [&]
    {
        const auto xml = juce::parseXML (file);
        return xml != nullptr && xml->getBoolAttribute ("restoreWindowPassed");
    };

    guard.startRestoreWindow (true);
    // Runs the message loop instead of sleeping, so that timers and messages can arrive on this
    // thread. After 50 of the 200 ms the marker must not have changed yet.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (windowPassed());

    // Asks up to 100 times, 20 ms apart, so a slow machine has about two seconds more, and stops
    // as soon as the marker has changed.
    for (int i = 0; i < 100 && ! windowPassed(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (windowPassed());
    guard.end();

    // A start that restored no session (its files named on the command
    // line, or none stored) leaves a later end nothing to blame at once.
    AbnormalEndGuard restoredNothing (temp.folder, program64, 60000);
    // Same program and process, so the same marker file as before; that it now reads false shows a
    // new marker was written.
    restoredNothing.begin();
    EXPECT_FALSE (windowPassed());
    restoredNothing.startRestoreWindow (false);
    // No message loop has run and the time is 60000 ms, so the mark can only have been written by
    // the call itself.
    EXPECT_TRUE (windowPassed());
    restoredNothing.end();
}
