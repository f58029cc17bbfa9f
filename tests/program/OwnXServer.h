#pragma once

// An X server of a test's own (Xvfb on a free display number), for a
// scenario that changes the screen for every client on it (a window manager,
// atoms it must not find made), and the test's DISPLAY pointed at it.

#include "ProgramScenario.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProgramScenario
{
    // The server runs while this lives; `display` is a connection to it that
    // stays open (null, and `name` empty, when it did not start).
    struct OwnXServer
    {
        pid_t pid = 0;
        juce::String name;
        Display* display = nullptr;

        OwnXServer()
        {
            int fds[2];
            if (pipe (fds) != 0)
                return;

            pid = fork();

            if (pid == 0)
            {
                close (fds[0]);
                const auto fd = juce::String (fds[1]);
                const int devNull = open ("/dev/null", O_WRONLY);
                dup2 (devNull, 1);
                dup2 (devNull, 2);
                execlp ("Xvfb", "Xvfb", "-displayfd", fd.toRawUTF8(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
                _exit (127);
            }

            close (fds[1]);
            char number[32] {};
            size_t got = 0;
            for (ssize_t n; got < sizeof (number) - 1 && (n = read (fds[0], number + got, sizeof (number) - 1 - got)) > 0;)
                got += (size_t) n;
            close (fds[0]);

            if (juce::String (number).trim().isEmpty())
                return;

            name = ":" + juce::String (number).trim();
            display = XOpenDisplay (name.toRawUTF8());
        }

        // A window manager's close request to a window on this server (the
        // shared helpers keep a connection to the display they met first).
        bool sendCloseRequest (unsigned long window)
        {
            if (display == nullptr || window == 0)
                return false;

            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;

            const auto sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
            XSync (display, False);
            return sent;
        }

        ~OwnXServer()
        {
            if (display != nullptr)
                XCloseDisplay (display);

            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
        }
    };

    // The test's own look at windows (ProgramDisplay, the screenshots, xdotool)
    // goes to that server while this lives.
    struct ScopedDisplayVariable
    {
        explicit ScopedDisplayVariable (const juce::String& name)
            : old (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
        {
            setenv ("DISPLAY", name.toRawUTF8(), 1);
        }

        ~ScopedDisplayVariable() { setenv ("DISPLAY", old.toRawUTF8(), 1); }

        juce::String old;
    };
}
