// The editor and its main view with a real processor: layout, the empty-slot
// panel, the status bar, the panic key and the debug log's start.

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/FakeUiServices.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "engine/SettingsStore.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    using TestHelpers::EditorFixture;

    // The standalone's row component: 252 px wide, as high as it reports.
    struct TestMenuExtension : TestHelpers::TestMenuExtension
    {
        // The base is given a pointer to the row member, so an object of this type must not be
        // copied or moved, and it has to outlive the view that shows the row.
        explicit TestMenuExtension (int heightToReport)
        {
            row.setSize (252, heightToReport);
            component = &row;
            width = 252;
            height = heightToReport;
        }

        juce::Component row;
    };

    juce::String nCharacters (int n) { return juce::String::repeatedString ("x", n); }

    // Reads the file anew at each call, so a result is a snapshot. Empty lines are removed, which
    // makes the first entry the first real line.
    juce::StringArray readLogLines()
    {
        juce::StringArray lines;
        lines.addLines (getDebugLogFile().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
}

//==============================================================================
TEST (MainViewLayout, TabWidthsFollowTheirTextWithinLimits)
{
    EditorFixture f;
    auto& core = f.core();
    const int lengths[] = { 2, 20, 30 };
    // From 2 to 20 characters the width grows by 124 px, about 7 px each. Ten more would add some
    // 69 px, yet the last tab gains 48: it has reached the upper limit of 230.
    const int expectedWidths[] = { 58, 182, 230 };

    {
        // Tabs are added under the engine's lock. The inner scope releases it before the view
        // refreshes.
        TestHelpers::ScopedEngineLock lock (core);
        for (auto n : lengths)
            core.addTab (nCharacters (n));
    }
    f.view().refreshFromCore();

    auto access = f.access();
    // The loop below reads the buttons at i + 1, so a missing button has to end the test here.
    ASSERT_EQ (access.tabBar().getTabButtons().size(), core.getNumTabs());

    // The first tab is the session's own; ours follow it, each 2 px after the last.
    auto expectedX = access.tabBar().getTabButtons()[0]->getRight() + 2;
    for (int i = 0; i < 3; ++i)
    {
        auto* tab = access.tabBar().getTabButtons()[i + 1];
        SCOPED_TRACE (tab->getButtonText());
        EXPECT_EQ (tab->getWidth(), expectedWidths[i]);
        EXPECT_EQ (tab->getHeight(), 24);
        EXPECT_EQ (tab->getX(), expectedX);
        // The next position is taken from the button's real right edge, so one wrong width does
        // not make all later positions fail as well.
        expectedX = tab->getRight() + 2;
    }
}

TEST (MainViewLayout, ScrollButtonsFollowTheStripPosition)
{
    EditorFixture f;
    auto& core = f.core();
    {
        // Eight tabs at the limit of 230 px need 1840 px, far more than the viewport has in an 800
        // px window.
        TestHelpers::ScopedEngineLock lock (core);
        for (int i = 0; i < 8; ++i)
            core.addTab (nCharacters (30));
    }
    f.view().refreshFromCore();
    auto access = f.access();

    ASSERT_GT (access.tabBar().getStrip().getWidth(), access.tabBar().getViewport().getViewWidth());
    EXPECT_FALSE (access.tabBar().getScrollLeftButton().isEnabled());
    EXPECT_TRUE (access.tabBar().getScrollRightButton().isEnabled());

    access.tabBar().getScrollRightButton().triggerClick();
    // triggerClick posts the click as a message, so the message loop has to run before the strip
    // moves.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // One click moves the strip by 120 px, and the left button wakes up as soon as the position is
    // no longer 0.
    EXPECT_EQ (access.tabBar().getViewport().getViewPositionX(), 120);
    EXPECT_TRUE (access.tabBar().getScrollLeftButton().isEnabled());

    f.access().tabBar().scrollTabsBy (100000);
    // A step far beyond the end stops where the strip's right edge meets the viewport's, and the
    // right button goes off there.
    EXPECT_EQ (access.tabBar().getViewport().getViewPositionX() + access.tabBar().getViewport().getViewWidth(), access.tabBar().getStrip().getWidth());
    EXPECT_TRUE (access.tabBar().getScrollLeftButton().isEnabled());
    EXPECT_FALSE (access.tabBar().getScrollRightButton().isEnabled());

    // A strip narrower than the viewport cannot scroll either way.
    EditorFixture few;
    EXPECT_FALSE (few.access().tabBar().getScrollLeftButton().isEnabled());
    EXPECT_FALSE (few.access().tabBar().getScrollRightButton().isEnabled());
    // A short strip is stretched to the viewport's full width, so it does not end after its last
    // tab.
    EXPECT_EQ (few.access().tabBar().getStrip().getWidth(), few.access().tabBar().getViewport().getWidth());
}

TEST (MainViewLayout, MenuRowFollowsTheExtensionHeight)
{
    struct Case
    {
        int reportedHeight, row, barY, barHeight;
    };

    // The row is as high as the extension reports but at least 24 px, and the 24 px bar is centred
    // in it: (32 - 24) / 2 = 4. A reported 20 gives a row of 24 with the bar at 0.
    for (const auto& c : { Case { 32, 32, 4, 24 }, Case { 20, 24, 0, 24 } })
    {
        SCOPED_TRACE (c.reportedHeight);
        // The extension comes before the fixture, so the editor holding its row is destroyed
        // first.
        TestMenuExtension extension (c.reportedHeight);
        EditorFixture f (&extension);
        auto access = f.access();

        EXPECT_EQ (access.menuBar().getY(), c.barY);
        EXPECT_EQ (access.menuBar().getHeight(), c.barHeight);
        // The row component takes the right 252 px and is resized to the row's height, so the one
        // that reported 20 becomes 24 high.
        EXPECT_EQ (extension.row.getBounds(), juce::Rectangle<int> (800 - 252, 0, 252, c.row));
        EXPECT_EQ (access.menuBar().getRight(), 800 - 252);
        EXPECT_EQ (access.toolbar().getY(), c.row);
    }

    // Without an extension the bar fills a 24 px row.
    EditorFixture plain;
    EXPECT_EQ (plain.access().menuBar().getBounds(), juce::Rectangle<int> (0, 0, 800, 24));
}

TEST (MainViewLayout, ToolbarRowOfANarrowView)
{
    EditorFixture f;
    f.view().setSize (400, 500);
    auto access = f.access();

    // The preset box covers x 10 to 212 and the pointer map box starts at 244. The toolbar gets
    // what remains between them, 22 px from 220, so it is what gives way in a narrow view.
    EXPECT_EQ (access.presetComboBox().getBounds(), juce::Rectangle<int> (10, 28, 202, 20));
    EXPECT_EQ (access.pointerMapComboBox().getBounds(), juce::Rectangle<int> (400 - 158 + 2, 28, 146, 20));
    EXPECT_EQ (access.toolbar().getBounds(), juce::Rectangle<int> (220, 24, 22, 28));
    // The meters keep their 150 px at the bottom right: 400 - 150 = 250 and 500 - 24 = 476.
    EXPECT_EQ (access.statusMeters().getBounds(), juce::Rectangle<int> (250, 476, 150, 24));
}

TEST (MainViewLayout, ContentAndEmptySlotPanelGeometry)
{
    EditorFixture f;
    auto access = f.access();

    // Content panel 800 x 424 below the rows; inner inset 12/8; tab row 30; content inset 8.
    const juce::Rectangle<int> content (20, 24 + 28 + 8 + 30 + 8, 800 - 24 - 16, 424 - 16 - 30 - 16);
    EXPECT_EQ (access.hostedEditorContainer().getBounds(), content);
    EXPECT_EQ (access.tabBar().getViewport().getBounds(), juce::Rectangle<int> (16, 60, 800 - 24 - 82 - 8, 30));
    EXPECT_EQ (access.tabBar().getScrollLeftButton().getBounds(), juce::Rectangle<int> (12 + 694, 58, 24, 24));
    // The add button stands 52 px right of the left scroll button: two places of 24 px with 2 px
    // between them, the first gap holding the other scroll button.
    EXPECT_EQ (access.tabBar().getAddTabButton().getBounds(), juce::Rectangle<int> (12 + 694 + 52, 58, 24, 24));

    // The panel is laid out around the content's middle, here 98 + 181 = 279. The label covers y
    // 164 to 196, the button 208 to 250 and the details 266 to 416, which leaves gaps of 12 and 16
    // px.
    const auto c = content.getY() + content.getHeight() / 2;
    EXPECT_EQ (access.statusLabel().getBounds(), juce::Rectangle<int> (content.getX() + 24, c - 115, content.getWidth() - 48, 32));
    EXPECT_EQ (access.loadPluginButton().getBounds(), juce::Rectangle<int> (content.getCentreX() - 120, c - 71, 240, 42));
    EXPECT_EQ (access.detailEditor().getBounds(), juce::Rectangle<int> (content.getX() + 44, c - 13, content.getWidth() - 88, 150));

    // While a preset loads the label grows and the rest moves down; the
    // load's refresh waits for a later round.
    const auto preset = getPresetsFolder().getChildFile ("Live Set.xml");
    // An empty session is enough, since the test looks at the panel while loading and not at the
    // result.
    ASSERT_TRUE (PresetFile::writePresetFile (SessionState(), preset));
    ASSERT_TRUE (f.view().loadSessionFromFile (preset));
    // Must hold before any message is dispatched: the positions below belong to the loading state,
    // which the later refresh ends.
    ASSERT_TRUE (access.statusLabel().getText().startsWith ("Loading Preset"));
    // The label now covers y 219 to 329, the button starts at 341 and the details at 399. The gaps
    // stay at 12 and 16 px; the taller label alone moves the rest.
    EXPECT_EQ (access.statusLabel().getBounds(), juce::Rectangle<int> (content.getX() + 24, c - 60, content.getWidth() - 48, 110));
    EXPECT_EQ (access.loadPluginButton().getY(), c + 62);
    EXPECT_EQ (access.detailEditor().getY(), c + 120);
}

TEST (SelvaranPluginEditor, SizeForAHostedEditorStaysWithinLimits)
{
    EditorFixture f;
    auto& editor = *f.editor;
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 500);
    EXPECT_EQ (f.view().getBounds(), editor.getLocalBounds());

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    // The window adds 40 and 150 px to the hosted size and then applies the limits. 1700 x 900
    // would be 1740 x 1050 and becomes 1600 x 1000; 300 x 100 would be 340 x 250 and becomes 500 x
    // 300; 760 x 350 gives exactly 800 x 500.
    for (const auto& c : { Case { 1700, 900, 1600, 1000 }, Case { 300, 100, 500, 300 }, Case { 760, 350, 800, 500 } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        editor.resizeForHostedPlugin (c.width, c.height);
        EXPECT_EQ (editor.getWidth(), c.expectedWidth);
        EXPECT_EQ (editor.getHeight(), c.expectedHeight);
        EXPECT_EQ (f.view().getBounds(), editor.getLocalBounds());
    }

    // Already that size: nothing is laid out again.
    struct ResizeCounter : juce::ComponentListener
    {
        // Counts notifications, not changed dimensions, so a resize done as separate width and
        // height steps would show up as 2.
        int moves = 0;
        void componentMovedOrResized (juce::Component&, bool, bool) override { ++moves; }
    } counter;
    editor.addComponentListener (&counter);
    // The loop's last case left the editor at 800 x 500, which is what this call works out again.
    editor.resizeForHostedPlugin (760, 350);
    EXPECT_EQ (counter.moves, 0);
    editor.resizeForHostedPlugin (1000, 600);
    EXPECT_EQ (counter.moves, 1);
    editor.resetToDefaultSize();
    EXPECT_EQ (editor.getBounds().getWidth(), 800);
    EXPECT_EQ (editor.getBounds().getHeight(), 500);
    // The counter is destroyed before the fixture's editor, so it has to be removed while both
    // exist.
    editor.removeComponentListener (&counter);
}

TEST (MainView, DialogParentIsTheEnclosingEditor)
{
    EditorFixture f;
    EXPECT_EQ (f.view().getDialogParent(), f.editor.get());

    // A view outside any editor is its own dialog parent.
    juce::Component holder;
    // The view is declared after its holder and so is destroyed first, which takes it out of the
    // holder's children.
    MainView loose (f.processor, nullptr);
    holder.addAndMakeVisible (loose);
    EXPECT_EQ (loose.getDialogParent(), &loose);
}

//==============================================================================
TEST (MainViewEmptySlotPanel, TextsForEmptyMissingFailedAndLoadedTabs)
{
    EditorFixture f;
    auto& core = f.core();
    auto access = f.access();

    // A fresh session: one empty tab.
    EXPECT_TRUE (access.loadPluginButton().isVisible());
    EXPECT_EQ (access.loadPluginButton().getButtonText(), "Click to Load Plugin...");
    EXPECT_EQ (access.statusLabel().getText(), "Empty slot - drop or click to load");
    EXPECT_FALSE (access.detailEditor().isVisible());

    PluginIdentity identity;
    identity.pluginName = "Vanished";
    identity.pluginPath = "/nowhere/Vanished.vst3";

    {
        TestHelpers::ScopedEngineLock lock (core);
        // The third argument separates a missing plug-in from one that failed to load. A missing
        // one makes the button offer to locate it; a failed one keeps the wording of an empty
        // slot, and the detail box alone tells the reason.
        core.markProblemTab (0, identity, true, "Vanished.vst3 was not found");
    }
    f.view().refreshFromCore();
    EXPECT_EQ (access.loadPluginButton().getButtonText(), "Locate Missing Plugin...");
    EXPECT_EQ (access.statusLabel().getText(), "Missing plugin - locate to repair");
    // The details are compared with the engine's own message, not with the text passed in, so the
    // engine may word it as it likes.
    EXPECT_EQ (access.detailEditor().getText(), core.getProblemMessage (0));
    EXPECT_TRUE (access.detailEditor().isVisible());

    {
        TestHelpers::ScopedEngineLock lock (core);
        core.markProblemTab (0, identity, false, "Vanished.vst3 failed to load");
    }
    f.view().refreshFromCore();
    // The tab goes straight from missing to failed, so this also checks that the "Locate" wording
    // does not linger.
    EXPECT_EQ (access.loadPluginButton().getButtonText(), "Click to Load Plugin...");
    EXPECT_EQ (access.statusLabel().getText(), "Empty slot - drop or click to load");
    EXPECT_EQ (access.detailEditor().getText(), core.getProblemMessage (0));
    EXPECT_TRUE (access.detailEditor().isVisible());

    // A plug-in without an editor.
    FakePluginInstance::Options options;
    options.name = "Quiet";
    TestHelpers::addTabWith (core, std::make_unique<FakePluginInstance> (options));
    f.view().refreshFromCore();
    // The texts below are read from the selected slot, so the added tab has to be the selected one
    // and loaded.
    ASSERT_TRUE (core.getSelectedSlotModel()->isLoaded());
    EXPECT_FALSE (access.loadPluginButton().isVisible());
    EXPECT_FALSE (access.detailEditor().isVisible());
    // Built from the slot model's name and status, so the test fixes the frame of the text and not
    // the engine's words in it.
    EXPECT_EQ (access.statusLabel().getText(),
               "Hosted plugin instantiated\n\nSlot: " + core.getSelectedSlotModel()->getSlotName() + "\nStatus: "
                   + core.getSelectedSlotModel()->getStatusText() + "\n\nThis plugin does not provide an editor.");

    // Its six lines get the tall headline, not the one-line strip.
    EXPECT_EQ (access.statusLabel().getHeight(), 110);

    // A tool view over the content leaves the panel empty.
    f.view().toggleRoutingView();
    EXPECT_FALSE (access.loadPluginButton().isVisible());
    EXPECT_FALSE (access.detailEditor().isVisible());
    // The label's text is emptied, not just covered, so the message about the missing editor
    // cannot show beneath the routing view.
    EXPECT_TRUE (access.statusLabel().getText().isEmpty());
    EXPECT_FALSE (access.hostedEditorContainer().isVisible());
}

//==============================================================================
TEST (MainViewStatusBar, RecordingBadgeTexts)
{
    // One pair of recorder states and the badge they must give; an empty text means no badge.
    struct Case
    {
        const char* name;
        bool audioRecords;
        juce::int64 audioSamples;
        double audioRate;
        bool midiRecords;
        juce::int64 midiSamples;
        double midiRate;
        const char* expected;
    };

    // 3725 s is 1 h, 2 min and 5 s. 61 * 44100 + 22050 samples are 61.5 s, shown as 00:01:01
    // because part seconds are cut off. A rate of 0 gives zero time instead of a division, and
    // 360000 s run on to 100 hours. Samples left by a stopped recorder give no badge.
    const Case cases[] = {
        { "nothing records", false, 48000 * 10, 48000.0, false, 0, 48000.0, "" },
        { "audio, 3725 s", true, 3725LL * 48000, 48000.0, false, 0, 0.0, "REC  01:02:05" },
        { "audio, rate 0", true, 123456, 0.0, false, 0, 0.0, "REC  00:00:00" },
        { "both: the MIDI time wins", true, 3725LL * 48000, 48000.0, true, 61LL * 44100 + 22050, 44100.0, "MIDI REC  00:01:01" },
        { "MIDI only, rate 0", false, 0, 0.0, true, 99999, 0.0, "MIDI REC  00:00:00" },
        { "hours beyond two digits", true, 360000LL * 1000, 1000.0, false, 0, 0.0, "REC  100:00:00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioRecordingStatus audio;
        // Armed and capturing are set together here, so the cases say nothing about a recorder
        // that is armed but not yet capturing.
        audio.armed = audio.capturing = c.audioRecords;
        audio.samplesWritten = c.audioSamples;
        audio.sampleRate = c.audioRate;
        MidiRecordingStatus midi;
        midi.armed = midi.capturing = c.midiRecords;
        midi.samplesElapsed = c.midiSamples;
        midi.sampleRate = c.midiRate;
        EXPECT_EQ (MainView::getRecordingBadgeText (audio, midi), juce::String (c.expected));
    }
}

TEST (MainViewStatusBar, TransientMessageWinsUntilItExpires)
{
    EditorFixture f;
    auto& core = f.core();
    core.setStatusText ("Ready");
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Ready");

    f.view().showStatusMessage ("Deleted Macro 007");
    // The message replaces the engine's text but not the product prefix in front of it.
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Deleted Macro 007");

    auto access = f.access();
    // The fake clock stands still unless advanced, so the limit can be tested exactly: at 4999 ms
    // the message is still there, and 1 ms later, at 5000, it is gone.
    f.services.clock.advance (4999);
    access.tick();
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Deleted Macro 007");

    f.services.clock.advance (1);
    access.tick();
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Ready");

    // A faulted tab's engine text shows through once no message is set.
    core.setStatusText ("Loaded: Something");
    // No tick happens between setting this text and reading it: the status bar text is put
    // together from the engine's current state when it is asked for.
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Loaded: Something");
}

//==============================================================================
TEST (MainViewKeys, CtrlShiftPSendsOnePanicAndIsConsumed)
{
    EditorFixture f;
    auto& core = f.core();

    // A tab that counts the all-notes-off messages it is sent.
    std::atomic<int> allNotesOff { 0 };
    FakePluginInstance::Options options;
    options.isInstrument = true;
    TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (options, FakePluginInstance::countAllNotesOff (allNotesOff)));
    f.processor.prepareToPlay (48000.0, 64);
    const auto runBlocks = [&f] (int count) { TestHelpers::runSilentBlocks (f.processor, count); };

    runBlocks (1);
    // Starting up must send no all-notes-off by itself, or the counts below would mean nothing.
    ASSERT_EQ (allNotesOff.load(), 0);

    using Mods = juce::ModifierKeys;
    // One modifier alone must return false, so that the key can go on to whoever else handles it.
    // The blocks run afterwards would bring out a panic that had been queued in spite of that.
    EXPECT_FALSE (f.view().keyPressed (juce::KeyPress ('P', Mods::ctrlModifier, 0)));
    EXPECT_FALSE (f.view().keyPressed (juce::KeyPress ('P', Mods::shiftModifier, 0)));
    runBlocks (2);
    EXPECT_EQ (allNotesOff.load(), 0);

    EXPECT_TRUE (f.view().keyPressed (juce::KeyPress ('P', Mods::ctrlModifier | Mods::shiftModifier, 0)));
    // The key press only asks for the panic; the messages reach the tab when blocks are processed.
    runBlocks (3);
    // How many messages one panic sends is left open. It is measured here and used as the unit for
    // the second press.
    const auto perPanic = allNotesOff.load();
    EXPECT_GT (perPanic, 0);

    // The lower-case key is the same key; a second press sends one more panic.
    EXPECT_TRUE (f.view().keyPressed (juce::KeyPress ('p', Mods::ctrlModifier | Mods::shiftModifier, 0)));
    runBlocks (3);
    // Exactly twice the first amount: the second press sends one full panic, and the first is not
    // repeated in the later blocks.
    EXPECT_EQ (allNotesOff.load(), 2 * perPanic);
    f.processor.releaseResources();
}

//==============================================================================
TEST (MainViewDebugLog, StartsWithTheStartupLineAndClearsWhenAsked)
{
    TestHelpers::ScopedModuleFolder folder;
    TestHelpers::ScopedFakeUiServices services;
    const juce::String startLine ("[PluginLoadDiagnostic] 00 diagnostic build startup | baseline=2.5.35");

    // The plain log is on even when the settings switch it off.
    {
        // The switches are stored before a processor or editor exists, so the ones built below
        // start with them.
        SettingsStore settings;
        settings.setDebugLoggingEnabled (false);
        settings.setClearDebugLogOnStartup (false);
    }
    setDebugLogEnabled (false);
    // With the old file gone, the first line read later is the first one this start wrote.
    getDebugLogFile().deleteFile();
    {
        SelvaranPluginProcessor processor (Variant::plugin);
        SelvaranPluginEditor editor (processor, nullptr);
        processor.editorBeingDeleted (&editor);
    }
    auto lines = readLogLines();
    ASSERT_FALSE (lines.isEmpty());
    // The comparison covers the end of the line, so the log may put anything in front of the
    // message.
    EXPECT_TRUE (lines[0].endsWith (startLine)) << lines[0];
    // Logging was switched off in the settings and by the call above, yet the view's last line is
    // there, so the whole life of the editor was logged.
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("[MainView] destructor complete"));

    // Without the clearing switch an old log grows; with it the log starts over.
    {
        SelvaranPluginProcessor processor (Variant::plugin);
        SelvaranPluginEditor editor (processor, nullptr);
        processor.editorBeingDeleted (&editor);
    }
    // lines still holds the log of the first editor, so the second one must have appended to it.
    EXPECT_GT (readLogLines().size(), lines.size());

    SettingsStore().setClearDebugLogOnStartup (true);
    {
        SelvaranPluginProcessor processor (Variant::plugin);
        SelvaranPluginEditor editor (processor, nullptr);
        // Read while the editor is still open. Its own destructor lines would otherwise be in the
        // list, and the last check could not tell them from those of the earlier editors.
        lines = readLogLines();
        processor.editorBeingDeleted (&editor);
    }
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[0].endsWith (startLine)) << lines[0];
    // Nothing of the editors before: what follows is this view's first refresh.
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("[MainView] destructor"));
}

//==============================================================================
namespace
{
    ::testing::AssertionResult nearIgnoringAlpha (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // The difference is taken for each channel on its own, so small deviations in red, green
        // and blue do not add up. The default tolerance of 2 leaves room for rounding when colours
        // are blended.
        const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };

        if (diff (actual.getRed(), expected.getRed()) <= tolerance && diff (actual.getGreen(), expected.getGreen()) <= tolerance
            && diff (actual.getBlue(), expected.getBlue()) <= tolerance)
            return ::testing::AssertionSuccess();

        // The message prints alpha too, although it was not compared, so a mismatch there is not
        // what made the check fail.
        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }
}

TEST (MainViewPaint, RowsPanelAndBadgeFromRenderedPixels)
{
    EditorFixture f;
    // At a scale of 1.0, one image pixel is one layout pixel, so the probes can use the editor's
    // own coordinates.
    auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f);

    struct Probe
    {
        const char* what;
        int x, y;
        juce::uint32 colour;
    };

    // Panel: rows of 24, 28 at the top and 24 at the bottom; inset 2.
    const Probe probes[] = {
        { "status bar, clear of its text", 640, 490, 0xff0f3460 },
        { "panel outline", 2, 300, 0xff3e556f },
        { "panel fill beside the content", 6, 300, 0xff2c3e58 },
        { "tab-strip band", 6, 60, 0xff1d2230 },
        { "line under the band", 6, 83, 0xff31445e },
        { "view background outside the panel", 0, 300, 0xff23283a },
    };

    for (const auto& p : probes)
        EXPECT_TRUE (nearIgnoringAlpha (image.getPixelAt (p.x, p.y), juce::Colour (p.colour))) << p.what;

    // No recording, no badge.
    EXPECT_TRUE (nearIgnoringAlpha (image.getPixelAt (520, 482), juce::Colour (0xff0f3460)));

    auto& recorder = f.processor.getAudioRecorder();
    recorder.prepareAudioRecorder (48000.0, 64);
    ASSERT_TRUE (recorder.armAndStartAudioRecording().wasOk());
    // The picture has to be taken while the recorder runs; it is stopped before the pixels are
    // compared, so a wrong colour does not leave it recording.
    image = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f);
    recorder.stopAudioRecording ("Recording stopped");
    recorder.releaseAudioRecorder();

    // The badge: the right 138 px of the 650 px status area, inset 4 and 3.
    EXPECT_TRUE (nearIgnoringAlpha (image.getPixelAt (520, 482), juce::Colour (0xffb31f32)));
    // The badge's area is x 512 to 650 and y 476 to 500; less the insets, it is filled from x 516
    // up to 646 and from y 479 up to 497. So 520 and 645 lie inside, while 514 and 647 show the
    // bar's own colour.
    EXPECT_TRUE (nearIgnoringAlpha (image.getPixelAt (645, 488), juce::Colour (0xffb31f32)));
    EXPECT_TRUE (nearIgnoringAlpha (image.getPixelAt (647, 488), juce::Colour (0xff0f3460)));
    EXPECT_TRUE (nearIgnoringAlpha (image.getPixelAt (514, 482), juce::Colour (0xff0f3460)));
}

TEST (MainViewStartupReport, AReopenedEditorKeepsTheStoredLoadReport)
{
    EditorFixture f;
    auto& core = f.core();

    PluginIdentity identity;
    identity.pluginName = "Vanished";
    {
        TestHelpers::ScopedEngineLock lock (core);
        core.markProblemTab (0, identity, true, "Vanished.vst3 was not found");
    }
    const juce::String report ("Preset: Live Set\nWarnings:\n- Vanished.vst3 was not found");
    // The report is set with the first editor already open, so it is the second editor's start
    // that could overwrite it.
    core.setPresetLoadReport (report, true);

    // The host closes the editor and opens it again over the same session.
    f.processor.editorBeingDeleted (f.editor.get());
    // The processor was told first and stays alive, so the session and its report live on without
    // an editor.
    f.editor.reset();
    f.editor = std::make_unique<SelvaranPluginEditor> (f.processor, nullptr);

    // The tab is still marked as a problem, so the new view has something it could report afresh;
    // the stored text must win.
    EXPECT_EQ (core.getPresetLoadReport(), report);
    EXPECT_TRUE (core.presetLoadReportHasIssues());
}

// In a host the plug-in has no start of its own: the next editor that opens
// tells in its status line that neither settings file could be read, once.
TEST (MainViewStatusBar, TellsOnceThatTheSettingsWereNotRead)
{
    // No editor yet: the damaged files have to be in place before the first one opens, as that is
    // when they are read.
    EditorFixture f { EditorFixture::WithoutEditor {} };
    // Takes and discards a notice that may still be waiting from earlier in the process, so that
    // the one seen below comes from this test's files.
    takeSettingsNotReadNotice();
    ASSERT_TRUE (getSettingsFile().replaceWithText ("damaged"));
    ASSERT_TRUE (getSettingsFile().getSiblingFile ("settings-backup.xml").replaceWithText ("damaged too"));

    f.createEditor();
    // The dot after "settings" keeps the two patterns apart: the kept backup begins with
    // "settings-backup." and does not match this one.
    const auto kept = getSettingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.unreadable-*.xml");
    const auto keptBackup = getSettingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                                   "settings-backup.unreadable-*.xml");
    // The names are used below by index, so exactly one kept file of each kind is required first.
    ASSERT_EQ (kept.size(), 1);
    ASSERT_EQ (keptBackup.size(), 1);
    const auto sentence = "The settings file could not be read and was kept as " + kept[0].getFileName()
                          + ". Its backup could not be read either and was kept as " + keptBackup[0].getFileName()
                          + ". SelvaranInterface started with default settings.";
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  " + sentence);
    EXPECT_TRUE (getDebugLogFile().loadFileAsString().contains ("[Startup] " + sentence));

    f.processor.editorBeingDeleted (f.editor.get());
    f.editor.reset();
    f.core().setStatusText ("Ready");
    // Opening a second editor must not bring the notice back; the engine's own text shows at once.
    f.createEditor();
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Ready");

    // The backup standing in is only logged, naming the kept file.
    f.processor.editorBeingDeleted (f.editor.get());
    f.editor.reset();
    ASSERT_TRUE (getSettingsFile().replaceWithText ("damaged again"));
    // The smallest file that can still be read as settings: just the root element, so every value
    // falls back to its default.
    ASSERT_TRUE (getSettingsFile().getSiblingFile ("settings-backup.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<SelvaranSettings/>\n"));
    f.createEditor();
    const auto keptAgain = getSettingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.unreadable-*.xml");
    // The file kept the first time is still there: a second damaged file gets a name of its own
    // and does not overwrite it.
    ASSERT_EQ (keptAgain.size(), 2);
    // The order of the files found is not guaranteed, so the new one is the one that differs from
    // the name seen before.
    const auto newest = keptAgain[0] == kept[0] ? keptAgain[1] : keptAgain[0];
    EXPECT_TRUE (getDebugLogFile().loadFileAsString().contains ("[Startup] The settings file could not be read and was kept as "
                                                                + newest.getFileName()
                                                                + "; the settings were read from its backup, settings-backup.xml."))
        << getDebugLogFile().loadFileAsString();
    // With the backup read, the user's settings are not lost, so the status line stays quiet.
    EXPECT_EQ (f.view().getStatusBarText(), "SelvaranInterface VST3  |  Ready");
}

// The snap weights the pointer engine starts with are the file's, each on
// its own axis.
TEST (MainView, AViewOpenedAfterARestartGivesThePointerEachStoredSnapWeight)
{
    // The weights the pointer must start with. Each of the last two cases changes one axis and
    // leaves the other at its default, so a swapped or shared value shows up.
    struct Case
    {
        const char* what;
        float x, y;
    };

    for (const auto& c : { Case { "defaults", 1.0f, 0.2f }, Case { "X weight", 0.375f, 0.2f }, Case { "Y weight", 1.0f, 0.625f } })
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fixture of its own, so a weight stored by one does not reach the next.
        EditorFixture f { EditorFixture::WithoutEditor {} };

        {
            SettingsStore before;
            // A weight equal to the default is not written at all. The first case thus checks what
            // a view gets when the file holds neither value.
            if (c.x != 1.0f)
                before.setPointerControlXSnapWeight (c.x);
            if (c.y != 0.2f)
                before.setPointerControlYSnapWeight (c.y);
        }

        // The editor is created after the store has gone out of scope, so the weights can reach
        // the pointer solely through what was stored.
        f.createEditor();
        EXPECT_FLOAT_EQ (f.access().pointerControl().getXSnapWeight(), c.x);
        EXPECT_FLOAT_EQ (f.access().pointerControl().getYSnapWeight(), c.y);
    }
}
