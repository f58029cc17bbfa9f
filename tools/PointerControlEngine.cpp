/*
 * Drives a pointer and keyboard from controller input inside one screen rectangle, the target. A
 * move updates an unsnapped virtual position, and finishMove then turns it into a whole-pixel
 * cursor: held in a free zone, snapped to a jump point, or simply rounded. Buttons, wheel and
 * drags work from the real pointer's place, which is read back first, so the engine's position and
 * the desktop's stay together. trackPhysicalCursor compares each reading with the last one and
 * with the engine's own latest move to tell the user's movements apart. setTargetBounds must
 * supply a non-empty rectangle before moves, presses, wheel turns or drags have any effect.
 */
#include "PointerControlEngine.h"

#include "engine/DebugLog.h"
#include "platform/X11PointerKeyboard.h"

#include <cmath>
#include <limits>

namespace
{
    // Half away from zero, as screen positions left of or above the primary
    // display are negative.
    int roundPixel (float value) noexcept
    {
        return (int) std::lround (value);
    }

    // A default rectangle is empty, which is how the engine represents having no target.
    bool isValid (juce::Rectangle<int> r) noexcept
    {
        return r.getWidth() > 0 && r.getHeight() > 0;
    }

    // Log names indexed by the same numbers as buttons and keys below, so the order of each pair
    // of arrays must match.
    const char* const buttonNames[] = { "left", "middle", "right" };
    const char* const keyNames[] = { "cursorUp", "cursorDown", "enter" };

    constexpr PointerKeyboard::Button buttons[] = { PointerKeyboard::Button::left, PointerKeyboard::Button::middle,
                                                    PointerKeyboard::Button::right };
    constexpr PointerKeyboard::Key keys[] = { PointerKeyboard::Key::cursorUp, PointerKeyboard::Key::cursorDown,
                                              PointerKeyboard::Key::enter };
}

namespace
{
    // Points at the newest living override, or is null when default-constructed engines are to use
    // the desktop.
    PointerControlEngine::ScopedDefaultInput* defaultInputOverride = nullptr;
}

// The earlier override is saved in the initialiser list, before the body replaces it; that saved
// link is what makes nesting work.
PointerControlEngine::ScopedDefaultInput::ScopedDefaultInput (PointerKeyboard& in, Clock c)
    : input (in), clock (std::move (c)), previous (defaultInputOverride)
{
    defaultInputOverride = this;
}

PointerControlEngine::ScopedDefaultInput::~ScopedDefaultInput()
{
    // Restoring the saved pointer is right only when overrides end in the reverse order of their
    // creation, as scoped objects do.
    defaultInputOverride = previous;
}

// ownInput is declared before input, so it already exists when input is bound to it. With an
// override in force no desktop object is made and ownInput stays null. The clock is copied but the
// input is only referenced, so an overriding input must outlive the engine even if the override
// itself ends sooner.
PointerControlEngine::PointerControlEngine()
    : ownInput (defaultInputOverride == nullptr ? std::make_unique<X11PointerKeyboard>() : nullptr),
      input (defaultInputOverride != nullptr ? defaultInputOverride->input : *ownInput),
      clock (defaultInputOverride != nullptr ? defaultInputOverride->clock
                                             : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
}

PointerControlEngine::PointerControlEngine (PointerKeyboard& in, Clock c)
    : input (in), clock (std::move (c))
{
}

// Defined here because the header only forward-declares PointerKeyboard, and deleting ownInput
// needs the complete type.
PointerControlEngine::~PointerControlEngine() = default;

bool PointerControlEngine::hasTarget() const noexcept
{
    return isValid (targetBounds);
}

//==============================================================================
void PointerControlEngine::setTargetBounds (juce::Rectangle<int> r)
{
    // A repeated call with the same rectangle leaves a running drag alone. For a new one the drag
    // ends first, while the old rectangle is still in place, so the clamping below starts from the
    // anchor that endDrag restores.
    if (r != targetBounds && dragging)
        endDrag();

    const auto wasValid = hasTarget();
    targetBounds = r;

    // An empty rectangle is stored all the same, so the next valid one takes the branch that
    // starts from the real pointer.
    if (! hasTarget())
        return;

    const auto left = r.getX(), top = r.getY(), right = r.getRight(), bottom = r.getBottom();

    // The editor moved or changed size: the position is only pulled inside the new edges, and the
    // pointer itself is not moved. With x from 100 to 500, a cursor at 620 becomes 500.
    if (wasValid)
    {
        cursorX = juce::jlimit (left, right, cursorX);
        cursorY = juce::jlimit (top, bottom, cursorY);
        virtualX = juce::jlimit ((float) left, (float) right, virtualX);
        virtualY = juce::jlimit ((float) top, (float) bottom, virtualY);
    }
    else
    {
        // The first editor after construction or a reset: start from the real pointer.
        syncFromPhysicalCursor();
        // The real pointer may be outside the editor, so the engine starts from the nearest edge.
        // Both lanes start there too, which lets the very first move look for points along a lane.
        cursorX = juce::jlimit (left, right, cursorX);
        cursorY = juce::jlimit (top, bottom, cursorY);
        virtualX = midiX = (float) cursorX;
        virtualY = midiY = (float) cursorY;
        hasMidiX = hasMidiY = true;
    }

    juce::Point<int> physical;

    // This reading becomes the baseline for trackPhysicalCursor, which then reports a user move
    // only once the pointer leaves it.
    if (input.getPointerPosition (physical))
    {
        lastPhysicalX = physical.x;
        lastPhysicalY = physical.y;
        hasLastPhysical = true;
    }
}

void PointerControlEngine::reset()
{
    // The drag must end before the buttons are released. If the controller also holds the left
    // button, endDrag leaves it pressed, and the loop below, with dragging now false, sends the
    // release.
    endDrag();

    // Releases are accepted without a target and buttons already up are skipped, so a second reset
    // sends no further button or key events.
    for (int b = 0; b < 3; ++b)
        setMouseButton (b, false);

    for (int k = 0; k < 3; ++k)
        setKey (k, false);

    showCursorUntilVisible();
    targetBounds = {};
    screenJumpPoints.clear();
    screenFreeZones.clear();
    lastAxis = noAxis;
    hasMidiX = hasMidiY = false;
}

void PointerControlEngine::setSnapWeights (float xWeight, float yWeight)
{
    // The floor keeps both distances in the cost: a weight of 0 or less would make one axis count
    // for nothing or reward distance.
    xSnapWeight = juce::jmax (xWeight, 0.001f);
    ySnapWeight = juce::jmax (yWeight, 0.001f);
}

// The tolerance, the points and the zones arrive on every tick. None of them
// re-snaps: a snap that moves no pointer would only shift the engine's idea
// of where the pointer stands, and the next move's lanes with it.
void PointerControlEngine::setTolerance (float pixels)
{
    laneTolerance = juce::jlimit (1.0f, 128.0f, pixels);
}

void PointerControlEngine::setJumpPoints (const juce::Array<juce::Point<float>>& localPoints, juce::Rectangle<int> localBounds)
{
    // Old points go before the checks, so a call without a target or with empty local bounds
    // leaves no points rather than stale ones.
    screenJumpPoints.clear();
    lastAxis = noAxis;

    if (! hasTarget() || localBounds.getWidth() <= 0 || localBounds.getHeight() <= 0)
        return;

    // Scale from local to screen size. A 400 pixel wide local area shown 800 wide at screen x 100
    // gives sx = 2, so a local x of 50 becomes 2 * 50 + 100 = 200.
    const auto sx = (float) targetBounds.getWidth() / (float) localBounds.getWidth();
    const auto sy = (float) targetBounds.getHeight() / (float) localBounds.getHeight();

    screenJumpPoints.ensureStorageAllocated (localPoints.size());

    for (auto p : localPoints)
        screenJumpPoints.add ({ sx * p.x + (float) targetBounds.getX(), sy * p.y + (float) targetBounds.getY() });

    // The lanes of the next moves go through where the pointer stands.
    midiX = (float) cursorX;
    midiY = (float) cursorY;
    hasMidiX = hasMidiY = true;
}

void PointerControlEngine::setFreeZones (const juce::Array<juce::Rectangle<float>>& localZones, juce::Rectangle<int> localBounds)
{
    screenFreeZones.clear();

    if (! hasTarget() || localBounds.getWidth() <= 0 || localBounds.getHeight() <= 0)
        return;

    const auto sx = (float) targetBounds.getWidth() / (float) localBounds.getWidth();
    const auto sy = (float) targetBounds.getHeight() / (float) localBounds.getHeight();

    for (auto z : localZones)
    {
        // Only zones with a positive size before and after scaling are kept, so the searches can
        // rely on a real area.
        const auto w = z.getWidth() * sx, h = z.getHeight() * sy;

        if (z.getWidth() > 0 && z.getHeight() > 0 && w > 0 && h > 0)
            screenFreeZones.add ({ sx * z.getX() + (float) targetBounds.getX(), sy * z.getY() + (float) targetBounds.getY(), w, h });
    }
}

//==============================================================================
void PointerControlEngine::setAbsoluteX (int value)    { setAbsolute (xAxis, value); }
void PointerControlEngine::setAbsoluteY (int value)    { setAbsolute (yAxis, value); }
void PointerControlEngine::moveRelativeX (int steps)   { moveRelative (xAxis, steps); }
void PointerControlEngine::moveRelativeY (int steps)   { moveRelative (yAxis, steps); }

// Maps 0..127 linearly onto the rectangle, and out-of-range values stop at the edges. With x = 100
// and width 1270, value 64 gives 1270 * 64 / 127 + 100 = 740. The value also becomes this axis's
// lane, which later moves along the other axis follow.
void PointerControlEngine::setAbsolute (Axis axis, int value)
{
    if (! hasTarget())
        return;

    showCursorUntilVisible();
    const auto t = juce::jlimit (0.0, 1.0, value / 127.0);

    if (axis == xAxis)
    {
        hasMidiX = true;
        lastAxis = xAxis;
        virtualX = midiX = (float) (targetBounds.getWidth() * t + targetBounds.getX());
    }
    else
    {
        hasMidiY = true;
        lastAxis = yAxis;
        virtualY = midiY = (float) (targetBounds.getHeight() * t + targetBounds.getY());
    }

    finishMove();
}

// Steps add up on the virtual position, not on the snapped cursor; otherwise small steps would be
// lost whenever the snap returns to the same point. At width 635 a step is 5 pixels, so with
// points 40 pixels apart on one lane, five steps (25 pixels) from the first reach the second.
void PointerControlEngine::moveRelative (Axis axis, int steps)
{
    if (! hasTarget() || steps == 0)
        return;

    showCursorUntilVisible();

    if (axis == xAxis)
    {
        const auto step = (float) (targetBounds.getWidth() / 127.0);
        virtualX = midiX = juce::jlimit ((float) targetBounds.getX(), (float) targetBounds.getRight(), virtualX + step * (float) steps);
        hasMidiX = true;
        lastAxis = xAxis;
    }
    else
    {
        const auto step = (float) (targetBounds.getHeight() / 127.0);
        virtualY = midiY = juce::jlimit ((float) targetBounds.getY(), (float) targetBounds.getBottom(), virtualY + step * (float) steps);
        hasMidiY = true;
        lastAxis = yAxis;
    }

    finishMove();
}

// Expects lastAxis and the virtual position to be set already. A free zone takes precedence over
// jump points; without either, just the moved axis follows the virtual position and the other
// keeps its pixel.
void PointerControlEngine::finishMove()
{
    const auto zone = findFreeZoneForMovement();

    if (zone >= 0)
    {
        moveWithinFreeZone (zone);
        return;
    }

    if (! screenJumpPoints.isEmpty())
        snapToJumpPoint();
    else if (lastAxis == xAxis)
        cursorX = roundPixel (virtualX);
    else
        cursorY = roundPixel (virtualY);

    applyCursorPosition();
}

//==============================================================================
int PointerControlEngine::findFreeZoneForMovement() const
{
    if (screenFreeZones.isEmpty())
        return -1;

    // The lane tolerance also decides how far outside a zone, along the moving axis, the pointer
    // is still held by it. With a tolerance of 10 and a left edge at 200, a virtual x of 193 is
    // caught at distance 7, while 189 is not.
    const auto margin = juce::jlimit (2.0f, 64.0f, laneTolerance);
    auto best = -1;
    auto bestDistance = std::numeric_limits<float>::max();
    auto bestArea = -1.0f;

    for (int i = 0; i < screenFreeZones.size(); ++i)
    {
        const auto& z = screenFreeZones.getReference (i);

        if (z.getWidth() <= 0 || z.getHeight() <= 0)
            continue;

        const auto left = z.getX(), top = z.getY(), right = z.getRight(), bottom = z.getBottom();
        auto distance = 0.0f;

        if (lastAxis == xAxis)
        {
            // Across the movement there is no margin: the lane itself has to run through the zone.
            const auto laneY = hasMidiY ? midiY : virtualY;

            if (! (top <= laneY && laneY <= bottom && left - margin <= virtualX && virtualX <= right + margin))
                continue;

            distance = virtualX < left ? left - virtualX : (virtualX > right ? virtualX - right : 0.0f);
        }
        else if (lastAxis == yAxis)
        {
            const auto laneX = hasMidiX ? midiX : virtualX;

            if (! (left <= laneX && laneX <= right && top - margin <= virtualY && virtualY <= bottom + margin))
                continue;

            distance = virtualY < top ? top - virtualY : (virtualY > bottom ? virtualY - bottom : 0.0f);
        }
        else if (! (left <= virtualX && virtualX <= right && top <= virtualY && virtualY <= bottom))
        {
            continue;
        }

        // The nearest zone wins. Inside overlapping zones the distances are both 0, so the larger
        // area decides.
        const auto area = z.getWidth() * z.getHeight();

        if (juce::approximatelyEqual (distance, bestDistance))
        {
            if (area > bestArea)
            {
                best = i;
                bestDistance = distance;
                bestArea = area;
            }
        }
        else if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
            bestArea = area;
        }
    }

    return best;
}

// Takes the moved axis from the virtual position and the other from its lane, then holds both
// within the zone's edges. The virtual position is left as it is, so it can run on past the edge
// while the pointer waits there.
juce::Point<float> PointerControlEngine::clampIntoFreeZone (int zoneIndex) const
{
    if (! juce::isPositiveAndBelow (zoneIndex, screenFreeZones.size()))
        return { virtualX, virtualY };

    const auto& z = screenFreeZones.getReference (zoneIndex);
    auto x = virtualX, y = virtualY;

    if (lastAxis == xAxis)
        y = hasMidiY ? midiY : virtualY;
    else if (lastAxis == yAxis)
        x = hasMidiX ? midiX : virtualX;

    return { juce::jlimit (z.getX(), z.getRight(), x), juce::jlimit (z.getY(), z.getBottom(), y) };
}

void PointerControlEngine::moveWithinFreeZone (int zoneIndex)
{
    const auto p = clampIntoFreeZone (zoneIndex);
    const auto b = targetBounds.toFloat();
    // A zone may reach beyond the editor, so the point is held inside the target as well before
    // rounding.
    cursorX = roundPixel (juce::jlimit (b.getX(), b.getRight(), p.x));
    cursorY = roundPixel (juce::jlimit (b.getY(), b.getBottom(), p.y));

    if (hasTarget())
        moveOwnPointer (cursorX, cursorY);
}

// Left and top edges count as inside, right and bottom do not, so a jump point exactly on a right
// or bottom edge can still be snapped to.
bool PointerControlEngine::isInsideFreeZone (juce::Point<float> p) const
{
    for (const auto& z : screenFreeZones)
        if (z.getX() <= p.x && p.x < z.getRight() && z.getY() <= p.y && p.y < z.getBottom())
            return true;

    return false;
}

// Looks for the point nearest along the moved axis among those within the tolerance of the lane.
// With lane y 100, tolerance 10 and virtual x 200, the point (205, 109) wins over (198, 112): the
// latter is closer in x but 12 pixels off the lane. Returns -1 when the lane holds no point.
int PointerControlEngine::findLanePoint() const
{
    const auto alongX = lastAxis == xAxis;
    // The lane is the other axis's last commanded position rather than where a snap put the
    // pointer, so repeated moves don't drift from row to row. setJumpPoints resets it to the
    // cursor.
    const auto lane = alongX ? (hasMidiY ? midiY : (float) cursorY)
                             : (hasMidiX ? midiX : (float) cursorX);
    const auto position = alongX ? virtualX : virtualY;

    auto best = -1;
    auto bestAlong = std::numeric_limits<float>::max();
    auto bestLane = std::numeric_limits<float>::max();

    for (int i = 0; i < screenJumpPoints.size(); ++i)
    {
        const auto p = screenJumpPoints.getUnchecked (i);

        if (isInsideFreeZone (p))
            continue;

        const auto laneDistance = std::abs ((alongX ? p.y : p.x) - lane);

        if (laneDistance > laneTolerance)
            continue;

        const auto along = std::abs ((alongX ? p.x : p.y) - position);

        // Two points equally far along the movement are decided by which lies closer to the lane.
        if (juce::approximatelyEqual (along, bestAlong))
        {
            if (laneDistance < bestLane)
            {
                best = i;
                bestAlong = along;
                bestLane = laneDistance;
            }
        }
        else if (along < bestAlong)
        {
            best = i;
            bestAlong = along;
            bestLane = laneDistance;
        }
    }

    return best;
}

// Squared distances are weighted per axis. With weights 1 for x and 0.2 for y, a point 20 pixels
// below costs 0.2 * 400 = 80 and beats one 10 pixels to the side, which costs 100. On equal costs
// the earlier point stays.
int PointerControlEngine::findWeightedPoint() const
{
    auto best = -1;
    auto bestCost = std::numeric_limits<float>::max();

    for (int i = 0; i < screenJumpPoints.size(); ++i)
    {
        const auto p = screenJumpPoints.getUnchecked (i);

        if (isInsideFreeZone (p))
            continue;

        const auto dx = p.x - virtualX, dy = p.y - virtualY;
        const auto cost = ySnapWeight * dy * dy + xSnapWeight * dx * dx;

        if (cost < bestCost)
        {
            best = i;
            bestCost = cost;
        }
    }

    return best;
}

// Sets only the integer cursor; the caller sends it to the pointer. The virtual position keeps its
// unsnapped value for the next relative step.
void PointerControlEngine::snapToJumpPoint()
{
    const auto zone = findFreeZoneForMovement();

    if (zone >= 0)
    {
        const auto p = clampIntoFreeZone (zone);
        cursorX = roundPixel (p.x);
        cursorY = roundPixel (p.y);
        return;
    }

    if (screenJumpPoints.isEmpty())
        return;

    auto best = lastAxis == noAxis ? -1 : findLanePoint();

    // An empty lane (or no axis) falls back to the weighted nearest point.
    if (best < 0)
        best = findWeightedPoint();

    if (best >= 0)
    {
        const auto p = screenJumpPoints.getUnchecked (best);
        cursorX = roundPixel (p.x);
        cursorY = roundPixel (p.y);
    }
    else
    {
        // Reached when every jump point lies inside a free zone, as both searches skip those.
        cursorX = roundPixel (virtualX);
        cursorY = roundPixel (virtualY);
    }
}

//==============================================================================
void PointerControlEngine::applyCursorPosition()
{
    if (hasTarget())
        moveOwnPointer (cursorX, cursorY);
}

void PointerControlEngine::moveOwnPointer (int x, int y)
{
    // Remembered so the next tick does not take this move for the user's.
    ownMovePending = true;
    ownMoveX = x;
    ownMoveY = y;
    input.setPointerPosition ({ x, y });
}

// Unlike adoptPhysicalCursor, this leaves an existing baseline alone. When the pointer can't be
// read, cursor and virtual position keep their last values.
void PointerControlEngine::syncFromPhysicalCursor()
{
    juce::Point<int> p;

    if (! input.getPointerPosition (p))
        return;

    cursorX = p.x;
    cursorY = p.y;
    virtualX = (float) p.x;
    virtualY = (float) p.y;

    if (! hasLastPhysical)
    {
        lastPhysicalX = p.x;
        lastPhysicalY = p.y;
        hasLastPhysical = true;
    }
}

// Makes the real pointer's place both the engine's position and the baseline. On a failed reading
// the caller still gets a usable position, the engine's own cursor, and false.
bool PointerControlEngine::adoptPhysicalCursor (juce::Point<int>& position)
{
    if (! input.getPointerPosition (position))
    {
        position = { cursorX, cursorY };
        return false;
    }

    cursorX = lastPhysicalX = position.x;
    cursorY = lastPhysicalY = position.y;
    virtualX = (float) position.x;
    virtualY = (float) position.y;
    hasLastPhysical = true;
    return true;
}

void PointerControlEngine::trackPhysicalCursor()
{
    juce::Point<int> p;

    if (! input.getPointerPosition (p))
        return;

    // The first reading has nothing to be compared with, so it only sets the baseline.
    if (! hasLastPhysical)
    {
        lastPhysicalX = p.x;
        lastPhysicalY = p.y;
        hasLastPhysical = true;
        return;
    }

    // The engine's own move has arrived. It is consumed once and becomes the baseline, so the
    // snapped pixel does not overwrite the finer virtual position.
    if (ownMovePending && p.x == ownMoveX && p.y == ownMoveY)
    {
        lastPhysicalX = p.x;
        lastPhysicalY = p.y;
        ownMovePending = false;
        return;
    }

    if (p.x == lastPhysicalX && p.y == lastPhysicalY)
        return;

    lastPhysicalX = p.x;
    lastPhysicalY = p.y;

    // During a drag, moveBy shifts the pointer without being recorded as an own move. The baseline
    // follows it, but the engine's position stays put.
    if (dragging)
        return;

    // The user moved the mouse: carry on from there, lanes and axis kept.
    showCursorUntilVisible();
    cursorX = p.x;
    cursorY = p.y;
    virtualX = (float) p.x;
    virtualY = (float) p.y;
}

void PointerControlEngine::showCursorUntilVisible()
{
    input.showPointer();
}

//==============================================================================
void PointerControlEngine::setMouseButton (int button, bool down)
{
    // A press needs a target but a release does not, so a button held when the editor goes away
    // can still be let go.
    if (! juce::isPositiveAndBelow (button, 3) || mouseButtonDown[button] == down || (down && ! hasTarget()))
        return;

    showCursorUntilVisible();
    juce::Point<int> at;
    // The click happens where the real pointer is, so the engine takes over that place before
    // pressing.
    adoptPhysicalCursor (at);

    // A drag holds the left button down itself: the system then sees neither
    // the controller's press nor its release, and the drag's end lets go
    // only of a button the controller does not hold.
    if (! (button == 0 && dragging))
        input.setButton (buttons[button], down);

    // Recorded even when a drag kept the event from the system. If the controller presses left
    // during a drag, endDrag sees the flag and leaves the button down, and the controller's later
    // release is then sent.
    mouseButtonDown[button] = down;
    debugLogAdvanced (juce::String ("[PointerControl] mouse button ") + (down ? "down" : "up")
                      + " | button=" + buttonNames[button]
                      + " | x=" + juce::String (at.x) + " | y=" + juce::String (at.y));
}

void PointerControlEngine::setKey (int key, bool down)
{
    // Keys need no target, unlike button presses; an unknown number or an unchanged state sends
    // nothing.
    if (! juce::isPositiveAndBelow (key, 3) || keyDown[key] == down)
        return;

    showCursorUntilVisible();
    input.setKey (keys[key], down);
    keyDown[key] = down;
    debugLogAdvanced (juce::String ("[PointerControl] keyboard key ") + (down ? "down" : "up") + " | key=" + keyNames[key]);
}

void PointerControlEngine::wheelAdjust (int amount)
{
    if (! hasTarget() || amount == 0)
        return;

    showCursorUntilVisible();
    juce::Point<int> at;
    adoptPhysicalCursor (at);
    debugLogAdvanced ("[PointerControl] wheelAdjust | delta=" + juce::String (amount)
                      + " | x=" + juce::String (at.x) + " | y=" + juce::String (at.y));
    input.turnWheel (amount);
}

void PointerControlEngine::dragAdjust (int amount)
{
    if (! hasTarget() || amount == 0)
        return;

    showCursorUntilVisible();
    debugLogAdvanced ("[PointerControl] dragAdjust | delta=" + juce::String (amount)
                      + " | currentX=" + juce::String (cursorX) + " | currentY=" + juce::String (cursorY));

    if (! dragging)
        beginDrag();

    // Each step restarts the delay that checkDragReturn measures.
    lastDragTimeMs = clock();
    // Screen y grows downwards, so an amount of 5 becomes -5 and moves the pointer up.
    input.moveBy (0, -amount);
}

void PointerControlEngine::beginDrag()
{
    // The anchor is the real pointer's place, or the last known cursor if it can't be read. The
    // pointer is put there before the press, so the button goes down on the anchor.
    syncFromPhysicalCursor();
    dragAnchorX = cursorX;
    dragAnchorY = cursorY;
    lastDragTimeMs = clock();
    moveOwnPointer (dragAnchorX, dragAnchorY);

    // A left button the controller already holds is not pressed twice.
    if (! mouseButtonDown[0])
        input.setButton (PointerKeyboard::Button::left, true);

    dragging = true;
    debugLogAdvanced ("[PointerControl] beginDrag | x=" + juce::String (dragAnchorX) + " | y=" + juce::String (dragAnchorY));
}

void PointerControlEngine::endDrag()
{
    if (! dragging)
        return;

    // The button is released before the pointer goes back; the other way round, the return would
    // itself be dragged and undo the adjustment.
    if (! mouseButtonDown[0])
        input.setButton (PointerKeyboard::Button::left, false);

    moveOwnPointer (dragAnchorX, dragAnchorY);
    cursorX = dragAnchorX;
    cursorY = dragAnchorY;
    virtualX = (float) dragAnchorX;
    virtualY = (float) dragAnchorY;
    dragging = false;
    showCursorUntilVisible();
    debugLogAdvanced ("[PointerControl] endDrag | x=" + juce::String (dragAnchorX) + " | y=" + juce::String (dragAnchorY));
}

// With a delay of 300 and the last step at 1000 ms, the first check at or after 1300 ms ends the
// drag. A delay of 0 ends it at the next check.
void PointerControlEngine::checkDragReturn (double delayMs)
{
    if (dragging && clock() - lastDragTimeMs >= delayMs)
        endDrag();
}
