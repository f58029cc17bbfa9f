// Saving that cannot reach the disk, through the real program: a folder that
// takes no file is told at start; a preset save that fails says why;
// settings writes that fail are told once, leave the last good file as it
// was, and do not keep the quit from ending the program.

#include "PresetSteps.h"

#include <cerrno>
#include <cstring>

using namespace ProgramScenario;

namespace
{
    const juce::String foldersTitle = "Files Cannot Be Saved", settingsTitle = "Settings Not Saved",
                       presetTitle = "Preset Not Saved";

    // What the check and the saves write before renaming, wherever it is.
    juce::StringArray temporariesIn (const juce::File& folder)
    {
        juce::StringArray found;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, ".svi-write-*"))
            found.add (file.getRelativePathFrom (folder));
        return found;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The path typed into the framework's file browser; Return again saves.
    void saveAsThroughTheBrowser (const juce::File& file)
    {
        const juce::String title = "Save Selvaran preset";
        ASSERT_TRUE (openFromFileMenu ("Save Preset As...", 6, 3, { title })) << ProgramDisplay::shownWindows();
        juce::Thread::sleep (300);

        typeIntoFileBrowser (title, file);
        ProgramDisplay::pressKeys (title, { "Return" });
    }

    void dismiss (const juce::String& title)
    {
        ProgramDisplay::pressKeys (title, { "Return" });
        EXPECT_TRUE (ProgramDisplay::waitForWindow (title, 3000, false)) << title;
    }
}

// The folder checks write a file of some bytes, so a full disk or a size
// limit trips them as this does (the unit tests show both); a size limit on
// the program itself would also reach the JACK library's store that all its
// clients on the machine share.
TEST (SaveFailuresOnScreen, AFolderThatTakesNoFileIsToldAtStart)
{
    ProgramRig rig (shippedProgram());
    const auto settings = rig.folder().getChildFile ("Settings");
    ASSERT_TRUE (settings.replaceWithText ("not a folder"));

    rig.start ({});

    // No log can be written there: the windows tell.
    ASSERT_TRUE (ProgramDisplay::waitForWindow (appName, 20000)) << rig.output();
    EXPECT_TRUE (ProgramDisplay::waitForWindow (foldersTitle, 10000)) << ProgramDisplay::shownWindows();
    screenshot ("folder-cannot-be-written.png");

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (settings.loadFileAsString(), "not a folder");
    EXPECT_TRUE (temporariesIn (rig.folder()).isEmpty()) << temporariesIn (rig.folder()).joinIntoString (", ");
}

// A preset that cannot be written is told with its reason; settings that
// cannot be written (a folder stands where the file is renamed to, which
// stops root too) are told once however often they fail, leave the last
// good file as it was, and do not keep the quit from ending the program.
TEST (SaveFailuresOnScreen, FailedSavesAreToldAndTheQuitStillQuits)
{
    ProgramRig rig (shippedProgram());
    writeSettings (rig, "metronomeMode=\"1\"");
    const auto settingsFolder = rig.folder().getChildFile ("Settings");
    const auto backup = settingsFolder.getChildFile ("settings-backup.xml");
    ASSERT_TRUE (settingsFolder.getChildFile ("settings.xml").copyFileTo (backup));
    ASSERT_TRUE (settingsFolder.getChildFile ("settings.xml").deleteFile());
    ASSERT_TRUE (settingsFolder.getChildFile ("settings.xml").getChildFile ("in the way").create());
    const auto backupBefore = bytesOf (backup);
    const juce::String isADirectory (std::strerror (EISDIR));

    rig.start ({});
    ASSERT_TRUE (started (rig));
    juce::Thread::sleep (500);
    EXPECT_EQ (ProgramDisplay::findWindow (foldersTitle), 0u) << "the folders take files";

    // A preset into a "folder" that is a file: nothing is written.
    const auto notAFolder = rig.folder().getChildFile ("NotAFolder");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
    saveAsThroughTheBrowser (notAFolder.getChildFile ("Live.xml"));
    ASSERT_TRUE (ProgramDisplay::waitForWindow (presetTitle, 5000)) << ProgramDisplay::shownWindows()
                                                                   << rig.logLines().joinIntoString ("\n");
    screenshot ("preset-not-saved.png");
    EXPECT_TRUE (rig.logLines().contains ("[Preset] saveSessionToFile failed | reason=" + juce::String (std::strerror (ENOTDIR))));
    dismiss (presetTitle);

    // The preset is written; remembering it in the settings is not.
    const auto preset = rig.folder().getChildFile ("Presets/Live.xml");
    saveAsThroughTheBrowser (preset);
    EXPECT_TRUE (waitUntil ([&] { return preset.existsAsFile(); }, 5000)) << rig.logLines().joinIntoString ("\n");
    ASSERT_TRUE (ProgramDisplay::waitForWindow (settingsTitle, 5000)) << ProgramDisplay::shownWindows();
    screenshot ("settings-not-saved.png");
    EXPECT_TRUE (rig.logLines().contains ("[Settings] write failed | file=" + settingsFolder.getChildFile ("settings.xml").getFullPathName()
                                          + " | reason=" + isADirectory)) << rig.logLines().joinIntoString ("\n");
    dismiss (settingsTitle);

    // The next saves fail too, and are not told again.
    const auto failedWrites = [&]
    {
        int n = 0;
        for (const auto& line : rig.logLines())
            n += line.startsWith ("[Settings] write failed") ? 1 : 0;
        return n;
    };
    const auto failuresBefore = failedWrites();
    saveAsThroughTheBrowser (preset.getSiblingFile ("Second.xml"));
    EXPECT_TRUE (waitUntil ([&] { return preset.getSiblingFile ("Second.xml").existsAsFile(); }, 5000));
    juce::Thread::sleep (1000);
    EXPECT_EQ (ProgramDisplay::findWindow (settingsTitle), 0u);
    EXPECT_GT (failedWrites(), failuresBefore);

    // The quit's own session write fails: it still ends the program, and says so.
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (bytesOf (backup), backupBefore);
    EXPECT_TRUE (rig.logLines().contains ("[Shutdown] session not saved | reason=" + isADirectory))
        << rig.logLines().joinIntoString ("\n");
    EXPECT_TRUE (rig.logLines().contains ("[Shutdown] complete"));
    EXPECT_TRUE (temporariesIn (rig.folder()).isEmpty()) << temporariesIn (rig.folder()).joinIntoString (", ");
}
