#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace HostedEditor
{
    // A new editor for the processor, made its active one; null when it has
    // one already or makes none. The framework's createEditorIfNeeded hands
    // back an editor that is already active, which its owner deletes: a
    // second owner would delete it again.
    std::unique_ptr<juce::AudioProcessorEditor> createEditorAndMakeActive (juce::AudioProcessor& processor);
}
