#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The standalone program's hook into the main view's menu bar and menu row
// (MainView::MenuExtension). The plug-in build has none.
class MainViewMenuExtension
{
public:
    virtual ~MainViewMenuExtension() = default;
    virtual juce::StringArray getExtraMenuNames() = 0;
    virtual juce::PopupMenu getExtraMenuForName (const juce::String& name) = 0;
    virtual void addMenuItems (const juce::String& menuName, juce::PopupMenu& menu) = 0;
    virtual bool handleMenuItem (int itemId) = 0;
    virtual juce::Component* getToolbarComponent() = 0;
    virtual int getToolbarComponentWidth() = 0;
    virtual int getToolbarComponentHeight() = 0;
    virtual double getTempoBpm() = 0;
    virtual double getDefaultTempoBpm() = 0;
    virtual void setTempoBpm (double bpm) = 0;
};
