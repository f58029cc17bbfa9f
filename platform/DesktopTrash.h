#pragma once

#include <juce_core/juce_core.h>

// Moves files into the desktop's trash the way file managers do, so that
// they can be restored from there: the file goes into the trash's "files"
// folder and a ".trashinfo" record of where it came from and when goes into
// its "info" folder, both made when missing.
//
// A file on the home folder's file system goes into the home trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash). A file on another
// file system goes into that volume's own trash (".Trash/<uid>" at its top
// when an administrator prepared it, else ".Trash-<uid>"); when neither can
// be used it is copied into the home trash and then deleted.
namespace DesktopTrash
{
    // The home trash folder, from the environment as it is now.
    juce::File getHomeTrashFolder();

    // Moves the file (or folder) into the trash. On success trashedFile, when
    // given, is where it now lies. Nothing is moved on failure.
    juce::Result moveToTrash (const juce::File& file, juce::File* trashedFile = nullptr);

    // The record's text for a file taken from originalPath (absolute, or
    // relative to a volume's top) at the given local time.
    juce::String makeTrashInfo (const juce::String& originalPath, juce::Time deletionTime);
}
