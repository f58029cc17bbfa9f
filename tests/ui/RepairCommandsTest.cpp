// The repair run's ways of not repairing, and the plug-in scan folder
// commands, with scripted prompts and choosers and no plug-in at all.

#include "support/EditorFixture.h"

#include "engine/SessionState.h"

#include <gtest/gtest.h>

namespace
{
    // One tab whose plug-in file is not there.
    void restoreOneMissingTab (TestHelpers::EditorFixture& f, const juce::String& name)
    {
        // The path lies under a folder that does not exist, so restoring this tab leaves it
        // missing and gives the repair something to find. The name is used again in the path,
        // which lets a test tell the tab by name alone.
        TabState tab;
        tab.type = 1;
        tab.hasPlugin = true;
        tab.identity.pluginName = name;
        tab.identity.pluginPath = "/nonexistent/" + name + ".vst3";
        tab.identity.pluginFormatName = "VST3";
        tab.identity.isInstrument = true;
        SessionState session;
        session.tabs = { tab };
        juce::StringArray warnings;
        f.core().restoreSessionState (session, warnings);
        // The core was changed directly, so the view has to read it again before a command is run
        // on it.
        f.view().refreshFromCore();
    }
}

// With no missing tab the command must end in one notice without asking anything first. The size
// is asserted before the first notice is read, because an empty list has no element 0.
TEST (RepairCommands, NothingToRepairSaysSo)
{
    TestHelpers::EditorFixture f;
    f.view().locateMissingPlugins();

    EXPECT_TRUE (f.services.prompts.asked.empty());
    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Locate Missing Plugins");
    EXPECT_EQ (f.services.notices.shown[0].text, "There are no unresolved missing plugins.");
}

// Each case scripts a different chooser answer, yet all of them must end in the same "not located"
// notice. They differ only in whether the answer gets as far as the second prompt.
TEST (RepairCommands, WhatIsNotAReplacementCountsAsNotLocated)
{
    struct Case
    {
        const char* name;
        // A function rather than a ready list, since the files have to be made inside the
        // fixture's own folder, which exists only once the case runs.
        std::function<juce::Array<juce::File> (const juce::File& folder)> choice;
        bool confirmationAsked;
    };

    const Case cases[] = {
        { "chooser cancelled", [] (const juce::File&) { return juce::Array<juce::File>(); }, false },
        { "a file that is not there", [] (const juce::File& d) { return juce::Array<juce::File> { d.getChildFile ("gone.so") }; }, false },
        { "a plain folder", [] (const juce::File& d)
          {
              // A folder without a plug-in ending is turned away before the confirmation, unlike
              // the ".vst3" folder further down.
              const auto folder = d.getChildFile ("Plain Folder");
              folder.createDirectory();
              return juce::Array<juce::File> { folder };
          }, false },
        { "a file, replacement refused", [] (const juce::File& d)
          {
              const auto file = d.getChildFile ("found.so");
              file.replaceWithText ("x");
              return juce::Array<juce::File> { file };
          }, true },
        { "a bundle folder, replacement refused", [] (const juce::File& d)
          {
              // A VST3 plug-in may be a folder, so this one reaches the confirmation although it
              // is empty.
              const auto bundle = d.getChildFile ("Found.vst3");
              bundle.createDirectory();
              return juce::Array<juce::File> { bundle };
          }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The scan folder was added in an earlier run.
        TestHelpers::EditorFixture f { TestHelpers::EditorFixture::WithoutEditor {} };
        const auto scanFolder = f.folder.get().getChildFile ("Scan");
        scanFolder.createDirectory();
        SettingsStore().addPluginScanFolder (scanFolder.getFullPathName());
        // The editor is created only now, so that it starts with the scan folder already among its
        // settings.
        f.createEditor();
        restoreOneMissingTab (f, "Lost Synth");

        const auto choice = c.choice (f.folder.get());
        // Answers are used in order. Where the choice is turned away early, the 0 is left over,
        // because only the first question was asked.
        f.services.prompts.answers = { 1, 0 }; // locate, then refuse the replacement
        f.services.chooser.results = { choice };
        f.view().locateMissingPlugins();

        ASSERT_EQ (f.services.chooser.requests.size(), 1u);
        // With a scan folder configured, the chooser opens there.
        EXPECT_EQ (f.services.chooser.requests[0].initialLocation, scanFolder);
        ASSERT_EQ (f.services.prompts.asked.size(), c.confirmationAsked ? 2u : 1u);
        if (c.confirmationAsked)
            EXPECT_EQ (f.services.prompts.asked[1].text, "Use this file as the replacement for:\nLost Synth\n\nSelected:\n"
                                                             + choice.getFirst().getFullPathName());

        // Nothing restored: a plain notice, no save offered.
        ASSERT_EQ (f.services.notices.shown.size(), 1u);
        EXPECT_EQ (f.services.notices.shown[0].title, "Plugin Repair Complete");
        EXPECT_EQ (f.services.notices.shown[0].text, "Not repaired:\n  - Lost Synth (not located)");
        // A repair that fails must leave the tab missing and still listed, so that it can be tried
        // again.
        EXPECT_TRUE (f.core().isMissingPluginTab (0));
        EXPECT_EQ (f.core().getMissingPlugins().size(), 1);
    }
}

TEST (RepairCommands, ScanFoldersAreAddedShownAndCleared)
{
    TestHelpers::EditorFixture f;
    // These are references to the live lists, which are never emptied here. The counts below
    // therefore run on: one notice, three after two additions, four after showing, five after
    // clearing.
    const auto& settings = f.access().settings();
    auto& notices = f.services.notices.shown;
    auto& asked = f.services.prompts.asked;

    // Nothing configured: shown as such, and clearing asks nothing.
    f.view().showPluginScanFolders();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].title, "Plugin Scan Folders");
    EXPECT_EQ (notices[0].text, "No plugin scan folders have been configured.");
    f.view().clearPluginScanFolders();
    EXPECT_TRUE (asked.empty());
    EXPECT_EQ (notices.size(), 1u);

    const auto first = f.folder.get().getChildFile ("First"), second = f.folder.get().getChildFile ("Second");
    first.createDirectory();
    second.createDirectory();
    // One result for each of the three calls. The empty list stands for a cancelled chooser.
    f.services.chooser.results = { { first }, { second }, {} };
    f.view().addPluginScanFolder();
    f.view().addPluginScanFolder();
    f.view().addPluginScanFolder(); // cancelled
    ASSERT_EQ (f.services.chooser.requests.size(), 3u);
    EXPECT_EQ (f.services.chooser.requests[0].title, "Select Plugin Scan Folder");
    // No scan folder is configured at the first call, so the chooser falls back to the home
    // folder.
    EXPECT_EQ (f.services.chooser.requests[0].initialLocation, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_NE (f.services.chooser.requests[0].flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_EQ (settings.getPluginScanFolders(), (juce::StringArray { first.getFullPathName(), second.getFullPathName() }));
    // The cancelled third call adds neither a folder nor a notice: 1 + 2 = 3.
    ASSERT_EQ (notices.size(), 3u);
    EXPECT_EQ (notices[1].title, "Plugin Scan Folder Added");
    EXPECT_EQ (notices[1].text, "Added:\n" + first.getFullPathName());

    f.view().showPluginScanFolders();
    ASSERT_EQ (notices.size(), 4u);
    EXPECT_EQ (notices[3].text, "Configured plugin scan folders:\n\n" + first.getFullPathName() + "\n" + second.getFullPathName());

    // "Cancel" keeps them; "Clear All" empties the list.
    f.services.prompts.answers = { 0, 1 };
    f.view().clearPluginScanFolders();
    EXPECT_EQ (settings.getPluginScanFolders().size(), 2);
    f.view().clearPluginScanFolders();
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[1].title, "Clear Plugin Scan Folders");
    EXPECT_EQ (asked[1].text, "Remove all configured plugin scan folders?");
    // The first button answers 1 and the last answers 0, so the scripted 0 above was "Cancel" and
    // the 1 was "Clear All".
    EXPECT_EQ (asked[1].buttons, (juce::StringArray { "Clear All", "Cancel" }));
    EXPECT_TRUE (settings.getPluginScanFolders().isEmpty());
    ASSERT_EQ (notices.size(), 5u);
    EXPECT_EQ (notices[4].text, "All plugin scan folders have been cleared.");
}
