#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>

// Reordering the rows of a list page by dragging them: the handle each row
// carries, where a drag over the rows would drop, the auto-scroll at the
// viewport's edges and the indicator drawn at the drop position. The Routing
// and Macro Mappings pages share it; each keeps its own drag state.
namespace RowDrag
{
    // Six dots that start a drag once the pointer has moved 4 px with the
    // left button held. A disabled handle ignores the mouse and looks faint.
    class Handle : public juce::Component,
                   public juce::SettableTooltipClient
    {
    public:
        Handle (const juce::String& tooltipWhenEnabled, const juce::String& tooltipWhenDisabled = {});

        // Screen positions.
        std::function<void (int x, int y)> onDragStart, onDragMove, onDragEnd;

        void setDragEnabled (bool shouldBeEnabled);
        bool isDragEnabled() const noexcept     { return dragEnabled; }
        bool isDragging() const noexcept        { return dragging; }

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        static constexpr int startDistance = 4;

    private:
        juce::String enabledTooltip, disabledTooltip;
        bool dragEnabled = true;
        bool dragging = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Handle)
    };

    // The rows' bounds in the container, in row order.
    template <typename RowArray>
    juce::Array<juce::Rectangle<int>> boundsOf (const RowArray& rows)
    {
        juce::Array<juce::Rectangle<int>> bounds;
        for (auto* row : rows)
            bounds.add (row->getBounds());
        return bounds;
    }

    // The first row whose vertical midpoint lies below y (container
    // coordinates), the row count when none does, -1 without rows.
    int getDropIndex (const juce::Array<juce::Rectangle<int>>& rows, int y);

    // The same for a screen position over the viewport's container.
    int getDropIndex (const juce::Array<juce::Rectangle<int>>& rows, const juce::Component& container, juce::Point<int> screenPosition);

    // The row a dragged row ends on: dropping below itself takes the place
    // of the row above the drop position. Clamped to the rows.
    int getTargetRow (int fromRow, int dropIndex, int rowCount);

    // Whether a release at the screen position counts as over the list.
    bool isOverViewport (const juce::Viewport& viewport, juce::Point<int> screenPosition);

    // Scrolls the viewport by one step when the position is near its top or
    // bottom edge; true when the view moved.
    bool autoScroll (juce::Viewport& viewport, juce::Point<int> screenPosition);

    // Moves a running drag to the screen position: scrolls near the edges
    // and updates the drop index; true when the page needs repainting.
    bool follow (juce::Viewport& viewport, const juce::Component& container, const juce::Array<juce::Rectangle<int>>& rows,
                 juce::Point<int> screenPosition, int& dropIndex);

    static constexpr int scrollStep = 18;
    static constexpr int topEdgeZone = 27, bottomEdgeZone = 28;
    static constexpr int timerHz = 30;

    // The bar and its two dots at the drop position, drawn by the page over
    // its children while a drag runs.
    void paintDropIndicator (juce::Graphics& g, const juce::Component& page, const juce::Viewport& viewport,
                             const juce::Component& container, const juce::Array<juce::Rectangle<int>>& rows, int dropIndex);

    // Where the indicator goes in the container, or nothing for an invalid
    // drop index.
    std::optional<int> getIndicatorY (const juce::Array<juce::Rectangle<int>>& rows, int dropIndex);

    //==============================================================================
    // A page's running drag: the dragged row's key, where it would drop and
    // the last pointer position, which a timer keeps following while the
    // pointer rests near an edge. The page decides which rows may be dragged
    // and what a drop does; the calls of another key than the dragged one
    // are ignored.
    class Session : private juce::Timer
    {
    public:
        using RowBounds = std::function<juce::Array<juce::Rectangle<int>>()>;

        Session (juce::Component& page, juce::Viewport& viewport, juce::Component& container, RowBounds rowBounds);

        bool isDragging() const noexcept        { return key >= 0; }
        int getKey() const noexcept             { return key; }
        int getDropIndex() const noexcept       { return dropIndex; }
        int getDropIndex (juce::Point<int> screenPosition) const;

        void begin (int rowKey, juce::Point<int> screenPosition);
        void follow (int rowKey, juce::Point<int> screenPosition);

        // Ends the drag: the row it ends on, of rowCount rows, for the row
        // that was at fromRow (its own place when released off the list);
        // nothing when no drag of that key runs.
        std::optional<int> end (int rowKey, juce::Point<int> screenPosition, int fromRow, int rowCount);

        // Drops the drag without an end, as when the page goes away.
        void cancel();

        void paintDropIndicator (juce::Graphics& g) const;

    private:
        void timerCallback() override;

        juce::Component& page;
        juce::Viewport& viewport;
        juce::Component& container;
        RowBounds rowBounds;
        int key = -1, dropIndex = -1;
        juce::Point<int> lastPosition;
    };

    // The list a page was given during a drag, shown once the drag ends: the
    // dragged row must keep its handle until then.
    template <typename Item>
    class HeldList
    {
    public:
        void hold (const juce::Array<Item>& list)
        {
            items = list;
            held = true;
        }

        // The list given last, once; nothing when none came.
        std::optional<juce::Array<Item>> take()
        {
            if (! std::exchange (held, false))
                return std::nullopt;

            auto taken = std::move (items);
            items.clearQuick();
            return taken;
        }

    private:
        juce::Array<Item> items;
        bool held = false;
    };
}
