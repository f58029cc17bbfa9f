#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SelvaranPluginProcessor;
class SettingsStore;

// What a part of the main view's work may ask of the view: the processor and
// settings it works on, the parent its dialogs centre on, the status line,
// a refresh, the list of windows the view closes when it goes, and the
// editor window around it. The view itself is only for telling, after a
// nested loop (a prompt, a chooser), whether it is still there.
struct MainViewContext
{
    SelvaranPluginProcessor& processor;
    SettingsStore& settings;
    juce::Component& view;
    std::function<juce::Component*()> dialogParent;
    std::function<void (const juce::String&)> showStatus;
    std::function<void()> refresh; // everything shown again from the engine, then a repaint
    std::function<void (juce::DialogWindow*)> keepDialog; // closed by the view's destructor if still open
    // The editor window the view fills, null where it fills none; and that
    // window fitted to a hosted editor of the given size.
    std::function<juce::Component*()> editorWindow = [] { return nullptr; };
    std::function<void (int width, int height)> fitEditorToHostedPlugin = [] (int, int) {};
};

// The sizes of the editor window the view fills.
struct EditorWindowSize
{
    static constexpr int defaultWidth = 800, defaultHeight = 500;
    static constexpr int minimumWidth = 500, minimumHeight = 300;
    static constexpr int maximumWidth = 1600, maximumHeight = 1000;
};

// A non-modal window that owns its content, centred on the parent.
juce::DialogWindow* launchOwnedDialog (juce::Component* content, const juce::String& title, juce::Colour background,
                                       bool resizable, juce::Component* parent);

// The question before a list is emptied ("Clear All" or "Cancel"): true for
// Clear All. The caller checks that the view outlived it.
bool askToClearAll (const juce::String& title, const juce::String& text, juce::Component* parent);
