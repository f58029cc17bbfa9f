#pragma once

#include "ui/MainViewContext.h"

class PresetWorkflow;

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
    // The Recent Presets items are few: their IDs end below 2200, "Delete
    // Current Preset".
    static constexpr int recentPresetsMenuBaseId = 2100;
    static constexpr int maxRecentPresetMenuItems = 10;

    // What the browsing asks of the view.
    struct Actions
    {
        std::function<void()> refreshDirtyUi; // puts the session name back into the dropdown
    };

    // The view owns the dropdown; this fills it and answers its choices.
    PresetBrowsing (MainViewContext, juce::ComboBox& dropdown, PresetWorkflow&, Actions);

    // The Recent Presets items, built as the File menu opens.
    juce::PopupMenu buildRecentPresetsMenu (int baseId);
    juce::File getRecentPresetForMenuId (int menuItemID, int baseId) const;
    const juce::Array<juce::File>& getRecentPresetMenuFiles() const noexcept { return recentPresetMenuFiles; }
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
    PresetWorkflow& presets;
    Actions actions;
    juce::Array<juce::File> recentPresetMenuFiles; // item ID base + index
    juce::Array<juce::File> presetMenuFiles;     // item ID presetsMenuBaseId + index
    juce::Array<juce::File> presetDropdownFiles; // entry ID 2 + index
};
