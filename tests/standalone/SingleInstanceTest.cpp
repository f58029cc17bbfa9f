#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
    // XDG_RUNTIME_DIR pointed at a fresh folder (or unset) for the scope.
    struct ScopedRuntimeFolder
    {
        TestHelpers::TemporaryFolder temp;
        juce::String previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        bool hadPrevious = getenv ("XDG_RUNTIME_DIR") != nullptr;

        explicit ScopedRuntimeFolder (bool set = true)
        {
            if (set)
                setenv ("XDG_RUNTIME_DIR", temp.get().getFullPathName().toRawUTF8(), 1);
            else
                unsetenv ("XDG_RUNTIME_DIR");
        }

        ~ScopedRuntimeFolder()
        {
            if (hadPrevious)
                setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
            else
                unsetenv ("XDG_RUNTIME_DIR");
        }
    };

    juce::StringArray receiveFor (int milliseconds, juce::StringArray& received)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        return received;
    }
}

TEST (SingleInstance, ASecondStartHandsItsCommandLineToTheFirst)
{
    ScopedRuntimeFolder runtime;
    juce::StringArray received;

    auto primary = SingleInstance::tryBecomePrimary ("SelvaranInterface", [&] (const juce::String& line) { received.add (line); });
    ASSERT_NE (primary, nullptr);
    EXPECT_EQ (SingleInstance::tryBecomePrimary ("SelvaranInterface", [] (const juce::String&) {}), nullptr);

    const juce::String line = "\"/plug ins/A.vst3\" /b.so";
    EXPECT_TRUE (SingleInstance::sendToPrimary ("SelvaranInterface", line));
    EXPECT_TRUE (SingleInstance::sendToPrimary ("SelvaranInterface", juce::String::repeatedString ("x", 20000)));

    receiveFor (300, received);
    ASSERT_EQ (received.size(), 2);
    EXPECT_EQ (received[0], line);
    EXPECT_EQ (received[1].length(), 20000);

    // Once the first instance is gone, the next start is the first again.
    primary.reset();
    EXPECT_FALSE (SingleInstance::sendToPrimary ("SelvaranInterface", line));
    EXPECT_NE (SingleInstance::tryBecomePrimary ("SelvaranInterface", [] (const juce::String&) {}), nullptr);
}

TEST (SingleInstance, TheTwoBuildsNeverMeet)
{
    ScopedRuntimeFolder runtime;
    juce::StringArray received;

    auto wide = SingleInstance::tryBecomePrimary ("SelvaranInterface", [&] (const juce::String& line) { received.add (line); });
    ASSERT_NE (wide, nullptr);

    auto narrow = SingleInstance::tryBecomePrimary ("SelvaranInterface32", [] (const juce::String&) {});
    EXPECT_NE (narrow, nullptr);
    EXPECT_TRUE (SingleInstance::sendToPrimary ("SelvaranInterface32", "/a.vst3"));

    receiveFor (200, received);
    EXPECT_TRUE (received.isEmpty());
}

// A killed instance leaves its socket file behind; the lock died with it.
TEST (SingleInstance, ADeadInstancesSocketFileDoesNotStopTheNext)
{
    ScopedRuntimeFolder runtime;
    {
        // Bound and closed without removing it, as a killed process leaves it.
        const auto path = runtime.temp.get().getChildFile ("SelvaranInterface.socket").getFullPathName();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        close (fd);
    }
    juce::StringArray received;

    auto primary = SingleInstance::tryBecomePrimary ("SelvaranInterface", [&] (const juce::String& line) { received.add (line); });
    ASSERT_NE (primary, nullptr);
    EXPECT_TRUE (SingleInstance::sendToPrimary ("SelvaranInterface", "/a.vst3"));
    receiveFor (200, received);
    EXPECT_EQ (received, juce::StringArray ("/a.vst3"));

    primary.reset();
    EXPECT_NE (access (runtime.temp.get().getChildFile ("SelvaranInterface.socket").getFullPathName().toRawUTF8(), F_OK), 0);
}

TEST (SingleInstance, WithoutARuntimeFolderAPrivateOneUnderTmpIsUsed)
{
    ScopedRuntimeFolder runtime (false);
    const auto folder = SingleInstance::getRuntimeFolder();

    EXPECT_EQ (folder.getParentDirectory(), juce::File ("/tmp"));
    EXPECT_TRUE (folder.getFileName().contains (juce::SystemStats::getLogonName())) << folder.getFullPathName();

    struct stat info {};
    ASSERT_EQ (stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

// The fallback runtime folder is trusted only when nobody else can have made
// it or can write in it.
TEST (SingleInstance, APrivateFolderIsARealFolderOfOursOfMode700)
{
    TestHelpers::TemporaryFolder temp;
    const auto root = temp.get();
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toRawUTF8(); };
    const auto otherUser = getuid() + 4321;

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        bool accepted;
    };

    const Case cases[] {
        { "absent: made", [] (const juce::File&) {}, true },
        { "ours, 0700", [&] (const juce::File& f) { mkdir (path (f), 0700); }, true },
        { "another user's", [&] (const juce::File& f) { mkdir (path (f), 0700); ASSERT_EQ (chown (path (f), otherUser, getgid()), 0); }, false },
        { "open to all", [&] (const juce::File& f) { mkdir (path (f), 0700); chmod (path (f), 0777); }, false },
        { "a link to a folder of ours", [&] (const juce::File& f)
          {
              const auto target = f.getSiblingFile (f.getFileName() + "-target");
              mkdir (path (target), 0700);
              ASSERT_EQ (symlink (path (target), path (f)), 0);
          }, false },
        { "a file", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("x")); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = root.getChildFile (juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        c.make (folder);

        const auto result = SingleInstance::checkPrivateFolder (folder);
        EXPECT_EQ (result.wasOk(), c.accepted) << result.getErrorMessage();

        struct stat info {};
        if (c.accepted)
        {
            ASSERT_EQ (lstat (path (folder), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            EXPECT_EQ (info.st_mode & 07777, 0700u);
        }
        else
        {
            EXPECT_TRUE (result.getErrorMessage().startsWith (folder.getFullPathName())) << result.getErrorMessage();
        }
    }
}

// Another user's fallback folder (made before our start) is not used: the
// start runs without the exclusion instead of handing its files to whoever
// listens there, or quitting. The start runs as a user of its own, so the
// real user's folder is left alone.
TEST (SingleInstanceChild, DISABLED_StartsWithAFolderItDoesNotOwn)
{
    const auto* uid = getenv ("SVI_SINGLE_INSTANCE_UID");
    if (uid == nullptr)
        GTEST_SKIP();

    ASSERT_EQ (setgid ((gid_t) atoi (uid)), 0);
    ASSERT_EQ (setuid ((uid_t) atoi (uid)), 0);
    unsetenv ("XDG_RUNTIME_DIR");

    juce::String whyNone;
    EXPECT_EQ (SingleInstance::getRuntimeFolder (&whyNone), juce::File());
    EXPECT_TRUE (whyNone.contains ("belongs to user 0")) << whyNone;

    const auto instance = SingleInstance::tryBecomePrimary ("SelvaranInterface", [] (const juce::String&) {});
    ASSERT_NE (instance, nullptr) << "taken for another instance's";
    EXPECT_TRUE (instance->getUnguardedReason().contains (juce::String ("/tmp/runtime-") + uid)) << instance->getUnguardedReason();
    EXPECT_FALSE (SingleInstance::sendToPrimary ("SelvaranInterface", "/a.vst3"));
}

TEST (SingleInstance, AFallbackFolderOfAnotherUserIsNotUsed)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root, to start as another user";

    // A user without an entry: the folder is named after the number.
    uid_t uid = 54321;
    while (getpwuid (uid) != nullptr)
        ++uid;

    const juce::File folder ("/tmp/runtime-" + juce::String ((int) uid));
    folder.deleteRecursively();
    ASSERT_EQ (mkdir (folder.getFullPathName().toRawUTF8(), 0700), 0);

    TestHelpers::TemporaryFolder temp;
    chmod (temp.get().getFullPathName().toRawUTF8(), 0777);
    const auto child = TestHelpers::runThisBinaryAsChild ("SingleInstanceChild.DISABLED_StartsWithAFolderItDoesNotOwn",
                                                          temp.get().getChildFile ("child.txt"),
                                                          { "SVI_SINGLE_INSTANCE_UID=" + juce::String ((int) uid),
                                                            "TMPDIR=" + temp.get().getFullPathName() });
    const auto leftInFolder = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    folder.deleteRecursively();

    ASSERT_TRUE (child.finished) << child.output;
    EXPECT_TRUE (WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    EXPECT_TRUE (leftInFolder.isEmpty()) << "nothing made in it";
}
