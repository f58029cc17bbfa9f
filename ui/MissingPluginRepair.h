#pragma once

#include "ui/MainViewContext.h"

struct MissingPluginRecord;

// Putting back plug-ins a restore could not find: the repair run over the
// engine's list of missing plug-ins, one replacement with its saved state,
// and the scan folders its chooser starts in. A replacement goes only into
// a missing tab that still holds the record's plug-in, never over a loaded
// one; a repaired record leaves the list, the skipped ones stay.
class MissingPluginRepair
{
public:
    // What the repair asks of the rest of the view.
    struct Actions
    {
        std::function<bool()> savePreset;                        // true when written
        std::function<bool (const juce::File&)> loadPluginFile;  // into the selected tab
    };

    MissingPluginRepair (MainViewContext, Actions);

    void locateMissingPlugins();
    bool locateReplacementPlugin (const MissingPluginRecord& record);
    int findRepairTarget (const MissingPluginRecord& record) const; // -1 when no tab still misses it

    void addPluginScanFolder();
    void showPluginScanFolders();
    void clearPluginScanFolders();

private:
    MainViewContext context;
    Actions actions;
};
