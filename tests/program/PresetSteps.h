#pragma once

// Presets through the program's window (the framework's file browser).

#include "ProgramScenario.h"

namespace ProgramScenario
{
    // The framework's file browser: the file name box sits in the row above
    // the button row (26 px buttons with 10 px around them), a control of
    // 22 px.
    inline void typeIntoFileBrowser (const juce::String& title, const juce::File& file)
    {
        const auto dialog = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (title));
        ProgramDisplay::click ({ dialog.getCentreX(), dialog.getBottom() - 46 - 4 - 11 });
        juce::Thread::sleep (150);
        ProgramDisplay::pressKeys (title, { "ctrl+a" });
        ProgramDisplay::typeText (title, file.getFullPathName());
        ProgramDisplay::pressKeys (title, { "Return" });
    }

    // Save As through the window: the full path typed into the browser's
    // file name box (Return takes the path, Return again saves).
    inline ::testing::AssertionResult saveAsOnce (ProgramRig& rig, const juce::File& file)
    {
        const juce::String title = "Save Selvaran preset";
        if (! openFromFileMenu ("Save Preset As...", 6, 3, { title }))
            return ::testing::AssertionFailure() << "no Save As browser; windows shown: " << ProgramDisplay::shownWindows()
                                                 << "\n" << rig.logLines().joinIntoString ("\n");

        juce::Thread::sleep (300);
        const auto linesBefore = rig.logLines().size();
        typeIntoFileBrowser (title, file);
        ProgramDisplay::pressKeys (title, { "Return" });

        // This save's line, not an earlier one's.
        if (! waitUntil ([&] { return rig.logLines().indexOf ("[Preset] savePresetAs completed | success=true | hosted editor preserved",
                                                              false, linesBefore) >= 0; }, 5000))
            return ::testing::AssertionFailure() << "not saved\n" << rig.logLines().joinIntoString ("\n");
        return ::testing::AssertionSuccess();
    }

    // A busy machine can drop a typed key before it reaches the program, and
    // the preset then lands beside the path: the save is made again until
    // the file is where it was typed (never when the program took the try).
    inline ::testing::AssertionResult saveAs (ProgramRig& rig, const juce::File& file)
    {
        const auto before = file.getLastModificationTime();
        int takenBefore = 0;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0)
            {
                juce::StringArray beside;
                for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false))
                    beside.add (f.getFileName());
                if (! Retries::note ("Save As " + file.getFullPathName(), "no preset written there; its folder holds: "
                                                                          + beside.joinIntoString (", "), takenBefore))
                    return ::testing::AssertionFailure() << "a second Save As needed\n" << rig.logLines().joinIntoString ("\n");
            }
            takenBefore = Retries::inputTaken();
            if (auto saved = saveAsOnce (rig, file); ! saved)
                return saved;

            if (file.existsAsFile() && file.getLastModificationTime() != before)
                return ::testing::AssertionSuccess();
        }

        return ::testing::AssertionFailure() << "no preset at " << file.getFullPathName() << "\n"
                                             << rig.logLines().joinIntoString ("\n");
    }

    inline ::testing::AssertionResult loadPreset (ProgramRig& rig, const juce::File& file)
    {
        const juce::String title = "Load Selvaran preset";
        if (! openFromFileMenu ("Load Preset...", 7, 3, { title }))
            return ::testing::AssertionFailure() << "no Load browser; windows shown: " << ProgramDisplay::shownWindows()
                                                 << "\n" << rig.logLines().joinIntoString ("\n");

        juce::Thread::sleep (300);
        typeIntoFileBrowser (title, file);
        ProgramDisplay::pressKeys (title, { "Return" });

        if (! rig.waitForLogLine ("[Preset] deferred preset UI refresh complete", 10000))
            return ::testing::AssertionFailure() << "not loaded\n" << rig.logLines().joinIntoString ("\n");
        return ::testing::AssertionSuccess();
    }
}
