// The menu model without a view: each item reaches its own command and no
// other, the extension is asked first, and the Recent Presets and Presets
// items load the files they showed. The view's commands are written down;
// the others run in the view's real parts over a real processor.

#include "support/ViewPartsFixture.h"

#include "engine/SessionState.h"

#include <gtest/gtest.h>

namespace
{
    using TestHelpers::ViewPartsFixture;

    // An extension that takes one item for itself.
    struct TakingExtension : TestHelpers::TestMenuExtension
    {
        int taken = 0;
        juce::Array<int> asked;
        bool handleMenuItem (int itemId) override { asked.add (itemId); return itemId == taken; }
    };
}

TEST (MenuModel, EachItemReachesItsOwnCommandAndNoOther)
{
    // The tab and plug-in commands run in the tab strip and the plug-in
    // load workflow: the tabs they leave tell them apart.
    struct Case { int id; const char* observed; int tabsAfter; };
    const Case cases[] = {
        { 2002, "refresh", 2 },                                             // New Tab
        { 2003, "clearHostedEditor\nrefresh", 1 },                          // Close Current Tab
        { 2203, "chooser: Select a plugin to associate with the current tab", 1 },
        { 2204, "refresh\nchooser: Select a plugin to associate with the current tab", 2 }, // its tab first
        { 2004, "chooser: Save Selvaran preset", 2 }, // no preset file yet: Save As
        { 2005, "chooser: Save Selvaran preset", 2 },
        { 2006, "chooser: Load Selvaran preset", 2 }, // nothing unsaved: no question first
        { 2604, "notice: Locate Missing Plugins", 2 }, // nothing to locate
        { 2200, "", 2 },                              // no current preset file
        { 2201, "open: Presets", 2 },
        { 2205, "notice: Presets Backup", 2 },        // an empty presets folder
        { 2010, "showMidiSettings", 2 },
        { 2007, "refresh", 2 },
        { 2008, "sendMidiPanic", 2 },
        { 2605, "toggleRecordingView", 2 },
        { 2601, "chooser: Select Plugin Scan Folder", 2 },
        { 2602, "notice: Plugin Scan Folders", 2 },
        { 2603, "question: Clear Plugin Scan Folders", 2 },
        { 2502, "refreshDirtyUi", 2 },
        { 2503, "refreshDirtyUi", 2 },
        { 9005, "showAbout", 2 },
        { 2202, "", 2 },
        { 2999, "", 2 },
        { 29999, "", 2 },
    };

    ViewPartsFixture f;
    ASSERT_TRUE (getPresetsFolder().createDirectory());
    f.settings.setPluginScanFolders ({ f.folder.get().getFullPathName() });

    for (const auto& c : cases)
    {
        f.menus->menuItemSelected (c.id);
        EXPECT_EQ (f.takeObserved(), juce::String (c.observed)) << "item " << c.id;
        EXPECT_EQ (f.core().getNumTabs(), c.tabsAfter) << "item " << c.id;
    }

    // New Preset runs after the menu has closed, as a posted message; its
    // delayed editor resize (150 ms) runs too, or its timer outlives the test.
    f.menus->menuItemSelected (2001);
    EXPECT_EQ (f.takeObserved(), "");
    f.settle (400);
    EXPECT_TRUE (f.takeObserved().startsWith ("clearHostedEditor\nstartupReport cleared\nleaveRoutingPage"));

    // The settings' switches are the menu's own.
    const auto autoSave = f.settings.getAutoSaveAfterPluginRepair();
    f.menus->menuItemSelected (2600);
    EXPECT_NE (f.settings.getAutoSaveAfterPluginRepair(), autoSave);
}

// The items that open windows of their own, on the display.
TEST (MenuModelOnScreen, TheReportAndTheMidiMonitorItemsOpenTheirWindows)
{
    ViewPartsFixture f;

    f.menus->menuItemSelected (2700);
    EXPECT_EQ (f.takeObserved(), "dialog Preset Load Report");

    ASSERT_EQ (f.menus->getMidiMonitorWindow(), nullptr);
    f.menus->menuItemSelected (2009);
    EXPECT_NE (f.menus->getMidiMonitorWindow(), nullptr);
    EXPECT_EQ (f.takeObserved(), "");
}

TEST (MenuModel, TheExtensionIsAskedFirstThenRecentThenPresetsMenuItemsLoadTheFilesTheyShowed)
{
    TakingExtension extension;
    extension.taken = 2002;
    ViewPartsFixture f (&extension);

    f.settings.addRecentPreset (f.writePreset ("First.xml").getFullPathName());
    f.settings.addRecentPreset (f.writePreset ("Sub/Second.xml").getFullPathName());

    // Taken by the extension: the view's own command does not run.
    f.menus->menuItemSelected (2002);
    EXPECT_EQ (f.takeObserved(), "");
    EXPECT_EQ (extension.asked, juce::Array<int> ({ 2002 }));

    // The Recent Presets items as built: the file of the first goes, and that
    // item loads nothing while the next one still loads its own file.
    f.browsing->buildRecentPresetsMenu (PresetBrowsing::recentPresetsMenuBaseId);
    const auto recent = f.browsing->getRecentPresetMenuFiles();
    ASSERT_EQ (recent.size(), 2);
    const auto kept = recent[1];
    const auto keptName = kept.getRelativePathFrom (getPresetsFolder());
    ASSERT_TRUE (recent[0].deleteFile());
    const auto question = juce::String ("question: Unsaved Changes");
    f.answerUnsavedChanges (true);
    f.menus->menuItemSelected (2100);
    EXPECT_EQ (f.takeObserved(), question);
    f.answerUnsavedChanges (true);
    f.menus->menuItemSelected (2101);
    EXPECT_EQ (f.takeObserved(), ViewPartsFixture::loadSteps + ("\n" + question));
    EXPECT_EQ (f.core().getPresetFile().getRelativePathFrom (getPresetsFolder()), keptName);
    f.settle();
    f.takeObserved();

    // A Presets menu item is one only while the menu it came from lists it.
    f.core().setPresetFile ({});
    f.menus->menuItemSelected (PresetBrowsing::presetsMenuBaseId);
    EXPECT_EQ (f.takeObserved(), "");
    f.menus->getMenuForIndex ("Presets");
    ASSERT_EQ (f.browsing->getPresetMenuFiles(), juce::Array<juce::File> ({ kept }));
    f.answerUnsavedChanges (true);
    f.menus->menuItemSelected (PresetBrowsing::presetsMenuBaseId);
    EXPECT_EQ (f.takeObserved(), ViewPartsFixture::loadSteps + ("\n" + question));
    EXPECT_EQ (f.core().getPresetFile().getRelativePathFrom (getPresetsFolder()), keptName);
    f.settle();
    f.takeObserved();
    f.menus->menuItemSelected (PresetBrowsing::presetsMenuBaseId + 1);
    EXPECT_EQ (f.takeObserved(), "");

    // A question the user declines stops the load.
    f.answerUnsavedChanges (false);
    f.menus->menuItemSelected (2101);
    EXPECT_EQ (f.takeObserved(), question);
}
