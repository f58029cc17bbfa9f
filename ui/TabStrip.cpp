/*
 * Shows the engine's tabs as a scrolling row of buttons and carries out the tab commands. The
 * engine holds the tab list; the buttons are a copy, thrown away and built again from it. A
 * command that changes the list does so inside a PresetSafetyScope, then tells the bypass and solo
 * mirror, pushes the mirror's flags to the engine and refreshes the view. The mirror goes by tab
 * position, so it has to follow each add, close and move in the same order as the engine.
 */
#include "TabStrip.h"

#include "HostedEditorPanel.h"
#include "MidiAssignmentsPopup.h"
#include "PresetSafetyScope.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"

//==============================================================================
TabStrip::TabStrip (MainViewContext c, BypassAndSoloMirror& mirror, HostedEditorPanel& panel, Actions a)
    : context (std::move (c)), bypassAndSolo (mirror), editorPanel (panel), actions (std::move (a))
{
}

TabStrip::~TabStrip() = default;

void TabStrip::addToView()
{
    auto& view = context.view;
    // The false keeps the viewport from deleting the strip.
    tabViewport.setViewedComponent (&tabStrip, false);
    // The last two values stop the viewport from scrolling by itself while its bars are hidden;
    // the arrows and scrollByWheel move it instead.
    tabViewport.setScrollBarsShown (false, false, false, false);
    tabViewport.setWantsKeyboardFocus (false);
    view.addAndMakeVisible (tabViewport);

    for (auto* b : { &scrollTabsLeftButton, &scrollTabsRightButton, &addTabButton })
        view.addAndMakeVisible (*b);

    scrollTabsLeftButton.onClick = [this] { scrollTabsBy (-120); };
    scrollTabsRightButton.onClick = [this] { scrollTabsBy (120); };
    addTabButton.onClick = [this] { newTab(); };
}

int TabStrip::getTabButtonWidth (const juce::String& text)
{
    // Ten characters give 102 px; three would give 46 and are raised to 58, thirty would give 262
    // and are cut to 230.
    return juce::jlimit (58, 230, 8 * text.length() + 22);
}

// Gives the buttons their bounds, which rebuildTabButtons does not, so it has to run after a
// rebuild. Tabs of 102 and 58 px start at 0 and 104 and make a strip of 162, the gap after the
// last one taken off.
void TabStrip::layout (juce::Rectangle<int> tabRow, int buttonY)
{
    auto buttonsArea = tabRow.removeFromRight (82);
    scrollTabsLeftButton.setBounds (buttonsArea.getX(), buttonY, 24, 24);
    scrollTabsRightButton.setBounds (buttonsArea.getX() + 26, buttonY, 24, 24);
    addTabButton.setBounds (buttonsArea.getX() + 52, buttonY, 24, 24);
    tabViewport.setBounds (tabRow.getX() + 4, tabRow.getY(), juce::jmax (0, tabRow.getWidth() - 8), tabRow.getHeight());

    auto x = 0;
    for (auto* button : tabButtons)
    {
        const auto w = getTabButtonWidth (button->getButtonText());
        button->setBounds (x, 0, w, 24);
        x += w + 2;
    }
    const auto stripWidth = tabButtons.isEmpty() ? 0 : x - 2;
    // Never narrower than the viewport, so when all tabs fit the right arrow stays disabled.
    tabStrip.setSize (juce::jmax (tabViewport.getWidth(), stripWidth), 24);
    updateTabScrollButtons();
}

// Returns false when the pointer is not over the tabs, so the caller can tell that the wheel was
// not used here.
bool TabStrip::scrollByWheel (juce::Point<int> positionInView, const juce::MouseWheelDetails& wheel)
{
    if (! tabViewport.getBounds().contains (positionInView))
        return false;

    // A plain vertical wheel also moves the row sideways. A delta of 0.5 makes a step of 40 px,
    // and a positive one scrolls towards the first tab.
    const auto delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    const auto step = (int) std::lround (delta * 80.0f);
    tabViewport.setViewPosition (juce::jmax (0, tabViewport.getViewPositionX() - step), tabViewport.getViewPositionY());
    updateTabScrollButtons();
    return true;
}

void TabStrip::scrollTabsBy (int deltaX)
{
    tabViewport.setViewPosition (juce::jmax (0, tabViewport.getViewPositionX() + deltaX), 0);
    updateTabScrollButtons();
}

void TabStrip::updateTabScrollButtons()
{
    const auto x = tabViewport.getViewPositionX();
    scrollTabsLeftButton.setEnabled (x > 0);
    scrollTabsRightButton.setEnabled (x + tabViewport.getViewWidth() < tabStrip.getWidth());
    scrollTabsLeftButton.repaint();
    scrollTabsRightButton.repaint();
}

void TabStrip::rebuildTabButtons()
{
    auto& core = context.processor.getPluginCore();
    auto& model = core.getTabListModel();
    // Read before the buttons go and set again at the end, so the row stays where the user had
    // scrolled it.
    const auto viewPosition = tabViewport.getViewPosition();

    tabButtons.clear();
    debugLogAdvanced ("[Tabs] rebuildTabButtons | tabCount=" + juce::String (model.size()));

    // The callbacks below capture this, and the view's pointer stands in as the test of whether it
    // is still there. That holds only while the strip lives as long as the view.
    juce::Component::SafePointer<juce::Component> safeView (&context.view);

    for (int i = 0; i < model.size(); ++i)
    {
        const auto entry = model.getEntry (i);
        auto* button = tabButtons.add (new TabButton (entry.label, entry.type, entry.selected, core.isProblemTab (i)));
        // Selecting rebuilds the buttons, so not from inside the button's own click.
        button->onClick = [this, safeView, i]
        {
            // The index is the tab's position at the time of the rebuild, so selectTab checks it
            // against the engine again when the message arrives.
            juce::MessageManager::callAsync ([this, safeView, i] { if (safeView != nullptr) selectTab (i); });
        };

        juce::Component::SafePointer<juce::Component> safeButton (button);
        button->onRightClick = [this, safeView, i, safeButton]
        {
            if (safeView != nullptr)
                showTabContextMenuAsync (i, safeButton.getComponent());
        };

        tabStrip.addAndMakeVisible (button);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &tabViewport, &scrollTabsLeftButton, &scrollTabsRightButton, &addTabButton })
        context.view.addAndMakeVisible (c);

    tabViewport.setViewPosition (viewPosition);
    updateTabScrollButtons();
}

// The popup, the pointer overlay and the recording page are closed before the index is checked, so
// they go even when the tab no longer exists.
void TabStrip::selectTab (int index)
{
    debugLog ("[Tabs] selectTab | tabIndex=" + juce::String (index));
    dismissMidiAssignmentsPopup();
    actions.releasePointerOverlay();
    actions.hideRecordingPage();

    auto& core = context.processor.getPluginCore();
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
        return;

    actions.showPluginPage();
    core.selectTab (index);
    context.refresh();
    context.showStatus ("Adjust sensitivity: " + juce::String (core.getTabPointerAdjustSensitivity (index)));
    actions.updatePointerEditOverlay();
}

//==============================================================================
juce::PopupMenu TabStrip::makeTabContextMenu (int index)
{
    auto& core = context.processor.getPluginCore();
    // The range check must come first, as the two calls after it use the index. An empty tab has
    // nothing to reload, and a problem tab is not offered it either.
    const auto reloadable = juce::isPositiveAndBelow (index, core.getNumTabs()) && ! core.isProblemTab (index)
                            && core.getTabListModel().getEntry (index).type != TabSlot::empty;

    juce::PopupMenu menu;
    // The numbers are the commands that handleTabContextCommand switches on; change them in both
    // places.
    menu.addItem (2300, "New Tab");
    menu.addItem (2303, "Replace Plugin...");
    menu.addItem (2304, "Reload Plugin", reloadable);
    menu.addItem (2301, "Clear Tab");
    menu.addSeparator();
    menu.addItem (2302, "Close Tab", core.getNumTabs() > 1);
    return menu;
}

void TabStrip::showTabContextMenuAsync (int index, juce::Component* button)
{
    debugLog ("[Tabs] showTabContextMenuAsync | tabIndex=" + juce::String (index));

    auto options = juce::PopupMenu::Options();
    if (button != nullptr)
        options = options.withTargetComponent (button);

    juce::Component::SafePointer<juce::Component> safeView (&context.view);
    makeTabContextMenu (index).showMenuAsync (options, [this, safeView, index] (int result)
    {
        // A result of 0 means the menu was closed without a choice.
        if (result != 0 && safeView != nullptr)
            handleTabContextCommand (result, index);
    });
}

void TabStrip::handleTabContextCommand (int command, int index)
{
    debugLog ("[Tabs] handleTabContextCommand | commandId=" + juce::String (command) + " | tabIndex=" + juce::String (index));

    auto& core = context.processor.getPluginCore();
    // The menu is asynchronous, so the tab may have gone while it was open.
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
        return;

    // Selected first because closing works on the selected tab and replacePlugin is given no
    // index.
    core.selectTab (index);

    switch (command)
    {
        case 2300:
            newTab();
            return;

        case 2301:
        {
            debugLog ("[Tabs] context clear tab | tabIndex=" + juce::String (index));
            // Cleared before the engine lets the plug-in go, here and for reload and close,
            // because a JUCE editor must not outlive its processor.
            editorPanel.clearHostedEditor();
            {
                // The braces end the scope before the flags are applied and the view is refreshed.
                const PresetSafetyScope scope (context.processor, "Clear Tab");
                core.clearTab (index);
            }
            bypassAndSolo.tabCleared (index);
            applyBypassAndSolo();
            break;
        }

        case 2302:
        {
            debugLog ("[Tabs] context close tab | tabIndex=" + juce::String (index));
            // Asked again although the menu greys the item out for a single tab, since the count
            // may have changed since then. closeSelectedTabAt does its own refresh, hence the
            // return.
            if (core.getNumTabs() > 1)
                closeSelectedTabAt (index);
            return;
        }

        case 2303:
            context.refresh();
            actions.replacePlugin();
            return;

        case 2304:
        {
            editorPanel.clearHostedEditor();
            bool reloaded = false;
            {
                const PresetSafetyScope scope (context.processor, "Reload Plugin");
                reloaded = core.reloadTab (index);
            }

            if (reloaded)
            {
                debugLog ("[Plugin] context reload succeeded | tabIndex=" + juce::String (index));
            }
            else
            {
                debugLog ("[Plugin] context reload failed | tabIndex=" + juce::String (index));
                core.setStatusText ("Plugin reload failed");
            }
            // A failed reload also goes on to the refresh, because the hosted editor has been
            // cleared either way.
            break;
        }

        default:
            return;
    }

    context.refresh();
}

void TabStrip::newTab()
{
    debugLog ("[Tabs] newTab requested");
    addEmptyTabAndShowIt();
}

void TabStrip::addEmptyTabAndShowIt()
{
    {
        const PresetSafetyScope scope (context.processor, "New Tab");
        context.processor.getPluginCore().addTab ({});
    }

    // The mirror gets its entry for the new tab before its flags are pushed to the engine.
    bypassAndSolo.tabAdded();
    applyBypassAndSolo();
    context.refresh();
}

void TabStrip::closeCurrentTab()
{
    debugLog ("[Tabs] closeCurrentTab requested");
    closeSelectedTabAt (context.processor.getPluginCore().getSelectedTabIndex());
}

void TabStrip::closeTab (int index)
{
    debugLog ("[Tabs] closeTab | tabIndex=" + juce::String (index));
    dismissMidiAssignmentsPopup();

    auto& core = context.processor.getPluginCore();
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
        return;

    // closeSelectedTabAt closes whichever tab is selected, so the one meant has to be selected
    // first.
    core.selectTab (index);
    closeSelectedTabAt (index);
}

// The index must be that of the selected tab: the engine closes the selection, while the index
// only tells the mirror whose flags to drop. With any other index the flags would end up on the
// wrong tabs.
void TabStrip::closeSelectedTabAt (int index)
{
    editorPanel.clearHostedEditor();

    bool closed = false;
    {
        const PresetSafetyScope scope (context.processor, "Close Tab");
        closed = context.processor.getPluginCore().closeSelectedTab();
    }

    // The mirror is left alone when the engine closed nothing, so that its positions still match.
    if (! closed)
        return;

    bypassAndSolo.tabClosed (index);
    applyBypassAndSolo();
    context.refresh();
}

//==============================================================================
void TabStrip::loadTabBypassFlags()
{
    bypassAndSolo.loadFrom (context.processor.getPluginCore());
}

void TabStrip::applyBypassAndSolo()
{
    bypassAndSolo.applyTo (context.processor.getPluginCore());
}

void TabStrip::toggleTabBypass (int index)
{
    bypassAndSolo.toggleBypass (index, context.processor.getPluginCore().getNumTabs());
    applyBypassAndSolo();
    context.refresh();
}

void TabStrip::toggleTabSolo (int index)
{
    if (! juce::isPositiveAndBelow (index, context.processor.getPluginCore().getNumTabs()))
        return;

    bypassAndSolo.toggleSolo (index);
    applyBypassAndSolo();
    context.refresh();
    actions.soloChanged();
}

void TabStrip::clearAllSolos()
{
    // With no solo to clear, the engine, the view and the soloChanged listener are left
    // undisturbed.
    if (! bypassAndSolo.clearSolos())
        return;

    applyBypassAndSolo();
    context.refresh();
    actions.soloChanged();
}

void TabStrip::onRoutingTabMoved (int from, int to)
{
    auto& core = context.processor.getPluginCore();
    // The mirror is given the tab count before the move, and the move itself only once the engine
    // has made it, so a refused move leaves the flags in place.
    bypassAndSolo.coverTabs (core.getNumTabs());

    bool moved = false;
    {
        const PresetSafetyScope scope (context.processor, "Move Tab");
        moved = core.moveTab (from, to);
    }

    if (! moved)
        return;

    bypassAndSolo.tabMoved (from, to, core.getNumTabs());
    applyBypassAndSolo();
    context.refresh();
}

// Works as a toggle: asking again for the same tab from the same anchor closes the popup, while
// another tab or anchor replaces it. Without an anchor it is always opened anew.
void TabStrip::showMidiAssignmentsPopup (int index, juce::Component* anchor)
{
    debugLog ("[MIDI] showMidiAssignmentsPopup | tabIndex=" + juce::String (index));

    if (midiAssignmentsCallout != nullptr)
    {
        // Copied before the dismissal, which resets both members.
        const auto openTab = midiAssignmentsTab;
        const auto* openAnchor = midiAssignmentsAnchor.getComponent();
        dismissMidiAssignmentsPopup();

        if (anchor != nullptr && anchor == openAnchor && index == openTab)
        {
            debugLogAdvanced ("[MIDI] showMidiAssignmentsPopup | dismissed same popup, not reopening");
            return;
        }
    }

    auto& core = context.processor.getPluginCore();
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
    {
        debugLog ("[MIDI] showMidiAssignmentsPopup | invalid tabIndex, aborting");
        return;
    }

    // Must come before the size is worked out from the number of choices: 16 of them make a popup
    // 440 px high.
    core.buildMidiChannelChoices();
    auto popup = std::make_unique<MidiAssignmentsPopup> (context, index);
    const auto n = core.getMidiChannelChoices().size();
    popup->setSize (290, n * 23 + 72);
    debugLogAdvanced ("[MIDI] showMidiAssignmentsPopup | availableInputs=" + juce::String (n));

    // The area is in screen coordinates because the call-out gets no parent component. Without an
    // anchor it points at the middle of the view.
    const auto area = anchor != nullptr ? anchor->getScreenBounds()
                                        : juce::Rectangle<int> (1, 1).withCentre (context.view.getScreenBounds().getCentre());
    midiAssignmentsAnchor = anchor;
    midiAssignmentsTab = index;
    // The call-out owns the popup and deletes itself when closed, so only a pointer that turns
    // null by itself may be kept.
    midiAssignmentsCallout = &juce::CallOutBox::launchAsynchronously (std::move (popup), area, nullptr);
}

void TabStrip::dismissMidiAssignmentsPopup()
{
    // The call-out belongs to the modal manager: it is asked to go, never
    // deleted here.
    if (auto* callout = dynamic_cast<juce::CallOutBox*> (midiAssignmentsCallout.getComponent()))
    {
        debugLogAdvanced ("[MIDI] dismissMidiAssignmentsPopup | dismissing open callout");
        // This only posts a message, so the box can exist a little longer; the members are reset
        // at once and the strip counts it as closed.
        callout->dismiss();
    }

    midiAssignmentsCallout = nullptr;
    midiAssignmentsAnchor = nullptr;
    midiAssignmentsTab = -1;
}
