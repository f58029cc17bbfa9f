#include "engine/PluginCore.h"
#include "support/OwnWindowWatch.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
    // ctest runs test processes side by side; each gets a HOME of its own,
    // so no two share settings files and none sees the user's. Made by a
    // static object constructed before every other one of this executable
    // (the framework's included), so nothing here reads HOME before it is
    // set; removed after all of them are gone. A process that crashes
    // leaves its folder in TMPDIR, which scripts/test-all.sh removes.
    struct OwnHome
    {
        OwnHome()
        {
            const auto* base = std::getenv ("TMPDIR");
            std::string pattern = (base != nullptr && *base != 0 ? std::string (base) : std::string ("/tmp")) + "/svi-home-XXXXXX";

            // Tests never run in the user's HOME.
            if (mkdtemp (pattern.data()) == nullptr || setenv ("HOME", pattern.c_str(), 1) != 0)
            {
                std::perror ("cannot make a HOME for the test process");
                std::abort();
            }

            path = pattern;
        }

        ~OwnHome()
        {
            // A forked child that exits normally leaves its parent's HOME be.
            if (getpid() != owner)
                return;

            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }

        std::string path;
        const pid_t owner = getpid();
    };

    OwnHome ownHome __attribute__ ((init_priority (101)));

    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    // The connection the test process keeps (prepareX11), or none.
    Display* ownDisplay = nullptr;

    // A test process is no framework application, so nothing installs an X
    // error handler, and Xlib's default one exits on the first error. On a
    // display without a window manager the framework sets window properties
    // with atoms nobody created yet; create them here and keep them alive.
    void prepareX11()
    {
        XSetErrorHandler (ignoreXError);

        if (std::getenv ("DISPLAY") == nullptr)
            return;

        // Kept in a static so that leak checkers see it as held, not lost.
        static Display* display = XOpenDisplay (nullptr);
        ownDisplay = display;

        if (display != nullptr)
        {
            const char* names[] = { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                                    "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_MOTIF_WM_HINTS",
                                    "XdndAware", "UTF8_STRING" };
            for (auto* name : names)
                XInternAtom (display, name, False);

            XSync (display, False);
            // Left open on purpose: the atoms live as long as a client holds them.
        }
    }
}

namespace juce
{
    // The framework's hidden window, which owns the clipboard while text
    // this process copied is on it.
    extern ::Window juce_messageWindowHandle;
}

namespace
{
    // ctest runs a test outside the clipboard lock with
    // SVI_OUTSIDE_CLIPBOARD_LOCK set (tests/CMakeLists.txt): one that ends
    // with this process owning the clipboard put text there beside tests that
    // read it, and fails. Test ends reach the last listener added first, so
    // the failure is still the test's own.
    struct ClipboardLockCheck : testing::EmptyTestEventListener
    {
        void OnTestEnd (const testing::TestInfo&) override
        {
            if (ownDisplay == nullptr || juce::juce_messageWindowHandle == 0)
                return;

            for (const auto* name : { "CLIPBOARD", "PRIMARY" })
                if (XGetSelectionOwner (ownDisplay, XInternAtom (ownDisplay, name, False)) == juce::juce_messageWindowHandle)
                {
                    ADD_FAILURE() << "this test put text on the clipboard (" << name << ") outside the clipboard lock: "
                                     "give it \"Clipboard\" in its name, or make it an ...OnScreen suite";
                    return;
                }
        }
    };
}

namespace
{
    // ctest runs a test outside the desktop lock with
    // SVI_OUTSIDE_DESKTOP_LOCK set: one that maps a window of this process
    // on the display would cover an on-screen test's window beside it and
    // take its clicks, and fails.
    struct DesktopLockCheck : testing::EmptyTestEventListener
    {
        void OnTestStart (const testing::TestInfo&) override
        {
            watch.takeMappedWindows();
        }

        void OnTestEnd (const testing::TestInfo&) override
        {
            const auto names = watch.takeMappedWindows();
            if (names.empty())
                return;

            std::string list;
            for (const auto& name : names)
                list += (list.empty() ? "\"" : ", \"") + name + "\"";

            ADD_FAILURE() << "this test showed windows on the display outside the desktop lock (" << list
                          << "): make it an ...OnScreen suite";
        }

        OwnWindowWatch watch;
    };
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    prepareX11();

    if (std::getenv ("SVI_OUTSIDE_CLIPBOARD_LOCK") != nullptr)
        testing::UnitTest::GetInstance()->listeners().Append (new ClipboardLockCheck());

    if (std::getenv ("SVI_OUTSIDE_DESKTOP_LOCK") != nullptr)
        testing::UnitTest::GetInstance()->listeners().Append (new DesktopLockCheck());

    juce::ScopedJuceInitialiser_GUI juce;

    // Settings and log lines of every test go to a folder of the run's own,
    // never beside the test binary.
    TestHelpers::ScopedModuleFolder moduleFolder;

    // A tab change the audio pass could see half-made fails the test that made it.
    PluginCore::setTabChangeLockViolationHandler ([] (const juce::String& change)
    {
        ADD_FAILURE() << "tab change without the callback lock: " << change;
    });

    const auto result = RUN_ALL_TESTS();

    // Instances the interface retired in a test's last moments are deleted
    // in a later round of the loop: give them that round while the framework
    // still stands.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return result;
}
