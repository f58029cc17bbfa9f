// Pointer maps of a real plug-in: saved under the plug-in's default name and
// found again when the plug-in is loaded anew.

#include "engine/PluginCore.h"
#include "support/ScopedModuleFolder.h"
#include "support/SystemPluginPaths.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using SystemPluginPaths::zamCompPath;

    using Points = juce::Array<juce::Point<float>>;
    using Zones = juce::Array<juce::Rectangle<float>>;

    // Fixture whose tests start with the scanned plug-in loaded in the selected tab. SetUp fills
    // types once, and every later load uses that same description, so a test can unload the
    // plug-in and load it again without a second scan.
    class PointerMapHostTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            SVI_REQUIRE_PLUGINS (zamCompPath);

            juce::String error;
            // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so the
            // description is not dereferenced after a failed scan.
            ASSERT_TRUE (core.scanPluginFile (zamCompPath, types, error)) << error;
            ASSERT_TRUE (core.loadPluginIntoSelectedTab (*types.getFirst()));
        }

        // Empties the tab before loading, so the plug-in comes up as a new instance and what the
        // tab then shows was brought in by the load. Returns the load's result for the caller to
        // assert.
        bool loadAgain()
        {
            core.unloadSelectedTab();
            return core.loadPluginIntoSelectedTab (*types.getFirst());
        }

        // Declared before core, so the folder is set up before the core is built and removed after
        // the core is gone.
        TestHelpers::ScopedModuleFolder moduleFolder;
        PluginCore core;
        juce::OwnedArray<juce::PluginDescription> types;
    };

    // The coordinates are exact in binary floating point (12.5, 200.25, 81.75), so the tests can
    // compare what returns from the file with == and no tolerance. The comparison also covers the
    // order of the points.
    Points somePoints()
    {
        Points points;
        points.add ({ 12.5f, 40.0f });
        points.add ({ 200.25f, 81.75f });
        points.add ({ 3.0f, 3.0f });
        return points;
    }

    // Whole numbers, again for exact comparison. The two zones differ in position and size, so a
    // mix-up of fields or entries would show.
    Zones someZones()
    {
        Zones zones;
        zones.add ({ 10.0f, 20.0f, 100.0f, 50.0f });
        zones.add ({ 300.0f, 5.0f, 4.0f, 4.0f });
        return zones;
    }
}

TEST_F (PointerMapHostTest, SavedUnderTheDefaultNameWithTheIdentity)
{
    const auto& description = *types.getFirst();
    core.setPointerJumpPoints (0, somePoints());
    core.setPointerFreeZones (0, someZones());
    ASSERT_TRUE (core.savePointerMap (0, ""));

    const auto manufacturer = description.manufacturerName.trim();
    // The expected file name is built from this value, so the test stops if there is nothing to
    // build it from.
    ASSERT_TRUE (manufacturer.isNotEmpty());
    const auto file = moduleFolder.get().getChildFile ("PointerMaps").getChildFile (manufacturer + " - ZamComp.xml");
    ASSERT_TRUE (file.existsAsFile());
    // The map lies directly in the PointerMaps folder, so its relative path is the bare file name,
    // extension included. The source text below it is the same name without the extension.
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), file.getFileName());
    EXPECT_EQ (core.getPointerMapSourceText (0), file.getFileNameWithoutExtension());

    const auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "PointerMap");
    EXPECT_EQ (root->getIntAttribute ("schemaVersion"), 3);
    EXPECT_EQ (root->getStringAttribute ("pluginName"), "ZamComp");
    EXPECT_EQ (root->getStringAttribute ("pluginDescriptiveName"), description.descriptiveName);
    // The attribute is compared with the manufacturer as the plug-in reports it, whereas the file
    // name and the display name use the trimmed form.
    EXPECT_EQ (root->getStringAttribute ("pluginManufacturer"), description.manufacturerName);
    EXPECT_EQ (root->getStringAttribute ("pluginFormatName"), "VST3");
    // A missing attribute also reads as 0, so the value has to be non-zero before the comparison
    // with the description's id says anything.
    EXPECT_NE (root->getIntAttribute ("pluginUniqueId"), 0);
    EXPECT_EQ (root->getIntAttribute ("pluginUniqueId"), description.uniqueId);
    EXPECT_EQ (root->getStringAttribute ("pluginVersion"), description.version);
    // Read as text on purpose: getIntAttribute would return 0 for a missing attribute too, while
    // the text "0" shows that it was written.
    EXPECT_EQ (root->getStringAttribute ("isInstrument"), "0");
    EXPECT_EQ (root->getStringAttribute ("userDisplayName"), manufacturer + " - ZamComp");
}

TEST_F (PointerMapHostTest, LoadingThePluginAgainBringsTheMapBack)
{
    core.setPointerJumpPoints (0, somePoints());
    core.setPointerFreeZones (0, someZones());
    ASSERT_TRUE (core.savePointerMap (0, ""));
    // Kept now, because saving the second map moves the selection away from this one.
    const auto defaultMap = core.getSelectedPointerMapRelativePath (0);
    EXPECT_TRUE (defaultMap.endsWith (" - ZamComp.xml"));

    // A second map, selected: the next load must choose it, not the first.
    Points other;
    other.add ({ 1.0f, 2.0f });
    core.setPointerJumpPoints (0, other);
    // The second map has no zones, so zones left over from the first would be noticed after the
    // load.
    core.setPointerFreeZones (0, {});
    ASSERT_TRUE (core.savePointerMapAs (0, "Compact", false));
    // Both maps must match the plug-in, otherwise the loads below would have no choice to make.
    ASSERT_EQ (core.findMatchingPointerMaps (0).size(), 2);

    ASSERT_TRUE (loadAgain());
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Compact.xml");
    EXPECT_EQ (core.getPointerJumpPoints (0), other);
    EXPECT_TRUE (core.getPointerFreeZones (0).isEmpty());

    // Back to the default map; the tab's marks are dropped before the load,
    // so what comes back comes from the file.
    ASSERT_TRUE (core.selectPointerMapByRelativePath (0, defaultMap));
    core.setPointerJumpPoints (0, {});
    ASSERT_TRUE (loadAgain());
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), defaultMap);
    EXPECT_EQ (core.getPointerJumpPoints (0), somePoints());
    EXPECT_EQ (core.getPointerFreeZones (0), someZones());

    // A reload keeps the selection and the marks.
    ASSERT_TRUE (core.reloadTab (0));
    // Here reloadTab does the work, without the explicit unload that loadAgain makes first.
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), defaultMap);
    EXPECT_EQ (core.getPointerJumpPoints (0), somePoints());
    EXPECT_EQ (core.getPointerFreeZones (0), someZones());

    // With its file gone, the load falls back to the remaining map.
    ASSERT_TRUE (core.getPointerMapsFolder().getChildFile (defaultMap).deleteFile());
    ASSERT_TRUE (loadAgain());

    // The deleted map was the selected one until now, so both the selection and the points have to
    // change to those of the second map.
    EXPECT_EQ (core.getSelectedPointerMapRelativePath (0), "Compact.xml");
    EXPECT_EQ (core.getPointerJumpPoints (0), other);
}
