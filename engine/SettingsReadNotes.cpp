/*
 * Holds two pending texts about a settings load behind one mutex: the noting functions build a
 * text and store it, the taking functions hand it over and leave an empty string. A later note of
 * the same kind replaces one not yet taken.
 */
#include "SettingsReadNotes.h"

#include "BuildNames.h"

#include <mutex>
#include <utility>

namespace
{
    std::mutex notesLock;
    juce::String pendingNotReadNotice, pendingReadFromBackupNote;

    juce::String keptText (const juce::String& what, const juce::File& kept)
    {
        // An empty kept file drops the middle clause, so no name is given for a copy that was not
        // made.
        return what + " could not be read" + (kept != juce::File() ? " and was kept as " + kept.getFileName() : juce::String());
    }
}

namespace SettingsReadNotes
{
    void noteNotRead (const juce::File& keptFile, const juce::File& keptBackup)
    {
        auto text = keptText ("The settings file", keptFile) + ". ";

        if (keptBackup != juce::File())
            text << "Its backup could not be read either and was kept as " << keptBackup.getFileName() << ". ";

        const std::lock_guard<std::mutex> lock (notesLock);
        pendingNotReadNotice = text + BuildNames::applicationName + " started with default settings.";
    }

    void noteReadFromBackup (const juce::File& keptFile, const juce::File& backupFile)
    {
        const auto text = keptText ("The settings file", keptFile) + "; the settings were read from its backup, "
                          + backupFile.getFileName() + ".";

        const std::lock_guard<std::mutex> lock (notesLock);
        pendingReadFromBackupNote = text;
    }

    juce::String takeNotReadNotice()
    {
        const std::lock_guard<std::mutex> lock (notesLock);
        // The exchange empties the note under the same lock, so two callers cannot both get one
        // text.
        return std::exchange (pendingNotReadNotice, {});
    }

    juce::String takeReadFromBackupNote()
    {
        const std::lock_guard<std::mutex> lock (notesLock);
        return std::exchange (pendingReadFromBackupNote, {});
    }
}
