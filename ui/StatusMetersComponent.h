#pragma once

#include "ui/MainView.h"

// The "IN" and "OUT" level bars at the right end of the status bar: the
// engine's peak meters, larger of left and right, redrawn 24 times a second.
class MainView::StatusMetersComponent : public juce::Component,
                                        private juce::Timer
{
public:
    explicit StatusMetersComponent (SelvaranPluginProcessor& processor);
    ~StatusMetersComponent() override;

    void paint (juce::Graphics&) override;

    // One labelled bar in the area; level 0..1.
    void drawMeterBar (juce::Graphics&, juce::Rectangle<int> area, const juce::String& label, float level);

private:
    void timerCallback() override;

    SelvaranPluginProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusMetersComponent)
};
