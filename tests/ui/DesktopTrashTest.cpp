// Moving files into the desktop's trash: free names for a second file of the
// same name, the records file managers read to restore them, and files on
// another file system (here the tmpfs at /dev/shm) going to that volume's
// trash, or copied home when that trash cannot be used.

#include "support/TestHelpers.h"

#include "platform/DesktopTrash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Points the home trash at a folder of the test's own.
    struct ScopedDataHome
    {
        explicit ScopedDataHome (const juce::File& folder)
        {
            if (const char* old = std::getenv ("XDG_DATA_HOME"))
                previous = old, hadPrevious = true;
            ::setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedDataHome()
        {
            if (hadPrevious)
                ::setenv ("XDG_DATA_HOME", previous.c_str(), 1);
            else
                ::unsetenv ("XDG_DATA_HOME");
        }

        std::string previous;
        bool hadPrevious = false;
    };

    juce::File writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::String recordOf (const juce::File& trash, const juce::String& name)
    {
        return trash.getChildFile ("info").getChildFile (name + ".trashinfo").loadFileAsString();
    }

    juce::String recordedPath (const juce::String& record)
    {
        return juce::StringArray::fromLines (record)[1];
    }

    dev_t deviceOf (const juce::File& f)
    {
        struct stat info {};
        ::stat (f.getFullPathName().toRawUTF8(), &info);
        return info.st_dev;
    }
}

TEST (DesktopTrash, ASecondFileOfTheSameNameGetsAFreeNameAndEachItsOwnRecord)
{
    TestHelpers::TemporaryFolder folder;
    const ScopedDataHome dataHome (folder.get().getChildFile ("data"));
    const auto trash = DesktopTrash::getHomeTrashFolder();
    ASSERT_EQ (trash, folder.get().getChildFile ("data/Trash"));

    const auto first = writeFile (folder.get().getChildFile ("one/My take #1.wav"), "first");
    const auto second = writeFile (folder.get().getChildFile ("two/My take #1.wav"), "second");

    juce::File trashedFirst, trashedSecond;
    ASSERT_TRUE (DesktopTrash::moveToTrash (first, &trashedFirst).wasOk());
    ASSERT_TRUE (DesktopTrash::moveToTrash (second, &trashedSecond).wasOk());

    // The trash folders did not exist: they were made.
    EXPECT_EQ (trashedFirst, trash.getChildFile ("files/My take #1.wav"));
    EXPECT_EQ (trashedSecond, trash.getChildFile ("files/My take #1.2.wav"));
    EXPECT_EQ (trashedFirst.loadFileAsString(), "first");
    EXPECT_EQ (trashedSecond.loadFileAsString(), "second");
    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());

    // Each record names where its file came from, escaped as a URL path is.
    const auto escapedFolder = folder.get().getFullPathName().replace (" ", "%20");
    EXPECT_EQ (recordedPath (recordOf (trash, "My take #1.wav")), "Path=" + escapedFolder + "/one/My%20take%20%231.wav");
    EXPECT_EQ (recordedPath (recordOf (trash, "My take #1.2.wav")), "Path=" + escapedFolder + "/two/My%20take%20%231.wav");
    EXPECT_TRUE (recordOf (trash, "My take #1.2.wav").startsWith ("[Trash Info]\n"));

    // A file that is not there is refused, and leaves no record behind.
    EXPECT_TRUE (DesktopTrash::moveToTrash (first).failed());
    EXPECT_EQ (trash.getChildFile ("info").getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (DesktopTrash, AFileOnAnotherVolumeGoesToThatVolumesTrashOrIsCopiedHome)
{
    TestHelpers::TemporaryFolder folder;
    const ScopedDataHome dataHome (folder.get().getChildFile ("data"));
    const auto homeTrash = DesktopTrash::getHomeTrashFolder();

    const juce::File volume ("/dev/shm");
    ASSERT_TRUE (volume.isDirectory());
    ASSERT_NE (deviceOf (volume), deviceOf (folder.get())) << "/dev/shm is expected to be a file system of its own";

    // Other runs of this test use the same volume trash.
    const auto lockFd = ::open ("/dev/shm/svi-trash-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (lockFd, 0);
    ::flock (lockFd, LOCK_EX);

    const auto ownTrash = volume.getChildFile (".Trash-" + juce::String ((juce::int64) ::getuid()));
    const auto trashWasThere = ownTrash.exists();
    const auto work = volume.getNonexistentChildFile ("svi-trash-test", "");
    ASSERT_TRUE (work.createDirectory());

    const auto copied = writeFile (work.getChildFile ("copied.wav"), "copied");
    const auto kept = writeFile (work.getChildFile ("kept on the volume.wav"), "kept");

    // A volume whose trash is taken by a file: copied home, then removed.
    if (! trashWasThere)
    {
        ownTrash.replaceWithText ("in the way");
        juce::File trashed;
        EXPECT_TRUE (DesktopTrash::moveToTrash (copied, &trashed).wasOk());
        EXPECT_EQ (trashed, homeTrash.getChildFile ("files/copied.wav"));
        EXPECT_EQ (trashed.loadFileAsString(), "copied");
        EXPECT_FALSE (copied.exists());
        EXPECT_EQ (recordedPath (recordOf (homeTrash, "copied.wav")), "Path=" + work.getFullPathName() + "/copied.wav");
        ownTrash.deleteFile();
    }

    // Otherwise the volume's own trash, made when missing, with the path
    // recorded from the volume's top.
    juce::File trashed;
    EXPECT_TRUE (DesktopTrash::moveToTrash (kept, &trashed).wasOk());
    EXPECT_EQ (trashed, ownTrash.getChildFile ("files/kept on the volume.wav"));
    EXPECT_EQ (trashed.loadFileAsString(), "kept");
    EXPECT_FALSE (kept.exists());
    EXPECT_EQ (recordedPath (recordOf (ownTrash, "kept on the volume.wav")),
               "Path=" + work.getFileName() + "/kept%20on%20the%20volume.wav");

    ownTrash.getChildFile ("files/kept on the volume.wav").deleteFile();
    ownTrash.getChildFile ("info/kept on the volume.wav.trashinfo").deleteFile();
    if (! trashWasThere)
        ownTrash.deleteRecursively();
    work.deleteRecursively();
    ::flock (lockFd, LOCK_UN);
    ::close (lockFd);
}
