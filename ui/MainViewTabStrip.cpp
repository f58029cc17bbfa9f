/*
 * Draws the tabs from the engine's list and turns clicks and menu choices into engine calls. The
 * engine owns the tabs; bypassAndSolo keeps a parallel list by tab index, so a close, clear or
 * move changes the engine first, then that list, then applies the list back and refreshes the
 * view. Commands can arrive after a delay, which is why indices are checked again on arrival and
 * callbacks hold safe pointers. The MIDI pop-up lives in a call-out box that the view does not
 * own, and it reads and writes assignments directly in the engine.
 */
#include "MainView.h"

#include "PointerEditOverlayHost.h"
#include "PresetSafetyScope.h"
#include "TabButton.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"

// The tab strip, its context menu, the per-tab bypass and solo lists the
// view mirrors from the engine, and the MIDI assignments pop-up.

namespace
{
    const juce::Colour popupBackground (38, 50, 56);
}

//==============================================================================
void MainView::rebuildTabButtons()
{
    auto& core = processor.getPluginCore();
    auto& model = core.getTabListModel();
    // Taken before the buttons are removed and restored once the new ones exist, so that a rebuild
    // does not scroll the strip.
    const auto viewPosition = tabViewport.getViewPosition();

    tabButtons.clear();
    debugLogAdvanced ("[Tabs] rebuildTabButtons | tabCount=" + juce::String (model.size()));

    SafePointer<MainView> safeThis (this);

    for (int i = 0; i < model.size(); ++i)
    {
        const auto entry = model.getEntry (i);
        auto* button = tabButtons.add (new TabButton (entry.label, entry.type, entry.selected, core.isProblemTab (i)));
        // Selecting rebuilds the buttons, so not from inside the button's own click.
        button->onClick = [safeThis, i]
        {
            // The index is fixed when the button is made. If tabs close before the message
            // arrives, selectTab rejects an index that no longer fits.
            juce::MessageManager::callAsync ([safeThis, i] { if (safeThis != nullptr) safeThis->selectTab (i); });
        };

        // The menu is anchored to this button, which another rebuild may delete. The safe pointer
        // then yields null, which showTabContextMenuAsync accepts.
        SafePointer<juce::Component> safeButton (button);
        button->onRightClick = [safeThis, i, safeButton]
        {
            if (safeThis != nullptr)
                safeThis->showTabContextMenuAsync (i, safeButton.getComponent());
        };

        tabStrip.addAndMakeVisible (button);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &tabViewport, &scrollTabsLeftButton, &scrollTabsRightButton, &addTabButton })
        addAndMakeVisible (c);

    tabViewport.setViewPosition (viewPosition);
    // Comes after the buttons and the scroll position are in place, as both can affect whether
    // there is anything to scroll to.
    updateTabScrollButtons();
}

// Leaves whatever covers the plug-in page, then selects in the engine and refreshes from it. The
// pop-up, overlay and recording view are closed before the index is checked, so they close even
// when the index is out of range.
void MainView::selectTab (int index)
{
    debugLog ("[Tabs] selectTab | tabIndex=" + juce::String (index));
    dismissMidiAssignmentsPopup();
    overlayPressActive = false;
    if (pointerEditOverlayHost != nullptr)
        pointerEditOverlayHost->setVisible (false);
    hideRecordingView();

    auto& core = processor.getPluginCore();
    // With three tabs, 0 to 2 pass, while -1 and 3 end here with the engine's selection unchanged.
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
        return;

    // The page is set before the refresh, so the refresh already sees the plug-in page as the
    // current one.
    page = Page::plugin;
    core.selectTab (index);
    refreshFromCore();
    showStatusMessage ("Adjust sensitivity: " + juce::String (core.getTabPointerAdjustSensitivity (index)));
    repaint();
    // Last, because the overlay depends on the page and the tab that have just been set.
    updatePointerEditOverlay();
}

//==============================================================================
juce::PopupMenu MainView::makeTabContextMenu (int index)
{
    auto& core = processor.getPluginCore();
    // The range test comes first and guards the two lookups after it. An empty slot or a tab with
    // a problem shows Reload greyed out.
    const auto reloadable = juce::isPositiveAndBelow (index, core.getNumTabs()) && ! core.isProblemTab (index)
                            && core.getTabListModel().getEntry (index).type != TabSlot::empty;

    juce::PopupMenu menu;
    // These IDs are the case labels in handleTabContextCommand; change them in both places.
    menu.addItem (2300, "New Tab");
    menu.addItem (2303, "Replace Plugin...");
    menu.addItem (2304, "Reload Plugin", reloadable);
    menu.addItem (2301, "Clear Tab");
    menu.addSeparator();
    // The last remaining tab cannot be closed from this menu.
    menu.addItem (2302, "Close Tab", core.getNumTabs() > 1);
    return menu;
}

void MainView::showTabContextMenuAsync (int index, juce::Component* button)
{
    debugLog ("[Tabs] showTabContextMenuAsync | tabIndex=" + juce::String (index));

    auto options = juce::PopupMenu::Options();
    // Without a button no target is set, and JUCE places the menu at the mouse position.
    if (button != nullptr)
        options = options.withTargetComponent (button);

    SafePointer<MainView> safeThis (this);
    makeTabContextMenu (index).showMenuAsync (options, [safeThis, index] (int result)
    {
        // Zero means that the menu was dismissed without a choice. The menu is asynchronous, so
        // the view may be gone by then.
        if (result != 0 && safeThis != nullptr)
            safeThis->handleTabContextCommand (result, index);
    });
}

// Carries out one menu choice on the tab that was clicked. Clear and Reload leave the switch with
// break and share the refresh at the end; the other commands return, as they go on to methods that
// do their own work.
void MainView::handleTabContextCommand (int command, int index)
{
    debugLog ("[Tabs] handleTabContextCommand | commandId=" + juce::String (command) + " | tabIndex=" + juce::String (index));

    auto& core = processor.getPluginCore();
    // Checked again because tabs may have closed while the menu was open.
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
        return;

    // The clicked tab need not be the selected one, yet closing and replacing act on the
    // selection, so it is moved first.
    core.selectTab (index);

    switch (command)
    {
        case 2300:
            newTab();
            return;

        case 2301:
        {
            debugLog ("[Tabs] context clear tab | tabIndex=" + juce::String (index));
            // The editor goes before its plug-in does: an editor must not outlive the processor it
            // belongs to. Reload and Close keep the same order.
            clearHostedEditor();
            {
                const PresetSafetyScope scope (processor, "Clear Tab");
                core.clearTab (index);
            }
            // The tab stays but its content is gone, so its bypass and solo entry is updated and
            // the list is then applied to the engine.
            bypassAndSolo.tabCleared (index);
            applyBypassAndSolo();
            break;
        }

        case 2302:
        {
            debugLog ("[Tabs] context close tab | tabIndex=" + juce::String (index));
            // The count is tested again because it may have dropped to one since the menu item was
            // enabled.
            if (core.getNumTabs() > 1)
                closeSelectedTabAt (index);
            return;
        }

        case 2303:
            // The view is brought onto the clicked tab first, so the user sees which plug-in is
            // about to be replaced.
            refreshFromCore();
            repaint();
            replacePlugin();
            return;

        case 2304:
        {
            clearHostedEditor();
            // Declared outside the block so that the result survives the end of the scope, which
            // closes before any message or refresh.
            bool reloaded = false;
            {
                const PresetSafetyScope scope (processor, "Reload Plugin");
                reloaded = core.reloadTab (index);
            }

            if (reloaded)
            {
                debugLog ("[Plugin] context reload succeeded | tabIndex=" + juce::String (index));
            }
            else
            {
                debugLog ("[Plugin] context reload failed | tabIndex=" + juce::String (index));
                // Set before the shared refresh below, which reads the engine's state into the
                // view.
                core.setStatusText ("Plugin reload failed");
            }
            break;
        }

        default:
            return;
    }

    refreshFromCore();
    repaint();
}

void MainView::closeTab (int index)
{
    debugLog ("[Tabs] closeTab | tabIndex=" + juce::String (index));
    dismissMidiAssignmentsPopup();

    auto& core = processor.getPluginCore();
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
        return;

    core.selectTab (index);
    closeSelectedTabAt (index);
}

// The index must be that of the selected tab: the engine closes its selection, while the index
// tells the bypass and solo list which entry to drop. Both callers select the tab just before.
void MainView::closeSelectedTabAt (int index)
{
    clearHostedEditor();

    bool closed = false;
    {
        const PresetSafetyScope scope (processor, "Close Tab");
        closed = processor.getPluginCore().closeSelectedTab();
    }

    // If the engine refuses, the list stays as it is, since dropping an entry would shift it
    // against the tabs.
    if (closed)
        forgetClosedTab (index);
}

void MainView::forgetClosedTab (int index)
{
    // Tabs behind the closed one move down by one: after closing 1 of four, the former 2 and 3
    // become 1 and 2. The list has to follow before it is applied.
    bypassAndSolo.tabClosed (index);
    applyBypassAndSolo();
    refreshFromCore();
    repaint();
}

//==============================================================================
void MainView::loadTabBypassFlags()
{
    // Goes from the engine to the view's list; applyBypassAndSolo goes the other way. Calling the
    // wrong one after an edit would overwrite that edit.
    bypassAndSolo.loadFrom (processor.getPluginCore());
}

void MainView::applyBypassAndSolo()
{
    bypassAndSolo.applyTo (processor.getPluginCore());
}

void MainView::toggleTabBypass (int index)
{
    // The tab count goes along with the index, whereas toggleTabSolo below checks the range
    // itself.
    bypassAndSolo.toggleBypass (index, processor.getPluginCore().getNumTabs());
    applyBypassAndSolo();
    refreshFromCore();
    repaint();
}

void MainView::toggleTabSolo (int index)
{
    if (! juce::isPositiveAndBelow (index, processor.getPluginCore().getNumTabs()))
        return;

    bypassAndSolo.toggleSolo (index);
    applyBypassAndSolo();
    refreshFromCore();
    // Solo changes repaint the toolbar as well, which a bypass change does not.
    toolbar.repaint();
    repaint();
}

void MainView::clearAllSolos()
{
    // False means that no change was made, so the engine call and the refresh are skipped.
    if (! bypassAndSolo.clearSolos())
        return;

    applyBypassAndSolo();
    refreshFromCore();
    toolbar.repaint();
    repaint();
}

void MainView::onRoutingTabMoved (int from, int to)
{
    auto& core = processor.getPluginCore();
    // The list is made to cover the present tabs before the move, so that both positions have an
    // entry when tabMoved runs.
    bypassAndSolo.coverTabs (core.getNumTabs());

    bool moved = false;
    {
        const PresetSafetyScope scope (processor, "Move Tab");
        moved = core.moveTab (from, to);
    }

    // A refused move leaves the list in its old order, in step with the engine.
    if (! moved)
        return;

    bypassAndSolo.tabMoved (from, to, core.getNumTabs());
    applyBypassAndSolo();
    refreshFromCore();
    repaint();
}

//==============================================================================
MainView::MidiAssignmentsPopup::MidiAssignmentsPopup (MainView& ownerView, int tab)
    : owner (&ownerView), tabIndex (tab)
{
    // Each button has the same colour for its on and off states, so a press does not change its
    // background. The popup listens to both buttons itself.
    for (auto* b : { &assignAllButton, &clearAllButton })
    {
        b->setColour (juce::TextButton::buttonColourId, popupBackground);
        b->setColour (juce::TextButton::buttonOnColourId, popupBackground);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    rebuildToggles();
}

MainView::MidiAssignmentsPopup::~MidiAssignmentsPopup() = default;

// Makes one toggle for each channel choice and reads its state from the engine. It runs again
// after every click, because one change can switch other toggles on, off or to disabled.
void MainView::MidiAssignmentsPopup::rebuildToggles()
{
    if (owner == nullptr)
        return;

    auto& core = owner->processor.getPluginCore();
    toggles.clear();
    // While the "all" choice is set the single channels are disabled. Its own toggle stays
    // enabled, so the user can get back out of that state.
    const auto allAssigned = core.isMidiAssignmentSet (tabIndex, "MIDI Ch: All");

    for (const auto& choice : core.getMidiChannelChoices())
    {
        auto* toggle = toggles.add (new juce::ToggleButton (choice));
        toggle->setTooltip (choice);
        toggle->setToggleState (core.isMidiAssignmentSet (tabIndex, choice), juce::dontSendNotification);
        toggle->addListener (this);
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle->setClickingTogglesState (false); // the engine's assignment is the state
        toggle->setSize (200, 20);
        toggle->setWantsKeyboardFocus (false);
        toggle->setEnabled (choice == "MIDI Ch: All" || ! allAssigned);
        addAndMakeVisible (toggle);
    }

    // The popup's size has not changed, so JUCE sends no resize; without this call the new toggles
    // would have no position.
    resized();
    repaint();
}

void MainView::MidiAssignmentsPopup::paint (juce::Graphics& g)
{
    g.setColour (popupBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void MainView::MidiAssignmentsPopup::resized()
{
    // The rows add up to the size set in showMidiAssignmentsPopup: 12 of margin, 23 for each
    // toggle, 8 of gap, 28 for the buttons and 12 of margin make n * 23 + 60. The 72 used there
    // leaves 12 spare. Change both together.
    auto area = getLocalBounds().reduced (12);

    for (auto* toggle : toggles)
    {
        toggle->setBounds (area.removeFromTop (20));
        area.removeFromTop (3);
    }

    area.removeFromTop (8);
    auto row = area.removeFromTop (28);
    assignAllButton.setBounds (row.removeFromLeft (140));
    row.removeFromLeft (8);
    clearAllButton.setBounds (row.removeFromLeft (80));
}

void MainView::MidiAssignmentsPopup::buttonClicked (juce::Button* button)
{
    if (owner == nullptr)
        return;

    auto& core = owner->processor.getPluginCore();
    // A copy, so the loops below do not depend on the engine's list staying unchanged while
    // assignments are set.
    const auto choices = core.getMidiChannelChoices();

    if (button == &assignAllButton)
    {
        debugLog ("[MIDI] Assign All Enabled | tabIndex=" + juce::String (tabIndex));
        for (const auto& choice : choices)
            core.setMidiAssignment (tabIndex, choice, true);
    }
    else if (button == &clearAllButton)
    {
        debugLog ("[MIDI] Clear All assignments | tabIndex=" + juce::String (tabIndex));
        for (const auto& choice : choices)
            core.setMidiAssignment (tabIndex, choice, false);
    }
    else
    {
        // A toggle's text is the choice string itself and serves as the key for the engine, so the
        // label cannot be reworded separately.
        const auto choice = button->getButtonText();
        debugLog ("[MIDI] Toggle assignment | tabIndex=" + juce::String (tabIndex) + " | input=" + choice);
        core.toggleMidiAssignment (tabIndex, choice);
    }

    // The clicked toggle goes with the rebuild: nothing of it is used after.
    rebuildToggles();
    // The owner is looked up again through its safe pointer, since the popup belongs to the
    // call-out box and can outlive the view.
    if (auto* view = owner.getComponent())
    {
        view->refreshFromCore();
        view->repaint();
    }
}

// Opens the popup for a tab, or closes it when the same button asks for the same tab again. An
// open popup for another tab or button is replaced.
void MainView::showMidiAssignmentsPopup (int index, juce::Component* anchor)
{
    debugLog ("[MIDI] showMidiAssignmentsPopup | tabIndex=" + juce::String (index));

    if (midiAssignmentsCallout != nullptr)
    {
        // Both values are read before the dismissal, which resets them.
        const auto openTab = midiAssignmentsTab;
        const auto* openAnchor = midiAssignmentsAnchor.getComponent();
        dismissMidiAssignmentsPopup();

        // A null anchor does not count as the same button, so a call without one opens the popup
        // again.
        if (anchor != nullptr && anchor == openAnchor && index == openTab)
        {
            debugLogAdvanced ("[MIDI] showMidiAssignmentsPopup | dismissed same popup, not reopening");
            return;
        }
    }

    auto& core = processor.getPluginCore();
    if (! juce::isPositiveAndBelow (index, core.getNumTabs()))
    {
        debugLog ("[MIDI] showMidiAssignmentsPopup | invalid tabIndex, aborting");
        return;
    }

    // The choices are built before the popup, whose constructor reads them to make its toggles.
    core.buildMidiChannelChoices();
    auto popup = std::make_unique<MidiAssignmentsPopup> (*this, index);
    const auto n = core.getMidiChannelChoices().size();
    // With 16 choices the height is 16 * 23 + 72 = 440.
    popup->setSize (290, n * 23 + 72);
    debugLogAdvanced ("[MIDI] showMidiAssignmentsPopup | availableInputs=" + juce::String (n));

    // Without an anchor the box points at a single pixel in the middle of the view. Screen
    // coordinates are used because the call-out gets no parent component.
    const auto area = anchor != nullptr ? anchor->getScreenBounds()
                                        : juce::Rectangle<int> (1, 1).withCentre (getScreenBounds().getCentre());
    midiAssignmentsAnchor = anchor;
    midiAssignmentsTab = index;
    // The call-out box takes over the popup and later deletes itself; the view keeps only a
    // pointer that turns null when that happens.
    midiAssignmentsCallout = &juce::CallOutBox::launchAsynchronously (std::move (popup), area, nullptr);
}

void MainView::dismissMidiAssignmentsPopup()
{
    // The call-out belongs to the modal manager: it is asked to go, never
    // deleted here.
    if (auto* callout = dynamic_cast<juce::CallOutBox*> (midiAssignmentsCallout.getComponent()))
    {
        debugLogAdvanced ("[MIDI] dismissMidiAssignmentsPopup | dismissing open callout");
        callout->dismiss();
    }

    // Cleared at once because the dismissal completes later through a message; the next call then
    // sees no popup as open.
    midiAssignmentsCallout = nullptr;
    midiAssignmentsAnchor = nullptr;
    midiAssignmentsTab = -1;
}
