#pragma once

#include "tools/RowDragSupport.h"
#include "widgets/ButtonStyling.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

// One tab's row of the routing page, filled by the main view.
struct RoutingModuleInfo
{
    int tabIndex = -1;
    juce::String name;
    int kind = 0;                   // 0 empty, 1 synth, 2 effect
    bool bypassed = false;
    bool soloed = false;
    bool mutedBySolo = false;
    juce::String midiChannelText;
    juce::String routingDescription;
    int adjustMethod = 0;           // 0 global setting, 1 wheel, 2 drag
    bool attention = false;
    juce::String problemMessage;
};

// The routing page: the tabs in processing order, one row each, reordered by
// dragging. It changes nothing in the engine; its owner carries out the
// requests it raises, and its refresh may rebuild the rows from inside a
// row's own click, so a row touches nothing of itself after raising one.
// Message thread only; the timer runs only while a row is dragged.
class RoutingView : public juce::Component
{
public:
    class ModuleRow;

    RoutingView();
    ~RoutingView() override;

    std::function<void (int from, int to)> onMoveTab;
    std::function<void (int tab)> onToggleBypass;
    std::function<void (int tab)> onToggleSolo;
    std::function<void (int tab)> onSelectTab;
    std::function<void (int tab)> onCloseTab;
    std::function<void (int tab, juce::Component& anchor)> onShowMidiAssignments;
    std::function<void (int tab, juce::Component& anchor)> onShowPluginDiagnostics;
    std::function<void()> onRefreshMidi;
    std::function<void (int tab, int method)> onAdjustMethodChanged;

    // Outside a drag the rows show the list at once; during one it waits
    // until the drag ends.
    void setModules (const juce::Array<RoutingModuleInfo>& newModules);
    const juce::Array<RoutingModuleInfo>& getModules() const noexcept   { return modules; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The drag of a row, keyed by its tab; the handles call these with
    // screen positions.
    void beginRowDrag (int tab, juce::Point<int> screenPosition);
    void continueRowDrag (int tab, juce::Point<int> screenPosition);
    void endRowDrag (int tab, juce::Point<int> screenPosition);
    int getDropIndex (juce::Point<int> screenPosition) const;

    bool isDragging() const noexcept                    { return drag.isDragging(); }
    int getCurrentDropIndex() const noexcept            { return drag.getDropIndex(); }
    int getNumRows() const noexcept                     { return rows.size(); }
    ModuleRow* getRow (int index) const noexcept        { return rows[index]; }
    juce::Viewport& getViewport() noexcept              { return viewport; }
    juce::Label& getEmptyListLabel() noexcept           { return emptyListLabel; }
    juce::TextButton& getRefreshMidiButton() noexcept   { return refreshMidiButton; }

    static constexpr int rowHeight = 56, rowPitch = 64, rowTop = 6;

private:
    void rebuildRoutingRows();
    void applyModules (const juce::Array<RoutingModuleInfo>& newModules);
    static void setupModuleRow (ModuleRow& row, const RoutingModuleInfo& info);

    juce::Label titleLabel, subtitleLabel;
    juce::TextButton refreshMidiButton { "Refresh MIDI" };
    juce::Label emptyListLabel;
    juce::Viewport viewport;
    juce::Component rowContainer;

    juce::OwnedArray<ModuleRow> rows;
    juce::Array<RoutingModuleInfo> modules;
    RowDrag::HeldList<RoutingModuleInfo> heldModules;

    // Keyed by the dragged row's tab.
    RowDrag::Session drag { *this, viewport, rowContainer, [this] { return RowDrag::boundsOf (rows); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingView)
};

//==============================================================================
// One tab: handle, type badge, name, adjust method, MIDI channels, bypass,
// solo, info and close. Every callback carries the row's tab.
class RoutingView::ModuleRow : public juce::Component
{
public:
    using DragHandle = RowDrag::Handle;

    // The tab's pointer adjust method, changed by the mouse wheel.
    class AdjustMethodEditor : public juce::TextEditor
    {
    public:
        AdjustMethodEditor();

        std::function<void()> onMethodChanged;

        void setAdjustMethod (int method);
        int getAdjustMethod() const noexcept            { return method; }

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    private:
        int method = 0;
    };

    ModuleRow();
    ~ModuleRow() override;

    std::function<void (int tab, juce::Point<int> screenPosition)> onDragStarted, onDragMoved, onDragEnded;
    std::function<void (int tab)> onBypassClicked, onSoloClicked, onViewClicked, onCloseClicked;
    std::function<void (int tab, juce::Component& anchor)> onMidiClicked, onInfoClicked;
    std::function<void (int tab, int method)> onAdjustMethodChanged;

    void setInfo (const RoutingModuleInfo& newInfo);
    const RoutingModuleInfo& getInfo() const noexcept   { return info; }

    // The dimmed look: muted by a solo, or bypassed and not soloed.
    bool isDimmed() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    RoutingModuleInfo info;
    ButtonStyling::RoundedTextButtonLookAndFeel midiButtonLookAndFeel { ButtonStyling::iconButtonCornerRadius() };

public:
    // The row's widgets (the view sets them up; tests read them).
    DragHandle dragHandle { "Drag to reorder this tab" };
    juce::Label nameLabel;
    ButtonStyling::TypeBadgeButton typeBadge;
    juce::Label adjustMethodLabel;
    AdjustMethodEditor adjustMethodEditor;
    ButtonStyling::SmallIconButton closeButton;
    juce::TextButton midiButton { "MIDI Ch" };
    ButtonStyling::StatusIconButton bypassButton;
    ButtonStyling::StatusIconButton soloButton;
    ButtonStyling::SmallIconButton infoButton;

private:
    // The callbacks are raised from copies taken by value: the owner may
    // delete this row before the call returns.
    static void raise (std::function<void (int)> callback, int tab);
    static void raise (std::function<void (int, juce::Component&)> callback, int tab, juce::Component& anchor);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleRow)
};
