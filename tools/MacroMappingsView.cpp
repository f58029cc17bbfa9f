/*
 * Turns the owner's list of mappings into rows, and clicks and drags on those rows into callbacks
 * to the owner. The full list is kept in macro order; a rebuild copies the entries that pass the
 * filter into a second list, sorts that if a column is chosen, and recreates the rows from it,
 * after which resized() must place them. During a drag, new lists and filter text are stored but
 * not shown. The end of the drag posts a message that either raises the move or shows what was
 * stored.
 */
#include "MacroMappingsView.h"

#include "tools/ListPage.h"

#include <algorithm>
#include <utility>

namespace
{
    const juce::Colour pageBackground { 0xff1b263b };
    const juce::Colour rowFill { 0xff243b55 };
    const juce::Colour rowOutline { 0xff3a506b };
    const juce::Colour sortedHeaderText { 0xffb9daff };
    const juce::Colour headerText { 0xff79b8ff };

    // A stable sort keeps mappings with the same macro index in the order the owner sent them.
    void sortMacroMappingsByIndex (juce::Array<MacroMapping>& list)
    {
        std::stable_sort (list.begin(), list.end(),
                          [] (const MacroMapping& a, const MacroMapping& b) { return a.macroIndex < b.macroIndex; });
    }

    // What the filter searches: the numbers as the user counts them, without
    // leading zeros.
    juce::String searchTextOf (const MacroMapping& m)
    {
        // Macro index 4 on tab index 0 gives "macro 5 ... tab 1 ...", so "macro 5" finds it. Lower
        // case pairs with the lowered needle in rebuildMappingRows(), because contains() is
        // case-sensitive.
        return ("macro " + juce::String (m.macroIndex + 1) + " " + m.label + " tab " + juce::String (m.tabIndex + 1)
                + " " + m.pluginName + " " + m.parameterName).toLowerCase();
    }

    // The label columns, the same in the header and in every row: the
    // header starts where a row's padding and handle end.
    constexpr int mappingRowPadding = 10, mappingHandleWidth = 20, mappingHandleGap = 8;

    // The area is a copy, eaten from the left: macro at 0 to 100, tab at 110 to 180, plug-in at
    // 190 to 410, and the parameter gets the rest from 420.
    void layOutMappingColumns (juce::Rectangle<int> area, juce::Component& macro, juce::Component& tab,
                               juce::Component& plugin, juce::Component& parameter)
    {
        constexpr int columnGap = 10;
        macro.setBounds (area.removeFromLeft (100));
        area.removeFromLeft (columnGap);
        tab.setBounds (area.removeFromLeft (70));
        area.removeFromLeft (columnGap);
        plugin.setBounds (area.removeFromLeft (220));
        area.removeFromLeft (columnGap);
        parameter.setBounds (area);
    }

    // Equal values give false in both directions, as std::stable_sort requires of its comparator.
    // Descending swaps the operands; negating the result instead would make equal values compare
    // true.
    template <typename Value>
    bool compareInDirection (const Value& a, const Value& b, bool ascending)
    {
        if (a == b)
            return false;
        return ascending ? a < b : b < a;
    }
}

//==============================================================================
MacroMappingsView::SortHeaderButton::SortHeaderButton (const juce::String& text)
    : juce::TextButton (text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MacroMappingsView::SortHeaderButton::setSortState (int newState)
{
    if (newState == sortState)
        return;

    sortState = newState;
    repaint();
}

void MacroMappingsView::SortHeaderButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto b = getLocalBounds();

    if (isMouseOver || isButtonDown)
    {
        g.setColour (juce::Colour (0xff3a506b).withAlpha (isButtonDown ? 0.65f : 0.4f));
        g.fillRoundedRectangle (b.toFloat().reduced (1.0f), 3.0f);
    }

    const auto colour = sortState != 0 ? sortedHeaderText : headerText;
    g.setColour (colour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (getButtonText(), b, juce::Justification::centredLeft, true);

    if (sortState == 0)
        return;

    // The text width is estimated at 7 pixels a letter plus a gap of 7, so "Tab" puts the arrow's
    // centre at 28 and "Plugin" at 49. In a narrow header the cap keeps it 5 pixels from the right
    // edge.
    const auto x = (float) juce::jmin (b.getX() + 7 * getButtonText().length() + 7, b.getRight() - 5);
    const auto c = (float) (b.getY() + b.getHeight() / 2);

    juce::Path triangle;
    if (sortState == 1)
        triangle.addTriangle (x, c - 3.0f, x - 3.5f, c + 2.5f, x + 3.5f, c + 2.5f);
    else
        triangle.addTriangle (x - 3.5f, c - 2.5f, x + 3.5f, c - 2.5f, x, c + 3.0f);
    g.fillPath (triangle);
}

//==============================================================================
MacroMappingsView::MacroMappingsView()
{
    ListPage::setUpHeading (*this, titleLabel, "Macro Mappings", subtitleLabel,
                            "These are global Selvaran macro mappings. Use Macro 001-128 in your DAW, ignore the MIDI CC entries.");

    filterLabel.setText ("Filter:", juce::dontSendNotification);
    filterLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    filterLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (filterLabel);

    filterField.setTextToShowWhenEmpty ("Search by macro, tab, plugin, or parameter", juce::Colour (0xff808080));
    filterField.onTextChange = [this] { filterTextChanged(); };
    addAndMakeVisible (filterField);

    macroColumnLabel.setText ("Macro", juce::dontSendNotification);
    macroColumnLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    macroColumnLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    macroColumnLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (macroColumnLabel);

    // The numbers 1 to 3 follow the order of this list and must match the cases in
    // compareMappingsForSort() and the loop in updateSortHeaders(). The lambda captures its number
    // by value, as the counter moves on.
    int column = 1;
    for (auto* header : { &tabHeader, &pluginHeader, &parameterHeader })
    {
        header->onClick = [this, column] { setSortColumn (column); };
        addAndMakeVisible (header);
        ++column;
    }
    updateSortHeaders();

    // The callback is copied before it runs, so the owner may assign a new onUndo from inside it
    // without destroying the function being executed.
    undoButton.onClick = [this]
    {
        if (auto callback = onUndo)
            callback();
    };
    undoButton.setEnabled (false);
    addAndMakeVisible (undoButton);

    clearAllButton.onClick = [this]
    {
        if (auto callback = onClearAll)
            callback();
    };
    addAndMakeVisible (clearAllButton);

    ListPage::setUpList (*this, emptyListLabel,
                         "No macro mappings.\n\nAdjust a hosted parameter, then click the toolbar 'Map Last Touched' button.",
                         viewport, rowContainer);

    rebuildMappingRows();
}

// Rows are deleted while the container that parents them and the members their callbacks reach
// still exist.
MacroMappingsView::~MacroMappingsView()
{
    while (! rows.isEmpty())
        rows.removeLast();
}

// A column other than 2 or 3, 0 included, gives the Tab header.
MacroMappingsView::SortHeaderButton& MacroMappingsView::getSortHeader (int column) noexcept
{
    if (column == 2)
        return pluginHeader;
    if (column == 3)
        return parameterHeader;
    return tabHeader;
}

//==============================================================================
void MacroMappingsView::setMappings (const juce::Array<MacroMapping>& newMappings)
{
    // Applying the list during a drag would delete the row that holds the mouse; endRowDrag()
    // picks the held list up.
    if (isDragging())
        heldMappings.hold (newMappings);
    else
        applyMappings (newMappings);
}

void MacroMappingsView::applyMappings (const juce::Array<MacroMapping>& newMappings)
{
    mappings = newMappings;
    if (mappings.size() > 1)
        sortMacroMappingsByIndex (mappings);

    // resized() has to follow, since new rows have no bounds and the container's height depends on
    // their number.
    rebuildMappingRows();
    resized();
}

void MacroMappingsView::setUndoEnabled (bool shouldBeEnabled)
{
    undoButton.setEnabled (shouldBeEnabled);
}

void MacroMappingsView::filterTextChanged()
{
    // The text is stored even during a drag, so the later rebuild uses the last text typed; the
    // flag tells endRowDrag() that one is due.
    filterText = filterField.getText().trim();

    if (isDragging())
    {
        filterChangedDuringDrag = true;
        return;
    }

    rebuildMappingRows();
    resized();
}

void MacroMappingsView::setSortColumn (int column)
{
    // The dragged row must stay where it is until its drag ends.
    if (isDragging())
        return;

    // Three clicks on Tab give column 1 ascending, column 1 descending, then column 0. Clicking
    // Plugin at either of the first two stages starts column 2 ascending.
    if (column != sortColumn)
    {
        sortColumn = column;
        sortAscending = true;
    }
    else if (sortAscending)
    {
        sortAscending = false;
    }
    else
    {
        sortColumn = 0;
        sortAscending = true;
    }

    updateSortHeaders();
    rebuildMappingRows();
    resized();
    viewport.setViewPosition (0, 0);
    repaint();
}

void MacroMappingsView::updateSortHeaders()
{
    int column = 1;
    for (auto* header : { &tabHeader, &pluginHeader, &parameterHeader })
    {
        const auto name = header->getButtonText();

        if (column != sortColumn)
        {
            header->setSortState (0);
            header->setTooltip ("Sort by " + name + " in ascending order");
        }
        else if (sortAscending)
        {
            header->setSortState (1);
            header->setTooltip ("Sorted by " + name + " ascending. Click for descending order");
        }
        else
        {
            header->setSortState (2);
            header->setTooltip ("Sorted by " + name + " descending. Click to restore Macro order");
        }

        ++column;
    }
}

// Entries without a value for the column are decided before the direction is applied, so they come
// last either way: tab indices 3, -1 and 0 become 0, 3, -1 ascending and 3, 0, -1 descending.
// False for both (a, b) and (b, a) means a tie.
bool MacroMappingsView::compareMappingsForSort (const MacroMapping& a, const MacroMapping& b) const
{
    switch (sortColumn)
    {
        case 1:
        {
            const auto aValid = a.tabIndex >= 0, bValid = b.tabIndex >= 0;
            if (aValid != bValid)
                return aValid;
            return compareInDirection (a.tabIndex, b.tabIndex, sortAscending);
        }

        case 2:
        {
            const auto aNamed = a.pluginName.isNotEmpty(), bNamed = b.pluginName.isNotEmpty();
            if (aNamed != bNamed)
                return aNamed;
            // The comparison's sign becomes the order by testing it against 0: "amp" against
            // "Bass" is negative, so true ascending and false descending. Names that differ only
            // in case tie.
            return compareInDirection (a.pluginName.compareIgnoreCase (b.pluginName), 0, sortAscending);
        }

        case 3:
        {
            const auto aNamed = a.parameterName.isNotEmpty(), bNamed = b.parameterName.isNotEmpty();
            if (aNamed != bNamed)
                return aNamed;
            if (aNamed)
                return compareInDirection (a.parameterName.compareIgnoreCase (b.parameterName), 0, sortAscending);
            return compareInDirection (a.parameterIndex, b.parameterIndex, sortAscending);
        }

        default:
            return false;
    }
}

void MacroMappingsView::rebuildMappingRows()
{
    // This rebuild reads the current filter text, so nothing is left for catchUpAfterDrag().
    filterChangedDuringDrag = false;
    visibleMappings.clearQuick();

    const auto needle = filterText.toLowerCase();
    for (const auto& mapping : mappings)
        if (needle.isEmpty() || searchTextOf (mapping).contains (needle))
            visibleMappings.add (mapping);

    // Entries were added in macro order and the sort is stable, so ties stay in macro order, even
    // when descending.
    if (sortColumn != 0 && visibleMappings.size() >= 2)
        std::stable_sort (visibleMappings.begin(), visibleMappings.end(),
                          [this] (const MacroMapping& a, const MacroMapping& b) { return compareMappingsForSort (a, b); });

    // A row deleted here may still be inside its own click, if the owner refreshes from
    // onDeleteMapping or onReplaceMapping. Callers must not get here while a row is dragged.
    while (! rows.isEmpty())
        rows.removeLast();
    rowContainer.removeAllChildren();

    for (const auto& mapping : visibleMappings)
    {
        auto* row = rows.add (std::make_unique<MappingRow>());
        setupMappingRow (*row, mapping);
        // A drop is reported as two macro indices, which agree with the places on screen only in
        // macro order. A filter keeps that order, so it does not disable dragging.
        row->dragHandle.setDragEnabled (sortColumn == 0);

        row->onDeleteClicked = [this] (int macro)   { if (onDeleteMapping) onDeleteMapping (macro); };
        row->onReplaceClicked = [this] (int macro)  { if (onReplaceMapping) onReplaceMapping (macro); };
        row->onDragStarted = [this] (int macro, juce::Point<int> p)  { beginRowDrag (macro, p); };
        row->onDragMoved = [this] (int macro, juce::Point<int> p)    { continueRowDrag (macro, p); };
        row->onDragEnded = [this] (int macro, juce::Point<int> p)    { endRowDrag (macro, p); };

        rowContainer.addAndMakeVisible (row);
    }

    // The hint replaces the list both when there are no mappings and when the filter matches none.
    // The filter field stays visible, so its text can still be changed.
    const auto anyVisible = ! visibleMappings.isEmpty();
    for (auto* c : std::initializer_list<juce::Component*> { &viewport, &macroColumnLabel, &tabHeader, &pluginHeader, &parameterHeader })
        c->setVisible (anyVisible);
    emptyListLabel.setVisible (! anyVisible);
}

void MacroMappingsView::setupMappingRow (MappingRow& row, const MacroMapping& mapping)
{
    row.setMapping (mapping);

    // Macro and tab indices count from 0 but are shown from 1: macro index 4 reads "Macro 005".
    row.macroLabel.setText ("Macro " + juce::String (mapping.macroIndex + 1).paddedLeft ('0', 3), juce::dontSendNotification);
    row.tabLabel.setText (mapping.tabIndex >= 0 ? "Tab " + juce::String (mapping.tabIndex + 1) : juce::String ("-"),
                          juce::dontSendNotification);
    row.pluginLabel.setText (mapping.pluginName.isNotEmpty() ? mapping.pluginName : juce::String ("-"), juce::dontSendNotification);

    // The name comes first, then the index as it stands, then a dash if that is negative: index 7
    // without a name reads "Parameter 7".
    juce::String parameter ("-");
    if (mapping.parameterName.isNotEmpty())
        parameter = mapping.parameterName;
    else if (mapping.parameterIndex >= 0)
        parameter = "Parameter " + juce::String (mapping.parameterIndex);
    row.parameterLabel.setText (parameter, juce::dontSendNotification);

    row.repaint();
}

//==============================================================================
void MacroMappingsView::paint (juce::Graphics& g)
{
    g.fillAll (pageBackground);
}

void MacroMappingsView::paintOverChildren (juce::Graphics& g)
{
    // Drawn here because children are painted after paint(), so the rows would cover the
    // indicator.
    drag.paintDropIndicator (g);
}

void MacroMappingsView::resized()
{
    auto area = getLocalBounds().reduced (16);

    // The strip is cut from the right and the title takes the rest. On a page 800 wide the area is
    // 768; the controls and gaps use 509, and the title keeps 259 less 16, so 243.
    auto top = area.removeFromTop (34);
    clearAllButton.setBounds (top.removeFromRight (90).withSizeKeepingCentre (90, 22));
    top.removeFromRight (8);
    undoButton.setBounds (top.removeFromRight (70).withSizeKeepingCentre (70, 22));
    top.removeFromRight (8);
    const auto filterColumn = top.removeFromRight (280);
    filterField.setBounds (filterColumn.withSizeKeepingCentre (filterColumn.getWidth(), 23));
    top.removeFromRight (8);
    filterLabel.setBounds (top.removeFromRight (45));
    titleLabel.setBounds (top.withTrimmedRight (16));

    area.removeFromTop (6);
    subtitleLabel.setBounds (area.removeFromTop (24));

    area.removeFromTop (10);
    // A row's labels start at 10 + 20 + 8 = 38 pixels, so the header is trimmed by the same amount
    // to line up with them.
    layOutMappingColumns (area.removeFromTop (22).withTrimmedLeft (mappingRowPadding + mappingHandleWidth + mappingHandleGap),
                          macroColumnLabel, tabHeader, pluginHeader, parameterHeader);

    area.removeFromTop (6);
    viewport.setBounds (area);
    emptyListLabel.setBounds (area);

    // Must come after viewport.setBounds(), because row widths derive from the viewport's. With a
    // top of 6 and a pitch of 60, the third row starts at 126.
    ListPage::layOutRows (viewport, rowContainer, rows, rowTop, rowPitch, rowHeight);
}

//==============================================================================
int MacroMappingsView::findVisibleRow (int macroIndex) const
{
    // Searches by macro because filtering shifts the positions; with duplicates the first match
    // counts, and -1 means the macro is not shown.
    for (int i = 0; i < visibleMappings.size(); ++i)
        if (visibleMappings.getReference (i).macroIndex == macroIndex)
            return i;
    return -1;
}

int MacroMappingsView::getDropIndex (juce::Point<int> screenPosition) const
{
    return drag.getDropIndex (screenPosition);
}

void MacroMappingsView::beginRowDrag (int macroIndex, juce::Point<int> screenPosition)
{
    // The handle is disabled while sorted, but this method is public and so checks for itself. The
    // index -1 of a row without a mapping is refused too.
    if (sortColumn == 0 && macroIndex >= 0 && findVisibleRow (macroIndex) >= 0)
        drag.begin (macroIndex, screenPosition);
}

void MacroMappingsView::continueRowDrag (int macroIndex, juce::Point<int> screenPosition)
{
    drag.follow (macroIndex, screenPosition);
}

void MacroMappingsView::endRowDrag (int macroIndex, juce::Point<int> screenPosition)
{
    const auto from = findVisibleRow (macroIndex);
    const auto targetRow = drag.end (macroIndex, screenPosition, from, visibleMappings.size());
    if (! targetRow.has_value())
        return;

    // Converts the target row to the macro shown there: with visible macro indices 2, 9 and 14,
    // target row 2 gives 14. With no rows the key equals the dragged macro, which rules out a move
    // and avoids reading an empty array.
    const auto targetKey = visibleMappings.isEmpty() ? macroIndex : visibleMappings.getReference (*targetRow).macroIndex;
    const auto held = heldMappings.take();

    // A row that went from the list is never moved.
    const auto move = from >= 0 && targetKey != macroIndex && onMoveMapping != nullptr;

    // A drop on the row's own place, with no held list and no new filter, leaves nothing to post.
    if (! move && ! held.has_value() && ! filterChangedDuringDrag)
        return;

    // Posted, so that the owner's refresh (which deletes the row whose
    // handle sent this) runs after the mouse event has returned. A list that
    // came during the drag is dropped after a move: the owner sends a new one.
    SafePointer<MacroMappingsView> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, move, macroIndex, targetKey, held]
    {
        if (safeThis == nullptr)
            return;

        if (move)
        {
            if (safeThis->onMoveMapping)
                safeThis->onMoveMapping (macroIndex, targetKey);
        }
        else if (held.has_value())
        {
            // Goes through setMappings(), not applyMappings(), so that a drag begun since the post
            // holds the list again.
            safeThis->setMappings (*held);
        }

        // Checked again because the owner's callback may have deleted the view. If the list was
        // rebuilt above, the flag is already clear and the call does nothing.
        if (safeThis != nullptr)
            safeThis->catchUpAfterDrag();
    });
}

void MacroMappingsView::catchUpAfterDrag()
{
    // If a new drag is running, the flag stays set and that drag's end catches up.
    if (isDragging() || ! filterChangedDuringDrag)
        return;

    rebuildMappingRows();
    resized();
}

//==============================================================================
MacroMappingsView::MappingRow::MappingRow()
    : replaceButton (ButtonStyling::replaceIconGlyph(), ButtonStyling::defaultButtonColour(), ButtonStyling::iconButtonCornerRadius(),
                     ButtonStyling::iconGlyphFontSize(), 1),
      deleteButton (ButtonStyling::deleteIconGlyph(), ButtonStyling::activeRedColour(), ButtonStyling::iconButtonCornerRadius(),
                    ButtonStyling::iconGlyphFontSize(), 1)
{
    mapping.macroIndex = mapping.tabIndex = mapping.parameterIndex = -1;

    // The macro index is read when the event comes, so it follows a later setMapping(). The
    // function runs from a local copy, which stays alive even if the member is replaced during the
    // call.
    dragHandle.onDragStart = [this] (int x, int y)
    {
        if (auto callback = onDragStarted)
            callback (mapping.macroIndex, { x, y });
    };
    dragHandle.onDragMove = [this] (int x, int y)
    {
        if (auto callback = onDragMoved)
            callback (mapping.macroIndex, { x, y });
    };
    dragHandle.onDragEnd = [this] (int x, int y)
    {
        if (auto callback = onDragEnded)
            callback (mapping.macroIndex, { x, y });
    };
    addAndMakeVisible (dragHandle);

    for (auto* label : { &macroLabel, &tabLabel, &pluginLabel, &parameterLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (label);
    }

    replaceButton.setTooltip ("Replace this macro target with the\ncurrent last touched parameter");
    replaceButton.onClick = [this] { raise (onReplaceClicked, mapping.macroIndex); };
    addAndMakeVisible (replaceButton);

    deleteButton.setTooltip ("Delete this macro mapping");
    deleteButton.onClick = [this] { raise (onDeleteClicked, mapping.macroIndex); };
    addAndMakeVisible (deleteButton);
}

void MacroMappingsView::MappingRow::raise (std::function<void (int)> callback, int macroIndex)
{
    if (callback)
        callback (macroIndex);
}

void MacroMappingsView::MappingRow::paint (juce::Graphics& g)
{
    // The inset of 1 leaves room for the outline, whose 1.2 pixels are centred on the box's edge.
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (rowFill);
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (rowOutline);
    g.drawRoundedRectangle (box, 8.0f, 1.2f);
}

void MacroMappingsView::MappingRow::resized()
{
    auto inner = getLocalBounds().reduced (mappingRowPadding);
    const auto h = inner.getHeight();
    const auto iconWidth = ButtonStyling::iconButtonWidth();
    const auto iconHeight = ButtonStyling::iconButtonHeight();
    // Centres the icons: a row 52 high less 10 of padding on both sides leaves 32, so an icon 24
    // high would start at 10 + 4 = 14.
    const auto iconY = mappingRowPadding + (h - iconHeight) / 2;

    auto place = [] (juce::Component& c, juce::Rectangle<int> column, int y, int height)
    {
        c.setBounds (column.getX(), y, column.getWidth(), height);
    };

    place (dragHandle, inner.removeFromLeft (mappingHandleWidth), iconY, iconHeight);
    inner.removeFromLeft (mappingHandleGap);

    // The buttons are cut off before the labels are placed, since the parameter column takes all
    // the width that remains.
    place (deleteButton, inner.removeFromRight (iconWidth), iconY, iconHeight);
    inner.removeFromRight (6);
    place (replaceButton, inner.removeFromRight (iconWidth), iconY, iconHeight);
    inner.removeFromRight (10);

    layOutMappingColumns (inner, macroLabel, tabLabel, pluginLabel, parameterLabel);
}
