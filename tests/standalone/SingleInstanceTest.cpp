#include "SingleInstanceRig.h"
#include "support/ChildProcess.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <pwd.h>
#include <unistd.h>

using namespace SingleInstanceRig;
using HandOver = SingleInstance::HandOver;

namespace
{
    juce::StringArray receiveFor (int milliseconds, juce::StringArray& received)
    {
        dispatchFor (milliseconds);
        return received;
    }

    HandOver sendAnswered (const juce::String& name, const juce::String& line)
    {
        return whileDispatching ([=] { return SingleInstance::sendToPrimary (name, line); });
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
    EXPECT_EQ (sendAnswered ("SelvaranInterface", line), HandOver::taken);
    EXPECT_EQ (sendAnswered ("SelvaranInterface", juce::String::repeatedString ("x", 20000)), HandOver::taken);

    receiveFor (300, received);
    ASSERT_EQ (received.size(), 2);
    EXPECT_EQ (received[0], line);
    EXPECT_EQ (received[1].length(), 20000);

    // Once the first instance is gone, the next start is the first again.
    primary.reset();
    EXPECT_EQ (SingleInstance::sendToPrimary ("SelvaranInterface", line), HandOver::nobodyListening);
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
    EXPECT_EQ (sendAnswered ("SelvaranInterface32", "/a.vst3"), HandOver::taken);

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
    EXPECT_EQ (sendAnswered ("SelvaranInterface", "/a.vst3"), HandOver::taken);
    receiveFor (200, received);
    EXPECT_EQ (received, juce::StringArray ("/a.vst3"));

    primary.reset();
    EXPECT_NE (access (runtime.temp.get().getChildFile ("SelvaranInterface.socket").getFullPathName().toRawUTF8(), F_OK), 0);
}

// A running instance that is stopped or hung still holds the lock, and the
// kernel still queues connections to it: the start gives up at the limit,
// whichever step stalls.
TEST (SingleInstance, AStartWaitsNoLongerThanTheLimitForAnInstanceThatDoesNotAnswer)
{
    using Behaviour = UnansweringPrimary::Behaviour;
    const struct { const char* name; Behaviour behaviour; } cases[] {
        { "never accepts", Behaviour::neverAccepts },
        { "backlog full", Behaviour::backlogFull },
        { "accepts and never answers", Behaviour::acceptsSilently },
    };
    constexpr int limit = 1500;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedRuntimeFolder runtime;
        UnansweringPrimary primary (runtime.temp.get(), "SelvaranInterface", c.behaviour, 4242);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (SingleInstance::sendToPrimary ("SelvaranInterface", "/a.vst3", limit), HandOver::notAnswered);
        const auto waited = elapsedSince (start);

        EXPECT_GE (waited, limit - 100);
        EXPECT_LE (waited, limit + 1000);
        EXPECT_EQ (SingleInstance::getRunningProcessId ("SelvaranInterface"), 4242);

        if (c.behaviour == Behaviour::acceptsSilently)
            EXPECT_EQ (primary.linesRead.load(), 1);
    }
}

// The listener thread of a hung instance still reads: only the message
// thread's answer hands the line over. One that answers after the start has
// given up does not open it, as that start goes on by itself.
TEST (SingleInstance, ALineTheMessageThreadTakesTooLateIsDropped)
{
    ScopedRuntimeFolder runtime;
    juce::StringArray received;

    auto primary = SingleInstance::tryBecomePrimary ("SelvaranInterface", [&] (const juce::String& line) { received.add (line); });
    ASSERT_NE (primary, nullptr);
    EXPECT_EQ (SingleInstance::getRunningProcessId ("SelvaranInterface"), (int) getpid());

    // Sent from the message thread itself, which cannot answer meanwhile.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (SingleInstance::sendToPrimary ("SelvaranInterface", "/late.vst3", 1000), HandOver::notAnswered);
    EXPECT_LE (elapsedSince (start), 2000);

    receiveFor (1500, received);
    EXPECT_TRUE (received.isEmpty()) << received.joinIntoString (", ");

    // The instance answers the next one as usual.
    EXPECT_EQ (sendAnswered ("SelvaranInterface", "/next.vst3"), HandOver::taken);
    receiveFor (200, received);
    EXPECT_EQ (received, juce::StringArray ("/next.vst3"));
}

// An instance that has ended holds no lock: its socket file left behind is
// not waited on.
TEST (SingleInstance, ASocketWithoutALockHolderIsNobodyListening)
{
    ScopedRuntimeFolder runtime;
    {
        UnansweringPrimary ended (runtime.temp.get(), "SelvaranInterface", UnansweringPrimary::Behaviour::neverAccepts, 0);
    }
    EXPECT_EQ (SingleInstance::getRunningProcessId ("SelvaranInterface"), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (SingleInstance::sendToPrimary ("SelvaranInterface", "/a.vst3"), HandOver::nobodyListening);
    EXPECT_LE (elapsedSince (start), 500);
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
    EXPECT_EQ (SingleInstance::sendToPrimary ("SelvaranInterface", "/a.vst3"), HandOver::nobodyListening);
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
