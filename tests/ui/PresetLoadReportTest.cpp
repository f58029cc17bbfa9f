// The text of the load report, whole, for the kinds of restore a user meets,
// and the report window's content.

#include "ui/PresetLoadReport.h"

#include <gtest/gtest.h>

namespace
{
    // Fills only the plug-in flag and the two names; the other fields of TabState keep their
    // defaults. An empty name still counts as a plug-in: four such tabs in the last case give
    // "Plugins in preset: 4".
    TabState pluginTab (const juce::String& name, const juce::String& tabName = {})
    {
        TabState tab;
        tab.hasPlugin = true;
        tab.identity.pluginName = name;
        tab.tabName = tabName;
        return tab;
    }

    // The tab index counts from 0 while the report prints it counted from 1, so record (2, ...) is
    // expected as "Tab 3".
    MissingPluginRecord record (int tabIndex, const juce::String& name, const juce::String& manufacturer,
                                const juce::String& path)
    {
        MissingPluginRecord r;
        r.tabIndex = tabIndex;
        r.pluginName = name;
        r.pluginManufacturer = manufacturer;
        r.pluginPath = path;
        return r;
    }

    // The defaults describe a tab that restored well and has no map. The map name "None" is what
    // the summary counts as no pointer map; another name, such as "Synth Map", counts as an
    // external map.
    PresetLoadReport::EngineTab engineTab (bool missing = false, bool failed = false, const juce::String& problemName = {},
                                           const juce::String& problemMessage = {}, const juce::String& map = "None",
                                           int zones = 0)
    {
        PresetLoadReport::EngineTab tab;
        tab.missing = missing;
        tab.failed = failed;
        tab.problemPluginName = problemName;
        tab.problemMessage = problemMessage;
        tab.pointerMapSource = map;
        tab.freeZones = zones;
        return tab;
    }

    const juce::String header ("Preset Load Report\n==================\n\n");
    // Starts with a line break, which makes the blank line after the last section. It belongs to
    // the cases with issues; the clean report ends with its own closing sentence instead.
    const juce::String reopenHint ("\nUse Help > Preset Load Report to reopen this report until another preset is loaded or a new preset is created.\n");
}

TEST (PresetLoadReport, WholeTextsForEachKindOfRestore)
{
    struct Case
    {
        const char* name;
        // A function rather than a ready Input, so a case names just the fields it needs and the
        // rest keep their defaults.
        std::function<void (PresetLoadReport::Input&)> setUp;
        bool hasIssues;
        juce::String text;
    };

    const Case cases[] = {
        { "a clean two-tab preset without maps",
          [] (PresetLoadReport::Input& in)
          {
              in.presetFile = juce::File ("/presets/Two Tabs.xml");
              in.session.tabs = { pluginTab ("SviTestSynth"), pluginTab ("SviTestEffect") };
              in.success = true;
              // Two default tabs give "Tabs with no pointer map: 2". The Pointer Maps heading is
              // still expected, with no entries below it.
              in.engineTabs = { engineTab(), engineTab() };
          },
          false,
          header + "Preset: /presets/Two Tabs.xml\nResult: Loaded cleanly\n\n"
                   "Summary\n-------\nTabs loaded: 2\nPlugins in preset: 2\nPlugins loaded: 2\nMissing plugins: 0\n"
                   "Failed/quarantined plugins: 0\nExternal pointer maps used: 0\nTabs with no pointer map: 2\n"
                   "Pointer free zones: 0\nWarnings: 0\n"
                   "\nPointer Maps\n------------\n"
                   "\nNo restore issues were detected.\n" },

        { "warnings only, one tab with a map, the current session",
          [] (PresetLoadReport::Input& in)
          {
              // With the plug-in name empty, the report falls back on the descriptive name and
              // trims it, giving "Tab 1 (Synth Desc)".
              auto tab = pluginTab ({});
              tab.identity.pluginDescriptiveName = "  Synth Desc ";
              // The second tab holds no plug-in, so two tabs are loaded but one plug-in is in the
              // preset. No preset file is set in this case, which is what makes the report name
              // the current session.
              in.session.tabs = { tab, TabState() };
              in.success = true;
              // Warnings alone turn a successful restore into one with issues. The second warning
              // is trimmed and its continuation line indented by two spaces, so it reads "- two"
              // and then "  lines".
              in.warnings = { "first", "  two\nlines  " };
              in.engineTabs = { engineTab (false, false, {}, {}, "Synth Map", 3), engineTab() };
          },
          true,
          header + "Preset: Current host/session state\nResult: Loaded with issues\n\n"
                   "Summary\n-------\nTabs loaded: 2\nPlugins in preset: 1\nPlugins loaded: 1\nMissing plugins: 0\n"
                   "Failed/quarantined plugins: 0\nExternal pointer maps used: 1\nTabs with no pointer map: 1\n"
                   "Pointer free zones: 3\nWarnings: 2\n"
                   "\nPointer Maps\n------------\n- Tab 1 (Synth Desc): Synth Map\n"
                   "\nWarnings\n--------\n- first\n- two\n  lines\n"
                   + reopenHint },

        { "a failed parse keeps the previous restore's missing record",
          [] (PresetLoadReport::Input& in)
          {
              in.presetFile = juce::File ("/presets/Broken.xml");
              // The counts of tabs and plug-ins come from these session tabs even though the load
              // failed: three tabs, two of them with a plug-in.
              in.session.tabs = { pluginTab ("A"), TabState(), pluginTab ("B") };
              in.success = false;
              in.failureText = "  The preset file could not be read.  ";
              // This tab has no map, yet the failed load expects "Tabs with no pointer map: 0", no
              // "Plugins loaded" line and no Pointer Maps section.
              in.engineTabs = { engineTab (true) };
              in.missingPlugins = { record (0, "Old Synth", "Acme", "/gone/Old Synth.vst3") };
          },
          true,
          header + "Preset: /presets/Broken.xml\nResult: Load failed\n\n"
                   "Summary\n-------\nTabs loaded: 3\nPlugins in preset: 2\nMissing plugins: 1\n"
                   "Failed/quarantined plugins: 0\nExternal pointer maps used: 0\nTabs with no pointer map: 0\n"
                   "Pointer free zones: 0\nWarnings: 0\n"
                   "\nFailure\n-------\nThe preset file could not be read.\n"
                   "\nMissing Plugins\n---------------\n- Tab 1: Acme - Old Synth\n  Saved path: /gone/Old Synth.vst3\n"
                   + reopenHint },

        { "missing records: no name and no path, a name from the path, a manufacturer",
          [] (PresetLoadReport::Input& in)
          {
              in.presetFile = juce::File ("/p/M.xml");
              in.session.tabs = { pluginTab ("x"), pluginTab ("y"), pluginTab ("z") };
              in.success = true;
              // Two tabs are missing here against three records below. "Plugins loaded: 1" follows
              // the tabs (3 - 2), while "Missing plugins: 3" follows the records.
              in.engineTabs = { engineTab (true), engineTab(), engineTab (true) };
              // Entries keep the order of the records, so tab 3 comes before tab 2. A blank name
              // is taken from the path without its extension, or becomes "Unknown Plugin" when
              // there is no path either, and an empty path leaves out the "Saved path" line.
              in.missingPlugins = { record (0, "  ", {}, {}), record (2, {}, {}, " /x/From Path.vst3 "),
                                    record (1, " Pad ", " Mfr ", {}) };
          },
          true,
          header + "Preset: /p/M.xml\nResult: Loaded with issues\n\n"
                   "Summary\n-------\nTabs loaded: 3\nPlugins in preset: 3\nPlugins loaded: 1\nMissing plugins: 3\n"
                   "Failed/quarantined plugins: 0\nExternal pointer maps used: 0\nTabs with no pointer map: 3\n"
                   "Pointer free zones: 0\nWarnings: 0\n"
                   "\nMissing Plugins\n---------------\n- Tab 1: Unknown Plugin\n- Tab 3: From Path\n"
                   "  Saved path: /x/From Path.vst3\n- Tab 2: Mfr - Pad\n"
                   "\nPointer Maps\n------------\n"
                   + reopenHint },

        { "failed tabs named by the problem name, the saved tab name or their own number",
          [] (PresetLoadReport::Input& in)
          {
              in.presetFile = juce::File ("/p/F.xml");
              // A saved name of the form "Tab 3" or the name "main" gives way to the tab's own
              // number, so the first tab is "Tab 1". " Kick " is used trimmed, and "Pads" yields
              // to the problem name set below.
              in.session.tabs = { pluginTab ({}, "Tab 3"), pluginTab ({}, "main"), pluginTab ({}, " Kick "),
                                  pluginTab ({}, "Pads") };
              in.success = true;
              // Message lines are trimmed and indented below their entry; an empty message adds no
              // line, as tabs 2 and 3 show. Four failed tabs out of four plug-ins leave "Plugins
              // loaded: 0".
              in.engineTabs = { engineTab (false, true, {}, "Could not load.\nReason: crash"),
                                engineTab (false, true), engineTab (false, true),
                                engineTab (false, true, " Broken FX ", "  quarantined  ") };
          },
          true,
          header + "Preset: /p/F.xml\nResult: Loaded with issues\n\n"
                   "Summary\n-------\nTabs loaded: 4\nPlugins in preset: 4\nPlugins loaded: 0\nMissing plugins: 0\n"
                   "Failed/quarantined plugins: 4\nExternal pointer maps used: 0\nTabs with no pointer map: 4\n"
                   "Pointer free zones: 0\nWarnings: 0\n"
                   "\nFailed / Quarantined Plugins\n----------------------------\n"
                   "- Tab 1: Tab 1\n  Could not load.\n  Reason: crash\n- Tab 2: Tab 2\n- Tab 3: Kick\n"
                   "- Tab 4: Broken FX\n  quarantined\n"
                   "\nPointer Maps\n------------\n"
                   + reopenHint },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PresetLoadReport::Input input;
        c.setUp (input);
        const auto result = PresetLoadReport::build (input);
        // Comparing the whole text also catches a moved section, a lost blank line or a wrong
        // plural.
        EXPECT_EQ (result.text, c.text);
        EXPECT_EQ (result.hasIssues, c.hasIssues);
    }
}

//==============================================================================
TEST (PresetLoadReportDialog, LocateButtonOnlyWithMissingPluginsAndLaidOutFromTheRight)
{
    for (const auto missing : { false, true })
    {
        SCOPED_TRACE (missing ? "missing plug-ins" : "none missing");
        int located = 0;
        PresetLoadReportDialogContent content ("report", missing, [&] { ++located; });
        ASSERT_EQ (content.getWidth(), 680);
        ASSERT_EQ (content.getHeight(), 540);

        EXPECT_EQ (content.getLocateButton().isVisible(), missing);
        // The buttons are placed from the right edge: 680 - 14 - 90 = 576 for Close, 576 - 8 - 90
        // = 478 for Copy and 478 - 8 - 170 = 300 for Locate. Their top is 540 - 14 - 30 = 496.
        EXPECT_EQ (content.getCloseButton().getBounds(), juce::Rectangle<int> (576, 496, 90, 30));
        EXPECT_EQ (content.getCopyButton().getBounds(), juce::Rectangle<int> (478, 496, 90, 30));
        if (missing)
            EXPECT_EQ (content.getLocateButton().getBounds(), juce::Rectangle<int> (300, 496, 170, 30));
        // The text takes the width between the 14 pixel margins, 680 - 28 = 652, and ends at 50 +
        // 436 = 486, ten pixels above the buttons.
        EXPECT_EQ (content.getReportEditor().getBounds(), juce::Rectangle<int> (14, 50, 652, 436));
        EXPECT_EQ (content.getReportEditor().getText(), "report");
        EXPECT_TRUE (content.getReportEditor().isReadOnly());

        // Outside a window the button still runs the callback.
        if (missing)
        {
            content.getLocateButton().onClick();
            EXPECT_EQ (located, 1);
        }
    }
}

TEST (PresetLoadReportDialog, CopyPutsTheReportOnTheClipboard)
{
    // Other text goes in first, so a copy that did nothing can't pass on what the clipboard
    // already held.
    juce::SystemClipboard::copyTextToClipboard ("something else");
    PresetLoadReportDialogContent content ("Preset Load Report\nline two", false, nullptr);
    // Changes the shown text behind the report's back. The copy must still give the report the
    // window was made with, not what the editor shows now.
    content.getReportEditor().setText ("edited in the window", false);
    content.getCopyButton().onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Preset Load Report\nline two");
}
