// Pointer-map files of a tab: matching, choosing, loading, saving, deleting,
// and the zone rules of the editing operations.

#include "engine/PluginCore.h"
#include "engine/PointerMapStore.h"
#include "platform/AtomicFile.h"
#include "support/FakePluginInstance.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/resource.h>

namespace
{
    using Fake = FakePluginInstance;
    using Points = juce::Array<juce::Point<float>>;
    using Zones = juce::Array<juce::Rectangle<float>>;

    // The framework's arrays take no nested brace lists of several elements.
    Points pointList (std::initializer_list<juce::Point<float>> list)
    {
        // The order of the list is kept. It matters because the tests compare whole arrays,
        // element by element, so the same points in another order would fail.
        Points result;
        for (const auto& p : list)
            result.add (p);
        return result;
    }

    Zones zoneList (std::initializer_list<juce::Rectangle<float>> list)
    {
        Zones result;
        for (const auto& z : list)
            result.add (z);
        return result;
    }

    // The plug-in that most tests host. Its name, manufacturer, format and id are repeated in
    // leadIdentity, and its default file name "Acme - Lead Synth" is spelled out in many tests, so
    // a change here has to be carried into both.
    Fake::Options leadSynth()
    {
        Fake::Options options;
        options.name = "Lead Synth";
        options.manufacturer = "Acme";
        options.formatName = "VST3";
        options.uniqueId = 1234;
        options.version = "2.1";
        return options;
    }

    // The attributes by which a map file is recognised as belonging to leadSynth(). The version is
    // left out, so the tests that match with this text also show that a map needs none.
    const juce::String leadIdentity { R"(pluginName="Lead Synth" pluginManufacturer="Acme" pluginFormatName="VST3" pluginUniqueId="1234")" };

    // Attributes and children go in as they are, without escaping, so callers pass finished XML.
    // With empty attributes the root still parses but says nothing about its plug-in, which is how
    // the tests make a legacy map.
    juce::String mapXml (const juce::String& attributes, const juce::String& children = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PointerMap " + attributes + ">" + children + "</PointerMap>\n";
    }

    juce::String pointXml (float x, float y)
    {
        return "<Point x=\"" + juce::String (x) + "\" y=\"" + juce::String (y) + "\"/>";
    }

    // The tag is a parameter because two elements share these attributes: "Zone" inside the
    // PointerFreeZones list, and the single legacy "PointerFreeZone" directly under the root.
    juce::String zoneXml (const juce::String& tag, juce::Rectangle<float> r)
    {
        return "<" + tag + " x=\"" + juce::String (r.getX()) + "\" y=\"" + juce::String (r.getY()) + "\" width=\""
             + juce::String (r.getWidth()) + "\" height=\"" + juce::String (r.getHeight()) + "\"/>";
    }

    // Gives paths relative to the folder rather than bare file names, so that "a/Lead.xml" and
    // "B/Lead.xml" can be told apart. The order of the files is kept, which lets a test check the
    // sorting too.
    juce::StringArray namesOf (const juce::Array<juce::File>& files, const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : files)
            names.add (file.getRelativePathFrom (folder));
        return names;
    }

    // Names come in document order, so a comparison with a fixed list checks the order in which a
    // save writes the attributes as well as their presence.
    juce::StringArray attributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));
        return names;
    }

    using TestHelpers::ScopedFileSizeLimit;

    // Runs a PluginCore against a module folder of its own and gives the tests short ways to host
    // a fake plug-in and to put map files on disk. The tests write files first or save through the
    // core, then compare what the tab holds with what lies in the folder. Tab 0 is the one host()
    // fills; until then it has no instance.
    class PointerMapStoreTest : public testing::Test
    {
    protected:
        juce::File folder() const { return PluginCore::getPointerMapsFolder(); }

        // The reference is taken before the unique_ptr is moved away, because afterwards the local
        // pointer is null. The core owns the fake, so the reference is good only while the tab
        // keeps that instance.
        Fake& host (Fake::Options options = leadSynth())
        {
            auto instance = std::make_unique<Fake> (options);
            auto& fake = *instance;
            TestHelpers::placeInSelectedTab (core, std::move (instance));
            return fake;
        }

        // Creates missing parent folders first, so it also works for sub-folder paths and right
        // after emptyFolder(). The write is checked with EXPECT because the fatal ASSERT macros
        // cannot be used in a function that returns a value.
        juce::File writeMap (const juce::String& relativePath, const juce::String& text)
        {
            const auto file = folder().getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (file.replaceWithText (text));
            return file;
        }

        // A map that matches leadSynth() by its attributes, whatever its file name. Tests give
        // each file different points, so the points in the tab show which file was loaded.
        juce::File writeLeadMap (const juce::String& relativePath, const Points& points = {})
        {
            juce::String children;
            for (const auto& p : points)
                children << pointXml (p.x, p.y);
            return writeMap (relativePath, mapXml (leadIdentity, children));
        }

        // Removes the folder itself along with its contents. Table tests call it for each case, so
        // that files of an earlier case cannot match, take a name or change a file count.
        void emptyFolder()
        {
            folder().deleteRecursively();
        }

        // Declared before the core, so it is constructed first and destroyed last: the folder is
        // in place for the core's whole lifetime. Swapping the two members would break that.
        TestHelpers::ScopedModuleFolder moduleFolder;
        PluginCore core;
    };
}

//==============================================================================
TEST (PointerMapNames, DefaultNamesAreCleanedAndFallBack)
{
    struct Case
    {
        const char* label;
        juce::String name, descriptiveName, manufacturer;
        juce::String expected;
    };

    // The plug-in part is the name, unless that is empty or equals the manufacturer ignoring case;
    // then the descriptive name is tried. "ACME" by "Acme" with the descriptive name "Acme Bass"
    // gives "Acme - Acme Bass". If both equal the manufacturer, the result is still "Acme - Acme".
    // Each reserved character becomes one underscore, so X:Y"<Z>| turns into X_Y__Z__ without
    // merging neighbours.
    const std::vector<Case> cases {
        { "plain", "Lead Synth", "Lead Synth", "Acme", "Acme - Lead Synth" },
        { "trimmed parts", "  Lead  ", "", "  Acme ", "Acme - Lead" },
        { "no manufacturer", "Lead", "", "", "Unknown Manufacturer - Lead" },
        { "name is the manufacturer", "ACME", "Acme Bass", "Acme", "Acme - Acme Bass" },
        { "no name", "", "Bass Station", "Acme", "Acme - Bass Station" },
        { "descriptive name is the manufacturer too", "Acme", "acme", "Acme", "Acme - Acme" },
        { "nothing at all", "", "", "", "Unknown Manufacturer - Unknown Plugin" },
        { "file-name characters", "A/B\\C*D?E", "", "X:Y\"<Z>|", "X_Y__Z__ - A_B_C_D_E" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::PluginDescription d;
        d.name = c.name;
        d.descriptiveName = c.descriptiveName;
        d.manufacturerName = c.manufacturer;
        EXPECT_EQ (PointerMapStore::defaultMapBaseName (d), c.expected);
    }

    // A name of nothing but spaces has its own fallback, "Unknown", which differs from the two
    // longer fallbacks in the table. The next check shows that outer spaces go while inner spaces,
    // dots and signs such as ; # % stay.
    EXPECT_EQ (PointerMapStore::sanitisePointerMapFileName ("   "), "Unknown");
    EXPECT_EQ (PointerMapStore::sanitisePointerMapFileName (" a.b ;#% "), "a.b ;#%");
}

// Checks the comparison that puts numbered names in the order a person expects: runs of digits
// compare by value, the rest by letters without regard to case.
TEST (PointerMapNames, NaturalOrder)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    // In "x10y2" and "x10y10" the first runs are equal, so the second decides: 2 before 10. Runs
    // of equal value but different length put the shorter first, so "Map 7" comes before "Map
    // 007", yet "Map 007" still comes before "Map 008" because value counts first. Outer spaces do
    // not count.
    const std::vector<Case> cases {
        { "Map 9", "Map 10", -1 },
        { "map 2", "Map 10", -1 },
        { "Map 7", "Map 007", -1 },
        { "Map 007", "Map 008", -1 },
        { "Map 0010", "Map 9", 1 },
        { "Map 7a", "Map 07b", -1 },  // the shorter run decides before the rest
        { "x10y2", "x10y10", -1 },
        { "Map 10", " MAP 10 ", 0 },
        { "Map", "Map 1", -1 },
        { "a", "B", -1 },
        { "", "", 0 },
        { "Map 99999999999999999999", "Map 100000000000000000000", -1 }, // longer than any integer
    };

    // Reduces a result to -1, 0 or 1, so the tests depend on the sign of naturalCompare and not on
    // the size of the number it returns.
    const auto sign = [] (int v) { return (v > 0) - (v < 0); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " <> " + c.b);
        EXPECT_EQ (sign (PointerMapStore::naturalCompare (c.a, c.b)), c.expected);
        // Swapping the arguments must flip the sign. A sort needs this symmetry; a comparison that
        // called both of two names smaller would give an unpredictable order.
        EXPECT_EQ (sign (PointerMapStore::naturalCompare (c.b, c.a)), -c.expected);
    }
}

//==============================================================================
TEST_F (PointerMapStoreTest, MatchingTable)
{
    struct Case
    {
        const char* label;
        juce::String file;
        juce::String content;
        bool matches;
        // The plug-in to host for this case. Left empty, the case uses leadSynth(), so just the
        // cases about unusual plug-ins have to name one.
        std::optional<Fake::Options> plugin = {};
    };

    // An id of 0 counts as no id. The map's 1234 then neither proves nor rules out a match, and
    // the names decide, as the two cases that use this plug-in show.
    auto noId = leadSynth();
    noId.uniqueId = 0;
    // Both names hold a character that file names cannot keep, so the default name is "X_Y - A_B".
    // A legacy file is compared with this cleaned form, not with the raw names.
    auto oddNames = leadSynth();
    oddNames.name = "A/B";
    oddNames.manufacturer = "X:Y";
    auto nameless = leadSynth();
    nameless.name = "";

    // An equal id with an equal format is enough, even when the names differ; formats compare
    // without case. A different format rules the map out even when id and names agree, but a
    // missing format does not. Without an equal id, the name or descriptive name must agree, and
    // so must the manufacturer if the map gives one. A map without identity attributes matches by
    // its file name, and even a lone userDisplayName takes that route away.
    const std::vector<Case> cases {
        { "same id and format, plug-in renamed", "Renamed.xml",
          mapXml (R"(pluginName="Old Name" pluginManufacturer="Someone" pluginFormatName="vst3" pluginUniqueId="1234")"), true },
        { "same id, other format, other names", "Other.xml",
          mapXml (R"(pluginName="Old Name" pluginManufacturer="Acme" pluginFormatName="VST" pluginUniqueId="1234")"), false },
        { "same id, other format, same names", "OtherFormat.xml",
          mapXml (R"(pluginName="Lead Synth" pluginManufacturer="Acme" pluginFormatName="VST" pluginUniqueId="1234")"), false },
        { "same id, no format in the map", "NoFormat.xml",
          mapXml (R"(pluginName="Old Name" pluginUniqueId="1234")"), true },
        { "other id, names and manufacturer agree", "OtherId.xml",
          mapXml (R"(pluginName=" lead synth " pluginManufacturer="ACME" pluginFormatName="VST3" pluginUniqueId="99")"), true },
        { "descriptive name agrees", "Descriptive.xml",
          mapXml (R"(pluginDescriptiveName="Lead Synth" pluginManufacturer="Acme")"), true },
        { "names agree, manufacturer differs", "Manufacturer.xml",
          mapXml (R"(pluginName="Lead Synth" pluginManufacturer="Other" pluginFormatName="VST3")"), false },
        { "names agree, no manufacturer in the map", "NoManufacturer.xml",
          mapXml (R"(pluginName="Lead Synth" pluginFormatName="VST3")"), true },
        { "plug-in without id, map with one", "PluginNoId.xml",
          mapXml (R"(pluginName="Lead Synth" pluginManufacturer="Acme" pluginUniqueId="1234")"), true, noId },
        { "plug-in without id, other names", "PluginNoIdOther.xml",
          mapXml (R"(pluginName="Other" pluginManufacturer="Acme" pluginUniqueId="1234")"), false, noId },
        { "nameless plug-in, map named as its default name's plug-in part", "Nameless.xml",
          mapXml (R"(pluginName="Unknown Plugin" pluginManufacturer="Acme")"), true, nameless },
        { "legacy file with the default name", "Acme - Lead Synth.xml", mapXml (""), true },
        { "legacy default name in other case, in a sub-folder", "Old/ACME - lead synth.XML", mapXml (""), true },
        { "legacy file renamed", "Lead.xml", mapXml (""), false },
        { "legacy default name of a cleaned plug-in name", "X_Y - A_B.xml", mapXml (""), true, oddNames },
        { "default name with only a marker", "Acme - Lead Synth.xml", mapXml (R"(userDisplayName="Mine")"), false },
        { "foreign root", "Foreign.xml", "<Settings " + leadIdentity + "/>", false },
        { "broken XML", "Broken.xml", "<PointerMap pluginName=\"Lead", false },
        { "not an XML file name", "Lead.txt", mapXml (leadIdentity), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        emptyFolder();
        // A fresh instance is placed for each case, so the case's own plug-in replaces the one
        // before it.
        host (c.plugin.value_or (leadSynth()));
        writeMap (c.file, c.content);

        // The folder holds one file, so the result is one match or none. The yes-or-no query has
        // to agree with the list in both outcomes.
        const auto matches = core.findMatchingPointerMaps (0);
        EXPECT_EQ (matches.size(), c.matches ? 1 : 0);
        EXPECT_EQ (core.hasPointerMapForTab (0), c.matches);
    }
}

// A tab remembers its map by relative path and by name. The path is tried first, then the name,
// then the first match, so a tab still finds a map after its file has been moved or renamed.
TEST_F (PointerMapStoreTest, SelectionFallsBackFromPathToNameToFirst)
{
    host();
    writeLeadMap ("Pad.xml", pointList ({ { 1, 1 } }));
    writeLeadMap ("B/Lead.xml", pointList ({ { 2, 2 } }));
    writeLeadMap ("a/Lead.xml", pointList ({ { 3, 3 } }));
    writeMap ("c/Other.xml", mapXml (R"(pluginName="Other" pluginManufacturer="Acme")"));

    // Matches are sorted without regard to case: in plain character order "B/Lead.xml" would come
    // before "a/Lead.xml". This order decides which file is "the first match" below. The map of
    // the other plug-in is left out.
    EXPECT_EQ (namesOf (core.findMatchingPointerMaps (0), folder()), juce::StringArray ({ "a/Lead.xml", "B/Lead.xml", "Pad.xml" }));

    struct Case
    {
        const char* label;
        juce::String path, name, expected;
    };

    // Two files are called Lead, so the name "lead" alone picks "a/Lead.xml", the first in the
    // match order. With "gone/Pad.xml" the path finds nothing and " pad ", trimmed and compared
    // without case, finds "Pad.xml". The last case gives a path that exists on disk but is no
    // match, so both path and name are passed over.
    const std::vector<Case> cases {
        { "by path", "Pad.xml", "Lead", "Pad.xml" },
        { "by path, case and spaces ignored", " b/LEAD.xml ", "", "B/Lead.xml" },
        { "by path, with the other system's separators", "b\\Lead.xml", "", "B/Lead.xml" },
        { "moved: by name", "gone/Pad.xml", " pad ", "Pad.xml" },
        { "by name, the first of that name", "", "lead", "a/Lead.xml" },
        { "neither: the first match", "gone.xml", "Gone", "a/Lead.xml" },
        { "nothing saved: the first match", "", "", "a/Lead.xml" },
        { "another plug-in's map is never chosen", "c/Other.xml", "Other", "a/Lead.xml" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // getTab gives a const tab, and the cast lets the test store any path and name. Selecting
        // through the core would not do, since it refuses paths that match no map.
        auto& tab = const_cast<TabSlot&> (*core.getTab (0));
        tab.pointer.relativePath = c.path;
        tab.pointer.name = c.name;

        EXPECT_EQ (core.resolveSelectedPointerMapFile (0), folder().getChildFile (c.expected));
        EXPECT_EQ (core.getPointerMapSourceText (0), folder().getChildFile (c.expected).getFileNameWithoutExtension());
        // Resolving is a pure query. The stored path stays as it was, even if it points nowhere
        // and another file was resolved in its place; it is corrected when a map is loaded, as
        // checked after the loop.
        EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), c.path);
    }

    // Loading applies the resolved file and takes over its path and name.
    auto& tab = const_cast<TabSlot&> (*core.getTab (0));
    tab.pointer.relativePath = "gone/Pad.xml";
    tab.pointer.name = "Pad";
    ASSERT_TRUE (core.loadSelectedPointerMap (0));
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Pad.xml");
    EXPECT_EQ (core.getPointerJumpPoints (0), pointList ({ { 1, 1 } }));
}

// The choice list is sorted by name first, so both Lead files come before the Map files although
// "Map 9.xml" precedes "One/Lead.xml" as a path. Equal names are then told apart by a number.
TEST_F (PointerMapStoreTest, ChoicesInNaturalOrderWithNumberedDuplicates)
{
    host();
    // The files are created out of order, so the expected order can come only from sorting.
    for (auto* path : { "Two/Lead.xml", "One/Lead.xml", "Map 10.xml", "Map 9.xml", "map 2.xml", "Map 007.xml", "Map 7.xml" })
        writeLeadMap (path);

    ASSERT_TRUE (core.selectPointerMapByRelativePath (0, "Two/Lead.xml"));
    const auto choices = core.getPointerMapChoices (0);

    struct Expected
    {
        const char* displayName;
        const char* name;
        const char* relativePath;
        bool selected;
    };

    // The number appears in displayName alone, starting with (2) at the second file of that name;
    // name and relativePath keep the real values, which a selection needs. "Map 7" and "Map 007"
    // differ as text, so neither gets a number.
    const std::vector<Expected> expected {
        { "Lead", "Lead", "One/Lead.xml", false },
        { "Lead (2)", "Lead", "Two/Lead.xml", true },
        { "map 2", "map 2", "map 2.xml", false },
        { "Map 7", "Map 7", "Map 7.xml", false },
        { "Map 007", "Map 007", "Map 007.xml", false },
        { "Map 9", "Map 9", "Map 9.xml", false },
        { "Map 10", "Map 10", "Map 10.xml", false },
    };

    // Fatal on purpose: the loop below uses the same index for both lists and would read past the
    // end of the expected ones if there were more choices.
    ASSERT_EQ (choices.size(), (int) expected.size());

    for (int i = 0; i < choices.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (choices[i].displayName, expected[(size_t) i].displayName);
        EXPECT_EQ (choices[i].name, expected[(size_t) i].name);
        EXPECT_EQ (choices[i].relativePath, expected[(size_t) i].relativePath);
        EXPECT_EQ (choices[i].selected, expected[(size_t) i].selected);
    }
}

// A selection by path has no fallback. If the path is not that of a matching map, the call returns
// false and the tab keeps its marks.
TEST_F (PointerMapStoreTest, SelectByRelativePath)
{
    host();
    writeLeadMap ("Sub/First.xml", pointList ({ { 5, 6 } }));
    writeLeadMap ("Second.xml", pointList ({ { 7, 8 } }));
    writeMap ("Foreign.xml", mapXml (R"(pluginName="Other" pluginManufacturer="Acme")", pointXml (9, 9)));

    struct Case
    {
        const char* label;
        juce::String path;
        bool selected;
    };

    // The refused cases must stay ahead of the accepted ones. Until something is selected, the
    // tab's map name comes from the first match; after a success the stored selection would supply
    // "First" and the expected "Second" would no longer hold.
    const std::vector<Case> cases {
        { "empty", "   ", false },
        { "no such map", "Third.xml", false },
        { "another plug-in's map", "Foreign.xml", false },
        { "trimmed, case ignored", "  sub/first.XML ", true },
        { "with the other system's separators", "Sub\\First.xml", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Puts marks in the tab that are in no file, so a load that should not happen shows up.
        // The modified flag is cleared afterwards, so that it reports on the selection alone.
        core.setPointerJumpPoints (0, pointList ({ { 1, 2 } }));
        core.clearSessionModified();

        EXPECT_EQ (core.selectPointerMapByRelativePath (0, c.path), c.selected);
        EXPECT_EQ (core.isSessionModified(), c.selected);
        EXPECT_EQ (core.getPointerJumpPoints (0), c.selected ? pointList ({ { 5, 6 } }) : pointList ({ { 1, 2 } }));
        // "Second" is the first match because matches are ordered by relative path, and
        // "Second.xml" comes before "Sub/First.xml". The choice list, ordered by name, would have
        // them the other way round.
        EXPECT_EQ (core.getSelectedPointerMapName (0), c.selected ? "First" : "Second"); // unselected: the first match
    }

    // The stored path is that of the file found, not the text passed in: the last case asked for
    // "Sub\First.xml".
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Sub/First.xml");
}

//==============================================================================
TEST_F (PointerMapStoreTest, ApplyReadsPointsAndZonesWithoutTheEditingLimits)
{
    host();

    juce::String zones;
    Zones loaded;
    // Twelve zones, more than the eight that editing allows, to show that loading does not cut the
    // list.
    for (int i = 0; i < 12; ++i)
    {
        loaded.add ({ (float) i * 10.0f, 5.0f, 20.0f, 30.0f });
        zones << zoneXml ("Zone", loaded.getLast());
    }
    zones << zoneXml ("Zone", { 0, 0, 2, 2 });    // too small to draw, kept on load
    zones << zoneXml ("Zone", { 0, 0, 0, 9 });    // no area: skipped
    zones << zoneXml ("Zone", { 0, 0, 9, -1 });
    // Of the three extra zones this one alone is expected back, so 13 zones are loaded. A zone
    // needs a positive width and height to be read; the 4 x 4 minimum belongs to editing.
    loaded.add ({ 0, 0, 2, 2 });

    // The point without a y gets 0 for it. The single legacy zone at the end must be ignored,
    // because the list before it has already given usable zones.
    const auto file = writeMap ("Sub/Big.xml", mapXml (leadIdentity,
        pointXml (1.5f, 2.25f) + "<Point x=\"3\"/>" + pointXml (-4, 1e6f)
        + "<PointerFreeZones>" + zones + "</PointerFreeZones>"
        + zoneXml ("PointerFreeZone", { 1, 1, 50, 50 })));

    ASSERT_TRUE (core.applyPointerMapFile (0, file));
    EXPECT_EQ (core.getPointerJumpPoints (0), pointList ({ { 1.5f, 2.25f }, { 3, 0 }, { -4, 1e6f } }));
    EXPECT_EQ (core.getPointerFreeZones (0), loaded);
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Sub/Big.xml");
    EXPECT_EQ (core.getTab (0)->pointer.name, "Big");

    // Adding drops the oldest, then only the first eight usable zones stay:
    // the 2 x 2 zone and the new one are past them.
    core.addPointerFreeZone (0, { 500, 500, 10, 10 });
    // Of the 13 loaded zones the one at x = 0 is dropped. The next eight, x = 10 to x = 80, fill
    // the limit, so the zones from x = 90 on are cut together with the new one.
    Zones expected;
    for (int i = 1; i <= 8; ++i)
        expected.add (loaded[i]);
    EXPECT_EQ (core.getPointerFreeZones (0), expected);
}

// Applying takes the file it is given and does not ask whether it matches the plug-in: the maps
// here carry no identity and are not named like the default file. What counts is a readable file
// with the right root.
TEST_F (PointerMapStoreTest, ApplyLegacyZoneAndRejectedFiles)
{
    host();

    struct Case
    {
        const char* label;
        juce::String content;
        bool applies;
        Zones zones;
    };

    // A width of 0 makes the list's zone unusable, so the list counts as empty and the legacy zone
    // is used instead. A second list is not merged with the first. A map without children is valid
    // and clears the tab.
    const std::vector<Case> cases {
        { "legacy zone only", mapXml ("", zoneXml ("PointerFreeZone", { 1, 2, 30, 40 })), true, zoneList ({ { 1, 2, 30, 40 } }) },
        { "legacy zone when the list gives none",
          mapXml ("", "<PointerFreeZones>" + zoneXml ("Zone", { 0, 0, 0, 5 }) + "</PointerFreeZones>"
                      + zoneXml ("PointerFreeZone", { 1, 2, 30, 40 })), true, zoneList ({ { 1, 2, 30, 40 } }) },
        { "only the first list counts",
          mapXml ("", "<PointerFreeZones>" + zoneXml ("Zone", { 1, 1, 5, 5 }) + "</PointerFreeZones>"
                      "<PointerFreeZones>" + zoneXml ("Zone", { 2, 2, 5, 5 }) + "</PointerFreeZones>"), true, zoneList ({ { 1, 1, 5, 5 } }) },
        { "empty map", mapXml (""), true, {} },
        { "foreign root", "<Other/>", false, {} },
        { "broken XML", "<PointerMap><Point", false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Marks that occur in none of the files. A rejected file must leave both lists as they
        // are, while an accepted one replaces both, even with nothing.
        const auto before = pointList ({ { 9, 9 } });
        const auto beforeZones = zoneList ({ { 9, 9, 9, 9 } });
        core.setPointerJumpPoints (0, before);
        core.setPointerFreeZones (0, beforeZones);

        const auto file = writeMap ("Case.xml", c.content);
        EXPECT_EQ (core.applyPointerMapFile (0, file), c.applies);
        EXPECT_EQ (core.getPointerFreeZones (0), c.applies ? c.zones : beforeZones);
        EXPECT_EQ (core.getPointerJumpPoints (0), c.applies ? Points() : before);
    }

    EXPECT_FALSE (core.applyPointerMapFile (0, folder().getChildFile ("Missing.xml")));
    EXPECT_FALSE (core.applyPointerMapFile (7, folder().getChildFile ("Case.xml")));
}

// The limits that loading ignores apply here: setting a list filters it, adding refuses zones that
// are too small and makes room in a full list.
TEST_F (PointerMapStoreTest, ZoneAndPointEditingRules)
{
    host();

    // At least 4 x 4, at most eight, in the given order.
    Zones given;
    // Every third zone, at x = 0, 3, 6 and 9, is 3.9 wide and falls away. The eight at x = 1, 2,
    // 4, 5, 7, 8, 10 and 11 stay, so exactly 4.0 is enough, and the list is full for the next
    // step.
    for (int i = 0; i < 12; ++i)
        given.add ({ (float) i, 0, i % 3 == 0 ? 3.9f : 4.0f, 4.0f });
    core.setPointerFreeZones (0, given);

    Zones kept;
    for (const auto& z : given)
        if (z.getWidth() >= 4.0f && kept.size() < 8)
            kept.add (z);
    EXPECT_EQ (core.getPointerFreeZones (0), kept);

    // Full list: the oldest goes, the new one comes last.
    core.clearSessionModified();
    // Exactly 4 x 4, the smallest size accepted. The zone at x = 1 makes room for it.
    core.addPointerFreeZone (0, { 100, 100, 4, 4 });
    EXPECT_TRUE (core.isSessionModified());
    auto afterAdd = kept;
    afterAdd.remove (0);
    afterAdd.add ({ 100, 100, 4, 4 });
    EXPECT_EQ (core.getPointerFreeZones (0), afterAdd);

    // Too narrow or too low: nothing happens.
    for (auto small : { juce::Rectangle<float> (0, 0, 3, 50), juce::Rectangle<float> (0, 0, 50, 3.99f) })
    {
        // Cleared before each try, so a set flag could come only from the refused zone.
        core.clearSessionModified();
        core.addPointerFreeZone (0, small);
        EXPECT_EQ (core.getPointerFreeZones (0), afterAdd);
        EXPECT_FALSE (core.isSessionModified());
    }

    // Removal keeps the order.
    EXPECT_FALSE (core.removePointerFreeZone (0, 8));
    // The list holds eight zones, so valid indices run from 0 to 7. The index just past the end
    // and a negative one are both refused without touching the list.
    EXPECT_FALSE (core.removePointerFreeZone (0, -1));
    ASSERT_TRUE (core.removePointerFreeZone (0, 2));
    afterAdd.remove (2);
    EXPECT_EQ (core.getPointerFreeZones (0), afterAdd);

    // Jump points have no limit.
    Points many;
    for (int i = 0; i < 500; ++i)
        many.add ({ (float) i, (float) -i });
    core.setPointerJumpPoints (0, many);
    EXPECT_EQ (core.getPointerJumpPoints (0), many);

    // A bad index gives empty lists and changes nothing.
    core.setPointerJumpPoints (3, many);
    // The fixture has one tab, so 3 and -1 are out of range. The setters return quietly, and the
    // getters below give empty lists instead of failing.
    core.setPointerFreeZones (3, given);
    core.addPointerFreeZone (-1, { 0, 0, 10, 10 });
    EXPECT_TRUE (core.getPointerJumpPoints (3).isEmpty());
    EXPECT_TRUE (core.getPointerFreeZones (-1).isEmpty());
}

//==============================================================================
TEST_F (PointerMapStoreTest, SaveWritesTheDefaultFileAndReadsBack)
{
    host();
    // 0.1 has no exact binary form. It is compared exactly after the round trip, so the file must
    // hold enough digits to give back the same float.
    const auto points = pointList ({ { 10.5f, 20.25f }, { 0.1f, 300 } });
    const auto zones = zoneList ({ { 1, 2, 30, 40 }, { 5, 6, 7, 8 } });
    core.setPointerJumpPoints (0, points);
    core.setPointerFreeZones (0, zones);
    core.clearSessionModified();

    ASSERT_TRUE (core.savePointerMap (0, ""));
    // A save counts as a change to the session: besides writing the file, it sets the path and
    // name stored in the tab, as checked next.
    EXPECT_TRUE (core.isSessionModified());

    const auto file = folder().getChildFile ("Acme - Lead Synth.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Acme - Lead Synth.xml");
    EXPECT_EQ (core.getTab (0)->pointer.name, "Acme - Lead Synth");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "PointerMap");
    // The order is part of the check. The file name without its extension goes into both
    // displayName and userDisplayName, here "Acme - Lead Synth".
    EXPECT_EQ (attributeNames (*root), juce::StringArray ({ "schemaVersion", "pluginName", "pluginDescriptiveName",
                                                            "pluginManufacturer", "pluginFormatName", "pluginUniqueId",
                                                            "pluginVersion", "isInstrument", "displayName", "userDisplayName" }));
    EXPECT_EQ (root->getIntAttribute ("schemaVersion"), 3);
    EXPECT_EQ (root->getStringAttribute ("pluginName"), "Lead Synth");
    EXPECT_EQ (root->getStringAttribute ("pluginDescriptiveName"), "Lead Synth");
    EXPECT_EQ (root->getStringAttribute ("pluginManufacturer"), "Acme");
    EXPECT_EQ (root->getStringAttribute ("pluginFormatName"), "VST3");
    EXPECT_EQ (root->getIntAttribute ("pluginUniqueId"), 1234);
    EXPECT_EQ (root->getStringAttribute ("pluginVersion"), "2.1");
    EXPECT_EQ (root->getStringAttribute ("isInstrument"), "0");
    EXPECT_EQ (root->getStringAttribute ("displayName"), "Acme - Lead Synth");
    EXPECT_EQ (root->getStringAttribute ("userDisplayName"), "Acme - Lead Synth");

    // Children: the points in order, then the zone list.
    ASSERT_EQ (root->getNumChildElements(), 3);
    // Two Point elements and one PointerFreeZones element make the three children; the two zones
    // sit inside the latter and do not count at this level.
    EXPECT_EQ (root->getChildElement (0)->getTagName(), "Point");
    EXPECT_EQ (root->getChildElement (2)->getTagName(), "PointerFreeZones");
    EXPECT_EQ (root->getChildElement (2)->getNumChildElements(), 2);

    // Another tab with the same plug-in reads the same marks.
    TestHelpers::addTabWith (core, std::make_unique<Fake> (leadSynth()));
    // The new tab has no stored selection, so the first match is loaded, which is the file just
    // saved. Loading also makes that file the tab's selection, and the next save relies on this.
    ASSERT_TRUE (core.loadSelectedPointerMap (1));
    EXPECT_EQ (core.getPointerJumpPoints (1), points);
    EXPECT_EQ (core.getPointerFreeZones (1), zones);

    // Saving again writes the selected file, not a new one.
    core.setPointerJumpPoints (1, pointList ({ { 4, 4 } }));
    ASSERT_TRUE (core.savePointerMap (1, ""));
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, true).size(), 1);
    // Tab 0 reads the file again and gets the point that tab 1 wrote, which shows that both tabs
    // share one file and that the second save replaced its content.
    ASSERT_TRUE (core.loadSelectedPointerMap (0));
    EXPECT_EQ (core.getPointerJumpPoints (0), pointList ({ { 4, 4 } }));
}

// The default name is only a starting point. If a file of that name belongs to another plug-in,
// the save moves on to a numbered name.
TEST_F (PointerMapStoreTest, SaveAvoidsAnotherPluginsDefaultFile)
{
    host();
    // It has the default file name, but its attributes name another plug-in, so it is no match.
    // The tab therefore has no map to save over and falls back to the default name, which is
    // taken.
    const auto foreign = writeMap ("Acme - Lead Synth.xml",
                                   mapXml (R"(pluginName="Other" pluginManufacturer="Acme" pluginFormatName="VST3")"));
    const auto foreignText = foreign.loadFileAsString();
    core.setPointerJumpPoints (0, pointList ({ { 1, 2 } }));

    ASSERT_TRUE (core.savePointerMap (0, ""));
    EXPECT_EQ (foreign.loadFileAsString(), foreignText);
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Acme - Lead Synth (2).xml");
    EXPECT_TRUE (folder().getChildFile ("Acme - Lead Synth (2).xml").existsAsFile());
}

// The name given by the user is turned into a file name inside the maps folder, whatever it
// contains, and the stored path and name follow the file really written.
TEST_F (PointerMapStoreTest, SaveAsNames)
{
    struct Case
    {
        const char* label;
        juce::String name;
        bool overwrite;
        juce::StringArray existing;
        juce::String expected;
    };

    // What follows the last dot is replaced by the extension, so "v1.5" becomes "v1.xml". The
    // extension goes before the check for leftover dots: "...xml" leaves "..", which counts as no
    // name. With the fallback name taken and overwrite off, numbering starts at 2 and goes on to
    // the first free number; with overwrite on, "Unknown.xml" itself is replaced.
    const std::vector<Case> cases {
        { "extension in capitals", "Lead.XML", false, {}, "Lead.xml" },
        { "trimmed", "  My Map  ", false, {}, "My Map.xml" },
        { "colon and slash", ":/", false, {}, "__.xml" },
        { "reserved characters", "a|b<c>d", false, {}, "a_b_c_d.xml" },
        { "empty", "", false, {}, "Unknown.xml" },
        { "empty, taken", "", false, { "Unknown.xml" }, "Unknown (2).xml" },
        { "empty, taken twice", " ", false, { "Unknown.xml", "Unknown (2).xml" }, "Unknown (3).xml" },
        { "empty, overwrite", "", true, { "Unknown.xml" }, "Unknown.xml" },
        { "last dotted part replaced", "v1.5", false, {}, "v1.xml" },
        { "parent folder", "..", false, {}, "Unknown.xml" },
        { "this folder", ".", false, {}, "Unknown.xml" },
        { "dots and spaces", " . . ", false, {}, "Unknown.xml" },
        { "dots left after the extension", "...xml", false, {}, "Unknown.xml" },
        { "parent folder, taken", "..", false, { "Unknown.xml" }, "Unknown (2).xml" },
    };

    host();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        emptyFolder();
        // The files in the way are readable maps, though empty. Overwriting such a file leaves no
        // extra copy behind, which the file count below relies on.
        for (const auto& name : c.existing)
            writeMap (name, mapXml (""));

        core.setPointerJumpPoints (0, pointList ({ { 3, 4 } }));
        ASSERT_TRUE (core.savePointerMapAs (0, c.name, c.overwrite));

        const auto file = folder().getChildFile (c.expected);
        ASSERT_TRUE (file.existsAsFile());
        // One file more than before, or the same number if the expected file was already there:
        // "Unknown.xml" taken gives 1 + 1 = 2, overwritten it gives 1.
        EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, true).size(), c.existing.size() + (c.existing.contains (c.expected) ? 0 : 1));
        EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), c.expected);
        EXPECT_EQ (core.getTab (0)->pointer.name, file.getFileNameWithoutExtension());

        const auto root = juce::XmlDocument::parse (file);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getStringAttribute ("userDisplayName"), file.getFileNameWithoutExtension());
        // The one child is the point. The tab has no zones, and then no empty PointerFreeZones
        // element is written.
        EXPECT_EQ (root->getNumChildElements(), 1);
        // The query takes the raw name and cleans it in the same way as the save, so for ".." it
        // looks for "Unknown.xml".
        EXPECT_TRUE (PluginCore::pointerMapFileExists (c.name));

        // Nothing lands beside or above the folder.
        EXPECT_EQ (moduleFolder.get().findChildFiles (juce::File::findFiles, false).size(), 0);
        // The path that comes out if ".." is followed to the module folder and the extension is
        // put on that folder's own name.
        EXPECT_FALSE (moduleFolder.get().withFileExtension (".xml").exists());
    }

    EXPECT_FALSE (PluginCore::pointerMapFileExists ("Nothing here"));
}

// A save must replace the old file completely or not at all, and a failed one must leave no trace
// in the folder, the tab's selection or the session.
TEST_F (PointerMapStoreTest, FailedWriteLeavesTheOldFile)
{
    host();
    core.setPointerJumpPoints (0, pointList ({ { 1, 1 } }));
    ASSERT_TRUE (core.savePointerMap (0, ""));
    const auto file = folder().getChildFile ("Acme - Lead Synth.xml");
    const auto before = file.loadFileAsString();

    // A hundred points make the map far longer than 100 bytes, so the second limit strikes in the
    // middle of the write. The first stops it at the first byte.
    Points many;
    for (int i = 0; i < 100; ++i)
        many.add ({ (float) i, (float) i });
    core.setPointerJumpPoints (0, many);

    // No byte written, and a write cut short.
    for (rlim_t limit : { rlim_t (0), rlim_t (100) })
    {
        SCOPED_TRACE ((int) limit);
        core.clearSessionModified();
        // Both start as ok, so the expected error can come only from the save calls. They are
        // declared outside the block because they are checked after the limit has ended.
        auto saved = juce::Result::ok(), savedAs = juce::Result::ok();

        {
            // The limit holds for the two saves alone. It must be gone before the checks, since
            // other file output, such as a test report, would be held to it as well.
            const ScopedFileSizeLimit full (limit);
            saved = core.savePointerMap (0, "");
            savedAs = core.savePointerMapAs (0, "Second", false);
        }

        // The caller learns why, to tell the user.
        EXPECT_EQ (saved.getErrorMessage(), juce::String (std::strerror (EFBIG)));
        EXPECT_EQ (savedAs.getErrorMessage(), juce::String (std::strerror (EFBIG)));
        EXPECT_FALSE (core.isSessionModified());
        EXPECT_EQ (file.loadFileAsString(), before);
        // The failed "Second" must not become the selected map, or the tab would point to a file
        // that does not exist. The count below also rules out a temporary left in the folder.
        EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Acme - Lead Synth.xml");
        EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, true).size(), 1);
    }
}

// Writing goes through a temporary file that is renamed when complete. If such a file is left
// behind it must not be offered as a map, and a later write in the folder removes it once it is
// old enough.
TEST_F (PointerMapStoreTest, ALeftoverTemporaryIsNoMapAndGoesWithTheNextWriteWhenStale)
{
    host();
    writeLeadMap ("Acme - Lead Synth.xml", pointList ({ { 1, 1 } }));

    // What a save killed before its rename leaves: a whole map under the
    // temporary's name. One is stale; the other may be another writer's,
    // still at work. A file that only looks alike is not ours to remove.
    const auto leftover = mapXml (leadIdentity, pointXml (9, 9));
    const auto stale = writeMap (".svi-write-00000000deadbeef.tmp", leftover);
    const auto fresh = writeMap (".svi-write-0123456789abcdef.tmp", leftover);
    const auto foreign = writeMap (".svi-write-notours.tmp", leftover);
    // Confirms that the names made up here follow the real pattern. If the pattern changed, the
    // files would no longer stand for temporaries, and the test should stop here.
    ASSERT_TRUE (AtomicFile::isTemporaryName (stale.getFileName()));
    ASSERT_TRUE (AtomicFile::isTemporaryName (fresh.getFileName()));
    // Age is judged by the modification time, so the file is dated back to one minute beyond the
    // limit. The margin keeps the result clear of the boundary.
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime()
                                                - juce::RelativeTime::seconds (AtomicFile::staleTemporaryAgeSeconds + 60)));

    // The temporaries hold a complete map with the identity of this plug-in, so it is their file
    // name that keeps them out.
    EXPECT_EQ (namesOf (core.findMatchingPointerMaps (0), folder()), juce::StringArray ({ "Acme - Lead Synth.xml" }));
    EXPECT_EQ (core.getPointerMapChoices (0).size(), 1);

    // Loads the point from the file first, so that the save writes it back and the last check can
    // show that the tab still holds it and not the 9, 9 of the leftovers.
    ASSERT_TRUE (core.loadSelectedPointerMap (0));
    ASSERT_TRUE (core.savePointerMap (0, ""));
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.exists());
    EXPECT_TRUE (foreign.exists());
    EXPECT_EQ (core.getPointerJumpPoints (0), pointList ({ { 1, 1 } }));
}

// Deleting removes the file from disk and then loads what is now the first match, so the tab does
// not keep the marks of a map that is gone.
TEST_F (PointerMapStoreTest, DeleteFallsBackToTheNextMatch)
{
    host();
    writeLeadMap ("A.xml", pointList ({ { 1, 1 } }));
    writeLeadMap ("Sub/B.xml", pointList ({ { 2, 2 } }));
    ASSERT_TRUE (core.selectPointerMapByRelativePath (0, "A.xml"));
    // A zone that is in neither file. It must be gone after the deletion, because loading the next
    // map replaces both lists and "B.xml" has no zones.
    core.setPointerFreeZones (0, zoneList ({ { 0, 0, 10, 10 } }));
    core.clearSessionModified();

    juce::String deleted;
    // The name of the deleted map, without extension, goes to the optional second argument. It has
    // to be handed out here, since by the time the call returns the tab already names the next
    // map.
    ASSERT_TRUE (core.deleteSelectedPointerMap (0, &deleted));
    EXPECT_EQ (deleted, "A");
    EXPECT_FALSE (folder().getChildFile ("A.xml").exists());
    EXPECT_TRUE (core.isSessionModified());
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Sub/B.xml");
    EXPECT_EQ (core.getPointerJumpPoints (0), pointList ({ { 2, 2 } }));
    EXPECT_TRUE (core.getPointerFreeZones (0).isEmpty());

    // The last one: the tab is left without a map.
    ASSERT_TRUE (core.deleteSelectedPointerMap (0));
    // With no match left the points are cleared and the stored path is emptied. The source text
    // becomes "None", and a further deletion has nothing to do and returns false.
    EXPECT_TRUE (core.getPointerJumpPoints (0).isEmpty());
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "");
    EXPECT_EQ (core.getPointerMapSourceText (0), "None");
    EXPECT_FALSE (core.deleteSelectedPointerMap (0));
}

// Without an instance there is no plug-in to match or to name a file after, so each operation on
// files fails quietly, just as it does for a tab that does not exist.
TEST_F (PointerMapStoreTest, EmptyTabsAndBadIndices)
{
    // A map is in the folder throughout, so the empty results below come from the tab and not from
    // an empty folder.
    writeLeadMap ("Acme - Lead Synth.xml", pointList ({ { 1, 1 } }));
    auto& tab = const_cast<TabSlot&> (*core.getTab (0));
    tab.pointer.name = " Kept ";
    tab.pointer.relativePath = "Kept.xml";

    // Tab 0 exists but hosts nothing; 1 and -1 are no tabs at all.
    for (int index : { 0, 1, -1 })
    {
        SCOPED_TRACE (index);
        EXPECT_TRUE (core.findMatchingPointerMaps (index).isEmpty());
        EXPECT_EQ (core.resolveSelectedPointerMapFile (index), juce::File());
        EXPECT_FALSE (core.hasPointerMapForTab (index));
        EXPECT_FALSE (core.loadSelectedPointerMap (index));
        EXPECT_TRUE (core.getPointerMapChoices (index).isEmpty());
        EXPECT_FALSE (core.savePointerMap (index, ""));
        EXPECT_FALSE (core.savePointerMapAs (index, "New", true));
        EXPECT_FALSE (core.deleteSelectedPointerMap (index));
        EXPECT_FALSE (core.selectPointerMapByRelativePath (index, "Acme - Lead Synth.xml"));
    }

    // Without an instance the tab's stored name stands in.
    EXPECT_EQ (core.getPointerMapSourceText (0), "Kept");
    // The stored name comes back trimmed, from " Kept ". The stored path is returned although no
    // such file exists. Index 5 has no tab to read from, so it gives "None" and empty texts.
    EXPECT_EQ (core.getSelectedPointerMapName (0), "Kept");
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Kept.xml");
    EXPECT_EQ (core.getPointerMapSourceText (5), "None");
    EXPECT_EQ (core.getSelectedPointerMapName (5), "");
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (5), "");
    // Still the one file written at the start: the refused saves created nothing, and the refused
    // deletions removed nothing.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, true).size(), 1);
}

// Once a plug-in has thrown, it must not be called again, yet its maps stay usable. The core
// therefore has to work from what it already knows about the plug-in, for matching as well as for
// saving.
TEST_F (PointerMapStoreTest, FaultedTabIsMatchedAndSavedWithoutCallingIt)
{
    writeLeadMap ("Lead.xml", pointList ({ { 1, 1 } }));
    // Without attributes this file matches by its default name, while "Lead.xml" matches by its
    // attributes. Both ways must work for the faulted tab.
    writeMap ("Acme - Lead Synth.xml", mapXml (""));

    // Fault the tab in the audio pass; the instance is kept but never asked again.
    auto instance = std::make_unique<Fake> (leadSynth(), Fake::throwing());
    auto& faulty = *instance;
    TestHelpers::placeInSelectedTab (core, std::move (instance));
    // Preparing comes before the audio pass, with a block size equal to the buffer's 256 samples.
    // The fake throws in that pass, and the core catches it and marks the tab as faulted.
    core.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    juce::MidiBuffer midi;
    core.processBlock (audio, midi, nullptr);
    ASSERT_TRUE (core.isTabFaulted (0));

    EXPECT_EQ (core.findMatchingPointerMaps (0).size(), 2);
    EXPECT_TRUE (core.loadSelectedPointerMap (0));
    EXPECT_EQ (core.getPointerMapChoices (0).size(), 2);
    EXPECT_TRUE (core.savePointerMapAs (0, "After Fault", false));
    // The written name shows that the file still gets the plug-in's identity after the fault.
    EXPECT_EQ (juce::XmlDocument::parse (folder().getChildFile ("After Fault.xml"))->getStringAttribute ("pluginName"), "Lead Synth");
    EXPECT_TRUE (core.deleteSelectedPointerMap (0));
    // Checked after matching, loading, listing, saving and deleting, so one call to the instance
    // from any of these steps would show here.
    EXPECT_EQ (faulty.callsAfterFault.load(), 0);

    core.releaseResources();
}

// Saving over a map file that cannot be read (damaged, or no map at all)
// keeps that file aside first; a readable map is simply replaced.
TEST_F (PointerMapStoreTest, SavingOverAnUnreadableMapFileKeepsItAside)
{
    host();
    core.setPointerJumpPoints (0, pointList ({ { 5, 6 } }));

    // One is XML cut off in the middle, the other is well-formed XML with another root. Neither
    // can be read as a map, and both may hold something the user wants back.
    const juce::String damaged[] { "<PointerMap pluginName=\"Lead", "<Notes>my own notes</Notes>" };

    for (const auto& text : damaged)
    {
        SCOPED_TRACE (text);
        // Also clears the copy kept in the round before, so the count of one below belongs to the
        // current text.
        emptyFolder();
        const auto file = writeMap ("Lead.xml", text);

        ASSERT_TRUE (core.savePointerMapAs (0, "Lead", true));

        // The copy stays in the same folder, with a part added between "Lead" and the extension.
        // Its content is still no readable map, so it does not become a match there.
        const auto kept = folder().findChildFiles (juce::File::findFiles, false, "Lead.unreadable-*.xml");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), text);

        Points points;
        Zones zones;
        // The file is read directly, without a tab, to show that the name "Lead.xml" now belongs
        // to a complete map with the one point set at the start.
        EXPECT_TRUE (PointerMapStore::readMapFile (file, points, zones));
        EXPECT_EQ (points.size(), 1);
    }

    // "Lead.xml" is now the readable map from the last round. Overwriting it adds no second copy,
    // so the count stays at the one made in that round.
    ASSERT_TRUE (core.savePointerMapAs (0, "Lead", true));
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "Lead.unreadable-*.xml").size(), 1);
}
