// The desktop opener started for real, with a small script in place of
// xdg-open: the path reaches the program as one argument, untouched by any
// shell; a failure to start, a non-zero exit and a program that keeps
// running all come back on the message thread.

#include "support/TestHelpers.h"

#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>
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
    const auto out = f.dir.get().getChildFile ("inherited");
    const auto program = f.script ("opener", "if [ -e /proc/$$/fd/" + juce::String (ends[1]) + " ]; then echo yes; else echo no; fi > '"
                                                 + out.getFullPathName() + "'");

    SpawningDesktopOpener opener (program.getFullPathName());
    const auto outcome = OpenerFixture::openAndWait (opener, "/tmp");
    ::close (ends[0]);
    ::close (ends[1]);

    ASSERT_TRUE (outcome.has_value());
    EXPECT_EQ (outcome->exitCode, 0);
    EXPECT_EQ (out.loadFileAsString().trim(), "no");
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
