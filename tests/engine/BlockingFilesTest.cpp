// What the program opens from its folders, with a FIFO, a device or a broken
// link where a file was expected: nothing blocks the thread that opens it
// (each case must return within a second on its own), the log or the caller
// is told why, and the thing in the file's place is left as it was unless it
// is the program's own marker.

#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "engine/PluginHosting.h"
#include "engine/PointerMapStore.h"
#include "engine/PresetFile.h"
#include "engine/RestoreGuard.h"
#include "engine/SafeXml.h"
#include "engine/SettingsStore.h"
#include "platform/RegularFile.h"
#include "support/FifoTrap.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestHelpers::FifoTrap;

namespace
{
    // The budget for one returnsWithin call. Where several operations share a call, they share
    // this second too.
    constexpr int answerMs = 1000;

    // The whole log as one text, used to search for a line and also printed when the search fails.
    juce::String logText()
    {
        return TestHelpers::debugLogTexts().joinIntoString ("\n");
    }

    // A small readable preset. Its name, Kept, differs from the one the session starts with, so a
    // test can tell whether it was loaded.
    const char* const presetText = "<SelvaranPreset name=\"Kept\"><Tab type=\"Empty\" tabName=\"One\"/></SelvaranPreset>";
}

TEST (RegularFileRead, OnlyARegularFileWithinTheLimitIsRead)
{
    TestHelpers::TemporaryFolder folder;
    const auto dir = folder.get();

    const auto plain = dir.getChildFile ("plain.xml");
    ASSERT_TRUE (plain.replaceWithText ("<a/>"));
    const auto linkToPlain = dir.getChildFile ("link.xml");
    // The call is made on the target and takes the path of the link to create.
    ASSERT_TRUE (plain.createSymbolicLink (linkToPlain, true));
    const auto brokenLink = dir.getChildFile ("broken.xml");
    // gone.xml is never created, so the link exists but opening it fails as it does for a missing
    // file.
    ASSERT_TRUE (dir.getChildFile ("gone.xml").createSymbolicLink (brokenLink, true));
    const auto subFolder = dir.getChildFile ("folder.xml");
    ASSERT_TRUE (subFolder.createDirectory());

    FifoTrap fifo (dir.getChildFile ("fifo.xml"));
    ASSERT_TRUE (fifo.wasMade());
    const auto linkToFifo = dir.getChildFile ("fifo-link.xml");
    // A link is judged by what it leads to: this one is refused, while the link to plain.xml is
    // read.
    ASSERT_TRUE (fifo.file().createSymbolicLink (linkToFifo, true));

    // One byte over the limit, without the bytes (the size is refused before
    // anything is read).
    const auto huge = dir.getChildFile ("huge.xml");
    {
        const auto fd = ::open (huge.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE (fd, 0);
        // ftruncate sets the length without writing data, so the test needs no 256 MB of content.
        // The cast comes first so that the sum is computed in the type the call takes.
        ASSERT_EQ (::ftruncate (fd, (off_t) RegularFile::maxReadBytes + 1), 0);
        ::close (fd);
    }

    // An empty reason marks a file that is to be read; the loop below derives the expected return
    // value from it.
    struct Case { juce::File file; juce::String reason; juce::String bytes; };
    const Case cases[] {
        { plain, {}, "<a/>" },
        { linkToPlain, {}, "<a/>" },
        { fifo.file(), "not a regular file", {} },
        { linkToFifo, "not a regular file", {} },
        { subFolder, "not a regular file", {} },
        { juce::File ("/dev/null"), "not a regular file", {} },
        { brokenLink, "No such file or directory", {} },
        { huge, "too large (over 256 MB)", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        juce::MemoryBlock bytes;
        juce::String reason;
        bool read = false;

        // The first two cases are ordinary files, but they run under the same time limit as the
        // rest.
        EXPECT_TRUE (fifo.returnsWithin (answerMs, [&] { read = RegularFile::read (c.file, bytes, reason); }));
        EXPECT_EQ (read, c.reason.isEmpty());
        EXPECT_EQ (reason, c.reason);
        // After a refusal the block has to be empty, so a caller cannot take part of a file for
        // the whole.
        EXPECT_EQ (bytes.toString(), c.bytes);
    }

    EXPECT_TRUE (fifo.isStillThere());

    // A file that grew past a limit after its size was seen is refused too;
    // one of exactly the limit is read.
    juce::MemoryBlock bytes;
    juce::String reason;
    ASSERT_TRUE (plain.replaceWithText ("12345678"));
    // Eight bytes against a limit of seven are refused, and against a limit of eight they are
    // read, so the limit itself is still allowed. The message names a small limit in bytes and the
    // default one in MB.
    EXPECT_FALSE (RegularFile::read (plain, bytes, reason, 7));
    EXPECT_EQ (reason, "too large (over 7 bytes)");
    EXPECT_TRUE (RegularFile::read (plain, bytes, reason, 8));
    EXPECT_EQ (bytes.toString(), "12345678");
}

TEST (BlockingFiles, PresetAndXmlReadersRefuseAFifoAndSayWhy)
{
    TestHelpers::TemporaryFolder folder;
    FifoTrap fifo (folder.get().getChildFile ("fifo.xml"));
    ASSERT_TRUE (fifo.wasMade());

    SessionState session;
    // Set so that a refused read that touched the session would be noticed.
    session.name = "Running";
    juce::StringArray warnings;
    juce::String presetReason, xmlReason;
    // Starts as the opposite of the expected result, so the check fails if the call never assigns
    // it.
    bool readPreset = true;
    std::unique_ptr<juce::XmlElement> xml;

    EXPECT_TRUE (fifo.returnsWithin (answerMs, [&]
    {
        readPreset = PresetFile::readPresetFile (fifo.file(), session, warnings, &presetReason);
        xml = SafeXml::parseFile (fifo.file(), &xmlReason);
    }));

    EXPECT_FALSE (readPreset);
    EXPECT_EQ (session.name, "Running");
    EXPECT_EQ (presetReason, "not a regular file");
    EXPECT_EQ (xml, nullptr);
    EXPECT_EQ (xmlReason, "not a regular file");
    EXPECT_TRUE (fifo.isStillThere());

    // The reasons of the other refusals.
    const auto damaged = folder.get().getChildFile ("damaged.xml"), other = folder.get().getChildFile ("other.xml"),
               good = folder.get().getChildFile ("good.xml");
    ASSERT_TRUE (damaged.replaceWithText ("half a preset\x1f"));
    // Well-formed XML, but with another root element, so it gets past the parser and is refused
    // for not being a preset.
    ASSERT_TRUE (other.replaceWithText ("<SelvaranSettings/>"));
    ASSERT_TRUE (good.replaceWithText (presetText));

    for (const auto& [file, expected] : { std::pair { damaged, juce::String ("not well-formed XML") },
                                          std::pair { other, juce::String ("not a preset") },
                                          std::pair { folder.get().getChildFile ("missing.xml"), juce::String ("No such file or directory") } })
    {
        SCOPED_TRACE (file.getFileName());
        juce::String reason;
        // The same session is handed to each refused read; the good file further down is the one
        // that replaces its name.
        EXPECT_FALSE (PresetFile::readPresetFile (file, session, warnings, &reason));
        EXPECT_EQ (reason, expected);
    }

    // Filled beforehand to show that a successful read clears the reason instead of leaving an old
    // one behind.
    juce::String reason { "left over" };
    EXPECT_TRUE (PresetFile::readPresetFile (good, session, warnings, &reason));
    EXPECT_EQ (session.name, "Kept");
    EXPECT_EQ (reason, "");
}

TEST (BlockingFiles, SettingsFilesThatAreFifosAreSetAsideAndDefaultsUsed)
{
    // The settings file itself, and the backup read after a damaged one.
    for (const bool backup : { false, true })
    {
        SCOPED_TRACE (backup ? "the backup" : "the settings file");
        TestHelpers::ScopedModuleFolder module;
        const auto settings = getSettingsFile();

        // Damaged settings make the store go on to the backup, which is where the FIFO stands in
        // this round.
        if (backup)
            ASSERT_TRUE (settings.replaceWithText ("\x1f\x8b garbage"));

        FifoTrap fifo (backup ? settings.getSiblingFile ("settings-backup.xml") : settings);
        ASSERT_TRUE (fifo.wasMade());
        // Taken and thrown away, so that a notice still pending from before cannot satisfy the
        // check at the end of the round.
        takeSettingsNotReadNotice();

        std::unique_ptr<SettingsStore> store;
        EXPECT_TRUE (fifo.returnsWithin (answerMs, [&] { store = std::make_unique<SettingsStore>(); }));
        ASSERT_NE (store, nullptr);
        EXPECT_EQ (store->getMetronomeMode(), 0);

        // Renamed aside as unreadable settings are, so the next save writes a
        // real file; the FIFO is still a FIFO.
        const auto kept = settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable-*.xml");
        // In the backup round both the damaged settings and the FIFO are set aside, which makes
        // two files; otherwise it is the FIFO alone.
        ASSERT_EQ (kept.size(), backup ? 2 : 1);
        int fifos = 0;
        for (const auto& file : kept)
            fifos += RegularFile::isSomethingElse (file) ? 1 : 0;
        // One in either round: in the backup round the second file is the ordinary one with the
        // damaged content.
        EXPECT_EQ (fifos, 1);

        EXPECT_TRUE (takeSettingsNotReadNotice().contains ("could not be read"));
    }
}

TEST (BlockingFiles, AFifoInTheLoadMarkersPlaceNeitherBlocksTheRestoreNorTheWrite)
{
    TestHelpers::ScopedModuleFolder module;
    const auto markerFile = RestoreGuard::getLoadMarkerFile();
    // Emptied first, so that the line looked for below must come from this check.
    clearDebugLog();

    {
        FifoTrap fifo (markerFile);
        ASSERT_TRUE (fifo.wasMade());

        juce::StringArray warnings;
        RestoreGuard guard;
        EXPECT_TRUE (fifo.returnsWithin (answerMs, [&] { guard.checkInterruptedLoad (warnings); }));
        // The user is not warned, as a FIFO says nothing about an interrupted load. The log alone
        // records that it was ignored.
        EXPECT_TRUE (warnings.isEmpty());
        EXPECT_TRUE (logText().contains ("[PluginQuarantine] load marker ignored | file=" + markerFile.getFullPathName()
                                         + " | reason=not a regular file")) << logText();
    }

    // A FIFO with a reader would take the marker; one without would block
    // its open. Either is replaced by a marker of its own.
    for (const bool withReader : { false, true })
    {
        SCOPED_TRACE (withReader ? "a reader on the FIFO" : "no reader");
        FifoTrap fifo (markerFile);
        ASSERT_TRUE (fifo.wasMade());
        // With O_NONBLOCK, opening for reading returns at once even without a writer. From then on
        // a writer's open would succeed, so this round covers a marker written into the FIFO and
        // the other round covers a blocked open. -1 stands for no reader.
        const auto reader = withReader ? ::open (markerFile.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK) : -1;

        PluginIdentity identity;
        identity.pluginName = "Pad";
        identity.pluginPath = "/plugins/Pad.vst3";

        RestoreGuard guard;
        EXPECT_TRUE (fifo.returnsWithin (answerMs, [&] { guard.writeLoadMarker (identity, 2); }));
        EXPECT_TRUE (guard.wroteLoadMarker());
        EXPECT_TRUE (RegularFile::isRegular (markerFile));

        if (reader >= 0)
        {
            char byte;
            // read gives 0 when no writer is left and -1 when no data is waiting. A result of 1
            // would mean that a byte of the marker arrived here.
            EXPECT_LE (::read (reader, &byte, 1), 0) << "the marker went into the FIFO";
            ::close (reader);
        }

        juce::StringArray warnings;
        // A second guard plays the next start of the program. It finds the marker the first one
        // left and puts the plugin in quarantine, which proves that the replaced marker can be
        // read.
        RestoreGuard next;
        EXPECT_TRUE (fifo.returnsWithin (answerMs, [&] { next.checkInterruptedLoad (warnings); }));
        EXPECT_EQ (warnings.joinIntoString ("|"), "Quarantined plugin after previous interrupted load/restore: Pad");
        // Lifts the quarantine again, so the second round starts from the same state and can
        // expect the same single warning.
        next.unquarantine (identity);
    }
}

TEST (BlockingFiles, AFifoInTheDebugLogsPlaceIsLeftAloneAndNothingWaitsOnIt)
{
    TestHelpers::ScopedModuleFolder module;
    const auto log = getDebugLogFile();

    for (const bool withReader : { false, true })
    {
        SCOPED_TRACE (withReader ? "a reader on the FIFO" : "no reader");
        FifoTrap fifo (log);
        ASSERT_TRUE (fifo.wasMade());
        const auto reader = withReader ? ::open (log.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK) : -1;

        // Two writes, a clear and another write go through one call, so together they have to fit
        // into the second.
        EXPECT_TRUE (fifo.returnsWithin (answerMs, [&]
        {
            debugLog ("[Test] first line");
            debugLog ("[Test] second line");
            clearDebugLog();
            debugLog ("[Test] after the clear");
        }));

        EXPECT_TRUE (fifo.isStillThere());

        if (reader >= 0)
        {
            char byte;
            EXPECT_LE (::read (reader, &byte, 1), 0) << "a line went into the FIFO";
            ::close (reader);
        }
    }

    // Once it is gone, the log is written again.
    debugLog ("[Test] a file again");
    EXPECT_TRUE (RegularFile::isRegular (log));
    // Exactly one line: what was logged while the FIFO stood there is dropped, not held back and
    // written once the file can be made again.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[Test]"), juce::StringArray ("[Test] a file again"));
}

TEST (BlockingFiles, APointerMapFolderScanSkipsAFifoAndLogsItOnce)
{
    TestHelpers::ScopedModuleFolder module;
    const auto folder = module.get().getChildFile ("PointerMaps");
    // The FIFO goes into a subfolder, so the log line expected below also shows that the scan
    // descends into it.
    ASSERT_TRUE (folder.getChildFile ("Deep").createDirectory());

    juce::PluginDescription description;
    description.name = "Pad";
    description.manufacturerName = "Maker";
    description.pluginFormatName = "VST3";
    PointerMapStore::Points points;
    points.add ({ 10.0f, 20.0f });
    const auto map = PointerMapStore::createDocument (description, "Pad map", points, {});
    ASSERT_TRUE (PointerMapStore::writeMapFile (folder.getChildFile ("Pad map.xml"), *map));

    // Named after the plugin's maker and name, so it looks like a map that belongs to this plugin.
    FifoTrap fifo (folder.getChildFile ("Deep").getChildFile ("Maker - Pad.xml"));
    ASSERT_TRUE (fifo.wasMade());
    // Cleared after the map is written, so that the lines counted below come from the scans.
    clearDebugLog();

    juce::Array<juce::File> first, second;
    EXPECT_TRUE (fifo.returnsWithin (answerMs, [&]
    {
        // Two ways to the same answer: a search of the folder itself, then a search of a listing
        // read beforehand. Both meet the FIFO, yet the log may name it once.
        first = PointerMapStore::findMatchingMaps (folder, description);
        second = PointerMapStore::findMatchingMaps (*PointerMapStore::readFolder (folder), description);
    }));

    EXPECT_EQ (first, juce::Array<juce::File> { folder.getChildFile ("Pad map.xml") });
    EXPECT_EQ (second, first);
    EXPECT_EQ (TestHelpers::debugLogTexts ("[PointerMap]"),
               juce::StringArray ("[PointerMap] skipped | file=" + fifo.file().getFullPathName() + " | reason=not a regular file"));
    EXPECT_TRUE (fifo.isStillThere());
}

TEST (BlockingFiles, APluginPathThatIsNoRegularFileNeverReachesTheFrameworksLoader)
{
    TestHelpers::ScopedModuleFolder module;
    const auto dir = module.get();

    // A bundle as the framework expects it, but with a FIFO for its library.
    const auto bundle = dir.getChildFile ("Trap.vst3");
    ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory());
    // Asks the program where the library of a bundle lies, so the FIFO ends up at the path that
    // the scan itself will examine. The check after this pins it to one folder below Contents.
    const auto library = PluginHosting::loadedLibraryOf (bundle);
    ASSERT_EQ (library.getParentDirectory().getParentDirectory(), bundle.getChildFile ("Contents"));
    EXPECT_EQ (library.getFileName(), "Trap.so");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());

    // Three shapes of plugin: a bare library, a .vst3 that is a single file, and a bundle folder
    // whose inner library is the FIFO.
    FifoTrap vst2 (dir.getChildFile ("Trap.so")), loneVst3 (dir.getChildFile ("Lone.vst3")), bundled (library);
    ASSERT_TRUE (vst2.wasMade() && loneVst3.wasMade() && bundled.wasMade());

    for (auto* trap : { &vst2, &loneVst3, &bundled })
    {
        // For the bundle the scan is given the folder, which is itself in order, while the error
        // has to name the library inside it. For the other two, both are the same path.
        const auto path = trap == &bundled ? bundle : trap->file();
        SCOPED_TRACE (path.getFullPathName());
        clearDebugLog();

        PluginCore core;
        juce::OwnedArray<juce::PluginDescription> types;
        juce::String error;
        // Starts as true so that a scan that never assigned it would fail the check below.
        bool found = true;

        EXPECT_TRUE (trap->returnsWithin (answerMs, [&] { found = core.scanPluginFile (path.getFullPathName(), types, error); }));
        EXPECT_FALSE (found);
        EXPECT_EQ (error, "Plugin file is not a regular file: " + trap->file().getFullPathName());
        // The log line carries the same text as the returned error, so both tell the same reason.
        EXPECT_TRUE (logText().contains ("[PluginLoadDiagnostic] 02 scan rejected | reason=" + error)) << logText();
        EXPECT_TRUE (trap->isStillThere());
    }
}
