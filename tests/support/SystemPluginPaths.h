#pragma once

#include <juce_core/juce_core.h>

// Debian's plug-ins the host tests load, where their packages install them.
namespace SystemPluginPaths
{
    const juce::String zamCompPath { "/usr/lib/vst3/ZamComp.vst3" };
    const juce::String amsynthPath { "/usr/lib/vst/amsynth_vst.so" };
    const juce::String karsPath { "/usr/lib/vst/Kars-vst.so" };
    const juce::String nekobiPath { "/usr/lib/vst/Nekobi-vst.so" };
}
