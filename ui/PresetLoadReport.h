#pragma once

#include "engine/SessionState.h"
#include "ui/DialogContents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The plain-text report of how a restore went, and the window content that
// shows it. The text comes from what the engine says of its tabs after the
// restore, so it can be built and checked without an engine.
namespace PresetLoadReport
{
    // One engine tab after the restore.
    struct EngineTab
    {
        bool missing = false, failed = false;
        juce::String problemPluginName, problemMessage;
        juce::String pointerMapSource = "None"; // "None" when the tab has no map
        int freeZones = 0;
    };

    struct Input
    {
        juce::File presetFile;                    // may be none
        SessionState session;                     // as read, possibly in part
        juce::StringArray warnings;
        bool success = false;
        juce::String failureText;
        juce::Array<EngineTab> engineTabs;
        juce::Array<MissingPluginRecord> missingPlugins;
    };

    struct Result
    {
        juce::String text;
        bool hasIssues = false;
    };

    Result build (const Input& input);

    // A tab's name for the report, from the session that was read.
    juce::String displayNameOfTab (const SessionState& session, int index);

    // What the window shows when no report is stored.
    juce::String noReportText();
}

// The report window's content: the title, the report, and "Locate Missing
// Plugins" (only while plug-ins are missing), "Copy" and "Close".
class PresetLoadReportDialogContent : public TextReportDialogContent
{
public:
    static constexpr int defaultWidth = 680, defaultHeight = 540;

    PresetLoadReportDialogContent (const juce::String& reportText, bool hasMissingPlugins,
                                   std::function<void()> onLocateMissingPlugins);

    juce::TextEditor& getReportEditor() noexcept      { return getTextEditor(); }
    juce::TextButton& getLocateButton() noexcept      { return locateButton; }

private:
    std::function<void()> onLocateMissingPlugins;
    juce::TextButton locateButton { "Locate Missing Plugins" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLoadReportDialogContent)
};
