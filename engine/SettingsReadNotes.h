#pragma once

#include <juce_core/juce_core.h>

// What a settings load that met an unreadable file has to say, kept until
// the start (or, in a host, the first view) takes it: the store itself does
// not log, and the log is started afresh once the window is there. Each
// note is taken once per such load, empty afterwards. Any thread.
namespace SettingsReadNotes
{
    // Neither the settings file nor its backup could be read: the kept
    // copies (an empty file for a backup that was missing or not kept).
    void noteNotRead (const juce::File& keptFile, const juce::File& keptBackup);

    // The settings file could not be read (and was kept as keptFile, when
    // the rename worked); the settings came from the backup.
    void noteReadFromBackup (const juce::File& keptFile, const juce::File& backupFile);

    // The sentences that tell the user the settings were not read.
    juce::String takeNotReadNotice();

    // The line for the log saying that the backup stood in.
    juce::String takeReadFromBackupNote();
}
