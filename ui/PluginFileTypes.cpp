/*
 * Keeps the list of plug-in extensions and answers from it whether a path names a plug-in and what
 * a file chooser should show. Only the name is looked at, never the disk.
 */
#include "PluginFileTypes.h"

#include "widgets/UiServices.h"

namespace PluginFileTypes
{
    namespace
    {
        constexpr const char* pluginFileExtensions[] = { ".vst3", ".so" };
    }

    // The pointer returned is to a constant of the list, so it stays valid and nobody frees it.
    const char* extensionOf (const juce::String& path)
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);

        for (auto* extension : pluginFileExtensions)
            if (file.hasFileExtension (extension))
                return extension;

        return nullptr;
    }

    bool isPluginFileName (const juce::String& path)
    {
        return extensionOf (path) != nullptr;
    }

    juce::String getChooserPatterns()
    {
        juce::StringArray patterns;

        // The two entries give "*.vst3;*.so".
        for (auto* extension : pluginFileExtensions)
            patterns.add (juce::String ("*") + extension);

        return patterns.joinIntoString (";");
    }

    UiServices::ChooserRequest makeChooserRequest (const juce::String& title, juce::Component* parent)
    {
        UiServices::ChooserRequest request;
        request.title = title;
        request.patterns = getChooserPatterns();
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::canSelectDirectories;
        request.parent = parent;
        return request;
    }
}
