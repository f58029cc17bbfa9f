// A writer killed at any moment of a save leaves its file whole: the main
// file itself, not one a reader rescues from the backup, holds the last save
// it finished or the one it was writing. What a kill leaves besides is never
// read as a file of ours and goes with the next write once it is stale.

#include "engine/PluginCore.h"
#include "engine/PointerMapStore.h"
#include "engine/PresetFile.h"
#include "engine/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::MemoryBlock xmlBytes (const juce::XmlElement& element)
    {
        juce::MemoryOutputStream text;
        element.writeTo (text, juce::XmlElement::TextFormat());
        return text.getMemoryBlock();
    }

    juce::Array<juce::File> temporariesIn (const juce::File& folder)
    {
        juce::Array<juce::File> found;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (AtomicFile::isTemporaryName (file.getFileName()))
                found.add (file);
        return found;
    }

    // Saves generation after generation and reports each completed save on
    // the pipe, until it is killed.
    [[noreturn]] void runWriter (int reportFd, int firstGeneration, const std::function<void (int)>& save)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        for (int n = firstGeneration; juce::Time::getMillisecondCounter() < deadline; ++n)
        {
            save (n);

            if (::write (reportFd, &n, sizeof (n)) != (ssize_t) sizeof (n))
                break;
        }

        _exit (0);
    }

    struct KillRun
    {
        int generation = 0;       // the last one the main file held
        int killsMidSave = 0;     // kills between a replace and its report
    };

    // Kills a writer that saves from generation + 1 on, again and again, at
    // moments spread over about three saves; after every kill the main file
    // itself must hold the last reported save or the next one.
    void killWriterRepeatedly (int kills, KillRun& run, const std::function<void (int)>& save,
                               const std::function<bool (int)>& mainFileHolds)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < 5; ++i)
            save (run.generation);

        const auto saveMs = (juce::Time::getMillisecondCounterHiRes() - started) / 5.0;
        const auto spreadMicroseconds = juce::jmax (200, (int) (saveMs * 3000.0));
        juce::Random random (0x5e771a95);

        for (int kill = 0; kill < kills; ++kill)
        {
            int fds[2];
            ASSERT_EQ (pipe (fds), 0);

            const auto pid = fork();
            ASSERT_GE (pid, 0);

            if (pid == 0)
            {
                close (fds[0]);
                runWriter (fds[1], run.generation + 1, save);
            }

            close (fds[1]);

            // The kill falls anywhere in the saves after the child's first one.
            int lastReported = run.generation;
            int reported = 0;

            if (::read (fds[0], &reported, sizeof (reported)) == (ssize_t) sizeof (reported))
                lastReported = reported;

            usleep ((useconds_t) random.nextInt (spreadMicroseconds));
            ASSERT_EQ (::kill (pid, SIGKILL), 0);

            while (::read (fds[0], &reported, sizeof (reported)) == (ssize_t) sizeof (reported))
                lastReported = reported;

            close (fds[0]);

            int status = 0;
            ASSERT_EQ (waitpid (pid, &status, 0), pid);
            ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "the writer ended before the kill";

            if (mainFileHolds (lastReported))
            {
                run.generation = lastReported;
            }
            else if (mainFileHolds (lastReported + 1))
            {
                run.generation = lastReported + 1;
                ++run.killsMidSave;
            }
            else
            {
                FAIL() << "kill " << kill << ": the main file holds neither save " << lastReported << " nor "
                       << lastReported + 1 << " whole";
            }
        }
    }

    // Leftovers of the kills are made stale; the next write removes them,
    // and only them.
    void expectStaleTemporariesGoWithTheNextWrite (const juce::File& folder, const juce::StringArray& ownFiles,
                                                   const std::function<void()>& write)
    {
        const auto leftovers = temporariesIn (folder);
        const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (AtomicFile::staleTemporaryAgeSeconds + 60);

        for (const auto& file : leftovers)
            ASSERT_TRUE (file.setLastModificationTime (longAgo));

        write();

        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (file.getFileName());
        names.sort (false);

        auto expected = ownFiles;
        expected.sort (false);
        EXPECT_EQ (names, expected) << names.joinIntoString (", ");

        std::cout << "[          ] " << leftovers.size() << " temporaries were left by kills inside a save" << std::endl;
    }
}

//==============================================================================
TEST (KilledWriter, SettingsFileIsAlwaysOneSaveOrTheNextWhole)
{
    TestHelpers::ScopedModuleFolder folder;
    const auto settingsFolder = folder.get().getChildFile ("Settings");

    // Generation n of the eight column widths, all different for neighbouring
    // generations, so that a mix of two saves shows.
    const auto widthFor = [] (int generation, int column) { return 24 + (generation + column * 101) % 977; };

    // A device state of several kilobytes, in every save; a load that lost it
    // read a torn or empty file.
    juce::XmlElement properties ("StandaloneProperties");
    for (int i = 0; i < 120; ++i)
    {
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", "entry" + juce::String (i));
        value->setAttribute ("val", juce::String::repeatedString ("x", i % 40));
    }
    const auto payload = properties.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    auto store = std::make_shared<SettingsStore>();
    store->setAudioDeviceState (payload);

    const auto save = [store, widthFor] (int n)
    {
        store->setMidiMonitorColumnWidths (widthFor (n, 0), widthFor (n, 1), widthFor (n, 2), widthFor (n, 3),
                                           widthFor (n, 4), widthFor (n, 5), widthFor (n, 6), widthFor (n, 7));
    };

    // The main file alone, read by a store that has no backup to fall back on.
    const auto mainFileHolds = [&] (int n)
    {
        const auto main = bytesOf (settingsFolder.getChildFile ("settings.xml"));
        const TestHelpers::ScopedModuleFolder inspection;
        const auto copy = inspection.get().getChildFile ("Settings/settings.xml");
        copy.getParentDirectory().createDirectory();
        copy.replaceWithData (main.getData(), main.getSize());

        const SettingsStore loaded;
        if (loaded.getAudioDeviceState() != payload)
            return false;

        for (int column = 0; column < 8; ++column)
            if (loaded.getMidiMonitorColumnWidth (column + 1, -1) != widthFor (n, column))
                return false;

        return true;
    };

    KillRun run;
    killWriterRepeatedly (200, run, save, mainFileHolds);
    if (HasFatalFailure())
        return;

    std::cout << "[          ] " << run.generation << " saves, " << run.killsMidSave
              << " kills between a replace and its report" << std::endl;

    expectStaleTemporariesGoWithTheNextWrite (settingsFolder, { "settings.xml", "settings-backup.xml" },
                                              [&] { save (run.generation + 1); });
    EXPECT_TRUE (mainFileHolds (run.generation + 1));
}

TEST (KilledWriter, PresetFileIsAlwaysOneSaveOrTheNextWhole)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Song.xml");

    // Sixteen tabs with a state of some kilobytes each.
    const auto sessionFor = [] (int n)
    {
        SessionState session;
        session.name = "Generation " + juce::String (n);

        for (int i = 0; i < 16; ++i)
        {
            TabState tab;
            tab.index = i;
            tab.type = 2;
            tab.tabName = "Tab " + juce::String (i) + " of " + juce::String (n);
            tab.hasPlugin = true;
            tab.identity.pluginName = "Effect";
            tab.identity.pluginState = juce::String::repeatedString (juce::String (n % 10), 4000);
            session.tabs.add (tab);
        }

        return session;
    };

    const auto save = [&] (int n) { PresetFile::writePresetFile (sessionFor (n), file); };
    const auto mainFileHolds = [&] (int n) { return bytesOf (file) == xmlBytes (*PresetFile::createPresetXml (sessionFor (n))); };

    KillRun run;
    killWriterRepeatedly (100, run, save, mainFileHolds);
    if (HasFatalFailure())
        return;

    expectStaleTemporariesGoWithTheNextWrite (folder.get(), { "Song.xml" }, [&] { save (run.generation + 1); });
    EXPECT_TRUE (mainFileHolds (run.generation + 1));
}

TEST (KilledWriter, PointerMapFileIsAlwaysOneSaveOrTheNextWholeAndLeftoversAreNoMaps)
{
    TestHelpers::ScopedModuleFolder moduleFolder;
    const auto folder = PluginCore::getPointerMapsFolder();

    juce::PluginDescription description;
    description.name = "Lead Synth";
    description.manufacturerName = "Acme";
    description.pluginFormatName = "VST3";
    description.uniqueId = 1234;
    const auto file = PointerMapStore::defaultMapFile (folder, description);

    const auto documentFor = [&] (int n)
    {
        PointerMapStore::Points points;
        for (int i = 0; i < 400; ++i)
            points.add ({ (float) (n % 1000), (float) i });
        return PointerMapStore::createDocument (description, {}, points, {});
    };

    const auto save = [&] (int n) { PointerMapStore::writeMapFile (file, *documentFor (n)); };
    const auto mainFileHolds = [&] (int n) { return bytesOf (file) == xmlBytes (*documentFor (n)); };

    KillRun run;
    killWriterRepeatedly (100, run, save, mainFileHolds);
    if (HasFatalFailure())
        return;

    // Whatever the kills left, the search finds the one map.
    juce::StringArray found;
    for (const auto& match : PointerMapStore::findMatchingMaps (folder, description))
        found.add (match.getFileName());
    EXPECT_EQ (found, juce::StringArray { file.getFileName() }) << found.joinIntoString (", ");

    expectStaleTemporariesGoWithTheNextWrite (folder, { file.getFileName() }, [&] { save (run.generation + 1); });
    EXPECT_TRUE (mainFileHolds (run.generation + 1));
}
