#pragma once

#include "AudioChain.h"
#include "PluginIdentity.h"
#include "TabList.h"
#include "TabPointerMaps.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Plug-in scanning, loading and reloading into the tabs, with the
// own-plug-in refusal and the numbered "[PluginLoadDiagnostic]" log lines.
// Message thread; a load takes the callback lock itself for the unload and
// the install, and creates the instance without it, so the audio pass plays
// on meanwhile. A call from another thread is carried out on the message
// thread and waited for, so such a caller must not hold a lock the message
// thread may be waiting on.
class PluginLoader
{
public:
    // What a load needs of the engine that owns the instances.
    struct Engine
    {
        virtual ~Engine() = default;

        // The selected tab's instance goes, or a created one comes in, under
        // the callback lock; retired instances are disposed of after it.
        virtual void unloadSelectedTab() = 0;
        virtual void installInstanceInSelectedTab (std::unique_ptr<juce::AudioPluginInstance> instance) = 0;

        virtual void markSessionModified() = 0;
        virtual void markProblemTab (int index, const PluginIdentity& identity, bool missing, const juce::String& message) = 0;
        virtual void setStatusText (const juce::String& text) = 0;
    };

    PluginLoader (TabList& tabs, const AudioChain& chain, TabPointerMaps& pointerMaps, Engine& engine);

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }

    void ensurePluginFormatsRegistered();
    bool scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types, juce::String& error);
    bool loadPluginIntoSelectedTab (const juce::PluginDescription& description);
    bool loadPluginFileIntoSelectedTab (const juce::String& path);
    bool reloadTab (int index);

private:
    bool loadOnMessageThread (const juce::PluginDescription& description);

    TabList& tabList;
    const AudioChain& chain;
    TabPointerMaps& pointerMaps;
    Engine& engine;

    juce::AudioPluginFormatManager formatManager;
    bool pluginFormatsRegistered = false;

    JUCE_DECLARE_NON_COPYABLE (PluginLoader)
};
