// The main view's report of the last restore and its small windows: the
// Preset Load Report, About, Plugin Diagnostics and MIDI Settings.

#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/SessionState.h"
#include "widgets/DialogContents.h"
#include "ui/PresetLoadReport.h"
#include "ui/PresetSafetyScope.h"

namespace
{
    // A non-modal window that owns its content, centred on the parent.
    juce::DialogWindow* launchDialog (juce::Component* content, const juce::String& title, juce::Colour background,
                                      bool resizable, juce::Component* parent)
    {
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (content);
        options.dialogTitle = title;
        options.dialogBackgroundColour = background;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = resizable;
        options.componentToCentreAround = parent;
        return options.launchAsync();
    }
}

//==============================================================================
void MainView::buildPresetLoadReport (const juce::File& file, const SessionState& session, const juce::StringArray& warnings,
                                      bool success, const juce::String& failureText)
{
    auto& core = processor.getPluginCore();

    PresetLoadReport::Input input;
    input.presetFile = file;
    input.session = session;
    input.warnings = warnings;
    input.success = success;
    input.failureText = failureText;
    input.missingPlugins = core.getMissingPlugins();

    for (int i = 0; i < core.getNumTabs(); ++i)
    {
        PresetLoadReport::EngineTab tab;
        tab.missing = core.isMissingPluginTab (i);
        tab.failed = core.isFailedLoadTab (i);
        tab.problemPluginName = core.getProblemPluginName (i);
        tab.problemMessage = core.getProblemMessage (i);
        tab.pointerMapSource = core.getPointerMapSourceText (i);
        tab.freeZones = core.getPointerFreeZones (i).size();
        input.engineTabs.add (tab);
    }

    const auto report = PresetLoadReport::build (input);
    core.setPresetLoadReport (report.text, report.hasIssues);
}

void MainView::buildCurrentSessionReport()
{
    auto& core = processor.getPluginCore();
    SessionState session;

    {
        const PresetSafetyScope scope (processor, "Build Preset Load Report");
        session = core.buildSessionState();
    }

    // The session came from the host's last restore, or from none.
    buildPresetLoadReport (core.getPresetFile(), session, core.getRestoreWarningsForReport(), true, {});
}

void MainView::queueStartupReportIfNeeded()
{
    // A report the engine already holds (a preset load's, or this restore's
    // once built) stays: a reopened editor must not replace it with a bare
    // one, nor show it twice.
    auto& core = processor.getPluginCore();
    if (core.hasPresetLoadReport())
        return;

    auto anyProblemTab = false;
    for (int i = 0; i < core.getNumTabs(); ++i)
        anyProblemTab = anyProblemTab || core.isProblemTab (i);

    if (! core.getMissingPlugins().isEmpty() || anyProblemTab || ! core.getRestoreWarningsForReport().isEmpty())
    {
        pendingStartupReport = true;
        startupReportTicks = 0;
    }
}

void MainView::showPresetLoadReportDialog (bool manual)
{
    debugLog (juce::String ("[UI] showPresetLoadReportDialog requested | manual=") + (manual ? "true" : "false"));

    auto& core = processor.getPluginCore();

    if (manual && ! core.hasPresetLoadReport())
    {
        debugLog ("[UI] showPresetLoadReportDialog | no stored report, building current-session report");
        buildCurrentSessionReport();
    }

    auto text = core.getPresetLoadReport();
    if (text.trim().isEmpty())
        text = PresetLoadReport::noReportText();

    SafePointer<MainView> safeThis (this);
    auto* content = new PresetLoadReportDialogContent (text, ! core.getMissingPlugins().isEmpty(), [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->locateMissingPlugins();
    });

    keepLaunchedDialog (launchDialog (content, "Preset Load Report", juce::Colour (0xff1d2230), true, getDialogParent()));
}

//==============================================================================
void MainView::showAboutDialog()
{
    debugLog ("[UI] showAboutDialog requested");
    keepLaunchedDialog (launchDialog (new AboutDialogContent(), "About SelvaranInterface", juce::Colour (0xff1d2230), false,
                                      getDialogParent()));
}

void MainView::showPluginDiagnosticsDialog (int tabIndex)
{
    debugLog ("[UI] showPluginDiagnosticsDialog requested | tabIndex=" + juce::String (tabIndex));

    const auto text = processor.getPluginCore().buildPluginDiagnosticsReport (tabIndex) + "\n\n"
                      + processor.getRuntimeDiagnosticsText();
    keepLaunchedDialog (launchDialog (new PluginDiagnosticsDialogContent (text), "Plugin Diagnostics",
                                      juce::Colour (0xff1d2230), true, getDialogParent()));
}

void MainView::showMidiSettingsDialog()
{
    // The standalone program puts its own MIDI settings in this place.
    if (processor.getVariant() != SelvaranPluginProcessor::Variant::plugin)
        return;

    keepLaunchedDialog (launchDialog (new MidiOutputSettingsDialogContent (processor), "MIDI Settings",
                                      juce::Colour (0xff4a4a4a), false, getDialogParent()));
}

void MainView::keepLaunchedDialog (juce::DialogWindow* window)
{
    launchedDialogs.removeIf ([] (const auto& kept) { return kept == nullptr; });
    if (window != nullptr)
        launchedDialogs.add (window);
}
