/*
 * Draws the pointer map edit layer over a plugin view and turns mouse gestures into changes of the
 * selected tab's jump points and free zones. The points, zones and map files belong to the core;
 * this component reads them again at each paint or gesture and keeps just the state of the press
 * in progress and a copy of the two snap switches. A press records where it began, drags update a
 * preview, and the release commits the result to the core. The bottom bar's buttons save, copy or
 * delete the map through modal questions. Results go out through optional callbacks, some of which
 * may end this component's life, so the order of the last steps in those methods matters.
 */
#include "PointerEditOverlayContent.h"

#include "engine/PluginCore.h"
#include "engine/SettingsStore.h"
#include "platform/SideButtonSource.h"
#include "widgets/ButtonStyling.h"
#include "widgets/IconFont.h"
#include "widgets/UiServices.h"

namespace
{
    // Each of these texts serves twice: as the button's tooltip and as the status line sent when
    // the mouse enters the button.
    const juce::String saveTooltip { "Save current pointer map to the selected map" };
    const juce::String saveAsTooltip { "Save current pointer map as a new map file" };
    const juce::String deleteTooltip { "Delete the selected pointer map file" };

    // A part of the bar at x, clipped to the content's width.
    juce::Rectangle<int> barPart (int w, int x, int width, int y, int height)
    {
        // Both left edge and width are cut at w, so a part that does not fit shrinks to nothing
        // instead of getting a negative size. With w 160, a part at 152 that is 24 wide becomes 8
        // wide; with w 100 it sits at 100 with width 0. A bar of height 0 would give a height of
        // -6 or -4 here, which becomes 0.
        const auto left = juce::jmin (w, x);
        return { left, y, juce::jmax (0, juce::jmin (width, w - left)), juce::jmax (0, height) };
    }

    bool inZone (const juce::Rectangle<float>& zone, juce::Point<float> p)
    {
        // The left and top edges belong to the zone, the right and bottom edges do not. A point on
        // the border shared by two side-by-side zones is therefore in the right-hand one alone,
        // and a zone without width or height holds no point.
        return p.x >= zone.getX() && p.y >= zone.getY() && p.x < zone.getRight() && p.y < zone.getBottom();
    }

    bool inAnyZone (const juce::Array<juce::Rectangle<float>>& zones, juce::Point<float> p)
    {
        for (const auto& zone : zones)
            if (inZone (zone, p))
                return true;
        return false;
    }
}

//==============================================================================
PointerEditOverlayContent::OverlayActionButton::OverlayActionButton (const juce::String& name, const juce::String& glyphText,
                                                                     const juce::String& labelText, bool isDangerous)
    : juce::Button (name), glyph (glyphText), label (labelText), dangerous (isDangerous)
{
}

void PointerEditOverlayContent::OverlayActionButton::setActive (bool shouldBeActive)
{
    // paint() calls this on each pass, so an unchanged state must not ask for another repaint, or
    // painting would keep triggering itself.
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

juce::Colour PointerEditOverlayContent::OverlayActionButton::getBaseColour() const
{
    // The dangerous colour takes precedence: setActive() has no visible effect on such a button.
    return juce::Colour (dangerous ? 0xff6a2e2eu : (active ? 0xff2e7d32u : 0xff2a2a2au));
}

void PointerEditOverlayContent::OverlayActionButton::mouseEnter (const juce::MouseEvent& e)
{
    // The base class call keeps the button's own over state up to date, which paintButton()
    // receives as isMouseOver; the callback comes after it.
    juce::Button::mouseEnter (e);
    if (onHoverEnter)
        onHoverEnter();
}

void PointerEditOverlayContent::OverlayActionButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    if (onHoverExit)
        onHoverExit();
}

void PointerEditOverlayContent::OverlayActionButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto base = getBaseColour();
    // Pressed wins over hovered, since a pressed button is normally under the mouse as well.
    const auto fill = isButtonDown ? base.brighter (0.15f) : (isMouseOver ? base.brighter (0.08f) : base);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (base.brighter (0.25f).withAlpha (0.65f));
    // The half pixel inset keeps the one pixel stroke inside the bounds: on a 24 pixel wide button
    // the line's centre runs from 0.5 to 23.5. The jmax calls cover a button that barPart() has
    // cut down to nothing.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), 6.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (ButtonStyling::getIconFont (14.0f));
    const auto w = getWidth(), h = getHeight();

    // Without a label the glyph is centred over the whole button; the three buttons of this
    // overlay are all built that way.
    if (label.isEmpty())
    {
        g.drawText (IconFont::toFontText (glyph), getLocalBounds().translated (1, 1), juce::Justification::centred, false);
        return;
    }

    // The labelled layout is 8 pixels of margin, 18 for the glyph, the text, then 8 of margin. A
    // 100 pixel wide button gives the text 66 pixels, from 26 to 92; widths too small for this end
    // at 0.
    g.drawText (IconFont::toFontText (glyph), juce::Rectangle<int> (8, 0, juce::jmax (0, juce::jmin (18, w - 16)), h),
                juce::Justification::centredLeft, false);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (label, juce::Rectangle<int> (8 + 18, 0, juce::jmax (0, w - 16 - 18), h), juce::Justification::centredLeft, true);
}

//==============================================================================
PointerEditOverlayContent::PointerEditOverlayContent (PluginCore& c, SettingsStore& s)
    : core (c),
      settings (s),
      saveButton ("SaveGlobal", ButtonStyling::saveIconGlyph(), {}, false),
      saveAsButton ("SaveAsGlobal", ButtonStyling::saveAsIconGlyph(), {}, false),
      deleteButton ("DeleteMap", ButtonStyling::deleteIconGlyph(), {}, true)
{
    // The view underneath has to show through, so the component may not claim to be opaque. It
    // takes mouse clicks itself as well as through its buttons, and leaves the keyboard focus
    // where it is.
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // Read from the store once, here. Afterwards the members decide how points snap, and
    // setSnapX() and setSnapY() write both places so that they stay equal.
    snapX = settings.getPointerControlSnapXEnabled();
    snapY = settings.getPointerControlSnapYEnabled();

    const std::pair<OverlayActionButton*, juce::String> buttons[] = { { &saveButton, saveTooltip },
                                                                      { &saveAsButton, saveAsTooltip },
                                                                      { &deleteButton, deleteTooltip } };
    for (auto& [button, tooltip] : buttons)
    {
        addAndMakeVisible (*button);
        button->setTooltip (tooltip);
        button->setWantsKeyboardFocus (false);
        // The text is copied into the lambda because the array it comes from ends with the
        // constructor, while the callback lives as long as the button.
        button->onHoverEnter = [this, text = tooltip] { status (text); };
    }

    saveButton.onClick = [this] { onSaveMapClicked(); };
    saveAsButton.onClick = [this] { onSaveMapAsClicked(); };
    deleteButton.onClick = [this] { onDeleteMapClicked(); };
}

PointerEditOverlayContent::~PointerEditOverlayContent()
{
    // Stops the callbacks while the members that timerCallback() uses still exist.
    stopTimer();
}

//==============================================================================
void PointerEditOverlayContent::setSideButtonPolling (bool shouldPoll)
{
    if (! shouldPoll)
    {
        stopTimer();
        return;
    }

    // A second start request must not take a fresh reading: that could swallow a press made since
    // the last tick.
    if (isTimerRunning())
        return;

    // The current state is the starting point, so a side button already held when polling begins
    // does not count as a press. It has to be released and pressed again to toggle anything.
    const auto held = SideButtonSource::current().query();
    sideButton1WasDown = held.back;
    sideButton2WasDown = held.forward;
    startTimerHz (60);
}

void PointerEditOverlayContent::timerCallback()
{
    const auto held = SideButtonSource::current().query();

    // Acts on the change from up to down, so a button held for half a second, about 30 ticks,
    // toggles once and not 30 times.
    if (held.back && ! sideButton1WasDown)
    {
        setSnapY (! snapY);
        status (juce::String ("Snap Y ") + (snapY ? "enabled" : "disabled"));
        repaint();
    }

    if (held.forward && ! sideButton2WasDown)
    {
        setSnapX (! snapX);
        status (juce::String ("Snap X ") + (snapX ? "enabled" : "disabled"));
        repaint();
    }

    // Stored after both tests, since they compare this reading with the one of the previous tick.
    sideButton1WasDown = held.back;
    sideButton2WasDown = held.forward;
}

//==============================================================================
juce::Rectangle<int> PointerEditOverlayContent::getEditArea() const
{
    // Everything above the bottom bar. The title strip that paint() draws along the top is still
    // part of it, so zones can reach under the title.
    return { 0, 0, getWidth(), getBottomBar().getY() };
}

juce::Rectangle<int> PointerEditOverlayContent::getBottomBar() const
{
    // A component lower than barHeight is all bar, which leaves the edit area with height 0 rather
    // than a negative one.
    const auto b = juce::jmin (getHeight(), barHeight);
    return { 0, getHeight() - b, getWidth(), b };
}

juce::Rectangle<int> PointerEditOverlayContent::getSnapXToggleBounds() const
{
    const auto bar = getBottomBar();
    // The bar's parts use fixed x positions: the toggles cover 5 to 71 and 76 to 142, and the
    // buttons in layoutButtons() start at 152, 181 and 210. Changing one width or position means
    // checking its neighbours.
    return barPart (getWidth(), 5, 66, bar.getY() + 3, bar.getHeight() - 6);
}

juce::Rectangle<int> PointerEditOverlayContent::getSnapYToggleBounds() const
{
    const auto bar = getBottomBar();
    return barPart (getWidth(), 76, 66, bar.getY() + 3, bar.getHeight() - 6);
}

juce::Rectangle<int> PointerEditOverlayContent::getStatusReadoutBounds() const
{
    const auto bar = getBottomBar();
    // Right-aligned with 8 pixels of margin on each side. At width 600, v is 584 and the readout
    // runs from 362 to 592; below width 246 it becomes narrower than 230, and at 16 or less it is
    // empty.
    const auto v = juce::jmax (0, getWidth() - 16);
    const auto w = juce::jmin (230, v);
    return { 8 + v - w, bar.getY(), w, bar.getHeight() };
}

void PointerEditOverlayContent::layoutButtons()
{
    const auto bar = getBottomBar();
    const auto w = getWidth();
    saveButton.setBounds (barPart (w, 152, 24, bar.getY() + 2, bar.getHeight() - 4));
    saveAsButton.setBounds (barPart (w, 181, 24, bar.getY() + 2, bar.getHeight() - 4));
    deleteButton.setBounds (barPart (w, 210, 24, bar.getY() + 2, bar.getHeight() - 4));
}

void PointerEditOverlayContent::resized()
{
    layoutButtons();
}

//==============================================================================
int PointerEditOverlayContent::validSelectedTab() const
{
    // Turns an index outside the core's tabs into -1, so that callers need one test for "no tab"
    // before they pass the index back to the core.
    const auto tab = core.getSelectedTabIndex();
    return juce::isPositiveAndBelow (tab, core.getNumTabs()) ? tab : -1;
}

juce::Point<float> PointerEditOverlayContent::snapNewPointPosition (juce::Point<float> position) const
{
    const auto tab = validSelectedTab();
    if (tab < 0)
        return position;

    const auto& zones = core.getPointerFreeZones (tab);
    const auto& points = core.getPointerJumpPoints (tab);
    // A position inside a free zone is left exactly as it is, and with no saved points there is
    // nothing to align to.
    if (inAnyZone (zones, position) || points.isEmpty())
        return position;

    // The saved point closest along one axis, never one inside a zone.
    const auto closest = [&] (auto distanceOf) -> const juce::Point<float>*
    {
        const juce::Point<float>* best = nullptr;
        // Starting at snapDistance makes it the inclusive limit: the first point exactly that far
        // away still counts. After that a point must be strictly closer, so of two points 3 away
        // the earlier in the list wins.
        auto bestDistance = snapDistance;
        for (const auto& p : points)
        {
            if (inAnyZone (zones, p))
                continue;
            const auto d = distanceOf (p);
            if (d <= bestDistance && (best == nullptr || d < bestDistance))
            {
                best = &p;
                bestDistance = d;
            }
        }
        return best;
    };

    // Both searches measure from the unsnapped position, so one switch does not influence what the
    // other finds. With both on, the two coordinates may come from different points, giving a
    // place where no saved point lies.
    auto result = position;
    if (snapX)
        if (const auto* row = closest ([&] (juce::Point<float> p) { return std::abs (p.y - position.y); }))
            result.y = row->y;

    if (snapY)
        if (const auto* column = closest ([&] (juce::Point<float> p) { return std::abs (p.x - position.x); }))
            result.x = column->x;

    return result;
}

int PointerEditOverlayContent::findJumpPointNear (juce::Point<float> position, float radius) const
{
    const auto tab = validSelectedTab();
    if (tab < 0)
        return -1;

    const auto& points = core.getPointerJumpPoints (tab);
    // Returns the first point in list order within the radius, limit included, not the nearest
    // one. The index is good only until the list changes.
    for (int i = 0; i < points.size(); ++i)
        if (points.getReference (i).getDistanceFrom (position) <= radius)
            return i;
    return -1;
}

int PointerEditOverlayContent::findFreeZoneAt (juce::Point<float> position) const
{
    const auto tab = validSelectedTab();
    if (tab < 0)
        return -1;

    const auto& zones = core.getPointerFreeZones (tab);
    int best = -1;
    float bestArea = 0.0f;
    for (int i = 0; i < zones.size(); ++i)
    {
        const auto& zone = zones.getReference (i);
        if (! inZone (zone, position))
            continue;

        // Equal areas: the later, newer zone wins.
        const auto area = zone.getWidth() * zone.getHeight();
        // The smallest zone under the position wins, so a 20 x 20 zone (area 400) inside a 100 x
        // 100 one (area 10000) can still be picked, whichever was added first.
        if (best < 0 || area < bestArea || juce::approximatelyEqual (area, bestArea))
        {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

juce::Rectangle<float> PointerEditOverlayContent::getFreeZoneDragRect() const
{
    // The rectangle built from two corners is the same whichever way the drag went; it is then cut
    // to the edit area. With an edit area of 400 x 300, a drag from (50, 250) to (120, 340) gives
    // 70 x 50 at (50, 250).
    const auto spanned = juce::Rectangle<float> (dragStart, dragEnd);
    const auto edit = getEditArea().toFloat();
    const auto left = juce::jmax (spanned.getX(), edit.getX());
    const auto top = juce::jmax (spanned.getY(), edit.getY());
    const auto right = juce::jmin (spanned.getRight(), edit.getRight());
    const auto bottom = juce::jmin (spanned.getBottom(), edit.getBottom());

    // A drag wholly outside the edit area leaves crossed edges after the cut; it becomes an empty
    // rectangle instead of one with negative size.
    if (right < left || bottom < top)
        return {};
    return { left, top, right - left, bottom - top };
}

juce::String PointerEditOverlayContent::getStatusReadoutText() const
{
    const auto tab = validSelectedTab();
    const auto zones = tab >= 0 ? core.getPointerFreeZones (tab).size() : 0;
    // Without a valid tab the line still appears, with 0 zones and a tolerance of 30.0.
    const auto tolerance = tab >= 0 ? core.getTabPointerLaneTolerance (tab) : 30.0f;
    return "Free Zones: " + juce::String (zones) + "  |  Tol (CC" + juce::String (settings.getPointerControlToleranceCcNumber())
           + "): " + juce::String (tolerance, 1);
}

//==============================================================================
void PointerEditOverlayContent::drawSnapToggle (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text, bool on) const
{
    const auto area = bounds.toFloat();
    const auto outline = on ? juce::Colours::white : juce::Colour (0xffd3d3d3);

    g.setColour (juce::Colour (on ? 0xff3e6fb0u : 0xff2a2a2au));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (text, bounds, juce::Justification::centred, false);
}

void PointerEditOverlayContent::paint (juce::Graphics& g)
{
    // setBounds() does nothing for unchanged bounds, so laying out during a paint does not start
    // another one.
    layoutButtons();
    const auto tab = validSelectedTab();
    // The save button's active colour follows the core's state at each paint, so no other code has
    // to switch it when the tab or its map changes.
    saveButton.setActive (tab >= 0 && core.hasPointerMapForTab (tab));

    const auto w = getWidth(), h = getHeight();

    // The stored number is used as an alpha from 0 to 255 and held to at most 150, so the view
    // below stays visible; larger numbers darken more. The cast selects the 0 to 255 overload of
    // withAlpha() and not the one taking 0.0 to 1.0.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) juce::jlimit (0, 150, settings.getPointerControlOverlayTransparency())));

    const auto headerHeight = juce::jmin (h, 24);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (0, 0, w, headerHeight);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("Pointer Control Edit Mode", juce::Rectangle<int> (8, 0, juce::jmax (0, w - 16), headerHeight),
                juce::Justification::centred, true);

    const auto zoneColour = settings.getPointerControlFreeZoneColour();
    // The chosen colour's own alpha scales each use of it: at 0.5 a zone is filled with 0.065 and
    // outlined with 0.5, while the drag rectangle is filled with 0.165.
    const auto zoneAlpha = zoneColour.getFloatAlpha();

    if (tab >= 0)
    {
        for (const auto& zone : core.getPointerFreeZones (tab))
        {
            if (zone.getWidth() <= 0.0f || zone.getHeight() <= 0.0f)
                continue;
            g.setColour (zoneColour.withAlpha (zoneAlpha * 0.13f));
            g.fillRect (zone);
            g.setColour (zoneColour.withAlpha (zoneAlpha));
            g.drawRect (zone, 2.0f);
        }
    }

    if (showDragRect)
    {
        const auto drag = getFreeZoneDragRect();
        if (! drag.isEmpty())
        {
            g.setColour (zoneColour.withAlpha (zoneAlpha * 0.33f));
            g.fillRect (drag);
            g.setColour (zoneColour.brighter (0.12f).withAlpha (zoneAlpha));
            g.drawRect (drag, 2.0f);
        }
    }

    // The size tests matter because the limits below run up to w - 1 and h - 1, which would lie
    // under 0 for an empty component.
    if (settings.getPointerControlShowCrosshair() && mouseInside && w > 0 && h > 0)
    {
        // While a point is being placed the lines follow the snapped preview, so they show where
        // the point will land. A drag can leave the component, so they are held at its edge: x 400
        // at width 400 draws at 399.
        const auto at = placingPoint ? previewPosition : mousePosition;
        const auto x = juce::jlimit (0, w - 1, juce::roundToInt (at.x));
        const auto y = juce::jlimit (0, h - 1, juce::roundToInt (at.y));
        g.setColour (settings.getPointerControlCrosshairColour());
        g.fillRect (0, y, w, 1);
        g.fillRect (x, 0, 1, h);
    }

    const auto s = (float) settings.getPointerControlPointSize();
    if (tab >= 0)
    {
        g.setColour (settings.getPointerControlPointColour());
        for (const auto& p : core.getPointerJumpPoints (tab))
            g.fillRect (p.x - s / 2.0f, p.y - s / 2.0f, s, s);
    }

    if (placingPoint)
    {
        // One pixel more on each side than a saved point, so the preview still shows around one it
        // covers. With size 6 at (100, 50) a saved point spans 97 to 103 across and the preview 96
        // to 104.
        const auto side = s + 2.0f;
        g.setColour (settings.getPointerControlPreviewColour().withAlpha (0.9f));
        g.fillRect (previewPosition.x - side / 2.0f, previewPosition.y - side / 2.0f, side, side);
    }

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (getBottomBar());

    drawSnapToggle (g, getSnapXToggleBounds(), "Snap X", snapX);
    drawSnapToggle (g, getSnapYToggleBounds(), "Snap Y", snapY);

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (juce::Font (12.0f));
    g.drawText (getStatusReadoutText(), getStatusReadoutBounds(), juce::Justification::centredRight, true);
}

//==============================================================================
void PointerEditOverlayContent::status (const juce::String& text) const
{
    if (onStatus)
        onStatus (text);
}

juce::String PointerEditOverlayContent::selectedMapName (int tab) const
{
    // The trimmed name, with a general phrase in its place when the core gives none, so that
    // questions and messages read properly.
    const auto name = core.getSelectedPointerMapName (tab).trim();
    return name.isNotEmpty() ? name : juce::String ("selected pointer map");
}

bool PointerEditOverlayContent::confirmForSelectedMap (int tab, const juce::String& name, const juce::String& title,
                                                       const juce::String& text, const juce::String& after,
                                                       const juce::StringArray& buttons)
{
    const auto path = core.getSelectedPointerMapRelativePath (tab).trim();

    UiServices::Question question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = title;
    question.text = text + "\n\nMap: " + name + (path.isNotEmpty() ? "\nFile: " + path : juce::String()) + after;
    question.buttons = buttons;
    question.parent = getDialogParent ? getDialogParent() : nullptr;
    // Result 1 means yes, and callers list the confirming button first. No member is used after
    // the question returns, because the component may be gone by then; callers must check for that
    // before going on.
    return UiServices::prompts().ask (question) == 1;
}

void PointerEditOverlayContent::finishMapAction (const juce::String& text, bool filesChanged, const std::function<void()>& whenChanged)
{
    // The callback may delete this component, so the status goes out first and the repaint follows
    // only if the component still exists. Callers do nothing after this method for the same
    // reason.
    SafePointer<PointerEditOverlayContent> safeThis (this);
    status (text);
    if (filesChanged && whenChanged)
        whenChanged();
    if (safeThis != nullptr)
        repaint();
}

void PointerEditOverlayContent::finishMapSave (int tab, const juce::Result& saved, const juce::String& savedText,
                                               const juce::String& failedText)
{
    // The name is read after the save, so the message shows the map the core has selected by then.
    // A failed save reports the error and does not run the callback.
    finishMapAction (saved.wasOk() ? savedText + core.getSelectedPointerMapName (tab) : failedText + saved.getErrorMessage(),
                     saved.wasOk(), onMapFilesChanged);
}

void PointerEditOverlayContent::setPressActive (bool active)
{
    if (onPressActiveChanged)
        onPressActiveChanged (active);
}

void PointerEditOverlayContent::setSnapX (bool enabled)
{
    // Changes the copy used for snapping and the stored setting together; the caller repaints.
    snapX = enabled;
    settings.setPointerControlSnapXEnabled (enabled);
}

void PointerEditOverlayContent::setSnapY (bool enabled)
{
    snapY = enabled;
    settings.setPointerControlSnapYEnabled (enabled);
}

void PointerEditOverlayContent::resetPressState()
{
    // Drops a press without committing anything, for a release that finds no valid tab.
    placingPoint = false;
    pressedPointIndex = -1;
    rightDragActive = false;
    showDragRect = false;
    clickRemovesZone = false;
    zoneUnderPress = -1;
}

void PointerEditOverlayContent::mouseMove (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    mouseInside = true;
    const auto at = e.position.toInt();

    if (getSnapXToggleBounds().contains (at))
    {
        // The hint is sent once on entering a toggle, not at each move over it; elsewhere the
        // position is sent on every move. The other toggle's flag is cleared here because the
        // mouse can go straight from one to the other.
        if (! hoveringSnapX)
            status ("Snap X: align new points to the X positions of nearby saved points");
        hoveringSnapX = true;
        hoveringSnapY = false;
    }
    else if (getSnapYToggleBounds().contains (at))
    {
        if (! hoveringSnapY)
            status ("Snap Y: align new points to the Y positions of nearby saved points");
        hoveringSnapY = true;
        hoveringSnapX = false;
    }
    else
    {
        hoveringSnapX = hoveringSnapY = false;
        status ("Position: X=" + juce::String (juce::roundToInt (e.position.x)) + " Y=" + juce::String (juce::roundToInt (e.position.y)));
    }

    repaint();
}

void PointerEditOverlayContent::mouseExit (const juce::MouseEvent&)
{
    // This also runs when the mouse moves onto one of the bar's buttons, which hides the crosshair
    // there. Clearing the hover flags lets the toggle hints be sent again on return.
    mouseInside = false;
    hoveringSnapX = hoveringSnapY = false;
    repaint();
}

void PointerEditOverlayContent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! getLocalBounds().toFloat().contains (e.position))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Vertical movement counts first and horizontal movement stands in when there is none.
    // Whatever its size, an event moves one map: a negative delta gives 1, a positive one -1.
    const auto delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (delta != 0.0f && onCycleMap)
        onCycleMap (delta < 0.0f ? 1 : -1);
}

void PointerEditOverlayContent::mouseDown (const juce::MouseEvent& e)
{
    // The callback is copied before it is called, so the function stays alive while it runs even
    // if it deletes this component.
    if (e.mods.isMiddleButtonDown())
    {
        // The view may take the overlay away: nothing after this.
        if (auto exit = onExitEditMode)
            exit();
        return;
    }

    const auto at = e.position.toInt();
    // The toggles lie inside the bottom bar, so they have to be tested before the bar swallows the
    // press.
    if (getSnapXToggleBounds().contains (at))
    {
        setSnapX (! snapX);
        repaint();
        return;
    }

    if (getSnapYToggleBounds().contains (at))
    {
        setSnapY (! snapY);
        repaint();
        return;
    }

    if (getBottomBar().contains (at))
        return;

    // The preview starts at the raw position and is snapped from the first drag on. The release
    // snaps again for itself, so a click without a drag is aligned too.
    mousePosition = previewPosition = e.position;
    mouseInside = true;
    placingPoint = false;
    pressedPointIndex = -1;

    if (e.mods.isRightButtonDown())
    {
        setPressActive (true);
        rightDragActive = showDragRect = true;
        clickRemovesZone = false;
        dragStart = dragEnd = e.position;
        // Remembers the zone now, because the release removes the one that was under the press.
        zoneUnderPress = findFreeZoneAt (e.position);

        if (zoneUnderPress < 0)
        {
            status ("Right-drag to add a pointer free zone");
        }
        else
        {
            clickRemovesZone = true;
            status ("Right-click release clears this free zone. Drag to add another zone.");
        }
    }
    else if (e.mods.isLeftButtonDown())
    {
        setPressActive (true);
        // Remembers a point under the press, or -1, so that the release can tell removing it from
        // adding a new one.
        pressedPointIndex = findJumpPointNear (e.position, pointHitRadius);
        placingPoint = true;
    }
    else
    {
        return;
    }

    repaint();
}

void PointerEditOverlayContent::mouseDrag (const juce::MouseEvent& e)
{
    if (rightDragActive)
    {
        dragEnd = mousePosition = e.position;
        mouseInside = true;
        // Once the drag has gone further than clickMovement the removal is off for the whole
        // press; coming back to the start does not bring it back.
        if (dragStart.getDistanceFrom (dragEnd) > clickMovement)
            clickRemovesZone = false;

        const auto drag = getFreeZoneDragRect();
        status ("Free Zone: " + juce::String (juce::roundToInt (drag.getWidth())) + " x "
                + juce::String (juce::roundToInt (drag.getHeight())));
        repaint();
    }
    else if (placingPoint)
    {
        previewPosition = snapNewPointPosition (e.position);
        mousePosition = e.position;
        mouseInside = true;
        status ("Position: X=" + juce::String (juce::roundToInt (previewPosition.x)) + " Y="
                + juce::String (juce::roundToInt (previewPosition.y)));
        repaint();
    }
}

void PointerEditOverlayContent::mouseUp (const juce::MouseEvent& e)
{
    // Sent on each release, even after a press on a toggle or the bar that announced no start, so
    // the listener must accept false without a preceding true.
    setPressActive (false);
    const auto tab = validSelectedTab();

    if (tab < 0)
    {
        resetPressState();
        repaint();
        return;
    }

    if (! rightDragActive)
    {
        if (placingPoint)
        {
            // This is a copy, edited and then handed back whole. The searches below still read the
            // core's unchanged list, so their indices match it.
            auto points = core.getPointerJumpPoints (tab);
            const auto snapped = snapNewPointPosition (e.position);

            // Press and release on one point takes it away.
            if (juce::isPositiveAndBelow (pressedPointIndex, points.size())
                && findJumpPointNear (e.position, pointHitRadius) == pressedPointIndex)
                points.remove (pressedPointIndex);
            else
                points.add (snapped);

            core.setPointerJumpPoints (tab, points);
        }

        placingPoint = false;
        pressedPointIndex = -1;
        repaint();
        return;
    }

    // The last drag position counts, not the release's.
    const auto moved = dragStart.getDistanceFrom (dragEnd);
    if (clickRemovesZone && moved <= clickMovement && zoneUnderPress >= 0)
    {
        status (core.removePointerFreeZone (tab, zoneUnderPress) ? "Pointer free zone removed" : "No pointer free zone removed");
    }
    else
    {
        const auto drag = getFreeZoneDragRect();
        // Both sides are measured after the cut to the edit area, so a long drag that is mostly
        // outside it can still be too small.
        if (drag.getWidth() >= minZoneSize && drag.getHeight() >= minZoneSize)
        {
            core.addPointerFreeZone (tab, drag);
            status ("Pointer free zone added");
        }
        else
        {
            status ("Pointer free zone needs a larger drag area");
        }
    }

    rightDragActive = showDragRect = clickRemovesZone = false;
    zoneUnderPress = -1;
    repaint();
}

//==============================================================================
// Each dialog runs a modal loop in which the view may take the overlay away:
// after every one the content is looked for again before it is touched.
void PointerEditOverlayContent::onSaveMapClicked()
{
    const auto tab = validSelectedTab();
    if (tab < 0)
        return;

    SafePointer<PointerEditOverlayContent> safeThis (this);

    // A question is asked only if the tab already has a map that the save would replace; otherwise
    // the save runs at once.
    if (core.hasPointerMapForTab (tab))
    {
        const auto confirmed = confirmForSelectedMap (tab, selectedMapName (tab), "Overwrite Pointer Map",
                                                      "Overwrite this pointer map file?", {}, { "Overwrite", "Cancel" });

        if (safeThis == nullptr)
            return;

        // The tab may have changed while the question was open.
        if (confirmed && validSelectedTab() != tab)
            return;

        // Cancelling is reported even if the tab has changed meanwhile, while a confirmed save for
        // a tab no longer selected ends without a message.
        if (! confirmed)
        {
            finishMapAction ("Pointer map save cancelled", false, onMapFilesChanged);
            return;
        }

        finishMapSave (tab, core.savePointerMap (tab, {}), "Pointer map saved: ", "Failed to save pointer map: ");
        return;
    }

    finishMapSave (tab, core.savePointerMap (tab, {}), "New pointer map saved: ", "Failed to save new pointer map: ");
}

void PointerEditOverlayContent::onSaveMapAsClicked()
{
    const auto tab = validSelectedTab();
    if (tab < 0)
        return;

    SafePointer<PointerEditOverlayContent> safeThis (this);
    auto proposed = core.getSelectedPointerMapName (tab).trim();
    if (proposed.isEmpty())
        proposed = "New Pointer Map";

    juce::String name;
    bool overwrite = false;

    // Repeats until the user cancels, enters a name not yet in use or agrees to overwrite. An
    // empty name brings the default back as the proposal.
    for (;;)
    {
        UiServices::TextQuestion question;
        question.icon = juce::MessageBoxIconType::QuestionIcon;
        question.title = "Save New Pointer Map";
        question.text = "Enter a filename for the new external pointer map.\n\nExample: MySynth - Original Skin\n\n"
                        "The file will be saved in the PointerMaps folder.";
        question.buttons = { "Save", "Cancel" };
        question.fieldName = "mapFileName";
        question.fieldLabel = "Filename:";
        question.initialText = proposed;
        const auto answer = UiServices::prompts().askText (question);

        if (safeThis == nullptr)
            return;

        if (answer.result != 1)
        {
            status ("New pointer map save cancelled");
            repaint();
            return;
        }

        name = answer.text.trim();
        if (name.isEmpty())
        {
            status ("Pointer map filename cannot be empty");
            proposed = "New Pointer Map";
            continue;
        }

        // overwrite becomes true only through the user's consent to this very name, and it is
        // passed on to the save.
        if (! PluginCore::pointerMapFileExists (name))
        {
            overwrite = false;
            break;
        }

        UiServices::Question existing;
        existing.icon = juce::MessageBoxIconType::WarningIcon;
        existing.title = "Overwrite Existing Pointer Map";
        existing.text = "A pointer map file with this name already exists:\n\n" + name + "\n\nOverwrite the existing file?";
        existing.buttons = { "Overwrite", "Choose Another Name" };
        existing.parent = getDialogParent ? getDialogParent() : nullptr;
        const auto confirmed = UiServices::prompts().ask (existing) == 1;

        if (safeThis == nullptr)
            return;

        if (confirmed)
        {
            overwrite = true;
            break;
        }
        // Refusing the overwrite offers the same name again, ready to be altered.
        proposed = name;
    }

    // The tab may have gone while the questions were open.
    if (validSelectedTab() != tab)
        return;

    finishMapSave (tab, core.savePointerMapAs (tab, name, overwrite),
                   overwrite ? "Pointer map overwritten: " : "New pointer map saved: ", "Failed to save new pointer map: ");
}

void PointerEditOverlayContent::onDeleteMapClicked()
{
    const auto tab = validSelectedTab();
    if (tab < 0)
        return;

    SafePointer<PointerEditOverlayContent> safeThis (this);
    // Read before the question and the deletion, as the fallback for the final message if the core
    // reports no deleted name.
    const auto name = selectedMapName (tab);
    const auto confirmed = confirmForSelectedMap (tab, name, "Delete Pointer Map", "Delete this pointer map file?",
                                                  "\n\nThis permanently deletes the map XML file from the PointerMaps folder.",
                                                  { "Delete Map", "Cancel" });

    // Unlike the save methods, cancelling here sends no status.
    if (safeThis == nullptr || ! confirmed)
        return;

    if (validSelectedTab() != tab)
        return;

    juce::String deletedName;
    const auto deleted = core.deleteSelectedPointerMap (tab, &deletedName);
    // Uses onMapDeleted where the saves use onMapFilesChanged, and runs it only if a file was
    // really deleted.
    finishMapAction (deleted ? "Pointer map deleted: " + (deletedName.isNotEmpty() ? deletedName : name)
                             : juce::String ("No selected pointer map file was deleted"),
                     deleted, onMapDeleted);
}
