#pragma once

#include "platform/ScreenSnapshot.h"

#include <functional>
#include <vector>

// A screen whose compositor the test switches on or off, and whose
// snapshots are one colour; it keeps the areas it was asked for. In place
// for its lifetime.
namespace TestHelpers
{
    class FakeScreenSnapshot final : public ScreenSnapshot
    {
    public:
        bool compositor = false;
        juce::Colour fill { 0xff8040c0 };
        std::vector<juce::Rectangle<int>> taken;
        std::function<void()> whileTaking;   // called as each snapshot is taken

        bool compositorRuns() override    { return compositor; }

        juce::Image take (juce::Rectangle<int> screenArea) override
        {
            taken.push_back (screenArea);
            if (whileTaking != nullptr)
                whileTaking();

            juce::Image image (juce::Image::RGB, screenArea.getWidth(), screenArea.getHeight(), false);
            image.clear (image.getBounds(), fill);
            return image;
        }

    private:
        ScreenSnapshot::ScopedOverride override { *this };
    };
}
