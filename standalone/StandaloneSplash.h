#pragma once

#include <juce_graphics/juce_graphics.h>

namespace StandaloneSplash
{
    // The 500 x 210 start-up picture: the name, the version, a fixed
    // quarter-full bar and the logo when it is valid.
    juce::Image createSplashImage (const juce::String& applicationName, const juce::String& version, const juce::Image& logo);
}
