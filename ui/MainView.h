#pragma once

#include "engine/PointerMapStore.h"
#include "engine/SettingsStore.h"
#include "widgets/ButtonStyling.h"
#include "ui/BypassAndSoloMirror.h"
#include "ui/HostedEditorPanel.h"
#include "ui/MainViewContext.h"
#include "ui/MainViewMenuExtension.h"
#include "ui/PluginLoadWorkflow.h"
#include "ui/PointerControlDispatcher.h"
#include "tools/MacroMappingsView.h"
#include "tools/PointerControlEngine.h"
#include "tools/RecordingView.h"
#include "tools/RoutingView.h"
#include "tools/VstMidiMonitorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

class SelvaranPluginProcessor;
class SelvaranPluginEditor;
class PresetWorkflow;
class PresetBrowsing;
class MenuModel;
class TabStrip;
class StatusMetersComponent;
class TabButton;
class AddTabButton;
class MidiAssignmentsPopup;
class PointerEditOverlayHost;
struct SessionState;
struct MissingPluginRecord;
struct AudioRecordingStatus;
struct MidiRecordingStatus;

// The whole user interface inside the editor: menu row, toolbar row, tab
// strip, content panel (hosted editor, empty-slot panel or a tool view) and
// status bar. Message thread only.
class MainView : public juce::Component,
                 public juce::MenuBarModel,
                 public juce::FileDragAndDropTarget,
                 private juce::Timer
{
public:
    // Classes of their own, known by these names as the view's parts.
    using MenuExtension = MainViewMenuExtension;
    using StatusMetersComponent = ::StatusMetersComponent;
    using TabButton = ::TabButton;
    using AddTabButton = ::AddTabButton;
    using PointerEditOverlayHost = ::PointerEditOverlayHost;
    class StateRestoreHook;

    // The toolbar's items; it refers back to the view.
    class ToolbarFactory : public juce::ToolbarItemFactory
    {
    public:
        explicit ToolbarFactory (MainView& owner) : view (owner) {}
        ~ToolbarFactory() override = default;
        void getAllToolbarItemIds (juce::Array<int>& ids) override;
        void getDefaultItemSet (juce::Array<int>& ids) override;
        juce::ToolbarItemComponent* createItem (int itemId) override;

    private:
        MainView& view;
    };

    // The pointer-map selector: the wheel goes to its callback, never to the
    // combo box's own stepping.
    class PointerMapComboBox : public juce::ComboBox
    {
    public:
        std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    };

    static constexpr int menuRowHeight = 24;
    static constexpr int toolbarRowHeight = 28;
    static constexpr int statusRowHeight = 24;
    static constexpr int metersWidth = 150;
    static constexpr int tabRowHeight = 30;
    static constexpr int transientStatusMs = 5000;
    static constexpr int timerPeriodMs = 60;

    MainView (SelvaranPluginProcessor& processor, MenuExtension* menuExtension);
    ~MainView() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // MIDI > Panic!'s key, Ctrl+Shift+P.
    static juce::KeyPress panicKey() { return juce::KeyPress ('P', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0); }

    juce::StringArray getMenuBarNames() override;

    // The width the menu names and the extension's strip need side by side.
    int getMenuRowMinimumWidth();
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    juce::Component* getDialogParent();
    void showStatusMessage (const juce::String& text);

    // What the status bar reads: the program's prefix and the transient text,
    // or the engine's status when there is none.
    juce::String getStatusBarText() const;

    // The recording badge's text, empty when neither recorder records.
    static juce::String getRecordingBadgeText (const AudioRecordingStatus& audio, const MidiRecordingStatus& midi);

    void refreshFromCore();
    void refreshDirtyUiOnly();
    void sendMidiPanic();

    // Switching the content area between the hosted editor (or the empty
    // slot's panel) and a tool view. One page shows at a time.
    enum class Page { plugin, routing, macroMappings, recording };
    bool showingRoutingView() const noexcept        { return page == Page::routing; }
    bool showingMacroMappingsView() const noexcept  { return page == Page::macroMappings; }
    bool showingRecordingView() const noexcept      { return page == Page::recording; }
    void toggleRoutingView();
    void toggleMacroMappingsView();
    void toggleRecordingView();

    // The routing page's MIDI column for a tab's channel assignments.
    static juce::String midiChannelText (const juce::StringArray& assignments);

    static constexpr int startupReportDelayTicks = 33;

    // Whole sessions as preset files (PresetWorkflow). While a load runs
    // (its short message pump lets timers, posted messages and input in),
    // another load, New Preset, Revert, Delete or save is refused.
    bool promptToSaveIfNeeded();
    int showUnsavedChangesPrompt (juce::Component* parent); // 0 cancel, 1 discard, 2 save
    bool savePreset(); // true when the session was written
    bool savePresetAs(); // true when the session was written
    bool saveSessionToFile (const juce::File& file);
    void loadPresetFromFile();
    bool loadSessionFromFile (const juce::File& file);
    void queueNewPreset();
    void createNewPreset (bool scheduleUiReset);
    void reloadCurrentPreset();
    void deleteCurrentPreset();

    // Putting plug-in files into tabs (PluginLoadWorkflow); the tab commands
    // are the tab strip's.
    void loadPluginIntoMainSlot()                                       { pluginLoading->loadPluginIntoMainSlot(); }
    bool loadPluginFileIntoCurrentTab (const juce::File& file)          { return pluginLoading->loadPluginFileIntoCurrentTab (file); }
    bool openPluginInNewTab (const juce::File& file)                    { return pluginLoading->openPluginInNewTab (file); }
    bool openPluginPathExternally (const juce::String& path, bool inNewTab) { return pluginLoading->openPluginPathExternally (path, inNewTab); }
    void replacePlugin()                                                { pluginLoading->replacePlugin(); }
    void newPlugin()                                                    { pluginLoading->newPlugin(); }
    void newTab();
    void closeCurrentTab();

    // Putting back plug-ins a restore could not find (MissingPluginRepair).
    void locateMissingPlugins()                                         { repair().locateMissingPlugins(); }
    bool locateReplacementPlugin (const MissingPluginRecord& record)   { return repair().locateReplacementPlugin (record); }
    int findRepairTarget (const MissingPluginRecord& record) const     { return repair().findRepairTarget (record); }
    void addPluginScanFolder()                                          { repair().addPluginScanFolder(); }
    void showPluginScanFolders()                                        { repair().showPluginScanFolders(); }
    void clearPluginScanFolders()                                       { repair().clearPluginScanFolders(); }

    // How the last restore went, as text the engine keeps, and its window
    // (PresetWorkflow).
    void buildPresetLoadReport (const juce::File& file, const SessionState& session, const juce::StringArray& warnings,
                                bool success, const juce::String& failureText);
    void buildCurrentSessionReport();
    void showPresetLoadReportDialog (bool manual);
    void queueStartupReportIfNeeded();

    // The small windows: About, a tab's Plugin Diagnostics and, in the
    // plug-in build, MIDI Settings (MainViewDialogs.cpp). Each is non-modal
    // and owns its content.
    void showAboutDialog();
    void showPluginDiagnosticsDialog (int tabIndex);
    void showMidiSettingsDialog();

    // The tab strip, its context menu, bypass and solo, and the MIDI
    // assignments pop-up (TabStrip). bypassAndSolo mirrors the engine's user
    // flags and solos; every change goes back through applyBypassAndSolo.
    using MidiAssignmentsPopup = ::MidiAssignmentsPopup;
    void selectTab (int index);
    void closeTab (int index);
    void showTabContextMenuAsync (int index, juce::Component* button);
    void handleTabContextCommand (int command, int index);
    void showMidiAssignmentsPopup (int index, juce::Component* anchor);
    void toggleTabBypass (int index);
    void toggleTabSolo (int index);
    void clearAllSolos();
    void onRoutingTabMoved (int from, int to);

    // Pointer control (MainViewPointerControl.cpp): each timer tick hands the
    // engine the hosted editor, the tab's marks and settings, then turns the
    // queued controller events into pointer actions, tab switches and
    // changes of the tab's tolerance and sensitivity. Also the map selector,
    // Pointer Edit Mode and the overlay window over the editor.
    static constexpr int pointerMapItemIdBase = 100;
    static constexpr juce::uint32 pointerMapWheelIntervalMs = 120;
    static constexpr int pointerEditOverlayBarHeight = 26;
    void refreshPointerControlTarget();
    void handlePointerControlMidi();
    void rebuildPointerMapBox();
    void cyclePointerMap (int direction);
    void exitPointerEditMode();
    void setPointerEditMode (bool shouldBeOn);
    void togglePointerEditMode();
    void updatePointerEditOverlay();
    void hidePointerEditOverlay();
private:
    void connectPointerMapBox();
    void handlePointerMapSelection();
    void handlePointerMapWheel (const juce::MouseWheelDetails& wheel);
    void dispatchControllerEvent (int cc, int value);
    void applyPointerMapChoice (int tab, const PointerMapChoice& choice, const juce::String& appliedText,
                                bool rebuildBoxWhenApplied);
    std::unique_ptr<PointerEditOverlayHost> makePointerEditOverlayHost();
    void showPointerEditModeOnButton();

public:
    // The toolbar (MainViewToolbar.cpp): nine icon buttons and 2 px spacers.
    enum ToolbarItemId
    {
        routingViewItemId = 10001,
        toolbarSpacerItemId = 10002,
        pointerEditModeItemId = 10003,
        clearSolosItemId = 10004,
        savePresetItemId = 10005,
        savePresetAsItemId = 10006,
        revertPresetItemId = 10007,
        midiPanicItemId = 10008,
        mapLastTouchedItemId = 10009,
        macroMappingsItemId = 10010
    };
    class FixedWidthSpacer;
    void updateToolbarDirtyColour();
    void mapLastTouchedParameter();

private:
    friend struct MainViewTestAccess;

    ButtonStyling::ToolbarIconButton* findToolbarButton (int itemId) const;

    void applyBypassAndSolo();
    MissingPluginRepair& repair() noexcept             { return pluginLoading->getRepair(); }
    const MissingPluginRepair& repair() const noexcept { return pluginLoading->getRepair(); }

    // The constructor's steps. The parts are made in the order they need
    // each other: the hosted editor panel (a member), then the tab strip,
    // the preset workflow, the plug-in load workflow, the browsing and the
    // menus; each holds the ones made before it.
    MainViewContext makeContext();
    HostedEditorPanel::Actions makeHostedEditorActions();
    void makeParts();
    void startDiagnosticLog();
    void showSaveProblems();
    void addMenuAndToolbarRows();
    void addTabStripRow();
    void addContentPanel();
    void connectToolViews();
    void connectToEngine();

    void timerCallback() override;

    void rebuildTabButtons();
    void updateTabScrollButtons();
    void updateEmptySlotPanel();
    void refreshHostedEditor()                  { hostedEditorContainer.refreshHostedEditor(); }
    void clearHostedEditor()                    { hostedEditorContainer.clearHostedEditor(); }
    void resizeParentEditorToFitHostedPlugin()  { hostedEditorContainer.resizeParentEditorToFitHostedPlugin(); }
    void detectHostedEditorSizeChange()         { hostedEditorContainer.detectHostedEditorSizeChange(); }
    void refreshHostedEditorForWindowReopen()   { hostedEditorContainer.refreshHostedEditorForWindowReopen(); }
    void rebuildRoutingView();
    void closeRecordingView();
    void hideRecordingView();
    void pollSideButtons();
    SelvaranPluginEditor* findParentEditor() const;

    void rebuildPresetDropdown();
    void dismissMidiAssignmentsPopup();
    bool isToolViewShown() const;
    int getMenuRowHeight() const;
    void onReplaceMacroMapping (int macroIndex);
    void clearAllMacroMappingsAfterAsking();

    // The view's side of a session change: its own commands refused while a
    // load runs, the "Loading Preset..." panel a load shows and the bypass
    // flags read again.
    bool refusePresetCommandWhileLoading (const char* command);
    void showPresetLoadingPanel();
    void loadTabBypassFlags();

    // Finding presets and keeping copies of them (PresetBrowsing).
    void loadRecentPreset (int menuItemID);
    juce::PopupMenu rebuildPresetsMenu();
    bool addPresetFolderToMenu (juce::PopupMenu& menu, const juce::File& folder, juce::StringArray& visited, int depth);
    void loadPresetsMenuItem (int menuItemID);
    void handlePresetSelection();
    void openPresetsFolder();
    void backupPresets();

    // The menus and their commands (MenuModel), and the Instructions window
    // its Help menu opens.
    juce::PopupMenu buildRecentPresetsMenu (int baseId);
    juce::File getRecentPresetForMenuId (int menuItemID, int baseId) const;
    void showInstructions();

    // The windows the view launched: a host can delete the editor (and then
    // the processor) while one is open, and their contents hold references
    // into both, so the view's destructor closes those still open.
    void keepLaunchedDialog (juce::DialogWindow* window);
    juce::Array<juce::Component::SafePointer<juce::DialogWindow>> launchedDialogs;

    //==============================================================================
    SelvaranPluginProcessor& processor;
    MenuExtension* menuExtension = nullptr;
    SettingsStore settings;
    // The preset workflow, the browsing beside it and the menus over both.
    std::unique_ptr<PresetWorkflow> presets;
    std::unique_ptr<PresetBrowsing> presetBrowsing;
    std::unique_ptr<MenuModel> menus;
    ToolbarFactory toolbarFactory { *this };
    std::unique_ptr<StatusMetersComponent> statusMeters;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    juce::Component* extensionComponent = nullptr;
    juce::TooltipWindow tooltipWindow { this, 700 };
    juce::Toolbar toolbar;
    ButtonStyling::ToolbarIconButton* savePresetToolbarButton = nullptr;
    ButtonStyling::ToolbarIconButton* savePresetAsToolbarButton = nullptr;
    juce::ComboBox presetComboBox;
    PointerMapComboBox pointerMapComboBox;
    juce::Array<PointerMapChoice> pointerMapChoices; // item ID pointerMapItemIdBase + index
    bool rebuildingPointerMapBox = false;
    bool sideButtonBackWasDown = false;
    bool sideButtonForwardWasDown = false;
    juce::uint32 lastMapWheelTimeMs = 0;
    std::unique_ptr<TabStrip> tabBar;
    juce::TextButton loadPluginButton;
    HostedEditorPanel hostedEditorContainer;
    juce::Label statusLabel;
    juce::TextEditor detailEditor;
    RoutingView routingView;
    MacroMappingsView macroMappingsView;
    RecordingView recordingView;
    BypassAndSoloMirror bypassAndSolo;
    Page page = Page::plugin;
    PointerControlEngine pointerControl;
    PointerControlDispatcher pointerDispatcher;
    std::unique_ptr<PluginLoadWorkflow> pluginLoading;
    juce::Rectangle<int> lastTargetBounds;
    juce::String transientStatusText;
    juce::uint32 transientStatusExpiry = 0;
    bool pointerEditMode = false;
    bool overlayPressActive = false;
    std::unique_ptr<PointerEditOverlayHost> pointerEditOverlayHost;
    bool lastDirtyState = false;
    bool lastShowingState = false;
    bool pendingStartupReport = false;
    int startupReportTicks = 0;
    bool resettingUi = false;
    std::unique_ptr<StateRestoreHook> stateRestoreHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
