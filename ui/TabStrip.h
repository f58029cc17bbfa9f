#pragma once

#include "ui/AddTabButton.h"
#include "ui/BypassAndSoloMirror.h"
#include "ui/MainViewContext.h"
#include "ui/TabButton.h"

class HostedEditorPanel;

// The row of tabs over the content panel: one button per engine tab in a
// viewport that scrolls sideways, the "<", ">" and "+" buttons, each tab's
// context menu, the tab commands (new tab, close tab), the bypass and solo
// commands over the view's mirror, and the MIDI assignments pop-up. Its
// components sit on the view itself, beside the view's other rows. Message
// thread only.
class TabStrip
{
public:
    // What the strip asks of the rest of the view.
    struct Actions
    {
        std::function<void()> replacePlugin;         // the plug-in load workflow's, which adds its tabs here
        std::function<void()> releasePointerOverlay; // an overlay press let go, the overlay hidden
        std::function<void()> hideRecordingPage;
        std::function<void()> showPluginPage;
        std::function<void()> updatePointerEditOverlay;
        std::function<void()> soloChanged;           // the toolbar shows whether any tab is soloed
    };

    TabStrip (MainViewContext, BypassAndSoloMirror&, HostedEditorPanel&, Actions);
    ~TabStrip();

    void addToView();
    // tabRow: the content panel's top 30 px; the strip's buttons sit at buttonY.
    void layout (juce::Rectangle<int> tabRow, int buttonY);
    static int getTabButtonWidth (const juce::String& text);

    void rebuildTabButtons();
    void updateTabScrollButtons();
    void scrollTabsBy (int deltaX);
    // A wheel turn at a point of the view: false when it is not over the tabs.
    bool scrollByWheel (juce::Point<int> positionInView, const juce::MouseWheelDetails&);

    void newTab();
    // An empty tab at the end, selected, with its "not bypassed" entry.
    void addEmptyTabAndShowIt();
    void closeCurrentTab();
    void selectTab (int index);
    void closeTab (int index);
    void closeSelectedTabAt (int index); // index: the selected tab's
    juce::PopupMenu makeTabContextMenu (int index);
    void showTabContextMenuAsync (int index, juce::Component* button);
    void handleTabContextCommand (int command, int index);

    void showMidiAssignmentsPopup (int index, juce::Component* anchor);
    void dismissMidiAssignmentsPopup();

    void loadTabBypassFlags();
    void applyBypassAndSolo();
    void toggleTabBypass (int index);
    void toggleTabSolo (int index);
    void clearAllSolos();
    void onRoutingTabMoved (int from, int to);

    // What the view's tests look at and press.
    juce::OwnedArray<TabButton>& getTabButtons() noexcept          { return tabButtons; }
    juce::Viewport& getViewport() noexcept                          { return tabViewport; }
    juce::Component& getStrip() noexcept                            { return tabStrip; }
    juce::Button& getScrollLeftButton() noexcept                    { return scrollTabsLeftButton; }
    juce::Button& getScrollRightButton() noexcept                   { return scrollTabsRightButton; }
    juce::Button& getAddTabButton() noexcept                        { return addTabButton; }
    juce::Component* getMidiAssignmentsCallout() const              { return midiAssignmentsCallout.getComponent(); }
    int getMidiAssignmentsTab() const noexcept                      { return midiAssignmentsTab; }

private:
    MainViewContext context;
    BypassAndSoloMirror& bypassAndSolo;
    HostedEditorPanel& editorPanel;
    Actions actions;
    juce::OwnedArray<TabButton> tabButtons;
    juce::Component tabStrip; // holds the tab buttons
    juce::Viewport tabViewport;
    AddTabButton scrollTabsLeftButton { "<" }, scrollTabsRightButton { ">" }, addTabButton { "+" };
    juce::Component::SafePointer<juce::Component> midiAssignmentsCallout, midiAssignmentsAnchor;
    int midiAssignmentsTab = -1;
};
