// Ctrl+Shift+P, MIDI > Panic!, pressed through the X server's test extension
// while the pointer is over a hosted plug-in's own editor window: X gives a
// key to the window under the pointer, so the program must take this one
// from its window, on a screen without a window manager and under one.

#include "OwnXServer.h"
#include "ProgramScenario.h"
#include "support/TestHelpers.h"

#include <sys/stat.h>

using namespace ProgramScenario;

namespace
{
    const juce::File amsynth ("/usr/lib/vst/amsynth_vst.so"), zamComp ("/usr/lib/vst3/ZamComp.vst3");
    const juce::String panicLine = "[MIDI] sendMidiPanic requested";

    // The hosted editor's size, from the last attach the log tells of.
    juce::Rectangle<int> editorOnScreen (const ProgramRig& rig, unsigned long window)
    {
        juce::String attach;
        for (const auto& line : rig.logLines())
            if (line.startsWith ("[PluginLoadDiagnostic] 94 editor attach returned"))
                attach = line;

        const auto width = attach.fromFirstOccurrenceOf ("width=", false, false).getIntValue();
        const auto height = attach.fromFirstOccurrenceOf ("height=", false, false).getIntValue();
        return juce::Rectangle<int> (Look::contentX, Look::contentY, width, height)
                   + ProgramDisplay::getScreenBounds (window).getPosition();
    }

    // The windows from the root down to the deepest one under the pointer,
    // and the part of a window's id that names its client.
    std::vector<Window> windowsUnderPointer (unsigned long& clientMask)
    {
        std::vector<Window> chain;
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return chain;

        // Xlib's resource mask: the bits of an id a client chooses itself.
        clientMask = ~((_XPrivDisplay) display)->private4;

        for (Window at = DefaultRootWindow (display); at != 0;)
        {
            chain.push_back (at);
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (! XQueryPointer (display, at, &root, &child, &rootX, &rootY, &x, &y, &mask))
                break;
            at = child;
        }

        XCloseDisplay (display);
        return chain;
    }

    // The pointer is in the program's window, over a window another client
    // made there (the plug-in's own editor), which X gives a key first.
    ::testing::AssertionResult pointerIsOverPluginWindow (unsigned long programWindow)
    {
        unsigned long clientMask = 0;
        const auto chain = windowsUnderPointer (clientMask);

        if (std::find (chain.begin(), chain.end(), (Window) programWindow) == chain.end())
            return ::testing::AssertionFailure() << "the pointer is not in the program's window";
        if ((chain.back() & clientMask) == (programWindow & clientMask))
            return ::testing::AssertionFailure() << "the pointer is over a window of the program's own";
        return ::testing::AssertionSuccess();
    }

    // One press of the panic key, then the panics the log holds once the
    // program has had time to take it (and a second, were it seen twice).
    int panicsAfterPress (const ProgramRig& rig, int before)
    {
        ProgramDisplay::xdotool ({ "key", "ctrl+shift+p" });
        waitUntil ([&] { return rig.countLogLines (panicLine) > before; }, 3000);
        juce::Thread::sleep (400);
        return rig.countLogLines (panicLine);
    }

    // The output meter's bar, right of its "OUT" label in the status bar.
    juce::Rectangle<int> outMeterOnScreen (unsigned long window)
    {
        const auto w = ProgramDisplay::getScreenBounds (window);
        return { w.getRight() - Look::metersWidth + 4 + 24, w.getBottom() - Look::statusRowHeight + 14, Look::metersWidth - 8 - 24, 7 };
    }

    const juce::Colour meterGreen { 0xff42d96b };

    // The peak at the output over a while, from now on.
    float peakOver (PeakReader& reader, int milliseconds)
    {
        reader.peak = 0.0f;
        juce::Thread::sleep (milliseconds);
        return reader.peak.load();
    }
}

TEST (PanicKeyOnScreen, OverTheSynthsEditorCtrlShiftPSilencesTheHeldNoteWithOnePanicPerPress)
{
    SVI_REQUIRE_PLUGINS (amsynth.getFullPathName());

    JackScenario scenario;
    ASSERT_TRUE (scenario.start ({ amsynth.getFullPathName() }));
    auto& rig = scenario.rig;
    auto& reader = scenario.reader;

    const auto window = ProgramDisplay::findWindow (appName);
    const auto editor = editorOnScreen (rig, window);
    ASSERT_GT (editor.getWidth(), 100) << "no editor attached";

    MidiFifo midi (scenario.fifo);
    ASSERT_GE (midi.fd, 0);

    for (int press = 1; press <= 2; ++press)
    {
        // The note held: it sounds on and on.
        ASSERT_TRUE (midi.send ({ 0x90, (unsigned char) (58 + press), 100 }));
        waitUntil ([&] { return reader.peak.load() > 0.01f; }, 3000);
        const auto held = peakOver (reader, 800);
        ASSERT_TRUE (reader.listening());
        ASSERT_GT (held, 0.01f) << "the note is not held (press " << press << ")";

        // The pointer over the synth's own window, the key through the test
        // extension, as a musician would with a note hanging.
        ProgramDisplay::xdotool ({ "mousemove", juce::String (editor.getCentreX()), juce::String (editor.getCentreY()) });
        juce::Thread::sleep (300);
        ASSERT_TRUE (pointerIsOverPluginWindow (window));

        if (press == 1)
        {
            const auto held = [&] (const juce::Image& screen) { return PixelChecks::holdsColour (screen, outMeterOnScreen (window), meterGreen, 4, 40); };
            EXPECT_TRUE (held (screenshotShowing ("panic-key-note-held.png", held))) << "the output meter shows no level";
        }

        EXPECT_EQ (panicsAfterPress (rig, press - 1), press) << "one panic for press " << press;

        // The release tail gone, the output stays silent with the key still
        // not released by MIDI.
        juce::Thread::sleep (300);
        const auto after = peakOver (reader, 800);
        ASSERT_TRUE (reader.listening());
        EXPECT_LT (after, 0.001f) << "the note still sounds after press " << press;

        if (press == 1)
        {
            const auto silent = [&] (const juce::Image& screen) { return PixelChecks::lacksColour (screen, outMeterOnScreen (window), meterGreen, 40); };
            EXPECT_TRUE (silent (screenshotShowing ("panic-key-after-panic.png", silent))) << "the output meter still shows a level";
        }
    }

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}

// Under a window manager the main window has the focus; the key over the
// editor, then after a click into it (a plug-in may take the focus then), and
// over our own view, each gives one panic.
TEST (PanicKeyOnScreen, UnderAWindowManagerCtrlShiftPOverTheEditorBeforeAndAfterAClickIntoItSendsOnePanic)
{
    SVI_REQUIRE_PLUGINS (zamComp.getFullPathName());
    ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "no openbox (scripts/install-deps.sh installs it)";

    OwnXServer server;
    ASSERT_NE (server.display, nullptr) << "no X server of our own";
    const ScopedDisplayVariable display (server.name);

    juce::ChildProcess windowManager;
    ASSERT_TRUE (windowManager.start (juce::StringArray { "openbox", "--sm-disable" }, 0));
    ASSERT_TRUE (waitUntil ([] { return run ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"); }, 10000))
        << "openbox did not start";

    ProgramRig rig (shippedProgram());
    rig.start ({ zamComp.getFullPathName() }, { "DISPLAY=" + server.name });
    ASSERT_TRUE (rig.waitForLogLine ("[Window] final startup centre complete", 20000)) << rig.output();
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));

    // The window manager frames the window: it is no longer a child of the root.
    unsigned long window = 0;
    ASSERT_TRUE (waitUntil ([&] { return (window = ProgramDisplay::xdotool ({ "search", "--name", "^" + appName + "$" })
                                                      .trim().getLargeIntValue()) != 0; }, 5000));
    ASSERT_TRUE (waitUntil ([&] { return ProgramDisplay::xdotool ({ "getwindowfocus" }).trim().getLargeIntValue() == (juce::int64) window; }, 5000))
        << "the window manager did not focus the main window";
    juce::Thread::sleep (500);

    const auto editor = editorOnScreen (rig, window);
    ASSERT_GT (editor.getWidth(), 100) << "no editor attached";
    const auto moveTo = [] (juce::Point<int> p)
    {
        ProgramDisplay::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        juce::Thread::sleep (300);
    };

    moveTo (editor.getCentre());
    ASSERT_TRUE (pointerIsOverPluginWindow (window));
    EXPECT_EQ (panicsAfterPress (rig, 0), 1) << "over the editor, the main window focused";

    // A click on the editor's plain border, not on a control.
    moveTo (editor.getTopLeft() + juce::Point<int> (4, 4));
    ProgramDisplay::xdotool ({ "click", "1" });
    juce::Thread::sleep (300);
    moveTo (editor.getCentre());
    ASSERT_TRUE (pointerIsOverPluginWindow (window));
    EXPECT_EQ (panicsAfterPress (rig, 1), 2) << "over the editor, after a click into it";

    const auto statusBar = ProgramDisplay::getScreenBounds (window).getBottomLeft() + juce::Point<int> (200, -Look::statusRowHeight / 2);
    moveTo (statusBar);
    EXPECT_EQ (panicsAfterPress (rig, 2), 3) << "over our own view";

    EXPECT_TRUE (server.sendCloseRequest (window));
    EXPECT_EQ (rig.waitForExit (30000), 0);
    windowManager.kill();
}
