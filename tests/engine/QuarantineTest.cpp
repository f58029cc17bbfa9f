// The restore's quarantine and its load marker, with nothing hosted: keys,
// reasons, the marker file as written and as found after a crash.

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <vector>

namespace
{
    // Checks how the engine blocks a plug-in for the session after a failed load, or after a load
    // that never finished. An identity is reduced to a text key, and the quarantine list is
    // searched by that key. A marker file written before a load and still present at the next
    // check becomes a list entry and a warning, and the marker is then deleted. Entries made from
    // a marker are also shared across the process, so the fixture empties that shared list around
    // its tests and gives them their own module folder. This identity carries stray spaces and
    // mixed case on purpose, so that trimming and lower-casing show in the results.
    PluginIdentity makeIdentity()
    {
        PluginIdentity identity;
        identity.pluginName = "  Comp One ";
        identity.pluginDescriptiveName = "Comp One Stereo";
        identity.pluginPath = " /Plugins/CompOne.vst3 ";
        identity.pluginPathRelative = "../Plugins/CompOne.vst3";
        identity.pluginPathDriveFlexible = "/Plugins/CompOne.vst3";
        identity.pluginState = "c3RhdGU=";
        identity.pluginFormatName = "VST3 ";
        identity.pluginFileOrIdentifier = "/Plugins/CompOne.vst3";
        identity.pluginUniqueId = -123456;
        identity.isInstrument = true;
        identity.pluginManufacturer = " ACME Audio";
        identity.pluginVersion = "1.2.3";
        return identity;
    }

    // Accepts a day and an hour without leading zero, an English short month and a 12-hour clock.
    // "1 Jan 2027 9:07:03am" passes; "01 Jan 2027 09:07:03" fails on both leading zeros and on the
    // missing am or pm. The whole text has to match, so extra characters before or after it fail
    // too.
    bool isDebugLogTime (const juce::String& text)
    {
        // Static, so the pattern is compiled on the first call and reused afterwards.
        static const std::regex format ("([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                        "([1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9](am|pm)");
        return std::regex_match (text.toStdString(), format);
    }

    // Returns void because ASSERT_TRUE needs it. A failed write leaves this helper but not the
    // calling test, which carries on with whatever is on disk. Asking for the marker path also
    // creates the Settings folder, so there is a place to write to.
    void writeMarkerText (const juce::String& text)
    {
        ASSERT_TRUE (PluginCore::getPluginLoadMarkerFile().replaceWithText (text));
    }

    // Every test has its own module folder (marker and log) and no entries
    // left in the process-wide list by an earlier test.
    class Quarantine : public testing::Test
    {
    protected:
        // Cleared before the test because shared entries outlive the engine that made them, and
        // again afterwards so that tests outside this fixture start without them.
        Quarantine()           { PluginQuarantine::clearSharedEntriesForTesting(); }
        ~Quarantine() override { PluginQuarantine::clearSharedEntriesForTesting(); }

        // Built before the constructor body and destroyed after the destructor body. Engines local
        // to a test are gone by then, so a marker deleted by an engine's destructor is still
        // looked for in this folder.
        TestHelpers::ScopedModuleFolder folder;
    };
}

//==============================================================================
TEST (QuarantineKey, JoinsTrimmedFieldsInOrderAndLowerCasesThem)
{
    // Order: format, unique id, manufacturer, name, descriptive name, file or identifier, saved
    // path. "VST3 " becomes "vst3" and " ACME Audio" becomes "acme audio". The last two parts look
    // the same just because this identity has the same path in both fields once trimmed.
    EXPECT_EQ (PluginQuarantine::getKey (makeIdentity()),
               "vst3|-123456|acme audio|comp one|comp one stereo|/plugins/compone.vst3|/plugins/compone.vst3");
    // Empty fields keep their separators, so a value can't slide into its neighbour's place: seven
    // fields give six bars, and the unset id is written as 0.
    EXPECT_EQ (PluginQuarantine::getKey (PluginIdentity()), "|0|||||");

    PluginCore core;
    EXPECT_EQ (core.getQuarantineKey (makeIdentity()), PluginQuarantine::getKey (makeIdentity()));
}

// Each row alters a copy of one base identity and is checked twice, through the key and through
// the list, so the two can't come to disagree about which plug-ins are the same.
TEST (QuarantineKey, OnlyTheSevenFieldsDecide)
{
    struct Case
    {
        const char* change;
        std::function<void (PluginIdentity&)> apply;
        // True when the change has to leave the key as it was.
        bool sameKey;
    };

    const std::vector<Case> cases {
        { "letter case",        [] (PluginIdentity& i) { i.pluginName = "COMP ONE"; i.pluginFormatName = "vst3"; }, true },
        { "surrounding spaces", [] (PluginIdentity& i) { i.pluginManufacturer = "ACME Audio   "; },                 true },
        { "relative path",      [] (PluginIdentity& i) { i.pluginPathRelative = "elsewhere"; },                      true },
        { "drive flexible",     [] (PluginIdentity& i) { i.pluginPathDriveFlexible = "elsewhere"; },                 true },
        { "state",              [] (PluginIdentity& i) { i.pluginState = "b3RoZXI="; },                              true },
        { "instrument flag",    [] (PluginIdentity& i) { i.isInstrument = false; },                                  true },
        { "version",            [] (PluginIdentity& i) { i.pluginVersion = "9"; },                                   true },
        { "format",             [] (PluginIdentity& i) { i.pluginFormatName = "VST"; },                              false },
        { "unique id",          [] (PluginIdentity& i) { i.pluginUniqueId = 123456; },                               false },
        { "manufacturer",       [] (PluginIdentity& i) { i.pluginManufacturer = "Other"; },                          false },
        { "name",               [] (PluginIdentity& i) { i.pluginName = "Comp Two"; },                               false },
        { "descriptive name",   [] (PluginIdentity& i) { i.pluginDescriptiveName = "Comp One Mono"; },               false },
        { "file or identifier", [] (PluginIdentity& i) { i.pluginFileOrIdentifier = "/Other/CompOne.vst3"; },        false },
        { "saved path",         [] (PluginIdentity& i) { i.pluginPath = "/Other/CompOne.vst3"; },                    false },
    };

    const auto base = makeIdentity();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        // A fresh copy for each row, so that changes don't add up.
        auto changed = base;
        c.apply (changed);
        EXPECT_EQ (PluginQuarantine::getKey (changed) == PluginQuarantine::getKey (base), c.sameKey);

        // The list is found by the key alone.
        PluginCore core;
        // The base is listed and the changed identity is looked up. A new engine per row means
        // that the base is the one entry it can find.
        core.quarantinePlugin (base, "bad");
        EXPECT_EQ (core.isPluginQuarantined (changed), c.sameKey);
    }
}

// An empty reason and one made of spaces and tabs both end up as the default text, so a listed
// plug-in has a reason to show. Other text loses its outer spaces and is stored as given.
TEST_F (Quarantine, ReasonIsTrimmedOrDefaultedAndLogged)
{
    struct Case { const char* given; const char* stored; };
    const Case cases[] = {
        { "",                         "Plugin load/restore failed" },
        { "   \t ",                   "Plugin load/restore failed" },
        { "  Plugin scan failed: x ", "Plugin scan failed: x" },
    };

    const auto identity = makeIdentity();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        // The first two rows store the same reason and so log the same line. Without clearing, the
        // second row would pass on the line left by the first.
        clearDebugLog();
        PluginCore core;
        // Shows that the entry found below comes from this row's call and not from the engine of
        // the row before.
        EXPECT_FALSE (core.isPluginQuarantined (identity));

        core.quarantinePlugin (identity, c.given);

        juce::String reason;
        EXPECT_TRUE (core.isPluginQuarantined (identity, &reason));
        EXPECT_EQ (reason, c.stored);
        // StringArray::contains compares whole strings, so the complete log text has to match,
        // including the trimmed display name. On failure the full log is printed.
        EXPECT_TRUE (TestHelpers::debugLogTexts().contains ("[PluginQuarantine] blocked for this session | plugin=ACME Audio - Comp One | reason="
                                          + juce::String (c.stored)))
            << TestHelpers::debugLogTexts().joinIntoString ("\n");
    }
}

TEST_F (Quarantine, EntriesAreReplacedRemovedAndKeptPerEngine)
{
    const auto identity = makeIdentity();
    auto otherPath = identity;
    otherPath.pluginPath = "/Elsewhere/CompOne.vst3";

    // Two engines alive at once, to tell an engine's own list from the shared one.
    PluginCore core, other;
    core.quarantinePlugin (identity, "first");
    // Same key as the call before, so the later reason wins, and one unquarantinePlugin further
    // down is enough to lift the block.
    core.quarantinePlugin (identity, "second");

    juce::String reason;
    EXPECT_TRUE (core.isPluginQuarantined (identity, &reason));
    EXPECT_EQ (reason, "second");

    // Another saved path is another plug-in as far as the list goes.
    EXPECT_FALSE (core.isPluginQuarantined (otherPath));

    // Outside a marker, an engine's entries are its own.
    EXPECT_FALSE (other.isPluginQuarantined (identity));

    // A reset keeps the list.
    core.resetSession();
    EXPECT_TRUE (core.isPluginQuarantined (identity));

    core.unquarantinePlugin (identity);
    // A value to recognise: a lookup that finds nothing must leave the caller's string alone, not
    // empty it.
    reason = "untouched";
    EXPECT_FALSE (core.isPluginQuarantined (identity, &reason));
    EXPECT_EQ (reason, "untouched");
}

//==============================================================================
TEST_F (Quarantine, MarkerIsWrittenInSettingsWithItsAttributesInOrder)
{
    const auto settings = folder.get().getChildFile ("Settings");
    // The folder must be absent here for the check after the path lookup to mean anything: it
    // shows that getPluginLoadMarkerFile itself creates Settings.
    ASSERT_FALSE (settings.exists());

    const auto markerFile = PluginCore::getPluginLoadMarkerFile();
    EXPECT_EQ (markerFile, settings.getChildFile ("plugin-load-marker.xml"));
    EXPECT_TRUE (settings.isDirectory());

    const auto identity = makeIdentity();
    // Taken before the write, as the lower end of the times that startedAt may show.
    const auto before = juce::Time::getCurrentTime();
    {
        PluginCore core;
        core.writePluginLoadMarker (identity, 3);
        ASSERT_TRUE (markerFile.existsAsFile());

        // Nothing but the marker beside the settings: the temporary file was renamed.
        EXPECT_EQ (settings.getNumberOfChildFiles (juce::File::findFiles), 1);

        const auto marker = juce::XmlDocument::parse (markerFile);
        // Fatal, because the marker is dereferenced from here on.
        ASSERT_NE (marker, nullptr);
        EXPECT_EQ (marker->getTagName(), "SelvaranPluginLoadMarker");

        // Four attributes of the marker itself, then eleven of the identity; pluginState is
        // missing on purpose. StringArray compares in order, so moving an attribute in the writer
        // fails this test even if the values stay right.
        const juce::StringArray expectedOrder { "tabIndex", "displayName", "key", "startedAt",
                                                "pluginName", "pluginDescriptiveName", "pluginPath", "pluginPathRelative",
                                                "pluginPathDriveFlexible", "pluginFormatName", "pluginFileOrIdentifier",
                                                "pluginUniqueId", "isInstrument", "pluginManufacturer", "pluginVersion" };
        juce::StringArray names;
        for (int i = 0; i < marker->getNumAttributes(); ++i)
            names.add (marker->getAttributeName (i));
        EXPECT_EQ (names, expectedOrder);

        EXPECT_EQ (marker->getStringAttribute ("tabIndex"), "3");
        EXPECT_EQ (marker->getStringAttribute ("displayName"), "ACME Audio - Comp One");
        EXPECT_EQ (marker->getStringAttribute ("key"), PluginQuarantine::getKey (identity));
        // Compared as text, so the minus sign and the "1" for true are part of the file format
        // being checked.
        EXPECT_EQ (marker->getStringAttribute ("pluginUniqueId"), "-123456");
        EXPECT_EQ (marker->getStringAttribute ("isInstrument"), "1");

        // The local time of the write, to the second.
        const auto startedAt = marker->getStringAttribute ("startedAt");
        EXPECT_TRUE (isDebugLogTime (startedAt)) << startedAt;
        juce::StringArray possible;
        // Lists the text for each second from one before the write up to now, since the clock may
        // tick between the write and this check. The flags ask for date, time, seconds and a
        // 12-hour clock, the form that isDebugLogTime accepts.
        for (auto t = before - juce::RelativeTime::seconds (1); t <= juce::Time::getCurrentTime(); t += juce::RelativeTime::seconds (1))
            possible.add (t.toString (true, true, true, false));
        // The loop steps in whole seconds from a fractional start and can miss the current one.
        // Starting at 9.9 with the time now 12.1, it visits 9.9, 10.9 and 11.9, so second 12 has
        // to be added here.
        possible.add (juce::Time::getCurrentTime().toString (true, true, true, false));
        EXPECT_TRUE (possible.contains (startedAt)) << startedAt << " not in " << possible.joinIntoString (", ");

        // The identity comes back whole, except the state, which is not written.
        const auto read = readIdentityAttributes (*marker);
        // Compared with the untrimmed original: "  Comp One " must come back with its spaces.
        // Trimming belongs to the key and the display name, not to the stored fields.
        auto expected = identity;
        expected.pluginState.clear();
        EXPECT_EQ (read.pluginName, expected.pluginName);
        EXPECT_EQ (read.pluginDescriptiveName, expected.pluginDescriptiveName);
        EXPECT_EQ (read.pluginPath, expected.pluginPath);
        EXPECT_EQ (read.pluginPathRelative, expected.pluginPathRelative);
        EXPECT_EQ (read.pluginPathDriveFlexible, expected.pluginPathDriveFlexible);
        EXPECT_EQ (read.pluginState, expected.pluginState);
        EXPECT_EQ (read.pluginFormatName, expected.pluginFormatName);
        EXPECT_EQ (read.pluginFileOrIdentifier, expected.pluginFileOrIdentifier);
        EXPECT_EQ (read.pluginUniqueId, expected.pluginUniqueId);
        EXPECT_EQ (read.isInstrument, expected.isInstrument);
        EXPECT_EQ (read.pluginManufacturer, expected.pluginManufacturer);
        EXPECT_EQ (read.pluginVersion, expected.pluginVersion);

        // A second write replaces the first.
        core.writePluginLoadMarker (PluginIdentity(), 0);
        const auto second = juce::XmlDocument::parse (markerFile);
        ASSERT_NE (second, nullptr);
        // An empty identity still gives a readable marker, with the fallback name and the key of
        // seven empty or zero fields.
        EXPECT_EQ (second->getStringAttribute ("displayName"), "Unknown Plugin");
        EXPECT_EQ (second->getStringAttribute ("key"), "|0|||||");

        core.deletePluginLoadMarker();
        EXPECT_FALSE (markerFile.exists());
        core.deletePluginLoadMarker(); // nothing there: no harm
    }
}

TEST_F (Quarantine, InterruptedLoadIsQuarantinedOnceAndTheMarkerDeleted)
{
    const auto identity = makeIdentity();
    const auto markerFile = PluginCore::getPluginLoadMarkerFile();

    // Plays the process that died. It has to stay alive until the check below has run, because an
    // engine that wrote a marker deletes it when destroyed.
    PluginCore crashed;
    crashed.writePluginLoadMarker (identity, 1);
    // Read now, since the check deletes the file, and the reason is expected to quote this exact
    // time.
    const auto startedAt = juce::XmlDocument::parse (markerFile)->getStringAttribute ("startedAt");

    PluginCore next;
    // Starts with an entry to show that the check appends to the caller's list and doesn't replace
    // it.
    juce::StringArray warnings { "earlier warning" };
    next.checkInterruptedPluginLoad (warnings);

    EXPECT_EQ (warnings, juce::StringArray ({ "earlier warning",
                                              "Quarantined plugin after previous interrupted load/restore: ACME Audio - Comp One" }));
    EXPECT_FALSE (markerFile.exists());

    juce::String reason;
    ASSERT_TRUE (next.isPluginQuarantined (identity, &reason));
    EXPECT_EQ (reason, "Previous plugin load/restore did not complete (started " + startedAt + ")");
    EXPECT_TRUE (reason.startsWith ("Previous plugin load/restore did not complete (started "));

    // The key is computed again from the identity, so the same plug-in under
    // another saved path stays loadable.
    auto otherPath = identity;
    otherPath.pluginPath = "/Elsewhere/CompOne.vst3";
    EXPECT_FALSE (next.isPluginQuarantined (otherPath));

    // Found once: the next check has nothing to report.
    warnings.clear();
    next.checkInterruptedPluginLoad (warnings);
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (Quarantine, HandWrittenMarkersAreReadByTheirAttributes)
{
    // One marker text and what the check must make of it.
    struct Case
    {
        const char* name;
        juce::String text;
        const char* expectedWarning;
        const char* expectedReason;
        // Selects which of the two identities below the marker describes; the other one must stay
        // unlisted.
        bool withMaker;
    };

    // The first row has a key attribute that fits no plug-in, yet the plug-in is still found by
    // its other fields. displayName is used for the warning when present, otherwise the name is
    // built from manufacturer and name. A missing or empty startedAt drops the bracketed part of
    // the reason. The root tag is matched without regard to letter case.
    const std::vector<Case> cases {
        { "empty startedAt",
          R"(<SelvaranPluginLoadMarker tabIndex="0" displayName="Shown" key="ignored" startedAt="" pluginName="Comp" pluginFormatName="VST3" pluginPath="/p/Comp.vst3"/>)",
          "Quarantined plugin after previous interrupted load/restore: Shown",
          "Previous plugin load/restore did not complete", false },
        { "no displayName, no startedAt",
          R"(<SelvaranPluginLoadMarker pluginName="Comp" pluginManufacturer="Maker" pluginFormatName="VST3" pluginPath="/p/Comp.vst3"/>)",
          "Quarantined plugin after previous interrupted load/restore: Maker - Comp",
          "Previous plugin load/restore did not complete", true },
        { "root in other letter case",
          R"(<selvaranpluginloadmarker displayName="Lower" startedAt="1 Jan 2027 9:07:03am" pluginName="Comp" pluginFormatName="VST3" pluginPath="/p/Comp.vst3"/>)",
          "Quarantined plugin after previous interrupted load/restore: Lower",
          "Previous plugin load/restore did not complete (started 1 Jan 2027 9:07:03am)", false },
    };

    // Sets just the fields that the markers carry, so the keys agree:
    // "vst3|0||comp|||/p/comp.vst3", and with the maker "vst3|0|maker|comp|||/p/comp.vst3".
    PluginIdentity comp;
    comp.pluginName = "Comp";
    comp.pluginFormatName = "VST3";
    comp.pluginPath = "/p/Comp.vst3";
    auto compWithMaker = comp;
    compWithMaker.pluginManufacturer = "Maker";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Marker entries stay in the shared list after the row's engine is gone. Without this, the
        // second row would still find the entry for comp from the first and fail the check that
        // comp is not listed.
        PluginQuarantine::clearSharedEntriesForTesting();
        writeMarkerText (c.text);

        PluginCore core;
        juce::StringArray warnings;
        core.checkInterruptedPluginLoad (warnings);

        EXPECT_EQ (warnings, juce::StringArray (c.expectedWarning));
        EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());

        juce::String reason;
        EXPECT_TRUE (core.isPluginQuarantined (c.withMaker ? compWithMaker : comp, &reason));
        // The manufacturer is part of the key, so the same plug-in with and without it counts as
        // two.
        EXPECT_FALSE (core.isPluginQuarantined (c.withMaker ? comp : compWithMaker));
        EXPECT_EQ (reason, c.expectedReason);
    }
}

TEST_F (Quarantine, UnreadableOrForeignMarkerIsDeletedAndIgnored)
{
    struct Case { const char* name; const char* text; };
    // The foreign root is well-formed and names the very plug-in looked up below, so its tag alone
    // keeps it out. The text cut short has the right tag but ends inside an attribute and doesn't
    // parse, so nothing is taken from its readable part.
    const Case cases[] = {
        { "garbage",      "this is no XML <<<" },
        { "empty file",   "" },
        { "foreign root", R"(<SelvaranSession displayName="X" pluginName="Comp" pluginFormatName="VST3" pluginPath="/p/Comp.vst3"/>)" },
        { "cut short",    R"(<SelvaranPluginLoadMarker displayName="X" pluginName="Comp" pluginFormatName="VST3" pluginPath="/p/Co)" },
    };

    PluginIdentity comp;
    comp.pluginName = "Comp";
    comp.pluginFormatName = "VST3";
    comp.pluginPath = "/p/Comp.vst3";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeMarkerText (c.text);

        PluginCore core;
        juce::StringArray warnings;
        core.checkInterruptedPluginLoad (warnings);

        EXPECT_TRUE (warnings.isEmpty());
        // Deleted even though nothing was learned from it, so a bad marker isn't met again at the
        // next check.
        EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
        EXPECT_FALSE (core.isPluginQuarantined (comp));
    }

    // A folder in the marker's place is no marker and stays.
    ASSERT_TRUE (PluginCore::getPluginLoadMarkerFile().createDirectory().wasOk());
    // The last pass of the loop removed the marker file, which left the path free for a folder of
    // that name.
    PluginCore core;
    juce::StringArray warnings;
    core.checkInterruptedPluginLoad (warnings);
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_TRUE (PluginCore::getPluginLoadMarkerFile().isDirectory());
}

// Ownership of the marker file follows the engine's own write: the file is removed at destruction
// if that engine wrote it and hasn't deleted it since.
TEST_F (Quarantine, EngineDeletesTheMarkerAtDestructionOnlyWhenItWroteIt)
{
    const auto markerFile = PluginCore::getPluginLoadMarkerFile();
    // Held by pointer so that the test decides when the destructor runs.
    auto writer = std::make_unique<PluginCore>();
    writer->writePluginLoadMarker (makeIdentity(), 0);

    // Another engine of the process (another plug-in instance) shuts down
    // while the first one is still loading.
    std::make_unique<PluginCore>().reset();
    // The engine just destroyed had written nothing. Deleting the file here would lose the trace
    // of a load still under way if that load then crashed.
    EXPECT_TRUE (markerFile.existsAsFile());

    writer.reset();
    EXPECT_FALSE (markerFile.exists());

    // One that wrote and already deleted it leaves a later marker alone.
    auto finished = std::make_unique<PluginCore>();
    finished->writePluginLoadMarker (makeIdentity(), 0);
    // Ends this engine's claim to the file. The marker written next sits at the same path but
    // isn't its own.
    finished->deletePluginLoadMarker();
    writeMarkerText ("<SelvaranPluginLoadMarker pluginName=\"Other\"/>");
    finished.reset();
    EXPECT_TRUE (markerFile.existsAsFile());
}

TEST_F (Quarantine, MarkerEntriesAreSeenByEveryEngineOfTheProcess)
{
    const auto identity = makeIdentity();
    // Both exist before the marker is found, so second can't have got the entry from something
    // done at construction.
    PluginCore first, second;

    // The same engine writes and finds the marker here, which is enough: the check goes by the
    // file and not by who wrote it.
    first.writePluginLoadMarker (identity, 0);
    juce::StringArray warnings;
    first.checkInterruptedPluginLoad (warnings);
    ASSERT_EQ (warnings.size(), 1);

    // The engine that crashed may not be the one that found the marker.
    juce::String reason;
    EXPECT_TRUE (second.isPluginQuarantined (identity, &reason));
    EXPECT_TRUE (reason.startsWith ("Previous plugin load/restore did not complete (started ")) << reason;

    PluginCore later;
    // Created after the marker was found, and sees the entry just the same.
    EXPECT_TRUE (later.isPluginQuarantined (identity));

    // A successful load elsewhere lifts the shared entry; the engine that
    // found the marker keeps its own.
    second.unquarantinePlugin (identity);
    // The lookup covers the engine's own list and the shared one. Lifting removes the entry from
    // the shared list, so second and later, which have none of their own, no longer find it, while
    // first still does.
    EXPECT_FALSE (second.isPluginQuarantined (identity));
    EXPECT_FALSE (later.isPluginQuarantined (identity));
    EXPECT_TRUE (first.isPluginQuarantined (identity));
}

//==============================================================================
TEST (QuarantineMatching, DescriptionMatchesIdentity)
{
    struct Case
    {
        const char* name;
        // Gets both sides of a pair that agrees in all the fields set below, and alters one or
        // both.
        std::function<void (juce::PluginDescription&, PluginIdentity&)> change;
        bool matches;
    };

    // An equal, non-zero id decides by itself, whatever the names and manufacturer, unless the
    // formats differ. With different ids or id 0 the names decide: either name of the identity may
    // equal either name of the description, trimmed and ignoring case, but two empty names don't
    // count as equal. Formats and manufacturers must then not contradict each other; a
    // manufacturer missing on one side is no contradiction, and neither is an identity without a
    // format.
    const std::vector<Case> cases {
        { "same id and format",                      [] (auto&, auto&) {}, true },
        { "same id, names differ",                   [] (auto& d, auto&) { d.name = "Renamed"; d.descriptiveName = "Renamed"; }, true },
        { "same id, formats differ",                 [] (auto& d, auto&) { d.pluginFormatName = "VST"; d.name = "Other"; }, false },
        { "same id, format case and spaces",         [] (auto& d, auto&) { d.pluginFormatName = " vst3 "; d.name = "Other"; }, true },
        { "identity without format",                 [] (auto& d, auto& i) { i.pluginFormatName = ""; d.pluginFormatName = "VST"; d.name = "Other"; }, true },
        { "ids differ, name agrees",                 [] (auto& d, auto&) { d.uniqueId = 2; }, true },
        { "ids differ, names differ",                [] (auto& d, auto&) { d.uniqueId = 2; d.name = "B"; d.descriptiveName = "B"; }, false },
        { "id 0, name agrees ignoring case",         [] (auto& d, auto& i) { i.pluginUniqueId = 0; d.name = " comp one "; }, true },
        { "name matches descriptive name",           [] (auto& d, auto& i) { i.pluginUniqueId = 0; i.pluginName = "X"; i.pluginDescriptiveName = "Comp One"; d.descriptiveName = "Y"; }, true },
        { "descriptive matches description's desc.", [] (auto& d, auto& i) { i.pluginUniqueId = 0; i.pluginName = "X"; i.pluginDescriptiveName = "Long"; d.name = "Y"; d.descriptiveName = "long"; }, true },
        { "identity name matches desc. descriptive", [] (auto& d, auto& i) { i.pluginUniqueId = 0; i.pluginDescriptiveName = ""; d.name = "Y"; d.descriptiveName = "Comp One"; }, true },
        { "empty names never agree",                 [] (auto& d, auto& i) { i.pluginUniqueId = 0; i.pluginName = i.pluginDescriptiveName = ""; d.name = d.descriptiveName = ""; }, false },
        { "manufacturers differ",                    [] (auto& d, auto& i) { i.pluginUniqueId = 0; d.manufacturerName = "Other"; }, false },
        { "manufacturer missing on one side",        [] (auto& d, auto& i) { i.pluginUniqueId = 0; d.manufacturerName = ""; }, true },
        { "manufacturer case",                       [] (auto& d, auto& i) { i.pluginUniqueId = 0; d.manufacturerName = "acme audio"; }, true },
        { "name agrees but formats differ",          [] (auto& d, auto& i) { i.pluginUniqueId = 0; d.pluginFormatName = "VST"; }, false },
        { "same id, manufacturers differ",           [] (auto& d, auto&) { d.manufacturerName = "Other"; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rebuilt for each row, so a row states just its difference from a full match.
        juce::PluginDescription description;
        description.name = "Comp One";
        description.descriptiveName = "Comp One Stereo";
        description.pluginFormatName = "VST3";
        description.manufacturerName = "ACME Audio";
        description.uniqueId = 1234;

        PluginIdentity identity;
        identity.pluginName = "Comp One";
        identity.pluginDescriptiveName = "Comp One Stereo";
        identity.pluginFormatName = "VST3";
        identity.pluginManufacturer = "ACME Audio";
        identity.pluginUniqueId = 1234;

        c.change (description, identity);
        EXPECT_EQ (PluginCore::descriptionMatchesIdentity (description, identity), c.matches);
    }
}

// The first non-blank choice wins: name, descriptive name, file name of the path without
// extension, then "Unknown Plugin". A non-blank manufacturer goes in front, even of the fallback.
// So no names, "/p/My File.vst3" and "Maker" give "Maker - My File", while a manufacturer of two
// spaces adds nothing.
TEST (QuarantineMatching, DisplayName)
{
    struct Case { const char* name; const char* descriptive; const char* path; const char* manufacturer; const char* expected; };
    const Case cases[] = {
        { " Comp ",  "Comp Stereo", "/p/File.vst3", "",        "Comp" },
        { "Comp",    "",            "",             " Maker ", "Maker - Comp" },
        { "  ",      " Long Name ", "/p/File.vst3", "",        "Long Name" },
        { "",        "",            "/p/My File.vst3", "Maker", "Maker - My File" },
        { "",        "",            "/p/amsynth_vst.so", "",   "amsynth_vst" },
        { "",        "",            "",             "",        "Unknown Plugin" },
        { "",        "",            "",             "Maker",   "Maker - Unknown Plugin" },
        { "",        "",            "",             "  ",      "Unknown Plugin" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        PluginIdentity identity;
        identity.pluginName = c.name;
        identity.pluginDescriptiveName = c.descriptive;
        identity.pluginPath = c.path;
        identity.pluginManufacturer = c.manufacturer;
        EXPECT_EQ (PluginCore::getPluginDisplayName (identity), c.expected);
    }
}

//==============================================================================
TEST_F (Quarantine, RestoreLoadOfAFileThatDoesNotScanQuarantinesIt)
{
    // make receives the test's module folder and returns the file to load, creating it first if
    // the row needs it to exist.
    struct Case { const char* name; std::function<juce::File (const juce::File&)> make; const char* error; };

    // The text file really is written, so that its row gets past the check for existence and fails
    // on the format.
    const std::vector<Case> cases {
        { "missing file",       [] (const juce::File& f) { return f.getChildFile ("Gone.vst3"); }, "Plugin file does not exist" },
        { "unsupported format", [] (const juce::File& f) { auto file = f.getChildFile ("notes.txt"); file.replaceWithText ("x"); return file; },
          "Unsupported plugin format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make (folder.get());
        auto identity = makeIdentity();
        // The saved path is part of the key. It is set before the load, so the identity passed in
        // and the one looked up afterwards are the same.
        identity.pluginPath = file.getFullPathName();

        PluginCore core;
        EXPECT_FALSE (core.loadPluginForRestore (file, identity));

        juce::String reason;
        EXPECT_TRUE (core.isPluginQuarantined (identity, &reason));
        // One scan error appears in three forms: after "Plugin scan failed: " in the reason, after
        // "Load failed: " in the status text, and bare in the slot.
        EXPECT_EQ (reason, "Plugin scan failed: " + juce::String (c.error));
        EXPECT_EQ (core.getStatusText(), "Load failed: " + juce::String (c.error));

        const auto* slot = core.getSelectedSlotModel();
        ASSERT_NE (slot, nullptr);
        // The slot keeps the path although nothing was loaded, so a failed restore doesn't lose
        // which plug-in belonged there; the tab has no instance.
        EXPECT_EQ (slot->getPluginPath(), file.getFullPathName());
        EXPECT_EQ (slot->getErrorText(), c.error);
        EXPECT_EQ (core.getTab (0)->instance, nullptr);

        // No marker: writing it is the restore's part.
        EXPECT_FALSE (PluginCore::getPluginLoadMarkerFile().exists());
    }
}
