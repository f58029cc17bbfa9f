#pragma once

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

// A copy of the standalone program in a temporary folder of its own (its
// Settings beside it), with its own HOME and runtime folder, started as a
// child process on the test's display.
class ProgramRig
{
public:
    explicit ProgramRig (const juce::File& binary);
    ~ProgramRig();

    const juce::File& folder() const noexcept { return temp; }
    juce::File program() const                { return temp.getChildFile (binaryName); }
    juce::File debugLog() const               { return temp.getChildFile ("Settings").getChildFile (logName); }
    juce::File runtimeFolder() const          { return temp.getChildFile ("run"); }

    void setDebugLogName (const juce::String& name) { logName = name; }

    // Starts the program (or a command before it, such as an emulator);
    // the environment entries add to or replace the test's own.
    pid_t start (const juce::StringArray& arguments, const juce::StringArray& environment = {},
                 const juce::File& workingFolder = {}, const juce::StringArray& launcher = {});

    // The exit status of the given start (or of the last one), or -1 when it
    // has not ended in time (it is killed then).
    int waitForExit (int milliseconds, pid_t pid = 0);
    bool isRunning() const;

    // The debug log's lines without their time stamps.
    juce::StringArray logLines() const;
    // Waits until a line of the log contains the text.
    bool waitForLogLine (const juce::String& text, int milliseconds) const;

    // The audioDeviceState's filterState, decoded; empty when absent.
    juce::MemoryBlock savedFilterState (const juce::String& key = "audioDeviceState") const;

    juce::String output() const { return temp.getChildFile ("output.txt").loadFileAsString(); }

private:
    juce::File temp;
    juce::String binaryName, logName { "debug.log" };
    pid_t lastPid = 0;
};

// The X side of the program's windows: there is no window manager, so the
// test sends the close request itself.
namespace ProgramDisplay
{
    // The id of a mapped top-level window whose title is the text; 0 if none.
    unsigned long findWindow (const juce::String& title);
    bool waitForWindow (const juce::String& title, int milliseconds, bool shown = true);
    // A WM_DELETE_WINDOW client message, as a window manager sends it.
    bool sendCloseRequest (unsigned long window);
    // The window's position on the screen.
    juce::Rectangle<int> getScreenBounds (unsigned long window);
    // A left click at a screen position through XTest.
    void click (juce::Point<int> position);
}
