#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

// One entry of a tab's pointer-map list, as the map selector shows it.
struct PointerMapChoice
{
    juce::String displayName;
    juce::String name;
    juce::String relativePath;
    bool selected = false;
};

// Pointer-map files: one "PointerMap" XML file per plug-in GUI layout, below
// the "PointerMaps" folder beside the running module, found again by the
// plug-in's identity. No state of its own: every call reads the folder anew,
// so files changed outside the program are seen at once (a restore keeps
// one reading for its own length). Message thread.
namespace PointerMapStore
{
    using Points = juce::Array<juce::Point<float>>;
    using Zones = juce::Array<juce::Rectangle<float>>;

    constexpr int schemaVersion = 3;
    constexpr int maxFreeZones = 8;
    constexpr float minFreeZoneSize = 4.0f;

    // The "PointerMaps" folder, created when missing.
    juce::File getFolder();

    //==============================================================================
    // Names
    juce::String sanitisePointerMapFileName (const juce::String& name);
    juce::String manufacturerOrUnknown (const juce::PluginDescription& description);
    juce::String pluginDisplayNameForMap (const juce::PluginDescription& description);
    juce::String defaultMapBaseName (const juce::PluginDescription& description);
    juce::File defaultMapFile (const juce::File& folder, const juce::PluginDescription& description);

    // The save-as name rule: sanitised, one ".xml" dropped, sanitised again.
    juce::String cleanSaveAsName (const juce::String& name);

    // The ".xml" file of a cleaned name directly in the folder; empty when
    // the name would lead out of it.
    juce::File mapFileInFolder (const juce::File& folder, const juce::String& cleanedName);

    // The file itself when free, else "name (n).ext" for the first free n.
    juce::File nextFreeNumberedFile (const juce::File& file);

    // Names in the order people expect: "Map 9" before "Map 10".
    int naturalCompare (const juce::String& a, const juce::String& b);

    //==============================================================================
    // Matching
    bool hasIdentityAttributes (const juce::XmlElement& root);
    bool pointerMapMatchesDescription (const juce::XmlElement& root, const juce::PluginDescription& description);

    // The map files below the folder that belong to the plug-in, sorted by
    // relative path.
    juce::Array<juce::File> findMatchingMaps (const juce::File& folder, const juce::PluginDescription& description);

    // The map files below a folder, listed and parsed once: a session
    // restore matches all its tabs against one reading.
    struct FolderReading
    {
        juce::File folder;
        std::vector<std::pair<juce::File, std::unique_ptr<juce::XmlElement>>> maps;
    };

    std::unique_ptr<FolderReading> readFolder (const juce::File& folder);
    juce::Array<juce::File> findMatchingMaps (const FolderReading& reading, const juce::PluginDescription& description);

    // The tab's map among the matches: by relative path, else by name, else
    // the first; empty without matches.
    juce::File resolveSelection (const juce::Array<juce::File>& matches, const juce::File& folder,
                                 const juce::String& relativePath, const juce::String& name);

    juce::Array<PointerMapChoice> makeChoices (const juce::Array<juce::File>& matches, const juce::File& folder,
                                               const juce::File& selected);

    // An existing file that a save for the candidate should write instead;
    // else a free file beside the candidate.
    juce::File findExistingMapFileFor (const juce::File& folder, const juce::File& candidate,
                                       const juce::PluginDescription& description);

    // The relative path of a file below the folder, as tabs keep it.
    juce::String relativePathOf (const juce::File& file, const juce::File& folder);

    // Whether two kept relative paths name the same file: a preset written on
    // another system may separate with '\\', and names compare ignoring case.
    bool sameRelativePath (const juce::String& a, const juce::String& b);

    //==============================================================================
    // File contents
    std::unique_ptr<juce::XmlElement> createDocument (const juce::PluginDescription& description,
                                                      const juce::String& userName,
                                                      const Points& points, const Zones& zones);

    // Reads the points and zones of a map file; false when it is no map file.
    bool readMapFile (const juce::File& file, Points& points, Zones& zones);

    // Fails, with the reason, when the write fails or an unreadable file in
    // its place cannot be kept aside; the file there is left as it was.
    juce::Result writeMapFile (const juce::File& file, const juce::XmlElement& document);

    //==============================================================================
    // Zone rules of the editing operations (loading keeps every zone).
    Zones limitFreeZones (const Zones& zones);
    Zones withFreeZoneAdded (const Zones& zones, juce::Rectangle<float> zone);
    bool isUsableFreeZone (juce::Rectangle<float> zone);
}
