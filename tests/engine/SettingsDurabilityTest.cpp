/*
 * Kills a child process at random moments while it saves settings, 200 times over, and checks that
 * a fresh store then loads one whole save. The child writes numbered generations of column widths
 * and sends each number down a pipe once its save has returned. The parent waits for the first
 * number, sleeps, kills, drains the pipe and accepts the last number reported or the one after it.
 * The generation found on disk becomes the start for the next child, so the rounds depend on their
 * order.
 */
#include "engine/SettingsStore.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Generation n of the eight column widths, all different for neighbouring
    // generations, so that a mix of two saves shows.
    int widthFor (int generation, int column)
    {
        // The result lies in 24 to 1000. Generation 0 gives column 7 the width 24 + 707 = 731 and
        // generation 1 gives 732; past 976 the sum wraps, which still keeps neighbours apart.
        return 24 + (generation + column * 101) % 977;
    }

    void saveGeneration (SettingsStore& store, int n)
    {
        store.setMidiMonitorColumnWidths (widthFor (n, 0), widthFor (n, 1), widthFor (n, 2), widthFor (n, 3),
                                          widthFor (n, 4), widthFor (n, 5), widthFor (n, 6), widthFor (n, 7));
    }

    bool holdsGeneration (const SettingsStore& store, int n)
    {
        // The getter counts columns from 1, widthFor from 0. The fallback -1 matches no width, so
        // a lost column fails.
        for (int column = 0; column < 8; ++column)
            if (store.getMidiMonitorColumnWidth (column + 1, -1) != widthFor (n, column))
                return false;

        return true;
    }

    // A device state of several kilobytes, in every save; a load that lost it
    // read a torn or empty file.
    juce::String makePayload()
    {
        juce::XmlElement properties ("StandaloneProperties");

        for (int i = 0; i < 120; ++i)
        {
            auto* value = properties.createNewChildElement ("VALUE");
            value->setAttribute ("name", "entry" + juce::String (i));
            value->setAttribute ("val", juce::String::repeatedString ("x", i % 40));
        }

        return properties.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    // Saves generation after generation and reports each completed save on
    // the pipe, until it is killed.
    [[noreturn]] void runWriter (int reportFd, int firstGeneration)
    {
        SettingsStore store;
        // Bounds the life of a writer that the parent fails to kill.
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        for (int n = firstGeneration; juce::Time::getMillisecondCounter() < deadline; ++n)
        {
            saveGeneration (store, n);

            if (::write (reportFd, &n, sizeof (n)) != (ssize_t) sizeof (n))
                break;
        }

        // Ends the forked copy without running the exit handlers and stdio flushes it inherited
        // from the test process.
        _exit (0);
    }
}

TEST (SettingsDurability, KilledWriterLeavesTheLastReportedSaveOrTheNextOneWhole)
{
    TestHelpers::ScopedModuleFolder folder;
    const auto payload = makePayload();

    int generation = 0;

    {
        SettingsStore store;
        store.setAudioDeviceState (payload);
        saveGeneration (store, generation);
    }

    // Kill moments spread over about three saves.
    const auto started = juce::Time::getMillisecondCounterHiRes();

    {
        SettingsStore store;

        for (int i = 0; i < 5; ++i)
            saveGeneration (store, generation);
    }

    const auto saveMs = (juce::Time::getMillisecondCounterHiRes() - started) / 5.0;
    // Three times saveMs, in microseconds: saves of 2 ms give delays below 6000. The floor keeps
    // nextInt's range positive.
    const auto spreadMicroseconds = juce::jmax (200, (int) (saveMs * 3000.0));

    juce::Random random (0x5e771a95);
    int killsMidSave = 0;
    const auto testStart = juce::Time::getMillisecondCounterHiRes();

    for (int kill = 0; kill < 200; ++kill)
    {
        int fds[2];
        ASSERT_EQ (pipe (fds), 0);

        const auto pid = fork();
        ASSERT_GE (pid, 0);

        if (pid == 0)
        {
            close (fds[0]);
            runWriter (fds[1], generation + 1);
        }

        // The parent must drop its copy of the write end, or the read loop after the kill would
        // never see end of file.
        close (fds[1]);

        // The kill falls anywhere in the saves after the child's first one.
        int lastReported = generation;
        int reported = 0;

        // Blocks until the first save is reported, which keeps the child's start-up out of the
        // delay.
        if (::read (fds[0], &reported, sizeof (reported)) == (ssize_t) sizeof (reported))
            lastReported = reported;

        usleep ((useconds_t) random.nextInt (spreadMicroseconds));
        ASSERT_EQ (::kill (pid, SIGKILL), 0);

        // Reports sent before the kill still sit in the pipe, and the last of them counts.
        while (::read (fds[0], &reported, sizeof (reported)) == (ssize_t) sizeof (reported))
            lastReported = reported;

        close (fds[0]);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "the writer ended before the kill";


        const SettingsStore loaded;
        ASSERT_EQ (loaded.getAudioDeviceState(), payload) << "kill " << kill;

        if (holdsGeneration (loaded, lastReported))
        {
            generation = lastReported;
        }
        else if (holdsGeneration (loaded, lastReported + 1))
        {
            generation = lastReported + 1;
            ++killsMidSave;     // the kill fell between the rename and the report
        }
        else
            FAIL() << "kill " << kill << ": neither save " << lastReported << " nor " << lastReported + 1
                   << " (time column " << loaded.getMidiMonitorColumnWidth (1, -1) << ")";
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - testStart) / 1000.0;
    const auto strayFiles = folder.get().getChildFile ("Settings").getNumberOfChildFiles (juce::File::findFiles) - 2;
    std::cout << "[          ] 200 kills in " << seconds << " s, " << generation << " saves, " << strayFiles
              << " kills inside a save (temporary files left), " << killsMidSave
              << " between a replace and its report" << std::endl;
}
