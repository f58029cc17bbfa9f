#include "SingleInstance.h"

#include <juce_events/juce_events.h>

#include <chrono>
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

    // A start sends its command line and a zero byte. The running instance
    // offers to take it once its message thread has it; the start accepts,
    // and only then is it handed over.
    constexpr char endByte = 0, offerByte = 'O', acceptByte = 'A';

    // How long the running instance waits for the start to accept.
    constexpr int acceptLimitMs = 1000;

    using Clock = std::chrono::steady_clock;

    int millisecondsUntil (Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        return (int) std::max<decltype (left)> (0, left);
    }

    // True when the descriptor is ready for the events before the deadline.
    bool waitFor (int fd, short events, Clock::time_point deadline)
    {
        for (;;)
        {
            pollfd ready { fd, events, 0 };
            const auto result = poll (&ready, 1, millisecondsUntil (deadline));

            if (result > 0)
                return (ready.revents & (events | POLLHUP | POLLERR)) != 0;

            if (result == 0 || errno != EINTR)
                return false;
        }
    }

    bool isLockHeld (const juce::String& name)
    {
        const int fd = open (lockFileFor (name).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);

        if (fd < 0)
            return false;

        const auto held = flock (fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close (fd);
        return held;
    }

    // A hand-over read in full, kept open until the message thread answers it.
    struct PendingHandOver
    {
        explicit PendingHandOver (int socket) : fd (socket) {}
        ~PendingHandOver() { close (fd); }

        // False when the start has given up waiting, and the line is not ours.
        bool offerAndConfirm() const
        {
            if (send (fd, &offerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                return false;

            char reply = 0;
            return waitFor (fd, POLLIN, Clock::now() + std::chrono::milliseconds (acceptLimitMs))
                    && recv (fd, &reply, 1, MSG_DONTWAIT) == 1 && reply == acceptByte;
        }

        const int fd;
        JUCE_DECLARE_NON_COPYABLE (PendingHandOver)
    };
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

            const int client = accept4 (socketFd, nullptr, nullptr, SOCK_CLOEXEC);

            if (client < 0)
                continue;

            // A start writes its line at once: one that stalls is not
            // waited for long, the next may be behind it.
            auto pending = std::make_shared<PendingHandOver> (client);
            const auto deadline = Clock::now() + std::chrono::milliseconds (1000);
            juce::MemoryBlock received;
            char buffer[4096];
            bool complete = false;

            while (! threadShouldExit() && waitFor (client, POLLIN, deadline))
            {
                const auto count = read (client, buffer, sizeof (buffer));

                if (count <= 0)
                    break;

                received.append (buffer, (size_t) count);

                // The start sends nothing more until it is answered.
                if (buffer[count - 1] == endByte)
                {
                    complete = true;
                    break;
                }
            }

            if (! complete)
                continue;

            const auto line = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize() - 1);
            juce::MessageManager::callAsync ([callback = onCommandLine, pending, line]
            {
                if (pending->offerAndConfirm())
                    callback (line);
            });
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

    // For a later start to name us when we do not answer (without it, it
    // names no process).
    const auto pid = juce::String ((int) getpid()) + "\n";
    [[maybe_unused]] const auto written = ftruncate (fd, 0) == 0
                                           && pwrite (fd, pid.toRawUTF8(), pid.getNumBytesAsUTF8(), 0) > 0;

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

int SingleInstance::getRunningProcessId (const juce::String& applicationName)
{
    if (getRuntimeFolder() == juce::File())
        return 0;

    const int fd = open (lockFileFor (applicationName).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);

    if (fd < 0)
        return 0;

    char text[32] {};
    const auto count = read (fd, text, sizeof (text) - 1);
    close (fd);

    const auto pid = count > 0 ? juce::String (text, (size_t) count).trim().getIntValue() : 0;
    return pid > 0 ? pid : 0;
}

SingleInstance::HandOver SingleInstance::sendToPrimary (const juce::String& applicationName, const juce::String& commandLine,
                                                        int limitMs)
{
    sockaddr_un address;

    if (getRuntimeFolder() == juce::File() || ! makeAddress (socketFileFor (applicationName), address))
        return HandOver::nobodyListening;

    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    int fd = -1;

    // The running instance may hold the lock a moment before it listens;
    // a stopped one lets connections wait in its backlog until that is full.
    for (;;)
    {
        fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

        if (fd < 0)
            return HandOver::nobodyListening;

        if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            break;

        auto error = errno;

        if (error == EINPROGRESS && waitFor (fd, POLLOUT, deadline))
        {
            socklen_t size = sizeof (error);
            if (getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                break;
        }

        close (fd);

        if (! isLockHeld (applicationName))
            return HandOver::nobodyListening;

        if (millisecondsUntil (deadline) == 0)
            return error == ENOENT ? HandOver::nobodyListening : HandOver::notAnswered;

        juce::Thread::sleep (std::min (50, millisecondsUntil (deadline)));
    }

    const auto text = commandLine.toStdString() + endByte;
    size_t sent = 0;

    while (sent < text.size())
    {
        const auto count = send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

        if (count > 0)
            sent += (size_t) count;
        else if (count == 0 || (errno != EAGAIN && errno != EINTR) || ! waitFor (fd, POLLOUT, deadline))
            break;
    }

    auto result = HandOver::notAnswered;
    char reply = 0;

    if (sent == text.size()
         && waitFor (fd, POLLIN, deadline) && recv (fd, &reply, 1, MSG_DONTWAIT) == 1 && reply == offerByte
         && send (fd, &acceptByte, 1, MSG_NOSIGNAL) == 1)
        result = HandOver::taken;

    // Closed unanswered, the line is withdrawn.
    close (fd);
    return result;
}
