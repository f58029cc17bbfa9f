#pragma once

#include "standalone/SelvaranStandaloneWindow.h"
#include "support/ScopedModuleFolder.h"

#include "engine/PluginProcessor.h"

#include <memory>

namespace TestHelpers
{
    // The program's own window, made as the program makes it, in a module
    // folder of its own; a quit it asks for is only counted.
    struct StandaloneWindowFixture
    {
        ScopedModuleFolder folder;
        juce::PropertySet properties { false };
        std::unique_ptr<SelvaranStandaloneWindow> window;
        int quitRequests = 0;

        StandaloneWindowFixture()
        {
            auto holder = std::make_unique<juce::StandalonePluginHolder> (&properties, false, juce::String(), nullptr,
                                                                          juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                          false);
            window = std::make_unique<SelvaranStandaloneWindow> ("SelvaranInterface", std::move (holder));
            window->onQuitRequested = [this] { ++quitRequests; };
        }

        SelvaranPluginProcessor& processor()
        {
            return *dynamic_cast<SelvaranPluginProcessor*> (window->getPluginHolder()->processor.get());
        }
    };
}
