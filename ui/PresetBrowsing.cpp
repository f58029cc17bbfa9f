// Finding presets and keeping copies of them: the Recent Presets items, the
// Presets menu over the presets folder, the preset dropdown, Open Presets
// Folder and the presets backup ZIP file.

#include "PresetBrowsing.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "engine/SkippedFiles.h"
#include "ui/PresetWorkflow.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopOpener.h"
#include "platform/RegularFile.h"
#include "widgets/UiServices.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{
    // The path with every link followed, so a folder reached through links
    // is known as the same folder. Paths on Linux differ by case.
    juce::String resolvedPath (const juce::File& file)
    {
        char buffer[PATH_MAX];

        if (::realpath (file.getFullPathName().toRawUTF8(), buffer) != nullptr)
            return juce::String::fromUTF8 (buffer);

        return file.getFullPathName();
    }

    // A link to the presets folder's parent, or to anything above it, would
    // lead out of the presets and round again: such a folder is not entered.
    // (The presets folder itself is caught as a folder seen before.)
    bool holdsPresetsFolder (const juce::String& resolvedFolder, const juce::String& resolvedPresets)
    {
        return juce::File (resolvedPresets).isAChildOf (juce::File (resolvedFolder));
    }

    // A temporary of an interrupted write is never a preset, whatever its name.
    bool isPresetFile (const juce::File& file)
    {
        return file.hasFileExtension ("xml") && ! AtomicFile::isTemporaryName (file.getFileName());
    }

    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToFind)
    {
        auto children = folder.findChildFiles (whatToFind, false, "*", juce::File::FollowSymlinks::yes);
        std::stable_sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
        });
        return children;
    }

    // Every preset below the folder, each folder entered once however many
    // links lead to it.
    void collectPresetFiles (const juce::File& folder, const juce::String& resolvedPresets, juce::StringArray& visited,
                             juce::Array<juce::File>& found)
    {
        if (! folder.isDirectory())
            return;

        const auto resolved = resolvedPath (folder);

        if (visited.contains (resolved) || holdsPresetsFolder (resolved, resolvedPresets))
            return;

        visited.add (resolved);

        for (const auto& file : sortedChildren (folder, juce::File::findFiles))
            if (isPresetFile (file))
                found.add (file);

        for (const auto& child : sortedChildren (folder, juce::File::findDirectories))
            collectPresetFiles (child, resolvedPresets, visited, found);
    }

    // The recent presets that exist as files, one per name (the first in the
    // list wins), in the order the dropdown shows them.
    juce::Array<juce::File> recentPresetChoices (const juce::StringArray& recent)
    {
        juce::Array<juce::File> choices;
        juce::StringArray names;

        for (const auto& path : recent)
        {
            if (! juce::File::isAbsolutePath (path))
                continue;

            const juce::File file (path);
            const auto name = file.getFileNameWithoutExtension();

            if (file.existsAsFile() && SkippedFiles::isListable (file, "[Preset] recent preset") && ! names.contains (name))
            {
                names.add (name);
                choices.add (file);
            }
        }

        std::stable_sort (choices.begin(), choices.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0;
        });
        return choices;
    }

    // The files a backup left out, for its notice: the first few (the log
    // has every one).
    juce::String listOfSkipped (const juce::StringArray& skipped)
    {
        constexpr int shown = 8;
        juce::StringArray lines;

        for (int i = 0; i < juce::jmin (shown, skipped.size()); ++i)
            lines.add (skipped[i]);

        if (skipped.size() > shown)
            lines.add ("and " + juce::String (skipped.size() - shown) + " more (see the debug log)");

        return lines.joinIntoString ("\n");
    }

    void showNotice (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                     juce::Component* parent)
    {
        UiServices::Notice notice;
        notice.icon = icon;
        notice.title = title;
        notice.text = text;
        notice.parent = parent;
        UiServices::notices().show (notice);
    }
}

//==============================================================================
PresetBrowsing::PresetBrowsing (MainViewContext c, juce::ComboBox& dropdown, PresetWorkflow& workflow, Actions a)
    : context (std::move (c)), presetComboBox (dropdown), presets (workflow), actions (std::move (a))
{
}

//==============================================================================
juce::PopupMenu PresetBrowsing::buildRecentPresetsMenu (int baseId)
{
    // The files are kept as listed: a file that goes before an item is
    // chosen must not shift the later items onto other files.
    recentPresetMenuFiles.clear();
    juce::PopupMenu menu;

    for (const auto& path : context.settings.getRecentPresets())
    {
        if (recentPresetMenuFiles.size() >= maxRecentPresetMenuItems)
            break;

        if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile()
             || ! SkippedFiles::isListable (juce::File (path), "[Preset] recent preset"))
            continue;

        const juce::File file (path);
        menu.addItem (baseId + recentPresetMenuFiles.size(), file.getFileNameWithoutExtension());
        recentPresetMenuFiles.add (file);
    }

    if (recentPresetMenuFiles.isEmpty())
        menu.addItem (baseId, "(No Recent Presets)", false);

    return menu;
}

juce::File PresetBrowsing::getRecentPresetForMenuId (int menuItemID, int baseId) const
{
    const auto index = (juce::int64) menuItemID - baseId;

    if (! juce::isPositiveAndBelow (index, (juce::int64) recentPresetMenuFiles.size()))
        return {};

    return recentPresetMenuFiles[(int) index];
}

//==============================================================================
void PresetBrowsing::loadRecentPreset (int menuItemID)
{
    debugLog ("[Preset] loadRecentPreset | menuItemID=" + juce::String (menuItemID));

    if (! presets.promptToSaveIfNeeded())
        return;

    // The file the item showed when the Recent Presets menu was built.
    const auto file = getRecentPresetForMenuId (menuItemID, recentPresetsMenuBaseId);

    if (file == juce::File() || ! file.existsAsFile())
        return;

    debugLog ("[Preset] loadRecentPreset | file=" + file.getFullPathName());
    presets.loadSessionFromFile (file);
}

//==============================================================================
juce::PopupMenu PresetBrowsing::rebuildPresetsMenu()
{
    presetMenuFiles.clear();
    juce::PopupMenu menu;
    const auto root = getPresetsFolder();
    debugLogAdvanced ("[PresetMenu] rebuild begin | root=" + root.getFullPathName());

    if (! root.isDirectory())
    {
        menu.addItem (presetsMenuBaseId, "(Presets Folder Not Found)", false);
        debugLog ("[PresetMenu] rebuild stopped | presets folder not found");
        return menu;
    }

    juce::StringArray visited;

    if (! addPresetFolderToMenu (menu, root, visited, 0))
        menu.addItem (presetsMenuBaseId, "(No Presets Found)", false);

    debugLogAdvanced ("[PresetMenu] rebuild complete | presets=" + juce::String (presetMenuFiles.size()));
    return menu;
}

bool PresetBrowsing::addPresetFolderToMenu (juce::PopupMenu& menu, const juce::File& folder, juce::StringArray& visited,
                                      int depth)
{
    if (depth > maxPresetFolderDepth || ! folder.isDirectory())
        return false;

    const auto resolved = resolvedPath (folder);

    if (visited.contains (resolved) || holdsPresetsFolder (resolved, resolvedPath (getPresetsFolder())))
        return false;

    visited.add (resolved);
    auto added = false;

    for (const auto& child : sortedChildren (folder, juce::File::findDirectories))
    {
        juce::PopupMenu subMenu;

        if (addPresetFolderToMenu (subMenu, child, visited, depth + 1))
        {
            menu.addSubMenu (child.getFileName(), subMenu, true);
            added = true;
        }
    }

    const auto current = context.processor.getPluginCore().getPresetFile();

    for (const auto& file : sortedChildren (folder, juce::File::findFiles))
    {
        // A FIFO would hang the load that picks it; a broken link loads nothing.
        if (! isPresetFile (file) || ! SkippedFiles::isListable (file, "[PresetMenu]"))
            continue;

        presetMenuFiles.add (file);
        menu.addItem (presetsMenuBaseId + presetMenuFiles.size() - 1, file.getFileNameWithoutExtension(), true,
                      file == current);
        added = true;
    }

    return added;
}

bool PresetBrowsing::isPresetsMenuItem (int menuItemID) const
{
    // Compared wide, so that IDs below the base never count as an index.
    return juce::isPositiveAndBelow ((juce::int64) menuItemID - presetsMenuBaseId, (juce::int64) presetMenuFiles.size());
}

void PresetBrowsing::loadPresetsMenuItem (int menuItemID)
{
    const auto index = menuItemID - presetsMenuBaseId;

    if (! juce::isPositiveAndBelow (index, presetMenuFiles.size()))
        return;

    const auto file = presetMenuFiles[index];

    if (! file.existsAsFile())
    {
        debugLog ("[PresetMenu] selected preset no longer exists | file=" + file.getFullPathName());
        showNotice (juce::MessageBoxIconType::WarningIcon, "Preset Not Found",
                    "This preset file no longer exists:\n\n" + file.getFullPathName(), context.dialogParent());
        return;
    }

    debugLog ("[PresetMenu] preset selected | file=" + file.getFullPathName());

    if (presets.promptToSaveIfNeeded())
        presets.loadSessionFromFile (file);
}

//==============================================================================
void PresetBrowsing::rebuildPresetDropdown()
{
    // An open list keeps the entries it shows, so its choice means their files.
    if (presetComboBox.isPopupActive())
        return;

    const auto text = presetComboBox.getText();
    presetComboBox.clear (juce::dontSendNotification);
    presetComboBox.addItem ("New Preset", 1);
    presetComboBox.addSeparator();

    presetDropdownFiles = recentPresetChoices (context.settings.getRecentPresets());
    debugLogAdvanced ("[Preset] rebuildPresetDropdown | recentPresetCount=" + juce::String (presetDropdownFiles.size()));

    for (int i = 0; i < presetDropdownFiles.size(); ++i)
        presetComboBox.addItem (presetDropdownFiles.getReference (i).getFileNameWithoutExtension(), i + 2);

    presetComboBox.setText (text, juce::dontSendNotification);
}

void PresetBrowsing::handlePresetSelection()
{
    const auto selectedId = presetComboBox.getSelectedId();
    debugLog ("[Preset] handlePresetSelection | selectedId=" + juce::String (selectedId));

    juce::Component::SafePointer<juce::Component> safeView (&context.view);

    if (selectedId == 1)
    {
        debugLog ("[Preset] New Preset selected from dropdown");

        if (presets.promptToSaveIfNeeded())
            presets.queueNewPreset();
        else if (safeView != nullptr)
            actions.refreshDirtyUi();

        return;
    }

    if (selectedId < 2 || ! juce::isPositiveAndBelow (selectedId - 2, presetDropdownFiles.size()))
        return;

    // A copy: the load rebuilds the dropdown.
    const auto file = presetDropdownFiles[selectedId - 2];
    debugLog ("[Preset] Dropdown preset selected | file=" + file.getFullPathName());

    // Gone since the list was built: skipped, as a recent preset that no
    // longer exists always is.
    if (file.existsAsFile() && presets.promptToSaveIfNeeded())
        presets.loadSessionFromFile (file);
    else if (safeView != nullptr)
        actions.refreshDirtyUi();
}

//==============================================================================
void PresetBrowsing::openPresetsFolder()
{
    debugLog ("[Preset] openPresetsFolder requested");

    const auto folder = getPresetsFolder().getFullPathName();
    juce::Component::SafePointer<juce::Component> safeView (&context.view);

    DesktopOpener::current().open (folder, [safeView, folder, dialogParent = context.dialogParent]
                                           (const DesktopOpener::Outcome& outcome)
    {
        if (outcome.kind == DesktopOpener::Outcome::Kind::stillRunning)
            debugLog ("[Preset] openPresetsFolder | the opener still runs after the wait");

        if (! outcome.failed())
            return;

        const auto reason = outcome.reason();
        debugLog ("[Preset] openPresetsFolder failed | " + reason);

        showNotice (juce::MessageBoxIconType::WarningIcon, "Open Presets Folder",
                    "The presets folder could not be opened:\n\n" + folder + "\n\n" + reason,
                    safeView != nullptr ? dialogParent() : nullptr);
    });
}

//==============================================================================
void PresetBrowsing::backupPresets()
{
    const auto folder = getPresetsFolder();

    if (! folder.isDirectory())
    {
        showNotice (juce::MessageBoxIconType::WarningIcon, "Presets Backup", "The Presets folder could not be found.",
                    context.dialogParent());
        return;
    }

    juce::StringArray visited;
    juce::Array<juce::File> files;
    collectPresetFiles (folder, resolvedPath (folder), visited, files);

    if (files.isEmpty())
    {
        showNotice (juce::MessageBoxIconType::InfoIcon, "Presets Backup",
                    "No preset XML files were found in:\n\n" + folder.getFullPathName(), context.dialogParent());
        return;
    }

    const auto zip = folder.getChildFile ("Selvaran Presets Backup "
                                          + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ".zip");

    // Each preset is read here, without blocking, so that one that cannot
    // be read (a FIFO, a broken link, a file without permission) is left out
    // and named, and the others are still backed up.
    juce::ZipFile::Builder builder;
    juce::StringArray skipped;
    int count = 0;

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;

        if (juce::String reason; ! RegularFile::read (file, bytes, reason))
        {
            SkippedFiles::note ("[Preset] backupPresets", file, reason);
            skipped.add (file.getFullPathName() + " (" + reason + ")");
            continue;
        }

        auto stored = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

        if (stored.isEmpty() || juce::File::isAbsolutePath (stored))
            stored = file.getFileName();

        builder.addEntry (new juce::MemoryInputStream (std::move (bytes)), 9, stored, file.getLastModificationTime());
        ++count;
    }

    auto fail = [this] (const juce::String& text)
    {
        showNotice (juce::MessageBoxIconType::WarningIcon, "Presets Backup Failed", text, context.dialogParent());
    };

    if (count == 0)
        return fail ("None of the preset files could be read:\n\n" + listOfSkipped (skipped));

    // The temporary goes with this scope, whatever happens.
    juce::TemporaryFile temporary (zip);

    {
        juce::FileOutputStream out (temporary.getFile(), 32768);

        if (out.failedToOpen())
            return fail ("Could not create the backup file:\n\n" + zip.getFullPathName());

        auto written = builder.writeToStream (out, nullptr);
        out.flush();
        written = written && out.getStatus().wasOk();

        if (! written)
            return fail ("The ZIP file could not be written.");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("The completed backup could not replace the selected file:\n\n" + zip.getFullPathName());

    context.showStatus ("Presets backup saved");
    context.view.repaint();

    auto text = "Backed up " + juce::String (count) + " preset file" + (count != 1 ? "s" : "") + " to:\n\n"
                + zip.getFullPathName();

    if (! skipped.isEmpty())
        text << "\n\n" << skipped.size()
             << (skipped.size() == 1 ? " file was left out because it" : " files were left out because they")
             << " could not be read:\n\n" << listOfSkipped (skipped);

    showNotice (skipped.isEmpty() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                "Presets Backup Complete", text, context.dialogParent());
}
