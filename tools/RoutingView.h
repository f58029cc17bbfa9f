#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One tab's row of the routing page, filled by the main view.
struct RoutingModuleInfo
{
    int tabIndex = -1;
    juce::String name;
    int kind = 0;                   // 0 empty, 1 synth, 2 effect
    bool bypassed = false;
    bool soloed = false;
    bool mutedBySolo = false;
    juce::String midiChannelText;
    juce::String routingDescription;
    int adjustMethod = 0;           // 0 global setting, 1 wheel, 2 drag
    bool attention = false;
    juce::String problemMessage;
};

// The routing page: the tabs in processing order. It changes nothing in the
// engine; its owner carries out the requests it raises. For now it keeps the
// list it was given and shows nothing.
class RoutingView : public juce::Component
{
public:
    RoutingView();
    ~RoutingView() override;

    std::function<void (int from, int to)> onMoveTab;
    std::function<void (int tab)> onToggleBypass;
    std::function<void (int tab)> onToggleSolo;
    std::function<void (int tab)> onSelectTab;
    std::function<void (int tab)> onCloseTab;
    std::function<void (int tab, juce::Component& anchor)> onShowMidiAssignments;
    std::function<void (int tab, juce::Component& anchor)> onShowPluginDiagnostics;
    std::function<void()> onRefreshMidi;
    std::function<void (int tab, int method)> onAdjustMethodChanged;

    void setModules (const juce::Array<RoutingModuleInfo>& newModules);
    const juce::Array<RoutingModuleInfo>& getModules() const noexcept   { return modules; }

private:
    juce::Array<RoutingModuleInfo> modules;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingView)
};
