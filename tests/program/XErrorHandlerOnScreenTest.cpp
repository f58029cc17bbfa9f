// amsynth's editor starts GTK, whose X error handlers end the process on any
// X error. On a screen without a window manager the framework's window
// system asks for a property by an atom nobody has made (WM_STATE), a
// harmless error, as soon as the editor is attached. The program runs on an
// X server of this test's own, so no other client has made that atom.

#include "OwnXServer.h"
#include "ProgramScenario.h"
#include "support/TestHelpers.h"

using namespace ProgramScenario;

namespace
{
    const juce::File amsynth ("/usr/lib/vst/amsynth_vst.so");
}

TEST (XErrorHandlerOnScreen, AmsynthsEditorOnAScreenWithoutAWindowManagerLeavesTheProgramUpAndItQuitsNormally)
{
    SVI_REQUIRE_PLUGINS (amsynth.getFullPathName());

    // With the atoms a window manager would have made for closing windows
    // (the framework looks them up only if they exist), but not WM_STATE.
    // The connection holding them stays open.
    OwnXServer server;
    ASSERT_NE (server.display, nullptr) << "no X server of our own";
    for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (server.display, atom, False);
    XSync (server.display, False);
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
