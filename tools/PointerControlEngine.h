#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

class PointerKeyboard;

// Turns pointer-control actions into real input over the hosted plug-in's
// editor: keeps an unsnapped virtual position that MIDI controllers drive,
// snaps the pointer to the tab's jump points along horizontal and vertical
// lanes (or lets it follow freely inside free zones), presses mouse buttons
// and keys, turns the wheel and makes vertical drags that return to where
// they began. A plain member of the main view; message thread only.
//
// Positions are the framework's screen pixels; jump points and free zones
// arrive in the editor's local coordinates and are converted on entry.
class PointerControlEngine
{
public:
    // Milliseconds from a high-resolution counter.
    using Clock = std::function<double()>;

    // Drives the desktop's own pointer and keyboard, timed by the framework's counter.
    PointerControlEngine();

    // Drives the given pointer and keyboard (which must outlive the engine).
    PointerControlEngine (PointerKeyboard& input, Clock clock);

    // While one lives, engines made by the default constructor (the main
    // view's) drive the given pointer and keyboard with the given clock
    // instead of the desktop's. Message thread; overrides nest.
    class ScopedDefaultInput
    {
    public:
        ScopedDefaultInput (PointerKeyboard& input, Clock clock);
        ~ScopedDefaultInput();

    private:
        friend class PointerControlEngine;
        PointerKeyboard& input;
        Clock clock;
        ScopedDefaultInput* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedDefaultInput)
    };

    ~PointerControlEngine();

    // The editor's screen rectangle; a change ends a drag, the first valid
    // one starts from where the real pointer is.
    void setTargetBounds (juce::Rectangle<int> screenBounds);

    // Ends a drag, releases every held button and key, and forgets the
    // rectangle, the points, the zones and the lanes.
    void reset();

    // Weights of the squared X and Y distances in the nearest-point search;
    // each kept at 0.001 or more.
    void setSnapWeights (float xWeight, float yWeight);

    // The lane tolerance in pixels, kept within 1..128.
    void setTolerance (float pixels);

    // The tab's jump points and free zones in the editor's local
    // coordinates, with the editor's local bounds. Neither moves the pointer.
    void setJumpPoints (const juce::Array<juce::Point<float>>& localPoints, juce::Rectangle<int> localBounds);
    void setFreeZones (const juce::Array<juce::Rectangle<float>>& localZones, juce::Rectangle<int> localBounds);

    // A controller value 0..127 across the editor, both edges included.
    void setAbsoluteX (int value);
    void setAbsoluteY (int value);

    // Signed steps of 1/127 of the editor's extent.
    void moveRelativeX (int steps);
    void moveRelativeY (int steps);

    // Button 0 left, 1 middle, 2 right; key 0 cursor up, 1 cursor down,
    // 2 Enter. Each is pressed once while held; other numbers are ignored.
    void setMouseButton (int button, bool down);
    void setKey (int key, bool down);

    // Wheel notches at the real pointer; positive turns away from the user.
    void wheelAdjust (int amount);

    // Holds the left button down (from the first step on) and moves the
    // pointer up by amount pixels.
    void dragAdjust (int amount);

    // Lets the drag go and puts the pointer back where it began.
    void endDrag();

    // Ends a drag when no step came for at least the delay.
    void checkDragReturn (double delayMs);

    // Once per timer tick: takes over where the user moved the real pointer.
    void trackPhysicalCursor();

    float getXSnapWeight() const noexcept                   { return xSnapWeight; }
    float getYSnapWeight() const noexcept                   { return ySnapWeight; }
    float getLaneTolerance() const noexcept                 { return laneTolerance; }
    juce::Point<float> getVirtualPosition() const noexcept  { return { virtualX, virtualY }; }
    juce::Point<int> getCursorPosition() const noexcept     { return { cursorX, cursorY }; }
    bool isDragging() const noexcept                        { return dragging; }

private:
    enum Axis { noAxis = 0, xAxis = 1, yAxis = 2 };

    void setAbsolute (Axis axis, int value);
    void moveRelative (Axis axis, int steps);
    void finishMove();
    int findFreeZoneForMovement() const;
    juce::Point<float> clampIntoFreeZone (int zoneIndex) const;
    void moveWithinFreeZone (int zoneIndex);
    void snapToJumpPoint();
    int findLanePoint() const;
    int findWeightedPoint() const;
    bool isInsideFreeZone (juce::Point<float> point) const;
    void beginDrag();
    void syncFromPhysicalCursor();
    bool adoptPhysicalCursor (juce::Point<int>& position);
    void applyCursorPosition();
    void moveOwnPointer (int x, int y);
    void showCursorUntilVisible();
    bool hasTarget() const noexcept;

    std::unique_ptr<PointerKeyboard> ownInput;
    PointerKeyboard& input;
    Clock clock;

    juce::Rectangle<int> targetBounds;
    juce::Array<juce::Point<float>> screenJumpPoints;
    juce::Array<juce::Rectangle<float>> screenFreeZones;
    float virtualX = 0, virtualY = 0;
    int cursorX = 0, cursorY = 0;
    float xSnapWeight = 1.0f, ySnapWeight = 0.2f;
    float midiX = 0, midiY = 0;
    bool hasMidiX = false, hasMidiY = false;
    float laneTolerance = 10.0f;
    int lastAxis = noAxis;
    bool dragging = false;
    int dragAnchorX = 0, dragAnchorY = 0;
    double lastDragTimeMs = 0;
    bool mouseButtonDown[3] {};
    bool keyDown[3] {};
    bool ownMovePending = false;
    int ownMoveX = 0, ownMoveY = 0;
    int lastPhysicalX = 0, lastPhysicalY = 0;
    bool hasLastPhysical = false;

    JUCE_DECLARE_NON_COPYABLE (PointerControlEngine)
};
