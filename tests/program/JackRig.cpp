/*
 * Runs a dummy JACK server as a child process and listens to it through a client in the test
 * process. Constructors do not throw: a server that failed to start shows up as a reader without a
 * client, and the reader keeps its first setup failure as text for listening(). JACK's callbacks
 * hand their findings to the test's thread through atomics, and the drop reason through a mutex.
 * The server has to be constructed before the reader and outlive it, as the reader needs its name
 * and connection.
 */
#include "JackRig.h"

#include <algorithm>
#include <csignal>
#include <sched.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProgramScenario
{
    DummyJackServer::DummyJackServer (const juce::File& folder)
        : log (folder.getChildFile ("jackd.txt"))
    {
        // Everything the child needs is made before the fork: the test
        // process has threads, and the child must not allocate.
        const auto logPath = log.getFullPathName().toStdString();
        const auto serverName = name.toStdString();

        // A failed fork leaves -1 here, which the destructor skips.
        pid = fork();

        if (pid == 0)
        {
            // Output and errors share this one descriptor, and O_APPEND adds to a log already in
            // the folder.
            const int fd = open (logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2 (fd, 1);
            dup2 (fd, 2);
            setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
            // Real-time, as a musician's server runs: the clients' process
            // threads (the program's and our reader's) then get the processor
            // at every cycle on a machine that is busy with other work. A
            // server that may not schedule so runs without, as before.
            execlp ("jackd", "jackd", "-n", serverName.c_str(),
                    "-d", "dummy", "-r", "48000", "-p", "256", nullptr);
            // Reached only when jackd could not be executed. _exit skips the exit handlers and
            // static destructors the child copied from the test process.
            _exit (127);
        }
    }

    DummyJackServer::~DummyJackServer()
    {
        // The guard matters: kill() takes -1 as every process it may signal and 0 as the caller's
        // own process group. A test that has already reaped the server sets pid to 0.
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            // Waiting reaps the child, so registered() asked after this destructor sees what the
            // ended server left behind.
            waitpid (pid, nullptr, 0);
        }
    }

    bool DummyJackServer::registered (const juce::String& serverName)
    {
        juce::MemoryBlock registry;
        if (! juce::File ("/dev/shm/jack-shm-registry").loadFileAsData (registry))
            return false;

        // The colons make the match a whole name: ":svi-test-12:" is not found in
        // ":svi-test-123:".
        const auto key = (":" + serverName + ":").toStdString();
        const auto* begin = static_cast<const char*> (registry.getData());
        const auto* end = begin + registry.getSize();
        // A byte search, since the registry is binary and a zero byte would end a string early.
        return std::search (begin, end, key.begin(), key.end()) != end;
    }

    juce::String DummyJackServer::complaints() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        juce::StringArray kept;
        for (const auto& line : lines)
            if (line.containsIgnoreCase ("error") || line.containsIgnoreCase ("not finished")
                || line.containsIgnoreCase ("time out") || line.containsIgnoreCase ("cannot")
                || line.containsIgnoreCase ("failed") || line.containsIgnoreCase ("too many"))
                kept.add (line);
        // Keeps the latest 20: of 25 matching lines the first 5 go.
        if (kept.size() > 20)
            kept.removeRange (0, kept.size() - 20);
        return kept.isEmpty() ? juce::String ("(the server reported no trouble)")
                              : "the server reported:\n" + kept.joinIntoString ("\n");
    }

    //==============================================================================
    PeakReader::PeakReader (const juce::String& server)
    {
        jack_status_t status {};

        // The server was only just forked and may not accept clients yet; 100 tries with 100 ms
        // pauses give it about 10 seconds.
        for (int attempt = 0; attempt < 100 && client == nullptr; ++attempt)
        {
            // JackNoStartServer keeps a failed try from launching another server, and
            // JackServerName makes JACK read the last argument.
            client = jack_client_open ("svi-reader", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.toRawUTF8());
            if (client == nullptr)
                juce::Thread::sleep (100);
        }

        if (client == nullptr)
        {
            problem = "the test's reader did not reach the server (status " + juce::String ((int) status) + ")";
            return;
        }

        port = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_on_info_shutdown (client, shutdown, this);

        // The port and both callbacks are in place before activation, because cycles may begin at
        // once and process() uses the port.
        if (port == nullptr)
            problem = "the test's reader could not register its port";
        else if (jack_set_process_callback (client, process, this) != 0)
            problem = "the test's reader could not set its process callback";
        else if (jack_activate (client) != 0)
            problem = "the server did not activate the test's reader";
    }

    PeakReader::~PeakReader()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    int PeakReader::process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<PeakReader*> (arg);
        const auto* samples = static_cast<const float*> (jack_port_get_buffer (self.port, frames));
        float highest = self.peak.load();
        for (jack_nframes_t i = 0; i < frames; ++i)
            highest = std::max (highest, std::abs (samples[i]));
        self.peak = highest;
        // fetch_add returns the old count, so only the first cycle asks. The 0 means the calling
        // thread, so the question has to be put here, on JACK's thread.
        if (self.cycleCount.fetch_add (1) == 0)
            self.policy = sched_getscheduler (0);
        const auto now = juce::Time::getMillisecondCounter();
        // Zero means no earlier cycle, hence no gap. Cycles at 1000, 1005 and 1060 ms leave a
        // longest gap of 55.
        if (const auto last = self.lastCycleAt.exchange (now); last != 0 && now - last > self.longestGap.load())
            self.longestGap = now - last;
        return 0;
    }

    void PeakReader::shutdown (jack_status_t code, const char* reason, void* arg)
    {
        auto& self = *static_cast<PeakReader*> (arg);
        {
            const std::lock_guard<std::mutex> hold (self.reasonLock);
            self.dropReason = juce::String (reason) + " (status " + juce::String ((int) code) + ")";
        }
        // Set after the text, so whoever sees the flag finds the reason complete.
        self.dropped = true;
    }

    bool PeakReader::connectFrom (const juce::String& from, int milliseconds)
    {
        if (client == nullptr || port == nullptr)
            return false;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            // jack_connect also fails when the connection already exists; the second check counts
            // that as success.
            if (jack_connect (client, from.toRawUTF8(), jack_port_name (port)) == 0
                || jack_port_connected_to (port, from.toRawUTF8()) != 0)
            {
                source = from;
                return true;
            }

            juce::Thread::sleep (100);
        }

        return false;
    }

    ::testing::AssertionResult PeakReader::listening() const
    {
        // The order counts: a setup problem can mean a null port, which the connection check below
        // must not be given.
        if (problem.isNotEmpty())
            return ::testing::AssertionFailure() << problem;

        if (dropped.load())
        {
            const std::lock_guard<std::mutex> hold (reasonLock);
            return ::testing::AssertionFailure() << "the server dropped the test's reader: " << dropReason;
        }

        if (source.isEmpty())
            return ::testing::AssertionFailure() << "the test's reader was never connected";

        if (jack_port_connected_to (port, source.toRawUTF8()) == 0)
            return ::testing::AssertionFailure() << "the test's reader is no longer connected to " << source;

        // A cycle runs every 5.3 ms; a second without one is no listening.
        const auto last = lastCycleAt.load();
        // Read after lastCycleAt: a cycle between the two reads could otherwise make last the
        // later one, and the unsigned difference would wrap to a huge gap.
        const auto now = juce::Time::getMillisecondCounter();
        if (last == 0 || now - last > 1000)
            return ::testing::AssertionFailure() << "the test's reader has had no cycle for "
                                                 << (last == 0 ? juce::String ("ever") : juce::String (now - last) + " ms");

        return ::testing::AssertionSuccess();
    }
}
