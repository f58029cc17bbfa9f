// The restore's records of missing plug-ins on their own: which record a
// resolved tab takes away, and which one a repair removes.
#include "engine/RestoreGuard.h"

#include <gtest/gtest.h>

namespace
{
    // Every field follows from the name, so two calls with the same name give equal identities.
    // The repair test relies on this when it builds its matching record anew.
    PluginIdentity identityOf (const juce::String& name)
    {
        PluginIdentity identity;
        identity.pluginName = name;
        identity.pluginPath = "/gone/" + name + ".vst3";
        identity.pluginState = "state of " + name;
        return identity;
    }

    // Lists the records in the guard's own order, such as "Pad@1 Bass@2", so a comparison also
    // notices a changed order.
    juce::String remaining (const RestoreGuard& guard)
    {
        juce::StringArray names;
        for (const auto& record : guard.getMissingPlugins())
            names.add (record.pluginName + "@" + juce::String (record.tabIndex));
        return names.joinIntoString (" ");
    }
}

TEST (RestoreGuardTest, AResolvedTabTakesAwayTheRecordOfItsOwnPlugin)
{
    // The same plug-in missing in tabs 1 and 3, another one in tab 2.
    const auto pad = identityOf ("Pad"), bass = identityOf ("Bass");

    struct Case { const char* label; int index; bool missing; juce::String expected; };
    const Case cases[] = {
        { "the record naming the tab's index", 3, true, "Pad@1 Bass@2" },
        { "moved since the restore: the first equal one", 5, true, "Bass@2 Pad@3" },
        { "not a missing tab: nothing", 1, false, "Pad@1 Bass@2 Pad@3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        RestoreGuard guard;
        guard.addMissingPlugin (MissingPluginRecord::of (pad, 1));
        guard.addMissingPlugin (MissingPluginRecord::of (bass, 2));
        guard.addMissingPlugin (MissingPluginRecord::of (pad, 3));

        TabSlot tab;
        tab.problem.isProblem = true;
        tab.problem.isMissingPlugin = c.missing;
        // The last case has the same plug-in at an index that does have a record, but as a failed
        // load. Only the flags keep that record from being removed.
        tab.problem.isLoadFailed = ! c.missing;
        tab.problem.identity = pad;

        // Index 3 takes Pad@3 although Pad@1 comes first, as the index decides between equal
        // plug-ins. Index 5 matches no record, so the first Pad goes and "Bass@2 Pad@3" is left.
        guard.forgetMissingPluginOf (tab, c.index);
        EXPECT_EQ (remaining (guard), c.expected);
    }
}

// Each near match differs in a single field, the state or the tab index. Both must be refused and
// leave the record in place for the exact match to remove.
TEST (RestoreGuardTest, ARepairRemovesOnlyARecordEqualInEveryField)
{
    RestoreGuard guard;
    guard.addMissingPlugin (MissingPluginRecord::of (identityOf ("Pad"), 1));

    auto otherState = MissingPluginRecord::of (identityOf ("Pad"), 1);
    otherState.pluginState = "changed";
    auto otherTab = MissingPluginRecord::of (identityOf ("Pad"), 2);

    EXPECT_FALSE (guard.removeMissingPlugin (otherState));
    EXPECT_FALSE (guard.removeMissingPlugin (otherTab));
    EXPECT_TRUE (guard.removeMissingPlugin (MissingPluginRecord::of (identityOf ("Pad"), 1)));
    EXPECT_TRUE (guard.getMissingPlugins().isEmpty());
}

TEST (RestoreGuardTest, ALinkInTheMarkersPlaceIsReplacedAndWhatItPointsAtIsKept)
{
    const auto markerFile = RestoreGuard::getLoadMarkerFile();
    ASSERT_TRUE (markerFile.getParentDirectory().createDirectory());

    const auto elsewhere = markerFile.getParentDirectory().getSiblingFile ("someone-elses-file.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("not the marker's"));
    // Called on the target: the argument is where the link is made, and true lets it replace a
    // marker already there.
    ASSERT_TRUE (elsewhere.createSymbolicLink (markerFile, true));

    RestoreGuard guard;
    // Writing through the link would overwrite the other file's text, so the link itself has to
    // give way to a regular file.
    guard.writeLoadMarker (identityOf ("Pad"), 0);

    EXPECT_EQ (elsewhere.loadFileAsString(), "not the marker's");
    EXPECT_FALSE (markerFile.isSymbolicLink());

    // The marker written in the link's place is read back after a crash.
    juce::StringArray warnings;
    // A second guard plays the next start. The first never cleared its marker, which therefore
    // reads as an interrupted load.
    RestoreGuard next;
    next.checkInterruptedLoad (warnings);
    EXPECT_EQ (warnings.joinIntoString ("|"), "Quarantined plugin after previous interrupted load/restore: Pad");
    // Takes back the quarantine that the check above has just put on Pad.
    next.unquarantine (identityOf ("Pad"));
}
