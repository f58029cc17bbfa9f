// The main view's small windows: their contents on their own, and the
// windows the view opens on the virtual screen.

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/HostWindow.h"
#include "support/TestHelpers.h"
#include "ui/PresetLoadReport.h"
#include "tools/PointerControlSettingsContent.h"
#include "ui/DialogContents.h"

#include "engine/DebugLog.h"

#include <gtest/gtest.h>

namespace
{
    // The open dialog windows with this title.
    juce::Array<juce::DialogWindow*> dialogsNamed (const juce::String& title)
    {
        // Searches JUCE's own list of top-level windows, so it finds a dialog whoever opened it.
        // The pointers are not owned and are good only until the window closes, so tests search
        // again after running messages.
        juce::Array<juce::DialogWindow*> found;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (window->getName() == title)
                    found.add (window);
        return found;
    }

    template <typename Content>
    Content* contentOf (juce::DialogWindow* window)
    {
        // Gives null both for no window and for content of another type, so one ASSERT_NE checks
        // that the window is there and holds the right thing.
        return window != nullptr ? dynamic_cast<Content*> (window->getContentComponent()) : nullptr;
    }

    void closeAll (const juce::String& title)
    {
        // exitModalState only asks for the end; JUCE dismisses the window later from the message
        // loop. The array therefore stays usable while the loop walks it.
        for (auto* window : dialogsNamed (title))
            window->exitModalState (0);
        // Gives those dismissals time to happen, so a caller can check right away that the windows
        // are gone.
        TestHelpers::EditorFixture::settle (50);
    }
}

// Checks the height in two ways, on a built dialog and through heightFor, so the two cannot drift
// apart.
TEST (AboutDialog, HeightFollowsTheDescriptionsLines)
{
    struct Case
    {
        juce::String description;
        int height;
    };

    // No text and a single line give the same 232, so there is a least height. Eight lines need
    // more, 152 + 162 = 314.
    for (const auto& c : { Case { AboutDialogContent::descriptionText, 274 }, Case { "One line only", 232 },
                           Case { {}, 232 }, Case { "1\n2\n3\n4\n5\n6\n7\n8", 152 + 162 } })
    {
        SCOPED_TRACE (c.description);
        AboutDialogContent content (c.description);
        EXPECT_EQ (content.getWidth(), 360);
        EXPECT_EQ (content.getHeight(), c.height);
        EXPECT_EQ (AboutDialogContent::heightFor (c.description), c.height);
    }

    // Compares the characters, not the pointers. The literal has to be updated together with the
    // version text.
    EXPECT_STREQ (AboutDialogContent::versionText, "Version 2.5.35");
}

// Tries all four starting combinations on one processor. Each click must reach the processor at
// once and change only its own setting.
TEST (MidiSettingsDialog, TogglesStartFromTheProcessorAndWriteThrough)
{
    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);

    for (const auto send : { false, true })
    {
        for (const auto thru : { false, true })
        {
            SCOPED_TRACE (juce::String ("send=") + (send ? "on" : "off") + " thru=" + (thru ? "on" : "off"));
            // Both settings are written before the content is built, because its toggles are
            // expected to show them from the start.
            processor.setSendGeneratedMidiToHost (send);
            processor.setMidiThruEnabled (thru);

            {
                MidiOutputSettingsDialogContent content (processor);
                EXPECT_EQ (content.getSendGeneratedMidiToggle().getToggleState(), send);
                EXPECT_EQ (content.getMidiThruToggle().getToggleState(), thru);

                // triggerClick posts the click as a message, so nothing has changed until the loop
                // has run. Starting from send off and thru on, this click gives on and on, and the
                // second one below gives on and off.
                content.getSendGeneratedMidiToggle().triggerClick();
                TestHelpers::EditorFixture::settle (20);
                EXPECT_EQ (processor.getSendGeneratedMidiToHost(), ! send);
                EXPECT_EQ (processor.getMidiThruEnabled(), thru);

                content.getMidiThruToggle().triggerClick();
                TestHelpers::EditorFixture::settle (20);
                EXPECT_EQ (processor.getMidiThruEnabled(), ! thru);

                // Calls the handler directly instead of posting a click, so it has run before the
                // content is destroyed at the end of this block.
                content.getCloseButton().onClick(); // outside a window: nothing to close
            }

            // Nothing is undone or applied when the content goes.
            EXPECT_EQ (processor.getSendGeneratedMidiToHost(), ! send);
            EXPECT_EQ (processor.getMidiThruEnabled(), ! thru);
        }
    }
}

//==============================================================================
TEST (DialogWindowsOnScreen, DiagnosticsCopyGivesTheSnapshotTakenAtOpening)
{
    TestHelpers::EditorFixture f;
    auto& core = f.core();

    f.view().showPluginDiagnosticsDialog (0);
    f.settle (50);
    const auto windows = dialogsNamed ("Plugin Diagnostics");
    // Must stop the test on failure, as the lines below use the first window.
    ASSERT_EQ (windows.size(), 1);
    auto* content = contentOf<PluginDiagnosticsDialogContent> (windows.getFirst());
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (windows.getFirst()->isResizable());
    // The window shows the plug-in report, a blank line and then the runtime diagnostics. Only the
    // first part and the blank line are compared here.
    const auto shown = content->getTextEditor().getText();
    EXPECT_TRUE (shown.startsWith (core.buildPluginDiagnosticsReport (0) + "\n\n"));

    // The tab changes: the window keeps what it showed.
    FakePluginInstance::Options options;
    options.name = "Changed Since";
    TestHelpers::placeInSelectedTab (core, std::make_unique<FakePluginInstance> (options));
    // Makes sure the live text really differs by now. If it were still the same, the clipboard
    // check below would pass even for a button that built a new report.
    ASSERT_NE (core.buildPluginDiagnosticsReport (0) + "\n\n" + f.processor.getRuntimeDiagnosticsText(), shown);

    // Pressed only after the tab has changed, so the clipboard shows whether the button copies the
    // window's text or fresh data.
    content->getCopyButton().onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), shown);

    closeAll ("Plugin Diagnostics");
    EXPECT_TRUE (dialogsNamed ("Plugin Diagnostics").isEmpty());
}

TEST (DialogWindowsOnScreen, AboutAndMidiSettingsOpenAsTheirOwnWindows)
{
    TestHelpers::EditorFixture f;
    // Turned on before the dialog opens, so the toggle found further down must have read it from
    // the processor.
    f.processor.setMidiThruEnabled (true);

    // Both calls return with their windows open, so the two dialogs can be on screen together.
    f.view().showAboutDialog();
    f.view().showMidiSettingsDialog();
    f.settle (50);

    const auto about = dialogsNamed ("About SelvaranInterface");
    ASSERT_EQ (about.size(), 1);
    ASSERT_NE (contentOf<AboutDialogContent> (about.getFirst()), nullptr);
    EXPECT_FALSE (about.getFirst()->isResizable());

    const auto midi = dialogsNamed ("MIDI Settings");
    ASSERT_EQ (midi.size(), 1);
    auto* settings = contentOf<MidiOutputSettingsDialogContent> (midi.getFirst());
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->getMidiThruToggle().getToggleState());
    EXPECT_EQ (midi.getFirst()->getBackgroundColour(), juce::Colour (0xff4a4a4a));

    // "Close" closes its own window only.
    settings->getCloseButton().onClick();
    f.settle (50);
    EXPECT_TRUE (dialogsNamed ("MIDI Settings").isEmpty());
    EXPECT_EQ (dialogsNamed ("About SelvaranInterface").size(), 1);
    // Closing the dialog leaves the setting as it was.
    EXPECT_TRUE (f.processor.getMidiThruEnabled());
    closeAll ("About SelvaranInterface");
}

// Opens the window twice. With false it shows a placeholder and stores nothing; with true and
// nothing stored, it builds a report of the running session, stores it and shows it.
TEST (DialogWindowsOnScreen, ReportWindowShowsTheStoredReportAndBuildsOneOnRequest)
{
    TestHelpers::EditorFixture f;
    auto& core = f.core();
    // Removes any report left from setting up, so that both halves start from "nothing stored".
    core.clearPresetLoadReport();

    // Not asked for and nothing stored: the placeholder text.
    f.view().showPresetLoadReportDialog (false);
    f.settle (50);
    auto windows = dialogsNamed ("Preset Load Report");
    ASSERT_EQ (windows.size(), 1);
    auto* content = contentOf<PresetLoadReportDialogContent> (windows.getFirst());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getReportEditor().getText(), PresetLoadReport::noReportText());
    EXPECT_FALSE (content->getLocateButton().isVisible());
    // Looking at the placeholder must not create a report, or the second half would find one and
    // never build its own.
    EXPECT_FALSE (core.hasPresetLoadReport());
    content->getCloseButton().onClick();
    f.settle (50);
    // The first window has to be gone, or the search below would find two. From here the old
    // content pointer is dead until it is assigned again.
    ASSERT_TRUE (dialogsNamed ("Preset Load Report").isEmpty());

    // Help > Preset Load Report: the running session's report, stored.
    f.view().showPresetLoadReportDialog (true);
    f.settle (50);
    windows = dialogsNamed ("Preset Load Report");
    ASSERT_EQ (windows.size(), 1);
    content = contentOf<PresetLoadReportDialogContent> (windows.getFirst());
    ASSERT_NE (content, nullptr);
    ASSERT_TRUE (core.hasPresetLoadReport());
    // The window shows exactly the stored text, so the report was stored and not only displayed.
    EXPECT_EQ (content->getReportEditor().getText(), core.getPresetLoadReport());
    EXPECT_TRUE (core.getPresetLoadReport().contains ("Preset: Current host/session state\nResult: Loaded cleanly\n"));
    // The log line shows which way the code went: the report was built because none was stored.
    EXPECT_TRUE (TestHelpers::debugLogTexts ("[UI]").contains (
        "[UI] showPresetLoadReportDialog | no stored report, building current-session report"));
    closeAll ("Preset Load Report");
}

// Opens six windows from one view, then takes the editor and the processor away in a host's order.
// None of the windows may remain, since their contents refer to what has just been destroyed.
TEST (DialogWindowsOnScreen, TheViewsWindowsCloseWithItBeforeTheProcessorGoes)
{
    TestHelpers::ScopedModuleFolder folder;
    TestHelpers::ScopedFakeUiServices services;
    // The editor is declared after the processor it refers to, so even if an ASSERT leaves the
    // test early, the editor is destroyed first.
    auto processor = std::make_unique<SelvaranPluginProcessor> (SelvaranPluginProcessor::Variant::plugin);
    auto editor = std::make_unique<SelvaranPluginEditor> (*processor, nullptr);
    // A reference into the editor, not to be used once the editor has been reset below.
    auto& view = editor->getMainView();

    view.showAboutDialog();
    view.showPluginDiagnosticsDialog (0);
    view.showPresetLoadReportDialog (false);
    view.showMidiSettingsDialog();
    view.menuItemSelected (2400, 0); // Options > Pointer Control Settings
    view.menuItemSelected (2701, 0); // Help > Instructions
    TestHelpers::EditorFixture::settle (100);

    // The order matters: further down, index 3 is taken as the MIDI window and index 4 as the
    // pointer settings.
    const juce::StringArray titles { "About SelvaranInterface", "Plugin Diagnostics", "Preset Load Report",
                                     "MIDI Settings", "Pointer Control Settings", "SelvaranInterface Instructions" };
    // A SafePointer turns null when its window is deleted. Plain pointers would dangle, and the
    // checks after the teardown could not tell closed from open.
    juce::Array<juce::Component::SafePointer<juce::DialogWindow>> windows;
    for (const auto& title : titles)
    {
        const auto found = dialogsNamed (title);
        ASSERT_EQ (found.size(), 1) << title;
        windows.add (found.getFirst());
    }

    // The host closes the plug-in's window, then removes the plug-in.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor.reset();
    // Runs the message loop once more, with view and processor both gone, so closings that were
    // only posted can finish.
    TestHelpers::EditorFixture::settle (50);

    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ (windows[i], nullptr) << titles[i] << " outlived the view";

    // One left open would write through its references when used.
    if (auto* midi = contentOf<MidiOutputSettingsDialogContent> (windows[3].getComponent()))
    {
        midi->getSendGeneratedMidiToggle().triggerClick();
        midi->getMidiThruToggle().triggerClick();
    }
    // When the windows closed as expected, contentOf gets null and this is skipped, as is the MIDI
    // part above.
    if (auto* pointer = contentOf<PointerControlSettingsContent> (windows[4].getComponent()))
        pointer->getOkButton().triggerClick();
    TestHelpers::EditorFixture::settle (50);

    // Deleting null does nothing. A window that did survive is removed here, so it cannot show up
    // in the searches of later tests.
    for (auto& window : windows)
        delete window.getComponent();
}

// A session that opens with problems shows its report about two seconds after
// the window first shows: on the 34th tick while showing, never before, and
// ticks of a hidden view do not count. When the problem went meanwhile, the
// report has no issues: it is built but not shown.
TEST (DialogWindowsOnScreen, TheStartupReportWaitsThirtyThreeShowingTicks)
{
    // problemKept says whether the tab is still missing when the report is built, shown whether a
    // window should appear.
    struct Case { const char* name; bool problemKept; bool shown; };
    const Case cases[] = { { "a missing plug-in", true, true }, { "its tab cleared before the report", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The editor is left out at first because the tab must already be missing when it is
        // created; that is when the startup report becomes pending.
        TestHelpers::EditorFixture f { TestHelpers::EditorFixture::WithoutEditor {} };
        auto& core = f.core();
        core.clearPresetLoadReport();
        f.markTabMissing (0);
        f.createEditor();
        auto access = f.access();
        ASSERT_TRUE (access.pendingStartupReport());
        if (! c.problemKept)
            f.view().handleTabContextCommand (2301, 0); // the tab menu's "Clear Tab"

        // Not on screen yet: however many ticks, nothing.
        for (int i = 0; i < 40; ++i)
            access.tick();
        // The 40 hidden ticks must neither build the report nor use up any of the wait.
        EXPECT_TRUE (access.pendingStartupReport());
        EXPECT_FALSE (core.hasPresetLoadReport());

        // Puts the editor on screen. Being declared after the fixture, the window is destroyed
        // before the editor it holds.
        TestHelpers::HostWindow window (*f.editor);
        ASSERT_TRUE (f.view().isShowing());

        // The ticks are called directly, so the count does not depend on real time. After 40
        // hidden and 33 showing ticks the report must still be pending; the next one builds it.
        for (int i = 0; i < 33; ++i)
            access.tick();
        EXPECT_TRUE (access.pendingStartupReport());
        EXPECT_FALSE (core.hasPresetLoadReport());

        access.tick();
        EXPECT_FALSE (access.pendingStartupReport());
        // Holds for both cases: the report is built and stored even when the problem has gone, and
        // only the issue flag decides whether a window opens.
        EXPECT_TRUE (core.hasPresetLoadReport());
        EXPECT_EQ (core.presetLoadReportHasIssues(), c.problemKept);
        // A window may only appear once messages have run; without this wait, a count of 0 would
        // prove nothing.
        f.settle (50);
        EXPECT_EQ (dialogsNamed ("Preset Load Report").size(), c.shown ? 1 : 0);
        closeAll ("Preset Load Report");
    }
}
