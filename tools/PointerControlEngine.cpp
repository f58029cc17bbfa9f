#include "PointerControlEngine.h"

#include <juce_core/juce_core.h>

PointerControlEngine::PointerControlEngine() = default;

PointerControlEngine::~PointerControlEngine() = default;

void PointerControlEngine::setSnapWeights (float xWeight, float yWeight)
{
    xSnapWeight = juce::jmax (xWeight, 0.001f);
    ySnapWeight = juce::jmax (yWeight, 0.001f);
}

void PointerControlEngine::setTolerance (float pixels)
{
    laneTolerance = juce::jlimit (1.0f, 128.0f, pixels);
}
