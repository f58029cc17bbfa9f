#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A menu bar's menus driven as a user drives them, with RealInput: a click
// on the menu's name, the pointer resting on each sub-menu's item until the
// sub-menu opens, and a click on the item.
namespace RealMenus
{
    // The pop-up menu windows shown on the desktop, oldest first.
    juce::Array<juce::Component*> openWindows();

    // The newest pop-up menu window shown within 3 s, or null.
    juce::Component* waitForOpen();

    // The item of an open pop-up with this text, newest pop-up first, or
    // null.
    juce::Component* findItem (const juce::String& text);

    // Moves onto an open pop-up's item and clicks it once the pop-up takes a
    // release as a choice (a context menu opened by some other input). False
    // when no open pop-up has the item.
    bool pick (const juce::String& text);

    // Clicks the name in the bar and waits for its pop-up; null when none
    // opened within 3 s.
    juce::Component* openByClick (juce::MenuBarComponent& bar, const juce::String& menuName);

    // Opens the menu named first in the path and chooses the item named
    // last, through the sub-menus named between. Empty once the click on the
    // item is sent, or what was not found.
    juce::String choose (juce::MenuBarComponent& bar, const juce::StringArray& path);
}
