#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class PluginCore;
class PointerControlEngine;
class SettingsStore;

// Turns one controller event into a pointer action, a tab switch or a change
// of the selected tab's tolerance or sensitivity. Which controller number
// does what is read from the settings at every event: a change in the
// settings dialog applies from the next one. Message thread only.
class PointerControlDispatcher
{
public:
    // What the dispatcher asks of the view it works for.
    struct Context
    {
        std::function<void (int tab)> selectTab;
        std::function<void (const juce::String&)> showStatus;
        std::function<bool()> isEditMode;
        std::function<void()> toleranceChanged;
    };

    static constexpr int macroFeedbackWindowMs = 350;

    PointerControlDispatcher (PluginCore&, const SettingsStore&, PointerControlEngine&, Context);

    void dispatch (int cc, int value);

private:
    struct Event
    {
        int cc = 0, value = 0, mode = 0;
        int step = 0; // a relative knob's step, 0 for none
        int tab = 0;
        bool validTab = false;
        juce::String ccAndValue;
    };

    using Handler = void (PointerControlDispatcher::*) (const Event&, int which);
    struct Binding
    {
        int (SettingsStore::*number)() const;
        Handler handle;
        int which; // the axis, button or key the handler acts on
    };
    static const Binding bindings[];

    void moveAxis (const Event&, int axis);
    void switchTab (const Event&, int);
    void pressButtonOrKey (const Event&, int which);
    void adjust (const Event&, int);
    void changeTolerance (const Event&, int);
    void changeSensitivity (const Event&, int);

    PluginCore& core;
    const SettingsStore& settings;
    PointerControlEngine& pointer;
    Context context;
    int lastAdjustValue = -1, lastToleranceValue = -1;
    juce::uint32 lastTabSwitchTimeMs = 0;
};
