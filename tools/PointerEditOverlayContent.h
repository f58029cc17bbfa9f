#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginCore;
class SettingsStore;

// The editing surface of Pointer Edit Mode, in the hosted editor's own
// coordinates (its top-left corner on the editor's), with a bar below the
// editor. Left button: place and remove jump points; right button: draw and
// remove free zones; wheel: the plug-in's next or previous map; middle
// button: leave the mode. Edits go straight to the selected tab in the
// engine; files change only through the bar's three buttons. Message thread.
class PointerEditOverlayContent : public juce::Component,
                                  private juce::Timer
{
public:
    static constexpr int barHeight = 26;
    static constexpr float pointHitRadius = 6.0f;
    static constexpr float snapDistance = 14.0f;
    static constexpr float clickMovement = 4.0f;
    static constexpr float minZoneSize = 8.0f;

    // A flat rounded icon button of the bar.
    class OverlayActionButton : public juce::Button
    {
    public:
        OverlayActionButton (const juce::String& name, const juce::String& glyph, const juce::String& label, bool dangerous);

        std::function<void()> onHoverEnter, onHoverExit;

        void setActive (bool shouldBeActive);
        bool isActive() const noexcept      { return active; }
        bool isDangerous() const noexcept   { return dangerous; }
        const juce::String& getGlyph() const noexcept   { return glyph; }

        // The fill before brightening: red when dangerous, green when active.
        juce::Colour getBaseColour() const;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    private:
        juce::String glyph, label;
        bool dangerous = false, active = false;
    };

    PointerEditOverlayContent (PluginCore& core, SettingsStore& settings);
    ~PointerEditOverlayContent() override;

    // What the view that shows the overlay does for it. Each may be empty.
    std::function<void (const juce::String&)> onStatus;         // the view's transient status text
    std::function<juce::Component*()> getDialogParent;
    std::function<void()> onExitEditMode;
    std::function<void (int direction)> onCycleMap;             // +1 next map, -1 previous
    std::function<void()> onMapFilesChanged;                   // the map selector is rebuilt
    std::function<void()> onMapDeleted;                        // ... and the view repainted
    std::function<void (bool)> onPressActiveChanged;           // a press in the edit area held or let go

    // The side buttons are read only while the overlay is on screen; on
    // showing, their held states are taken first so a held button does not
    // toggle.
    void setSideButtonPolling (bool shouldPoll);
    bool isPollingSideButtons() const   { return isTimerRunning(); }
    void pollSideButtons()              { timerCallback(); }

    // Geometry of the bar's parts for the current size.
    juce::Rectangle<int> getEditArea() const;
    juce::Rectangle<int> getBottomBar() const;
    juce::Rectangle<int> getSnapXToggleBounds() const;
    juce::Rectangle<int> getSnapYToggleBounds() const;
    juce::Rectangle<int> getStatusReadoutBounds() const;

    OverlayActionButton& getSaveButton() noexcept     { return saveButton; }
    OverlayActionButton& getSaveAsButton() noexcept   { return saveAsButton; }
    OverlayActionButton& getDeleteButton() noexcept   { return deleteButton; }

    bool isSnapXEnabled() const noexcept   { return snapX; }
    bool isSnapYEnabled() const noexcept   { return snapY; }

    // The selected tab's marks as the overlay reads them.
    juce::Point<float> snapNewPointPosition (juce::Point<float> position) const;
    int findJumpPointNear (juce::Point<float> position, float radius) const;
    int findFreeZoneAt (juce::Point<float> position) const;
    juce::Rectangle<float> getFreeZoneDragRect() const;
    juce::String getStatusReadoutText() const;

    void onSaveMapClicked();
    void onSaveMapAsClicked();
    void onDeleteMapClicked();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void timerCallback() override;

    int validSelectedTab() const; // -1 when the selection is no tab
    void layoutButtons();
    void drawSnapToggle (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& text, bool on) const;
    void status (const juce::String& text) const;
    // The selected map's name as the questions show it.
    juce::String selectedMapName (int tab) const;
    // Save's and Delete's warning: the text, the map's name and file, then
    // what follows; whether the first button was chosen. It runs a modal loop.
    bool confirmForSelectedMap (int tab, const juce::String& name, const juce::String& title, const juce::String& text,
                                const juce::String& after, const juce::StringArray& buttons);
    // A map button's last step: the status line, then (when the files
    // changed) the owner's callback, which may take the overlay away.
    void finishMapAction (const juce::String& text, bool filesChanged, const std::function<void()>& whenChanged);
    // A save's: the saved text with the map's name, or the failed text with the reason.
    void finishMapSave (int tab, const juce::Result& saved, const juce::String& savedText, const juce::String& failedText);
    void setPressActive (bool active);
    void setSnapX (bool enabled);
    void setSnapY (bool enabled);
    void resetPressState();

    PluginCore& core;
    SettingsStore& settings;

    OverlayActionButton saveButton, saveAsButton, deleteButton;

    juce::Point<float> mousePosition, previewPosition;
    bool mouseInside = false;
    bool placingPoint = false;
    int pressedPointIndex = -1;
    bool rightDragActive = false;
    bool showDragRect = false;
    bool clickRemovesZone = false;
    int zoneUnderPress = -1;
    juce::Point<float> dragStart, dragEnd;
    bool snapX = false, snapY = false;
    bool hoveringSnapX = false, hoveringSnapY = false;
    bool sideButton1WasDown = false, sideButton2WasDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PointerEditOverlayContent)
};
