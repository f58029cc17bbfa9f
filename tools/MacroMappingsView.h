#pragma once

#include "engine/MacroMapping.h"
#include "tools/RowDragSupport.h"
#include "widgets/ButtonStyling.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The page listing the engine's macro mappings: filtered by text, sorted by
// tab, plug-in or parameter, and reordered by dragging while in macro order.
// It changes nothing in the engine; its owner carries out the requests it
// raises, and its refresh may rebuild the rows from inside a row's own
// click, so a row touches nothing of itself after raising one. Message
// thread only; the timer runs only while a row is dragged.
class MacroMappingsView : public juce::Component
{
public:
    class MappingRow;

    // A column header that sorts by its column; its state is 0 (not the
    // sort column), 1 (ascending) or 2 (descending).
    class SortHeaderButton : public juce::TextButton
    {
    public:
        explicit SortHeaderButton (const juce::String& text);

        void setSortState (int newState);
        int getSortState() const noexcept               { return sortState; }

        void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    private:
        int sortState = 0;
    };

    MacroMappingsView();
    ~MacroMappingsView() override;

    std::function<void (int macroIndex)> onDeleteMapping;
    std::function<void (int fromMacroIndex, int toMacroIndex)> onMoveMapping;
    std::function<void (int macroIndex)> onReplaceMapping;
    std::function<void()> onUndo;
    std::function<void()> onClearAll;

    // Outside a drag the rows show the list (in macro order) at once; during
    // one it waits until the drag ends.
    void setMappings (const juce::Array<MacroMapping>& newMappings);
    const juce::Array<MacroMapping>& getMappings() const noexcept       { return mappings; }
    const juce::Array<MacroMapping>& getVisibleMappings() const noexcept { return visibleMappings; }

    void setUndoEnabled (bool shouldBeEnabled);
    bool isUndoEnabled() const noexcept                                 { return undoButton.isEnabled(); }

    // 0 macro order, 1 Tab, 2 Plugin, 3 Parameter. Choosing the current
    // column again turns it descending, a third time back to macro order.
    void setSortColumn (int column);
    int getSortColumn() const noexcept                                  { return sortColumn; }
    bool isSortAscending() const noexcept                               { return sortAscending; }

    // Whether a goes before b under the current sort column and direction.
    bool compareMappingsForSort (const MacroMapping& a, const MacroMapping& b) const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The drag of a row, keyed by its macro; the handles call these with
    // screen positions.
    void beginRowDrag (int macroIndex, juce::Point<int> screenPosition);
    void continueRowDrag (int macroIndex, juce::Point<int> screenPosition);
    void endRowDrag (int macroIndex, juce::Point<int> screenPosition);
    int getDropIndex (juce::Point<int> screenPosition) const;

    bool isDragging() const noexcept                    { return drag.isDragging(); }
    int getCurrentDropIndex() const noexcept            { return drag.getDropIndex(); }
    int getNumRows() const noexcept                     { return rows.size(); }
    MappingRow* getRow (int index) const noexcept       { return rows[index]; }
    juce::Viewport& getViewport() noexcept              { return viewport; }
    juce::TextEditor& getFilterField() noexcept         { return filterField; }
    juce::Label& getEmptyListLabel() noexcept           { return emptyListLabel; }
    juce::Label& getMacroColumnLabel() noexcept         { return macroColumnLabel; }
    SortHeaderButton& getSortHeader (int column) noexcept;
    juce::TextButton& getUndoButton() noexcept          { return undoButton; }
    juce::TextButton& getClearAllButton() noexcept      { return clearAllButton; }

    static constexpr int rowHeight = 52, rowPitch = 60, rowTop = 6;

private:
    void filterTextChanged();
    void applyMappings (const juce::Array<MacroMapping>& newMappings);
    void updateSortHeaders();
    void rebuildMappingRows();
    static void setupMappingRow (MappingRow& row, const MacroMapping& mapping);
    int findVisibleRow (int macroIndex) const;
    void catchUpAfterDrag();

    juce::Label titleLabel, subtitleLabel, filterLabel;
    juce::TextEditor filterField;
    juce::Label macroColumnLabel;
    SortHeaderButton tabHeader { "Tab" }, pluginHeader { "Plugin" }, parameterHeader { "Parameter" };
    juce::TextButton undoButton { "Undo" }, clearAllButton { "Clear All" };
    juce::Label emptyListLabel;
    juce::Viewport viewport;
    juce::Component rowContainer;

    juce::OwnedArray<MappingRow> rows;
    juce::Array<MacroMapping> mappings;
    juce::Array<MacroMapping> visibleMappings;
    RowDrag::HeldList<MacroMapping> heldMappings;

    juce::String filterText;
    int sortColumn = 0;
    bool sortAscending = true;
    // Keyed by the dragged row's macro.
    RowDrag::Session drag { *this, viewport, rowContainer, [this] { return RowDrag::boundsOf (rows); } };
    // A filter typed during a drag waits: rebuilding would delete the
    // dragged row's handle and leave the drag without its end.
    bool filterChangedDuringDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroMappingsView)
};

//==============================================================================
// One mapping: handle, macro, tab, plug-in, parameter, replace and delete.
// Every callback carries the row's macro index.
class MacroMappingsView::MappingRow : public juce::Component
{
public:
    // The page's row handle, disabled while the list is sorted.
    class DragHandle : public RowDrag::Handle
    {
    public:
        DragHandle() : RowDrag::Handle ("Drag to reorder this mapping", "Return to Macro order before reordering mappings") {}
    };

    MappingRow();

    std::function<void (int macroIndex)> onDeleteClicked;
    std::function<void (int macroIndex, juce::Point<int> screenPosition)> onDragStarted, onDragMoved, onDragEnded;
    std::function<void (int macroIndex)> onReplaceClicked;

    void setMapping (const MacroMapping& newMapping)    { mapping = newMapping; }
    const MacroMapping& getMapping() const noexcept     { return mapping; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    MacroMapping mapping;

public:
    // The row's widgets (the view sets them up; tests read them).
    DragHandle dragHandle;
    juce::Label macroLabel, tabLabel, pluginLabel, parameterLabel;
    ButtonStyling::SmallIconButton replaceButton, deleteButton;

private:
    // Raised from a copy taken by value: the owner may delete this row
    // before the call returns.
    static void raise (std::function<void (int)> callback, int macroIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingRow)
};
