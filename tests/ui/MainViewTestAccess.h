#pragma once

#include "ui/MainView.h"
#include "ui/MenuModel.h"
#include "ui/MidiAssignmentsPopup.h"
#include "ui/PointerEditOverlayHost.h"
#include "ui/PresetBrowsing.h"
#include "ui/PresetWorkflow.h"
#include "ui/StatusMetersComponent.h"
#include "ui/TabStrip.h"

// What the interface tests read of a main view: its children (to look at,
// or to find a control to press) and its state, never to write it. State is
// set through the controls, the view's public operations or the engine's.
struct MainViewTestAccess
{
    explicit MainViewTestAccess (MainView& v) : view (v) {}

    juce::MenuBarComponent& menuBar()              { return *view.menuBar; }
    juce::Toolbar& toolbar()                       { return view.toolbar; }
    juce::ComboBox& presetComboBox()               { return view.presetComboBox; }
    juce::ComboBox& pointerMapComboBox()           { return view.pointerMapComboBox; }
    TabStrip& tabBar()                             { return *view.tabBar; }
    juce::TextButton& loadPluginButton()           { return view.loadPluginButton; }
    juce::Label& statusLabel()                     { return view.statusLabel; }
    juce::TextEditor& detailEditor()               { return view.detailEditor; }
    HostedEditorPanel& hostedEditorContainer()     { return view.hostedEditorContainer; }
    juce::Component& statusMeters()                { return *view.statusMeters; }
    // The view's timer, once: with the injected clock it is how tests move time.
    void tick()                                    { view.timerCallback(); }
    juce::Component& routingView()                 { return view.routingView; }
    juce::Component& macroMappingsView()           { return view.macroMappingsView; }
    juce::Component& recordingView()               { return view.recordingView; }
    const juce::Array<RoutingModuleInfo>& routingModules() { return view.routingView.getModules(); }
    bool pendingStartupReport() const              { return view.pendingStartupReport; }
    bool sideButtonBackWasDown() const             { return view.sideButtonBackWasDown; }
    bool sideButtonForwardWasDown() const          { return view.sideButtonForwardWasDown; }
    bool isShowingRoutingView() const              { return view.showingRoutingView(); }
    const SettingsStore& settings() const          { return view.settings; }
    // The store the Pointer Control Settings dialog writes through.
    SettingsStore& settings()                      { return view.settings; }
    const juce::Array<int>& soloedTabs() const     { return view.bypassAndSolo.getSoloedTabs(); }
    const juce::Array<bool>& tabBypassFlags() const { return view.bypassAndSolo.getBypassFlags(); }
    // The view's parts, for tests of their own work.
    PresetWorkflow& presets()                      { return *view.presets; }
    PresetBrowsing& presetBrowsing()               { return *view.presetBrowsing; }
    MenuModel& menus()                             { return *view.menus; }
    VstMidiMonitorWindow* midiMonitorWindow()      { return view.menus->getMidiMonitorWindow(); }
    RoutingView& routing()                         { return view.routingView; }
    MainView::PointerMapComboBox& pointerMapBox()  { return view.pointerMapComboBox; }
    const PointerControlEngine& pointerControl() const { return view.pointerControl; }
    bool overlayPressActive() const                { return view.overlayPressActive; }
    bool pointerEditMode() const                   { return view.pointerEditMode; }
    MainView::PointerEditOverlayHost* overlayHost() { return view.pointerEditOverlayHost.get(); }
    ButtonStyling::ToolbarIconButton* toolbarButton (int id) { return view.findToolbarButton (id); }
    MainView::ToolbarFactory& toolbarFactory()     { return view.toolbarFactory; }
    MacroMappingsView& macros()                    { return view.macroMappingsView; }
    bool isShowingMacroMappingsView() const        { return view.showingMacroMappingsView(); }

    MainView& view;
};
