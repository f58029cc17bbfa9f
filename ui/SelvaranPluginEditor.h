#pragma once

#include "ui/MainView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SelvaranPluginProcessor;

// The processor's editor: one main view filling it. The host creates it
// without a menu extension; the standalone window with its own.
class SelvaranPluginEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = EditorWindowSize::defaultWidth, defaultHeight = EditorWindowSize::defaultHeight;
    static constexpr int minimumWidth = EditorWindowSize::minimumWidth, minimumHeight = EditorWindowSize::minimumHeight;
    static constexpr int maximumWidth = EditorWindowSize::maximumWidth, maximumHeight = EditorWindowSize::maximumHeight;

    SelvaranPluginEditor (SelvaranPluginProcessor& processor, MainView::MenuExtension* menuExtension);
    ~SelvaranPluginEditor() override;

    void visibilityChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    // Fits the window to a hosted editor of the given size, within limits.
    void resizeForHostedPlugin (int width, int height);
    void resetToDefaultSize();

    MainView& getMainView() noexcept { return mainView; }

private:
    SelvaranPluginProcessor& pluginProcessor;
    MainView mainView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelvaranPluginEditor)
};
