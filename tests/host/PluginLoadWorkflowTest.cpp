// The main view putting real plug-in files into tabs: drops, the shell
// choice through our VST2 shell, paths given from outside, the load's trace
// and the tab commands. Prompts, notices and the chooser are scripted.

#include "support/EditorFixture.h"
#include "support/TestHelpers.h"

#include "engine/DebugLog.h"
#include "ui/PluginFileTypes.h"
#include "ui/PluginLoadWorkflow.h"

#include <gtest/gtest.h>

namespace
{
    // Shared setup for the tests below that need a running view. It takes the base's processor,
    // core, scripted services and editor, and adds a check on tab changes that covers the editor's
    // whole life, from creation to teardown. The two helpers turn the tab state into text, so a
    // test can compare all tabs in one string.
    struct LoadFixture : TestHelpers::EditorFixture
    {
        // The base is built without an editor so that the handler is installed first. An editor
        // made by the base constructor would do its first tab work before the handler could report
        // anything.
        LoadFixture() : EditorFixture (WithoutEditor {})
        {
            // The handler is set on the class and not on one core, so it outlives this object
            // unless the destructor takes it off again.
            PluginCore::setTabChangeLockViolationHandler ([] (const juce::String& change)
            {
                // ADD_FAILURE records the failure and lets the test run on, so one test can report
                // several unlocked changes.
                ADD_FAILURE() << "tab change without the callback lock: " << change;
            });
            createEditor();
        }

        // Takes things down in the reverse order of setup: the editor goes first, the handler
        // last, so a tab change made while the editor closes is still checked. The base's members
        // are destroyed after this body, when the handler is already gone.
        ~LoadFixture()
        {
            // The processor has to hear about the editor while it still exists, so this comes
            // before the reset.
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            PluginCore::setTabChangeLockViolationHandler (nullptr);
        }

        juce::String instanceName (int tab)
        {
            auto* slot = core().getTab (tab);
            return slot != nullptr && slot->instance != nullptr ? slot->instance->getName() : juce::String ("<none>");
        }

        // The tabs' plug-in names, "<none>" for an empty one, joined by ", ".
        juce::String tabInstances()
        {
            juce::StringArray names;
            for (int i = 0; i < core().getNumTabs(); ++i)
                names.add (instanceName (i));
            return names.joinIntoString (", ");
        }
    };
}

//==============================================================================
TEST (PluginLoadWorkflow, DragInterestFollowsTheLinuxPluginForms)
{
    LoadFixture f;

    struct Case
    {
        juce::StringArray paths;
        bool interested;
        // Null when the row expects no accepted line at all.
        const char* acceptedLine;
    };

    // One acceptable path is enough, and the ending matches in either case: "/x/B.VST3" is taken
    // and logged as ".vst3". With two acceptable paths the first one is named, so gain.so before
    // b.vst3 gives the ".so" line. The Windows forms .dll and .vst are turned down, and so is an
    // empty list.
    for (const auto& c : { Case { { "/x/a.txt" }, false, nullptr },
                           Case { { "/x/a.txt", "/x/B.VST3" }, true, "[DragDrop] accepted .vst3 file" },
                           Case { { "/x/gain.so", "/x/b.vst3" }, true, "[DragDrop] accepted .so file" },
                           Case { { "/x/gain.dll", "/x/gain.vst" }, false, nullptr },
                           Case { {}, false, nullptr } })
    {
        SCOPED_TRACE (c.paths.joinIntoString (", "));
        // Each row compares the full list of accepted lines, so a line left by the row before
        // would make this one fail.
        clearDebugLog();
        EXPECT_EQ (f.view().isInterestedInFileDrag (c.paths), c.interested);

        const auto lines = TestHelpers::debugLogTexts ("[DragDrop] accepted");
        // Comparing whole lists also checks the count: the row with two acceptable paths must
        // still log a single line.
        if (c.acceptedLine != nullptr)
            EXPECT_EQ (lines, juce::StringArray (c.acceptedLine));
        else
            EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    }

    // The chooser has to offer the same two forms that a drag accepts.
    EXPECT_EQ (PluginFileTypes::getChooserPatterns(), "*.vst3;*.so");
}

// Files are tried in order until one is handled; an empty target loads at
// once, an occupied one asks, and the answer decides.
TEST (PluginLoadWorkflow, FilesDroppedAsATable)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3);

    struct Case
    {
        const char* name;
        bool occupied;          // the effect is in tab 0 before the drop
        juce::StringArray drop;
        int answer;             // the scripted "Plugin Drop" answer, -1 for none expected
        // Names in tab order; the length is also the number of tab buttons expected.
        juce::StringArray tabsAfter;
        int selectedAfter;
    };

    const juce::String effect (SVI_TEST_EFFECT_VST3), synth (SVI_TEST_SYNTH_VST3);

    // The answers are the button results of the prompt: 1 for "Open New Tab", 2 for "Replace
    // Plugin", 0 for "Cancel". In the first row the text file is passed over, the effect is
    // loaded, and the synth after it is not tried because one file has been handled.
    const Case cases[] = {
        { "only the first plug-in of three is loaded", false, { "/nowhere/a.txt", effect, synth }, -1, { "SviTestEffect" }, 0 },
        { "an empty tab loads without asking",         false, { synth }, -1, { "SviTestSynth" }, 0 },
        { "answer 1 opens a new tab",                  true,  { synth }, 1, { "SviTestEffect", "SviTestSynth" }, 1 },
        { "answer 2 replaces the plug-in",             true,  { synth }, 2, { "SviTestSynth" }, 0 },
        { "answer 0 leaves everything",                true,  { synth }, 0, { "SviTestEffect" }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture for each row, so tabs, scripted answers and recorded prompts do not carry
        // over.
        LoadFixture f;
        // Kept for comparing addresses only. After answer 2 the tab holds another plug-in, so this
        // pointer must not be followed.
        const juce::AudioProcessor* before = nullptr;

        if (c.occupied)
        {
            // Loading through the core skips the view and its prompts, which leaves the prompt
            // record empty for the drop itself.
            ASSERT_TRUE (f.core().loadPluginFileIntoSelectedTab (effect));
            before = f.core().getTab (0)->instance.get();
            // The load went past the view, so the tab list and then the view are brought up to
            // date before the drop.
            f.core().refreshTabs();
            f.view().refreshFromCore();
        }

        if (c.answer >= 0)
            f.services.prompts.answers = { c.answer };

        f.view().filesDropped (c.drop, 10, 20);

        EXPECT_EQ (f.tabInstances(), c.tabsAfter.joinIntoString (", "));
        // The core, the tab list model and the tab bar are checked separately, because a command
        // that updates one and forgets another would leave the screen out of step with the engine.
        EXPECT_EQ (f.core().getSelectedTabIndex(), c.selectedAfter);
        EXPECT_EQ (f.core().getTabListModel().getSelectedIndex(), c.selectedAfter);
        EXPECT_EQ (f.access().tabBar().getTabButtons().size(), c.tabsAfter.size());

        if (c.answer < 0)
        {
            EXPECT_TRUE (f.services.prompts.asked.empty());
        }
        else
        {
            // A fatal check, since front() on an empty list is undefined.
            ASSERT_EQ (f.services.prompts.asked.size(), 1u);
            const auto& asked = f.services.prompts.asked.front();
            EXPECT_EQ (asked.title, "Plugin Drop");
            // The plug-in in the tab appears by its instance name, the dropped one by its file
            // name with the ending, as it has not been loaded yet.
            EXPECT_EQ (asked.text, "Replace this tab's plugin:\nSviTestEffect\n\nWith dropped plugin:\nSviTestSynth.vst3"
                                   "\n\nWhat would you like to do?");
            EXPECT_EQ (asked.buttons, juce::StringArray ({ "Open New Tab", "Replace Plugin", "Cancel" }));
            EXPECT_FALSE (asked.returnAndEscapeKeys);
        }

        // Kept means the very instance: a cancelled drop or a new tab never
        // touches the plug-in that was there.
        if (c.occupied && c.answer != 2)
            EXPECT_EQ (f.core().getTab (0)->instance.get(), before);

        // One line for each drop, not for each file: the first row drops three paths and still
        // expects 1. A cancelled drop expects 0.
        EXPECT_EQ (TestHelpers::debugLogTexts ("[DragDrop] handled successfully").size(), c.answer == 0 ? 0 : 1);
        EXPECT_TRUE (f.services.notices.shown.empty());
    }
}

//==============================================================================
TEST (PluginLoadWorkflow, ShellChoiceLabelsFollowTheLabelRule)
{
    struct Case
    {
        const char* name;
        const char* descriptiveName;
        const char* manufacturer;
        const char* format;
        bool instrument;
        // Counts from zero, while the label counts from one: index 2 gives "Plugin 3".
        int index;
        const char* label;
    };

    // The trimmed name comes first, then the descriptive name, then "Plugin N". The manufacturer
    // goes in front unless the name already carries it, whatever the case: "ACME Gain" by " Acme "
    // stays "ACME Gain". A blank manufacturer adds no dash and an empty format adds no brackets.
    for (const auto& c : { Case { "", "", "", "VST3", false, 0, "Plugin 1 [FX] [VST3]" },
                           Case { "  ", " ", "", "VST", false, 2, "Plugin 3 [FX] [VST]" },
                           Case { " Gain ", "Wide Gain", "Acme", "VST3", true, 0, "Acme - Gain [Synth] [VST3]" },
                           Case { "ACME Gain", "", " Acme ", "VST", false, 0, "ACME Gain [FX] [VST]" },
                           Case { "", "Wide Gain", "  ", "", false, 0, "Wide Gain [FX]" },
                           Case { "", "", "Acme", "VST", true, 1, "Acme - Plugin 2 [Synth] [VST]" } })
    {
        juce::PluginDescription type;
        type.name = c.name;
        type.descriptiveName = c.descriptiveName;
        type.manufacturerName = c.manufacturer;
        type.pluginFormatName = c.format;
        type.isInstrument = c.instrument;
        EXPECT_EQ (PluginLoadWorkflow::makeShellChoiceLabel (type, c.index), c.label);
    }
}

// Our VST2 shell holds two effects: the choice lists both, and the one
// picked is what the tab gets; Cancel loads nothing and New Plugin...'s tab
// stays.
TEST (PluginLoadWorkflow, ShellChoiceThroughTheRealShellFile)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SHELL_VST2);
    const juce::File shell (SVI_TEST_SHELL_VST2);

    {
        LoadFixture f;
        f.services.chooser.results = { { shell } };
        // All answers are scripted before the command, because chooser and prompt are both over
        // when the call returns; the checks follow without running the message loop.
        f.services.prompts.answers = { 1 };
        // Choice ids count from one, so 2 picks the item that is read back below as items[1].
        f.services.prompts.choiceIds = { 2 };
        f.view().loadPluginIntoMainSlot();

        ASSERT_EQ (f.services.chooser.requests.size(), 1u);
        const auto& request = f.services.chooser.requests.front();
        EXPECT_EQ (request.title, "Select a plugin to associate with the current tab");
        EXPECT_EQ (request.patterns, "*.vst3;*.so");
        // Directories must be selectable as well as files, because a .vst3 plug-in can be a
        // bundle, which is a folder on disk.
        EXPECT_NE (request.flags & juce::FileBrowserComponent::canSelectDirectories, 0);
        EXPECT_NE (request.flags & juce::FileBrowserComponent::canSelectFiles, 0);

        ASSERT_EQ (f.services.prompts.askedChoices.size(), 1u);
        const auto& question = f.services.prompts.askedChoices.front();
        EXPECT_EQ (question.title, "Select Shell Plugin");
        EXPECT_EQ (question.text, "This plugin file contains multiple plugins.\n\nChoose which one to load:");
        EXPECT_EQ (question.choiceName, "pluginChoice");
        EXPECT_EQ (question.choiceLabel, "Plugin:");
        EXPECT_EQ (question.buttons, juce::StringArray ({ "Load", "Cancel" }));
        EXPECT_EQ (question.width, 400);
        EXPECT_EQ (question.height, 300);
        ASSERT_EQ (question.items.size(), 2);

        // In scan order; the manufacturer comes first, the format last.
        juce::StringArray expected;
        for (const auto* name : { "SviShellGainA", "SviShellGainB" })
            expected.add (juce::String ("Selvaran Test - ") + name + " [FX] [VST]");
        // The question is const, so a copy is sorted. The test does not depend on which effect the
        // scan finds first; the expected names are already in sorted order.
        auto sorted = question.items;
        sorted.sort (false);
        EXPECT_EQ (sorted, expected);

        // Cuts the bare name out of the label: "Selvaran Test - SviShellGainB [FX] [VST]" becomes
        // "SviShellGainB". Taking it from the second item keeps the check right for either scan
        // order.
        const auto picked = question.items[1].fromFirstOccurrenceOf ("Selvaran Test - ", false, false).upToFirstOccurrenceOf (" [", false, false);
        EXPECT_EQ (f.tabInstances(), picked);
        EXPECT_EQ (TestHelpers::debugLogTexts ("[PluginLoadDiagnostic] 72").joinIntoString ("\n"),
                   "[PluginLoadDiagnostic] 72 description selected | name=" + picked + " | format=VST");
    }

    {
        LoadFixture f;
        f.services.chooser.results = { { shell } };
        f.services.prompts.answers = { 0 };
        f.view().newPlugin();

        EXPECT_EQ (f.services.prompts.askedChoices.size(), 1u);
        // The new tab is made before anything is chosen, so cancelling leaves two empty tabs with
        // the new one selected.
        EXPECT_EQ (f.tabInstances(), "<none>, <none>");
        EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
        EXPECT_EQ (TestHelpers::debugLogTexts ("[PluginLoadDiagnostic] 71"),
                   juce::StringArray ("[PluginLoadDiagnostic] 71 UI load stopped | no description selected"));
        // Step 75 marks the start of the core's load call; without it the cancelled choice never
        // reached the engine.
        EXPECT_TRUE (TestHelpers::debugLogTexts ("[PluginLoadDiagnostic] 75").isEmpty());
        EXPECT_TRUE (f.services.notices.shown.empty());
    }
}

//==============================================================================
TEST (PluginLoadWorkflow, ExternalOpenAcceptsQuotedPathsAndBothPluginForms)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_EFFECT_VST3, SVI_TEST_SHELL_VST2);

    // The effect's bundle in a folder whose name has blanks.
    TestHelpers::TemporaryFolder temp;
    const auto blankFolder = temp.get().getChildFile ("my plug ins");
    const auto copied = blankFolder.getChildFile ("SviTestEffect.vst3");
    // The bundle is a directory, so the whole tree is copied.
    ASSERT_TRUE (juce::File (SVI_TEST_EFFECT_VST3).copyDirectoryTo (copied));
    // This file exists, so its refusal comes from its kind, while the missing path below is
    // refused because nothing is there.
    const auto textFile = temp.get().getChildFile ("notes.txt");
    ASSERT_TRUE (textFile.replaceWithText ("not a plug-in"));

    struct Case
    {
        const char* name;
        juce::String pathText;
        bool openInNewTab;
        juce::String failedPath;      // the path the notice names; empty when it opens
        juce::StringArray tabsAfter;
    };

    const juce::String shell (SVI_TEST_SHELL_VST2);
    const juce::String missing = temp.get().getChildFile ("gone/SviTestEffect.vst3").getFullPathName();

    // Blanks around the text and the quotes are stripped, but blanks inside the path stay: the
    // first row must still find "my plug ins". The third row is padded with blanks, and its notice
    // must name the path without them.
    const Case cases[] = {
        { "a quoted bundle path with blanks replaces the session", "  \"" + copied.getFullPathName() + "\"  ", false, {}, { "SviTestEffect" } },
        { "a VST2 shared object opens in a new tab",                shell, true, {}, { "SviTestEffect", "SviShellGain" } },
        { "a missing path is refused",                              " " + missing + " ", false, missing, { "SviTestEffect" } },
        { "a file of another kind is refused",                      textFile.getFullPathName(), true, textFile.getFullPathName(), { "SviTestEffect" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoadFixture f;

        // A session to replace or add to: the effect and a second tab.
        ASSERT_TRUE (f.core().loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));
        f.view().newTab();
        ASSERT_EQ (f.core().getNumTabs(), 2);
        const auto tabsBefore = f.tabInstances();

        f.services.prompts.answers = { 1 }; // the shell's choice: Load, the first one
        const auto opened = f.view().openPluginPathExternally (c.pathText, c.openInNewTab);

        EXPECT_EQ (opened, c.failedPath.isEmpty());

        if (c.failedPath.isNotEmpty())
        {
            ASSERT_EQ (f.services.notices.shown.size(), 1u);
            EXPECT_EQ (f.services.notices.shown.front().title, "Plugin Open Failed");
            EXPECT_EQ (f.services.notices.shown.front().text, "Selvaran could not open this plugin path:\n\n" + c.failedPath);
            EXPECT_EQ (f.tabInstances(), tabsBefore);
            // The checks below are for paths that opened.
            continue;
        }

        EXPECT_TRUE (f.services.notices.shown.empty());
        const auto tabs = juce::StringArray::fromTokens (f.tabInstances(), ",", {});
        if (c.openInNewTab)
        {
            // [effect, empty] + the shell's first type in a third tab.
            ASSERT_EQ (tabs.size(), 3);
            EXPECT_EQ (tabs[0], "SviTestEffect");
            EXPECT_EQ (tabs[1].trim(), "<none>");
            // Only the common start of the two shell names is compared, since either effect may
            // come first in the scan.
            EXPECT_TRUE (tabs[2].trim().startsWith ("SviShellGain")) << tabs[2];
            EXPECT_EQ (f.core().getSelectedTabIndex(), 2);
        }
        else
        {
            EXPECT_EQ (f.tabInstances(), c.tabsAfter.joinIntoString (", "));
            // The replaced session held an effect of the same name, so only the file path shows
            // that the copy was loaded.
            EXPECT_EQ (f.core().getTab (0)->instance->getPluginDescription().fileOrIdentifier, copied.getFullPathName());
            EXPECT_EQ (f.core().getSelectedTabIndex(), 0);
        }

        EXPECT_EQ (TestHelpers::debugLogTexts ("[ExternalOpen]").size(), 1);
    }
}

//==============================================================================
TEST (PluginLoadWorkflow, ARealLoadWritesTheTraceInOrder)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3);
    LoadFixture f;
    const juce::String synth (SVI_TEST_SYNTH_VST3);

    // Cleared after the fixture is built, so the trace holds this load and nothing from the setup.
    clearDebugLog();
    f.services.chooser.results = { { juce::File (synth) } };
    f.view().replacePlugin();

    // The prefix ending in "7" picks the view's steps 70 to 76 and leaves out the engine's. The
    // exact list also fixes the order: the hosted editor is cleared (73, 74) before the core load
    // starts (75), so no editor is left open on a plug-in being replaced.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[PluginLoadDiagnostic] 7"),
               juce::StringArray ("[PluginLoadDiagnostic] 70 UI load begin | path=" + synth,
                                    "[PluginLoadDiagnostic] 72 description selected | name=SviTestSynth | format=VST3",
                                    "[PluginLoadDiagnostic] 73 hosted editor clear begin",
                                    "[PluginLoadDiagnostic] 74 hosted editor clear returned",
                                    "[PluginLoadDiagnostic] 75 core load call begin",
                                    "[PluginLoadDiagnostic] 76 core load call returned | success=true"));

    // The engine's own steps run between 75 and 76, inside the scope.
    const auto all = TestHelpers::debugLogTexts ("[PluginLoadDiagnostic]");
    const auto begin = all.indexOf ("[PluginLoadDiagnostic] 75 core load call begin");
    // indexOf gives -1 for a line that is not there, so a missing step 60 fails the comparison
    // with begin.
    const auto complete = all.indexOf ("[PluginLoadDiagnostic] 60 core load complete");
    EXPECT_GT (complete, begin);
    EXPECT_LT (complete, all.indexOf ("[PluginLoadDiagnostic] 76 core load call returned | success=true"));

    EXPECT_EQ (f.tabInstances(), "SviTestSynth");
    EXPECT_EQ (f.core().getTabListModel().getEntry (0).label, "SviTestSynth");
    EXPECT_NE (f.access().hostedEditorContainer().getEditor(), nullptr);
    EXPECT_FALSE (f.access().loadPluginButton().isVisible());
}

// A ".vst3" folder that holds no plug-in: the scan finds nothing, the notice
// says so, and the trace stops at 71.
TEST (PluginLoadWorkflow, AFileWithoutPluginTypesShowsPluginLoadFailed)
{
    LoadFixture f;
    TestHelpers::TemporaryFolder temp;
    const auto bogus = temp.get().getChildFile ("Nothing.vst3");
    ASSERT_TRUE (bogus.createDirectory());

    clearDebugLog();
    f.services.chooser.results = { { bogus } };
    f.view().loadPluginIntoMainSlot();

    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown.front().title, "Plugin Load Failed");
    EXPECT_TRUE (f.services.notices.shown.front().text.isNotEmpty());
    // The list ends at 71, without 73 or 75: a failed scan touches neither the hosted editor nor
    // the core.
    EXPECT_EQ (TestHelpers::debugLogTexts ("[PluginLoadDiagnostic] 7"),
               juce::StringArray ("[PluginLoadDiagnostic] 70 UI load begin | path=" + bogus.getFullPathName(),
                                    "[PluginLoadDiagnostic] 71 UI load stopped | no description selected"));
    // The tab stays, still empty and with its load button, so the user can try another file.
    EXPECT_EQ (f.core().getNumTabs(), 1);
    EXPECT_TRUE (f.access().loadPluginButton().isVisible());
}

//==============================================================================
// Closing a middle tab moves the solos and bypass flags of the tabs after it
// down with them.
TEST (PluginLoadWorkflow, CloseCurrentTabReindexesSolosAndBypassFlags)
{
    LoadFixture f;
    f.view().newTab();
    f.view().newTab();
    f.view().newTab();
    ASSERT_EQ (f.core().getNumTabs(), 4);

    auto access = f.access();
    f.view().toggleTabSolo (1);
    f.view().toggleTabSolo (3);
    f.view().toggleTabBypass (0);
    f.view().toggleTabBypass (2);
    // The starting point: solos on 1 and 3, bypass flags on 0 and 2.
    ASSERT_EQ (access.soloedTabs(), juce::Array<int> ({ 1, 3 }));
    ASSERT_EQ (access.tabBypassFlags(), juce::Array<bool> ({ true, false, true, false }));

    f.core().selectTab (1);
    // Acts on the selected tab, hence the selectTab (1) before it.
    f.view().closeCurrentTab();

    EXPECT_EQ (f.core().getNumTabs(), 3);
    // Solo 1 goes with its tab and solo 3 becomes 2. In the flags the second entry drops out:
    // true, false, true, false becomes true, true, false.
    EXPECT_EQ (access.soloedTabs(), juce::Array<int> ({ 2 }));
    EXPECT_EQ (access.tabBypassFlags(), juce::Array<bool> ({ true, true, false }));

    // With a solo left, only the soloed tab plays.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (f.core().isTabBypassed (i), i != 2) << i;
    EXPECT_EQ (f.core().getTabListModel().getSelectedIndex(), f.core().getSelectedTabIndex());
    EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 3);

    // Without solos each tab's own flag counts.
    f.core().selectTab (2);
    // Closes the last soloed tab, so the solo rule ends and the two remaining flags, both true,
    // take effect again.
    f.view().closeCurrentTab();
    EXPECT_TRUE (access.soloedTabs().isEmpty());
    EXPECT_EQ (access.tabBypassFlags(), juce::Array<bool> ({ true, true }));
    EXPECT_TRUE (f.core().isTabBypassed (0));
    EXPECT_TRUE (f.core().isTabBypassed (1));
}

// The view's own buttons: "+" adds a tab; "Click to Load Plugin..." opens the
// chooser for the current tab.
TEST (PluginLoadWorkflow, PlusAndLoadButtonsRunTheirCommands)
{
    LoadFixture f;
    auto access = f.access();

    access.tabBar().getAddTabButton().triggerClick();
    // triggerClick only posts the click; the command runs once the message loop does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (f.core().getNumTabs(), 2);
    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
    // The flag list grows with the tabs, and a new tab starts without bypass.
    EXPECT_EQ (access.tabBypassFlags(), juce::Array<bool> ({ false, false }));

    access.loadPluginButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // No chooser result is scripted here, so the test ends at the request: one opening, with the
    // title for the current tab.
    ASSERT_EQ (f.services.chooser.requests.size(), 1u);
    EXPECT_EQ (f.services.chooser.requests.front().title, "Select a plugin to associate with the current tab");
}
