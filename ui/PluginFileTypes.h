#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace UiServices { struct ChooserRequest; }

// The plug-in files this system hosts, by extension: a VST3 is a ".vst3"
// bundle folder here, a VST2 a ".so" file. The chooser's filter, drops and
// paths given from outside all go by this one list.
namespace PluginFileTypes
{
    // The extension of the list the path has (compared ignoring case), or
    // null when it has none of them.
    const char* extensionOf (const juce::String& path);
    bool isPluginFileName (const juce::String& path);
    juce::String getChooserPatterns();

    // The framework's own browser, which can pick a bundle folder as well as
    // a file.
    UiServices::ChooserRequest makeChooserRequest (const juce::String& title, juce::Component* parent);
}
