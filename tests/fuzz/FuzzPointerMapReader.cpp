// Pointer-map files are shared between people and machines, so any bytes may
// arrive in the folder. The input is such a file: it is read as a map, matched
// against plug-ins, and what was read must survive being saved and read again.
#include "FuzzSupport.h"

#include "engine/PointerMapStore.h"
#include "platform/ModuleLocation.h"

#include <cmath>

namespace
{
    using namespace PointerMapStore;

    // The path is worked out from the run folder on each call and nothing is created here.
    juce::File mapsFolder()
    {
        return FuzzSupport::runFolder().getChildFile ("PointerMaps");
    }

    // The plug-in the map says it was made for.
    juce::PluginDescription describedBy (const juce::XmlElement& root)
    {
        // A missing attribute reads as an empty string, 0 or false, so a map without identity
        // gives a blank description, which canBeFound then refuses.
        juce::PluginDescription description;
        description.name = root.getStringAttribute ("pluginName");
        description.descriptiveName = root.getStringAttribute ("pluginDescriptiveName");
        description.manufacturerName = root.getStringAttribute ("pluginManufacturer");
        description.pluginFormatName = root.getStringAttribute ("pluginFormatName");
        description.uniqueId = root.getIntAttribute ("pluginUniqueId");
        description.version = root.getStringAttribute ("pluginVersion");
        description.isInstrument = root.getBoolAttribute ("isInstrument");
        return description;
    }

    bool canBeFound (const juce::PluginDescription& description)
    {
        // One usable key is enough: id 5 with no name passes, while id 0 with the name "  " fails,
        // because blanks are trimmed away first. Manufacturer, format and version do not count.
        return description.uniqueId != 0 || description.name.trim().isNotEmpty()
            || description.descriptiveName.trim().isNotEmpty();
    }

    // NaN is unequal to itself, so without the second test a coordinate read as NaN would look
    // changed after a faithful round trip.
    bool same (float a, float b)
    {
        return a == b || (std::isnan (a) && std::isnan (b));
    }

    // Order counts and there is no tolerance, so the saved text has to carry enough digits to give
    // back the same float.
    bool samePoints (const Points& a, const Points& b)
    {
        // The loop runs to the size of a but indexes b as well, so the sizes must agree first.
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! same (a[i].x, b[i].x) || ! same (a[i].y, b[i].y))
                return false;

        return true;
    }

    // Goes through same() for each part instead of comparing whole rectangles, so that NaN is
    // treated as it is for points.
    bool sameZones (const Zones& a, const Zones& b)
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! same (a[i].getX(), b[i].getX()) || ! same (a[i].getY(), b[i].getY())
                || ! same (a[i].getWidth(), b[i].getWidth()) || ! same (a[i].getHeight(), b[i].getHeight()))
                return false;

        return true;
    }

    juce::PluginDescription seedDescription (const juce::String& name, const juce::String& format, int uid)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name + " Deluxe";
        d.manufacturerName = "Fuzz Audio";
        d.pluginFormatName = format;
        d.uniqueId = uid;
        d.version = "1.2.3";
        // Only "VST" counts, so of the two named seeds "Pad" is an instrument and "Lead Synth" is
        // not, which covers both values of the flag.
        d.isInstrument = format == "VST";
        return d;
    }

    void writeSeeds (const juce::File& folder)
    {
        Points points;
        // The last point is the default one, (0, 0), so a zero coordinate is among the seeds too.
        points.add (juce::Point<float> (10.5f, 20.25f), juce::Point<float> (300.0f, 40.0f), juce::Point<float>());
        Zones zones;
        zones.add (juce::Rectangle<float> (1.0f, 2.0f, 30.0f, 40.0f), juce::Rectangle<float> (100.0f, 100.0f, 4.0f, 4.0f));

        FuzzSupport::writeSeed (folder, "vst3-with-zones.xml",
            FuzzSupport::xmlText (*createDocument (seedDescription ("Lead Synth", "VST3", 0x12345678), {}, points, zones)));
        // With id 0 this plug-in can be found by its names alone, unlike the seed above.
        FuzzSupport::writeSeed (folder, "vst2-user-name.xml",
            FuzzSupport::xmlText (*createDocument (seedDescription ("Pad", "VST", 0), "My Layout", points, {})));
        FuzzSupport::writeSeed (folder, "empty.xml",
            FuzzSupport::xmlText (*createDocument ({}, {}, {}, {})));

        // Older files: no identity and a single zone of their own element.
        juce::XmlElement legacy ("PointerMap");
        legacy.createNewChildElement ("Point")->setAttribute ("x", 5.0);
        // Child 0 is still the point, because the zone is added only afterwards.
        legacy.getChildElement (0)->setAttribute ("y", 6.0);
        auto* zone = legacy.createNewChildElement ("PointerFreeZone");
        zone->setAttribute ("x", 1.0);
        zone->setAttribute ("y", 1.0);
        zone->setAttribute ("width", 50.0);
        zone->setAttribute ("height", 60.0);
        FuzzSupport::writeSeed (folder, "legacy-zone.xml", FuzzSupport::xmlText (legacy));
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::makeSeedsIfAsked (writeSeeds);
    // Has to be set before the folder is asked for below and before the first input runs.
    ModuleLocation::setModuleFolderForTesting (FuzzSupport::runFolder());
    getFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = mapsFolder();
    const auto input = folder.getChildFile ("Input.xml");
    const auto saved = folder.getChildFile ("Sub/Saved.xml");
    // The run folder outlives a single input. A map saved by an earlier one would turn up in this
    // one's searches, and the result would depend on the order of inputs.
    saved.deleteFile();

    // For zero bytes replaceWithData deletes the file, so an empty input tests reading a file that
    // is not there. A failed write stops the run, since the bytes on disk would not be this
    // input's.
    if (! input.replaceWithData (data, size))
        FuzzSupport::fail ("cannot write the input file");

    Points points;
    Zones zones;

    if (! readMapFile (input, points, zones))
    {
        // Every file in the folder is read by the search as well.
        findMatchingMaps (folder, {});
        // Refusal is a normal outcome. The lists are not looked at, and nothing is saved.
        return 0;
    }

    // Only a file the reader took is parsed here too, so that this parse
    // cannot trip over bytes the reader refused.
    const auto root = juce::parseXML (input.loadFileAsString());
    // Comes before the first use of root, which is dereferenced from here on.
    FuzzSupport::check (root != nullptr, "a map was read from a file that does not parse");

    const auto description = describedBy (*root);

    if (hasIdentityAttributes (*root) && canBeFound (description))
        FuzzSupport::check (pointerMapMatchesDescription (*root, description),
                            "a map does not match the plug-in it names");

    // The result is ignored on purpose: this search also runs for descriptions that canBeFound
    // refuses, where no match can be demanded.
    findMatchingMaps (folder, description);

    // Limiting never adds zones.
    FuzzSupport::check (limitFreeZones (zones).size() <= juce::jmin (zones.size(), maxFreeZones),
                        "limiting free zones added some");

    // Built from what the reader returned, not from the input's bytes, so anything the reader left
    // out is not expected back.
    const auto document = createDocument (description, root->getStringAttribute ("userDisplayName"), points, zones);
    // The saved map lies in a subfolder, so the last check also needs the search to go below the
    // top folder.
    saved.getParentDirectory().createDirectory();
    FuzzSupport::check (writeMapFile (saved, *document), "a map that was read cannot be saved");

    Points pointsAgain;
    Zones zonesAgain;
    FuzzSupport::check (readMapFile (saved, pointsAgain, zonesAgain), "a saved map cannot be read");
    FuzzSupport::check (samePoints (points, pointsAgain), "points changed when a map was saved and read again");
    FuzzSupport::check (sameZones (zones, zonesAgain), "free zones changed when a map was saved and read again");

    // Asks whether the list contains the file, not whether it is the sole hit, since Input.xml
    // names the same plug-in and may match as well.
    if (canBeFound (description))
        FuzzSupport::check (findMatchingMaps (folder, description).contains (saved),
                            "a saved map is not found for the plug-in it was saved for");

    return 0;
}
