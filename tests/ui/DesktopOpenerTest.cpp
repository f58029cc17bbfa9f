// The desktop opener started for real, with a small script in place of
// xdg-open: the path reaches the program as one argument, untouched by any
// shell; a failure to start, a non-zero exit and a program that keeps
// running all come back on the message thread, and a failure says why in
// the opener's own words.

#include "support/FakeXdgOpen.h"
#include "support/TestHelpers.h"

#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct OpenerFixture
    {
        TestHelpers::TemporaryFolder dir;

        juce::File script (const juce::String& name, const juce::String& body) const
        {
            const auto file = dir.get().getChildFile (name);
            EXPECT_TRUE (file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
            EXPECT_TRUE (file.setExecutePermission (true));
            return file;
        }

        // Opens and runs the event loop until the outcome arrives, or the wait ends.
        static std::optional<DesktopOpener::Outcome> openAndWait (DesktopOpener& opener, const juce::String& path,
                                                                  int waitMs = 5000, double* elapsedMs = nullptr)
        {
            std::optional<DesktopOpener::Outcome> result;
            auto onMessageThread = false;
            const auto start = juce::Time::getMillisecondCounterHiRes();

            opener.open (path, [&] (const DesktopOpener::Outcome& o)
            {
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                result = o;
            });

            while (! result && juce::Time::getMillisecondCounterHiRes() - start < waitMs)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            if (elapsedMs != nullptr)
                *elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;

            EXPECT_TRUE (! result || onMessageThread);
            return result;
        }
    };
}

TEST (DesktopOpener, ThePathReachesTheProgramAsOneUntouchedArgument)
{
    OpenerFixture f;
    const auto out = f.dir.get().getChildFile ("received");
    const auto program = f.script ("opener", "printf '%s' \"$#\" > '" + out.getFullPathName() + ".count'\n"
                                             "printf '%s' \"$1\" > '" + out.getFullPathName() + "'");

    const juce::String path = f.dir.get().getFullPathName() + "/My Presets \"quoted\" $HOME `touch x` 'one' ; |";
    SpawningDesktopOpener opener (program.getFullPathName());

    const auto outcome = OpenerFixture::openAndWait (opener, path);

    ASSERT_TRUE (outcome.has_value());
    EXPECT_EQ (outcome->kind, DesktopOpener::Outcome::Kind::finished) << outcome->detail;
    EXPECT_EQ (outcome->exitCode, 0);
    EXPECT_FALSE (outcome->failed());
    EXPECT_EQ (out.loadFileAsString(), path);
    EXPECT_EQ (out.getSiblingFile ("received.count").loadFileAsString(), "1");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
}

TEST (DesktopOpener, TheProgramGetsNoneOfOurDescriptors)
{
    OpenerFixture f;
    int ends[2] = { -1, -1 };
    ASSERT_EQ (::pipe (ends), 0); // without close-on-exec, as many a library opens its files
    struct stat pipeStatus {};
    ASSERT_EQ (::fstat (ends[1], &pipeStatus), 0);
    const auto ourPipe = "pipe:[" + juce::String ((juce::int64) pipeStatus.st_ino) + "]";

    // The shell holds descriptors of its own (its script, a saved stdout), at
    // numbers ours may have too: what is looked for is our pipe, not a number.
    const auto out = f.dir.get().getChildFile ("inherited");
    const auto program = f.script ("opener", "for fd in /proc/$$/fd/*; do readlink \"$fd\" || :; done > '"
                                                 + out.getFullPathName() + "'");

    SpawningDesktopOpener opener (program.getFullPathName());
    const auto outcome = OpenerFixture::openAndWait (opener, "/tmp");
    ::close (ends[0]);
    ::close (ends[1]);

    ASSERT_TRUE (outcome.has_value());
    EXPECT_EQ (outcome->exitCode, 0);
    const auto held = out.loadFileAsString();
    EXPECT_TRUE (held.contains ("inherited")) << held; // the listing ran
    EXPECT_FALSE (held.contains (ourPipe)) << held;
}

TEST (DesktopOpener, FailuresAndAHangingProgramComeBackAsOutcomes)
{
    using Kind = DesktopOpener::Outcome::Kind;
    OpenerFixture f;

    {
        SpawningDesktopOpener opener (f.script ("fails", "exit 3").getFullPathName());
        const auto outcome = OpenerFixture::openAndWait (opener, "/tmp");
        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->kind, Kind::finished);
        EXPECT_EQ (outcome->exitCode, 3);
        EXPECT_TRUE (outcome->failed());
    }
    {
        SpawningDesktopOpener opener (f.dir.get().getChildFile ("no-such-program").getFullPathName());
        const auto outcome = OpenerFixture::openAndWait (opener, "/tmp");
        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->kind, Kind::notStarted);
        EXPECT_TRUE (outcome->detail.isNotEmpty());
        EXPECT_TRUE (outcome->failed());
    }
    {
        // The wait ends at its limit, not when the program does.
        SpawningDesktopOpener opener (f.script ("hangs", "exec sleep 4").getFullPathName(), 300);
        double elapsed = 0;
        const auto outcome = OpenerFixture::openAndWait (opener, "/tmp", 5000, &elapsed);
        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->kind, Kind::stillRunning);
        EXPECT_FALSE (outcome->failed());
        EXPECT_GE (elapsed, 290.0);
        EXPECT_LT (elapsed, 2500.0);
    }
}

TEST (DesktopOpener, AFailureSaysTheExitStatusAndTheFirstLineOnStderr)
{
    using Kind = DesktopOpener::Outcome::Kind;
    // No script: no xdg-open on the PATH.
    struct Case { const char* what; const char* script; bool executable; Kind kind; bool fails; const char* reason; };

    // The scripts are xdg-open, found on a PATH of the test's own.
    for (const auto& c : {
             Case { "its words", "printf '\\n  xdg-open: file \"%s\" does not exist  \\nsecond line\\n' \"$1\" >&2; exit 2", true,
                    Kind::finished, true, "xdg-open ended with exit status 2: xdg-open: file \"/nowhere\" does not exist" },
             Case { "silent", "echo 'only on stdout'; exit 4", true, Kind::finished, true, "xdg-open ended with exit status 4." },
             Case { "a signal", "echo 'going' >&2; kill -KILL $$", true, Kind::finished, true, "xdg-open was ended by a signal: going" },
             Case { "warnings, then success", "echo 'a warning' >&2; exit 0", true, Kind::finished, false, nullptr },
             Case { "not executable", "exit 0", false, Kind::notStarted, true, "xdg-open could not be started (Permission denied)." },
             Case { "missing", nullptr, false, Kind::notStarted, true, "xdg-open was not found." } })
    {
        SCOPED_TRACE (c.what);
        TestHelpers::ScopedFakeXdgOpen fake;
        if (c.script != nullptr)
            fake.install (c.script);
        if (c.script != nullptr && ! c.executable)
            ASSERT_TRUE (fake.script().setExecutePermission (false));

        SpawningDesktopOpener opener;
        const auto outcome = OpenerFixture::openAndWait (opener, "/nowhere");

        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->kind, c.kind);
        EXPECT_EQ (outcome->failed(), c.fails);
        if (c.reason != nullptr)
            EXPECT_EQ (outcome->reason(), juce::String (c.reason));
    }
}
