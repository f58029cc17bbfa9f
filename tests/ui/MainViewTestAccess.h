#pragma once

#include "ui/MainView.h"
#include "ui/PointerEditOverlayHost.h"
#include "ui/StatusMetersComponent.h"
#include "ui/TabButton.h"

// What the interface tests read of a main view's children.
struct MainViewTestAccess
{
    explicit MainViewTestAccess (MainView& v) : view (v) {}

    juce::MenuBarComponent& menuBar()              { return *view.menuBar; }
    juce::Toolbar& toolbar()                       { return view.toolbar; }
    juce::ComboBox& presetComboBox()               { return view.presetComboBox; }
    juce::ComboBox& pointerMapComboBox()           { return view.pointerMapComboBox; }
    juce::Viewport& tabViewport()                  { return view.tabViewport; }
    juce::Component& tabStrip()                    { return view.tabStrip; }
    juce::Button& scrollTabsLeftButton()           { return view.scrollTabsLeftButton; }
    juce::Button& scrollTabsRightButton()          { return view.scrollTabsRightButton; }
    juce::Button& addTabButton()                   { return view.addTabButton; }
    juce::OwnedArray<MainView::TabButton>& tabs()  { return view.tabButtons; }
    juce::TextButton& loadPluginButton()           { return view.loadPluginButton; }
    juce::Label& statusLabel()                     { return view.statusLabel; }
    juce::TextEditor& detailEditor()               { return view.detailEditor; }
    juce::Component& hostedEditorContainer()       { return view.hostedEditorContainer; }
    juce::Component& statusMeters()                { return *view.statusMeters; }
    void tick()                                    { view.timerCallback(); }
    void showRoutingView (bool shown)              { view.showingRoutingView = shown; }
    juce::AudioProcessorEditor* hostedEditor()     { return view.hostedEditor.get(); }
    juce::Component& routingView()                 { return view.routingView; }
    juce::Component& macroMappingsView()           { return view.macroMappingsView; }
    juce::Component& recordingView()               { return view.recordingView; }
    const juce::Array<RoutingModuleInfo>& routingModules() { return view.routingView.getModules(); }
    int lastHostedEditorWidth() const              { return view.lastHostedEditorWidth; }
    int lastHostedEditorHeight() const             { return view.lastHostedEditorHeight; }
    bool& pendingStartupReport()                   { return view.pendingStartupReport; }
    bool sideButtonBackWasDown() const             { return view.sideButtonBackWasDown; }
    bool sideButtonForwardWasDown() const          { return view.sideButtonForwardWasDown; }
    void setPointerEditMode (bool on)              { view.pointerEditMode = on; }
    bool isShowingRoutingView() const              { return view.showingRoutingView; }
    SettingsStore& settings()                      { return view.settings; }
    int& startupReportTicks()                      { return view.startupReportTicks; }
    juce::Array<int>& soloedTabs()                 { return view.soloedTabs; }
    juce::Array<bool>& tabBypassFlags()            { return view.tabBypassFlags; }
    juce::PopupMenu rebuildPresetsMenu()           { return view.rebuildPresetsMenu(); }
    juce::Array<juce::File>& presetMenuFiles()     { return view.presetMenuFiles; }
    void loadPresetsMenuItem (int id)              { view.loadPresetsMenuItem (id); }
    void loadRecentPreset (int id)                 { view.loadRecentPreset (id); }
    void openPresetsFolder()                       { view.openPresetsFolder(); }
    void backupPresets()                           { view.backupPresets(); }
    juce::Array<juce::File>& recentPresetMenuFiles() { return view.recentPresetMenuFiles; }
    VstMidiMonitorWindow* midiMonitorWindow()      { return view.midiMonitorWindow.get(); }
    juce::Component* midiAssignmentsCallout()      { return view.midiAssignmentsCallout.getComponent(); }
    int midiAssignmentsTab() const                 { return view.midiAssignmentsTab; }
    void dismissMidiAssignmentsPopup()             { view.dismissMidiAssignmentsPopup(); }
    RoutingView& routing()                         { return view.routingView; }
    MainView::PointerMapComboBox& pointerMapBox()  { return view.pointerMapComboBox; }
    void handlePointerControlMidi()                { view.handlePointerControlMidi(); }
    PointerControlEngine& pointerControl()         { return view.pointerControl; }
    bool& overlayPressActive()                     { return view.overlayPressActive; }
    bool pointerEditMode() const                   { return view.pointerEditMode; }
    MainView::PointerEditOverlayHost* overlayHost() { return view.pointerEditOverlayHost.get(); }
    void cyclePointerMap (int direction)           { view.cyclePointerMap (direction); }
    ButtonStyling::ToolbarIconButton* toolbarButton (int id) { return view.findToolbarButton (id); }
    MainView::ToolbarFactory& toolbarFactory()     { return view.toolbarFactory; }
    MacroMappingsView& macros()                    { return view.macroMappingsView; }
    bool isShowingMacroMappingsView() const        { return view.showingMacroMappingsView; }
    void showPointerControlSettings (float tolerance) { view.showPointerControlSettings (tolerance); }
    void showInstructions()                        { view.showInstructions(); }

    MainView& view;
};
