/*
 * Lets the user drag a row of a scrolling list to a new place. A Handle turns mouse events into
 * start, move and end callbacks with screen positions; a Session, driven by the page that owns the
 * rows, tracks one drag at a time, scrolls the viewport near its edges and repaints the page. The
 * free functions work on row rectangles in the container's coordinates. They keep a drop index,
 * which is a gap from 0 to the row count, apart from a target row, which is the index after the
 * move.
 */
#include "RowDragSupport.h"

namespace RowDrag
{
    Handle::Handle (const juce::String& tooltipWhenEnabled, const juce::String& tooltipWhenDisabled)
        : enabledTooltip (tooltipWhenEnabled), disabledTooltip (tooltipWhenDisabled)
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        setTooltip (enabledTooltip);
    }

    // Clears the dragging flag without raising onDragEnd, so code that disables a handle in
    // mid-drag has to end its session itself.
    void Handle::setDragEnabled (bool shouldBeEnabled)
    {
        dragEnabled = shouldBeEnabled;
        dragging = false;
        setMouseCursor (dragEnabled ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
        setTooltip (dragEnabled ? enabledTooltip : disabledTooltip);
        repaint();
    }

    void Handle::paint (juce::Graphics& g)
    {
        juce::Colour colour;
        if (! dragEnabled)
            colour = juce::Colours::lightgrey.withAlpha (0.25f);
        else if (dragging || isMouseOver())
            colour = juce::Colour (0xff79b8ff);
        else
            colour = juce::Colours::lightgrey.withAlpha (0.7f);

        g.setColour (colour);
        const auto centre = getLocalBounds().toFloat().getCentre();

        // Two columns of three dots, each 3 wide, placed around the centre; the grip covers 9.5 by
        // 15 whatever the handle's size.
        for (auto dx : { -3.25f, 3.25f })
            for (auto dy : { -6.0f, 0.0f, 6.0f })
                g.fillEllipse (centre.x + dx - 1.5f, centre.y + dy - 1.5f, 3.0f, 3.0f);
    }

    void Handle::mouseEnter (const juce::MouseEvent&)    { repaint(); }
    void Handle::mouseExit (const juce::MouseEvent&)     { repaint(); }

    void Handle::mouseDown (const juce::MouseEvent&)
    {
        if (! dragEnabled)
            return;

        // A press alone starts nothing; mouseDrag sets the flag once the pointer has moved far
        // enough.
        dragging = false;
        repaint();
    }

    void Handle::mouseDrag (const juce::MouseEvent& event)
    {
        if (! dragEnabled || ! event.mods.isLeftButtonDown())
            return;

        const auto screen = event.getScreenPosition();
        // The callbacks may lead to this handle being deleted, so members are touched after them
        // only if this pointer is still set.
        SafePointer<Handle> safeThis (this);

        if (! dragging)
        {
            if (event.getDistanceFromDragStart() >= startDistance)
            {
                dragging = true;
                if (onDragStart)
                    onDragStart (screen.x, screen.y);
                if (safeThis == nullptr)
                    return;
            }

            // Reached below the start distance, and also if onDragStart called setDragEnabled,
            // which clears the flag. Otherwise the same event goes on to raise the first
            // onDragMove.
            if (! dragging)
            {
                repaint();
                return;
            }
        }

        if (onDragMove)
            onDragMove (screen.x, screen.y);
        if (safeThis != nullptr)
            repaint();
    }

    void Handle::mouseUp (const juce::MouseEvent& event)
    {
        if (! dragEnabled)
            return;

        SafePointer<Handle> safeThis (this);

        // A click that never became a drag raises no end callback.
        if (dragging && onDragEnd)
        {
            const auto screen = event.getScreenPosition();
            onDragEnd (screen.x, screen.y);
            if (safeThis == nullptr)
                return;
        }

        dragging = false;
        repaint();
    }

    //==============================================================================
    int getDropIndex (const juce::Array<juce::Rectangle<int>>& rows, int y)
    {
        if (rows.isEmpty())
            return -1;

        // The first row whose middle lies below y decides, so the rows must be ordered from top to
        // bottom. For rows 56 high at 6 and 70 the middles are 34 and 98: y = 33 gives 0, 34 gives
        // 1 and 98 gives 2.
        for (int i = 0; i < rows.size(); ++i)
            if (y < rows[i].getY() + rows[i].getHeight() / 2)
                return i;

        return rows.size();
    }

    int getDropIndex (const juce::Array<juce::Rectangle<int>>& rows, const juce::Component& container, juce::Point<int> screenPosition)
    {
        if (rows.isEmpty())
            return -1;

        // Converting to the container's coordinates takes the scroll position into account, since
        // the container moves inside the viewport.
        return getDropIndex (rows, container.getLocalPoint (nullptr, screenPosition).y);
    }

    int getTargetRow (int fromRow, int dropIndex, int rowCount)
    {
        // Taking the row out moves the later ones up by one, so a gap below it counts one less.
        // From row 1, gap 3 gives row 2, while gaps 1 and 2 both give row 1, no move.
        const auto target = fromRow < dropIndex ? dropIndex - 1 : dropIndex;
        return juce::jlimit (0, juce::jmax (0, rowCount - 1), target);
    }

    bool isOverViewport (const juce::Viewport& viewport, juce::Point<int> screenPosition)
    {
        return viewport.getLocalBounds().contains (viewport.getLocalPoint (nullptr, screenPosition));
    }

    bool autoScroll (juce::Viewport& viewport, juce::Point<int> screenPosition)
    {
        if (! viewport.isVisible())
            return false;

        const auto y = viewport.getLocalPoint (nullptr, screenPosition).y;
        const auto current = viewport.getViewPosition();
        auto newY = current.y;

        // These tests also hold for a pointer beyond the viewport's edges, so scrolling goes on
        // when the mouse is dragged outside.
        if (y <= topEdgeZone)
            newY -= scrollStep;
        else if (y > viewport.getHeight() - bottomEdgeZone)
            newY += scrollStep;

        const auto* content = viewport.getViewedComponent();
        // Content shorter than the view, or no content at all, gives a limit of 0 and so no
        // scrolling.
        const auto maxY = juce::jmax (0, (content != nullptr ? content->getHeight() : 0) - viewport.getViewHeight());
        newY = juce::jlimit (0, maxY, newY);

        if (newY == current.y)
            return false;

        viewport.setViewPosition (current.x, newY);
        return true;
    }

    bool follow (juce::Viewport& viewport, const juce::Component& container, const juce::Array<juce::Rectangle<int>>& rows,
                 juce::Point<int> screenPosition, int& dropIndex)
    {
        // Scrolling comes first because it moves the rows under a still pointer; the drop index
        // has to be worked out from their new positions.
        auto changed = autoScroll (viewport, screenPosition);

        if (const auto newDrop = getDropIndex (rows, container, screenPosition); newDrop != dropIndex)
        {
            dropIndex = newDrop;
            changed = true;
        }

        return changed;
    }

    //==============================================================================
    std::optional<int> getIndicatorY (const juce::Array<juce::Rectangle<int>>& rows, int dropIndex)
    {
        // The row count itself is a valid gap, below the last row, while the -1 of an idle drag is
        // rejected.
        if (rows.isEmpty() || ! juce::isPositiveAndNotGreaterThan (dropIndex, rows.size()))
            return {};

        if (dropIndex == 0)
            return rows.getFirst().getY();

        if (dropIndex == rows.size())
            return rows.getLast().getBottom() + 4;

        // Halfway between the neighbours: rows covering 6 to 62 and 70 to 126 put the line for gap
        // 1 at 66.
        return (rows[dropIndex].getY() + rows[dropIndex - 1].getBottom()) / 2;
    }

    void paintDropIndicator (juce::Graphics& g, const juce::Component& page, const juce::Viewport& viewport,
                             const juce::Component& container, const juce::Array<juce::Rectangle<int>>& rows, int dropIndex)
    {
        if (! viewport.isVisible())
            return;

        const auto containerY = getIndicatorY (rows, dropIndex);
        if (! containerY.has_value())
            return;

        const auto y = page.getLocalPoint (&container, juce::Point<int> (0, *containerY)).y;
        const auto area = viewport.getBounds();
        // A gap that is scrolled out of sight gets no line, as it would otherwise be drawn over
        // other parts of the page.
        if (y < area.getY() || y > area.getBottom())
            return;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area.reduced (2));

        const auto barX = (float) (area.getX() + 10);
        const auto barWidth = (float) juce::jmax (0, area.getWidth() - 32);
        const auto yf = (float) y;

        g.setColour (juce::Colour (0xff4da3ff));
        g.fillRoundedRectangle (barX, yf - 1.5f, barWidth, 3.0f, 1.5f);
        g.fillEllipse (barX - 2.0f, yf - 3.5f, 7.0f, 7.0f);
        g.fillEllipse (barX + barWidth - 5.0f, yf - 3.5f, 7.0f, 7.0f);
    }

    //==============================================================================
    Session::Session (juce::Component& p, juce::Viewport& v, juce::Component& c, RowBounds bounds)
        : page (p), viewport (v), container (c), rowBounds (std::move (bounds))
    {
    }

    int Session::getDropIndex (juce::Point<int> screenPosition) const
    {
        // The row bounds are fetched anew on each call, so the result matches the current layout.
        return RowDrag::getDropIndex (rowBounds(), container, screenPosition);
    }

    void Session::begin (int rowKey, juce::Point<int> screenPosition)
    {
        key = rowKey;
        lastPosition = screenPosition;
        dropIndex = getDropIndex (screenPosition);
        // The timer keeps the drag going between mouse events; see timerCallback.
        startTimerHz (timerHz);
        page.repaint();
    }

    void Session::follow (int rowKey, juce::Point<int> screenPosition)
    {
        if (! isDragging() || rowKey != key)
            return;

        lastPosition = screenPosition;

        if (RowDrag::follow (viewport, container, rowBounds(), screenPosition, dropIndex))
            page.repaint();
    }

    // Returns nothing if the call does not belong to the running drag. A result equal to fromRow
    // means that the drag ended without a move.
    std::optional<int> Session::end (int rowKey, juce::Point<int> screenPosition, int fromRow, int rowCount)
    {
        if (! isDragging() || rowKey != key)
            return std::nullopt;

        stopTimer();
        lastPosition = screenPosition;

        // A release outside the viewport uses the row's own gap, which getTargetRow turns back
        // into fromRow.
        const auto drop = isOverViewport (viewport, screenPosition) ? getDropIndex (screenPosition) : fromRow;
        const auto target = getTargetRow (fromRow, drop, rowCount);

        key = dropIndex = -1;
        page.repaint();
        return target;
    }

    // Unlike end, this does not repaint the page, so the caller has to do it to remove the drop
    // line.
    void Session::cancel()
    {
        stopTimer();
        key = dropIndex = -1;
    }

    void Session::paintDropIndicator (juce::Graphics& g) const
    {
        if (! isDragging() || dropIndex < 0)
            return;

        if (const auto rows = rowBounds(); ! rows.isEmpty())
            RowDrag::paintDropIndicator (g, page, viewport, container, rows, dropIndex);
    }

    void Session::timerCallback()
    {
        if (! isDragging())
        {
            stopTimer();
            return;
        }

        // A mouse held still at an edge sends no events, so the last position is replayed to keep
        // scrolling and to update the gap as rows pass beneath it.
        follow (key, lastPosition);
    }
}
