/*
 * Builds one row for each module in the list given to setModules and turns clicks, wheel moves and
 * drags on those rows into calls to the owner's callbacks. Data comes in through applyModules,
 * which replaces the old rows; user actions go out from a ModuleRow, through the lambdas set in
 * rebuildRoutingRows, to the view's std::function members. While a row is dragged, new lists wait
 * in heldModules so that the handle under the mouse survives. A drag is keyed by tab index, and
 * that index also serves as the row's position, so the list has to hold tab i at position i.
 */
#include "RoutingView.h"

#include "tools/ListPage.h"

namespace
{
    const juce::Colour routingPageBackground { 0xff1b263b };
    const juce::Colour routingRowFill { 0xff243b55 };
    const juce::Colour routingRowOutline { 0xff3a506b };
    const juce::Colour attentionFill { 0xff4a1f1f };
    const juce::Colour attentionRed { 0xffff6b6b };
    const juce::Colour soloOnColour { 0xffb8860b };
    const juce::Colour emptyBadgeColour { 0xff555555 };
    const juce::Colour synthBadgeColour { 0xff3a7bd5 };
    const juce::Colour fxBadgeColour { 0xffe67e22 };

    // Any value other than 1 or 2 reads as "Global", so 0 needs no case of its own.
    juce::String methodName (int method)
    {
        if (method == 1)
            return "Scroll";
        if (method == 2)
            return "Drag";
        return "Global";
    }
}

//==============================================================================
RoutingView::RoutingView()
{
    ListPage::setUpHeading (*this, titleLabel, "Routing", subtitleLabel,
                            "Choose where each tab receives audio and MIDI, and where its output is sent. Changes apply immediately.");

    refreshMidiButton.setTooltip (ButtonStyling::refreshMidiDevicesLabel());
    refreshMidiButton.onClick = [this]
    {
        // The call goes through a copy, so the running function survives even if onRefreshMidi is
        // reassigned during it.
        if (auto callback = onRefreshMidi)
            callback();
    };
    addAndMakeVisible (refreshMidiButton);

    ListPage::setUpList (*this, emptyListLabel, "No loaded plugins.\nLoad a synth or FX in the tab view to see it here.",
                         viewport, rowContainer);
}

RoutingView::~RoutingView()
{
    // removeLast deletes the row as well, so the rows go one by one while the container they sit
    // in still exists.
    while (! rows.isEmpty())
        rows.removeLast();
}

void RoutingView::setModules (const juce::Array<RoutingModuleInfo>& newModules)
{
    // Applying a list deletes the rows, and with them the handle that is receiving the drag's
    // mouse events. The list therefore waits until the drag is over.
    if (isDragging())
        heldModules.hold (newModules);
    else
        applyModules (newModules);
}

// Replaces the rows whether or not a drag is running, so callers check or end the drag first. An
// empty list hides the viewport and shows the label in its place.
void RoutingView::applyModules (const juce::Array<RoutingModuleInfo>& newModules)
{
    modules = newModules;
    rebuildRoutingRows();
    viewport.setVisible (! modules.isEmpty());
    emptyListLabel.setVisible (modules.isEmpty());
    // New rows have no bounds yet, and the view's own size has not changed, so the layout has to
    // be run by hand.
    resized();
}

// Rows are rebuilt from scratch, not updated, so a pointer from getRow is good only until the next
// list is applied.
void RoutingView::rebuildRoutingRows()
{
    while (! rows.isEmpty())
        rows.removeLast();
    rowContainer.removeAllChildren();

    for (const auto& module : modules)
    {
        auto* row = rows.add (std::make_unique<ModuleRow>());
        setupModuleRow (*row, module);

        row->onDragStarted = [this] (int tab, juce::Point<int> p)  { beginRowDrag (tab, p); };
        row->onDragMoved = [this] (int tab, juce::Point<int> p)    { continueRowDrag (tab, p); };
        row->onDragEnded = [this] (int tab, juce::Point<int> p)    { endRowDrag (tab, p); };

        // The view's callback is looked up when the click arrives, so the owner may set it after
        // the rows exist; while it is unset the click does nothing. The row calls a copy of this
        // lambda, which lets the owner rebuild the rows from inside the call.
        row->onBypassClicked = [this] (int tab)  { if (onToggleBypass) onToggleBypass (tab); };
        row->onSoloClicked = [this] (int tab)    { if (onToggleSolo) onToggleSolo (tab); };
        row->onViewClicked = [this] (int tab)    { if (onSelectTab) onSelectTab (tab); };
        row->onCloseClicked = [this] (int tab)   { if (onCloseTab) onCloseTab (tab); };
        row->onMidiClicked = [this] (int tab, juce::Component& anchor)  { if (onShowMidiAssignments) onShowMidiAssignments (tab, anchor); };
        row->onInfoClicked = [this] (int tab, juce::Component& anchor)  { if (onShowPluginDiagnostics) onShowPluginDiagnostics (tab, anchor); };
        row->onAdjustMethodChanged = [this] (int tab, int method)       { if (onAdjustMethodChanged) onAdjustMethodChanged (tab, method); };

        rowContainer.addAndMakeVisible (row);
    }
}

void RoutingView::setupModuleRow (ModuleRow& row, const RoutingModuleInfo& info)
{
    // This comes first because isDimmed below reads the row's stored info, not the info passed in
    // here.
    row.setInfo (info);

    row.nameLabel.setText (info.name, juce::dontSendNotification);
    // Attention wins over dimming, in the same order as in the row's paint, so text and background
    // agree.
    row.nameLabel.setColour (juce::Label::textColourId,
                             info.attention ? attentionRed
                                            : row.isDimmed() ? juce::Colours::lightgrey.withAlpha (0.65f)
                                                             : juce::Colours::white);

    row.adjustMethodEditor.setAdjustMethod (info.adjustMethod);

    // The tooltip starts with the routing text or a general label, then gains the solo and problem
    // paragraphs as they apply. A problem message without the attention flag is left out.
    auto tooltip = info.routingDescription.isNotEmpty() ? info.routingDescription : ButtonStyling::routingInfoLabel();
    if (info.mutedBySolo)
        tooltip << "\n\nMuted by Solo";
    if (info.attention && info.problemMessage.isNotEmpty())
        tooltip << "\n\nAttention required:\n" << info.problemMessage;
    tooltip << "\n\nClick for plugin diagnostics.";
    row.infoButton.setTooltip (tooltip);
    row.infoButton.setVisible (true);
    row.infoButton.setEnabled (true);

    // Kinds other than 1 and 2 fall through to the empty badge, out-of-range numbers included.
    if (info.kind == 1)
    {
        row.typeBadge.setButtonText (ButtonStyling::synthTypeLabel());
        row.typeBadge.setColour (juce::TextButton::buttonColourId, synthBadgeColour);
    }
    else if (info.kind == 2)
    {
        row.typeBadge.setButtonText (ButtonStyling::fxTypeLabel());
        row.typeBadge.setColour (juce::TextButton::buttonColourId, fxBadgeColour);
    }
    else
    {
        row.typeBadge.setButtonText (ButtonStyling::emptyTypeLabel());
        row.typeBadge.setColour (juce::TextButton::buttonColourId, emptyBadgeColour);
    }

    row.midiButton.setButtonText ("MIDI Ch");
    // The button's text is fixed, so the channels assigned to the tab can be read only in this
    // tooltip.
    row.midiButton.setTooltip (info.midiChannelText.isNotEmpty() ? info.midiChannelText : juce::String ("MIDI Ch: None"));

    // The flag is inverted: the button's status is true while the tab is not bypassed, whereas the
    // solo status below is passed on as it is.
    row.bypassButton.setStatus (! info.bypassed);
    row.soloButton.setStatus (info.soloed);
    // setInfo only stores the data. The fill and outline are chosen from it in paint, so the row
    // has to be asked to redraw.
    row.repaint();
}

//==============================================================================
void RoutingView::paint (juce::Graphics& g)
{
    g.fillAll (routingPageBackground);
}

void RoutingView::paintOverChildren (juce::Graphics& g)
{
    // The drop line is drawn here because paint runs before the children, and the rows would cover
    // it.
    drag.paintDropIndicator (g);
}

void RoutingView::resized()
{
    auto area = getLocalBounds().reduced (16);

    auto top = area.removeFromTop (36);
    refreshMidiButton.setBounds (top.removeFromRight (130));
    titleLabel.setBounds (top.withTrimmedRight (8));

    area.removeFromTop (6);
    subtitleLabel.setBounds (area.removeFromTop (24));

    area.removeFromTop (10);
    // Viewport and label share the same area, since applyModules shows one of them at a time.
    viewport.setBounds (area);
    emptyListLabel.setBounds (area);

    ListPage::layOutRows (viewport, rowContainer, rows, rowTop, rowPitch, rowHeight);
}

// A hidden page's drag ends there, moving nothing: the tabs may change
// before the release, and its tab number would then name another tab.
void RoutingView::visibilityChanged()
{
    // Becoming visible, or being hidden with no drag running, needs no work.
    if (isVisible() || ! isDragging())
        return;

    // Cancelling resets the key, so a later move or release from the same handle no longer matches
    // and is ignored.
    drag.cancel();

    // A list that arrived during the drag is shown now, as no endRowDrag will follow to pick it
    // up.
    if (auto held = heldModules.take())
        applyModules (*held);

    repaint();
}

//==============================================================================
int RoutingView::getDropIndex (juce::Point<int> screenPosition) const
{
    // The result is a gap between rows, not a row: 0 is above the first, the row count is below
    // the last, and -1 means there are no rows.
    return drag.getDropIndex (screenPosition);
}

void RoutingView::beginRowDrag (int tab, juce::Point<int> screenPosition)
{
    // A row whose tabIndex is still the default -1, or lies past the end of the list, cannot start
    // a drag.
    if (juce::isPositiveAndBelow (tab, modules.size()))
        drag.begin (tab, screenPosition);
}

void RoutingView::continueRowDrag (int tab, juce::Point<int> screenPosition)
{
    drag.follow (tab, screenPosition);
}

// Ends the drag and then either asks the owner for a move or shows the list that waited. With four
// rows, tab 1 dropped in gap 3 gives target 2, so onMoveTab receives 1 and 2.
void RoutingView::endRowDrag (int tab, juce::Point<int> screenPosition)
{
    // The tab is passed twice: as the key that identifies the drag, and as the row it started
    // from. An empty result means the release belongs to no running drag, and the held list is
    // then left where it is.
    const auto target = drag.end (tab, screenPosition, tab, modules.size());
    if (! target.has_value())
        return;

    const auto held = heldModules.take();
    // The view may be deleted before the posted call runs, so the lambdas check this pointer and
    // do not capture this.
    SafePointer<RoutingView> safeThis (this);

    // Posted, so that the owner's rebuild (which deletes the row whose
    // handle sent this) runs after the mouse event has returned.
    if (*target != tab && onMoveTab)
    {
        juce::MessageManager::callAsync ([safeThis, tab, to = *target]
        {
            if (safeThis != nullptr && safeThis->onMoveTab)
                safeThis->onMoveTab (tab, to);
        });
    }
    else if (held.has_value())
    {
        // Reached when the row stays where it was, or when no move callback is set. The list goes
        // through setModules, not applyModules, because another drag may have begun by the time
        // this runs, and the list then has to wait again.
        juce::MessageManager::callAsync ([safeThis, modules = *held]
        {
            if (safeThis != nullptr)
                safeThis->setModules (modules);
        });
    }
}

//==============================================================================
RoutingView::ModuleRow::AdjustMethodEditor::AdjustMethodEditor()
{
    // The field only displays the method's name: nothing can be typed into it, and mouseWheelMove
    // changes the value.
    setReadOnly (true);
    setMultiLine (false);
    setCaretVisible (false);
    setJustification (juce::Justification::centred);
    setFont (juce::Font (12.0f));
    setColour (juce::TextEditor::backgroundColourId, ButtonStyling::defaultButtonColour());
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::lightgrey.withAlpha (0.35f));
    // The focused outline matches the normal one, so clicking the field does not make it look
    // editable.
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::lightgrey.withAlpha (0.35f));
    setTooltip ("Scroll to change Adjust Method");
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // The wheel goes to the field itself, never to its inner viewport.
    setInterceptsMouseClicks (true, false);
    // This comes last because a TextEditor uses its font and text colour for text added
    // afterwards.
    setAdjustMethod (0);
}

void RoutingView::ModuleRow::AdjustMethodEditor::setAdjustMethod (int newMethod)
{
    // The stored method stays within 0 to 2, which the modulo steps in mouseWheelMove rely on; a 5
    // becomes 2, "Drag".
    method = juce::jlimit (0, 2, newMethod);
    // The false argument keeps the editor from sending a text change message, and onMethodChanged
    // is not raised from here either.
    setText (methodName (method), false);
}

// Steps through the three methods and wraps at both ends: up goes 0, 1, 2, 0 and down goes 0, 2,
// 1, 0. Adding 2 before the modulo steps back by one without going negative. The text is not
// touched here; it follows when setAdjustMethod is next called.
void RoutingView::ModuleRow::AdjustMethodEditor::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY > 0.0f)
        method = (method + 1) % 3;
    else if (wheel.deltaY < 0.0f)
        method = (method + 2) % 3;

    // Raised whatever the delta; the owner's refresh may delete this field.
    if (auto callback = onMethodChanged)
        callback();
}

//==============================================================================
RoutingView::ModuleRow::ModuleRow()
    : closeButton (ButtonStyling::deleteIconGlyph(), ButtonStyling::defaultButtonColour(), ButtonStyling::iconButtonCornerRadius(),
                   ButtonStyling::iconGlyphFontSize(), 1),
      bypassButton (ButtonStyling::activeIconGlyph(), ButtonStyling::bypassedIconGlyph(), ButtonStyling::greenColour(),
                    ButtonStyling::bypassedRedColour(), ButtonStyling::iconButtonCornerRadius(), ButtonStyling::iconGlyphFontSize(), 0),
      soloButton (ButtonStyling::soloButtonText(), ButtonStyling::soloButtonText(), soloOnColour, ButtonStyling::defaultButtonColour(),
                  ButtonStyling::iconButtonCornerRadius(), ButtonStyling::iconGlyphFontSize(), 0),
      infoButton (ButtonStyling::infoIconGlyph(), ButtonStyling::defaultButtonColour(), ButtonStyling::iconButtonCornerRadius(),
                  ButtonStyling::iconGlyphFontSize(), 1)
{
    dragHandle.onDragStart = [this] (int x, int y)
    {
        // The callback is copied to a local first, so the function being run does not disappear if
        // the row is deleted during the call. The tab is read at that moment, so it follows the
        // latest setInfo.
        if (auto callback = onDragStarted)
            callback (info.tabIndex, { x, y });
    };
    dragHandle.onDragMove = [this] (int x, int y)
    {
        if (auto callback = onDragMoved)
            callback (info.tabIndex, { x, y });
    };
    dragHandle.onDragEnd = [this] (int x, int y)
    {
        if (auto callback = onDragEnded)
            callback (info.tabIndex, { x, y });
    };
    addAndMakeVisible (dragHandle);

    nameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (nameLabel);

    typeBadge.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    typeBadge.setColour (juce::TextButton::buttonColourId, emptyBadgeColour);
    typeBadge.setTooltip (ButtonStyling::viewTabLabel());
    typeBadge.onClick = [this] { raise (onViewClicked, info.tabIndex); };
    addAndMakeVisible (typeBadge);

    adjustMethodLabel.setText ("Adjust\nMethod", juce::dontSendNotification);
    adjustMethodLabel.setJustificationType (juce::Justification::centred);
    adjustMethodLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    adjustMethodLabel.setFont (juce::Font (11.0f));
    addAndMakeVisible (adjustMethodLabel);

    adjustMethodEditor.onMethodChanged = [this]
    {
        // The editor has already stored the new method when it raises this, so the getter returns
        // the value after the wheel step.
        if (auto callback = onAdjustMethodChanged)
            callback (info.tabIndex, adjustMethodEditor.getAdjustMethod());
    };
    addAndMakeVisible (adjustMethodEditor);

    closeButton.setTooltip (ButtonStyling::closeTabLabel());
    closeButton.onClick = [this] { raise (onCloseClicked, info.tabIndex); };
    addAndMakeVisible (closeButton);

    midiButton.setLookAndFeel (&midiButtonLookAndFeel);
    midiButton.setColour (juce::TextButton::buttonColourId, ButtonStyling::defaultButtonColour());
    midiButton.setColour (juce::TextButton::buttonOnColourId, ButtonStyling::defaultButtonColour());
    midiButton.setTooltip (ButtonStyling::midiAssignmentsLabel());
    // The button is passed along as the anchor, a reference that is good only while this row
    // exists.
    midiButton.onClick = [this] { raise (onMidiClicked, info.tabIndex, midiButton); };
    addAndMakeVisible (midiButton);

    bypassButton.setTooltip (ButtonStyling::toggleBypassLabel());
    bypassButton.onClick = [this] { raise (onBypassClicked, info.tabIndex); };
    addAndMakeVisible (bypassButton);

    soloButton.setTooltip (ButtonStyling::soloTabLabel());
    soloButton.onClick = [this] { raise (onSoloClicked, info.tabIndex); };
    addAndMakeVisible (soloButton);

    infoButton.setTooltip (ButtonStyling::routingInfoLabel());
    infoButton.onClick = [this] { raise (onInfoClicked, info.tabIndex, infoButton); };
    addAndMakeVisible (infoButton);
}

RoutingView::ModuleRow::~ModuleRow()
{
    // The button points to a look-and-feel owned by this row, so it is detached before either of
    // them is destroyed.
    midiButton.setLookAndFeel (nullptr);
}

void RoutingView::ModuleRow::raise (std::function<void (int)> callback, int tab)
{
    if (callback)
        callback (tab);
}

void RoutingView::ModuleRow::raise (std::function<void (int, juce::Component&)> callback, int tab, juce::Component& anchor)
{
    if (callback)
        callback (tab, anchor);
}

void RoutingView::ModuleRow::setInfo (const RoutingModuleInfo& newInfo)
{
    info = newInfo;
}

bool RoutingView::ModuleRow::isDimmed() const noexcept
{
    // Solo overrides bypass here: a tab that is both bypassed and soloed keeps the normal look,
    // while one muted by another tab's solo is dimmed whatever its own bypass state.
    return info.mutedBySolo || (info.bypassed && ! info.soloed);
}

void RoutingView::ModuleRow::paint (juce::Graphics& g)
{
    auto fill = routingRowFill;
    auto outline = routingRowOutline;

    if (info.attention)
    {
        fill = attentionFill;
        outline = attentionRed.withAlpha (0.8f);
    }
    else if (isDimmed())
    {
        fill = routingRowFill.darker (0.35f);
        outline = routingRowOutline.withAlpha (0.55f);
    }

    // The outline is 1.2 wide and centred on the edge of the box, so it reaches 0.6 outside; the
    // inset of 1 keeps it from being cut off.
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 8.0f, 1.2f);
}

// Columns are cut from both ends and the name gets what is left: the row's width less 332 and four
// icon widths. On a narrow row the name therefore shrinks first.
void RoutingView::ModuleRow::resized()
{
    const auto h = getHeight() - 20;
    const auto iconWidth = ButtonStyling::iconButtonWidth();
    const auto iconHeight = ButtonStyling::iconButtonHeight();
    const auto iconY = 10 + (h - iconHeight) / 2;
    const auto tallY = 18, tallHeight = juce::jmax (0, getHeight() - 36);

    auto inner = getLocalBounds().reduced (10);

    // Only the column's x and width are used; the vertical position is given separately, because
    // icons, tall buttons and the adjust method pair are aligned differently.
    auto place = [] (juce::Component& c, juce::Rectangle<int> column, int y, int height)
    {
        c.setBounds (column.getX(), y, column.getWidth(), height);
    };

    place (dragHandle, inner.removeFromLeft (20), iconY, iconHeight);
    inner.removeFromLeft (8);
    place (typeBadge, inner.removeFromLeft (80), tallY, tallHeight);
    inner.removeFromLeft (10);

    place (closeButton, inner.removeFromRight (iconWidth), iconY, iconHeight);
    inner.removeFromRight (8);
    place (infoButton, inner.removeFromRight (iconWidth), iconY, iconHeight);
    inner.removeFromRight (8);
    place (soloButton, inner.removeFromRight (iconWidth), iconY, iconHeight);
    inner.removeFromRight (8);
    place (bypassButton, inner.removeFromRight (iconWidth), iconY, iconHeight);
    inner.removeFromRight (8);
    place (midiButton, inner.removeFromRight (90), tallY, tallHeight);
    inner.removeFromRight (10);

    const auto adjustColumn = inner.removeFromRight (50);
    // Splits the inner height into a label band of up to 24, a gap of up to 6 and the remainder.
    // The view's 56 high rows give h = 36 and thus 24, 6 and 6.
    const auto c = juce::jmin (h, 24);
    const auto e = juce::jmin (h - c, 6);
    const auto r = h - c - e;
    place (adjustMethodLabel, adjustColumn, 6 + (c - 18) / 2, 18);
    // With those numbers the label covers 9 to 27. The remainder of 6 is less than the field's 16,
    // so the offset is -5 and the field covers 31 to 47, still clear of the label.
    place (adjustMethodEditor, adjustColumn, 6 + c + e + (juce::jmin (r, 22) - 16) / 2, 16);

    place (nameLabel, inner.withTrimmedRight (12), 10, juce::jmax (0, h));
}
