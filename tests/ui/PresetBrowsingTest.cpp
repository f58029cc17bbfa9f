// Finding presets and keeping copies of them: the Presets menu built from a
// real folder tree (links, loops and depth included), the preset dropdown,
// Open Presets Folder and the backup ZIP read back with the framework's
// reader. Prompts and notices are scripted; folders are real.

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/FakeXdgOpen.h"
#include "support/FifoTrap.h"
#include "support/RecordingDesktopOpener.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestHelpers.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    // Shares one real presets folder and one editor view between its helpers. Item ids passed to
    // choose() refer to the list built by the last presetsMenu() call, so a test that changes
    // files after that call is testing a stale menu on purpose.
    struct BrowsingFixture : TestHelpers::EditorFixture
    {
        using EditorFixture::EditorFixture;

        // Taken from the fixture on each call, so the helpers below build all their paths from the
        // same folder the editor browses.
        juce::File presets() const { return getPresetsFolder(); }

        // The Presets menu as it opens, and an item of the menu bar chosen.
        juce::PopupMenu presetsMenu() { return view().getMenuForIndex (1, "Presets"); }
        // The menu index is passed as 0 even for items of the Presets menu, so the item id alone
        // has to tell the items apart.
        void choose (int menuItemId) { view().menuItemSelected (menuItemId, 0); }

        // A loadable preset file (an empty session) at a path below the presets folder.
        juce::File preset (const juce::String& relativePath)
        {
            const auto file = presets().getChildFile (relativePath);
            // Making the parent first lets a test name a path such as "Alpha/Deep/d.xml" without
            // calling folderAt() beforehand. A folder that is already there counts as success.
            EXPECT_TRUE (file.getParentDirectory().createDirectory());
            SessionState session;
            EXPECT_TRUE (PresetFile::writePresetFile (session, file));
            return file;
        }

        juce::File folderAt (const juce::String& relativePath)
        {
            const auto dir = presets().getChildFile (relativePath);
            EXPECT_TRUE (dir.createDirectory());
            return dir;
        }

        // The target is stored as given and need not exist, which is how the broken links are
        // made. A relative target is resolved from the folder that holds the link, not from the
        // presets folder: "Sub/loop" to ".." leads to the presets folder itself. The ASSERT needs
        // a void function, and its failure leaves this helper but not the calling test.
        static void link (const juce::File& at, const char* target)
        {
            ASSERT_EQ (::symlink (target, at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
        }

        // Runs the message loop for the given time, so that work posted to the message thread is
        // done before a test checks its result.
        static void pump (int milliseconds = 50)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }
    };

    // File menu items.
    constexpr int openPresetsFolderItem = 2201, presetsBackupItem = 2205;

    // The menu as text: one line per item, sub-menus indented.
    void menuText (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
    {
        // The iterator stays on one level by default; the nesting comes from the recursive call,
        // which adds two spaces of indent per level.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            // A folder line carries no id or state, so the expected texts show ids for loadable
            // files and placeholder items alone.
            if (item.subMenu != nullptr)
            {
                lines.add (indent + item.text + " >");
                menuText (*item.subMenu, lines, indent + "  ");
                continue;
            }

            auto line = indent + item.text + " [" + juce::String (item.itemID) + "]";
            if (! item.isEnabled)
                line << " disabled";
            if (item.isTicked)
                line << " ticked";
            lines.add (line);
        }
    }

    // Gives the whole menu as one string, so that a single comparison covers the order, nesting,
    // ids and state of its items.
    juce::String menuText (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;
        menuText (menu, lines);
        return lines.joinIntoString ("\n");
    }

    // Keeps the order of the list, because the position of a file in it is what ties it to a menu
    // id.
    juce::StringArray fileNames (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getFileName());
        return names;
    }

    // Goes through sub-folders and takes in folders and hidden files, so a leftover temporary file
    // shows up too. The names are sorted because a directory is read in no fixed order, and two
    // listings must compare equal when nothing has changed.
    juce::StringArray folderListing (const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (dir));
        names.sort (false);
        return names;
    }
}

//==============================================================================
TEST (PresetsMenu, ListsTheTreeSortedWithoutEmptyFoldersAndTicksTheCurrentFile)
{
    BrowsingFixture f;
    // The files are made out of order, "b" before "A" and "zeta" before "Alpha", so the sorted
    // menu cannot come from the order of creation.
    f.preset ("b.xml");
    const auto upperA = f.preset ("A.xml");
    f.preset ("zeta/z.xml");
    f.preset ("Alpha/Deep/d.xml");
    f.folderAt ("Alpha/Empty");
    f.folderAt ("empty");
    // A folder that holds nothing but an empty folder must go as well: what counts is whether a
    // preset lies anywhere below it.
    f.folderAt ("Only/Sub");
    f.presets().getChildFile ("notes.txt").replaceWithText ("not a preset");
    // What a write interrupted by a crash leaves behind.
    f.presets().getChildFile (".svi-write-0123456789abcdef.tmp").replaceWithText ("<half");
    // Sets the current file without loading it, which is enough for the tick to appear.
    f.core().getPresetFile() = upperA;

    const auto menu = f.presetsMenu();

    // Folders come before files on each level, and ids are given in reading order across the whole
    // tree, so d.xml in the deepest folder gets 30000 and the top-level files come last.
    EXPECT_EQ (menuText (menu), juce::String ("Alpha >\n"
                                              "  Deep >\n"
                                              "    d [30000]\n"
                                              "zeta >\n"
                                              "  z [30001]\n"
                                              "A [30002] ticked\n"
                                              "b [30003]"));
    // The file list follows the same order as the ids: id 30002 stands for index 2, A.xml.
    EXPECT_EQ (fileNames (f.access().presetBrowsing().getPresetMenuFiles()),
               (juce::StringArray { "d.xml", "z.xml", "A.xml", "b.xml" }));
}

TEST (PresetsMenu, AMissingFolderAndAnEmptyTreeGiveOneDisabledItem)
{
    {
        BrowsingFixture f;
        f.folderAt ("Empty/Deeper");
        EXPECT_EQ (menuText (f.presetsMenu()), "(No Presets Found) [30000] disabled");
    }
    {
        // A file where the folder should be: it cannot be made.
        BrowsingFixture f;
        // The path is kept while the folder still exists, then used to put a plain file in its
        // place.
        const auto where = f.presets();
        ASSERT_TRUE (where.deleteRecursively());
        ASSERT_TRUE (where.replaceWithText ("in the way"));
        EXPECT_EQ (menuText (f.presetsMenu()), "(Presets Folder Not Found) [30000] disabled");
        // The placeholder item uses id 30000 as a first preset would, so the list behind it has to
        // be empty as well.
        EXPECT_TRUE (f.access().presetBrowsing().getPresetMenuFiles().isEmpty());
    }
}

TEST (PresetsMenu, StopsAtDepth32)
{
    BrowsingFixture f;
    juce::String path;

    // Each round goes one folder deeper and leaves one preset there: "L1/p1.xml", then
    // "L1/L2/p2.xml", down to p33.xml in the 33rd folder.
    for (int level = 1; level <= 33; ++level)
    {
        path << "L" << level << "/";
        f.preset (path + "p" + juce::String (level) + ".xml");
    }

    // The text of the menu is not needed here; building it is what fills the file list read next.
    f.presetsMenu();
    const auto names = fileNames (f.access().presetBrowsing().getPresetMenuFiles());

    // With one preset per level, the number of names equals the number of levels visited. The
    // presets folder itself is not counted, so the 32nd folder below it is still listed and the
    // 33rd is not.
    EXPECT_EQ (names.size(), 32);
    EXPECT_TRUE (names.contains ("p32.xml"));
    EXPECT_FALSE (names.contains ("p33.xml"));
}

TEST (PresetsMenu, AFolderReachedThroughLinksIsListedOnce)
{
    struct Case { const char* link; bool absoluteTarget; const char* target; };

    for (const auto c : { Case { "Sub/loop", false, ".." },  // back to the root
                          Case { "ZLink", false, "Sub" },    // the same folder again
                          Case { "Sub/self", true, "Sub" } })
    {
        BrowsingFixture f;
        f.preset ("Sub/x.xml");
        // A relative target goes into the link unchanged. The absolute case writes the full path
        // of "Sub" into a link inside "Sub", so that the folder contains itself.
        const auto target = c.absoluteTarget ? f.presets().getChildFile (c.target).getFullPathName() : juce::String (c.target);
        BrowsingFixture::link (f.presets().getChildFile (c.link), target.toRawUTF8());

        // The three cases must give the same text. "ZLink" sorts after "Sub", so the real folder
        // is met first and the link is what gets dropped.
        EXPECT_EQ (menuText (f.presetsMenu()), juce::String ("Sub >\n  x [30000]")) << c.link;
    }
}

// A link to the presets folder's parent (or above) would list the settings
// files beside it; such a link is not followed, in the menu or the backup,
// while a link to a folder elsewhere still is.
TEST (PresetsMenu, ALinkToAFolderHoldingThePresetsIsNotFollowed)
{
    // The target is null when absoluteParent is set, because that path is known only once the
    // fixture has made its folder.
    struct Case { const char* link; const char* target; bool absoluteParent; };

    for (const auto& c : { Case { "up", "..", false }, Case { "Sub/up", "../..", false },
                           Case { "Parent", nullptr, true } })
    {
        SCOPED_TRACE (c.link);
        BrowsingFixture f;
        f.preset ("Sub/x.xml");
        const auto parent = f.presets().getParentDirectory();
        // These two XML files lie outside the presets folder, one directly in its parent and one
        // in a folder beside it. If a link to the parent were followed, they would turn up in the
        // menu and the ZIP.
        ASSERT_TRUE (parent.getChildFile ("Settings/Beside.xml").replaceWithText ("<not a preset/>"));
        ASSERT_TRUE (parent.getChildFile ("Stray.xml").replaceWithText ("<not a preset/>"));

        TestHelpers::TemporaryFolder elsewhere;
        SessionState session;
        ASSERT_TRUE (PresetFile::writePresetFile (session, elsewhere.get().getChildFile ("Shared.xml")));
        // The counterpart to the refused link: this one also leaves the presets folder, but its
        // target does not contain that folder, so its preset has to be listed.
        BrowsingFixture::link (f.presets().getChildFile ("Linked"), elsewhere.get().getFullPathName().toRawUTF8());

        // Reads c.target only when absoluteParent is false, so the null of the third case never
        // becomes a string.
        const auto target = c.absoluteParent ? parent.getFullPathName() : juce::String (c.target);
        BrowsingFixture::link (f.presets().getChildFile (c.link), target.toRawUTF8());

        EXPECT_EQ (menuText (f.presetsMenu()), juce::String ("Linked >\n  Shared [30000]\nSub >\n  x [30001]"));

        f.choose (presetsBackupItem);
        const auto zips = f.presets().findChildFiles (juce::File::findFiles, false, "*.zip");
        ASSERT_EQ (zips.size(), 1);
        juce::ZipFile reader (zips.getFirst());
        juce::StringArray entries;
        for (int i = 0; i < reader.getNumEntries(); ++i)
            entries.add (reader.getEntry (i)->filename);
        entries.sort (false);
        // A preset reached through a link is stored under the name of the link, not under the real
        // path of its folder.
        EXPECT_EQ (entries.joinIntoString (", "), "Linked/Shared.xml, Sub/x.xml");
    }
}

// A FIFO would hold the load that picks it, and the message thread with it;
// a broken link loads nothing. Neither is listed, and each is logged once.
TEST (PresetsMenu, WhatIsNoRegularFileIsLeftOutAndLoggedOnce)
{
    BrowsingFixture f;
    const auto good = f.preset ("Good.xml");
    // Gone.xml is never made, so the link has a preset's name but nothing behind it.
    BrowsingFixture::link (f.presets().getChildFile ("Broken.xml"), "Gone.xml");
    TestHelpers::FifoTrap fifo (f.presets().getChildFile ("Fifo.xml"));
    ASSERT_TRUE (fifo.wasMade());
    // Drops what the log holds so far, so the comparison at the end sees messages from this test's
    // menus alone.
    clearDebugLog();

    // Opening a FIFO for reading waits until something opens it for writing. The menu and both
    // choices therefore run under a limit of one second instead of being called directly.
    EXPECT_TRUE (fifo.returnsWithin (1000, [&]
    {
        // The menu is built twice so that the log check below can tell once per file from once per
        // menu.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (menuText (f.presetsMenu()), juce::String ("Good [30000]"));

        // What was listed before the fix: the link, then the FIFO.
        f.choose (30001);
        // Good.xml is the one file in the list, so 30001 had nothing to load and this choice is
        // the one that sets the current file.
        f.choose (30000);
    }));

    EXPECT_EQ (f.core().getPresetFile(), good);
    EXPECT_TRUE (f.services.notices.shown.empty());
    // Broken.xml comes before Fifo.xml, in the order of their names. The reason for the link is
    // the system's message for a missing file, since its target is what is looked up.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[PresetMenu] skipped"),
               (juce::StringArray { "[PresetMenu] skipped | file=" + f.presets().getChildFile ("Broken.xml").getFullPathName()
                                        + " | reason=No such file or directory",
                                    "[PresetMenu] skipped | file=" + fifo.file().getFullPathName() + " | reason=not a regular file" }));
    EXPECT_TRUE (fifo.isStillThere());
}

TEST (PresetsMenu, AnItemLoadsTheFileItShowedAndAVanishedOneIsReported)
{
    BrowsingFixture f;
    const auto first = f.preset ("a.xml");
    const auto second = f.preset ("b.xml");
    // Built while both files exist, which fixes 30000 to a.xml and 30001 to b.xml. The menu is not
    // built again after the deletion.
    f.presetsMenu();
    ASSERT_TRUE (first.deleteFile());

    f.choose (30000);

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Preset Not Found");
    EXPECT_EQ (f.services.notices.shown[0].text, "This preset file no longer exists:\n\n" + first.getFullPathName());
    // A default File means that no preset is current: the failed choice must not leave the
    // vanished path behind.
    EXPECT_EQ (f.core().getPresetFile(), juce::File());

    // The later item still means the file it showed, not the one that moved up.
    f.choose (30001);
    EXPECT_EQ (f.core().getPresetFile(), second);

    // One id past the end of the list and one before its start: neither may load a file or show a
    // notice.
    f.choose (30002);
    f.choose (29999);
    EXPECT_EQ (f.core().getPresetFile(), second);
    EXPECT_EQ (f.services.notices.shown.size(), 1u);
}

//==============================================================================
TEST (PresetDropdown, OneEntryPerNameSortedAndEachLoadsTheFileItShowed)
{
    // The editor is made later, after the recent list has been stored and Gone.xml deleted, as if
    // the program were started with a list from earlier runs.
    BrowsingFixture f { BrowsingFixture::WithoutEditor {} };
    const auto olderSame = f.preset ("A/Same.xml");
    const auto alpha = f.preset ("alpha.xml");
    const auto zed = f.preset ("Zed.xml");
    const auto newerSame = f.preset ("B/Same.xml");
    const auto gone = f.preset ("Gone.xml");

    // Opened in that order in earlier runs.
    SettingsStore settings;
    // The last one added is the most recent, so of the two files called Same, the one in "B" wins
    // over the one in "A".
    for (const auto& file : { olderSame, alpha, gone, zed, newerSame })
        settings.addRecentPreset (file.getFullPathName());
    ASSERT_TRUE (gone.deleteFile());
    f.createEditor();

    f.view().refreshFromCore();
    auto& box = f.access().presetComboBox();

    juce::StringArray entries;
    for (int i = 0; i < box.getNumItems(); ++i)
        entries.add (juce::String (box.getItemId (i)) + " " + box.getItemText (i));
    // Id 1 is New Preset and the files start at 2. They are sorted without regard to case: a
    // case-sensitive order would put "Same" and "Zed" before "alpha".
    EXPECT_EQ (entries, (juce::StringArray { "1 New Preset", "2 alpha", "3 Same", "4 Zed" }));

    // A file of an earlier entry vanishing must not move the later ones.
    ASSERT_TRUE (alpha.deleteFile());
    // The synchronous notification runs the load before the call returns, so the result can be
    // checked without pumping messages.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.core().getPresetFile(), newerSame);
    EXPECT_TRUE (f.services.prompts.asked.empty());

    // Refreshing rebuilds the entries without alpha, so "Same" moves to 2 and "Zed" to 3. The same
    // id now loads another file, and rightly so, because the box shows it there.
    f.view().refreshFromCore();
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.core().getPresetFile(), zed);
}

TEST (PresetDropdown, NewPresetRunsOnlyWhenTheUnsavedChangesAreLetGo)
{
    struct Case { int answer; bool newPreset; };

    for (const auto c : { Case { 0, false }, Case { 2, true } }) // cancel, discard
    {
        BrowsingFixture f;
        FakePluginInstance::Options options;
        options.name = "Kept";
        // Gives the session an instance that New Preset would remove, so the check on the selected
        // instance can tell a cleared session from a kept one.
        TestHelpers::addTabWith (f.core(), std::make_unique<FakePluginInstance> (options));
        f.core().markSessionModified();
        f.view().refreshFromCore();
        // The scripted answer has to be in place before the entry is selected, since that
        // selection raises the prompt.
        f.services.prompts.answers = { c.answer };

        auto& box = f.access().presetComboBox();
        box.setSelectedId (1, juce::sendNotificationSync);
        BrowsingFixture::pump (200);

        EXPECT_EQ (f.services.prompts.asked.size(), 1u) << c.answer;
        EXPECT_EQ (f.core().getSelectedInstance() == nullptr, c.newPreset) << c.answer;
        EXPECT_EQ (f.core().isSessionModified(), ! c.newPreset) << c.answer;
        // Whatever the answer, New Preset must not stay selected: it is an action, and the box
        // goes back to showing the session.
        EXPECT_EQ (box.getSelectedId(), 0) << c.answer;
        if (! c.newPreset)
            EXPECT_EQ (box.getText(), f.core().getSessionName() + " *");
    }
}

TEST (RecentPresets, AnItemLoadsTheExistingFileAtItsPlace)
{
    BrowsingFixture f { BrowsingFixture::WithoutEditor {} };
    const auto first = f.preset ("First.xml");
    const auto missing = f.preset ("Missing.xml");
    const auto last = f.preset ("Last.xml");
    SettingsStore settings;
    // Added from oldest to newest, so the list reads First, Missing, Last. With Missing deleted,
    // the places close up: 2100 is First, 2101 is Last and 2102 stands for nothing.
    for (const auto& file : { last, missing, first })
        settings.addRecentPreset (file.getFullPathName());
    ASSERT_TRUE (missing.deleteFile());
    f.createEditor();
    f.view().getMenuForIndex (0, "File");

    // The unused place is tried first, while no preset is current, so that an unwanted load would
    // show.
    f.choose (2102);
    EXPECT_EQ (f.core().getPresetFile(), juce::File());
    f.choose (2100);
    EXPECT_EQ (f.core().getPresetFile(), first);
    f.choose (2101);
    EXPECT_EQ (f.core().getPresetFile(), last);
    EXPECT_TRUE (f.services.notices.shown.empty());
}

//==============================================================================
TEST (RecentPresets, AFifoInTheListIsNeitherShownNorLoaded)
{
    BrowsingFixture f { BrowsingFixture::WithoutEditor {} };
    const auto good = f.preset ("Good.xml");
    TestHelpers::FifoTrap fifo (f.presets().getChildFile ("Fifo.xml"));
    ASSERT_TRUE (fifo.wasMade());
    SettingsStore settings;
    // The FIFO is added last and is thus the most recent. Were it listed, it would hold the first
    // place, 2100, which is the item chosen below.
    for (const auto& file : { good, fifo.file() })
        settings.addRecentPreset (file.getFullPathName());
    clearDebugLog();
    f.createEditor();

    EXPECT_TRUE (fifo.returnsWithin (1000, [&]
    {
        f.view().getMenuForIndex (0, "File");
        f.choose (2100);
    }));

    EXPECT_EQ (f.core().getPresetFile(), good);
    const auto& dropdown = f.access().presetComboBox();
    juce::StringArray entries;
    for (int i = 0; i < dropdown.getNumItems(); ++i)
        entries.add (dropdown.getItemText (i));
    EXPECT_EQ (entries, (juce::StringArray { "New Preset", "Good" }));
    // A single line is expected, although both the File menu and the dropdown leave the file out.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[Preset] recent preset skipped"),
               juce::StringArray ("[Preset] recent preset skipped | file=" + fifo.file().getFullPathName() + " | reason=not a regular file"));
    EXPECT_TRUE (fifo.isStillThere());
}

TEST (OpenPresetsFolder, HandsTheFolderToTheOpenerAndReportsAFailure)
{
    using Kind = DesktopOpener::Outcome::Kind;
    // A null expectedPart means that the folder counts as opened and no notice may appear.
    struct Case { Kind kind; int exitCode; const char* errorLine; const char* expectedPart; };

    // An opener that is still running counts as success. For a failed one, the error line follows
    // the exit status after a colon, and without such a line the sentence ends in a full stop.
    for (const auto c : { Case { Kind::finished, 0, "", nullptr },
                          Case { Kind::stillRunning, 0, "", nullptr },
                          Case { Kind::finished, 4, "", "\n\nxdg-open ended with exit status 4." },
                          Case { Kind::finished, 1, "no method available", "\n\nxdg-open ended with exit status 1: no method available" },
                          Case { Kind::notStarted, 0, "", "\n\nxdg-open was not found." } })
    {
        BrowsingFixture f;
        // The recorder is not handed to the fixture: while it exists it takes the place of the
        // program's own opener. It ends with each round, which leaves the real one in use after
        // the loop.
        TestHelpers::RecordingDesktopOpener opener;
        opener.outcome.kind = c.kind;
        opener.outcome.exitCode = c.exitCode;
        opener.outcome.errorLine = c.errorLine;
        // Set in every case, but expected in the notice only when the opener was not started; the
        // other endings leave no room for it.
        opener.outcome.detail = "xdg-open was not found";

        f.choose (openPresetsFolderItem);

        ASSERT_EQ (opener.opened.size(), 1u);
        EXPECT_EQ (opener.opened[0], f.presets().getFullPathName());

        if (c.expectedPart == nullptr)
        {
            EXPECT_TRUE (f.services.notices.shown.empty());
            continue;
        }

        ASSERT_EQ (f.services.notices.shown.size(), 1u) << c.expectedPart;
        const auto& notice = f.services.notices.shown[0];
        EXPECT_EQ (notice.title, "Open Presets Folder");
        EXPECT_TRUE (notice.text.startsWith ("The presets folder could not be opened:\n\n" + f.presets().getFullPathName()));
        EXPECT_TRUE (notice.text.endsWith (c.expectedPart)) << notice.text;
    }

    // The program's own opener, with xdg-open a script on a PATH of the test's own.
    BrowsingFixture f;
    TestHelpers::ScopedFakeXdgOpen fake;
    // The script writes its message to standard error and ends with 2; both have to reach the
    // notice.
    fake.install ("echo 'no file manager' >&2; exit 2");
    f.choose (openPresetsFolderItem);
    // Here a real process runs, which may end after choose() has returned, so messages are pumped
    // until the notice arrives.
    ASSERT_TRUE (fake.pumpUntil ([&] { return ! f.services.notices.shown.empty(); }));
    EXPECT_EQ (f.services.notices.shown[0].text, "The presets folder could not be opened:\n\n" + f.presets().getFullPathName()
                                                     + "\n\nxdg-open ended with exit status 2: no file manager");
}

//==============================================================================
namespace
{
    // Looks at the top level of the folder only. It returns a value, so it uses EXPECT instead of
    // ASSERT, and with no ZIP found it gives an empty File for the caller's own checks to fail on.
    juce::File theOnlyZip (const juce::File& dir)
    {
        const auto zips = dir.findChildFiles (juce::File::findFiles, false, "*.zip");
        EXPECT_EQ (zips.size(), 1);
        return zips.isEmpty() ? juce::File() : zips.getFirst();
    }
}

TEST (PresetsBackup, TheZipHoldsEveryPresetOnceUnderItsRelativePath)
{
    BrowsingFixture f;
    const auto one = f.preset ("One.xml");
    f.preset ("Sub/Two.xml");
    f.preset ("Sub/Deeper/Three.xml");
    f.presets().getChildFile ("notes.txt").replaceWithText ("not a preset");
    // From "Sub/Deeper", "../.." is the presets folder itself. Following the link would store each
    // preset again under a longer path.
    BrowsingFixture::link (f.presets().getChildFile ("Sub/Deeper/up"), "../..");

    f.choose (presetsBackupItem);

    const auto zip = theOnlyZip (f.presets());
    EXPECT_TRUE (zip.getFileName().startsWith ("Selvaran Presets Backup "));
    const auto stamp = zip.getFileNameWithoutExtension().fromFirstOccurrenceOf ("Backup ", false, false);
    // Ten characters for the date, one space and eight for the time make 19.
    EXPECT_EQ (stamp.length(), 19) << stamp; // "YYYY-MM-DD HH-MM-SS"

    juce::ZipFile reader (zip);
    juce::StringArray entries;
    for (int i = 0; i < reader.getNumEntries(); ++i)
        entries.add (reader.getEntry (i)->filename);
    entries.sort (false);
    EXPECT_EQ (entries, (juce::StringArray { "One.xml", "Sub/Deeper/Three.xml", "Sub/Two.xml" }));

    std::unique_ptr<juce::InputStream> stored (reader.createStreamForEntry (*reader.getEntry ("One.xml")));
    ASSERT_NE (stored, nullptr);
    // Compares the unpacked content with the file on disk, since the right entry names alone would
    // not show that the data is intact.
    EXPECT_EQ (stored->readEntireStreamAsString(), one.loadFileAsString());

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Presets Backup Complete");
    EXPECT_EQ (f.services.notices.shown[0].text, "Backed up 3 preset files to:\n\n" + zip.getFullPathName());
    EXPECT_TRUE (f.view().getStatusBarText().endsWith ("Presets backup saved"));

    // A second backup does not take the first one in.
    f.services.notices.shown.clear();
    ASSERT_TRUE (zip.deleteFile());
    f.choose (presetsBackupItem);
    EXPECT_TRUE (f.services.notices.shown[0].text.startsWith ("Backed up 3 preset files"));
}

// Backups are named to the second: one made in the same second as an earlier
// one (here: a file of that name already there) takes its place whole.
// One preset that cannot be read (a FIFO would hold the backup, and the
// message thread, for good) is left out and named; the others are kept.
TEST (PresetsBackup, WhatCannotBeReadIsNamedAndTheOtherPresetsAreBackedUp)
{
    BrowsingFixture f;
    const auto one = f.preset ("One.xml");
    f.preset ("Sub/Two.xml");
    const auto broken = f.presets().getChildFile ("Unlinked.xml");
    BrowsingFixture::link (broken, "Gone.xml");
    TestHelpers::FifoTrap fifo (f.presets().getChildFile ("Fifo.xml"));
    ASSERT_TRUE (fifo.wasMade());

    EXPECT_TRUE (fifo.returnsWithin (1000, [&] { f.choose (presetsBackupItem); }));

    const auto zip = theOnlyZip (f.presets());
    juce::ZipFile reader (zip);
    juce::StringArray entries;
    for (int i = 0; i < reader.getNumEntries(); ++i)
        entries.add (reader.getEntry (i)->filename);
    entries.sort (false);
    EXPECT_EQ (entries, (juce::StringArray { "One.xml", "Sub/Two.xml" }));

    std::unique_ptr<juce::InputStream> stored (reader.createStreamForEntry (*reader.getEntry ("One.xml")));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->readEntireStreamAsString(), one.loadFileAsString());

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Presets Backup Complete");
    // The title still says Complete, so the warning icon is what sets a partial backup apart at
    // first sight.
    EXPECT_EQ (f.services.notices.shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    // The files left out are listed by name, Fifo.xml before Unlinked.xml, although the link was
    // made first.
    EXPECT_EQ (f.services.notices.shown[0].text,
               "Backed up 2 preset files to:\n\n" + zip.getFullPathName()
                   + "\n\n2 files were left out because they could not be read:\n\n"
                   + fifo.file().getFullPathName() + " (not a regular file)\n"
                   + broken.getFullPathName() + " (No such file or directory)");
    EXPECT_TRUE (fifo.isStillThere());

    // With nothing readable left, no archive is made.
    f.services.notices.shown.clear();
    ASSERT_TRUE (zip.deleteFile());
    ASSERT_TRUE (one.deleteFile());
    // One.xml and this folder held the readable presets; the FIFO and the broken link are what
    // remains.
    ASSERT_TRUE (f.presets().getChildFile ("Sub").deleteRecursively());

    EXPECT_TRUE (fifo.returnsWithin (1000, [&] { f.choose (presetsBackupItem); }));
    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Presets Backup Failed");
    EXPECT_EQ (f.services.notices.shown[0].text,
               "None of the preset files could be read:\n\n" + fifo.file().getFullPathName() + " (not a regular file)\n"
                   + broken.getFullPathName() + " (No such file or directory)");
    EXPECT_TRUE (f.presets().findChildFiles (juce::File::findFiles, false, "*.zip").isEmpty());
}

TEST (PresetsBackup, ABackupInTheSameSecondReplacesTheEarlierOne)
{
    BrowsingFixture f;
    f.preset ("One.xml");
    f.preset ("Sub/Two.xml");

    // Whichever second the backup falls in, its name is already taken.
    juce::Array<juce::File> taken;
    const auto now = juce::Time::getCurrentTime();
    // Takes the names for the present second and the four after it. Starting at 10-00-00, that is
    // 10-00-00 to 10-00-04, so the backup may begin a little later and still meet a taken name.
    for (int s = 0; s < 5; ++s)
    {
        const auto name = "Selvaran Presets Backup " + (now + juce::RelativeTime::seconds (s)).formatted ("%Y-%m-%d %H-%M-%S") + ".zip";
        taken.add (f.presets().getChildFile (name));
        ASSERT_TRUE (taken.getLast().replaceWithText ("an earlier backup"));
    }

    f.choose (presetsBackupItem);

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Presets Backup Complete");
    // The notice is the one place that tells which of the five names was used, so the path is cut
    // out of its text.
    const auto zip = f.services.notices.shown[0].text.fromFirstOccurrenceOf ("to:\n\n", false, false);
    EXPECT_TRUE (taken.contains (juce::File (zip))) << zip;
    // The count must stay at five: the backup replaced a file and did not add one beside it.
    EXPECT_EQ (f.presets().findChildFiles (juce::File::findFiles, false, "*.zip").size(), taken.size());

    // The extra parentheses keep this from being read as the declaration of a function called
    // reader. The file held plain text before, so finding entries in it shows that it was replaced
    // as a whole.
    juce::ZipFile reader ((juce::File (zip)));
    juce::StringArray entries;
    for (int i = 0; i < reader.getNumEntries(); ++i)
        entries.add (reader.getEntry (i)->filename);
    entries.sort (false);
    EXPECT_EQ (entries, (juce::StringArray { "One.xml", "Sub/Two.xml" }));
}

TEST (PresetsBackup, OneFileIsNamedInTheSingularAndNoneIsReported)
{
    BrowsingFixture f;
    f.folderAt ("Empty");
    f.choose (presetsBackupItem);
    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Presets Backup");
    EXPECT_EQ (f.services.notices.shown[0].text, "No preset XML files were found in:\n\n" + f.presets().getFullPathName());

    // The folder that was empty a moment ago now holds one preset, so the same menu item has to
    // look at the disk again.
    f.preset ("Empty/Solo.xml");
    f.choose (presetsBackupItem);
    // The notices were not cleared, so the one for this backup is the second, at index 1.
    ASSERT_EQ (f.services.notices.shown.size(), 2u);
    EXPECT_EQ (f.services.notices.shown[1].text, "Backed up 1 preset file to:\n\n" + theOnlyZip (f.presets()).getFullPathName());
}

TEST (PresetsBackup, AFailedWriteIsReportedAndLeavesNoFileBehind)
{
    {
        BrowsingFixture f;
        const auto big = f.presets().getChildFile ("Big.xml");
        // The fixed seed gives the same data on each run. Random hex digits carry four bits per
        // character, so up to 64000 of them pack to about half that size at best, far above the
        // limit of 4096 bytes set below.
        juce::Random random (7);
        juce::String noise;
        for (int i = 0; i < 4000; ++i)
            noise << juce::String::toHexString (random.nextInt64());
        ASSERT_TRUE (big.replaceWithText ("<Preset data=\"" + noise + "\"/>"));
        // Taken before the attempt, so that a half-written archive or a temporary file left behind
        // would show as a difference.
        const auto before = folderListing (f.presets());

        {
            // As on a full disk: the archive cannot be written whole.
            const TestHelpers::ScopedFileSizeLimit limit (4096);
            // The limit lives in a block of its own, so the checks that follow run without it.
            f.choose (presetsBackupItem);
        }

        ASSERT_EQ (f.services.notices.shown.size(), 1u);
        const auto& notice = f.services.notices.shown[0];
        EXPECT_EQ (notice.title, "Presets Backup Failed");
        EXPECT_EQ (notice.text, "The ZIP file could not be written.");
        // The listing includes hidden names, so a leftover file that starts with a dot would be
        // noticed too.
        EXPECT_EQ (folderListing (f.presets()), before);
        EXPECT_FALSE (f.view().getStatusBarText().contains ("Presets backup saved"));
    }
}
