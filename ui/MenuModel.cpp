// The menu bar's menus as they open, the dispatch of a chosen item, the
// Debug switches kept in the settings and the MIDI monitor window.

#include "MenuModel.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/MainViewMenuExtension.h"
#include "ui/PluginLoadWorkflow.h"
#include "ui/PresetBrowsing.h"
#include "ui/PresetWorkflow.h"
#include "ui/TabStrip.h"
#include "tools/InstructionsContent.h"
#include "tools/PointerControlSettingsContent.h"
#include "tools/VstMidiMonitorComponent.h"

namespace
{
    // Item IDs; the extension's share the number space, the Presets menu's
    // start at PresetBrowsing::presetsMenuBaseId.
    enum MenuItemId
    {
        // The extension sees a chosen id before these commands do, so a number it handles can't
        // also serve here. New ids must also stay out of the ranges for recent presets and the
        // Presets menu, which are tested before these commands.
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

    // The last id that counts as a recent preset, itself included. The next number, 2200, is
    // already Delete Current Preset, so the list of recent presets must not grow past this.
    constexpr int recentPresetsMenuLastId = 2199;

    const juce::Colour midiMonitorBackground { 0xff555555 };
    // The minimum serves twice: as the limit while the user resizes the window and as the floor
    // for a size read from the settings.
    constexpr int midiMonitorMinWidth = 940, midiMonitorMinHeight = 384;
    constexpr int midiMonitorMaxWidth = 2000, midiMonitorMaxHeight = 1400;
}

//==============================================================================
MenuModel::MenuModel (MainViewContext c, MainViewMenuExtension* extension, PresetWorkflow& workflow,
                      PresetBrowsing& presetBrowsing, TabStrip& tabStrip, PluginLoadWorkflow& loading, Commands cs)
    : context (std::move (c)), menuExtension (extension), presets (workflow), browsing (presetBrowsing),
      tabs (tabStrip), pluginLoading (loading), commands (std::move (cs))
{
}

// Defined here because deleting the monitor window through its owning pointer needs the window's
// complete type, which this file includes.
MenuModel::~MenuModel() = default;

//==============================================================================
juce::StringArray MenuModel::getMenuBarNames()
{
    juce::StringArray names { "File", "Presets" };

    // Extra menus come between Presets and MIDI. Empty names and names already in the list are
    // left out: extras of "Tools", an empty name and "Tools" again add a single Tools menu.
    if (menuExtension != nullptr)
        for (const auto& name : menuExtension->getExtraMenuNames())
            if (name.isNotEmpty() && ! names.contains (name))
                names.add (name);

    names.addArray ({ "MIDI", "Options", "Help" });
    return names;
}

// Builds the menu anew at each call, so ticks and greyed items reflect the state at that moment.
// The choice goes by name, not position, because extra menus shift the later ones. An unknown name
// gives an empty menu.
juce::PopupMenu MenuModel::getMenuForIndex (const juce::String& menuName)
{
    // The built-in menus first: an extra name equal to one of them never
    // replaces it.
    if (menuName == "File")     return buildFileMenu();
    if (menuName == "Presets")  return browsing.rebuildPresetsMenu();
    if (menuName == "MIDI")     return buildMidiMenu();
    if (menuName == "Options")  return buildOptionsMenu();
    if (menuName == "Help")     return buildHelpMenu();

    // The name is looked up in the extension's present list, so it is asked only for a menu it
    // still offers.
    if (menuExtension != nullptr && menuName.isNotEmpty() && menuExtension->getExtraMenuNames().contains (menuName))
        return menuExtension->getExtraMenuForName (menuName);

    return {};
}

juce::PopupMenu MenuModel::buildFileMenu()
{
    // The core is needed for the two items whose enabled state depends on the session: closing
    // needs at least one tab, and deleting needs a preset file that exists on disk.
    auto& core = context.processor.getPluginCore();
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
    // The same base id is used as the lower bound in menuItemSelected; with a different one, a
    // choice here would not be recognised as a recent preset.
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

juce::PopupMenu MenuModel::buildMidiMenu()
{
    juce::PopupMenu menu;

    // An extension's own MIDI items take the place of MIDI Settings. The separator belongs to the
    // branch without an extension, so an extension that wants one has to add it itself.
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
    // The shortcut is just part of the item's text; adding the item binds no key.
    menu.addItem (panicId, "Panic!   \t(Ctrl+Shift+P)");
    return menu;
}

juce::PopupMenu MenuModel::buildOptionsMenu()
{
    juce::PopupMenu menu;

    if (menuExtension != nullptr)
        menuExtension->addMenuItems ("Options", menu);

    menu.addItem (pointerControlSettingsId, "Pointer Control Settings");

    // The Recording view records through the standalone's own devices.
    if (menuExtension != nullptr)
        menu.addItem (recordingId, "Recording", true, commands.recordingPageShown());

    // Both submenus are filled before they are attached, because addSubMenu keeps its own copy and
    // items added afterwards would not appear.
    juce::PopupMenu repairs;
    repairs.addItem (autoSaveAfterRepairId, "Auto-Save Preset After Plugin Repair", true,
                     context.settings.getAutoSaveAfterPluginRepair());
    repairs.addSeparator();
    repairs.addItem (addPluginScanFolderId, "Add Plugin Scan Folder...");
    repairs.addItem (showPluginScanFoldersId, "Show Plugin Scan Folders");
    // Greyed out while no scan folders are stored, as there is nothing to clear.
    repairs.addItem (clearPluginScanFoldersId, "Clear Plugin Scan Folders", ! context.settings.getPluginScanFolders().isEmpty());

    // The ticks show what is stored; the log itself runs from every start
    // of the view until it is switched off.
    const auto logging = context.settings.getDebugLoggingEnabled();
    juce::PopupMenu debug;
    debug.addItem (debugLoggingId, "Enable Debug Logging", true, logging);
    // Can be chosen only while plain logging is stored as on; runMenuCommand makes the same check
    // again.
    debug.addItem (advancedDebugLoggingId, "Enable Advanced Debug Logging", logging,
                   context.settings.getAdvancedDebugLoggingEnabled());
    debug.addItem (clearDebugLogOnStartupId, "Clear Debug Log On Startup", true, context.settings.getClearDebugLogOnStartup());
    debug.addItem (clearDebugLogNowId, "Clear Debug Log Now");

    menu.addSeparator();
    menu.addSubMenu ("Plugin Repairs", repairs);
    menu.addSeparator();
    menu.addSubMenu ("Debug", debug);
    return menu;
}

juce::PopupMenu MenuModel::buildHelpMenu()
{
    juce::PopupMenu menu;
    menu.addItem (instructionsId, "Instructions");
    menu.addItem (presetLoadReportId, "Preset Load Report");
    menu.addSeparator();
    menu.addItem (aboutId, "About");
    return menu;
}

// The base id is passed in so that one list can appear in more than one id range.
// getRecentPresetForMenuId has to be given the same base to turn an id back into its file.
juce::PopupMenu MenuModel::buildRecentPresetsMenu (int baseId)
{
    return browsing.buildRecentPresetsMenu (baseId);
}

juce::File MenuModel::getRecentPresetForMenuId (int menuItemID, int baseId) const
{
    return browsing.getRecentPresetForMenuId (menuItemID, baseId);
}

//==============================================================================
void MenuModel::menuItemSelected (int menuItemID)
{
    // The extension has the first say: when it returns true, the choice is finished and no
    // built-in command runs. Otherwise the id is tried as a recent preset, then as a Presets menu
    // item, and last as a fixed command.
    if (menuExtension != nullptr && menuExtension->handleMenuItem (menuItemID))
        return;

    // Both ends belong to the range: 2199 still loads a recent preset, while 2200 goes on to the
    // tests below.
    if (menuItemID >= recentPresetsMenuBaseId && menuItemID <= recentPresetsMenuLastId)
    {
        browsing.loadRecentPreset (menuItemID);
        return;
    }

    // PresetBrowsing decides which ids belong to its menu, so this test has to come before the
    // fixed commands.
    if (browsing.isPresetsMenuItem (menuItemID))
    {
        browsing.loadPresetsMenuItem (menuItemID);
        return;
    }

    runMenuCommand (menuItemID);
}

// Carries out the fixed commands. Most cases pass straight on to the object that does the work;
// the rest change a setting or refresh the view as well. An unknown id does nothing.
void MenuModel::runMenuCommand (int menuItemID)
{
    auto& core = context.processor.getPluginCore();

    switch (menuItemID)
    {
        case newPresetId:
            // The new preset is queued only if the prompt returns true; on false the current
            // session stays as it is.
            if (presets.promptToSaveIfNeeded())
                presets.queueNewPreset();
            break;

        case newTabId:                  tabs.newTab(); break;
        case closeCurrentTabId:         tabs.closeCurrentTab(); break;
        case replacePluginId:           pluginLoading.replacePlugin(); break;
        case newPluginId:               pluginLoading.newPlugin(); break;
        case savePresetId:              presets.savePreset(); break;
        case savePresetAsId:            presets.savePresetAs(); break;

        case loadPresetId:
            // The prompt comes before the file is chosen, so unsaved changes are dealt with before
            // another preset can replace them.
            if (presets.promptToSaveIfNeeded())
                presets.loadPresetFromFile();
            break;

        case locateMissingPluginsId:    pluginLoading.getRepair().locateMissingPlugins(); break;
        case deleteCurrentPresetId:     presets.deleteCurrentPreset(); break;
        case openPresetsFolderId:       browsing.openPresetsFolder(); break;
        case presetsBackupId:           browsing.backupPresets(); break;

        case midiSettingsId:            commands.showMidiSettings(); break;
        case midiMonitorId:             showMidiMonitor(); break;

        case refreshMidiDevicesId:
            // The choices are rebuilt first, so that the refresh comes after the new list is in
            // place.
            core.buildMidiChannelChoices();
            context.refresh();
            break;

        case panicId:                   commands.sendMidiPanic(); break;

        case pointerControlSettingsId:
        {
            // The dialog needs a tolerance even when no tab is selected. With two tabs, a selected
            // index of 1 uses that tab's own value, while -1 falls back to 30.
            const auto selected = core.getSelectedTabIndex();
            showPointerControlSettings (juce::isPositiveAndBelow (selected, core.getNumTabs())
                                            ? core.getTabPointerLaneTolerance (selected)
                                            : 30.0f);
            break;
        }

        case recordingId:               commands.toggleRecordingView(); break;

        case autoSaveAfterRepairId:
            // Flips the stored value. The open menu needs no update, since the tick is read from
            // the settings when the menu is next built.
            context.settings.setAutoSaveAfterPluginRepair (! context.settings.getAutoSaveAfterPluginRepair());
            break;

        case addPluginScanFolderId:     pluginLoading.getRepair().addPluginScanFolder(); break;
        case showPluginScanFoldersId:   pluginLoading.getRepair().showPluginScanFolders(); break;
        case clearPluginScanFoldersId:  pluginLoading.getRepair().clearPluginScanFolders(); break;

        case debugLoggingId:
            toggleDebugLogging();
            commands.refreshDirtyUi();
            context.view.repaint();
            break;

        case advancedDebugLoggingId:
            // The greyed item alone doesn't guard the command, as the id could arrive by another
            // route. Without plain logging, the advanced switch stays as it is.
            if (! context.settings.getDebugLoggingEnabled())
                break;
            toggleAdvancedDebugLogging();
            commands.refreshDirtyUi();
            context.view.repaint();
            break;

        case clearDebugLogOnStartupId:
            context.settings.setClearDebugLogOnStartup (! context.settings.getClearDebugLogOnStartup());
            commands.refreshDirtyUi();
            context.view.repaint();
            break;

        case clearDebugLogNowId:
            // The log is cleared before the message is written, so that the message isn't wiped
            // along with the old lines.
            clearDebugLog();
            debugLog ("Debug log cleared");
            commands.refreshDirtyUi();
            context.view.repaint();
            break;

        case instructionsId:            showInstructions(); break;
        case presetLoadReportId:        presets.showPresetLoadReportDialog (true); break;
        case aboutId:                   commands.showAbout(); break;

        default:
            break;
    }
}

//==============================================================================
void MenuModel::toggleDebugLogging()
{
    // The old state is read once, before the setting changes, because the later steps still need
    // it. The stored switch and the running log are set together, so that the tick matches what
    // the log does.
    const auto wasOn = context.settings.getDebugLoggingEnabled();
    context.settings.setDebugLoggingEnabled (! wasOn);
    setDebugLogEnabled (! wasOn);

    // Advanced lines need the plain log: switching that off takes them along,
    // and switching it on again leaves them off.
    if (wasOn)
    {
        context.settings.setAdvancedDebugLoggingEnabled (false);
        setAdvancedDebugLogEnabled (false);
    }

    debugLog (juce::String ("Debug logging ") + (wasOn ? "disabled" : "enabled"));
}

// Relies on the caller having checked that plain logging is on. As with the plain switch, the
// stored value and the running log change together.
void MenuModel::toggleAdvancedDebugLogging()
{
    const auto wasOn = context.settings.getAdvancedDebugLoggingEnabled();
    context.settings.setAdvancedDebugLoggingEnabled (! wasOn);
    setAdvancedDebugLogEnabled (! wasOn);
    debugLog (juce::String ("Advanced debug logging ") + (wasOn ? "disabled" : "enabled"));
}

//==============================================================================
void MenuModel::showMidiMonitor()
{
    // The window is built on first use and then kept, so its size and content setup happen once.
    // Later calls skip this block and just show the existing window.
    if (midiMonitorWindow == nullptr)
    {
        debugLog ("[MIDI] MIDI Monitor window created");
        midiMonitorWindow = std::make_unique<VstMidiMonitorWindow> ("MIDI Monitor", midiMonitorBackground,
                                                                    juce::DocumentWindow::closeButton, context.settings, true);
        midiMonitorWindow->setUsingNativeTitleBar (true);
        midiMonitorWindow->setResizable (true, true);
        midiMonitorWindow->setResizeLimits (midiMonitorMinWidth, midiMonitorMinHeight, midiMonitorMaxWidth, midiMonitorMaxHeight);
        // The window takes ownership of the component and deletes it. The false keeps the window
        // from sizing itself to the content, since its size comes from the settings below.
        midiMonitorWindow->setContentOwned (new VstMidiMonitorComponent (context.processor, context.settings), false);

        // A stored size below the minimum is raised on each side separately: 800 by 600 opens as
        // 940 by 600.
        const auto width = juce::jmax (midiMonitorMinWidth, context.settings.getMidiMonitorWindowWidth());
        const auto height = juce::jmax (midiMonitorMinHeight, context.settings.getMidiMonitorWindowHeight());
        midiMonitorWindow->centreAroundComponent (context.dialogParent(), width, height);
        midiMonitorWindow->setVisible (true);
    }

    // Also run for a window that already exists, which may be hidden or behind others, so choosing
    // the item again brings it back to the front with the keyboard focus.
    midiMonitorWindow->setVisible (true);
    midiMonitorWindow->toFront (true);
}

//==============================================================================
void MenuModel::showPointerControlSettings (float laneTolerance)
{
    // The leading :: calls the free function; without it the name would find this method, which
    // takes only the tolerance. The dialog it returns is handed to the context to keep.
    context.keepDialog (::showPointerControlSettings (context.settings, laneTolerance, context.dialogParent()));
}
void MenuModel::showInstructions()
{
    // A new window each time, at the first page; it deletes itself on close.
    context.keepDialog (launchInstructionsWindow (&context.view));
}
