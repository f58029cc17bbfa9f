// The macro bank on a tab list of its own, without an engine: which
// instances a macro value reaches, which edits count as edits and undo, and
// which reported touch becomes the last-touched record.
#include "support/FakePluginInstance.h"

#include "engine/MacroBank.h"

#include <gtest/gtest.h>

namespace
{
    struct Bank
    {
        juce::OwnedArray<TabSlot> tabs;
        int edits = 0;
        MacroBank bank { tabs, [this] { ++edits; } };

        FakePluginInstance& addTab (const juce::String& name)
        {
            auto* tab = tabs.add (new TabSlot());
            auto instance = std::make_unique<FakePluginInstance> (FakePluginInstance::Options { name });
            auto& fake = *instance;
            tab->instance = std::move (instance);
            tab->keptDescription.name = name;
            bank.publishRouting();
            return fake;
        }

        static MacroMapping mapping (int macro, int tab, int parameter)
        {
            MacroMapping m;
            m.macroIndex = macro;
            m.tabIndex = tab;
            m.parameterIndex = parameter;
            return m;
        }
    };
}

TEST (MacroBankTest, AValueReachesOnlyInstancesOfThePublishedRouting)
{
    Bank b;
    auto& first = b.addTab ("First");
    auto& second = b.addTab ("Second");
    b.bank.setMappings ({ Bank::mapping (0, 0, 0), Bank::mapping (1, 1, 1) });

    b.bank.setValue (0, 1.5f);
    EXPECT_FLOAT_EQ (b.bank.getValue (0), 1.0f);
    EXPECT_FLOAT_EQ (first.getParameterValue (0), 1.0f);

    // A tab about to lose its instance is cut off at once; the other stays.
    b.bank.publishRouting (b.tabs[0]);
    b.bank.setValue (0, 0.25f);
    b.bank.setValue (1, 0.5f);
    EXPECT_FLOAT_EQ (b.bank.getValue (0), 0.25f);
    EXPECT_FLOAT_EQ (first.getParameterValue (0), 1.0f);
    EXPECT_FLOAT_EQ (second.getParameterValue (1), 0.5f);

    // A faulted instance is never called, even while it is routed.
    b.bank.publishRouting();
    b.tabs[1]->markFaulted();
    b.bank.setValue (1, 0.75f);
    EXPECT_EQ (second.getSetValueCalls (1), 1);

    b.bank.setValueSilently (0, -1.0f);
    EXPECT_FLOAT_EQ (b.bank.getValue (0), 0.0f);
    EXPECT_FLOAT_EQ (first.getParameterValue (0), 1.0f);

    for (const auto index : { -1, MacroBank::numMacros })
    {
        b.bank.setValue (index, 0.5f);
        EXPECT_FLOAT_EQ (b.bank.getValue (index), 0.0f);
    }
}

TEST (MacroBankTest, EditsAreReportedAndUndoneOneLevelDeep)
{
    Bank b;
    b.addTab ("Lead");
    b.bank.setMappings ({ Bank::mapping (0, 0, 0), Bank::mapping (1, 0, 1) });
    EXPECT_EQ (b.edits, 0) << "a restore's list is no edit";
    EXPECT_FALSE (b.bank.canUndo());

    EXPECT_FALSE (b.bank.deleteMapping (5));
    EXPECT_EQ (b.edits, 0);

    ASSERT_TRUE (b.bank.deleteMapping (0));
    ASSERT_TRUE (b.bank.deleteMapping (1));
    EXPECT_EQ (b.edits, 2);
    EXPECT_TRUE (b.bank.getMappings().isEmpty());

    // Only the state before the last edit comes back.
    ASSERT_TRUE (b.bank.undo());
    EXPECT_EQ (b.edits, 3);
    ASSERT_EQ (b.bank.getMappings().size(), 1);
    EXPECT_EQ (b.bank.getMappings()[0].macroIndex, 1);
    EXPECT_FALSE (b.bank.undo());

    b.bank.reset();
    EXPECT_TRUE (b.bank.getMappings().isEmpty());
}

TEST (MacroBankTest, TheNewestTouchThatCanStillBeNamedIsTheRecord)
{
    Bank b;
    b.addTab ("Pad");
    b.addTab ("Bass");
    auto& pad = *b.tabs[0];
    auto& bass = *b.tabs[1];
    EXPECT_FALSE (b.bank.hasLastTouchedParameter());

    b.bank.recordParameterTouch (pad, *pad.instance, 1, 0.3f);
    b.bank.recordParameterTouch (bass, *bass.instance, 0, 0.6f);
    b.bank.recordParameterTouch (bass, *bass.instance, 99, 0.9f); // no such parameter: ignored

    auto touched = b.bank.getLastTouchedParameter();
    EXPECT_EQ (touched.tabIndex, 1);
    EXPECT_EQ (touched.pluginName, "Bass");
    EXPECT_EQ (touched.parameterIndex, 0);
    EXPECT_FLOAT_EQ (touched.value, 0.6f);

    // A newer touch of a tab that faulted since gives way to the older one.
    b.bank.recordParameterTouch (pad, *pad.instance, 1, 0.4f);
    b.bank.recordParameterTouch (bass, *bass.instance, 0, 0.8f);
    bass.markFaulted();
    touched = b.bank.getLastTouchedParameter();
    EXPECT_EQ (touched.tabIndex, 0);
    EXPECT_EQ (touched.pluginName, "Pad");
    EXPECT_FLOAT_EQ (touched.value, 0.4f);

    ASSERT_TRUE (b.bank.mapLastTouchedToMacro());
    EXPECT_EQ (b.edits, 1);
    EXPECT_EQ (b.bank.getMappings()[0].tabIndex, 0);
    EXPECT_FALSE (b.bank.mapLastTouchedToMacro()) << "that parameter already has a macro";
}
