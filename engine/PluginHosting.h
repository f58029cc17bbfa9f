#pragma once

#include "PluginIdentity.h"
#include "TabSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// What hosting a plug-in needs that does not depend on the engine's state:
// the rules that pick and name plug-ins, and how an instance leaves its tab,
// healthy or faulted. Message thread.
namespace PluginHosting
{
    // VST2 plug-ins are shared objects on this system.
    constexpr const char* vst2Extension = ".so";

    bool isVst3FormatName (const juce::String& name);
    bool isVst2FormatName (const juce::String& name);

    // This program's own VST3, which must never be hosted inside itself.
    bool isOwnVst3File (const juce::File& file);
    bool isOwnVst3Description (const juce::PluginDescription& description);

    juce::String getDisplayName (const PluginIdentity& identity);

    // The file the framework loads for a plug-in path: a VST2 ".so" itself,
    // or a ".vst3" bundle's library for this machine inside it.
    juce::File loadedLibraryOf (const juce::File& pluginPath);

    // Empty when nothing the framework would open for the path can block its
    // loader; otherwise the scan's error: "Plugin file is not a regular
    // file: " and the file (a FIFO or device in the plug-in's or library's
    // place). A path that is missing is left to the scan's other checks.
    juce::String whyNotLoadable (const juce::File& pluginPath);

    // The identity files keep of a plug-in with this description and state.
    PluginIdentity makeIdentity (const juce::PluginDescription& description, const juce::MemoryBlock& state);
    bool descriptionMatchesIdentity (const juce::PluginDescription& description, const PluginIdentity& identity);

    // An instance taken out of its tab, with the listener it may still call:
    // deleting it releases the instance when it is still active, deletes it,
    // then the listener. No audio pass reaches it, so this needs no lock.
    struct RetiredInstance
    {
        RetiredInstance (std::unique_ptr<HostedInstanceListener> l, std::unique_ptr<juce::AudioPluginInstance> i,
                         bool stillActive);
        ~RetiredInstance();

        std::unique_ptr<HostedInstanceListener> listener;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        bool active = false;
    };

    // The one way a faulted instance leaves its tab: cut off from the
    // framework's calls and given up, never called or deleted again (the
    // crashed call may have left its locks and heap as they were), with its
    // module kept loaded and its listener abandoned with it.
    void abandonFaultedInstance (TabSlot& tab, const juce::String& context);

    // The framework's own timers keep calling a hosted instance after it
    // faulted. A VST2 instance's are cut off (its idle timer stops at the
    // next tick); a VST3 one's cannot be reached. Repeating it does nothing.
    void stopFaultedInstanceTimers (TabSlot& tab);

    // Detaches the tab's listener and lets it go: waited for and deleted, or
    // abandoned with a faulted instance.
    void releaseListener (TabSlot& tab);
}
