#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What keeps the program from saving, told to the user and to the log: a
// settings write that failed (logged each time, told once per run), and at
// start a folder of ours that takes no file. The notices wait here until a
// view shows them: in the plug-in, when its editor next opens. Any thread.
namespace SaveProblems
{
    struct Notice
    {
        juce::String title, text;
    };

    // Logs the failed write with its reason; the first of the run also
    // leaves a notice.
    void noteSettingsWriteFailed (const juce::File& file, const juce::String& reason);

    // The first call of the process removes the temporaries killed saves
    // left in Settings, the presets folders and PointerMaps once they are
    // stale, then writes a file into the module folder, Settings and the
    // presets folder; the first of them that takes none leaves a notice.
    // Later calls do nothing.
    void checkFoldersOncePerRun();

    // The notices not shown yet, oldest first; each is handed out once.
    std::vector<Notice> takePendingNotices();

    // Forgets what this run has told and checked (tests).
    void startNewRunForTesting();
}
