#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SelvaranPluginProcessor;

// The "IN" and "OUT" level bars at the right end of the status bar
// (MainView::StatusMetersComponent): the engine's peak meters, larger of
// left and right, looked at 24 times a second. A bar is repainted only when
// its drawn fill changes, so silence (or a steady level) costs no painting.
class StatusMetersComponent : public juce::Component,
                              private juce::Timer
{
public:
    explicit StatusMetersComponent (SelvaranPluginProcessor& processor);
    ~StatusMetersComponent() override;

    void paint (juce::Graphics&) override;

    // One labelled bar in the area, filled fillWidth pixels (fillWidthOf).
    void drawMeterBar (juce::Graphics&, juce::Rectangle<int> area, const juce::String& label, int fillWidth);

private:
    struct Rows { juce::Rectangle<int> in, out; };
    Rows getRows() const;
    static int fillWidthOf (juce::Rectangle<int> row, float level);
    float inputLevel() const;
    float outputLevel() const;

    void timerCallback() override;

    SelvaranPluginProcessor& processor;
    int drawnInFill = -1, drawnOutFill = -1; // as last painted; -1 before the first paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusMetersComponent)
};
