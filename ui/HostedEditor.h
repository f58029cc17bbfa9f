#pragma once

#include "platform/XErrorHandlers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace HostedEditor
{
    // A new editor for the processor, made its active one; null when it has
    // one already or makes none. The framework's createEditorIfNeeded hands
    // back an editor that is already active, which its owner deletes: a
    // second owner would delete it again.
    std::unique_ptr<juce::AudioProcessorEditor> createEditorAndMakeActive (juce::AudioProcessor& processor);

    // After the named call ran the editor's code (its creation or attach,
    // where a toolkit starts): puts back the X error handlers it replaced,
    // and logs it.
    void putBackXErrorHandlers (XErrorHandlers::Keeper& keeper, const juce::AudioProcessor& processor, const juce::String& call);
}
