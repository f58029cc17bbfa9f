#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One running instance per application name, where the framework's own
// hand-over does not work (Linux): a lock file and a local socket in the
// user's runtime folder. The first start holds the lock and listens; a later
// start finds the lock taken and sends its command line over the socket.
class SingleInstance
{
public:
    ~SingleInstance();

    // $XDG_RUNTIME_DIR, or a folder of mode 0700 under /tmp named after the
    // user when that is unset. None, with the reason, when that folder is not
    // one checkPrivateFolder accepts.
    static juce::File getRuntimeFolder (juce::String* whyNone = nullptr);

    // Makes the folder, of mode 0700, when it is absent. Fails when it is not
    // a real folder (a link is not), ours and of mode 0700: anyone else who
    // can write in it could stand in for the running instance.
    static juce::Result checkPrivateFolder (const juce::File& folder);

    // The lock, when no other process holds it. Each received command line
    // is passed to the callback on the message thread. Without a runtime
    // folder to trust, an instance that holds nothing (see getUnguardedReason).
    static std::unique_ptr<SingleInstance> tryBecomePrimary (const juce::String& applicationName,
                                                             std::function<void (const juce::String&)> onCommandLine);

    // An instance that holds nothing, and why.
    static std::unique_ptr<SingleInstance> unguarded (const juce::String& reason);

    // How long a start waits for the running instance to take its command line.
    static constexpr int answerLimitMs = 3000;

    enum class HandOver
    {
        taken,           // the running instance's message thread took it and answered
        notAnswered,     // an instance holds the lock but did not take it in time
        nobodyListening  // the lock is free, or its holder has no socket
    };

    // Hands a command line to the running instance and waits at most
    // limitMs for it to be taken (connect, write and answer together). One
    // not taken in time is withdrawn: the instance drops it when it gets to
    // it, so a start that goes on by itself never has its files opened twice.
    static HandOver sendToPrimary (const juce::String& applicationName, const juce::String& commandLine,
                                   int limitMs = answerLimitMs);

    // The process id the running instance wrote into its lock file; 0 when
    // there is none to read.
    static int getRunningProcessId (const juce::String& applicationName);

    // Why this instance runs without the one-instance exclusion; empty when
    // it holds the lock.
    const juce::String& getUnguardedReason() const noexcept  { return unguardedReason; }

private:
    class Listener;
    SingleInstance() = default;

    int lockFd = -1;
    int socketFd = -1;
    juce::File socketFile;
    juce::String unguardedReason;
    std::unique_ptr<Listener> listener;
};
