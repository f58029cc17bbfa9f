// The main view's small windows: About, Plugin Diagnostics and MIDI Settings.

#include "MainView.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/DialogContents.h"

//==============================================================================
void MainView::showAboutDialog()
{
    debugLog ("[UI] showAboutDialog requested");
    keepLaunchedDialog (launchOwnedDialog (new AboutDialogContent(), "About SelvaranInterface", juce::Colour (0xff1d2230),
                                           false, getDialogParent()));
}

// The report is put together once, before the window opens: the tab's plug-in report, a blank
// line, then the runtime text. The window shows that snapshot and is not given the processor, so
// later changes need a new window.
void MainView::showPluginDiagnosticsDialog (int tabIndex)
{
    debugLog ("[UI] showPluginDiagnosticsDialog requested | tabIndex=" + juce::String (tabIndex));

    const auto text = processor.getPluginCore().buildPluginDiagnosticsReport (tabIndex) + "\n\n"
                      + processor.getRuntimeDiagnosticsText();
    keepLaunchedDialog (launchOwnedDialog (new PluginDiagnosticsDialogContent (text), "Plugin Diagnostics",
                                           juce::Colour (0xff1d2230), true, getDialogParent()));
}

void MainView::showMidiSettingsDialog()
{
    // The standalone program puts its own MIDI settings in this place.
    if (processor.getVariant() != SelvaranPluginProcessor::Variant::plugin)
        return;

    // This content works on the processor by reference, so the window must be registered for
    // closing before the processor goes.
    keepLaunchedDialog (launchOwnedDialog (new MidiOutputSettingsDialogContent (processor), "MIDI Settings",
                                           juce::Colour (0xff4a4a4a), false, getDialogParent()));
}

void MainView::keepLaunchedDialog (juce::DialogWindow* window)
{
    // A window that was closed has deleted itself and left a null SafePointer behind. Dropping
    // those on each call keeps the list from growing with every dialog opened.
    launchedDialogs.removeIf ([] (const auto& kept) { return kept == nullptr; });
    if (window != nullptr)
        launchedDialogs.add (window);
}
