#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <sys/types.h>

// The lines of a clean shut-down, in their order (other lines may come
// between them).
inline const char* const shutdownTrace[] {
    "[Shutdown] window hide begin", "[Shutdown] window hide returned",
    "[Shutdown] audio stop begin", "[Shutdown] audio stop returned",
    "[Shutdown] hosted plugin state save begin", "[Shutdown] hosted plugin state save returned",
    "[Shutdown] audio device state save begin", "[Shutdown] audio device state save returned",
    "[Shutdown] window destruction begin", "[Shutdown] window destruction returned",
    "[Shutdown] complete" };

// Polls the condition until it holds; false when the time ran out first.
bool waitUntil (const std::function<bool()>& condition, int milliseconds);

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
    // How many lines of the log contain the text.
    int countLogLines (const juce::String& text) const;

    // The audioDeviceState's filterState, decoded; empty when absent.
    juce::MemoryBlock savedFilterState (const juce::String& key = "audioDeviceState") const;

    juce::String output() const { return temp.getChildFile ("output.txt").loadFileAsString(); }

private:
    juce::File temp;
    juce::String binaryName, logName { "debug.log" };
    pid_t lastPid = 0;
};

// A step a busy machine can lose (a click before a window takes input, a
// typed key dropped) is done again. Each retry is printed with the step and
// why, and a test that needed any says so before its result (and records
// them as its "retries" property).
//
// A retry is only for a try the program never got: a program that took the
// click or the keys and did nothing must not pass on its second try. What the
// display delivered to the programs on it during a try tells: a try that
// reached one and brought no outcome fails the test.
namespace Retries
{
    // Does the step until the outcome (said as `expected`) shows, at most
    // `tries` times; true once it shows. A try the program took is given
    // longer for its outcome, and is never done again: the test fails.
    bool until (const juce::String& step, const juce::String& expected, int tries,
                const std::function<bool()>& outcome, const std::function<void()>& act);

    // The presses and keys the display has delivered to its clients so far:
    // a loop of its own takes it as each try begins.
    int inputTaken();

    // A retry made by a loop of its own, after the try that began when the
    // display had delivered `takenBefore`. False, with the test failed, when
    // that try reached the program.
    bool note (const juce::String& step, const juce::String& why, int takenBefore);
}

// The X side of the program's windows: there is no window manager, so the
// test sends the close request itself.
namespace ProgramDisplay
{
    // The id of a mapped top-level window whose title is the text; 0 if none.
    unsigned long findWindow (const juce::String& title);
    // The mapped top-level windows: titles, and the size of untitled ones
    // (pop-up menus, call-outs), for a message.
    juce::String shownWindows();
    bool waitForWindow (const juce::String& title, int milliseconds, bool shown = true);
    // A WM_DELETE_WINDOW client message, as a window manager sends it.
    bool sendCloseRequest (unsigned long window);
    // The window's position on the screen.
    juce::Rectangle<int> getScreenBounds (unsigned long window);
    // A left click at a screen position through XTest.
    void click (juce::Point<int> position);
    // A menu of the menu bar opened by a click on its title, then its item
    // clicked; false when the menu did not show. A menu still open from a
    // try before is not clicked shut.
    bool clickMenuItem (juce::Point<int> menuTitle, juce::Point<int> item);

    // xdotool with these arguments; its output.
    juce::String xdotool (juce::StringArray arguments);
    // Keys, or text typed, to the window of that title, given the focus
    // first (there is no window manager to give it).
    void pressKeys (const juce::String& title, const juce::StringArray& keys);
    void typeText (const juce::String& title, const juce::String& text);
}
