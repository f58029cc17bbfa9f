// The main view's menu bar: the menus as they open, the dispatch of a chosen
// item, the Debug switches kept in the settings and the MIDI monitor window.

#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "tools/InstructionsContent.h"
#include "tools/PointerControlSettingsContent.h"
#include "tools/VstMidiMonitorComponent.h"

namespace
{
    // Item IDs; the extension's share the number space, the Presets menu's
    // start at presetsMenuBaseId.
    enum MenuItemId
    {
        newPresetId = 2001,
        newTabId = 2002,
        closeCurrentTabId = 2003,
        savePresetId = 2004,
        savePresetAsId = 2005,
        loadPresetId = 2006,
        refreshMidiDevicesId = 2007,
        panicId = 2008,
        midiMonitorId = 2009,
        midiSettingsId = 2010,
        deleteCurrentPresetId = 2200,
        openPresetsFolderId = 2201,
        replacePluginId = 2203,
        newPluginId = 2204,
        presetsBackupId = 2205,
        pointerControlSettingsId = 2400,
        debugLoggingId = 2500,
        advancedDebugLoggingId = 2501,
        clearDebugLogOnStartupId = 2502,
        clearDebugLogNowId = 2503,
        autoSaveAfterRepairId = 2600,
        addPluginScanFolderId = 2601,
        showPluginScanFoldersId = 2602,
        clearPluginScanFoldersId = 2603,
        locateMissingPluginsId = 2604,
        recordingId = 2605,
        presetLoadReportId = 2700,
        instructionsId = 2701,
        aboutId = 9005
    };

    // The last ID of the recent presets' range, inclusive, and one below deleteCurrentPresetId
    // (2200). menuItemSelected sends the whole range to loadRecentPreset, so a command given an ID
    // inside it would never reach its case in runMenuCommand.
    constexpr int recentPresetsMenuLastId = 2199;

    const juce::Colour midiMonitorBackground { 0xff555555 };
    // The minimums also serve as the floor for the stored window size in showMidiMonitor.
    constexpr int midiMonitorMinWidth = 940, midiMonitorMinHeight = 384;
    constexpr int midiMonitorMaxWidth = 2000, midiMonitorMaxHeight = 1400;
}

//==============================================================================
juce::PopupMenu MainView::getMenuForIndex (int, const juce::String& menuName)
{
    // The built-in menus first: an extra name equal to one of them never
    // replaces it.
    if (menuName == "File")     return buildFileMenu();
    if (menuName == "Presets")  return rebuildPresetsMenu();
    if (menuName == "MIDI")     return buildMidiMenu();
    if (menuName == "Options")  return buildOptionsMenu();
    if (menuName == "Help")     return buildHelpMenu();

    // The extension is asked only for names it lists itself at this moment; an empty name never
    // reaches it.
    if (menuExtension != nullptr && menuName.isNotEmpty() && menuExtension->getExtraMenuNames().contains (menuName))
        return menuExtension->getExtraMenuForName (menuName);

    // An unknown name gives an empty menu.
    return {};
}

// The menu is built anew on every call, so its greyed items follow the engine's present state:
// Close Current Tab needs at least one tab, and Delete Current Preset needs a preset file that
// still exists on disk.
juce::PopupMenu MainView::buildFileMenu()
{
    auto& core = processor.getPluginCore();
    juce::PopupMenu menu;

    menu.addItem (newPresetId, "New Preset");
    menu.addSeparator();
    menu.addItem (newTabId, "New Tab");
    menu.addItem (closeCurrentTabId, "Close Current Tab", core.getNumTabs() > 0);
    menu.addSeparator();
    menu.addItem (replacePluginId, "Replace Plugin...");
    menu.addItem (newPluginId, "New Plugin...");
    menu.addSeparator();
    menu.addItem (savePresetId, "Save Preset");
    menu.addItem (savePresetAsId, "Save Preset As...");
    menu.addItem (loadPresetId, "Load Preset...");
    // This call also replaces recentPresetMenuFiles, the list by which a chosen recent item is
    // later turned back into a file.
    menu.addSubMenu ("Recent Presets", buildRecentPresetsMenu (recentPresetsMenuBaseId));
    menu.addItem (locateMissingPluginsId, "Locate Missing Plugins...");
    menu.addItem (deleteCurrentPresetId, "Delete Current Preset", core.getPresetFile().existsAsFile());
    menu.addSeparator();
    menu.addItem (openPresetsFolderId, "Open Presets Folder");
    menu.addItem (presetsBackupId, "Presets Backup");

    if (menuExtension != nullptr)
        menuExtension->addMenuItems ("File", menu);

    return menu;
}

// With an extension, its own items open the menu and take the place of MIDI Settings. That fits
// showMidiSettingsDialog, which does nothing outside the plug-in variant.
juce::PopupMenu MainView::buildMidiMenu()
{
    juce::PopupMenu menu;

    if (menuExtension != nullptr)
    {
        menuExtension->addMenuItems ("MIDI", menu);
    }
    else
    {
        menu.addItem (midiSettingsId, "MIDI Settings...");
        menu.addSeparator();
    }

    menu.addItem (midiMonitorId, "MIDI Monitor");
    menu.addItem (refreshMidiDevicesId, "Refresh MIDI Devices");
    menu.addSeparator();
    // The shortcut here is only label text. The key itself is defined by panicKey(), so the two
    // have to change together.
    menu.addItem (panicId, "Panic!   \t(Ctrl+Shift+P)");
    return menu;
}

juce::PopupMenu MainView::buildOptionsMenu()
{
    juce::PopupMenu menu;

    if (menuExtension != nullptr)
        menuExtension->addMenuItems ("Options", menu);

    menu.addItem (pointerControlSettingsId, "Pointer Control Settings");

    // The Recording view records through the standalone's own devices.
    if (menuExtension != nullptr)
        menu.addItem (recordingId, "Recording", true, showingRecordingView());

    juce::PopupMenu repairs;
    repairs.addItem (autoSaveAfterRepairId, "Auto-Save Preset After Plugin Repair", true,
                     settings.getAutoSaveAfterPluginRepair());
    repairs.addSeparator();
    repairs.addItem (addPluginScanFolderId, "Add Plugin Scan Folder...");
    repairs.addItem (showPluginScanFoldersId, "Show Plugin Scan Folders");
    // Greyed out while no scan folder is stored, as there is nothing to clear.
    repairs.addItem (clearPluginScanFoldersId, "Clear Plugin Scan Folders", ! settings.getPluginScanFolders().isEmpty());

    // The ticks show what is stored; the log itself runs from every start
    // of the view until it is switched off.
    const auto logging = settings.getDebugLoggingEnabled();
    juce::PopupMenu debug;
    debug.addItem (debugLoggingId, "Enable Debug Logging", true, logging);
    // Can be chosen only while plain logging is stored as on; runMenuCommand checks the same
    // condition again before it acts.
    debug.addItem (advancedDebugLoggingId, "Enable Advanced Debug Logging", logging,
                   settings.getAdvancedDebugLoggingEnabled());
    debug.addItem (clearDebugLogOnStartupId, "Clear Debug Log On Startup", true, settings.getClearDebugLogOnStartup());
    debug.addItem (clearDebugLogNowId, "Clear Debug Log Now");

    menu.addSeparator();
    // A submenu is copied into its parent when added, so both submenus must be complete before
    // this point; items added to them later would not show.
    menu.addSubMenu ("Plugin Repairs", repairs);
    menu.addSeparator();
    menu.addSubMenu ("Debug", debug);
    return menu;
}

juce::PopupMenu MainView::buildHelpMenu()
{
    juce::PopupMenu menu;
    menu.addItem (instructionsId, "Instructions");
    menu.addItem (presetLoadReportId, "Preset Load Report");
    menu.addSeparator();
    menu.addItem (aboutId, "About");
    return menu;
}

// Item IDs and list positions are kept in step: the item with ID baseId + n stands for
// recentPresetMenuFiles[n]. With stored paths A, B and C where B no longer exists, A gets baseId
// and C gets baseId + 1, and the list holds A and C.
juce::PopupMenu MainView::buildRecentPresetsMenu (int baseId)
{
    // The files are kept as listed: a file that goes before an item is
    // chosen must not shift the later items onto other files.
    recentPresetMenuFiles.clear();
    juce::PopupMenu menu;

    for (const auto& path : settings.getRecentPresets())
    {
        // The limit counts the files accepted so far, not the paths read, so skipped paths take no
        // place from later ones.
        if (recentPresetMenuFiles.size() >= maxRecentPresetMenuItems)
            break;

        // The path is tested as text first because juce::File expects an absolute path and asserts
        // on others in debug builds. The order of the two tests therefore matters.
        if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            continue;

        const juce::File file (path);
        // The list's size before the add is the index the file is about to get, so the item must
        // be added first. Presets of the same name in different folders read alike here, but their
        // IDs tell them apart.
        menu.addItem (baseId + recentPresetMenuFiles.size(), file.getFileNameWithoutExtension());
        recentPresetMenuFiles.add (file);
    }

    // The placeholder borrows baseId but is disabled. Even if that ID came through, the list is
    // empty and getRecentPresetForMenuId would return an empty file.
    if (recentPresetMenuFiles.isEmpty())
        menu.addItem (baseId, "(No Recent Presets)", false);

    return menu;
}

// The reverse of the numbering in buildRecentPresetsMenu: baseId + 1 gives index 1, the second
// file listed. It reads the list as the last build left it, without looking at the settings or the
// disk again.
juce::File MainView::getRecentPresetForMenuId (int menuItemID, int baseId) const
{
    // Subtracted in 64 bits, so that no menu ID can overflow the difference.
    const auto index = (juce::int64) menuItemID - baseId;

    // Refuses negative indexes and those past the end; callers get an empty File and have to
    // expect it.
    if (! juce::isPositiveAndBelow (index, (juce::int64) recentPresetMenuFiles.size()))
        return {};

    return recentPresetMenuFiles[(int) index];
}

//==============================================================================
void MainView::menuItemSelected (int menuItemID, int)
{
    // The extension sees every ID first, built-in ones included, and returning true ends the
    // dispatch. It must therefore return false for IDs that are not its own, or the view's
    // commands stop working.
    if (menuExtension != nullptr && menuExtension->handleMenuItem (menuItemID))
        return;

    // The whole range is used up here, whether or not an ID still has a file behind it, so a stale
    // recent item cannot fall through to another command.
    if (menuItemID >= recentPresetsMenuBaseId && menuItemID <= recentPresetsMenuLastId)
    {
        loadRecentPreset (menuItemID);
        return;
    }

    // Compared wide, so that IDs below the base never count as an index.
    if (juce::isPositiveAndBelow ((juce::int64) menuItemID - presetsMenuBaseId, (juce::int64) presetMenuFiles.size()))
    {
        loadPresetsMenuItem (menuItemID);
        return;
    }

    runMenuCommand (menuItemID);
}

// Runs the fixed commands, after menuItemSelected has taken out the extension's items and both
// kinds of preset item. An ID without a case is ignored.
void MainView::runMenuCommand (int menuItemID)
{
    auto& core = processor.getPluginCore();

    switch (menuItemID)
    {
        case newPresetId:
            // A false answer ends the command with the session as it was. The question has to come
            // first, since a new preset replaces what is unsaved.
            if (promptToSaveIfNeeded())
                queueNewPreset();
            break;

        case newTabId:                  newTab(); break;
        case closeCurrentTabId:         closeCurrentTab(); break;
        case replacePluginId:           replacePlugin(); break;
        case newPluginId:               newPlugin(); break;
        case savePresetId:              savePreset(); break;
        case savePresetAsId:            savePresetAs(); break;

        case loadPresetId:
            // Asked before the file is chosen, for the same reason as with New Preset.
            if (promptToSaveIfNeeded())
                loadPresetFromFile();
            break;

        case locateMissingPluginsId:    locateMissingPlugins(); break;
        case deleteCurrentPresetId:     deleteCurrentPreset(); break;
        case openPresetsFolderId:       openPresetsFolder(); break;
        case presetsBackupId:           backupPresets(); break;

        case midiSettingsId:            showMidiSettingsDialog(); break;
        case midiMonitorId:             showMidiMonitor(); break;

        case refreshMidiDevicesId:
            core.buildMidiChannelChoices();
            refreshFromCore();
            repaint();
            break;

        case panicId:                   sendMidiPanic(); break;

        case pointerControlSettingsId:
        {
            // The settings window starts from the selected tab's lane tolerance. Without a valid
            // selection, such as index -1 or no tabs at all, it starts from 30.0 and the engine is
            // not asked about a tab that does not exist.
            const auto selected = core.getSelectedTabIndex();
            showPointerControlSettings (juce::isPositiveAndBelow (selected, core.getNumTabs())
                                            ? core.getTabPointerLaneTolerance (selected)
                                            : 30.0f);
            break;
        }

        case recordingId:               toggleRecordingView(); break;

        case autoSaveAfterRepairId:
            // Only the stored value is flipped; the tick follows because the Options menu reads
            // the setting again when it is next built.
            settings.setAutoSaveAfterPluginRepair (! settings.getAutoSaveAfterPluginRepair());
            break;

        case addPluginScanFolderId:     addPluginScanFolder(); break;
        case showPluginScanFoldersId:   showPluginScanFolders(); break;
        case clearPluginScanFoldersId:  clearPluginScanFolders(); break;

        case debugLoggingId:
            toggleDebugLogging();
            refreshDirtyUiOnly();
            repaint();
            break;

        case advancedDebugLoggingId:
            // Advanced logging cannot be switched on by itself: with plain logging off, the
            // command leaves both settings and the view untouched.
            if (! settings.getDebugLoggingEnabled())
                break;
            toggleAdvancedDebugLogging();
            refreshDirtyUiOnly();
            repaint();
            break;

        case clearDebugLogOnStartupId:
            settings.setClearDebugLogOnStartup (! settings.getClearDebugLogOnStartup());
            refreshDirtyUiOnly();
            repaint();
            break;

        case clearDebugLogNowId:
            // Cleared first, then logged; the other way round, the clearing would wipe out its own
            // note.
            clearDebugLog();
            debugLog ("Debug log cleared");
            refreshDirtyUiOnly();
            repaint();
            break;

        case instructionsId:            showInstructions(); break;
        case presetLoadReportId:        showPresetLoadReportDialog (true); break;
        case aboutId:                   showAboutDialog(); break;

        default:
            break;
    }
}

//==============================================================================
void MainView::toggleDebugLogging()
{
    // The new state is worked out from the stored setting, not from whether the log is running. It
    // is read before anything is written, because the steps below all depend on the old value.
    const auto wasOn = settings.getDebugLoggingEnabled();
    settings.setDebugLoggingEnabled (! wasOn);
    // The setting only stores the choice; this call switches the running log, so both are needed
    // for the change to take effect now and be remembered.
    setDebugLogEnabled (! wasOn);

    // Advanced lines need the plain log: switching that off takes them along,
    // and switching it on again leaves them off.
    if (wasOn)
    {
        settings.setAdvancedDebugLoggingEnabled (false);
        setAdvancedDebugLogEnabled (false);
    }

    debugLog (juce::String ("Debug logging ") + (wasOn ? "disabled" : "enabled"));
}

// Relies on runMenuCommand having checked that plain logging is on; it makes no check of its own.
// As with the plain log, the stored setting and the running switch are changed together.
void MainView::toggleAdvancedDebugLogging()
{
    const auto wasOn = settings.getAdvancedDebugLoggingEnabled();
    settings.setAdvancedDebugLoggingEnabled (! wasOn);
    setAdvancedDebugLogEnabled (! wasOn);
    debugLog (juce::String ("Advanced debug logging ") + (wasOn ? "disabled" : "enabled"));
}

//==============================================================================
void MainView::showMidiMonitor()
{
    // Made once; its close button only hides it, so it keeps its rows, place
    // and size until the view goes.
    if (midiMonitorWindow == nullptr)
    {
        debugLog ("[MIDI] MIDI Monitor window created");
        midiMonitorWindow = std::make_unique<VstMidiMonitorWindow> ("MIDI Monitor", midiMonitorBackground,
                                                                    juce::DocumentWindow::closeButton, settings, true);
        midiMonitorWindow->setUsingNativeTitleBar (true);
        midiMonitorWindow->setResizable (true, true);
        midiMonitorWindow->setResizeLimits (midiMonitorMinWidth, midiMonitorMinHeight, midiMonitorMaxWidth, midiMonitorMaxHeight);
        // The window owns the component. Passing false keeps it from shrinking or growing to the
        // content's size, as its size comes from the settings below.
        midiMonitorWindow->setContentOwned (new VstMidiMonitorComponent (processor, settings), false);

        // The stored size is raised to the minimum where it is smaller: a stored width of 600
        // opens at 940, while 1200 stays 1200.
        const auto width = juce::jmax (midiMonitorMinWidth, settings.getMidiMonitorWindowWidth());
        const auto height = juce::jmax (midiMonitorMinHeight, settings.getMidiMonitorWindowHeight());
        midiMonitorWindow->centreAroundComponent (getDialogParent(), width, height);
        midiMonitorWindow->setVisible (true);
    }

    // Brings back a window that its close button has hidden; for one just made it changes nothing.
    // toFront then raises it and asks for the keyboard focus.
    midiMonitorWindow->setVisible (true);
    midiMonitorWindow->toFront (true);
}

//==============================================================================
void MainView::showPointerControlSettings (float laneTolerance)
{
    // The leading :: picks the free function of the same name; without it the lookup would stop at
    // this member, which takes only the tolerance. The window is registered so that the view's
    // destructor can close it.
    keepLaunchedDialog (::showPointerControlSettings (settings, laneTolerance, getDialogParent()));
}
// Several of these windows can be open at once, each with its own entry in launchedDialogs.
void MainView::showInstructions()
{
    // A new window each time, at the first page; it deletes itself on close.
    keepLaunchedDialog (launchInstructionsWindow (this));
}
