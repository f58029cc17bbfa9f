// Pointer control in the real program: the map is drawn on the edit-mode
// overlay with the mouse and saved there, controllers from the test MIDI
// input move the real pointer onto its points and click the synth's Level
// slider, and the next start selects the map again.

#include "ProgramScenario.h"
#include "engine/PointerMapStore.h"
#include "support/ScopedCompositor.h"

#include <X11/Xlib.h>

#include <algorithm>

using namespace ProgramScenario;

namespace
{
    // The test synth's editor is 600 x 400; its Level slider's thumb travels
    // over x 50..550 at y 60, so a click at x = 50 + 500 v sets Level to v.
    const juce::Point<int> highLevelPoint { 450, 60 }, lowLevelPoint { 150, 60 };
    const juce::Rectangle<int> freeZone { 60, 150, 200, 180 };
    constexpr int editorWidth = 600, editorHeight = 400, overlayBarHeight = 26;
    const juce::Colour synthFill (0xff20303a);
    // The program's colours for points and zones when its settings have none.
    const juce::Colour pointColour (80, 255, 120), zoneColour (255, 48, 48);

    // The hosted editor's top-left corner in the window: the 32 px menu row
    // (the tempo strip sets its height), the 28 px toolbar row, the tab area
    // inset 12 x 8 with its 30 px tab row, and the content inset 8 more.
    juce::Point<int> editorOnScreen()
    {
        return ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)).getPosition() + juce::Point<int> (20, 106);
    }

    // The edit-mode button is the toolbar's second item: the toolbar starts
    // 220 px in (after the preset box), its first button and a 2 px spacer
    // take 32 px, buttons are 30 px wide, the row spans y 32..60.
    juce::Point<int> editModeButtonOnScreen()
    {
        return ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)).getPosition() + juce::Point<int> (220 + 32 + 15, 46);
    }

    // The map box: the toolbar row's last 158 px, 8 px from the right edge,
    // inset 2 x 4.
    juce::Rectangle<int> mapBoxOnScreen()
    {
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));
        return { window.getRight() - 158 + 2, window.getY() + 32 + 4, 158 - 8 - 4, 28 - 8 };
    }

    juce::Point<int> pointerFromXdotool()
    {
        const auto output = run ({ "xdotool", "getmouselocation" });   // "x:351 y:251 screen:0 window:..."
        return { output.fromFirstOccurrenceOf ("x:", false, false).getIntValue(),
                 output.fromFirstOccurrenceOf ("y:", false, false).getIntValue() };
    }

    // Whether a mapped top-level window has exactly these bounds: the
    // overlay's window has no title to find it by.
    bool windowMappedAt (juce::Rectangle<int> bounds)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        bool found = false;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
            {
                XWindowAttributes attributes;
                found = XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                        && juce::Rectangle<int> (attributes.x, attributes.y, attributes.width, attributes.height) == bounds;
            }

            XFree (children);
        }

        XCloseDisplay (display);
        return found;
    }

    // A click of one button at a screen position, as a person gives it.
    void clickWith (int button, juce::Point<int> at)
    {
        run ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "sleep", "0.1",
               "mousedown", juce::String (button), "sleep", "0.1", "mouseup", juce::String (button), "sleep", "0.2" });
    }

    // A right-button drag over the rectangle, corner to corner in steps.
    void rightDrag (juce::Rectangle<int> area)
    {
        juce::StringArray command { "xdotool", "mousemove", juce::String (area.getX()), juce::String (area.getY()),
                                    "sleep", "0.1", "mousedown", "3" };
        for (int i = 1; i <= 5; ++i)
            command.addArray ({ "sleep", "0.05", "mousemove", juce::String (area.getX() + area.getWidth() * i / 5),
                                juce::String (area.getY() + area.getHeight() * i / 5) });
        command.addArray ({ "sleep", "0.1", "mouseup", "3", "sleep", "0.2" });
        run (command);
    }

    juce::Array<juce::File> mapFiles (ProgramRig& rig)
    {
        return rig.folder().getChildFile ("PointerMaps").findChildFiles (juce::File::findFiles, true, "*.xml");
    }

    // The map's points and zones in the editor's whole pixels.
    struct MapContents
    {
        juce::Array<juce::Point<int>> points;
        juce::Array<juce::Rectangle<int>> zones;
    };

    MapContents readMap (const juce::File& file)
    {
        PointerMapStore::Points points;
        PointerMapStore::Zones zones;
        MapContents contents;
        if (PointerMapStore::readMapFile (file, points, zones))
        {
            for (auto p : points)
                contents.points.add (p.roundToInt());
            for (auto z : zones)
                contents.zones.add (z.toNearestInt());
        }
        return contents;
    }

    // The first tab as the saved state chunk has it.
    TabState savedFirstTab (const ProgramRig& rig)
    {
        const auto chunk = rig.savedFilterState();
        StateChunkContents contents;
        SessionState session;

        if (StateChunk::read (chunk.getData(), chunk.getSize(), contents)
             && StateChunk::decodeSession (contents.sessionDataXmlBase64, session) && ! session.tabs.isEmpty())
            return session.tabs.getFirst();

        return {};
    }

    // Binary data as text, its zero bytes (the binary forms' headers) as spaces.
    juce::String asText (const juce::MemoryBlock& data)
    {
        std::string text (static_cast<const char*> (data.getData()), data.getSize());
        std::replace (text.begin(), text.end(), '\0', ' ');
        return juce::String (text);
    }

    // The synth's Level in the saved session: the framework's VST3 host keeps
    // the component's state as base-64 in an IComponent element, and in it the
    // synth's own XML has a level attribute. -1 when absent.
    double savedLevel (const ProgramRig& rig)
    {
        juce::MemoryBlock host, component;
        if (! host.fromBase64Encoding (savedFirstTab (rig).identity.pluginState))
            return -1.0;

        const auto hostText = asText (host);
        if (! component.fromBase64Encoding (hostText.fromFirstOccurrenceOf ("<IComponent>", false, false)
                                                    .upToFirstOccurrenceOf ("</IComponent>", false, false).trim()))
            return -1.0;

        const auto text = asText (component);
        if (! text.contains ("level=\""))
            return -1.0;
        return text.fromFirstOccurrenceOf ("level=\"", false, false).getDoubleValue();
    }

    int controllerFor (int local, int extent)  { return juce::roundToInt ((float) local / (float) extent * 127.0f); }

    // Controllers on channel 1 through the test MIDI input: the default
    // numbers are 24 for X, 25 for Y and 52 for the left button.
    void movePointerTo (MidiFifo& midi, juce::Point<int> local)
    {
        EXPECT_TRUE (midi.send ({ 0xb0, 24, (unsigned char) controllerFor (local.x, editorWidth),
                                  0xb0, 25, (unsigned char) controllerFor (local.y, editorHeight) }));
    }

    // Each edge is waited for in the program's log, so a busy machine cannot
    // run the click ahead of the program.
    void clickThroughController (ProgramRig& rig, MidiFifo& midi)
    {
        for (const auto& [value, edge] : { std::pair { 127, "down" }, std::pair { 0, "up" } })
        {
            const auto linesBefore = rig.logLines().size();
            EXPECT_TRUE (midi.send ({ 0xb0, 52, (unsigned char) value }));
            const auto line = juce::String ("[PointerControl] mouse button ") + edge + " | button=";
            EXPECT_TRUE (waitUntil ([&]
                                    {
                                        const auto lines = rig.logLines();
                                        for (int i = linesBefore; i < lines.size(); ++i)
                                            if (lines[i].contains (line))
                                                return true;
                                        return false;
                                    }, 3000))
                << "the controller's " << edge << " was not taken";
            juce::Thread::sleep (200);
        }
    }

    // Inside the free zone the pointer goes where the controllers say, with
    // no point to snap to.
    void expectFreeInZone (MidiFifo& midi, juce::Point<int> editor)
    {
        const juce::Point<int> inZone (160, 240);
        movePointerTo (midi, inZone);
        EXPECT_TRUE (waitUntil ([&] { return pointerFromXdotool().getDistanceFrom (editor + inZone) <= 3; }, 3000))
            << pointerFromXdotool().toString() << " for " << (editor + inZone).toString();
    }

    bool pointerReaches (juce::Point<int> screen, int milliseconds = 3000)
    {
        return waitUntil ([screen] { return pointerFromXdotool() == screen; }, milliseconds);
    }
}

TEST (PointerMapsProgramOnScreen, AMapDrawnOnTheOverlayGuidesControllerClicksAndIsSelectedAgainOnTheNextStart)
{
    // See-through desktop windows need a compositing manager, and the
    // program looks for one as it starts.
    TestHelpers::ScopedCompositor compositor;
    ASSERT_TRUE (compositor.isRunning()) << "xcompmgr (scripts/install-deps.sh installs it)";

    RecordingRig r;
    ASSERT_TRUE (r.start ("advancedDebugLoggingEnabled=\"1\""));
    ASSERT_TRUE (r.rig.waitForLogLine ("[PointerControl] refreshPointerControlTarget | bounds changed", 10000));

    const auto editor = editorOnScreen();
    const juce::Rectangle<int> overlay (editor.x, editor.y, editorWidth, editorHeight + overlayBarHeight);
    // The bar's Save button spans x 152..176 of it, in the middle of the bar.
    const auto saveButton = overlay.getPosition() + juce::Point<int> (152 + 12, editorHeight + overlayBarHeight / 2);
    {
        // The program's own account of where the editor is agrees with the layout.
        const auto log = r.rig.logLines().joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("bounds=" + juce::String (editor.x) + " " + juce::String (editor.y) + " 600 400")) << log;
    }

    // 1. The edit-mode button puts the overlay's window over the editor and
    // a bar below it.
    ProgramDisplay::click (editModeButtonOnScreen());
    ASSERT_TRUE (waitUntil ([&] { return windowMappedAt (overlay); }, 3000)) << "no overlay window at " << overlay.toString();
    {
        // The mode's title over the editor, whose own fill the veil darkens.
        // The window is mapped before the compositor shows what it drew.
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::holdsText (screen, overlay.withHeight (24), juce::Colours::white),
                            PixelChecks::lacksColour (screen, { editor.x + 500, editor.y + 350, 10, 10 }, synthFill) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("pointer-map-edit-mode.png", shown)));
    }

    // 2. A point on the slider's high end and a free zone, then Save: a new
    // map asks nothing.
    clickWith (1, editor + highLevelPoint);
    rightDrag (freeZone + editor);
    clickWith (1, saveButton);
    ASSERT_TRUE (waitUntil ([&] { return mapFiles (r.rig).size() == 1; }, 3000));
    const auto map = mapFiles (r.rig).getFirst();
    {
        const auto saved = readMap (map);
        EXPECT_EQ (saved.points, juce::Array<juce::Point<int>> ({ highLevelPoint }));
        EXPECT_EQ (saved.zones, juce::Array<juce::Rectangle<int>> ({ freeZone }));
    }

    // A second point, and Save again: it asks before it overwrites the map.
    clickWith (1, editor + lowLevelPoint);
    {
        // Both points in their colour, the zone's outline in its own.
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ PixelChecks::filledWith (screen, juce::Rectangle<int> (3, 3).withCentre (editor + highLevelPoint),
                                                     pointColour, 8),
                            PixelChecks::filledWith (screen, juce::Rectangle<int> (3, 3).withCentre (editor + lowLevelPoint),
                                                     pointColour, 8),
                            PixelChecks::holdsColour (screen, { editor.x + freeZone.getX() + 20, editor.y + freeZone.getY(), 100, 2 },
                                                      zoneColour, 100, 8) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("pointer-map-drawn.png", shown)));
    }
    clickWith (1, saveButton);
    ASSERT_TRUE (ProgramDisplay::waitForWindow ("Overwrite Pointer Map", 3000));
    run ({ "xdotool", "windowfocus", juce::String ((juce::int64) ProgramDisplay::findWindow ("Overwrite Pointer Map")),
           "sleep", "0.2", "key", "Return" });
    ASSERT_TRUE (ProgramDisplay::waitForWindow ("Overwrite Pointer Map", 3000, false));
    ASSERT_TRUE (waitUntil ([&] { return readMap (map).points.size() == 2; }, 3000));
    EXPECT_EQ (readMap (map).points, juce::Array<juce::Point<int>> ({ highLevelPoint, lowLevelPoint }));
    EXPECT_EQ (readMap (map).zones.size(), 1);
    EXPECT_EQ (mapFiles (r.rig).size(), 1) << "the same file again";

    // 3. The middle button leaves the mode.
    clickWith (2, editor + juce::Point<int> (300, 250));
    ASSERT_TRUE (waitUntil ([&] { return ! windowMappedAt (overlay); }, 3000)) << "the overlay stayed";

    // 4. Near the high point, not on it: the pointer snaps there, and the
    // controller's click moves the slider.
    {
        MidiFifo midi (r.fifo);
        ASSERT_GE (midi.fd, 0);

        movePointerTo (midi, highLevelPoint + juce::Point<int> (-8, 6));
        EXPECT_TRUE (pointerReaches (editor + highLevelPoint)) << pointerFromXdotool().toString();
        clickThroughController (r.rig, midi);

        expectFreeInZone (midi, editor);
    }

    EXPECT_EQ (closeAndWait (r.rig), 0);
    EXPECT_NEAR (savedLevel (r.rig), 0.8, 0.02) << "the click on the slider is the synth's own edit";
    const auto tab = savedFirstTab (r.rig);
    EXPECT_EQ (tab.selectedGlobalPointerMapName, map.getFileNameWithoutExtension());
    EXPECT_TRUE (tab.selectedGlobalPointerMapRelativePath.endsWith (map.getFileName())) << tab.selectedGlobalPointerMapRelativePath;

    // 5. The next start restores the session; the map is selected again and
    // the controllers reach its other point. Another map of the synth, first
    // by name and with its one point elsewhere, is what a start that lost the
    // selection would take.
    {
        auto other = juce::parseXML (map);
        ASSERT_NE (other, nullptr);
        other->deleteAllChildElementsWithTagName ("Point");
        auto* point = other->createNewChildElement ("Point");
        point->setAttribute ("x", 300.0);
        point->setAttribute ("y", 300.0);
        other->setAttribute ("userDisplayName", "Another Skin");
        ASSERT_TRUE (other->writeTo (map.getSiblingFile ("Another Skin.xml")));
    }
    r.rig.debugLog().deleteFile();
    ASSERT_TRUE (restartWithSavedSession (r));
    ASSERT_TRUE (r.rig.waitForLogLine ("[PointerControl] refreshPointerControlTarget | bounds changed", 10000));
    EXPECT_TRUE (r.rig.logLines().joinIntoString ("\n").contains ("| points=2")) << "the map's points are the tab's";

    {
        // The window as it was, the map's name in its box.
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsMainWindow (screen), PixelChecks::holdsText (screen, mapBoxOnScreen(), juce::Colours::white) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("pointer-map-restored.png", shown)));
    }

    {
        MidiFifo midi (r.fifo);
        ASSERT_GE (midi.fd, 0);
        movePointerTo (midi, lowLevelPoint + juce::Point<int> (10, -5));
        EXPECT_TRUE (pointerReaches (editorOnScreen() + lowLevelPoint)) << pointerFromXdotool().toString();
        clickThroughController (r.rig, midi);
        expectFreeInZone (midi, editorOnScreen());
    }

    EXPECT_EQ (closeAndWait (r.rig), 0);
    EXPECT_NEAR (savedLevel (r.rig), 0.2, 0.02);
    EXPECT_EQ (savedFirstTab (r.rig).selectedGlobalPointerMapName, map.getFileNameWithoutExtension());
}
