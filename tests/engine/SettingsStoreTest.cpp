/*
 * Checks how the settings document and its helpers behave on disk: loading, recovery from a
 * backup, saving, clamping, preset and module paths, and the names of the build. Most tests run in
 * a fixture that points the module folder at a folder of its own, write or damage "settings.xml"
 * by hand, let a SettingsStore load or save it, and then compare the files, the getters and the
 * pending notices. Constructing a store already loads, and may rename or rewrite files, so
 * anything to be compared later has to be captured before that. The pending notices and the debug
 * log belong to the whole process rather than to a store, which is why tests empty them before or
 * after use.
 */
#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "engine/SaveProblems.h"
#include "engine/SettingsReadNotes.h"
#include "engine/SettingsStore.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <regex>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace
{
    // GoogleTest builds a new fixture object for each test, so each test begins with its own
    // module folder and without a settings file. The paths are worked out from that folder on each
    // call.
    class SettingsStoreTest : public testing::Test
    {
    protected:
        // Put together from the folder rather than asked from getSettingsFile(), because that call
        // creates the Settings folder, and some tests check that nothing exists yet.
        juce::File settingsFile() const   { return folder.get().getChildFile ("Settings/settings.xml"); }
        juce::File backupFile() const     { return folder.get().getChildFile ("Settings/settings-backup.xml"); }
        juce::File presets() const        { return folder.get().getChildFile (BuildNames::presetsFolderName); }

        // The ASSERT inside leaves just this helper: a failed write marks the test as failed, but
        // the caller goes on with its next line.
        void write (const juce::File& file, const juce::String& text) const
        {
            // A test may write before anything has created the Settings folder, and the text
            // cannot be written into a folder that does not exist.
            file.getParentDirectory().createDirectory();
            // The two false arguments give UTF-8 without a Unicode header, and the null line
            // ending keeps the text's own line breaks, so the damaged or hand-edited content
            // reaches the disk as the test spells it.
            ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        }

        // Parses the file anew on each call, so it shows what is on disk and not what a store
        // holds in memory. The result is null when the file is missing or is not XML, and elements
        // taken from it live only as long as the returned document.
        std::unique_ptr<juce::XmlElement> savedDocument() const
        {
            return juce::XmlDocument::parse (settingsFile());
        }

        // As a member it keeps the module folder redirected for the whole test body. Table tests
        // nest a second one inside their loop to give each case a clean folder.
        TestHelpers::ScopedModuleFolder folder;
    };

    // A missing file gives an empty block, so "missing before and missing after" compares as
    // equal. A check that must tell a missing file from an empty one needs existsAsFile() as well.
    juce::MemoryBlock settingsBytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The files in the settings folder but the log: no temporary is left.
    juce::StringArray filesBeside (const juce::File& file)
    {
        juce::StringArray names;
        for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false))
            if (f != getDebugLogFile())
                names.add (f.getFileName());
        // The order in which a folder lists its files is not fixed, so the names are sorted, with
        // regard to letter case, before they are compared with an expected list.
        names.sort (false);
        return names;
    }

    // The two documents differ on purpose in what they hold: mode 2 against mode 1, and debug
    // logging in the backup alone. The values a store returns therefore tell which of the two was
    // read.
    const juce::String goodSettings = "<?xml version=\"1.0\"?>\n<SelvaranSettings metronomeMode=\"2\"/>\n";
    const juce::String goodBackup   = "<?xml version=\"1.0\"?>\n<SelvaranSettings metronomeMode=\"1\" debugLoggingEnabled=\"1\"/>\n";
}

//==============================================================================
TEST_F (SettingsStoreTest, LoadFallsBackOnlyFromAnUnusableFile)
{
    // Stands for "write no file". An empty string cannot do that, since an existing file without
    // content is a case of its own with another outcome.
    const juce::String missing = "<missing>";

    // The two expected fields, together with whether a settings file was there at all, select one
    // of three outcomes below: rewritten from the backup, both files set aside, or nothing
    // touched.
    struct Case
    {
        const char* what;
        juce::String settings, backup;
        int expectedMetronomeMode;      // 0 is the default
        bool expectRewrittenFromBackup;
    };

    // A missing settings file counts as a fresh start and leaves the backup unread, while a
    // present but unusable one turns to the backup. In the cut-off case, 30 characters keep the 21
    // of the declaration, the line break and the 8 of "<Selvara", so the root element is never
    // closed.
    const Case cases[] = {
        { "no file, good backup: defaults",             missing,                                     goodBackup, 0, false },
        { "good file wins over the backup",             goodSettings,                                goodBackup, 2, false },
        { "root name in another case",                  "<selvaransettings metronomeMode=\"2\"/>",   goodBackup, 2, false },
        { "not XML: the backup",                        "this is not xml",                           goodBackup, 1, true },
        { "empty file: the backup",                     "",                                          goodBackup, 1, true },
        { "cut off in the middle: the backup",          goodSettings.substring (0, 30),              goodBackup, 1, true },
        { "foreign root: the backup",                   "<OtherProgram metronomeMode=\"2\"/>",       goodBackup, 1, true },
        { "both bad: defaults",                         "garbage",                                   "<Other/>", 0, false },
        { "bad file, no backup: defaults",              "garbage",                                   missing,    0, false },
    };

    // An unreadable file is kept aside under another name.
    const auto keptCopyOf = [] (const juce::File& file)
    {
        // For "settings.xml" the pattern is "settings.unreadable-*", which does not match the kept
        // copies of "settings-backup.xml". Anything but exactly one match gives an empty File, so
        // a second copy fails the checks below just as a missing one does.
        const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                    file.getFileNameWithoutExtension() + ".unreadable-*");
        return kept.size() == 1 ? kept.getFirst() : juce::File();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Hides the fixture's folder for this case. It has to come before getSettingsFile(), which
        // answers for the module folder in force at the moment of the call.
        TestHelpers::ScopedModuleFolder caseFolder;
        const auto file = getSettingsFile();
        const auto backup = file.getSiblingFile ("settings-backup.xml");

        if (c.settings != missing)
            write (file, c.settings);

        if (c.backup != missing)
            write (backup, c.backup);

        // Taken before the store is built, because loading alone may rename the damaged file and
        // put another in its place.
        const auto settingsBefore = settingsBytesOf (file);
        const auto backupBefore = settingsBytesOf (backup);
        // Empties both texts, so that what is taken after loading can only come from this case and
        // not from an earlier one.
        takeSettingsNotReadNotice();
        SettingsReadNotes::takeReadFromBackupNote();

        // No setter is called on it: the renaming, the rewriting and the texts checked below are
        // effects of loading alone.
        const SettingsStore store;
        EXPECT_EQ (store.getMetronomeMode(), c.expectedMetronomeMode);
        // The attribute stands in goodBackup and nowhere else, so the getter is true exactly in
        // the cases where the backup was read.
        EXPECT_EQ (store.getDebugLoggingEnabled(), c.expectRewrittenFromBackup);

        if (c.expectRewrittenFromBackup)
        {
            // The backup's content is written back as the settings file, and
            // the backup refreshed to the same bytes.
            const auto rewritten = juce::XmlDocument::parse (file);
            ASSERT_NE (rewritten, nullptr);
            EXPECT_EQ (rewritten->getIntAttribute ("metronomeMode"), 1);
            EXPECT_EQ (settingsBytesOf (file), settingsBytesOf (backup));
            // A second start finds a usable settings file and reads the backup's mode from it, so
            // the recovery lasts.
            EXPECT_EQ (SettingsStore().getMetronomeMode(), 1);
        }
        else if (c.expectedMetronomeMode == 0 && c.settings != missing)
        {
            // Neither file was usable: they are moved aside rather than replaced, and no new
            // settings file appears until something is saved. Where the case had no backup, the
            // kept copy is an empty File and both byte blocks are empty, so the same lines hold
            // for it.
            EXPECT_FALSE (file.existsAsFile());
            EXPECT_EQ (settingsBytesOf (keptCopyOf (file)), settingsBefore);
            EXPECT_EQ (backup.existsAsFile(), false);
            EXPECT_EQ (keptCopyOf (backup).existsAsFile(), c.backup != missing);
            EXPECT_EQ (settingsBytesOf (keptCopyOf (backup)), backupBefore);
        }
        else
        {
            // This branch covers the usable settings file and the missing one. Loading must leave
            // both files byte for byte as they were, and must not create a settings file that was
            // not there.
            EXPECT_EQ (file.existsAsFile(), c.settings != missing);
            EXPECT_EQ (settingsBytesOf (file), settingsBefore);
            EXPECT_EQ (settingsBytesOf (backup), backupBefore);
        }

        // The damaged bytes survive also when the backup took their place.
        if (c.expectRewrittenFromBackup)
            EXPECT_EQ (settingsBytesOf (keptCopyOf (file)), settingsBefore);

        // What the start logs, and what it tells the user, naming the kept files.
        const auto keptName = keptCopyOf (file).getFileName(), keptBackupName = keptCopyOf (backup).getFileName();
        // True when the user's settings were lost, so not for the missing file, which gives the
        // defaults as well but is no reason to tell the user anything.
        const auto defaults = c.expectedMetronomeMode == 0 && c.settings != missing;
        // The note and the notice exclude each other: recovery from the backup gives just this
        // note, the loss of both files gives just the notice below, and in the other cases both
        // are empty.
        EXPECT_EQ (SettingsReadNotes::takeReadFromBackupNote(),
                   c.expectRewrittenFromBackup ? "The settings file could not be read and was kept as " + keptName
                                                     + "; the settings were read from its backup, settings-backup.xml."
                                               : juce::String());
        // With "garbage" and no backup the text goes straight from the kept name to the sentence
        // about default settings. With a bad backup, the sentence naming its kept copy stands
        // between the two.
        EXPECT_EQ (takeSettingsNotReadNotice(),
                   ! defaults ? juce::String()
                              : "The settings file could not be read and was kept as " + keptName + ". "
                                    + (c.backup != missing ? "Its backup could not be read either and was kept as " + keptBackupName + ". "
                                                           : juce::String())
                                    + BuildNames::applicationName + " started with default settings.");
    }
}

namespace
{
    // The kept copies of the settings file or of its backup, oldest first.
    juce::Array<juce::File> keptCopies (const juce::String& stem)
    {
        // The dot after the stem keeps the two families apart: "settings" does not pick up the
        // kept copies of "settings-backup".
        auto kept = getSettingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, stem + ".unreadable-*");
        kept.sort();
        return kept;
    }

    // The whole name has to match: the stem, ".unreadable-", groups of 4, 2, 2 and 6 digits, an
    // optional further number, and ".xml". The digits are checked for their count, not for their
    // range.
    bool isKeptName (const juce::String& stem, const juce::String& name)
    {
        return std::regex_match (name.toStdString(), std::regex (stem.toStdString()
                                 + "\\.unreadable-\\d{4}-\\d\\d-\\d\\d-\\d{6}(-\\d+)?\\.xml"));
    }
}

TEST_F (SettingsStoreTest, BothFilesUnreadableAreKeptNeverOverwrittenAndToldOnce)
{
    // A notice left by an earlier test in the same process would otherwise be taken for the one
    // checked here.
    takeSettingsNotReadNotice();
    // The two files fail for different reasons: this one breaks off inside an attribute and is not
    // well-formed, while the backup is proper XML with a foreign root.
    write (settingsFile(), "<SelvaranSettings metronomeMode=\"2\" recentPresets=");
    write (backupFile(), "<OtherProgram/>");

    const SettingsStore store;
    EXPECT_EQ (store.getMetronomeMode(), 0);

    // Looked up once and used again after the saves, so that the later checks read these same
    // files and not newer copies.
    const auto keptMain = keptCopies ("settings"), keptBackup = keptCopies ("settings-backup");
    ASSERT_EQ (keptMain.size(), 1);
    ASSERT_EQ (keptBackup.size(), 1);
    EXPECT_TRUE (isKeptName ("settings", keptMain[0].getFileName())) << keptMain[0].getFileName();
    EXPECT_TRUE (isKeptName ("settings-backup", keptBackup[0].getFileName())) << keptBackup[0].getFileName();

    EXPECT_EQ (takeSettingsNotReadNotice(),
               "The settings file could not be read and was kept as " + keptMain[0].getFileName()
               + ". Its backup could not be read either and was kept as " + keptBackup[0].getFileName()
               + ". " + BuildNames::applicationName + " started with default settings.");
    // Taking the notice removes it: a second call in the same run has nothing to show.
    EXPECT_EQ (takeSettingsNotReadNotice(), "");

    // The next saves write new files and leave the kept ones as they were;
    // the next start reads the new file and has nothing to tell.
    SettingsStore().setMetronomeMode (1);
    // Each of these temporary stores loads, saves and goes. This one has to carry over the mode
    // that the one before it wrote, or the check of mode 1 below would fail.
    SettingsStore().setDebugLoggingEnabled (true);
    EXPECT_EQ (keptMain[0].loadFileAsString(), "<SelvaranSettings metronomeMode=\"2\" recentPresets=");
    EXPECT_EQ (keptBackup[0].loadFileAsString(), "<OtherProgram/>");
    EXPECT_EQ (SettingsStore().getMetronomeMode(), 1);
    // Still one copy of each: the files written since were readable, so the later loads set
    // nothing more aside.
    EXPECT_EQ (keptCopies ("settings").size(), 1);
    EXPECT_EQ (keptCopies ("settings-backup").size(), 1);
    EXPECT_EQ (takeSettingsNotReadNotice(), "");
}

TEST_F (SettingsStoreTest, AnUnreadableFileIsKeptEvenWhenTheBackupStandsIn)
{
    // Clears what earlier tests left, so that the empty notice expected at the end is the result
    // of this test.
    takeSettingsNotReadNotice();
    write (settingsFile(), "not xml");
    write (backupFile(), goodBackup);

    // A setter reads the file too: it must not write over it unkept.
    SettingsStore().setMidiDevice ("USB Keys");

    // One copy, not two: loading has already put a usable file in place by the time the setter
    // reads it again.
    const auto kept = keptCopies ("settings");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), "not xml");
    EXPECT_TRUE (keptCopies ("settings-backup").isEmpty());
    EXPECT_TRUE (SettingsReadNotes::takeReadFromBackupNote().contains ("kept as " + kept[0].getFileName()));

    // Both values in one store show that the setter added the device to the recovered settings.
    // Had it started from the defaults, the mode would be 0.
    const SettingsStore store;
    EXPECT_EQ (store.getMetronomeMode(), 1);
    EXPECT_EQ (store.getMidiDevice(), "USB Keys");
    // The settings were not lost, so the message about default settings must not appear.
    EXPECT_EQ (takeSettingsNotReadNotice(), "");
}

TEST_F (SettingsStoreTest, OnlyTheFiveNewestKeptFilesStay)
{
    // There is no backup, so each load moves the damaged file away and leaves its place empty for
    // the next round. The rounds follow each other quickly, and the copies still need names of
    // their own, or one would replace another.
    for (int i = 1; i <= 6; ++i)
    {
        write (settingsFile(), "damaged " + juce::String (i));
        const SettingsStore store;
    }

    // Takes the notice that these loads left behind, so that it does not show up in a later test.
    takeSettingsNotReadNotice();
    const auto kept = keptCopies ("settings");
    ASSERT_EQ (kept.size(), 5);

    juce::StringArray texts;
    for (const auto& file : kept)
        texts.add (file.loadFileAsString());
    // Ordered by content, so the comparison does not depend on how the names of the copies sort.
    texts.sort (false);
    // Six files were damaged and five copies stay: the first one written, "damaged 1", has been
    // removed.
    EXPECT_EQ (texts, juce::StringArray ({ "damaged 2", "damaged 3", "damaged 4", "damaged 5", "damaged 6" }));
}

TEST_F (SettingsStoreTest, SetterWritesTheFileAndAnIdenticalBackupInTheFrameworkFormat)
{
    // Starts without any file, so the first setter below has to create the settings file as well
    // as its backup.
    SettingsStore store;
    store.setMetronomeMode (2);
    store.setDebugLoggingEnabled (true);

    ASSERT_TRUE (settingsFile().existsAsFile());
    // After a successful save the backup is a copy of the new file, not of the one before it.
    EXPECT_EQ (settingsBytesOf (settingsFile()), settingsBytesOf (backupFile()));

    const auto text = settingsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<SelvaranSettings "));
    // With each "\r\n" pair taken out, a line feed that is left would be one without its carriage
    // return, so the file uses a single kind of line ending.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    auto document = savedDocument();
    ASSERT_NE (document, nullptr);
    // Read as text on purpose: a flag is stored as "1" or "0", and a numeric or boolean getter
    // would also accept other spellings.
    EXPECT_EQ (document->getStringAttribute ("metronomeMode"), "2");
    EXPECT_EQ (document->getStringAttribute ("debugLoggingEnabled"), "1");

    // Switching the flag off stores "0" instead of removing the attribute.
    store.setDebugLoggingEnabled (false);
    EXPECT_EQ (savedDocument()->getStringAttribute ("debugLoggingEnabled"), "0");

    // No temporary files are left beside the two.
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (SettingsStoreTest, DeletedFileStartsWithDefaultsAndKeepsTheBackupUntilTheNextSetter)
{
    // Writes mode 2 into both files, which gives the backup a value that differs from the default.
    SettingsStore().setMetronomeMode (2);
    ASSERT_TRUE (settingsFile().deleteFile());
    const auto backupBefore = settingsBytesOf (backupFile());

    SettingsStore store;
    // A deleted file is taken as a wish to start again: the mode is 0 although the backup still
    // holds 2, and the backup is not touched by loading.
    EXPECT_EQ (store.getMetronomeMode(), 0);
    EXPECT_EQ (settingsBytesOf (backupFile()), backupBefore);

    // The save starts from the defaults and refreshes the backup too, so from here on the old mode
    // 2 is in neither file.
    store.setPointerControlPointSize (7);
    EXPECT_EQ (settingsBytesOf (settingsFile()), settingsBytesOf (backupFile()));
    EXPECT_FALSE (savedDocument()->hasAttribute ("metronomeMode"));
}

TEST_F (SettingsStoreTest, FailedReplaceLeavesBothFilesAsTheyWere)
{
    // A successful save first, so that there is a good backup which the failing one could damage.
    SettingsStore().setMetronomeMode (2);
    const auto backupBefore = settingsBytesOf (backupFile());

    // A folder in the way of the settings file makes the rename fail, also
    // for a test run as root.
    ASSERT_TRUE (settingsFile().deleteFile());
    // Creating the file also creates its parent, which makes "settings.xml" a folder with
    // something in it. A file cannot be renamed over a folder, and the system reports EISDIR for
    // that.
    ASSERT_TRUE (settingsFile().getChildFile ("blocker").create());

    SettingsStore store;
    store.setMetronomeMode (1);

    // The text of the system's own error is passed through to the caller unchanged.
    EXPECT_EQ (store.getLastWriteResult().getErrorMessage(), juce::String (std::strerror (EISDIR)));
    // The backup may be refreshed only after the settings file was replaced. Otherwise a failed
    // save would overwrite the last good copy, here the one with mode 2.
    EXPECT_EQ (settingsBytesOf (backupFile()), backupBefore);
    EXPECT_EQ (store.getMetronomeMode(), 1);   // kept in memory until the store goes
    // Only files are listed, so the folder called "settings.xml" does not appear. A temporary left
    // by the failed save would.
    EXPECT_EQ (filesBeside (settingsFile()), juce::StringArray ("settings-backup.xml"));
    // Takes the notice of the failed save, so that it is not still pending when another test in
    // this process looks.
    SaveProblems::takePendingNotices();
}

// A full disk: every failed write is logged with its reason and reaches its
// caller; the user is told once per run, whatever the number of writes.
TEST_F (SettingsStoreTest, AFailedWriteIsLoggedEachTimeAndToldOnce)
{
    // A file of some kilobytes, and a limit that stops its writes but not
    // the log's short lines.
    SettingsStore().setMidiDevice (juce::String::repeatedString ("x", 4000));
    // Saved by a new store, so both files now hold the long device name and mode 2. This is the
    // state that must outlive the failed writes.
    SettingsStore().setMetronomeMode (2);
    const auto settingsBefore = settingsBytesOf (settingsFile());
    const auto backupBefore = settingsBytesOf (backupFile());
    // The name alone has 4000 characters, so half the file is still more than 2000 bytes: too
    // little for the whole document, enough for a few log lines.
    const auto limitBytes = (rlim_t) settingsBefore.getSize() / 2;
    const juce::String fileTooLarge (std::strerror (EFBIG));
    // Logging is a switch for the whole process. Its state is remembered here and put back at the
    // end of the test.
    const auto wasLogging = isDebugLogEnabled();
    setDebugLogEnabled (true);
    // The counts below are of exact numbers of lines, so lines from earlier writes have to go
    // first.
    clearDebugLog();

    // Filled under the limit and compared after it, because the limit holds for the whole process,
    // including a file the test report may be written to.
    juce::StringArray reasons;

    {
        // Writes stop short as on a full disk; holds for root too.
        const TestHelpers::ScopedFileSizeLimit limit (limitBytes);
        // Loading works under the limit, since the limit affects writes and not reads. The three
        // writes that follow come from two setters and a direct save.
        SettingsStore store;
        store.setMetronomeMode (1);
        // The result has to be read after each call, as it describes the last write only.
        reasons.add (store.getLastWriteResult().getErrorMessage());
        store.addRecentPreset (presets().getChildFile ("Song.xml").getFullPathName());
        reasons.add (store.getLastWriteResult().getErrorMessage());
        reasons.add (store.saveSettings().getErrorMessage());
    }

    EXPECT_EQ (reasons, juce::StringArray (fileTooLarge, fileTooLarge, fileTooLarge));
    // Both files are as before: the new content stops short in another file and does not reach
    // these two.
    EXPECT_EQ (settingsBytesOf (settingsFile()), settingsBefore);
    EXPECT_EQ (settingsBytesOf (backupFile()), backupBefore);

    // The two files are there, and the partly written one has been removed.
    EXPECT_EQ (filesBeside (settingsFile()), juce::StringArray ("settings-backup.xml", "settings.xml"));

    // Three writes give three equal lines, each with the file and the reason.
    const auto line = "[Settings] write failed | file=" + settingsFile().getFullPathName() + " | reason=" + fileTooLarge;
    EXPECT_EQ (TestHelpers::debugLogTexts ("[Settings] write failed"), juce::StringArray (line, line, line));

    // The same three failures give a single notice to the user.
    const auto notices = SaveProblems::takePendingNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].title, "Settings Not Saved");
    EXPECT_TRUE (notices[0].text.contains (settingsFile().getFullPathName())) << notices[0].text;
    EXPECT_TRUE (notices[0].text.contains ("Reason: " + fileTooLarge)) << notices[0].text;
    EXPECT_TRUE (notices[0].text.contains ("The last good settings file is unchanged")) << notices[0].text;

    // Written again, and failing again later in the run: logged, not told.
    SettingsStore store;
    // The limit ended with its scope, so the same save now goes through and changes the mode on
    // disk from 2 to 1.
    store.setMetronomeMode (1);
    EXPECT_TRUE (store.getLastWriteResult().wasOk());
    EXPECT_EQ (SettingsStore().getMetronomeMode(), 1);

    {
        // The same limit again: the document still contains the long name and so is still too
        // large for it.
        const TestHelpers::ScopedFileSizeLimit limit (limitBytes);
        store.setMetronomeMode (2);
    }

    EXPECT_TRUE (store.getLastWriteResult().failed());
    // Three lines from the first round and one from this failure.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[Settings] write failed").size(), 4);
    // The successful save in between does not make the notice due again.
    EXPECT_TRUE (SaveProblems::takePendingNotices().empty());
    setDebugLogEnabled (wasLogging);
}

//==============================================================================
TEST_F (SettingsStoreTest, EmptyStoreGivesTheDefaults)
{
    // No file exists, so each getter has to answer with its own default. The expected values are
    // written out as literals, and changing a default means changing it here too.
    const SettingsStore store;

    EXPECT_FALSE (store.getDebugLoggingEnabled());
    EXPECT_FALSE (store.getAdvancedDebugLoggingEnabled());
    EXPECT_TRUE (store.getClearDebugLogOnStartup());
    EXPECT_EQ (store.getWindowX(), -1);
    EXPECT_EQ (store.getWindowY(), -1);
    EXPECT_EQ (store.getRoutingWindowWidth(), 850);
    EXPECT_EQ (store.getRoutingWindowHeight(), 600);
    EXPECT_EQ (store.getLastPresetPath(), "");
    EXPECT_EQ (store.getMidiDevice(), "");
    EXPECT_EQ (store.getStandaloneMidiOutputDeviceIdentifier(), "");
    EXPECT_FALSE (store.getStandaloneSendGeneratedMidiToOutput());
    EXPECT_FALSE (store.getStandaloneMidiThruEnabled());
    EXPECT_EQ (store.getAudioDevice(), "");
    EXPECT_EQ (store.getAudioDeviceState(), "");
    EXPECT_DOUBLE_EQ (store.getDefaultTempoBpm(), 120.0);
    EXPECT_EQ (store.getMetronomeMode(), 0);
    EXPECT_EQ (store.getRecordingCountInMode(), 0);
    EXPECT_FALSE (store.getMidiRecordingModeSelected());
    EXPECT_TRUE (store.getRecordExternalMidiNotes());
    EXPECT_TRUE (store.getRecordExternalMidiControllers());
    EXPECT_FALSE (store.getRecordHostedMidiOutput());
    EXPECT_FALSE (store.getAutoSaveAfterPluginRepair());
    EXPECT_EQ (store.getMidiAutoAssignMode(), "firstTabOnly");

    // The defaults for the controller numbers differ from one another, so a getter that reads
    // another one's setting would be noticed here.
    EXPECT_EQ (store.getPointerControlXccNumber(), 24);
    EXPECT_EQ (store.getPointerControlYccNumber(), 25);
    EXPECT_EQ (store.getPointerControlAdjustCcNumber(), 26);
    EXPECT_EQ (store.getPointerControlTabCcNumber(), 27);
    EXPECT_EQ (store.getPointerControlTabSwitchCooldownMs(), 150);
    EXPECT_EQ (store.getPointerControlLeftMouseCcNumber(), 52);
    EXPECT_EQ (store.getPointerControlMiddleMouseCcNumber(), 53);
    EXPECT_EQ (store.getPointerControlRightMouseCcNumber(), 54);
    EXPECT_EQ (store.getPointerControlCursorUpKeyCcNumber(), 55);
    EXPECT_EQ (store.getPointerControlCursorDownKeyCcNumber(), 56);
    EXPECT_EQ (store.getPointerControlEnterKeyCcNumber(), 57);
    EXPECT_EQ (store.getPointerControlToleranceCcNumber(), 22);
    EXPECT_EQ (store.getPointerControlSensitivityCcNumber(), 23);
    EXPECT_FLOAT_EQ (store.getPointerControlXSnapWeight(), 1.0f);
    EXPECT_FLOAT_EQ (store.getPointerControlYSnapWeight(), 0.2f);
    EXPECT_EQ (store.getPointerControlOverlayTransparency(), 30);
    EXPECT_TRUE (store.getPointerControlShowCrosshair());
    EXPECT_EQ (store.getPointerControlPointSize(), 4);
    EXPECT_EQ (store.getPointerControlAdjustSensitivity(), 1);
    EXPECT_EQ (store.getPointerControlAdjustCcMode(), 1);
    EXPECT_EQ (store.getPointerControlAdjustMethod(), 1);
    EXPECT_EQ (store.getPointerControlDragReturnDelayMs(), 300);
    EXPECT_FALSE (store.getPointerControlSnapXEnabled());
    EXPECT_FALSE (store.getPointerControlSnapYEnabled());
    // The digits run alpha, red, green, blue: 0x46ffffff is white with an alpha of 0x46, which is
    // 70 of 255. The other three colours have alpha 0xff and are opaque.
    EXPECT_EQ (store.getPointerControlCrosshairColour().getARGB(), 0x46ffffffu);
    EXPECT_EQ (store.getPointerControlPointColour().getARGB(), 0xff50ff78u);
    EXPECT_EQ (store.getPointerControlPreviewColour().getARGB(), 0xffffd250u);
    EXPECT_EQ (store.getPointerControlFreeZoneColour().getARGB(), 0xffff3030u);

    EXPECT_EQ (store.getMidiMonitorWindowWidth(), 800);
    EXPECT_EQ (store.getMidiMonitorWindowHeight(), 384);
    // Eleven flags in one check: it fails as soon as one of them is on by default, without telling
    // which.
    EXPECT_FALSE (store.getMidiMonitorHideClock() || store.getMidiMonitorHideActiveSense() || store.getMidiMonitorShowNote()
                  || store.getMidiMonitorShowPitchBend() || store.getMidiMonitorShowCc() || store.getMidiMonitorShowNrpnRpn()
                  || store.getMidiMonitorShowProgramChange() || store.getMidiMonitorShowAftertouch()
                  || store.getMidiMonitorShowSysEx() || store.getMidiMonitorShowRealtime() || store.getMidiMonitorShowSystemCommon());

    // The caller's default comes back unchanged, even outside the range.
    EXPECT_EQ (store.getMidiMonitorColumnWidth (8, 145), 145);
    // 10 lies below 24, the least width that a stored value is raised to, so the limit is applied
    // to stored widths and not to the caller's default.
    EXPECT_EQ (store.getMidiMonitorColumnWidth (1, 10), 10);

    EXPECT_TRUE (store.getRecentPresets().isEmpty());
    EXPECT_TRUE (store.getEnabledMidiDevices().isEmpty());
    EXPECT_TRUE (store.getPluginScanFolders().isEmpty());

    // Loading an empty store writes nothing.
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (SettingsStoreTest, SettersApplyTheirWriteRules)
{
    // One setter call and the attribute it should leave in the file. The stored value is a double,
    // so whole numbers, decimals and colour parts fit in one table.
    struct Case
    {
        const char* what;
        std::function<void (SettingsStore&)> set;
        // The attribute can differ from the setter's name: setPointerControlAdjustCcNumber writes
        // "pointerControlAdjustCcNumberNew". Users' files depend on these names.
        const char* key;
        double stored;
    };

    // Most values are moved to the nearest limit, but a count-in of 3 becomes 0, since it is not
    // one of the modes. The tempo is rounded before it is stored: 123.456 gives 1234.56 tenths and
    // so 123.5, and 120.25 gives 1202.5 tenths, which go up to 1203 and so to 120.3. A colour is
    // split into four attributes: 0x40112233 gives alpha 0x40, red 0x11, green 0x22 and blue 0x33.
    const Case cases[] = {
        { "tempo rounded to one decimal",   [] (SettingsStore& s) { s.setDefaultTempoBpm (123.456); },  "defaultTempoBpm", 123.5 },
        { "tempo half away from zero",      [] (SettingsStore& s) { s.setDefaultTempoBpm (120.25); },   "defaultTempoBpm", 120.3 },
        { "tempo below 20",                 [] (SettingsStore& s) { s.setDefaultTempoBpm (10.0); },     "defaultTempoBpm", 20.0 },
        { "tempo above 300",                [] (SettingsStore& s) { s.setDefaultTempoBpm (1000.0); },   "defaultTempoBpm", 300.0 },
        { "metronome mode above 2",         [] (SettingsStore& s) { s.setMetronomeMode (3); },          "metronomeMode", 2 },
        { "metronome mode below 0",         [] (SettingsStore& s) { s.setMetronomeMode (-1); },         "metronomeMode", 0 },
        { "count-in 3 is no mode",          [] (SettingsStore& s) { s.setRecordingCountInMode (3); },   "recordingCountInMode", 0 },
        { "count-in 9 kept",                [] (SettingsStore& s) { s.setRecordingCountInMode (9); },   "recordingCountInMode", 9 },
        { "count-in 8 kept",                [] (SettingsStore& s) { s.setRecordingCountInMode (8); },   "recordingCountInMode", 8 },
        { "point size below 3",             [] (SettingsStore& s) { s.setPointerControlPointSize (1); }, "pointerControlPointSize", 3 },
        { "point size above 15",            [] (SettingsStore& s) { s.setPointerControlPointSize (40); }, "pointerControlPointSize", 15 },
        { "controller above 127",           [] (SettingsStore& s) { s.setPointerControlXccNumber (200); }, "pointerControlXccNumber", 127 },
        { "controller below 0",             [] (SettingsStore& s) { s.setPointerControlEnterKeyCcNumber (-5); }, "pointerControlEnterKeyCcNumber", 0 },
        { "adjust controller key",          [] (SettingsStore& s) { s.setPointerControlAdjustCcNumber (99); }, "pointerControlAdjustCcNumberNew", 99 },
        { "tab cooldown above 1000",        [] (SettingsStore& s) { s.setPointerControlTabSwitchCooldownMs (5000); }, "pointerControlTabSwitchCooldownMs", 1000 },
        { "transparency above 150",         [] (SettingsStore& s) { s.setPointerControlOverlayTransparency (151); }, "pointerControlOverlayTransparency", 150 },
        { "adjust sensitivity below 1",     [] (SettingsStore& s) { s.setPointerControlAdjustSensitivity (0); }, "pointerControlAdjustSensitivity", 1 },
        { "adjust sensitivity above 20",    [] (SettingsStore& s) { s.setPointerControlAdjustSensitivity (21); }, "pointerControlAdjustSensitivity", 20 },
        { "adjust mode above 4",            [] (SettingsStore& s) { s.setPointerControlAdjustCcMode (5); }, "pointerControlAdjustCcMode", 4 },
        { "adjust method above 2",          [] (SettingsStore& s) { s.setPointerControlAdjustMethod (3); }, "pointerControlAdjustMethod", 2 },
        { "drag return above 5000",         [] (SettingsStore& s) { s.setPointerControlDragReturnDelayMs (6000); }, "pointerControlDragReturnDelayMs", 5000 },
        { "snap weight at least 0.001",     [] (SettingsStore& s) { s.setPointerControlXSnapWeight (0.0f); }, "pointerControlXSnapWeight", 0.001 },
        { "negative snap weight",           [] (SettingsStore& s) { s.setPointerControlYSnapWeight (-3.0f); }, "pointerControlYSnapWeight", 0.001 },
        { "monitor width below 500",        [] (SettingsStore& s) { s.setMidiMonitorWindowSize (100, 5000); }, "midiMonitorWindowWidth", 500 },
        { "monitor height above 1400",      [] (SettingsStore& s) { s.setMidiMonitorWindowSize (100, 5000); }, "midiMonitorWindowHeight", 1400 },
        { "column width below 24",          [] (SettingsStore& s) { s.setMidiMonitorColumnWidths (1, 2000, 80, 80, 80, 80, 80, 80); }, "midiMonitorColumnTime", 24 },
        { "column width above 1000",        [] (SettingsStore& s) { s.setMidiMonitorColumnWidths (1, 2000, 80, 80, 80, 80, 80, 80); }, "midiMonitorColumnSource", 1000 },
        { "crosshair red",                  [] (SettingsStore& s) { s.setPointerControlCrosshairColour (juce::Colour (0x40112233u)); }, "pointerControlCrosshairColourR", 0x11 },
        { "crosshair green",                [] (SettingsStore& s) { s.setPointerControlCrosshairColour (juce::Colour (0x40112233u)); }, "pointerControlCrosshairColourG", 0x22 },
        { "crosshair blue",                 [] (SettingsStore& s) { s.setPointerControlCrosshairColour (juce::Colour (0x40112233u)); }, "pointerControlCrosshairColourB", 0x33 },
        { "crosshair alpha",                [] (SettingsStore& s) { s.setPointerControlCrosshairColour (juce::Colour (0x40112233u)); }, "pointerControlCrosshairColourA", 0x40 },
        { "point colour blue",              [] (SettingsStore& s) { s.setPointerControlPointColour (juce::Colour (0x80aabbccu)); }, "pointerControlPointColourB", 0xcc },
        { "preview colour red",             [] (SettingsStore& s) { s.setPointerControlPreviewColour (juce::Colour (0x80aabbccu)); }, "pointerControlPreviewColourR", 0xaa },
        { "free-zone alpha",                [] (SettingsStore& s) { s.setPointerControlFreeZoneColour (juce::Colour (0x80aabbccu)); }, "pointerControlFreeZoneColourA", 0x80 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An empty folder for each case, so the attribute checked below was written by this case's
        // setter and not by an earlier one.
        TestHelpers::ScopedModuleFolder caseFolder;
        SettingsStore store;
        c.set (store);

        auto document = juce::XmlDocument::parse (getSettingsFile());
        ASSERT_NE (document, nullptr);
        // Asked first because a missing attribute reads as 0, and the cases that expect 0 would
        // pass without anything having been written.
        ASSERT_TRUE (document->hasAttribute (c.key));
        // The tolerance is for the snap weights: they are floats, and 0.001 as a float is not
        // exactly the double 0.001.
        EXPECT_NEAR (document->getDoubleAttribute (c.key), c.stored, 1.0e-6);
    }
}

TEST_F (SettingsStoreTest, SettersWriteTheirValuesAsTheFileTellsThem)
{
    SettingsStore store;
    store.setDefaultTempoBpm (123.456);
    store.setDebugLoggingEnabled (true);
    store.setPointerControlPointColour (juce::Colour (0x80aabbccu));
    store.setStandaloneMidiOutputDeviceIdentifier ("  port-1  ");

    auto document = savedDocument();
    // Compared as text, to see that the rounded tempo is written as "123.5" without a tail of
    // further digits.
    EXPECT_EQ (document->getStringAttribute ("defaultTempoBpm"), "123.5");
    EXPECT_EQ (document->getStringAttribute ("debugLoggingEnabled"), "1");
    EXPECT_FALSE (document->hasAttribute ("pointerControlPointColourA"));   // the point colour is opaque
    // The alpha of 0x80 passed in is dropped and comes back as 0xff, with red, green and blue
    // unchanged.
    EXPECT_EQ (store.getPointerControlPointColour().getARGB(), 0xffaabbccu);
    // The blanks at both ends are gone before the value reaches the file.
    EXPECT_EQ (document->getStringAttribute ("standaloneMidiOutputDeviceIdentifier"), "port-1");

    // Blank text removes the attribute rather than storing an empty one, so the setting counts as
    // not made.
    store.setStandaloneMidiOutputDeviceIdentifier ("   ");
    EXPECT_FALSE (savedDocument()->hasAttribute ("standaloneMidiOutputDeviceIdentifier"));

    store.setRoutingWindowSize (900, 700);
    EXPECT_EQ (store.getRoutingWindowWidth(), 900);
    // Removes both attributes, after which the getters return their defaults again, here 600 in
    // place of the stored 700.
    store.clearRoutingWindowSize();
    EXPECT_FALSE (savedDocument()->hasAttribute ("routingWindowWidth"));
    EXPECT_FALSE (savedDocument()->hasAttribute ("routingWindowHeight"));
    EXPECT_EQ (store.getRoutingWindowHeight(), 600);

    store.setMidiRecordingSources (false, false, true);
    // Eleven flags told apart by position alone: the first, third and last are on. The checks
    // after reloading include neighbours that are off, so a list shifted by one place would be
    // noticed.
    store.setMidiMonitorFilters (true, false, true, false, false, false, false, false, false, false, true);
    // Each column gets a width of its own, 80 plus its number, so two columns that were swapped
    // would not go unseen.
    store.setMidiMonitorColumnWidths (81, 82, 83, 84, 85, 86, 87, 88);

    // A new store reads the file, so these values have been written and read back, not just kept
    // in memory.
    const SettingsStore reloaded;
    EXPECT_FALSE (reloaded.getRecordExternalMidiNotes());
    EXPECT_FALSE (reloaded.getRecordExternalMidiControllers());
    EXPECT_TRUE (reloaded.getRecordHostedMidiOutput());
    EXPECT_TRUE (reloaded.getMidiMonitorHideClock());
    EXPECT_FALSE (reloaded.getMidiMonitorHideActiveSense());
    EXPECT_TRUE (reloaded.getMidiMonitorShowNote());
    EXPECT_TRUE (reloaded.getMidiMonitorShowSystemCommon());
    EXPECT_FALSE (reloaded.getMidiMonitorShowRealtime());

    for (int column = 1; column <= 8; ++column)
        EXPECT_EQ (reloaded.getMidiMonitorColumnWidth (column, 50), 80 + column);

    // The columns are numbered from 1 to 8. A number on either side of that returns the caller's
    // default.
    EXPECT_EQ (reloaded.getMidiMonitorColumnWidth (0, 50), 50);
    EXPECT_EQ (reloaded.getMidiMonitorColumnWidth (9, 50), 50);
}

// Values typed into the file by hand do not pass through a setter, so the getters have to apply
// the ranges themselves.
TEST_F (SettingsStoreTest, GettersBringHandEditedValuesIntoRange)
{
    // The stored value is text, which allows entries that are no numbers at all. The getters'
    // results are turned into a double, a flag into 1 or 0.
    struct Case
    {
        const char* what;
        const char* key;
        const char* storedText;
        std::function<double (const SettingsStore&)> get;
        double expected;
    };

    const auto crosshair = [] (const SettingsStore& s) { return s.getPointerControlCrosshairColour(); };

    // "big" reads as 0 and is then raised to the least point size, 3. The tempo is returned as
    // stored, even above the setter's limit of 300. The crosshair's parts keep their low 8 bits,
    // so 511 gives 255, 256 gives 0 and 300 gives 44, while the other colours are clamped and 300
    // gives 255. A flag is true for a first letter such as y or T after blanks, and "2" is false
    // even where the default is true.
    const Case cases[] = {
        { "count-in 9",                  "recordingCountInMode", "9",   [] (auto& s) { return s.getRecordingCountInMode(); }, 9 },
        { "count-in 7",                  "recordingCountInMode", "7",   [] (auto& s) { return s.getRecordingCountInMode(); }, 0 },
        { "point size 40",               "pointerControlPointSize", "40", [] (auto& s) { return s.getPointerControlPointSize(); }, 15 },
        { "not a number, then the range", "pointerControlPointSize", "big", [] (auto& s) { return s.getPointerControlPointSize(); }, 3 },
        { "snap weight 0",               "pointerControlXSnapWeight", "0", [] (auto& s) { return s.getPointerControlXSnapWeight(); }, 0.001 },
        { "tempo as stored",             "defaultTempoBpm", "500.25", [] (auto& s) { return s.getDefaultTempoBpm(); }, 500.25 },
        { "metronome 7",                 "metronomeMode", "7",    [] (auto& s) { return s.getMetronomeMode(); }, 2 },
        { "controller 300",              "pointerControlTabCcNumber", "300", [] (auto& s) { return s.getPointerControlTabCcNumber(); }, 127 },
        { "monitor width 100",           "midiMonitorWindowWidth", "100", [] (auto& s) { return s.getMidiMonitorWindowWidth(); }, 500 },
        { "monitor height 99999",        "midiMonitorWindowHeight", "99999", [] (auto& s) { return s.getMidiMonitorWindowHeight(); }, 1400 },
        { "column width 5",              "midiMonitorColumnRawHex", "5", [] (auto& s) { return s.getMidiMonitorColumnWidth (8, 145); }, 24 },
        { "crosshair red: low 8 bits",   "pointerControlCrosshairColourR", "511", [=] (auto& s) { return crosshair (s).getRed(); }, 255 },
        { "crosshair green 256",         "pointerControlCrosshairColourG", "256", [=] (auto& s) { return crosshair (s).getGreen(); }, 0 },
        { "crosshair alpha 300",         "pointerControlCrosshairColourA", "300", [=] (auto& s) { return crosshair (s).getAlpha(); }, 44 },
        { "point red clamped",           "pointerControlPointColourR", "300", [] (auto& s) { return s.getPointerControlPointColour().getRed(); }, 255 },
        { "point colour stays opaque",   "pointerControlPointColourA", "10",  [] (auto& s) { return s.getPointerControlPointColour().getAlpha(); }, 255 },
        { "preview blue clamped",        "pointerControlPreviewColourB", "-4", [] (auto& s) { return s.getPointerControlPreviewColour().getBlue(); }, 0 },
        { "free-zone alpha clamped",     "pointerControlFreeZoneColourA", "-1", [] (auto& s) { return s.getPointerControlFreeZoneColour().getAlpha(); }, 0 },
        { "bool yes",                    "debugLoggingEnabled", "yes",  [] (auto& s) { return s.getDebugLoggingEnabled(); }, 1 },
        { "bool after blanks",           "debugLoggingEnabled", "  T",  [] (auto& s) { return s.getDebugLoggingEnabled(); }, 1 },
        { "bool 2",                      "clearDebugLogOnStartup", "2", [] (auto& s) { return s.getClearDebugLogOnStartup(); }, 0 },
        { "bool no",                     "pointerControlShowCrosshair", "no", [] (auto& s) { return s.getPointerControlShowCrosshair(); }, 0 },
        { "output identifier trimmed",   "standaloneMidiOutputDeviceIdentifier", " a ",
                                         [] (auto& s) { return s.getStandaloneMidiOutputDeviceIdentifier() == "a" ? 1.0 : 0.0; }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHelpers::ScopedModuleFolder caseFolder;
        // Built directly as XML, because a setter would bring the value into range before it
        // reached the file.
        juce::XmlElement root ("SelvaranSettings");
        root.setAttribute (c.key, c.storedText);
        // getSettingsFile() also creates the Settings folder, so the document has a place to be
        // written to.
        ASSERT_TRUE (root.writeTo (getSettingsFile()));

        const SettingsStore store;
        EXPECT_NEAR (c.get (store), c.expected, 1.0e-6);
    }
}

//==============================================================================
TEST_F (SettingsStoreTest, TwoStoresNeverDropEachOthersKeys)
{
    SettingsStore longLived;                    // loaded before the other store writes

    {
        SettingsStore other;
        other.setDebugLoggingEnabled (true);
        other.addRecentPreset (presets().getChildFile ("A.xml").getFullPathName());
        other.setEnabledMidiDevices ({ "dev-1" });
    }

    // This store loaded before the file existed. Writing its own memory back would lose the flag,
    // the preset and the device that the other store has saved since.
    longLived.setMetronomeMode (2);
    longLived.setPluginScanFolders ({ "/plugins" });

    SettingsStore second;
    second.setPointerControlPointSize (9);
    // The merge holds for lists too: B is put in front of the A that the other store added, and
    // does not replace it.
    longLived.addRecentPreset (presets().getChildFile ("B.xml").getFullPathName());

    const SettingsStore fresh;
    EXPECT_TRUE (fresh.getDebugLoggingEnabled());
    EXPECT_EQ (fresh.getMetronomeMode(), 2);
    EXPECT_EQ (fresh.getPointerControlPointSize(), 9);
    EXPECT_EQ (fresh.getEnabledMidiDevices(), juce::StringArray ("dev-1"));
    EXPECT_EQ (fresh.getPluginScanFolders(), juce::StringArray ("/plugins"));
    EXPECT_EQ (fresh.getRecentPresets(), juce::StringArray (presets().getChildFile ("B.xml").getFullPathName(),
                                                            presets().getChildFile ("A.xml").getFullPathName()));

    // The long-lived store reads what the others wrote once it saved again.
    EXPECT_EQ (longLived.getPointerControlPointSize(), 9);
}

//==============================================================================
TEST_F (SettingsStoreTest, RecentPresetsKeepTenNewestFirst)
{
    SettingsStore store;

    // Eleven additions, Song0 to Song10, to a list that holds ten: the first one added falls out.
    for (int i = 0; i < 11; ++i)
        store.addRecentPreset (presets().getChildFile ("Song" + juce::String (i) + ".xml").getFullPathName());

    auto recent = store.getRecentPresets();
    ASSERT_EQ (recent.size(), 10);
    // The last one added comes first, and the oldest still there, Song1, is at index 9.
    EXPECT_EQ (recent[0], presets().getChildFile ("Song10.xml").getFullPathName());
    EXPECT_EQ (recent[9], presets().getChildFile ("Song1.xml").getFullPathName());

    // A duplicate in another letter case moves to the front, once.
    store.addRecentPreset (presets().getChildFile ("SONG5.xml").getFullPathName());
    // Still ten entries, since SONG5 took the place of Song5 instead of pushing another one out.
    recent = SettingsStore().getRecentPresets();
    ASSERT_EQ (recent.size(), 10);
    EXPECT_EQ (recent[0], presets().getChildFile ("SONG5.xml").getFullPathName());
    // This comparison regards letter case, so it looks for the old spelling alone and is not
    // satisfied by the new one.
    EXPECT_FALSE (recent.contains (presets().getChildFile ("Song5.xml").getFullPathName()));
    EXPECT_EQ (recent[1], presets().getChildFile ("Song10.xml").getFullPathName());

    // Stored relative to the module folder.
    const auto document = savedDocument();
    // The element belongs to the document above, which is kept in a variable so that it outlives
    // the pointer.
    auto* list = document->getChildByName (BuildNames::recentPresetsElement);
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getChildElement (0)->getStringAttribute ("path"),
               juce::String (BuildNames::presetsFolderName) + "/SONG5.xml");
}

TEST_F (SettingsStoreTest, PresetOutsideThePresetsFolderIsRememberedInsideIt)
{
    TestHelpers::TemporaryFolder elsewhere;
    // Of a path outside the presets folder just the file name is kept, and it is then taken as a
    // file in the presets folder. No such file exists in either place, so remembering a path does
    // not require one.
    const auto outside = elsewhere.get().getChildFile ("Live Set.xml").getFullPathName();
    const auto inside = presets().getChildFile ("Live Set.xml").getFullPathName();

    SettingsStore store;
    store.addRecentPreset (outside);
    store.setLastPresetPath (outside);

    EXPECT_EQ (store.getRecentPresets(), juce::StringArray (inside));
    EXPECT_EQ (store.getLastPresetPath(), inside);
    // The file holds the path relative to the module folder, so it stays valid when that folder is
    // moved. The getter turns it back into a full path.
    EXPECT_EQ (savedDocument()->getStringAttribute (BuildNames::lastPresetPathKey),
               juce::String (BuildNames::presetsFolderName) + "/Live Set.xml");

    // A deeper file inside the presets folder keeps its sub-folder.
    const auto nested = presets().getChildFile ("Band/Encore.xml").getFullPathName();
    store.setLastPresetPath (nested);
    // Read by a new store, so the sub-folder has survived being stored and resolved again.
    EXPECT_EQ (SettingsStore().getLastPresetPath(), nested);

    // Blank text forgets the path: the attribute is removed and the getter returns an empty
    // string.
    store.setLastPresetPath ("   ");
    EXPECT_FALSE (savedDocument()->hasAttribute (BuildNames::lastPresetPathKey));
    EXPECT_EQ (store.getLastPresetPath(), "");
}

// The settings can be edited by hand, so a stored path may say anything. Resolving it has to end
// inside the presets folder or give no file.
TEST_F (SettingsStoreTest, StoredPresetPathsNeverLeaveThePresetsFolder)
{
    const auto presetsPath = presets().getFullPathName();
    const juce::String folderName = BuildNames::presetsFolderName;

    struct Case { juce::String stored, expected; };

    // A path that stays inside keeps its sub-folders, while one that leads out keeps just its last
    // part: "/../../x.xml" after the folder name ends as "x.xml" in the presets folder, and
    // "/etc/passwd" as "passwd". A "~" is an ordinary name here and not the home folder, and
    // backslashes are ordinary characters, so the Windows path is a single name. Blanks or a lone
    // "/" leave no name and give an empty File.
    const Case cases[] = {
        { folderName + "/a.xml",                 presetsPath + "/a.xml" },
        { "  " + folderName + "/a.xml  ",        presetsPath + "/a.xml" },
        { folderName + "/sub/b.xml",             presetsPath + "/sub/b.xml" },
        { folderName + "/../../x.xml",           presetsPath + "/x.xml" },
        { folderName + "/sub/../../../y.xml",    presetsPath + "/y.xml" },
        { "../Other/" + folderName + "/z.xml",   presetsPath + "/z.xml" },
        { "/etc/passwd",                         presetsPath + "/passwd" },
        { "~root/.profile",                      presetsPath + "/.profile" },
        { "~",                                   presetsPath + "/~" },
        { "C:\\Presets\\w.xml",                  presetsPath + "/C:\\Presets\\w.xml" },
        { "   ",                                 "" },
        { "/",                                   "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (resolveStoredPresetPath (c.stored).getFullPathName(), c.expected);
    }

    // The opposite direction, from a file to the text that is stored. A file outside the presets
    // folder, the folder itself and an empty File give an empty text.
    EXPECT_EQ (toStoredPresetPath (presets().getChildFile ("a.xml")), folderName + "/a.xml");
    EXPECT_EQ (toStoredPresetPath (juce::File (presetsPath + "/../a.xml")), "");
    EXPECT_EQ (toStoredPresetPath (presets()), "");
    EXPECT_EQ (toStoredPresetPath (juce::File()), "");
}

TEST_F (SettingsStoreTest, RecentListReadsHandEditedEntries)
{
    const juce::String folderName = BuildNames::presetsFolderName;
    // Five entries, of which two count. The list's name in capitals and "preset" in small letters
    // are accepted, and the blanks around the first path are trimmed. The empty path and the
    // element called Other are skipped, and the path from elsewhere resolves to the same a.xml, so
    // it is dropped as a duplicate.
    write (settingsFile(),
           "<SelvaranSettings><" + juce::String (BuildNames::recentPresetsElement).toUpperCase() + ">"
           "<preset path=\" " + folderName + "/a.xml \"/>"
           "<Preset path=\"\"/>"
           "<Other path=\"" + folderName + "/ignored.xml\"/>"
           "<Preset path=\"/elsewhere/" + folderName + "/a.xml\"/>"
           "<Preset path=\"" + folderName + "/b.xml\"/>"
           "</" + juce::String (BuildNames::recentPresetsElement).toUpperCase() + "></SelvaranSettings>");

    EXPECT_EQ (SettingsStore().getRecentPresets(),
               juce::StringArray (presets().getChildFile ("a.xml").getFullPathName(),
                                  presets().getChildFile ("b.xml").getFullPathName()));
}

TEST_F (SettingsStoreTest, RemovingMissingRecentPresetsKeepsTheExistingInOrder)
{
    SettingsStore store;

    // Added in the order c, b, a, so the list reads a, b, c with the newest first.
    for (auto name : { "c.xml", "b.xml", "a.xml" })
        store.addRecentPreset (presets().getChildFile (name).getFullPathName());

    // Just c and a exist as files, which leaves b as the one to be removed from the middle.
    ASSERT_TRUE (presets().getChildFile ("c.xml").create());
    ASSERT_TRUE (presets().getChildFile ("a.xml").create());

    store.removeMissingRecentPresets();
    EXPECT_EQ (SettingsStore().getRecentPresets(),
               juce::StringArray (presets().getChildFile ("a.xml").getFullPathName(),
                                  presets().getChildFile ("c.xml").getFullPathName()));

    // With the folder gone no entry has a file, and the list's element is removed from the
    // document instead of staying behind empty.
    presets().deleteRecursively();
    store.removeMissingRecentPresets();
    EXPECT_EQ (savedDocument()->getChildByName (BuildNames::recentPresetsElement), nullptr);

    // Puts an entry into the list again, so that clearing has something to remove.
    store.addRecentPreset (presets().getChildFile ("d.xml").getFullPathName());
    store.clearRecentPresets();
    EXPECT_TRUE (SettingsStore().getRecentPresets().isEmpty());
}

TEST_F (SettingsStoreTest, PresetWithoutAFileNameIsNotRemembered)
{
    SettingsStore store;
    // Neither text has a file name in it, so there is nothing to remember and nothing is saved. A
    // save would have created the settings file.
    store.addRecentPreset ("");
    store.addRecentPreset ("/");
    EXPECT_FALSE (settingsFile().exists());
}

//==============================================================================
TEST_F (SettingsStoreTest, DeviceAndFolderListsTrimSkipAndDeduplicate)
{
    SettingsStore store;
    // " in-1 " is trimmed before it is compared, so the last entry is its duplicate. The first of
    // the two keeps its place, and the blank entries are left out.
    store.setEnabledMidiDevices ({ " in-1 ", "", "in-2", "   ", "in-1" });
    EXPECT_EQ (SettingsStore().getEnabledMidiDevices(), juce::StringArray ("in-1", "in-2"));

    // Adding regards letter case: "/a" and "/A" are two folders and both stay. The later "/a" is
    // already there and is not added again.
    store.setPluginScanFolders ({ "/a", "/A" });
    store.addPluginScanFolder ("  /b ");
    store.addPluginScanFolder ("/a");
    EXPECT_EQ (SettingsStore().getPluginScanFolders(), juce::StringArray ("/a", "/A", "/b"));

    // Removing ignores letter case, unlike adding: the one call for "/A", trimmed first, takes out
    // "/a" as well and leaves "/b".
    store.removePluginScanFolder (" /A ");
    EXPECT_EQ (SettingsStore().getPluginScanFolders(), juce::StringArray ("/b"));

    // A list is rewritten as the root's last child.
    store.setMetronomeMode (1);
    // The device list was written before the folder list. Setting it again takes the old element
    // out and appends a new one, so it comes last and there are still two lists.
    store.setEnabledMidiDevices ({ "in-3" });
    EXPECT_EQ (savedDocument()->getChildElement (savedDocument()->getNumChildElements() - 1)->getTagName(), "EnabledMidiDevices");
    EXPECT_EQ (savedDocument()->getNumChildElements(), 2);

    const auto before = settingsBytesOf (settingsFile());
    // A blank folder is not added, so the bytes of the file stay the same.
    store.addPluginScanFolder ("   ");
    EXPECT_EQ (settingsBytesOf (settingsFile()), before);
}

//==============================================================================
TEST_F (SettingsStoreTest, ModuleRelativePathsAndMovedFiles)
{
    const auto module = getModuleFolder();

    EXPECT_EQ (makeModuleRelativePath (module.getChildFile ("Plugins/A.vst3")), "Plugins/A.vst3");
    // A file beside the module folder can be stored as a relative path too, with a step up at its
    // start.
    EXPECT_EQ (makeModuleRelativePath (module.getSiblingFile ("Shared").getChildFile ("B.so")), "../Shared/B.so");
    EXPECT_EQ (makeModuleRelativePath (juce::File()), "");

    EXPECT_EQ (resolveModuleRelativePath (""), juce::File());
    // An absolute path is returned as it is. The relative ones below are joined to the module
    // folder with their ".." steps resolved, and "~" is taken as the name of a folder there, not
    // as the user's home.
    EXPECT_EQ (resolveModuleRelativePath ("/usr/lib/vst3/Z.vst3"), juce::File ("/usr/lib/vst3/Z.vst3"));
    EXPECT_EQ (resolveModuleRelativePath ("a/../b.so"), module.getChildFile ("b.so"));
    EXPECT_EQ (resolveModuleRelativePath ("~/c.so"), juce::File (module.getFullPathName() + "/~/c.so"));

    const auto relativeTarget = module.getChildFile ("Plugins/A.vst3");
    ASSERT_TRUE (relativeTarget.createDirectory());             // a bundle folder
    // This sub-folder makes the folder count as a plug-in bundle. The folder "Plugins" above it
    // has none and is refused in the last of the lookups below.
    ASSERT_TRUE (relativeTarget.getChildFile ("Contents").createDirectory());
    TestHelpers::TemporaryFolder elsewhere;
    const auto absoluteTarget = elsewhere.get().getChildFile ("A.so");
    ASSERT_TRUE (absoluteTarget.create());

    // Both targets exist here, and the relative one wins over the absolute one. The absolute path
    // is used when the relative one is empty or leads to nothing, as the next two checks show.
    EXPECT_EQ (locateMovedFile (absoluteTarget.getFullPathName(), "Plugins/A.vst3", ""), relativeTarget);
    EXPECT_EQ (locateMovedFile (absoluteTarget.getFullPathName(), "Plugins/Gone.vst3", ""), absoluteTarget);
    EXPECT_EQ (locateMovedFile (absoluteTarget.getFullPathName(), "", ""), absoluteTarget);
    // The path without its drive letter does not help to find a file: the module folder has a
    // Plugins/A.vst3, and the result is empty all the same.
    EXPECT_EQ (locateMovedFile ("/nowhere/A.so", "Plugins/Gone.vst3", "\\Plugins\\A.vst3"), juce::File());
    EXPECT_EQ (locateMovedFile ("C:\\Plugins\\A.vst3", "", "\\Plugins\\A.vst3"), juce::File());
    EXPECT_EQ (locateMovedFile ("", "Plugins", ""), juce::File());   // a plain folder is no plug-in

    struct Case { const char* text; const char* expected; };
    // The letter and colon go, with either kind of slash or none after them: "C:x" becomes "x".
    // "C:" alone stays as it is, and so does a path without a drive letter.
    const Case drives[] = {
        { "C:\\Plugins\\A.vst3", "\\Plugins\\A.vst3" },
        { "d:/x", "/x" },
        { "C:", "C:" },
        { "C:x", "x" },
        { "/usr/lib", "/usr/lib" },
        { "", "" },
    };

    for (const auto& c : drives)
        EXPECT_EQ (stripDriveLetter (c.text), juce::String (c.expected)) << c.text;
}

TEST_F (SettingsStoreTest, FoldersAreCreatedWhenAskedFor)
{
    // Has to come before the next line, because asking for the settings file is what creates its
    // folder.
    ASSERT_FALSE (folder.get().getChildFile ("Settings").exists());
    EXPECT_EQ (getSettingsFile(), folder.get().getChildFile ("Settings/settings.xml"));
    EXPECT_TRUE (folder.get().getChildFile ("Settings").isDirectory());

    // Asking for the presets folder creates it in the same way. The expected path is put together
    // without that call.
    EXPECT_EQ (getPresetsFolder(), presets());
    EXPECT_TRUE (presets().isDirectory());
}

// Runs without the fixture, since a redirected module folder would hide the real location that is
// being checked here.
TEST (ModuleLocation, MainProgramAndSharedObjectsAreTold)
{
    char resolved[PATH_MAX];
    // The link in /proc leads to the running program. Resolving it gives the real path, in a
    // buffer of the size that realpath() requires.
    ASSERT_NE (realpath ("/proc/self/exe", resolved), nullptr);

    // The engine is linked into the test program, as into the standalone one.
    EXPECT_EQ (ModuleLocation::getModuleFile(), juce::File (resolved));

    // Code of a loaded library belongs to the library's file, as the
    // plug-in's code belongs to its shared object.
    auto* library = dlopen ("libm.so.6", RTLD_NOW);
    // A null pointer would make the symbol lookup below search for something other than this
    // library, so the test stops here if loading failed.
    ASSERT_NE (library, nullptr);
    // An address inside the library is enough to find the file it was loaded from. It has to be
    // looked up while the library is still loaded, so before dlclose().
    const auto libraryFile = ModuleLocation::getModuleFileContaining (dlsym (library, "cos"));
    // Just the start of the name is compared, because the library's name may be a link to a file
    // with a longer one.
    EXPECT_TRUE (libraryFile.getFileName().startsWith ("libm")) << libraryFile.getFullPathName();
    EXPECT_TRUE (libraryFile.existsAsFile());
    dlclose (library);

    // An empty File switches the redirection off, which makes the folder of the running program
    // the module folder. The previous value is put back below, so other tests are not affected.
    const auto previous = ModuleLocation::setModuleFolderForTesting ({});
    EXPECT_EQ (ModuleLocation::getModuleFolder(), juce::File (resolved).getParentDirectory());
    ModuleLocation::setModuleFolderForTesting (previous);
}

//==============================================================================
TEST_F (SettingsStoreTest, BuildNamesAreThoseOfThisBuild)
{
   #if SVI_NAMES_32
    // The same index means the same kind of name in both arrays: program, audio state key, last
    // preset key, recent list, presets folder, log. In the other branch the two arrays change
    // places, so the checks below serve both builds.
    const char* own[]   = { "SelvaranInterface32", "audioDeviceState32", "lastPresetPath32", "recentPresets32", "Presets32", "debug32.log" };
    const char* other[] = { "SelvaranInterface",   "audioDeviceState",   "lastPresetPath",   "recentPresets",   "Presets",   "debug.log" };
   #else
    const char* own[]   = { "SelvaranInterface",   "audioDeviceState",   "lastPresetPath",   "recentPresets",   "Presets",   "debug.log" };
    const char* other[] = { "SelvaranInterface32", "audioDeviceState32", "lastPresetPath32", "recentPresets32", "Presets32", "debug32.log" };
   #endif

    EXPECT_STREQ (BuildNames::applicationName, own[0]);
    EXPECT_STREQ (BuildNames::audioDeviceStateKey, own[1]);
    EXPECT_STREQ (BuildNames::lastPresetPathKey, own[2]);
    EXPECT_STREQ (BuildNames::recentPresetsElement, own[3]);
    EXPECT_EQ (getPresetsFolder().getFileName(), own[4]);
    EXPECT_EQ (getDebugLogFile().getFileName(), own[5]);

    // One "settings.xml" serves both builds: each reads and writes its own keys
    // and leaves the other build's alone.
    write (settingsFile(),
           juce::String ("<SelvaranSettings ") + other[1] + "=\"theirs\" " + other[2] + "=\"" + other[4] + "/t.xml\">"
           "<" + other[3] + "><Preset path=\"" + other[4] + "/t.xml\"/></" + other[3] + "></SelvaranSettings>");

    SettingsStore store;
    // The file holds a state, a path and a list, but under the other build's names, so this build
    // has to see none of them.
    EXPECT_EQ (store.getAudioDeviceState(), "");
    EXPECT_EQ (store.getLastPresetPath(), "");
    EXPECT_TRUE (store.getRecentPresets().isEmpty());

    // The state is itself XML and is stored inside an attribute, so its angle brackets have to be
    // escaped on writing and restored on reading. The check below expects the same text back.
    store.setAudioDeviceState ("<StandaloneProperties/>");
    store.setLastPresetPath (presets().getChildFile ("m.xml").getFullPathName());
    store.addRecentPreset (presets().getChildFile ("m.xml").getFullPathName());

    auto document = savedDocument();
    EXPECT_EQ (document->getStringAttribute (own[1]), "<StandaloneProperties/>");
    EXPECT_EQ (document->getStringAttribute (own[2]), juce::String (own[4]) + "/m.xml");
    ASSERT_NE (document->getChildByName (own[3]), nullptr);
    EXPECT_EQ (document->getChildByName (own[3])->getChildElement (0)->getStringAttribute ("path"), juce::String (own[4]) + "/m.xml");

    // Three saves have passed since the file was written, and each of them has to carry over the
    // attributes and the list it does not know.
    EXPECT_EQ (document->getStringAttribute (other[1]), "theirs");
    EXPECT_EQ (document->getStringAttribute (other[2]), juce::String (other[4]) + "/t.xml");
    EXPECT_NE (document->getChildByName (other[3]), nullptr);
    // The other build's preset paths are left as text: keeping them must not create the folder
    // they name.
    EXPECT_FALSE (folder.get().getChildFile (other[4]).exists());
}
