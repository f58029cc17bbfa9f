#include "engine/PluginCore.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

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

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    prepareX11();
    juce::ScopedJuceInitialiser_GUI juce;

    // Settings and log lines of every test go to a folder of the run's own,
    // never beside the test binary.
    TestHelpers::ScopedModuleFolder moduleFolder;

    // A tab change the audio pass could see half-made fails the test that made it.
    PluginCore::setTabChangeLockViolationHandler ([] (const juce::String& change)
    {
        ADD_FAILURE() << "tab change without the callback lock: " << change;
    });

    return RUN_ALL_TESTS();
}
