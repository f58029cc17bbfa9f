// The guard in front of the framework's XML parser, for everything read
// from outside, and the readers that go through it.

#include "engine/PluginCore.h"
#include "engine/PointerMapStore.h"
#include "engine/SafeXml.h"
#include "engine/SettingsStore.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

TEST (SafeXml, BoundsTheDepthAndRefusesWhatTheParserReadsDifferently)
{
    const auto nested = [] (int depth, const juce::String& inner = {}) {
        juce::String text;
        for (int i = 0; i < depth; ++i)
            text << "<a x=\"/>&lt;\">";
        text << inner;
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        return text;
    };

    const auto parses = [] (const juce::String& text) {
        return SafeXml::parse (text.toRawUTF8(), text.getNumBytesAsUTF8()) != nullptr;
    };

    EXPECT_TRUE (parses (nested (16)));
    EXPECT_FALSE (parses (nested (17)));
    EXPECT_TRUE (parses ("<r>" + juce::String::repeatedString ("<b/>", 1000) + "</r>"));

    // Quotes, entities and markup the parser would read differently are refused,
    // not guessed at.
    for (const auto* text : { "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]><r>&e;</r>",
                              "<r><a b=\"1\"=\"<a><a>\"/></r>",
                              "<r><a b\"x\"/></r>",
                              "<r>&unknown;</r>",
                              "<r a=\"&#x;\"/>",
                              "text<r/>",
                              "<!DOCTYPE PointerMap SYSTEM \"/dev/zero\"><PointerMap pluginName=\"&name;\"/>",
                              "<e><?\?>x",
                              "<r><?pi inside?></r>",
                              // The parser would read on from the later end
                              // into a reference cut off by the text's end.
                              "<?><r/>?><r>&#x",
                              "<!--><r/>--><r a=\"&#x12" })
        EXPECT_FALSE (parses (text)) << text;

    EXPECT_EQ (SafeXml::parse (nullptr, 0), nullptr);
    EXPECT_EQ (SafeXml::parse ("", 0), nullptr);

    // The parser stops at a zero byte; so does the check.
    const char withZero[] = "<r/>\0<<<";
    EXPECT_NE (SafeXml::parse (withZero, sizeof (withZero)), nullptr);
}

TEST (SafeXml, FilesThatWouldHangOrOverrunTheParserAreRefusedByEveryReader)
{
    TestHelpers::ScopedModuleFolder folder;

    struct Case
    {
        const char* name;
        std::string bytes;
    };

    const Case cases[] = {
        { "processing instruction before text", "<SelvaranSettings><?\?>x" },
        { "cut inside a character", "<SelvaranSettings midiDevice=\"\xe2" },
        { "outside document type", "<!DOCTYPE SelvaranSettings SYSTEM \"/dev/zero\"><SelvaranSettings midiDevice=\"&d;\"/>" },
        { "deep nesting", "<SelvaranSettings>" + juce::String::repeatedString ("<a>", 200000).toStdString() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& bytes = c.bytes;
        const auto file = folder.get().getChildFile ("input.xml");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (SafeXml::parseFile (file), nullptr);

        // The settings file: refused, so the defaults stand.
        ASSERT_TRUE (getSettingsFile().replaceWithData (bytes.data(), bytes.size()));
        const auto settings = loadSettings();
        EXPECT_TRUE (settings.getMidiDevice().isEmpty());

        // A pointer map: not read.
        PointerMapStore::Points points;
        PointerMapStore::Zones zones;
        EXPECT_FALSE (PointerMapStore::readMapFile (file, points, zones));

        // The load marker: removed, nothing quarantined, no warning.
        ASSERT_TRUE (PluginCore::getPluginLoadMarkerFile().replaceWithData (bytes.data(), bytes.size()));
        PluginCore core;
        juce::StringArray warnings;
        core.checkInterruptedPluginLoad (warnings);
        EXPECT_TRUE (warnings.isEmpty());
        EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
    }
}

// Coordinates that are not numbers, or beyond any screen, could neither be
// used nor written back: their points and zones are dropped.
TEST (SafeXml, PointerMapCoordinatesMustBeUsableNumbers)
{
    TestHelpers::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Map.xml");
    ASSERT_TRUE (file.replaceWithText ("<PointerMap schemaVersion=\"3\">"
                                       "<Point x=\"1\" y=\"2\"/><Point x=\"nan\" y=\"2\"/><Point x=\"3\" y=\"1e300\"/>"
                                       "<Point x=\"-inf\" y=\"0\"/>"
                                       "<PointerFreeZones><Zone x=\"0\" y=\"0\" width=\"nan\" height=\"5\"/>"
                                       "<Zone x=\"1e30\" y=\"0\" width=\"5\" height=\"5\"/>"
                                       "<Zone x=\"10\" y=\"10\" width=\"20\" height=\"30\"/></PointerFreeZones>"
                                       "</PointerMap>"));

    PointerMapStore::Points points;
    PointerMapStore::Zones zones;
    ASSERT_TRUE (PointerMapStore::readMapFile (file, points, zones));
    ASSERT_EQ (points.size(), 1);
    EXPECT_EQ (points[0], juce::Point<float> (1.0f, 2.0f));
    ASSERT_EQ (zones.size(), 1);
    EXPECT_EQ (zones[0], juce::Rectangle<float> (10.0f, 10.0f, 20.0f, 30.0f));

    // What reaches a map from elsewhere is held to the same rule on writing.
    juce::PluginDescription description;
    description.name = "Any";
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    PointerMapStore::Points givenPoints;
    givenPoints.add ({ nan, 1.0f });
    givenPoints.add ({ 4.0f, 5.0f });
    PointerMapStore::Zones givenZones;
    givenZones.add ({ 0.0f, 0.0f, nan, 9.0f });
    givenZones.add ({ 1.0f, 1.0f, 9.0f, 9.0f });
    const auto document = PointerMapStore::createDocument (description, {}, givenPoints, givenZones);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getNumChildElements(), 2); // one point, the zones element
    EXPECT_EQ (document->getChildByName ("PointerFreeZones")->getNumChildElements(), 1);
}
