#include "platform/SingleInstance.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
