#pragma once

#include <juce_core/juce_core.h>

// A file that says a run of the program is under way: written before the
// session is restored, removed by the orderly shut-down. One left by a
// process that is gone means that run ended abnormally (a crash, a kill, a
// plug-in that ended the process). Each run has its own, named after the
// program and its process id, so two copies of one program never take each
// other's, nor do the 64-bit and 32-bit programs, which share Settings/.
namespace RunMarker
{
    // What tells a process from a later one given the same id: the boot it
    // ran in and its start, in clock ticks since that boot.
    struct Process
    {
        int pid = 0;
        juce::String bootId;
        juce::int64 startTicks = 0; // 0 when not known

        static Process current();
        // This process (not a later one with its id) has not ended.
        bool isRunning() const;
    };

    struct Record
    {
        juce::String program;
        Process process;
        juce::String startedAt;           // local time, as the log writes it
        bool restoreWindowPassed = false; // the run outlived the time after its restore
    };

    juce::File fileFor (const juce::File& folder, const juce::String& program, int pid);

    // Through the safe writer: a crash leaves the old marker or the new one.
    bool write (const juce::File& folder, const Record& record);
    void remove (const juce::File& folder, const juce::String& program, int pid);

    struct Findings
    {
        juce::Array<Record> endedRuns;
        juce::StringArray problems;     // markers that could not be taken, said for the log
    };

    // The program's markers whose process has ended, each read and removed.
    // A running process's marker stays. What is no readable marker (a
    // special file, a link, a foreign or oversized text) is removed and
    // named in the problems; nothing here can block.
    Findings takeEndedRuns (const juce::File& folder, const juce::String& program);
}
