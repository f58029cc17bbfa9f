#pragma once

#include "ui/MainViewContext.h"

class BypassAndSoloMirror;
class HostedEditorPanel;
class MainViewMenuExtension;
class TabStrip;
struct SessionState;

// Whole sessions as preset files: the question before unsaved changes go,
// Save, Save As, Load, New Preset, Revert and Delete, and the report of how
// the last restore went. While a load runs (its short message pump lets
// timers, posted messages and input in), another load, New Preset, Revert,
// Delete or save is refused. Message thread only.
class PresetWorkflow
{
public:
    // What the workflow asks of the view around a session change.
    struct Actions
    {
        std::function<void()> refreshDirtyUi;            // the session name, its mark and the toolbar
        std::function<void()> showLoadingPanel;          // "Loading Preset...", the plug-in page unless recording
        std::function<void()> refreshResettingUi;        // New Preset's refresh, with the view told it resets
        std::function<bool()> routingPageShown;
        std::function<bool()> recordingPageShown;
        std::function<void()> leaveRoutingPage;
        std::function<void (bool)> setStartupReportPending;
        std::function<void()> noteDirtyState;            // so the view's timer takes a save or load for no change
        std::function<void()> locateMissingPlugins;      // the plug-in load workflow's repair, which saves through this
    };

    // The extension may be null (the plug-in build); it holds the tempo. The
    // panel and the strip are the view's, made before this.
    PresetWorkflow (MainViewContext, MainViewMenuExtension*, BypassAndSoloMirror&, HostedEditorPanel&, TabStrip&, Actions);

    bool isLoading() const noexcept { return loadingPreset; }
    // True, and logged, while a load runs: the command must not start.
    bool refuseWhileLoading (const char* command);

    bool promptToSaveIfNeeded();
    static int showUnsavedChangesPrompt (juce::Component* parent); // 0 cancel, 1 discard, 2 save
    bool savePreset();   // true when the session was written
    bool savePresetAs(); // true when the session was written
    bool saveSessionToFile (const juce::File& file);
    void loadPresetFromFile();
    bool loadSessionFromFile (const juce::File& file);
    void queueNewPreset();
    void createNewPreset (bool scheduleUiReset);
    void reloadCurrentPreset();
    void deleteCurrentPreset();

    // How the last restore went, as text the engine keeps, and its window.
    void buildPresetLoadReport (const juce::File& file, const SessionState& session, const juce::StringArray& warnings,
                                bool success, const juce::String& failureText);
    void buildCurrentSessionReport();
    void showPresetLoadReportDialog (bool manual);
    void queueStartupReportIfNeeded();

private:
    void showSaveFailedNotice (const juce::File& file, bool existed, const juce::String& reason);
    void runDeferredPresetRefresh (bool success, bool showReport);
    void runDeferredNewPresetUiReset();
    void runDelayedDefaultEditorResize();

    MainViewContext context;
    MainViewMenuExtension* menuExtension = nullptr;
    BypassAndSoloMirror& bypassAndSolo;
    HostedEditorPanel& editorPanel;
    TabStrip& tabs;
    Actions actions;
    bool loadingPreset = false; // set for the whole of loadSessionFromFile
};
