/*
 * Runs a copy of the program as a child process in a temporary folder and observes it from
 * outside, through its exit status, log, saved settings and windows on the X display. The rig
 * prepares the folder, forks the child and then polls its status and files. The display functions
 * find windows by title and send input to them. The retry functions sit on top: they compare
 * counts of delivered key and button presses taken before and after a step, and allow a repeat
 * only when nothing was delivered. One counter serves the whole test process, while the list of
 * retries is cleared for each test.
 */
#include "ProgramRig.h"
#include "support/RealInput.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ProgramRig::ProgramRig (const juce::File& binary)
    : temp (juce::File::createTempFile ("svi-program")), binaryName (binary.getFileName())
{
    // createTempFile only picks an unused name, so the folder has to be made before anything is
    // copied into it.
    temp.createDirectory();
    binary.copyFileTo (program());
    program().setExecutePermission (true);
    temp.getChildFile ("home").createDirectory();
    runtimeFolder().createDirectory();
    // The XDG convention wants the runtime folder open to its owner only.
    chmod (runtimeFolder().getFullPathName().toRawUTF8(), 0700);
}

ProgramRig::~ProgramRig()
{
    if (isRunning())
    {
        // SIGKILL cannot be caught, so the wait is short. Reaping comes before the folder is
        // deleted, so the child no longer writes there. Only the process started last is covered;
        // a test that starts two waits for the other by its pid.
        kill (lastPid, SIGKILL);
        waitpid (lastPid, nullptr, 0);
    }

    temp.deleteRecursively();
}

// The command line becomes launcher, program, arguments. The returned pid also becomes the default
// for waitForExit and the one isRunning asks about.
pid_t ProgramRig::start (const juce::StringArray& arguments, const juce::StringArray& environment,
                         const juce::File& workingFolder, const juce::StringArray& launcher)
{
    // SVI_PROGRAM_LAUNCHER (a command, e.g. a debugger's script) runs
    // every started copy under it, to look into a fault seen only here.
    juce::StringArray argv (launcher);
    // Split at spaces, with a quoted part kept together. An unset variable adds nothing, and the
    // program is then started directly.
    if (launcher.isEmpty())
        argv.addTokens (juce::SystemStats::getEnvironmentVariable ("SVI_PROGRAM_LAUNCHER", {}), " ", "\"");
    // Done before the test's arguments are added, so an empty argument given on purpose still
    // reaches the program.
    argv.removeEmptyStrings();
    argv.add (program().getFullPathName());
    argv.addArray (arguments);

    juce::StringArray env;
    for (auto** e = environ; *e != nullptr; ++e)
        env.add (*e);

    // The program's lock and socket lie in the runtime folder, so copies started by one rig find
    // each other, but not an instance outside it.
    juce::StringArray overrides { "HOME=" + temp.getChildFile ("home").getFullPathName(),
                                  "XDG_RUNTIME_DIR=" + runtimeFolder().getFullPathName() };
    // The caller's entries come last and so win: each entry below first removes any earlier one of
    // the same name.
    overrides.addArray (environment);

    for (const auto& entry : overrides)
    {
        // The name keeps its "=", so "HOME=" does not also remove a variable such as "HOMEPAGE=".
        const auto name = entry.upToFirstOccurrenceOf ("=", true, false);
        for (int i = env.size(); --i >= 0;)
            if (env[i].startsWith (name))
                env.remove (i);
        env.add (entry);
    }

    // The pointers go into the strings' own buffers, so each store must be complete before the
    // first pointer is taken: a growing vector would move short strings. All of this is built
    // before the fork, so the child need not allocate memory.
    std::vector<std::string> argStore, envStore;
    for (auto& a : argv) argStore.push_back (a.toStdString());
    for (auto& e : env)  envStore.push_back (e.toStdString());
    std::vector<char*> argPtrs, envPtrs;
    for (auto& a : argStore) argPtrs.push_back (a.data());
    for (auto& e : envStore) envPtrs.push_back (e.data());
    argPtrs.push_back (nullptr);
    envPtrs.push_back (nullptr);

    const auto cwd = (workingFolder == juce::File() ? temp : workingFolder).getFullPathName().toStdString();
    const auto out = temp.getChildFile ("output.txt").getFullPathName().toStdString();

    const auto pid = fork();

    if (pid == 0)
    {
        // A group of its own, its parent the test: a copy a test stopped
        // stays stopped. In the test's group, a group left without a parent
        // in the session (a run started as a job that has gone) is sent
        // SIGHUP and SIGCONT by the kernel when a process outside it leaves
        // a child in it.
        setpgid (0, 0);
        // Appending lets a second start from the same rig add to the output of the first. Both
        // output streams share the file.
        const int fd = open (out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2 (fd, 1);
        dup2 (fd, 2);
        // _exit skips the test's exit handlers and does not flush its copied output buffers a
        // second time. waitForExit reports 126 when the folder could not be entered and 127 when
        // the command could not be run.
        if (chdir (cwd.c_str()) != 0)
            _exit (126);
        execvpe (argPtrs[0], argPtrs.data(), envPtrs.data());
        _exit (127);
    }

    lastPid = pid;
    return pid;
}

// Returns the exit code, or 128 plus the signal number (139 for a SIGSEGV, signal 11), or -1 after
// killing a process that ran out of time. Pid 0 means the last one started. The process is reaped
// here, so call this once for each pid.
int ProgramRig::waitForExit (int milliseconds, pid_t pid)
{
    if (pid == 0)
        pid = lastPid;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    for (;;)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        if (juce::Time::getMillisecondCounter() > end)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            return -1;
        }

        juce::Thread::sleep (20);
    }
}

bool ProgramRig::isRunning() const
{
    // Without reaping it: waitForExit still reads its status.
    siginfo_t info {};
    // With WNOHANG, a child that is still running leaves si_pid at 0. Once waitForExit has reaped
    // it, waitid fails and the answer is false.
    return lastPid > 0 && waitid (P_PID, (id_t) lastPid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Cuts each line up to its first " | " and keeps later ones: "x | [A] path=p | tab=false" becomes
// "[A] path=p | tab=false". A line without the separator becomes an empty entry. A log that does
// not exist yet gives an empty list.
juce::StringArray ProgramRig::logLines() const
{
    juce::StringArray lines;
    lines.addLines (debugLog().loadFileAsString());
    lines.removeEmptyStrings();

    for (auto& line : lines)
        line = line.fromFirstOccurrenceOf (" | ", false, false);

    return lines;
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
int ProgramRig::countLogLines (const juce::String& text) const
{
    int found = 0;
    for (const auto& line : logLines())
        found += line.contains (text) ? 1 : 0;
    return found;
}

// Reads the whole log on each pass, so a line written before the call counts too. To wait for a
// repeat of the same line, delete the log first or compare countLogLines.
bool ProgramRig::waitForLogLine (const juce::String& text, int milliseconds) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        for (const auto& line : logLines())
            if (line.contains (text))
                return true;

        juce::Thread::sleep (50);
    }

    return false;
}

// The settings file holds XML within XML: the attribute named by the key is itself a property set
// written as text, with one VALUE element per property. A missing file, key or property gives an
// empty block.
juce::MemoryBlock ProgramRig::savedFilterState (const juce::String& key) const
{
    const auto settings = juce::parseXML (temp.getChildFile ("Settings").getChildFile ("settings.xml"));

    if (settings == nullptr)
        return {};

    const auto properties = juce::parseXML (settings->getStringAttribute (key));

    if (properties == nullptr)
        return {};

    for (auto* value : properties->getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") == "filterState")
        {
            juce::MemoryBlock data;
            // This is MemoryBlock's own text format with the size in front, not standard Base64.
            data.fromBase64Encoding (value->getStringAttribute ("val"));
            return data;
        }
    }

    return {};
}

//==============================================================================
namespace ProgramDisplay
{
namespace
{
    // One short-lived connection per query, closed on leaving the scope. The pointer is null when
    // no display can be opened, so users check it first.
    struct Display
    {
        ::Display* display = XOpenDisplay (nullptr);
        ~Display() { if (display != nullptr) XCloseDisplay (display); }
    };

    juce::String titleOf (::Display* d, Window w)
    {
        // The framework's title is UTF-8 text in WM_NAME (XFetchName wants Latin-1).
        XTextProperty property {};
        juce::String title;

        if (XGetWMName (d, w, &property) != 0 && property.value != nullptr)
        {
            title = juce::String::fromUTF8 (reinterpret_cast<const char*> (property.value), (int) property.nitems);
            XFree (property.value);
        }

        return title;
    }

    // Calls the visitor with each mapped top-level window's title and
    // attributes, bottom to top, until it returns true; that window, or 0.
    Window findShown (const std::function<bool (const juce::String&, const XWindowAttributes&)>& visit)
    {
        Display x;
        if (x.display == nullptr)
            return 0;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        // Only direct children of the root are visited, so a program's window is found by title
        // only if no window manager has put it inside a frame.
        if (XQueryTree (x.display, DefaultRootWindow (x.display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes;
                if (XGetWindowAttributes (x.display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                     && visit (titleOf (x.display, children[i]), attributes))
                    found = children[i];
            }

            XFree (children);
        }

        return found;
    }
}

// The title must match exactly. With several matches the bottommost wins; 0 means none is shown.
unsigned long findWindow (const juce::String& title)
{
    return findShown ([&] (const juce::String& shown, const XWindowAttributes&) { return shown == title; });
}

juce::String shownWindows()
{
    juce::StringArray shown;
    findShown ([&] (const juce::String& title, const XWindowAttributes& attributes)
    {
        shown.add (title.isNotEmpty() ? "\"" + title + "\""
                                      : "untitled " + juce::String (attributes.width) + "x" + juce::String (attributes.height));
        // Never accepting a window makes the search go through all of them.
        return false;
    });
    return shown.isEmpty() ? "none" : shown.joinIntoString (", ");
}

// With shown false it waits for the window to go away instead.
bool waitForWindow (const juce::String& title, int milliseconds, bool shown)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if ((findWindow (title) != 0) == shown)
            return true;

        juce::Thread::sleep (50);
    }

    return false;
}

bool sendCloseRequest (unsigned long window)
{
    return RealInput::sendCloseRequest (window);
}

juce::Rectangle<int> getScreenBounds (unsigned long window)
{
    Display x;
    XWindowAttributes attributes;

    if (x.display == nullptr || XGetWindowAttributes (x.display, window, &attributes) == 0)
        return {};

    int screenX = 0, screenY = 0;
    Window child = 0;
    // The attributes give a position relative to the parent window, so the origin is translated to
    // root coordinates.
    XTranslateCoordinates (x.display, window, DefaultRootWindow (x.display), 0, 0, &screenX, &screenY, &child);
    return { screenX, screenY, attributes.width, attributes.height };
}

void click (juce::Point<int> position)
{
    Display x;
    if (x.display == nullptr)
        return;

    XTestFakeMotionEvent (x.display, -1, position.x, position.y, CurrentTime);
    // Each XSync makes the server handle the event before the pause starts. Without it the events
    // could wait in the client's buffer and arrive together, with no time between move, press and
    // release.
    XSync (x.display, False);
    juce::Thread::sleep (100);
    XTestFakeButtonEvent (x.display, 1, True, CurrentTime);
    XSync (x.display, False);
    juce::Thread::sleep (50);
    XTestFakeButtonEvent (x.display, 1, False, CurrentTime);
    XSync (x.display, False);
}

// True means that the item was clicked, not that the program acted on it. False means that no menu
// appeared and the item was not clicked.
bool clickMenuItem (juce::Point<int> menuTitle, juce::Point<int> item)
{
    // The framework's menu window is called "menu". A busy program maps it
    // late, and an item clicked before that lands in the window below.
    if (findWindow ("menu") == 0)
    {
        click (menuTitle);
        if (! waitForWindow ("menu", 3000))
            return false;
    }

    // The menu takes a button released over an item only from 250 ms after
    // it opened: before that it is the opening press, dragged there.
    juce::Thread::sleep (350);
    click (item);
    return true;
}

juce::String xdotool (juce::StringArray arguments)
{
    arguments.insert (0, "xdotool");
    juce::ChildProcess process;
    if (! process.start (arguments))
        return {};
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    return output;
}

// Keys go to the focused window, so the focus is set first and --sync waits for it. Each key is an
// xdotool name or combination, such as "ctrl+s".
void pressKeys (const juce::String& title, const juce::StringArray& keys)
{
    xdotool ({ "windowfocus", "--sync", juce::String (findWindow (title)) });
    for (const auto& key : keys)
    {
        xdotool ({ "key", key });
        juce::Thread::sleep (150);
    }
}

void typeText (const juce::String& title, const juce::String& text)
{
    xdotool ({ "windowfocus", "--sync", juce::String (findWindow (title)) });
    xdotool ({ "type", "--delay", "20", text });
    juce::Thread::sleep (100);
}
}

// The condition is checked before the clock, so it runs at least once even with 0 ms, and once
// more after the last sleep.
bool waitUntil (const std::function<bool()>& condition, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (50);
    }

    return true;
}

//==============================================================================
namespace Retries
{
namespace
{
    // The running test's retries, told again before its result.
    juce::StringArray ofThisTest;

    struct Report : ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo&) override { ofThisTest.clear(); }

        // googletest calls listeners in reverse order for end events, so this appended one prints
        // before the default printer's result line.
        void OnTestEnd (const ::testing::TestInfo& test) override
        {
            if (! ofThisTest.isEmpty())
                std::cout << "[ RETRIED  ] " << test.test_suite_name() << "." << test.name() << " needed "
                          << ofThisTest.size() << (ofThisTest.size() == 1 ? " retry" : " retries") << ":\n  "
                          << ofThisTest.joinIntoString ("\n  ") << std::endl;
        }
    };

    // Appended as the executable loads, before any test runs.
    const bool reporting = []
    {
        ::testing::UnitTest::GetInstance()->listeners().Append (new Report());
        // The value only gives the initialiser a variable to run for. The listener list owns the
        // report and deletes it.
        return true;
    }();

    // Presses and keys the display delivers to any client, counted through
    // its RECORD extension: what a program on it took, whether or not it
    // then did anything. The test's own connections select none.
    class DeliveredInput
    {
    public:
        // Counting starts at the first call, so that call has to come before the input it should
        // count.
        static DeliveredInput& get()
        {
            static DeliveredInput instance;
            return instance;
        }

        bool isRecording() const noexcept   { return context != 0; }

        // A running total for the whole test process; only the difference between two calls tells
        // something about a step.
        int count()
        {
            if (! isRecording())
                return 0;

            // The display has handled every request before the sync; its
            // records of them follow on the other connection.
            XSync (control, False);
            for (int i = 0; i < 5; ++i)
            {
                // This handles what has already arrived and does not wait for more, hence five
                // rounds over about 100 ms.
                XRecordProcessReplies (data);
                juce::Thread::sleep (20);
            }
            return delivered;
        }

    private:
        // Recording occupies the data connection, so the context is created and synced through a
        // second one.
        DeliveredInput() : control (XOpenDisplay (nullptr)), data (XOpenDisplay (nullptr))
        {
            int major = 0, minor = 0;
            if (control == nullptr || data == nullptr || XRecordQueryVersion (control, &major, &minor) == 0)
                return;

            auto* range = XRecordAllocRange();
            // The range covers event types 2 to 4 and so includes key releases (3), which the
            // callback leaves out.
            range->delivered_events.first = KeyPress;
            range->delivered_events.last = ButtonPress;
            XRecordClientSpec clients = XRecordAllClients;
            context = XRecordCreateContext (control, 0, &clients, 1, &range, 1);
            XFree (range);
            // The context must exist in the server before the other connection enables it.
            XSync (control, False);

            if (context != 0 && XRecordEnableContextAsync (data, context, &intercepted, reinterpret_cast<XPointer> (this)) == 0)
                context = 0;
        }

        static void intercepted (XPointer self, XRecordInterceptData* record)
        {
            if (record->category == XRecordFromServer && record->data_len > 0)
            {
                // The top bit marks an event sent by another client: 0x84 becomes 4, a
                // ButtonPress.
                const auto type = record->data[0] & 0x7f;
                if (type == KeyPress || type == ButtonPress)
                    ++reinterpret_cast<DeliveredInput*> (self)->delivered;
            }
            XRecordFreeData (record);
        }

        ::Display* const control;
        ::Display* const data;
        XRecordContext context = 0;
        int delivered = 0;
    };

    // Recording a property again under the same key replaces its value, so the last call leaves
    // the full list in the test result.
    void report (const juce::String& step, const juce::String& why)
    {
        ofThisTest.add (step + ": " + why);
        std::cout << "[ RETRY    ] " << ofThisTest.strings.getLast() << std::endl;
        ::testing::Test::RecordProperty ("retries", ofThisTest.joinIntoString (" | ").toStdString());
    }

    // A try that reached the program and brought nothing is no lost try.
    bool wasLost (const juce::String& step, const juce::String& expected, int takenBefore)
    {
        // With 7 before and 8 now, one press was delivered and the test fails. Releases are not
        // counted, so a click adds one.
        const auto taken = DeliveredInput::get().count() - takenBefore;
        if (taken == 0)
            return true;

        ADD_FAILURE() << step << ": the program took the try (" << taken
                      << (taken == 1 ? " press or key" : " presses and keys") << " delivered to it) and showed "
                      << expected << "; it must not need a second try. Windows shown: " << ProgramDisplay::shownWindows();
        return false;
    }
}

// Call this right before acting and pass the result on as takenBefore. Without recording the total
// stays 0 and every try would look lost, so the test is failed here.
int inputTaken()
{
    auto& input = DeliveredInput::get();
    EXPECT_TRUE (input.isRecording()) << "the display records no delivered input: a retry cannot tell a lost try";
    return input.count();
}

// For callers that act by themselves: true allows another try, false means that a test failure has
// already been recorded.
bool note (const juce::String& step, const juce::String& why, int takenBefore)
{
    if (! wasLost (step, why, takenBefore))
        return false;

    report (step, why);
    return true;
}

// Acts only while the outcome is missing, so a step already done is not repeated. When every try
// was lost it returns false without recording a failure, so the caller has to check the result.
bool until (const juce::String& step, const juce::String& expected, int tries,
            const std::function<bool()>& outcome, const std::function<void()>& act)
{
    for (int done = 0; ! outcome(); ++done)
    {
        if (done == tries)
            return false;

        const auto takenBefore = inputTaken();
        act();

        if (outcome())
            return true;

        // Taken, the try is the program's: it gets time, never a second try.
        if (DeliveredInput::get().count() != takenBefore)
        {
            if (waitUntil (outcome, 10000))
                return true;
            // Called for the failure it records; the count has already changed, so the answer is
            // known.
            wasLost (step, "no " + expected, takenBefore);
            return false;
        }

        // The last lost try is not reported because no retry follows it: three tries give at most
        // two reports.
        if (done + 1 < tries)
            report (step, "no " + expected + " after try " + juce::String (done + 1) + " of " + juce::String (tries)
                            + "; windows shown: " + ProgramDisplay::shownWindows());
    }

    return true;
}
}
