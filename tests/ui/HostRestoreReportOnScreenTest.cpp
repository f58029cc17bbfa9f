// The Preset Load Report of a session the host restored from its state
// chunk (a project reopened or reverted, the host's own presets, its undo):
// the report of the session before it goes, and the next view reports on
// the restore with its warnings, once, as at start-up.

#include "support/EditorFixture.h"
#include "support/HostWindow.h"
#include "support/TestHelpers.h"
#include "ui/PresetLoadReport.h"

#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "engine/SettingsStore.h"
#include "engine/StateChunk.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    constexpr int helpPresetLoadReportId = 2700;

    juce::Array<juce::DialogWindow*> reportWindows()
    {
        juce::Array<juce::DialogWindow*> found;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (window->getName() == "Preset Load Report")
                    found.add (window);
        return found;
    }

    juce::String textOf (juce::DialogWindow* window)
    {
        auto* content = dynamic_cast<PresetLoadReportDialogContent*> (window->getContentComponent());
        return content != nullptr ? content->getReportEditor().getText() : juce::String();
    }

    void closeReports()
    {
        for (auto* window : reportWindows())
            window->exitModalState (0);
        TestHelpers::EditorFixture::settle (50);
    }

    // One tab whose plug-in file is not there.
    SessionState missingPluginSession()
    {
        TabState tab;
        tab.index = 0;
        tab.type = 1;
        tab.tabName = "Empty";
        tab.hasPlugin = true;
        tab.identity.pluginName = "Vanished";
        tab.identity.pluginPath = getModuleFolder().getChildFile ("gone/Vanished.vst3").getFullPathName();
        tab.identity.isInstrument = true;

        SessionState session;
        session.tabs.add (tab);
        return session;
    }

    SessionState cleanSession()
    {
        TabState tab;
        tab.index = 0;
        tab.tabName = "Drums";

        SessionState session;
        session.tabs.add (tab);
        return session;
    }

    juce::MemoryBlock chunkOf (const SessionState& session)
    {
        StateChunkContents contents;
        contents.sessionDataXmlBase64 = StateChunk::encodeSession (session);
        juce::MemoryBlock block;
        StateChunk::write (contents, block);
        return block;
    }

    void hostRestores (TestHelpers::EditorFixture& f, const juce::MemoryBlock& chunk)
    {
        f.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        f.settle (50);
    }

    void closeEditor (TestHelpers::EditorFixture& f)
    {
        f.processor.editorBeingDeleted (f.editor.get());
        f.editor.reset();
    }

    // The view's timer for the start-up report's delay and one tick more,
    // then the windows it opened.
    juce::Array<juce::DialogWindow*> waitForStartupReport (TestHelpers::EditorFixture& f)
    {
        EXPECT_TRUE (f.view().isShowing());
        auto access = f.access();
        for (int i = 0; i < 40; ++i)
            access.tick();
        f.settle (50);
        return reportWindows();
    }

    juce::File writePreset (const SessionState& session, const juce::String& name)
    {
        const auto file = getPresetsFolder().getChildFile (name);
        EXPECT_TRUE (PresetFile::writePresetFile (session, file));
        return file;
    }

    // A load of the preset, up to its deferred refresh, which
    // shows the report when there is one to show.
    void loadPreset (TestHelpers::EditorFixture& f, const juce::File& preset)
    {
        const auto refreshed = [] (const juce::String& text)
        { return text.startsWith ("[Preset] deferred preset UI refresh complete"); };
        const auto before = TestHelpers::debugLogTexts ("[Preset]");
        ASSERT_TRUE (f.view().loadSessionFromFile (preset));

        for (int waited = 0; waited < 5000; waited += 20)
        {
            const auto now = TestHelpers::debugLogTexts ("[Preset]");
            if (std::count_if (now.begin(), now.end(), refreshed) > std::count_if (before.begin(), before.end(), refreshed))
                break;
            f.settle (20);
        }

        f.settle (50);
    }
}

// A preset with a missing plug-in was loaded, then the host restored a clean
// session: the report now is of the clean one, in a view open during the
// restore as in one opened after it.
TEST (HostRestoreReportOnScreen, ACleanRestoreReplacesTheReportOfTheSessionBefore)
{
    for (const auto editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "editor open during the restore" : "editor opened after the restore");
        TestHelpers::EditorFixture f;

        {
            TestHelpers::HostWindow window (*f.editor);
            loadPreset (f, writePreset (missingPluginSession(), "Preset A.xml"));
            ASSERT_EQ (reportWindows().size(), 1);
            EXPECT_TRUE (textOf (reportWindows().getFirst()).contains ("Could not locate plugin for tab: Vanished"));
            closeReports();
        }

        if (! editorOpen)
            closeEditor (f);

        hostRestores (f, chunkOf (cleanSession()));
        ASSERT_EQ (f.core().getNumTabs(), 1);
        EXPECT_FALSE (f.core().isProblemTab (0));

        if (! editorOpen)
            f.createEditor();

        TestHelpers::HostWindow window (*f.editor);
        EXPECT_TRUE (waitForStartupReport (f).isEmpty()) << "a clean restore has nothing to show";

        f.view().menuItemSelected (helpPresetLoadReportId, 0);
        f.settle (50);
        const auto windows = reportWindows();
        ASSERT_EQ (windows.size(), 1);
        const auto text = textOf (windows.getFirst());
        EXPECT_TRUE (text.contains ("Preset: Current host/session state\nResult: Loaded cleanly\n")) << text;
        EXPECT_TRUE (text.contains ("Missing plugins: 0\n")) << text;
        EXPECT_TRUE (text.contains ("Warnings: 0\n")) << text;
        EXPECT_FALSE (text.contains ("Vanished")) << text;
        closeReports();
    }
}

// A clean preset was loaded, then the host restored a session with a missing
// plug-in: the report of it shows about two seconds after the view shows,
// with the restore's warning, and a view opened later does not show it again.
TEST (HostRestoreReportOnScreen, ARestoreWithAMissingPluginIsReportedOnceWithItsWarnings)
{
    for (const auto editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "editor open during the restore" : "editor opened after the restore");
        TestHelpers::EditorFixture f;

        {
            TestHelpers::HostWindow window (*f.editor);
            loadPreset (f, writePreset (cleanSession(), "Clean.xml"));
            EXPECT_TRUE (reportWindows().isEmpty());
            ASSERT_TRUE (f.core().getPresetLoadReport().contains ("Result: Loaded cleanly\n"));
        }

        if (! editorOpen)
            closeEditor (f);

        hostRestores (f, chunkOf (missingPluginSession()));
        ASSERT_EQ (f.core().getMissingPlugins().size(), 1);

        if (! editorOpen)
            f.createEditor();

        {
            TestHelpers::HostWindow window (*f.editor);
            const auto windows = waitForStartupReport (f);
            ASSERT_EQ (windows.size(), 1) << "the restore's report was not shown";
            const auto text = textOf (windows.getFirst());
            EXPECT_TRUE (text.contains ("Result: Loaded with issues\n")) << text;
            EXPECT_TRUE (text.contains ("Missing plugins: 1\n")) << text;
            EXPECT_TRUE (text.contains ("Warnings: 1\n")) << text;
            EXPECT_TRUE (text.contains ("\nWarnings\n--------\n- Could not locate plugin for tab: Vanished\n")) << text;
            EXPECT_EQ (text, f.core().getPresetLoadReport());
            closeReports();
        }

        closeEditor (f);
        f.createEditor();
        TestHelpers::HostWindow window (*f.editor);
        EXPECT_TRUE (waitForStartupReport (f).isEmpty()) << "shown twice";
    }
}

// The start-up report of a session restored from the chunk says what loading
// the same preset from the menu says.
TEST (HostRestoreReportOnScreen, TheStartupReportAgreesWithALoadOfTheSamePreset)
{
    juce::MemoryBlock chunk;
    juce::String fromMenu;

    {
        TestHelpers::EditorFixture f;
        TestHelpers::HostWindow window (*f.editor);
        loadPreset (f, writePreset (missingPluginSession(), "Gone.xml"));
        fromMenu = f.core().getPresetLoadReport();
        ASSERT_TRUE (fromMenu.contains ("Warnings: 1\n")) << fromMenu;
        closeReports();
        f.processor.getStateInformation (chunk);
    }

    // The next start: the session comes back through the chunk before any window.
    TestHelpers::EditorFixture f { TestHelpers::EditorFixture::WithoutEditor {} };
    writePreset (missingPluginSession(), "Gone.xml");
    hostRestores (f, chunk);
    f.createEditor();
    TestHelpers::HostWindow window (*f.editor);
    const auto windows = waitForStartupReport (f);
    ASSERT_EQ (windows.size(), 1);
    const auto atStartup = textOf (windows.getFirst());
    EXPECT_EQ (atStartup.fromFirstOccurrenceOf ("Summary\n", true, false),
               fromMenu.fromFirstOccurrenceOf ("Summary\n", true, false));
    closeReports();
}
