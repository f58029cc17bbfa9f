// Damaged settings through the real program: it still shows its window, says
// in its log what it refused, keeps what it could not read and tells the user
// once.

#include "ProgramScenario.h"

using namespace ProgramScenario;

namespace
{
    const juce::String notReadTitle = "Settings Not Read";

    juce::File settingsFolder (const ProgramRig& rig) { return rig.folder().getChildFile ("Settings"); }

    void writeSettingsFile (const ProgramRig& rig, const juce::String& name, const juce::String& text)
    {
        settingsFolder (rig).createDirectory();
        ASSERT_TRUE (settingsFolder (rig).getChildFile (name).replaceWithText (text));
    }

    juce::Array<juce::File> keptCopies (const ProgramRig& rig, const juce::String& stem)
    {
        return settingsFolder (rig).findChildFiles (juce::File::findFiles, false, stem + ".unreadable-*.xml");
    }

    bool logContains (const ProgramRig& rig, const juce::String& text)
    {
        return rig.logLines().joinIntoString ("\n").contains (text);
    }
}

// The framework's parser reads past the end of this text and never returns:
// stored as the device state itself, or as the audio setup inside it, under
// the keys of both programs.
TEST (SettingsOnScreen, ADeviceStateTheParserCannotTakeIsRefusedAndTheWindowShows)
{
    const juce::String hostile = "<e><?" "?>x";
    const auto withHostileSetup = "<StandaloneProperties><VALUE name=\"audioSetup\" val=\"&lt;e&gt;&lt;??&gt;x\"/>"
                                  "<VALUE name=\"shouldMuteInput\" val=\"1\"/></StandaloneProperties>";

    struct Case { juce::String state, logLine; };
    const Case cases[] {
        { hostile, "[Startup] stored audioDeviceState refused as unsafe XML; starting with no device state" },
        { withHostileSetup, "[Startup] stored audioSetup in audioDeviceState refused as unsafe XML; left out" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.logLine);
        ProgramRig rig (shippedProgram());

        juce::XmlElement settings ("SelvaranSettings");
        settings.setAttribute ("audioDeviceState", c.state);
        settings.setAttribute ("audioDeviceState32", c.state);
        writeSettingsFile (rig, "settings.xml", settings.toString());

        rig.start ({});
        ASSERT_TRUE (started (rig));
        EXPECT_TRUE (logContains (rig, c.logLine)) << rig.logLines().joinIntoString ("\n");
        EXPECT_EQ (closeAndWait (rig), 0);

        // The next start reads what this one wrote, and has nothing to refuse.
        rig.debugLog().deleteFile();
        rig.start ({});
        ASSERT_TRUE (started (rig));
        EXPECT_FALSE (logContains (rig, "refused as unsafe XML")) << rig.logLines().joinIntoString ("\n")
            << settingsFolder (rig).getChildFile ("settings.xml").loadFileAsString();
        EXPECT_EQ (closeAndWait (rig), 0);
    }
}

TEST (SettingsOnScreen, BothSettingsFilesUnreadableAreKeptAndTheUserIsToldOnce)
{
    ProgramRig rig (shippedProgram());
    const juce::String damaged = "<SelvaranSettings metronomeMode=\"2\" recentPres";
    const juce::String damagedBackup = "\x1f\x8b garbage";
    writeSettingsFile (rig, "settings.xml", damaged);
    writeSettingsFile (rig, "settings-backup.xml", damagedBackup);

    rig.start ({});
    ASSERT_TRUE (started (rig));
    EXPECT_TRUE (ProgramDisplay::waitForWindow (notReadTitle, 5000));

    const auto kept = keptCopies (rig, "settings"), keptBackup = keptCopies (rig, "settings-backup");
    ASSERT_EQ (kept.size(), 1);
    ASSERT_EQ (keptBackup.size(), 1);
    EXPECT_TRUE (logContains (rig, "[Startup] The settings file could not be read and was kept as " + kept[0].getFileName()
                                   + ". Its backup could not be read either and was kept as " + keptBackup[0].getFileName()
                                   + ". SelvaranInterface started with default settings.")) << rig.logLines().joinIntoString ("\n");

    // The quit dismisses the notice; its saves write new files beside the kept ones.
    EXPECT_EQ (closeAndWait (rig), 0) << rig.logLines().joinIntoString ("\n");
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
    EXPECT_EQ (keptBackup[0].loadFileAsString(), damagedBackup);
    EXPECT_NE (juce::parseXML (settingsFolder (rig).getChildFile ("settings.xml")), nullptr);

    rig.debugLog().deleteFile();
    rig.start ({});
    ASSERT_TRUE (started (rig));
    juce::Thread::sleep (1000);
    EXPECT_EQ (ProgramDisplay::findWindow (notReadTitle), 0u);
    EXPECT_FALSE (logContains (rig, "could not be read"));
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (keptCopies (rig, "settings").size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
}

// The backup standing in is no reason for a notice, but the log says which
// file was kept and where the settings came from.
TEST (SettingsOnScreen, SettingsReadFromTheBackupAreLoggedWithTheKeptFile)
{
    ProgramRig rig (shippedProgram());
    writeSettingsFile (rig, "settings.xml", "<SelvaranSettings metronomeMode=\"2\" recentPres");
    writeSettingsFile (rig, "settings-backup.xml", "<?xml version=\"1.0\"?>\n<SelvaranSettings metronomeMode=\"1\"/>\n");

    rig.start ({});
    ASSERT_TRUE (started (rig));
    const auto kept = keptCopies (rig, "settings");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (logContains (rig, "[Startup] The settings file could not be read and was kept as " + kept[0].getFileName()
                                   + "; the settings were read from its backup, settings-backup.xml."))
        << rig.logLines().joinIntoString ("\n");
    EXPECT_EQ (ProgramDisplay::findWindow (notReadTitle), 0u);
    EXPECT_EQ (closeAndWait (rig), 0);
}
