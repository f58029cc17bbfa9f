// amsynth's editor starts GTK, whose X error handlers end the process on any
// X error. On a screen without a window manager the framework's window
// system asks for a property by an atom nobody has made (WM_STATE), a
// harmless error, as soon as the editor is attached. The program runs on an
// X server of this test's own, so no other client has made that atom.

#include "ProgramScenario.h"
#include "support/TestHelpers.h"

#include <X11/Xlib.h>

#include <cstdlib>

using namespace ProgramScenario;

namespace
{
    const juce::File amsynth ("/usr/lib/vst/amsynth_vst.so");

    // Xvfb on a free display number, with the atoms a window manager would
    // have made for closing windows (the framework looks them up only if
    // they exist), but not WM_STATE. The connection holding them stays open.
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

            if (display != nullptr)
            {
                for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                    XInternAtom (display, atom, False);
                XSync (display, False);
            }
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

    // The test's own look at windows (ProgramDisplay) goes to that server.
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

TEST (XErrorHandlerOnScreen, AmsynthsEditorOnAScreenWithoutAWindowManagerLeavesTheProgramUpAndItQuitsNormally)
{
    SVI_REQUIRE_PLUGINS (amsynth.getFullPathName());

    OwnXServer server;
    ASSERT_NE (server.display, nullptr) << "no X server of our own";
    ASSERT_EQ (XInternAtom (server.display, "WM_STATE", True), (Atom) 0);
    const ScopedDisplayVariable display (server.name);

    ProgramRig rig (shippedProgram());
    rig.start ({ amsynth.getFullPathName() }, { "DISPLAY=" + server.name });

    // The final centring comes after the load and its editor's attach.
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
    EXPECT_TRUE (rig.logLines().contains ("[PluginLoadDiagnostic] 99 editor refresh complete"));
    EXPECT_TRUE (showsMainWindow (screenshotShowing ("program-amsynth-without-window-manager.png", showsMainWindow)));

    // GTK's handlers went in as the editor was made.
    juce::StringArray putBack;
    for (const auto& line : rig.logLines())
        if (line.contains ("handlers replaced by the plugin, put back"))
            putBack.add (line);

    ASSERT_EQ (putBack.size(), 1) << rig.logLines().joinIntoString ("\n");
    EXPECT_EQ (putBack[0], "[HostedEditor] X error and I/O error handlers replaced by the plugin, put back | plugin=amsynth"
                           " | call=editor creation");

    ASSERT_TRUE (rig.isRunning()) << rig.output();
    EXPECT_EQ (closeAndWait (rig), 0) << rig.output();
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}
