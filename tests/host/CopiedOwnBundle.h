#pragma once

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace TestHelpers
{
    // Our VST3 bundle as a host sees it. The bundle is copied into a
    // temporary folder first: the plug-in keeps its files beside its module.
    inline std::unique_ptr<juce::AudioPluginInstance> loadCopiedOwnBundle (TemporaryFolder& folder,
                                                                          double sampleRate = 48000.0,
                                                                          int blockSize = 256)
    {
        const juce::File built (SVI_OWN_VST3);
        const auto copy = folder.get().getChildFile ("SelvaranInterface.vst3");

        if (! built.isDirectory() || ! built.copyDirectoryTo (copy))
        {
            ADD_FAILURE() << "cannot copy " << built.getFullPathName();
            return {};
        }

        return createRealInstance (copy.getFullPathName(), sampleRate, blockSize);
    }
}
