// The plug-in load workflow on its own, on a plain view, with no plug-in
// files: what its tab commands leave in the tab strip, and the ways a load
// stops before the engine is asked (a cancelled chooser, a file that is no
// plug-in, a path from outside that is refused). Loads of real plug-ins are
// the host tests'.

#include "support/FakePluginInstance.h"
#include "support/FifoTrap.h"
#include "support/TestHelpers.h"
#include "support/ViewPartsFixture.h"

#include <gtest/gtest.h>

namespace
{
    // The view's parts with the workflow under test in front.
    struct WorkflowFixture : TestHelpers::ViewPartsFixture
    {
        PluginLoadWorkflow& workflow = *pluginLoading;
        PresetWorkflow& presets = *ViewPartsFixture::workflow;
    };
}

TEST (PluginLoadWorkflowAlone, TabCommandsLeaveTheirBookkeepingToTheTabStrip)
{
    WorkflowFixture f;

    f.workflow.newTab();
    EXPECT_EQ (f.core().getNumTabs(), 2);
    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
    EXPECT_TRUE (f.mirror.hasFlagFor (1));
    EXPECT_EQ (f.calls.joinIntoString (", "), "refresh");

    f.calls.clear();
    f.mirror.toggleSolo (1);
    f.core().selectTab (0);
    f.workflow.closeCurrentTab();
    EXPECT_EQ (f.core().getNumTabs(), 1);
    EXPECT_EQ (f.mirror.getSoloedTabs(), juce::Array<int> ({ 0 })); // the solo moved down with its tab
    EXPECT_EQ (f.calls.joinIntoString (", "), "clearHostedEditor, refresh");

    // New Plugin... adds the tab before its chooser, which the user cancels:
    // the new tab stays, empty.
    f.calls.clear();
    f.workflow.newPlugin();
    EXPECT_EQ (f.core().getNumTabs(), 2);
    EXPECT_TRUE (f.mirror.hasFlagFor (1));
    EXPECT_EQ (f.services.chooser.requests.size(), 1u);
    EXPECT_EQ (f.calls.joinIntoString (", "), "refresh");
}

TEST (PluginLoadWorkflowAlone, ALoadThatStopsBeforeTheEngineLeavesTheEditorAlone)
{
    WorkflowFixture f;
    const auto notAPlugin = f.folder.get().getChildFile ("notes.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a plug-in"));

    // A session with a plug-in in its second tab, which a failed load into
    // the first can mark modified.
    TestHelpers::addTabWith (f.core(), std::make_unique<FakePluginInstance> (FakePluginInstance::Options()));
    f.core().selectTab (0);
    f.core().clearSessionModified();

    // The chooser gives a file the scan finds nothing in: a notice, the
    // session marked modified as after any failed load from the chooser,
    // and no editor cleared for a load that never began.
    f.services.chooser.results.push_back ({ notAPlugin });
    f.workflow.loadPluginIntoMainSlot();

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Plugin Load Failed");
    EXPECT_TRUE (f.core().isSessionModified());
    EXPECT_EQ (f.calls.joinIntoString (", "), "refresh");

    // Drops: only plug-in names are taken, and one that fails lets the next
    // go; a failed drop leaves the session as it was.
    f.calls.clear();
    f.services.notices.shown.clear();
    f.core().clearSessionModified();
    EXPECT_FALSE (f.workflow.isInterestedInFileDrag ({ "/a/readme.txt", "/a/b.wav" }));
    EXPECT_TRUE (f.workflow.isInterestedInFileDrag ({ "/a/readme.txt", notAPlugin.getFullPathName() }));
    f.workflow.filesDropped ({ "/a/readme.txt", notAPlugin.getFullPathName() }, 10, 10);
    EXPECT_EQ (f.services.notices.shown.size(), 1u); // the scan's, for the second file only
    EXPECT_FALSE (f.core().isSessionModified());
    EXPECT_EQ (f.calls.joinIntoString (", "), "refresh");
}

TEST (PluginLoadWorkflowAlone, APathFromOutsideIsRefusedWhileAPresetLoadsOrWhenItIsNoPlugin)
{
    WorkflowFixture f;

    // Inside a preset load's message pump.
    const auto preset = f.writePreset ("Song.xml");
    auto openedWhileLoading = true;
    f.whileLoadingPanelShows = [&] { openedWhileLoading = f.workflow.openPluginPathExternally ("/gone/Synth.vst3", false); };
    ASSERT_TRUE (f.presets.loadSessionFromFile (preset));
    f.whileLoadingPanelShows = nullptr;
    f.settle();
    EXPECT_FALSE (openedWhileLoading);
    EXPECT_TRUE (f.services.notices.shown.empty());
    f.calls.clear();

    EXPECT_FALSE (f.workflow.openPluginPathExternally ("  \"/gone/Synth.vst3\" ", false));
    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Plugin Open Failed");
    EXPECT_EQ (f.services.notices.shown[0].text, "Selvaran could not open this plugin path:\n\n/gone/Synth.vst3");

    // Neither touched the session.
    EXPECT_TRUE (f.calls.isEmpty());
    EXPECT_EQ (f.core().getNumTabs(), 1);
}

// A FIFO given as a plug-in, or as a bundle's library, would hold the
// framework's loader (and the message thread) until someone wrote to it.
TEST (PluginLoadWorkflowAlone, AChosenPluginThatIsNoRegularFileIsRefusedAtOnce)
{
    WorkflowFixture f;
    TestHelpers::FifoTrap fifo (f.folder.get().getChildFile ("Chosen.so"));
    ASSERT_TRUE (fifo.wasMade());

    f.services.chooser.results.push_back ({ fifo.file() });
    EXPECT_TRUE (fifo.returnsWithin (1000, [&] { f.workflow.loadPluginIntoMainSlot(); }));

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Plugin Load Failed");
    EXPECT_EQ (f.services.notices.shown[0].text, "Plugin file is not a regular file: " + fifo.file().getFullPathName());
    EXPECT_TRUE (fifo.isStillThere());
}
