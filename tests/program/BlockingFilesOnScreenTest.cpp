// Special files where the program expects its own, through the real program:
// a FIFO in the presets folder neither shows in the Presets menu nor stops
// the window from answering.

#include "ProgramScenario.h"
#include "engine/PresetFile.h"
#include "support/FifoTrap.h"

using namespace ProgramScenario;

namespace
{
    // The Presets menu's title, right of "File" in the menu row.
    constexpr juce::Point<int> presetsMenuTitle { 87, 16 }, fileMenuTitle { 20, 16 };

    // A round trip through the program's message thread: the File menu opens
    // (and is shut again) within the time.
    bool answers (int milliseconds)
    {
        const auto window = mainWindowOnScreen();
        ProgramDisplay::click (window.getPosition() + fileMenuTitle);
        const auto opened = ProgramDisplay::waitForWindow ("menu", milliseconds);
        ProgramDisplay::pressKeys ("menu", { "Escape" });
        ProgramDisplay::waitForWindow ("menu", 2000, false);
        return opened;
    }
}

TEST (BlockingFilesOnScreen, AFifoInThePresetsFolderIsNotListedAndTheWindowKeepsAnswering)
{
    ProgramRig rig (shippedProgram());
    const auto presets = rig.folder().getChildFile ("Presets");
    ASSERT_TRUE (presets.createDirectory());

    // "Fifo" sorts before "Good": the first item of the menu, if it is listed.
    const auto good = presets.getChildFile ("Good.xml");
    SessionState session;
    ASSERT_TRUE (PresetFile::writePresetFile (session, good));
    const auto goodText = good.loadFileAsString();
    TestHelpers::FifoTrap fifo (presets.getChildFile ("Fifo.xml"));
    ASSERT_TRUE (fifo.wasMade());

    rig.start ({});
    ASSERT_TRUE (started (rig));

    // Presets, then its first item.
    const auto window = mainWindowOnScreen();
    EXPECT_TRUE (ProgramDisplay::clickMenuItem (window.getPosition() + presetsMenuTitle,
                                                window.getPosition() + juce::Point<int> (presetsMenuTitle.x + 30, 42)))
        << ProgramDisplay::shownWindows();
    EXPECT_TRUE (rig.waitForLogLine ("[PresetMenu] preset selected | file=" + good.getFullPathName(), 3000))
        << rig.logLines().joinIntoString ("\n");
    EXPECT_TRUE (answers (1000)) << "the window did not answer after Presets > first item";

    // Should the FIFO have been read, the read is let go, so that the program
    // can still be closed.
    fifo.releaseFor (500);
    EXPECT_FALSE (rig.logLines().joinIntoString ("\n").contains ("[PresetMenu] preset selected | file=" + fifo.file().getFullPathName()));
    EXPECT_TRUE (rig.waitForLogLine ("[PresetMenu] skipped | file=" + fifo.file().getFullPathName() + " | reason=not a regular file", 1000))
        << rig.logLines().joinIntoString ("\n");

    EXPECT_EQ (closeAndWait (rig), 0) << rig.output();
    EXPECT_TRUE (fifo.isStillThere());
    EXPECT_EQ (good.loadFileAsString(), goodText);
}
