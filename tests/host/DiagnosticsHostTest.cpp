// The Plugin Diagnostics report of tabs that host Debian's real plug-ins.

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using TestHelpers::valueOf;

// Each case gets its own processor, hosts one plug-in in the first tab, processes a single block
// and then looks up the report's values by their labels.
TEST (DiagnosticsHost, RealPluginsAreReportedByFormatAndKind)
{
    struct Case { const char* path; const char* format; const char* instrument; const char* tabType; };
    // One effect and one instrument, which also differ in format; the last three columns are the
    // exact texts expected in the report.
    const Case cases[] = {
        { "/usr/lib/vst3/ZamComp.vst3", "VST3", "No", "FX" },
        { "/usr/lib/vst/amsynth_vst.so", "VST", "Yes", "Synth" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        SVI_REQUIRE_PLUGINS (c.path);

        SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::standalone);
        auto& core = processor.getPluginCore();
        auto instance = TestHelpers::createRealInstance (c.path);
        ASSERT_NE (instance, nullptr);
        // Read now because the instance is moved into the tab on the next line and this pointer is
        // empty afterwards.
        const auto name = instance->getPluginDescription().name;
        TestHelpers::placeInSelectedTab (core, std::move (instance));
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> audio (2, 512);
        // A new buffer's samples are not initialised, so silence has to be written explicitly.
        audio.clear();
        juce::MidiBuffer midi;
        // Exactly one call, which the completed count of "1" below depends on.
        processor.processBlock (audio, midi);

        const auto report = core.buildPluginDiagnosticsReport (0);
        EXPECT_EQ (valueOf (report, "Loaded"), "Yes");
        EXPECT_EQ (valueOf (report, "Format"), c.format);
        EXPECT_EQ (valueOf (report, "Is Instrument"), c.instrument);
        EXPECT_EQ (valueOf (report, "Tab Type"), c.tabType);
        EXPECT_EQ (valueOf (report, "Plugin Name"), name);
        // Text without a leading number converts to 0, so an empty value fails here as well.
        EXPECT_GT (valueOf (report, "State Size Bytes").getLargeIntValue(), 0);
        EXPECT_GT (valueOf (report, "Parameter Count").getIntValue(), 0);
        EXPECT_EQ (valueOf (report, "Process Calls Completed"), "1");
        EXPECT_EQ (valueOf (report, "Processing Quarantined"), "No");
        // Just the beginning is compared, so the report may add more after the path.
        EXPECT_TRUE (valueOf (report, "File / Identifier").startsWith (c.path)) << valueOf (report, "File / Identifier");

        processor.releaseResources();
    }
}
