#pragma once

#include "ui/MainViewContext.h"

// Finding presets and keeping copies of them: the Recent Presets items, the
// Presets menu over the presets folder, the preset dropdown, Open Presets
// Folder and the presets backup ZIP file. A Presets menu item or dropdown
// entry loads the file it showed when it was built, never one found again by
// its position. Loads go through the preset workflow. Message thread only.
class PresetBrowsing
{
public:
    static constexpr int presetsMenuBaseId = 30000;
    static constexpr int maxPresetFolderDepth = 32;

    // What the browsing asks of the view and its preset workflow.
    struct Actions
    {
        std::function<bool()> promptToSaveIfNeeded;              // true to go on
        std::function<bool (const juce::File&)> loadSessionFromFile;
        std::function<void()> queueNewPreset;
        std::function<void()> refreshDirtyUi;                    // puts the session name back into the dropdown
        std::function<juce::File (int menuItemID)> recentPreset; // the file a Recent Presets item showed
    };

    // The view owns the dropdown; this fills it and answers its choices.
    PresetBrowsing (MainViewContext, juce::ComboBox& dropdown, Actions);

    void loadRecentPreset (int menuItemID);

    juce::PopupMenu rebuildPresetsMenu();
    // Adds the folder's presets and, as sub-menus, its sub-folders that hold
    // any; false when it added nothing.
    bool addPresetFolderToMenu (juce::PopupMenu& menu, const juce::File& folder, juce::StringArray& visited, int depth);
    bool isPresetsMenuItem (int menuItemID) const;
    void loadPresetsMenuItem (int menuItemID);
    const juce::Array<juce::File>& getPresetMenuFiles() const noexcept { return presetMenuFiles; }

    void rebuildPresetDropdown();
    void handlePresetSelection();

    void openPresetsFolder();
    void backupPresets();

private:
    MainViewContext context;
    juce::ComboBox& presetComboBox;
    Actions actions;
    juce::Array<juce::File> presetMenuFiles;     // item ID presetsMenuBaseId + index
    juce::Array<juce::File> presetDropdownFiles; // entry ID 2 + index
};
