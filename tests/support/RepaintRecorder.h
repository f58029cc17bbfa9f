#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The areas a component asks to have repainted. It stands in as the
// component's cached image, which the framework hands every repaint of the
// component before anything else; the component still paints as it would.
class RepaintRecorder final : public juce::CachedComponentImage
{
public:
    // Installed in the component, which owns it from then on.
    static RepaintRecorder& install (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        return *recorder;
    }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { areas.add (component.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    bool anyTouches (juce::Rectangle<int> area) const
    {
        for (const auto& a : areas)
            if (a.intersects (area))
                return true;
        return false;
    }

    // Runs the message loop, so the component's timers tick, until a repaint
    // was asked for or the time ran out; whether one was.
    bool waitForRepaint (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (areas.isEmpty() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return ! areas.isEmpty();
    }

    juce::Array<juce::Rectangle<int>> areas;

private:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}
    juce::Component& component;
};
