#include "HostedEditor.h"

namespace HostedEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> createEditorAndMakeActive (juce::AudioProcessor& processor)
    {
        if (processor.getActiveEditor() != nullptr)
            return {};

        return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    }
}
