/*
 * Finds, reads and writes the XML files that hold the points and free zones belonging to a
 * plug-in. A folder is parsed into a FolderReading, matching picks the maps that fit a plug-in
 * description, and resolveSelection and makeChoices work on the resulting list of files. For a
 * save, findExistingMapFileFor picks the target, createDocument builds the XML and writeMapFile
 * puts it in place. Coordinates are checked both when read and when written, so the two sides must
 * keep the same limits. The functions keep no state between calls beyond the files themselves.
 */
#include "PointerMapStore.h"

#include "KeptUnreadableFiles.h"
#include "PluginMatchKey.h"
#include "SettingsStore.h"
#include "SafeXml.h"
#include "SkippedFiles.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace PointerMapStore
{
    namespace
    {
        const juce::String rootTag { "PointerMap" };
        // Includes the dot, as getFileExtension does; cleanSaveAsName also relies on its length to
        // cut the whole ending.
        const juce::String extension { ".xml" };

        bool sameText (const juce::String& a, const juce::String& b)
        {
            return a.trim().equalsIgnoreCase (b.trim());
        }

        // On Linux the framework's wildcards are case-sensitive; map files
        // are recognised by extension ignoring case, as elsewhere.
        bool isMapFileName (const juce::File& file)
        {
            return file.getFileExtension().equalsIgnoreCase (extension);
        }

        // What is not a regular file (a FIFO would block its reading) is
        // left out, and logged once.
        juce::Array<juce::File> listMapFiles (const juce::File& folder, bool recursive)
        {
            juce::Array<juce::File> files;

            for (const auto& file : folder.findChildFiles (juce::File::findFiles, recursive, "*"))
                if (isMapFileName (file) && SkippedFiles::isListable (file, "[PointerMap]"))
                    files.add (file);

            return files;
        }

        // Null means missing, unparsable or having another root tag. Callers treat the three
        // alike, except writeMapFile, which first tests whether a file is there.
        std::unique_ptr<juce::XmlElement> parseMap (const juce::File& file)
        {
            if (! file.existsAsFile())
                return nullptr;

            auto root = SafeXml::parseFile (file);

            if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
                return nullptr;

            return root;
        }

        // Case-insensitive first; the plain comparison only keeps names that
        // differ in case (possible here) in a fixed order.
        void sortByText (juce::Array<juce::File>& files, const std::function<juce::String (const juce::File&)>& key)
        {
            // The key is built once per file, not anew in every comparison of the sort.
            std::vector<std::pair<juce::String, juce::File>> keyed;
            for (const auto& file : files)
                keyed.emplace_back (key (file), file);

            std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b)
            {
                if (const auto c = a.first.compareIgnoreCase (b.first); c != 0)
                    return c < 0;
                return a.first.compare (b.first) < 0;
            });

            files.clearQuick();
            for (const auto& entry : keyed)
                files.add (entry.second);
        }

        // Editor coordinates from a file: a value that is not a number, or
        // lies beyond any screen, drops its point or zone (it could be
        // neither used nor written back).
        constexpr double coordinateLimit = 1.0e6;

        bool isUsableCoordinate (double value)
        {
            return std::isfinite (value) && std::abs (value) <= coordinateLimit;
        }

        bool readCoordinate (const juce::XmlElement& element, const char* name, float& out)
        {
            // A missing attribute reads as 0 and is accepted, so a point without y gets y 0.
            const auto value = element.getDoubleAttribute (name);

            if (! isUsableCoordinate (value))
                return false;

            out = (float) value;
            return true;
        }

        bool readPoint (const juce::XmlElement& element, juce::Point<float>& point)
        {
            // When y fails, x has already been written, so the point must not be used after a
            // false result.
            return readCoordinate (element, "x", point.x) && readCoordinate (element, "y", point.y);
        }

        bool readZone (const juce::XmlElement& element, juce::Rectangle<float>& zone)
        {
            // These start unset. The chain below stops at the first failure and returns, so none
            // is read before its readCoordinate has filled it.
            float x, y, width, height;

            if (! (readCoordinate (element, "x", x) && readCoordinate (element, "y", y)
                   && readCoordinate (element, "width", width) && readCoordinate (element, "height", height)))
                return false;

            zone = { x, y, width, height };
            return true;
        }

        // Written as the opposite of "no area", so a NaN size has none.
        bool hasArea (juce::Rectangle<float> zone)
        {
            return zone.getWidth() > 0.0f && zone.getHeight() > 0.0f
                && isUsableCoordinate (zone.getX()) && isUsableCoordinate (zone.getY())
                && isUsableCoordinate (zone.getWidth()) && isUsableCoordinate (zone.getHeight());
        }

        // The element returned still belongs to parent and is valid only as long as parent lives.
        const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const juce::String& name)
        {
            for (auto* child : parent.getChildIterator())
                if (child->getTagName().equalsIgnoreCase (name))
                    return child;

            return nullptr;
        }

        // Only ASCII digits count, so naturalCompare can order digits by their character codes.
        bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
    }

    juce::File getFolder()
    {
        const auto folder = getModuleFolder().getChildFile ("PointerMaps");
        // The result is not passed on, so the folder may still be missing afterwards; readFolder
        // answers that with an empty reading.
        folder.createDirectory();
        return folder;
    }

    //==============================================================================
    juce::String sanitisePointerMapFileName (const juce::String& name)
    {
        auto result = name.trim();

        if (result.isEmpty())
            return "Unknown";

        // Each character is replaced, not removed, so the name keeps its length: "a/b:c" becomes
        // "a_b_c". Names made of dots pass unchanged and are dealt with in mapFileInFolder.
        for (auto c : { ':', '/', '\\', '*', '?', '"', '<', '>', '|' })
            result = result.replaceCharacter ((juce::juce_wchar) c, '_');

        return result;
    }

    juce::String manufacturerOrUnknown (const juce::PluginDescription& description)
    {
        const auto manufacturer = description.manufacturerName.trim();
        return manufacturer.isNotEmpty() ? manufacturer : juce::String ("Unknown Manufacturer");
    }

    juce::String pluginDisplayNameForMap (const juce::PluginDescription& description)
    {
        const auto manufacturer = description.manufacturerName.trim();
        auto name = description.name.trim();

        // A name equal to the manufacturer tells plug-ins apart no better than an empty one, so
        // the descriptive name is tried. If that is empty or equals the manufacturer too, the
        // first name stays, and the fixed text below replaces it only when it is empty.
        if (name.isEmpty() || name.equalsIgnoreCase (manufacturer))
        {
            const auto descriptive = description.descriptiveName.trim();

            if (descriptive.isNotEmpty() && ! descriptive.equalsIgnoreCase (manufacturer))
                name = descriptive;
        }

        return name.isNotEmpty() ? name : juce::String ("Unknown Plugin");
    }

    juce::String defaultMapBaseName (const juce::PluginDescription& description)
    {
        // findMatchingMaps compares file names with this form, so changing it would stop maps
        // without identity attributes from being found under their present names.
        return sanitisePointerMapFileName (manufacturerOrUnknown (description)) + " - "
             + sanitisePointerMapFileName (pluginDisplayNameForMap (description));
    }

    juce::File defaultMapFile (const juce::File& folder, const juce::PluginDescription& description)
    {
        return folder.getChildFile (defaultMapBaseName (description)).withFileExtension (extension);
    }

    juce::String cleanSaveAsName (const juce::String& name)
    {
        auto cleaned = sanitisePointerMapFileName (name.trim());

        // A typed extension is cut so that it is not part of the name: "Lead.XML" becomes "Lead".
        // Only one is removed.
        if (cleaned.endsWithIgnoreCase (extension))
            cleaned = cleaned.dropLastCharacters (extension.length()).trim();

        // Cleaned a second time because the cut can leave nothing: ".xml" becomes an empty name
        // here, which turns into "Unknown".
        return sanitisePointerMapFileName (cleaned);
    }

    juce::File mapFileInFolder (const juce::File& folder, const juce::String& cleanedName)
    {
        // "." and ".." are path steps, not names: they would put the file
        // beside the folder instead of in it.
        auto name = cleanedName.trim();
        if (name.isEmpty() || name.containsOnly (". "))
            name = "Unknown";

        const auto file = folder.getChildFile (name).withFileExtension (extension);
        // An absolute path given as the name makes getChildFile ignore the folder. Such a result
        // is answered with an empty File, which callers must test for before writing.
        return file.isAChildOf (folder) ? file : juce::File();
    }

    juce::File nextFreeNumberedFile (const juce::File& file)
    {
        // A folder of that name also counts as taken. The name is only tested, not reserved, so it
        // should be used soon.
        if (! file.exists())
            return file;

        const auto base = file.getFileNameWithoutExtension();
        const auto fileExtension = file.getFileExtension();
        const auto numbered = [&] (juce::uint32 n)
        {
            return file.getSiblingFile (base + " (" + juce::String (n) + ")" + fileExtension);
        };

        // The file without a number counts as the first, so numbering starts at 2: with "Lead.xml"
        // and "Lead (2).xml" present the result is "Lead (3).xml".
        for (juce::uint32 n = 2; n <= 999; ++n)
            if (const auto candidate = numbered (n); ! candidate.exists())
                return candidate;

        // With all numbers up to 999 taken, the millisecond counter supplies one; this last name
        // is not tested for being free.
        return numbered (juce::Time::getMillisecondCounter());
    }

    // Compares runs of digits by value and everything else by character, ignoring case and outer
    // spaces, so "map 9" comes before "map 10". Returns -1, 0 or 1. The digits are never converted
    // to a number, so a run of any length cannot overflow.
    int naturalCompare (const juce::String& a, const juce::String& b)
    {
        const auto left = a.trim().toLowerCase(), right = b.trim().toLowerCase();
        auto p = left.getCharPointer(), q = right.getCharPointer();

        for (;;)
        {
            // The text that ends first goes first, so "map" comes before "map 2"; both ending
            // together means they are equal.
            if (p.isEmpty() || q.isEmpty())
                return p.isEmpty() ? (q.isEmpty() ? 0 : -1) : 1;

            if (isDigit (*p) && isDigit (*q))
            {
                auto runP = p, runQ = q;
                int lengthP = 0, lengthQ = 0;
                // The terminating null is not a digit, so a run at the very end of the text stops
                // here as well.
                while (isDigit (*runP)) { ++runP; ++lengthP; }
                while (isDigit (*runQ)) { ++runQ; ++lengthQ; }

                auto digitsP = p, digitsQ = q;
                int significantP = lengthP, significantQ = lengthQ;
                // Leading zeros add nothing to the value. For 007 against 12 this leaves one digit
                // against two; a run of zeros alone is left with none.
                while (significantP > 0 && *digitsP == '0') { ++digitsP; --significantP; }
                while (significantQ > 0 && *digitsQ == '0') { ++digitsQ; --significantQ; }

                // Without leading zeros, the run with more digits is the larger number, so 007
                // comes before 12 without a look at the digits themselves.
                if (significantP != significantQ)
                    return significantP < significantQ ? -1 : 1;

                // Both runs now have the same number of digits, so the first differing digit
                // decides, as in 128 against 131.
                for (int i = 0; i < significantP; ++i)
                {
                    const auto x = digitsP.getAndAdvance(), y = digitsQ.getAndAdvance();
                    if (x != y)
                        return x < y ? -1 : 1;
                }

                // Equal values with different zeros are settled here, before the text that follows
                // is seen: "a7z" comes before "a07b". Without this, "7" and "07" would count as
                // equal.
                if (lengthP != lengthQ)
                    return lengthP < lengthQ ? -1 : 1;

                // Continues behind both runs, which are now known to be identical.
                p = runP;
                q = runQ;
                continue;
            }

            const auto x = p.getAndAdvance(), y = q.getAndAdvance();
            if (x != y)
                return x < y ? -1 : 1;
        }
    }

    //==============================================================================
    bool hasIdentityAttributes (const juce::XmlElement& root)
    {
        // One attribute is enough, even with an empty value. Maps from createDocument therefore
        // always count as identified and are matched by their content, never by file name alone.
        for (auto* name : { "pluginName", "pluginDescriptiveName", "pluginManufacturer",
                            "pluginFormatName", "pluginUniqueId", "userDisplayName" })
            if (root.hasAttribute (name))
                return true;

        return false;
    }

    bool pointerMapMatchesDescription (const juce::XmlElement& root, const juce::PluginDescription& description)
    {
        // A map without identity is refused here and left to the callers: findMatchingMaps goes by
        // its file name, findExistingMapFileFor accepts it only as the candidate.
        if (! hasIdentityAttributes (root))
            return false;

        // Unlike a session's identity, a map also answers to the plug-in part of its default name.
        const PluginMatchKey map { root.getStringAttribute ("pluginFormatName"), root.getStringAttribute ("pluginManufacturer"),
                                   root.getIntAttribute ("pluginUniqueId", 0),
                                   { root.getStringAttribute ("pluginName"), root.getStringAttribute ("pluginDescriptiveName") } };
        const PluginMatchKey found { description.pluginFormatName, description.manufacturerName, description.uniqueId,
                                     { description.name, description.descriptiveName, pluginDisplayNameForMap (description) } };
        return map.matches (found);
    }

    juce::Array<juce::File> findMatchingMaps (const juce::File& folder, const juce::PluginDescription& description)
    {
        // The temporary reading lives until the call ends, and the files returned are copies. To
        // match several plug-ins, call readFolder once and use the other overload, as this one
        // parses the whole folder each time.
        return findMatchingMaps (*readFolder (folder), description);
    }

    std::unique_ptr<FolderReading> readFolder (const juce::File& folder)
    {
        auto reading = std::make_unique<FolderReading>();
        reading->folder = folder;

        // The result is never null; a missing folder gives a reading without maps, so callers may
        // dereference it unchecked.
        if (! folder.isDirectory())
            return reading;

        // Subfolders are included. A file that does not parse as a map is left out, so every root
        // kept in the reading is non-null.
        for (const auto& file : listMapFiles (folder, true))
            if (auto root = parseMap (file))
                reading->maps.emplace_back (file, std::move (root));

        return reading;
    }

    juce::Array<juce::File> findMatchingMaps (const FolderReading& reading, const juce::PluginDescription& description)
    {
        juce::Array<juce::File> matches;
        const auto defaultFileName = defaultMapBaseName (description) + extension;

        // Identity decides wherever there is one: a renamed map is still found, and a map made for
        // another plug-in is not taken because of its file name. The name counts only for maps
        // without identity.
        for (const auto& [file, root] : reading.maps)
            if (pointerMapMatchesDescription (*root, description)
                || (! hasIdentityAttributes (*root) && file.getFileName().equalsIgnoreCase (defaultFileName)))
                matches.add (file);

        // Gives an order that does not depend on how the system lists the folder. resolveSelection
        // falls back on the first match, so that choice stays the same from run to run.
        sortByText (matches, [&] (const juce::File& file) { return file.getRelativePathFrom (reading.folder); });
        return matches;
    }

    juce::String relativePathOf (const juce::File& file, const juce::File& folder)
    {
        return file.getRelativePathFrom (folder).trim();
    }

    bool sameRelativePath (const juce::String& a, const juce::String& b)
    {
        // With the separators made alike, a path stored with backslashes still finds its file
        // where slashes are used: "Keys\Lead.xml" equals "keys/lead.xml".
        return sameText (a.replaceCharacter ('\\', '/'), b.replaceCharacter ('\\', '/'));
    }

    // Tries the stored path, then the name, then the first match. A map moved to another subfolder
    // no longer fits its path but is still found by name. The result is empty only when there are
    // no matches, so a caller that needs to know whether the stored choice was found must compare.
    juce::File resolveSelection (const juce::Array<juce::File>& matches, const juce::File& folder,
                                 const juce::String& relativePath, const juce::String& name)
    {
        if (matches.isEmpty())
            return {};

        if (const auto path = relativePath.trim(); path.isNotEmpty())
            for (const auto& file : matches)
                if (sameRelativePath (relativePathOf (file, folder), path))
                    return file;

        // Of several files with this name the first in the list wins, which is why the path is
        // tried before it.
        if (const auto wanted = name.trim(); wanted.isNotEmpty())
            for (const auto& file : matches)
                if (sameText (file.getFileNameWithoutExtension(), wanted))
                    return file;

        return matches.getFirst();
    }

    juce::Array<PointerMapChoice> makeChoices (const juce::Array<juce::File>& matches, const juce::File& folder,
                                               const juce::File& selected)
    {
        // Stable, so that files of the same name keep their relative-path order.
        std::vector<juce::File> files (matches.begin(), matches.end());
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            // Natural order puts "Lead 2" before "Lead 10" in the list shown.
            if (const auto c = naturalCompare (a.getFileNameWithoutExtension(), b.getFileNameWithoutExtension()); c != 0)
                return c < 0;
            return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
        });

        juce::Array<PointerMapChoice> choices;
        juce::StringArray earlierNames;

        for (const auto& file : files)
        {
            PointerMapChoice choice;
            choice.name = file.getFileNameWithoutExtension().trim();

            // Counts the earlier files of the same name, ignoring case, so "Lead" and "lead" from
            // two subfolders show as "Lead" and "lead (2)". Only displayName gets the number;
            // relativePath is what tells the two apart.
            int count = 1;
            for (const auto& earlier : earlierNames)
                if (earlier.equalsIgnoreCase (choice.name))
                    ++count;

            choice.displayName = count > 1 ? choice.name + " (" + juce::String (count) + ")" : choice.name;
            choice.relativePath = relativePathOf (file, folder);
            // An empty selected file marks no choice.
            choice.selected = file == selected;
            choices.add (choice);
            earlierNames.add (choice.name);
        }

        return choices;
    }

    juce::File findExistingMapFileFor (const juce::File& folder, const juce::File& candidate,
                                       const juce::PluginDescription& description)
    {
        // Only the top level is searched, so a matching map in a subfolder is not the target of a
        // save. Sorting by name makes repeated saves pick the same file when several match.
        auto files = listMapFiles (folder, false);
        sortByText (files, [] (const juce::File& file) { return file.getFileName(); });

        // A map that already belongs to this plug-in is used even if its name differs from the
        // candidate's, so a save does not add a second one beside it.
        for (const auto& file : files)
            if (const auto root = parseMap (file); root != nullptr && pointerMapMatchesDescription (*root, description))
                return file;

        // A candidate without identity attributes may be taken over, unlike the files in the loop
        // above.
        if (const auto root = parseMap (candidate);
            root != nullptr && (! hasIdentityAttributes (*root) || pointerMapMatchesDescription (*root, description)))
            return candidate;

        // Reached when the candidate is missing, unreadable or another plug-in's map. A missing
        // one is returned as it is, while an existing one is left alone and a numbered name is
        // used.
        return nextFreeNumberedFile (candidate);
    }

    //==============================================================================
    std::unique_ptr<juce::XmlElement> createDocument (const juce::PluginDescription& description,
                                                      const juce::String& userName,
                                                      const Points& points, const Zones& zones)
    {
        auto root = std::make_unique<juce::XmlElement> (rootTag);
        const auto user = userName.trim();

        auto displayName = user;
        // Without a name from the user one is built from the description, for example "Maker -
        // Piano [VST3] UID 42". The format and the UID are left out when empty or 0. In that case
        // userDisplayName is not written, so its presence means that a name was given.
        if (displayName.isEmpty())
        {
            displayName = manufacturerOrUnknown (description) + " - " + pluginDisplayNameForMap (description);
            if (description.pluginFormatName.trim().isNotEmpty())
                displayName << " [" << description.pluginFormatName.trim() << "]";
            if (description.uniqueId != 0)
                displayName << " UID " << description.uniqueId;
        }

        root->setAttribute ("schemaVersion", schemaVersion);
        root->setAttribute ("pluginName", description.name);
        root->setAttribute ("pluginDescriptiveName", description.descriptiveName);
        root->setAttribute ("pluginManufacturer", description.manufacturerName);
        root->setAttribute ("pluginFormatName", description.pluginFormatName);
        root->setAttribute ("pluginUniqueId", description.uniqueId);
        root->setAttribute ("pluginVersion", description.version);
        root->setAttribute ("isInstrument", description.isInstrument ? 1 : 0);
        root->setAttribute ("displayName", displayName);
        if (user.isNotEmpty())
            root->setAttribute ("userDisplayName", user);

        for (const auto& point : points)
        {
            // Uses the same limit as the reader, which would drop such a point anyway; the other
            // points are still written.
            if (! isUsableCoordinate (point.x) || ! isUsableCoordinate (point.y))
                continue;

            auto* element = root->createNewChildElement ("Point");
            element->setAttribute ("x", (double) point.x);
            element->setAttribute ("y", (double) point.y);
        }

        if (! zones.isEmpty())
        {
            auto* zonesElement = root->createNewChildElement ("PointerFreeZones");

            for (const auto& zone : zones)
            {
                // Skipped zones can leave PointerFreeZones without children, which readMapFile
                // reads as no zones.
                if (! hasArea (zone))
                    continue;

                auto* element = zonesElement->createNewChildElement ("Zone");
                element->setAttribute ("x", (double) zone.getX());
                element->setAttribute ("y", (double) zone.getY());
                element->setAttribute ("width", (double) zone.getWidth());
                element->setAttribute ("height", (double) zone.getHeight());
            }
        }

        return root;
    }

    // Returns false only when the file is not a readable map. Unusable points and zones are
    // dropped one by one without failing the rest, so true can come with both lists empty.
    bool readMapFile (const juce::File& file, Points& points, Zones& zones)
    {
        const auto root = parseMap (file);
        if (root == nullptr)
            return false;

        // Cleared only after the parse has succeeded, so on failure the caller's points and zones
        // keep their former content.
        points.clearQuick();
        zones.clearQuick();

        for (auto* child : root->getChildIterator())
            if (juce::Point<float> point; child->getTagName().equalsIgnoreCase ("Point") && readPoint (*child, point))
                points.add (point);

        if (const auto* zonesElement = firstChildNamed (*root, "PointerFreeZones"))
            for (auto* child : zonesElement->getChildIterator())
                if (juce::Rectangle<float> zone; child->getTagName().equalsIgnoreCase ("Zone") && readZone (*child, zone) && hasArea (zone))
                    zones.add (zone);

        // The single-zone form carries its coordinates on the element itself and is read only if
        // the list gave no usable zone. createDocument writes just the list form, so saving such a
        // map again changes it to that.
        if (zones.isEmpty())
            if (const auto* legacy = firstChildNamed (*root, "PointerFreeZone"))
                if (juce::Rectangle<float> zone; readZone (*legacy, zone) && hasArea (zone))
                    zones.add (zone);

        return true;
    }

    // A readable map at this path is replaced even if it belongs to another plug-in, so the target
    // must be chosen beforehand, as findExistingMapFileFor does. If an unreadable file cannot be
    // kept aside, this fails before anything is written.
    juce::Result writeMapFile (const juce::File& file, const juce::XmlElement& document)
    {
        // A file there that is no readable map may be someone's work: it is
        // kept aside, not written over.
        if (file.existsAsFile() && parseMap (file) == nullptr
             && KeptUnreadableFiles::keepAside (file, juce::Time::getCurrentTime()) == juce::File())
            return juce::Result::fail ("the unreadable file there could not be kept aside");

        return AtomicFile::replaceWithXml (file, document);
    }

    //==============================================================================
    bool isUsableFreeZone (juce::Rectangle<float> zone)
    {
        // A size exactly at the minimum is accepted. A NaN size fails the comparison and makes the
        // zone unusable; the position is not looked at.
        return zone.getWidth() >= minFreeZoneSize && zone.getHeight() >= minFreeZoneSize;
    }

    Zones limitFreeZones (const Zones& zones)
    {
        Zones kept;

        for (const auto& zone : zones)
        {
            // Counts the zones kept, not those seen, so zones that are too small use up no place:
            // with a limit of 2, a tiny zone followed by A, B and C gives A and B.
            if (kept.size() >= maxFreeZones)
                break;

            if (isUsableFreeZone (zone))
                kept.add (zone);
        }

        return kept;
    }

    // Works on a copy and leaves the given list as it was. The new zone is added without a size
    // test, so callers check it with isUsableFreeZone first.
    Zones withFreeZoneAdded (const Zones& zones, juce::Rectangle<float> zone)
    {
        auto result = zones;

        // A full list gives up its first zone to make room, whereas limitFreeZones keeps the first
        // ones. Only one is removed, so a list already above the limit stays above it unless
        // limited beforehand.
        if (result.size() >= maxFreeZones)
            result.remove (0);

        result.add (zone);
        return result;
    }
}
