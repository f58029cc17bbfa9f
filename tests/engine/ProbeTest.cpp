/*
 * Checks that a freshly built standalone processor starts with one tab.
 */
#include <gtest/gtest.h>
#include "engine/PluginProcessor.h"

TEST (Probe, ProcessorConstructs)
{
    SelvaranPluginProcessor p (SelvaranPluginProcessor::Variant::standalone);
    EXPECT_EQ (p.getPluginCore().getNumTabs(), 1);
}
