/*
 * Turns the outcome of a restore into plain text and puts that text in a dialog. build() first
 * counts over the tabs, then decides from the counts whether there were issues, and only then
 * writes the sections, so the Result line and the closing line agree with the figures between
 * them. Tab names come from the session that was read, matched to the engine's tabs by index. The
 * report functions keep no state and ask no engine: the caller fills in the whole input
 * beforehand.
 */
#include "PresetLoadReport.h"

namespace
{
    // A saved path may be relative or come from another system; the ordinary juce::File
    // constructor asserts on a path that is not absolute, this way of building one does not.
    juce::String fileNameWithoutExtension (const juce::String& path)
    {
        return juce::File::createFileWithoutCheckingPath (path.trim()).getFileNameWithoutExtension();
    }

    // Further lines of a multi-line entry stand under its first.
    juce::String indented (const juce::String& text)
    {
        return text.replace ("\n", "\n  ");
    }
}

//==============================================================================
juce::String PresetLoadReport::displayNameOfTab (const SessionState& session, int index)
{
    // The engine may have more tabs than the session that was read; an index past its end gets the
    // plain number.
    if (juce::isPositiveAndBelow (index, session.tabs.size()))
    {
        const auto& tab = session.tabs.getReference (index);

        if (tab.hasPlugin)
        {
            // The first name that is not blank wins: the plug-in's name, then its descriptive
            // name, then the file name of its path.
            for (const auto& name : { tab.identity.pluginName.trim(), tab.identity.pluginDescriptiveName.trim(),
                                      fileNameWithoutExtension (tab.identity.pluginPath) })
                if (name.isNotEmpty())
                    return name;
        }

        const auto tabName = tab.tabName.trim();
        // Names that say nothing are passed over, whatever their case: at index 4 a tab stored as
        // "tab 2" is reported as "Tab 5", by where it stands now.
        if (tabName.isNotEmpty() && ! tabName.equalsIgnoreCase ("Main") && ! tabName.equalsIgnoreCase ("Empty")
            && ! tabName.startsWithIgnoreCase ("Tab "))
            return tabName;
    }

    return "Tab " + juce::String (index + 1);
}

juce::String PresetLoadReport::noReportText()
{
    return "Preset Load Report\n==================\n\nNo preset load report is available yet.\n\nLoad or restore a preset first.";
}

PresetLoadReport::Result PresetLoadReport::build (const Input& input)
{
    const auto& session = input.session;
    const auto& engineTabs = input.engineTabs;

    // A failed load left the engine as it was: the session read tells what
    // the preset held.
    const auto tabCount = input.success ? engineTabs.size() : session.tabs.size();
    int pluginsInPreset = 0, pluginsLoaded = 0, missingTabs = 0, failedTabs = 0;
    int externalMaps = 0, tabsWithoutMap = 0, freeZones = 0;

    for (int i = 0; i < tabCount; ++i)
    {
        // With more engine tabs than session tabs, the surplus counts as tabs without a plug-in in
        // the preset.
        const auto inPreset = i < session.tabs.size() && session.tabs.getReference (i).hasPlugin;
        if (inPreset)
            ++pluginsInPreset;

        // After a failed load the engine's tabs are still the old ones, so the counts taken from
        // them stay 0 and only the preset's plug-ins are counted.
        if (input.success && i < engineTabs.size())
        {
            const auto& tab = engineTabs.getReference (i);
            missingTabs += tab.missing ? 1 : 0;
            failedTabs += tab.failed ? 1 : 0;
            // Three tabs, one of them empty and one with its plug-in missing, give 2 plug-ins in
            // the preset and 1 loaded.
            pluginsLoaded += inPreset && ! tab.missing && ! tab.failed ? 1 : 0;
            // Raises exactly one of the two counts for each engine tab.
            ++(tab.pointerMapSource == "None" ? tabsWithoutMap : externalMaps);
            freeZones += tab.freeZones;
        }
    }

    // Tab flags and records can tell of the same plug-in, so the larger count is taken, not the
    // sum: 1 flagged tab and 2 records give 2.
    const auto missing = juce::jmax (missingTabs, input.missingPlugins.size());

    Result result;
    // One warning alone is enough to turn a successful load into "Loaded with issues".
    result.hasIssues = ! input.success || missing > 0 || failedTabs > 0 || ! input.warnings.isEmpty();

    auto& text = result.text;
    text << "Preset Load Report\n" << "==================\n\n";

    const auto path = input.presetFile.getFullPathName();
    text << (path.isEmpty() ? juce::String ("Preset: Current host/session state\n") : "Preset: " + path + "\n");

    if (input.success)
        text << "Result: " << (result.hasIssues ? "Loaded with issues" : "Loaded cleanly") << "\n\n";
    else
        text << "Result: Load failed\n\n";

    text << "Summary\n" << "-------\n"
         << "Tabs loaded: " << tabCount << "\n"
         << "Plugins in preset: " << pluginsInPreset << "\n";
    if (input.success)
        text << "Plugins loaded: " << pluginsLoaded << "\n";
    text << "Missing plugins: " << missing << "\n"
         << "Failed/quarantined plugins: " << failedTabs << "\n"
         << "External pointer maps used: " << externalMaps << "\n"
         << "Tabs with no pointer map: " << tabsWithoutMap << "\n"
         << "Pointer free zones: " << freeZones << "\n"
         << "Warnings: " << input.warnings.size() << "\n";

    if (! input.success && input.failureText.trim().isNotEmpty())
        text << "\nFailure\n" << "-------\n" << input.failureText.trim() << "\n";

    if (! input.missingPlugins.isEmpty())
    {
        text << "\nMissing Plugins\n" << "---------------\n";

        for (const auto& record : input.missingPlugins)
        {
            auto name = record.pluginName.trim();
            if (name.isEmpty())
                name = fileNameWithoutExtension (record.pluginPath);
            if (name.isEmpty())
                name = "Unknown Plugin";

            const auto manufacturer = record.pluginManufacturer.trim();
            text << "- Tab " << (record.tabIndex + 1) << ": " << (manufacturer.isNotEmpty() ? manufacturer + " - " + name : name) << "\n";

            if (const auto savedPath = record.pluginPath.trim(); savedPath.isNotEmpty())
                text << "  Saved path: " << savedPath << "\n";
        }
    }

    if (failedTabs > 0)
    {
        // As long as the heading above it, 28 characters.
        text << "\nFailed / Quarantined Plugins\n" << juce::String::repeatedString ("-", 28) << "\n";

        for (int i = 0; i < engineTabs.size(); ++i)
        {
            const auto& tab = engineTabs.getReference (i);
            if (! tab.failed)
                continue;

            // The engine's own name for the troubled plug-in comes first; the name from the
            // session only fills in when that is blank.
            auto name = tab.problemPluginName.trim();
            if (name.isEmpty())
                name = displayNameOfTab (session, i);

            text << "- Tab " << (i + 1) << ": " << name << "\n";

            if (const auto message = tab.problemMessage.trim(); message.isNotEmpty())
                text << "  " << indented (message) << "\n";
        }
    }

    // Tabs without a map open this section but get no line in it; the summary gives their number.
    if (externalMaps > 0 || tabsWithoutMap > 0)
    {
        text << "\nPointer Maps\n" << "------------\n";

        for (int i = 0; i < engineTabs.size(); ++i)
            if (const auto& source = engineTabs.getReference (i).pointerMapSource; source != "None")
                text << "- Tab " << (i + 1) << " (" << displayNameOfTab (session, i) << "): " << source << "\n";
    }

    if (! input.warnings.isEmpty())
    {
        text << "\nWarnings\n" << "--------\n";
        for (const auto& warning : input.warnings)
            text << "- " << indented (warning.trim()) << "\n";
    }

    text << (result.hasIssues ? "\nUse Help > Preset Load Report to reopen this report until another preset is loaded or a new preset is created.\n"
                              : "\nNo restore issues were detected.\n");
    return result;
}

//==============================================================================
PresetLoadReportDialogContent::PresetLoadReportDialogContent (const juce::String& text, bool missingPlugins,
                                                              std::function<void()> onLocate)
    : TextReportDialogContent ("Preset Load Report", text, defaultWidth, defaultHeight),
      onLocateMissingPlugins (std::move (onLocate))
{
    if (missingPlugins)
        addExtraButton (locateButton, 170);

    locateButton.onClick = [this]
    {
        // Closing the window deletes this content: the callback runs from a copy.
        auto callback = onLocateMissingPlugins;
        closeEnclosingDialog();
        if (callback)
            callback();
    };
}
