// The Instructions window: its pages, and the window as the Help menu opens it.
#include "support/EditorFixture.h"
#include "support/FakeMidiOutputBackend.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/RealInput.h"

#include "engine/SettingsStore.h"
#include "standalone/SelvaranStandaloneWindow.h"
#include "tools/InstructionsContent.h"
#include "tools/VstMidiMonitorComponent.h"
#include "tools/VstMidiMonitorWindow.h"
#include "ui/PresetLoadReport.h"

#include <gtest/gtest.h>

// Checks the help pages as text, against the menus and on screen, then the painted rows of the
// MIDI monitor's window. The menu test works both ways: the menu bars of the plug-in and the
// standalone program are walked into one list of paths, a path named by a page must be in that
// list, and a menu item must in turn be named by some page. The on-screen test opens the window by
// its menu command and drives it with real clicks and keys, so it needs a display. Each test makes
// the objects it needs, so none relies on another having run.
TEST (Instructions, TheTwentyOnePagesInOrderEachWithItsHeaderAndABodyOfOurOwn)
{
    const juce::StringArray titles { "Overview", "Loading Plugins", "Tabs", "Presets", "External Pointer Maps",
                                     "Pointer Edit Mode", "Pointer Free Zones", "Pointer Control Settings",
                                     "MIDI Assignments", "MIDI Settings / Output", "MIDI Monitor", "Routing View",
                                     "Macro Mapping", "Plugin Diagnostics", "Preset Load Report",
                                     "Missing / Failed Plugins", "Toolbar Reference", "Standalone Tempo", "Recording",
                                     "Keyboard / Mouse Controls", "Settings / Debug" };

    const auto topics = buildInstructionTopics();
    juce::StringArray built;
    for (const auto& t : topics)
        built.add (t.title);
    EXPECT_EQ (built, titles);

    // A page's header is its title in capitals, a line of 34 box-drawing characters and an empty
    // line; the exact number counts, since the comparison below is by whole prefix.
    const auto rule = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x2501), 34);
    for (const auto& t : topics)
    {
        SCOPED_TRACE (t.title);
        const auto header = t.title.toUpperCase() + "\n" + rule + "\n\n";
        // Fatal, because the body is cut off by the header's length: with another header the cut
        // would fall in the wrong place and the checks below would judge the wrong text.
        ASSERT_TRUE (t.text.startsWith (header));
        const auto body = t.text.substring (header.length());
        // Both limits are inclusive and count the characters after the header only.
        EXPECT_GE (body.length(), 500);
        EXPECT_LE (body.length(), 1600);
        EXPECT_TRUE (body.contains ("SVI"));
        // The search ignores case and word limits, so even "windows" as the plural of an ordinary
        // window fails a page.
        for (auto* word : { "Windows", "Explorer", ".dll", "Recycle Bin" })
            EXPECT_FALSE (body.containsIgnoreCase (word)) << word;
    }

    EXPECT_TRUE (topics[0].text.contains ("Audio/MIDI Routing"));
    // Index 9 is the tenth title, "MIDI Settings / Output"; its slash must come through the change
    // to capitals unharmed.
    EXPECT_TRUE (topics[9].text.startsWith ("MIDI SETTINGS / OUTPUT\n"));
}

namespace
{
    // Every item of the menu bar as "Menu > Item", sub-menu items below
    // their sub-menu's path.
    void addMenuPaths (const juce::PopupMenu& menu, const juce::String& prefix, juce::StringArray& paths)
    {
        // The iterator stays on one level of the menu; the call at the end of the loop goes down
        // into sub-menus.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator || item.text.isEmpty())
                continue;

            const auto path = prefix + " > " + item.text;
            // An item that opens a sub-menu is a path of its own as well as the prefix of its
            // children: "Options > Plugin Repairs" is kept beside "Options > Plugin Repairs > Add
            // Plugin Scan Folder...".
            paths.addIfNotAlreadyThere (path);
            if (item.subMenu != nullptr)
                addMenuPaths (*item.subMenu, path, paths);
        }
    }

    // The view is asked for its menus as they stand at the time of the call. The paths are plain
    // strings, so they can outlive the view.
    juce::StringArray menuPathsOf (MainView& view)
    {
        juce::StringArray paths;
        const auto names = view.getMenuBarNames();
        for (int i = 0; i < names.size(); ++i)
            addMenuPaths (view.getMenuForIndex (i, names[i]), names[i], paths);
        return paths;
    }
}

namespace
{
    // Every "Menu > Item" a text names, each checked against the menus' paths
    // (longest first, so that "File > New Plugin..." is not taken for "File >
    // New P..."): a path must end where the item's name ends, and an ellipsis
    // the item does not have is no part of it.
    juce::StringArray menuPathsNamedIn (const juce::String& source, const juce::String& text,
                                        const juce::StringArray& menuNames, const juce::StringArray& pathsLongestFirst)
    {
        juce::StringArray named;
        for (const auto& menu : menuNames)
        {
            const auto start = menu + " > ";
            // Going on from one character after the last hit finds a page's later mentions of the
            // same menu too.
            for (auto at = text.indexOf (start); at >= 0; at = text.indexOf (at + 1, start))
            {
                // The menu's name must start a word: "File > " within "Profile > " would differ by
                // case, but within "MyFile > " only this check rejects it. At position 0 there is
                // no character before to look at.
                if (at > 0 && juce::CharacterFunctions::isLetterOrDigit (text[at - 1]))
                    continue;

                const auto rest = text.substring (at);
                juce::String found;
                for (const auto& path : pathsLongestFirst)
                {
                    // When the path reaches the end of the text this is empty and its first
                    // character reads as zero, which is no letter, so a path may end the page.
                    const auto after = rest.substring (path.length());
                    // Say the menus had "File > New Plugin" without an ellipsis: the text "File >
                    // New Plugin..." leaves "..." and is refused, while "File > New Plugin."
                    // leaves a single full stop, the end of a sentence, and is taken. A sub-menu's
                    // own path also fits the start of its children's paths, as a space follows it,
                    // so the longer path must be tried first.
                    if (rest.startsWith (path) && ! juce::CharacterFunctions::isLetterOrDigit (after[0]) && ! after.startsWith (".."))
                    {
                        found = path;
                        break;
                    }
                }

                // Not fatal, as a function that returns a value cannot use the ASSERT macros.
                // After a failure the empty string goes into the result, so callers that compare
                // the list see the miss as well.
                EXPECT_TRUE (found.isNotEmpty()) << source << ": no such menu item: \"" << rest.upToFirstOccurrenceOf ("\n", false, false) << "\"";
                named.addIfNotAlreadyThere (found);
            }
        }
        return named;
    }
}

// A page, or the Preset Load Report, that sends the user to "Menu > Item"
// names an item the menus have: of the plug-in's menus or of the standalone
// program's.
TEST (Instructions, EveryMenuPathThePagesNameIsInTheMenus)
{
    juce::StringArray paths, menuNames;
    {
        TestHelpers::EditorFixture plugin;
        paths = menuPathsOf (plugin.view());
        // The names searched for in the pages come from the plug-in's menu bar; the items they may
        // lead to come from both programs.
        menuNames = plugin.view().getMenuBarNames();
    }
    {
        // The order matters: each object is handed references to those above it, and destruction
        // runs the other way, so the editor goes before the extension and the extension before the
        // play head and output. The fake backend takes the place of a MIDI device.
        StandalonePlayHead playHead;
        StandaloneMidiOutput output { std::make_unique<TestHelpers::FakeMidiOutputBackend> (std::make_shared<TestHelpers::FakeMidiOutputBackend::Log>()) };
        StandalonePlayHeadTracker tracker (playHead, output);
        StandaloneMenuExtension extension (nullptr, playHead, tracker, output);
        TestHelpers::EditorFixture standalone (&extension);
        for (const auto& p : menuPathsOf (standalone.view()))
            paths.addIfNotAlreadyThere (p);
    }
    ASSERT_TRUE (paths.contains ("Options > Recording")) << "the standalone's menus are in";
    // An item two levels down shows that the walk went into sub-menus.
    ASSERT_TRUE (paths.contains ("Options > Plugin Repairs > Add Plugin Scan Folder..."));

    auto byLength = paths;
    // A copy is sorted, so that the list itself keeps the menus' order. The order among equal
    // lengths does not matter: two different paths of one length cannot both match at the same
    // place.
    std::sort (byLength.begin(), byLength.end(), [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

    juce::StringArray named;
    for (const auto& topic : buildInstructionTopics())
        named.addArray (menuPathsNamedIn (topic.title, topic.text, menuNames, byLength));

    // The pages do send the user to the menus.
    for (auto* path : { "File > New Plugin...", "File > Save Preset As...", "Help > Preset Load Report",
                        "MIDI > MIDI Settings...", "Options > Pointer Control Settings" })
        EXPECT_TRUE (named.contains (path)) << path;

    // And every item of the menus is told of somewhere, by its name (a
    // shortcut after a tab left out), but the placeholders of empty lists.
    juce::String allPages;
    for (const auto& topic : buildInstructionTopics())
        allPages << topic.text << "\n";
    for (const auto& path : paths)
    {
        // "Options > Plugin Repairs > Add Plugin Scan Folder..." gives "Add Plugin Scan
        // Folder...". The ellipsis stays, so a page must write the item with it, and in the same
        // case.
        const auto item = path.fromLastOccurrenceOf (" > ", false, false).upToFirstOccurrenceOf ("\t", false, false).trim();
        if (! item.startsWith ("("))
            EXPECT_TRUE (allPages.contains (item)) << "no page names " << path;
    }

    // The report's texts: one with issues, which tells where to reopen it,
    // one without, and the one shown when there is none.
    PresetLoadReport::Input withIssues;
    // A load that succeeded but left one warning still counts as having issues.
    withIssues.success = true;
    withIssues.warnings.add ("External pointer map not found for tab: 1");
    PresetLoadReport::Input clean;
    clean.success = true;

    const auto issuesText = PresetLoadReport::build (withIssues).text;
    ASSERT_TRUE (PresetLoadReport::build (withIssues).hasIssues);
    // An exact match of the joined list: a second path, or the empty string of a failed look-up,
    // would break it.
    EXPECT_EQ (menuPathsNamedIn ("Preset Load Report", issuesText, menuNames, byLength).joinIntoString (", "),
               "Help > Preset Load Report");
    for (const auto& text : { PresetLoadReport::build (clean).text, PresetLoadReport::noReportText() })
        EXPECT_TRUE (menuPathsNamedIn ("Preset Load Report", text, menuNames, byLength).isEmpty());
}

TEST (InstructionsOnScreen, OpensAtTheFirstPageCopiesThePageAndClosesByButtonOrEscape)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable())
        << "needs a display with the test extension";

    // Looks the window up afresh by its name at each call. After closing this is the only proper
    // way to ask, as the pointer held from before may point to a deleted window.
    auto findWindow = []() -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (w->getName() == "SelvaranInterface Instructions")
                    return w;
        return nullptr;
    };

    for (auto closeByEscape : { false, true })
    {
        SCOPED_TRACE (closeByEscape ? "Escape" : "Close");
        TestHelpers::EditorFixture f;
        f.editor->setTopLeftPosition (200, 100);
        f.editor->addToDesktop (0);
        f.editor->setVisible (true);

        // Chooses the menu command directly, without a mouse on the menu. The call comes back
        // while the window is still open, so the window is modal without blocking the test.
        f.view().menuItemSelected (2701, 0);
        RealInput::settle (100);

        auto* window = findWindow();
        ASSERT_NE (window, nullptr);
        auto* content = dynamic_cast<InstructionsContent*> (window->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (window->isCurrentlyModal());
        EXPECT_TRUE (window->isResizable());
        EXPECT_EQ (content->getWidth(), 900);
        EXPECT_EQ (content->getHeight(), 620);
        // Both rectangles are in screen coordinates; one pixel is allowed because halving an odd
        // size rounds.
        EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (f.view().getScreenBounds().getCentre()), 1);

        auto* limits = window->getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 720);
        EXPECT_EQ (limits->getMinimumHeight(), 460);
        EXPECT_EQ (limits->getMaximumWidth(), 1400);
        EXPECT_EQ (limits->getMaximumHeight(), 1000);

        EXPECT_EQ (content->getTopicList().getSelectedRow(), 0);
        EXPECT_EQ (content->getTopicList().getName(), "Instructions Topics");
        EXPECT_EQ (content->getTextView().getText(), content->getTopics()[0].text);

        // Another page, part of it selected: Copy takes the whole page.
        content->getTopicList().selectRow (10);
        EXPECT_EQ (content->getTextView().getText(), content->getTopics()[10].text);
        content->getTextView().setHighlightedRegion ({ 0, 5 });
        RealInput::clickOn (content->getCopyButton(), 1);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), content->getTopics()[10].text);

        // The walk through the pages does not depend on how the window closes, so one of the two
        // rounds is enough for it.
        if (! closeByEscape)
        {
            // Each row shows its own page from the top: the row marked in the
            // list, the page's text in the view, another text than the page
            // before. A run that keeps its artifacts keeps every page.
            auto& list = content->getTopicList();
            auto& page = content->getTextView();
            // In the content's coordinates, because the picture is drawn from the content; the
            // inset keeps the view's border out of the checks.
            const auto pageArea = content->getLocalArea (&page, page.getLocalBounds().reduced (6));
            juce::Image previous;
            for (int row = 0; row < (int) content->getTopics().size(); ++row)
            {
                SCOPED_TRACE ("page " + juce::String (row + 1));
                list.selectRow (row);
                EXPECT_EQ (page.getText(), content->getTopics()[(size_t) row].text);
                EXPECT_EQ (page.getCaretPosition(), 0);

                const auto picture = Rendering::renderComponent (*content);
                // The row's position is taken after selecting it, since selecting can scroll the
                // list.
                const auto marked = content->getLocalArea (&list, list.getRowPosition (row, true));
                EXPECT_TRUE (PixelChecks::holdsColour (picture, marked, juce::Colour (0xff3a6ea5), marked.getWidth()));
                EXPECT_TRUE (PixelChecks::holdsText (picture, marked, juce::Colours::white));
                EXPECT_TRUE (PixelChecks::holdsText (picture, pageArea, juce::Colours::white));
                // The first page has no picture before it to differ from.
                if (previous.isValid())
                    EXPECT_TRUE (PixelChecks::differ (picture, pageArea, previous, pageArea, 50));
                previous = picture;
                Rendering::keepPicture (picture, "instructions-" + juce::String (row + 1).paddedLeft ('0', 2) + ".png");
            }

            RealInput::clickOn (content->getCloseButton(), 1);
        }
        else
        {
            // A real key press goes to the window with the keyboard focus, so the window is
            // brought forward and given the focus first.
            window->toFront (true);
            RealInput::settle (50);
            RealInput::tapKey ("Escape");
        }

        RealInput::settle (100);
        EXPECT_EQ (findWindow(), nullptr);
    }
}

// What the monitor's window shows: each row's text in its own colour, the
// selected row white on blue, the empty rows below black, and the white
// toggle texts on the window's grey.
TEST (MidiMonitor, ItsWindowShowsTheRowsInTheirColours)
{
    TestHelpers::EditorFixture f;
    SettingsStore settings;
    VstMidiMonitorComponent monitor (f.processor, settings);
    // With the timer stopped, the rows change only at the call to timerCallback below, so the
    // picture and the row list cannot drift apart.
    monitor.stopTimer();
    monitor.setSize (1100, 420);
    f.processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    // A new buffer's samples are not set to anything, so they are made silent before the processor
    // reads them.
    audio.clear();
    juce::MidiBuffer midi;
    const juce::uint8 sysEx[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    const juce::uint8 clock[] = { 0xf8 };
    int t = 0;
    // Nine messages at sample positions 0 to 8, well inside the block of 512; a position for each
    // keeps them in this order.
    for (const auto& m : { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 60),
                           juce::MidiMessage::controllerEvent (1, 7, 90), juce::MidiMessage::controllerEvent (2, 99, 3),
                           juce::MidiMessage::pitchWheel (1, 12000), juce::MidiMessage::programChange (3, 12),
                           juce::MidiMessage::channelPressureChange (1, 40), juce::MidiMessage (sysEx, 6), juce::MidiMessage (clock, 1) })
        midi.addEvent (m, t++);
    f.processor.processBlock (audio, midi);
    // Stands in for the timer: the rows for the block just processed must be there before row 2
    // can be selected.
    monitor.timerCallback();
    monitor.getTable().selectRow (2);

    // In its window, whose grey the white toggle texts stand on.
    VstMidiMonitorWindow window ("MIDI Monitor", juce::Colour (0xff555555), juce::DocumentWindow::closeButton, settings, false);
    // The monitor lives on this function's stack, so the window must not own it; the second
    // argument fits the window to the monitor's size.
    window.setContentNonOwned (&monitor, true);
    const auto picture = Rendering::renderComponent (window);
    auto& table = monitor.getTable();
    // Maps a row from the table's coordinates to the window's, which are those of the picture, and
    // narrows it to a strip 60 pixels wide that starts 4 pixels in.
    const auto rowArea = [&] (int row)
    {
        // Clear of the column lines at each cell's right edge.
        return window.getLocalArea (&table, table.getRowPosition (row, true)).withWidth (60).translated (4, 0);
    };

    const auto& rows = monitor.getVisibleRows();
    // Fatal, because the loop and the selected row 2 mean nothing without rows.
    ASSERT_GE (rows.size(), 8);
    for (int row = 0; row < rows.size(); ++row)
    {
        SCOPED_TRACE ("row " + juce::String (row));
        if (row == 2)
        {
            EXPECT_TRUE (PixelChecks::holdsColour (picture, rowArea (row), juce::Colour (0xff00008b), 200));
            EXPECT_TRUE (PixelChecks::holdsText (picture, rowArea (row), juce::Colours::white));
        }
        else
        {
            // The expected colour is the row's own, brightened by 0.2, not the stored value
            // itself.
            EXPECT_TRUE (PixelChecks::holdsText (picture, rowArea (row), juce::Colour (rows[row].colour).brighter (0.2f)));
        }
    }
    // Rows count from 0, so index rows.size() is the first empty row and this is the second.
    EXPECT_TRUE (PixelChecks::filledWith (picture, rowArea (rows.size() + 1), juce::Colours::black));

    for (auto* child : monitor.getChildren())
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child); toggle != nullptr && toggle->getButtonText() == "Pause")
        {
            const auto area = window.getLocalArea (toggle, toggle->getLocalBounds());
            EXPECT_TRUE (PixelChecks::holdsText (picture, area, juce::Colours::white));
            EXPECT_TRUE (PixelChecks::holdsColour (picture, area, juce::Colour (0xff555555), area.getWidth()));
        }

    Rendering::keepPicture (picture, "midi-monitor.png");
    // Takes the monitor out of the window while both still exist.
    window.clearContentComponent();
    f.processor.releaseResources();
}
