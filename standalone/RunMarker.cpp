/*
 * Keeps one small XML marker per process and finds out later which of those processes have ended.
 * write() stores a Record under a name made of program and process id, and remove() deletes it by
 * the same name. takeEndedRuns() walks the folder and checks each name and content, then asks
 * Process::isRunning() about the recorded identity. A marker thus stays because its process runs,
 * is deleted and returned as an ended run, or is deleted and reported as a problem.
 */
#include "standalone/RunMarker.h"

#include "engine/SafeXml.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <unistd.h>

namespace
{
    const char* const rootTag = "SelvaranRunMarker";

    // Ours are under 1 KB; a larger file in a marker's place is none.
    constexpr juce::int64 maxMarkerBytes = 16 * 1024;

    juce::String namePrefix (const juce::String& program) { return program + "-running-"; }

    // Opened without following a link and without waiting for a writer (a
    // FIFO in its place), and read only when the descriptor is a regular file.
    bool readMarkerFile (const juce::File& file, juce::MemoryBlock& bytes, juce::String& problem)
    {
        return RegularFile::read (file, bytes, problem, maxMarkerBytes, RegularFile::Links::refuse);
    }

    // An empty string stands for both an unreadable and an empty file, so callers treat empty as
    // "not known" instead of comparing it.
    juce::String readTextFile (const char* path)
    {
        juce::MemoryBlock bytes;
        juce::String problem;
        return readMarkerFile (juce::File (path), bytes, problem) ? bytes.toString().trim() : juce::String();
    }

    // The state letter and the start (field 22 of /proc/<pid>/stat), read
    // after the name, which may hold spaces and parentheses itself.
    bool readProcessStat (int pid, char& state, juce::int64& startTicks)
    {
        const auto text = readTextFile (("/proc/" + juce::String (pid) + "/stat").toRawUTF8());
        const auto afterName = text.fromLastOccurrenceOf (")", false, false);

        // Splitting after the last ")" makes the state, field 3, token 0, so field n is token n -
        // 3 and the start, field 22, is token 19. That is why at least 20 tokens are needed. Empty
        // tokens are dropped first because the space after the parenthesis would shift every index
        // by one.
        juce::StringArray fields;
        fields.addTokens (afterName, " ", "");
        fields.removeEmptyStrings();

        if (fields.size() < 20)
            return false;

        state = fields[0].isNotEmpty() ? (char) fields[0][0] : '?';
        startTicks = fields[19].getLargeIntValue();
        return true;
    }

    juce::String currentBootId() { return readTextFile ("/proc/sys/kernel/random/boot_id"); }
}

namespace RunMarker
{
    Process Process::current()
    {
        Process process;
        process.pid = (int) ::getpid();
        process.bootId = currentBootId();

        char state = 0;
        // A start that cannot be read is stored as 0, which isRunning() takes as "cannot compare"
        // and not as a mismatch.
        if (! readProcessStat (process.pid, state, process.startTicks))
            process.startTicks = 0;

        return process;
    }

    // Answers false only on evidence that the process ended; whatever cannot be read counts as
    // running, so a live run's marker is not taken by mistake.
    bool Process::isRunning() const
    {
        // Signal 0 delivers nothing and only tests for existence. EPERM means the process exists
        // but belongs to another user. Ids of 0 or below are refused first, because kill() would
        // address process groups with them.
        if (pid <= 0 || (::kill ((pid_t) pid, 0) != 0 && errno != EPERM))
            return false;

        // A marker from before a reboot names a process of that boot.
        if (bootId.isNotEmpty())
            if (const auto now = currentBootId(); now.isNotEmpty() && now != bootId)
                return false;

        char state = 0;
        juce::int64 started = 0;

        if (! readProcessStat (pid, state, started))
            return true;

        // A zombie still answers kill() until its parent collects it, yet its run is over.
        if (state == 'Z' || state == 'X')
            return false;

        // Within a second: an emulator counts its guest's own start itself.
        const auto ticksPerSecond = juce::jmax (1L, ::sysconf (_SC_CLK_TCK));
        // With 100 ticks per second, a recorded start of 5000 matches a process started at 5080,
        // but one started at 5200 is a later process that was given the same id.
        return startTicks <= 0 || started <= 0 || std::abs (started - startTicks) <= ticksPerSecond;
    }

    juce::File fileFor (const juce::File& folder, const juce::String& program, int pid)
    {
        return folder.getChildFile (namePrefix (program) + juce::String (pid) + ".xml");
    }

    bool write (const juce::File& folder, const Record& record)
    {
        juce::XmlElement marker (rootTag);
        marker.setAttribute ("program", record.program);
        marker.setAttribute ("pid", record.process.pid);
        marker.setAttribute ("bootId", record.process.bootId);
        // Stored as text because XmlElement's numeric attributes are int or double;
        // takeEndedRuns() reads it back as a 64-bit value.
        marker.setAttribute ("processStart", juce::String (record.process.startTicks));
        marker.setAttribute ("startedAt", record.startedAt);
        marker.setAttribute ("restoreWindowPassed", record.restoreWindowPassed ? 1 : 0);

        return folder.createDirectory().wasOk()
            && AtomicFile::replaceWithXml (fileFor (folder, record.program, record.process.pid), marker);
    }

    void remove (const juce::File& folder, const juce::String& program, int pid)
    {
        ::unlink (fileFor (folder, program, pid).getFullPathName().toRawUTF8());
    }

    Findings takeEndedRuns (const juce::File& folder, const juce::String& program)
    {
        Findings findings;
        const auto prefix = namePrefix (program);

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "*.xml",
                                                                juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto file = entry.getFile();
            // For the prefix "App-running-", the file "App-running-412.xml" leaves "412", while
            // "App-running-old.xml" leaves letters and is passed over untouched.
            const auto pidText = file.getFileNameWithoutExtension().fromFirstOccurrenceOf (prefix, false, false);

            // Another program's name that only starts like ours.
            if (pidText.isEmpty() || ! pidText.containsOnly ("0123456789") || entry.isDirectory())
                continue;

            const auto pid = pidText.getIntValue();
            Record record;
            juce::MemoryBlock bytes;
            juce::String problem;

            if (readMarkerFile (file, bytes, problem))
            {
                const auto xml = SafeXml::parse (bytes.getData(), bytes.getSize());

                // The content must agree with the file name on program and id, so a marker copied
                // or renamed to another id is not reported as that process's run.
                if (xml == nullptr || ! xml->hasTagName (rootTag) || xml->getStringAttribute ("program") != program
                    || xml->getIntAttribute ("pid") != pid)
                {
                    problem = "not a marker of this program";
                }
                else
                {
                    record.program = program;
                    record.process.pid = pid;
                    record.process.bootId = xml->getStringAttribute ("bootId");
                    record.process.startTicks = xml->getStringAttribute ("processStart").getLargeIntValue();
                    record.startedAt = xml->getStringAttribute ("startedAt");
                    record.restoreWindowPassed = xml->getBoolAttribute ("restoreWindowPassed");
                }
            }

            if (problem.isNotEmpty())
            {
                // Its name is ours, so nothing else keeps it there.
                findings.problems.add (file.getFullPathName() + ": " + problem);
                ::unlink (file.getFullPathName().toRawUTF8());
                continue;
            }

            if (record.process.isRunning())
                continue;

            ::unlink (file.getFullPathName().toRawUTF8());
            findings.endedRuns.add (record);
        }

        return findings;
    }
}
