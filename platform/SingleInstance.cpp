#include "SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    bool makeAddress (const juce::File& file, sockaddr_un& address)
    {
        const auto path = file.getFullPathName().toStdString();
        address = {};
        address.sun_family = AF_UNIX;

        if (path.size() >= sizeof (address.sun_path))
            return false;

        std::copy (path.begin(), path.end(), address.sun_path);
        return true;
    }

    // The framework takes a socket for a folder (its mode test matches both).
    void removeSocketFile (const juce::File& file)
    {
        unlink (file.getFullPathName().toRawUTF8());
    }

    juce::File lockFileFor (const juce::String& name)   { return SingleInstance::getRuntimeFolder().getChildFile (name + ".lock"); }
    juce::File socketFileFor (const juce::String& name) { return SingleInstance::getRuntimeFolder().getChildFile (name + ".socket"); }
}

// Accepts connections and reads each one's command line to its end.
class SingleInstance::Listener : public juce::Thread
{
public:
    Listener (int fd, std::function<void (const juce::String&)> callback)
        : juce::Thread ("single instance"), socketFd (fd), onCommandLine (std::move (callback))
    {
        startThread();
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        stopThread (2000);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd waiting { socketFd, POLLIN, 0 };

            if (poll (&waiting, 1, 100) <= 0)
                continue;

            const int client = accept (socketFd, nullptr, nullptr);

            if (client < 0)
                continue;

            juce::MemoryBlock received;
            char buffer[4096];

            for (int round = 0; round < 200 && ! threadShouldExit(); ++round)
            {
                pollfd readable { client, POLLIN, 0 };

                if (poll (&readable, 1, 50) <= 0)
                    continue;

                const auto count = read (client, buffer, sizeof (buffer));

                if (count <= 0)
                    break;

                received.append (buffer, (size_t) count);
            }

            close (client);

            auto line = received.toString();
            juce::MessageManager::callAsync ([callback = onCommandLine, line] { callback (line); });
        }
    }

private:
    int socketFd;
    std::function<void (const juce::String&)> onCommandLine;
};

SingleInstance::~SingleInstance()
{
    listener.reset();

    if (socketFd >= 0)
    {
        close (socketFd);
        removeSocketFile (socketFile);
    }

    if (lockFd >= 0)
        close (lockFd);
}

juce::Result SingleInstance::checkPrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    // Made here: ours, whatever the umask gave it.
    if (mkdir (path.toRawUTF8(), 0700) == 0)
        chmod (path.toRawUTF8(), 0700);

    struct stat info {};
    if (lstat (path.toRawUTF8(), &info) != 0)
        return juce::Result::fail (path + " could not be made: " + juce::String (strerror (errno)));

    if (! S_ISDIR (info.st_mode))
        return juce::Result::fail (path + " is not a folder");

    if (info.st_uid != getuid())
        return juce::Result::fail (path + " belongs to user " + juce::String ((int) info.st_uid));

    if ((info.st_mode & 07777) != 0700)
        return juce::Result::fail (path + " has mode " + juce::String::formatted ("%o", (unsigned) (info.st_mode & 07777)) + ", not 700");

    return juce::Result::ok();
}

juce::File SingleInstance::getRuntimeFolder (juce::String* whyNone)
{
    if (const auto* runtime = getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
        return juce::File (juce::String::fromUTF8 (runtime));

    auto user = juce::String ((int) getuid());

    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_name != nullptr)
        user = juce::String::fromUTF8 (entry->pw_name);

    const juce::File folder ("/tmp/runtime-" + user);
    const auto checked = checkPrivateFolder (folder);

    if (checked.failed())
    {
        if (whyNone != nullptr)
            *whyNone = checked.getErrorMessage();
        return {};
    }

    return folder;
}

std::unique_ptr<SingleInstance> SingleInstance::unguarded (const juce::String& reason)
{
    std::unique_ptr<SingleInstance> instance (new SingleInstance());
    instance->unguardedReason = reason;
    return instance;
}

std::unique_ptr<SingleInstance> SingleInstance::tryBecomePrimary (const juce::String& applicationName,
                                                                  std::function<void (const juce::String&)> onCommandLine)
{
    juce::String whyNone;
    if (getRuntimeFolder (&whyNone) == juce::File())
    {
        // Better two instances than one that hands its files to whoever
        // made the folder.
        return unguarded ("no private runtime folder: " + whyNone);
    }

    const auto lockFile = lockFileFor (applicationName);
    const int fd = open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return {};

    if (flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        close (fd);
        return {};
    }

    std::unique_ptr<SingleInstance> instance (new SingleInstance());
    instance->lockFd = fd;

    // We hold the lock: a socket file left there is a dead instance's.
    instance->socketFile = socketFileFor (applicationName);
    removeSocketFile (instance->socketFile);

    sockaddr_un address;
    const int listening = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listening >= 0 && makeAddress (instance->socketFile, address)
         && bind (listening, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
         && listen (listening, 8) == 0)
    {
        instance->socketFd = listening;
        instance->listener = std::make_unique<Listener> (listening, std::move (onCommandLine));
    }
    else if (listening >= 0)
    {
        close (listening);
    }

    return instance;
}

bool SingleInstance::sendToPrimary (const juce::String& applicationName, const juce::String& commandLine)
{
    sockaddr_un address;

    if (getRuntimeFolder() == juce::File() || ! makeAddress (socketFileFor (applicationName), address))
        return false;

    // The running instance may hold the lock a moment before it listens.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        {
            const auto text = commandLine.toStdString();
            size_t sent = 0;

            while (sent < text.size())
            {
                const auto count = write (fd, text.data() + sent, text.size() - sent);

                if (count <= 0)
                    break;

                sent += (size_t) count;
            }

            close (fd);
            return sent == text.size();
        }

        close (fd);
        juce::Thread::sleep (50);
    }

    return false;
}
