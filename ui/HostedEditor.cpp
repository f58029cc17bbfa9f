/*
 * Guards the making of hosted editors and restores replaced X error handlers.
 */
#include "HostedEditor.h"

#include "engine/DebugLog.h"

namespace HostedEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> createEditorAndMakeActive (juce::AudioProcessor& processor)
    {
        if (processor.getActiveEditor() != nullptr)
            return {};

        return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    }

    void putBackXErrorHandlers (XErrorHandlers::Keeper& keeper, const juce::AudioProcessor& processor, const juce::String& call)
    {
        // The handlers are put back in the condition itself, so that happens on each call; only
        // the log line depends on the outcome.
        if (const auto replaced = keeper.putBackIfReplaced(); replaced.any())
            debugLog ("[HostedEditor] " + replaced.describe (processor.getName(), call));
    }
}
