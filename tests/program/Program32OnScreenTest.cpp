// The 32-bit program end to end: started under the i386 emulator (the
// machines here run no 32-bit code natively), it shows its window under its
// own name, writes its own debug log and quits cleanly.

#include "ProgramRig.h"
#include "support/Rendering.h"

#include <gtest/gtest.h>

TEST (Program32OnScreen, StartsShowsItsWindowAndQuitsCleanly)
{
    const juce::String appName = "SelvaranInterface32";
    ProgramRig rig ((juce::File (SVI_PROGRAM)));
    rig.setDebugLogName ("debug32.log");

    rig.start ({}, {}, {}, { "qemu-i386", "-L", "/" });
    ASSERT_TRUE (rig.waitForLogLine ("[Window] final startup centre complete", 120000)) << rig.output();
    ASSERT_TRUE (ProgramDisplay::waitForWindow (appName, 20000));
    juce::Thread::sleep (1000);
    EXPECT_TRUE (Rendering::captureScreen (Rendering::artifactFolder (rig.folder()).getChildFile ("program32.png")).wasOk());

    EXPECT_GE (ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)).getWidth(), 530);
    EXPECT_FALSE (rig.folder().getChildFile ("Settings").getChildFile ("debug.log").exists());

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName)));
    EXPECT_EQ (rig.waitForExit (120000), 0);
    EXPECT_EQ (rig.logLines().strings.getLast(), "[Shutdown] complete");

    // Its own key in the settings: the 64-bit program's state stays apart.
    const auto settings = juce::parseXML (rig.folder().getChildFile ("Settings").getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->hasAttribute ("audioDeviceState32"));
    EXPECT_FALSE (settings->hasAttribute ("audioDeviceState"));
}
