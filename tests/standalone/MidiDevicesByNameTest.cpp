// Remembered MIDI devices over fake device lists whose numbers change, as
// ALSA's do between runs: the matching rule, the enabled inputs through the
// settings file and the MIDI output's saved choice.

#include "standalone/MidiDeviceMatching.h"
#include "standalone/MidiInputDevices.h"
#include "standalone/StandaloneMidiOutput.h"
#include "engine/SettingsStore.h"
#include "support/FakeMidiOutputBackend.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

namespace
{
    using Devices = juce::Array<juce::MidiDeviceInfo>;

    // Each pair is name first, then identifier, the order of juce::MidiDeviceInfo.
    // StoredMidiDevice is written the other way round, identifier first, so the same device reads
    // { "Keys", "20-0" } here and { "20-0", "Keys" } among the stored ones.
    Devices devices (std::initializer_list<std::pair<const char*, const char*>> nameAndIdentifier)
    {
        Devices list;
        for (const auto& [name, identifier] : nameAndIdentifier)
            list.add ({ name, identifier });
        return list;
    }

    // Replaces the three virtual calls with plain lists in memory, so that the inherited
    // getEnabledAvailableInputRecords() and restoreEnabledInputs() run against them. The two lists
    // are independent: enabled holds identifiers only and does not follow a change to available.
    class FakeInputs final : public MidiInputDevices
    {
    public:
        Devices available;
        juce::StringArray enabled;

        Devices getAvailableDevices() override                                  { return available; }
        bool isInputEnabled (const juce::String& id) override                    { return enabled.contains (id); }
        // Switching an input on twice leaves one entry, so the joined lists compared below hold no
        // repeats whatever number of calls the restore makes.
        void setInputEnabled (const juce::String& id, bool on) override
        {
            if (on)
                enabled.addIfNotAlreadyThere (id);
            else
                enabled.removeString (id);
        }
    };
}

TEST (MidiDevicesByName, AStoredDeviceIsFoundByItsNameWhenItsNumberNoLongerFits)
{
    struct Case
    {
        const char* what;
        std::vector<StoredMidiDevice> stored;
        Devices now;
        // Expected in the order of the current list, not of the stored one. For the swapped pair,
        // stored Keys then Pads, Keys is now 24-0 and Pads 20-0, yet the result is 20-0, 24-0.
        juce::StringArray found;
    };

    const Case cases[] {
        { "same number, same name",
          { { "20-0", "Keys" } }, devices ({ { "Keys", "20-0" }, { "Pads", "24-0" } }), { "20-0" } },
        { "renumbered after a reboot",
          { { "20-0", "Keys" } }, devices ({ { "Pads", "20-0" }, { "Keys", "24-0" } }), { "24-0" } },
        { "a swapped pair",
          { { "20-0", "Keys" }, { "24-0", "Pads" } }, devices ({ { "Pads", "20-0" }, { "Keys", "24-0" } }), { "20-0", "24-0" } },
        { "only one of a swapped pair was on",
          { { "24-0", "Pads" } }, devices ({ { "Pads", "20-0" }, { "Keys", "24-0" } }), { "20-0" } },
        { "a software port back under a new number",
          { { "128-0", "SVI Virtual Keys" } }, devices ({ { "Keys", "20-0" }, { "SVI Virtual Keys", "131-0" } }), { "131-0" } },
        { "a device gone, its number now another's",
          { { "20-0", "Keys" } }, devices ({ { "Pads", "20-0" } }), {} },
        { "a device gone, its number free",
          { { "20-0", "Keys" } }, devices ({ { "Pads", "24-0" } }), {} },
        { "several with the name: the first",
          { { "20-0", "Keys" } }, devices ({ { "Pads", "20-0" }, { "Keys", "28-0" }, { "Keys", "32-0" } }), { "28-0" } },
        { "two like devices stay two",
          { { "20-0", "Keys" }, { "24-0", "Keys" } }, devices ({ { "Keys", "28-0" }, { "Keys", "32-0" } }), { "28-0", "32-0" } },
        { "a like device keeps its number before the other takes it",
          { { "28-0", "Keys" }, { "20-0", "Keys" } }, devices ({ { "Keys", "24-0" }, { "Keys", "28-0" } }), { "24-0", "28-0" } },
        { "names compare exactly",
          { { "20-0", "keys" } }, devices ({ { "Keys", "20-0" } }), {} },
        // An old settings file: as before names were kept.
        { "no name: the identifier alone",
          { { "20-0", "" } }, devices ({ { "Pads", "20-0" }, { "Keys", "24-0" } }), { "20-0" } },
        { "no name, the identifier gone",
          { { "30-0", "" } }, devices ({ { "Keys", "20-0" } }), {} },
        { "nothing stored", {}, devices ({ { "Keys", "20-0" } }), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Joining compares content and order at once and shows both lists in a failure message; no
        // match at all becomes an empty string on both sides.
        EXPECT_EQ (MidiDeviceMatching::findDevices (c.stored, c.now).joinIntoString (","), c.found.joinIntoString (","));

        // The single-device lookup has to agree with the list lookup. For cases that find nothing,
        // found[0] is out of range, which juce::StringArray answers with an empty string, so
        // findDevice() is expected to return an empty identifier there.
        if (c.stored.size() == 1)
            EXPECT_EQ (MidiDeviceMatching::findDevice (c.stored.front(), c.now), c.found[0]);
    }
}

// Quit with two inputs on; the next run lists them swapped and a third in
// between. Exactly the two come back on, and the next quit stores them
// under their new numbers.
TEST (MidiDevicesByName, EnabledInputsComeBackByNameThroughTheSettingsFile)
{
    TestHelpers::ScopedModuleFolder folder;

    FakeInputs before;
    before.available = devices ({ { "Keys", "20-0" }, { "Pads", "24-0" }, { "Drums", "28-0" } });
    before.enabled = { "20-0", "24-0" };
    // The records pair each enabled identifier with the name it has in this run: 20-0 with Keys
    // and 24-0 with Pads. Drums is off and is not stored.
    loadSettings().setEnabledMidiDeviceRecords (before.getEnabledAvailableInputRecords());

    FakeInputs after;
    after.available = devices ({ { "Pads", "20-0" }, { "Drums", "24-0" }, { "Keys", "28-0" } });
    // By now 24-0 is Drums, which was off at the last quit. The restore must therefore switch an
    // input off as well as on: 24-0 goes, while 20-0 (Pads) and 28-0 (Keys) come on.
    after.enabled = { "24-0" };   // the framework's own restore, by number
    after.restoreEnabledInputs (loadSettings().getEnabledMidiDeviceRecords());
    // The fake lists identifiers in the order they were switched on, which is no part of what is
    // tested, so they are sorted before the comparison.
    after.enabled.sort (false);
    EXPECT_EQ (after.enabled.joinIntoString (","), "20-0,28-0");

    loadSettings().setEnabledMidiDeviceRecords (after.getEnabledAvailableInputRecords());
    const auto stored = loadSettings().getEnabledMidiDeviceRecords();
    // Asserted rather than expected, because the lines below index both records.
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored[0].identifier + "=" + stored[0].name, "20-0=Pads");
    EXPECT_EQ (stored[1].identifier + "=" + stored[1].name, "28-0=Keys");
    // The getter that returns identifiers alone must see the same two devices as the one that
    // returns records.
    EXPECT_EQ (loadSettings().getEnabledMidiDevices().joinIntoString (","), "20-0,28-0");
}

// A settings file written before names were kept still loads as it did.
TEST (MidiDevicesByName, AnOldSettingsFileWithIdentifiersOnlyStillLoads)
{
    TestHelpers::ScopedModuleFolder folder;
    const auto file = getSettingsFile();
    // The parent directory must exist before the text can be written into it.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<SelvaranSettings standaloneMidiOutputDeviceIdentifier=\"24-0\">\n"
                                       "  <EnabledMidiDevices><Device identifier=\"20-0\"/><Device identifier=\"24-0\"/></EnabledMidiDevices>\n"
                                       "</SelvaranSettings>\n"));

    const auto records = loadSettings().getEnabledMidiDeviceRecords();
    ASSERT_EQ (records.size(), 2u);
    // A missing name attribute loads as an empty name, the case in which matching goes by the
    // identifier alone. That is why the restore below switches on 20-0 and 24-0 whatever they are
    // called now.
    EXPECT_EQ (records[0].name, "");
    EXPECT_EQ (loadSettings().getEnabledMidiDevices().joinIntoString (","), "20-0,24-0");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDevice().identifier, "24-0");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDevice().name, "");

    FakeInputs inputs;
    inputs.available = devices ({ { "Pads", "20-0" }, { "Keys", "24-0" }, { "Drums", "28-0" } });
    inputs.restoreEnabledInputs (records);
    EXPECT_EQ (inputs.enabled.joinIntoString (","), "20-0,24-0");

    // The log is shared with the backend that the output takes over, so the test can set the
    // device list beforehand and count the opens afterwards.
    auto log = std::make_shared<TestHelpers::FakeMidiOutputBackend::Log>();
    log->available = { "20-0", "24-0" };
    StandaloneMidiOutput output (std::make_unique<TestHelpers::FakeMidiOutputBackend> (log));
    // No device is chosen here: the constructor itself looks up the saved one and opens it.
    EXPECT_EQ (log->opensOf ("24-0"), 1);
    EXPECT_EQ (output.getIdentifier(), "24-0");
    // From now on the name goes with it.
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDevice().name, "Device 24-0");
}

TEST (MidiDevicesByName, TheSavedOutputFollowsItsNameAndIsLeftOffWhenGone)
{
    struct Case
    {
        const char* what;
        juce::StringArray available;
        std::map<juce::String, juce::String> names;
        const char* opened;      // empty: none
        // A device that is gone keeps its old stored identifier, so the choice is not lost; one
        // found under a new number is stored under that number.
        const char* storedAfter;
    };

    const Case cases[] {
        { "where it was",        { "20-0", "24-0" }, { { "20-0", "Synth A" }, { "24-0", "Synth B" } }, "20-0", "20-0" },
        { "renumbered",          { "20-0", "24-0" }, { { "20-0", "Synth B" }, { "24-0", "Synth A" } }, "24-0", "24-0" },
        { "software port back",  { "14-0", "130-0" }, { { "14-0", "Midi Through" }, { "130-0", "Synth A" } }, "130-0", "130-0" },
        { "gone, number reused", { "20-0" },         { { "20-0", "Synth B" } },                         "",     "20-0" },
        { "gone",                { "24-0" },         { { "24-0", "Synth B" } },                         "",     "20-0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made afresh for each case, so no case starts from the settings of the one before, and
        // declared ahead of both outputs so that it is destroyed after them.
        TestHelpers::ScopedModuleFolder folder;
        auto log = std::make_shared<TestHelpers::FakeMidiOutputBackend::Log>();

        // Chosen last run, when 20-0 was "Synth A".
        log->available = { "20-0" };
        log->names = { { "20-0", "Synth A" } };
        {
            // The inner scope ends the first run, closing its output, before the device list
            // changes and the second output is built.
            StandaloneMidiOutput lastRun (std::make_unique<TestHelpers::FakeMidiOutputBackend> (log));
            // The second argument makes the choice persistent; with false nothing would be stored
            // for the next run to find.
            ASSERT_TRUE (lastRun.setOutputDevice ("20-0", true));
        }
        EXPECT_EQ (loadSettings().getStandaloneMidiOutputDevice().name, "Synth A");

        log->available = c.available;
        log->names = c.names;
        // The last run opened 20-0 once. Left in the log, that open would be counted in the cases
        // where 20-0 must stay closed.
        log->opens.clear();
        StandaloneMidiOutput output (std::make_unique<TestHelpers::FakeMidiOutputBackend> (log));

        // When nothing should open, c.opened is empty and equals no identifier, so each listed
        // device is expected to have 0 opens. This catches a reused number: 20-0 is present but is
        // now "Synth B".
        for (const auto& id : c.available)
            EXPECT_EQ (log->opensOf (id), id == juce::String (c.opened) ? 1 : 0) << id;

        EXPECT_EQ (output.findSavedDevice (output.getAvailableDevices()), juce::String (c.opened));
        EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), c.storedAfter);
        EXPECT_EQ (loadSettings().getStandaloneMidiOutputDevice().name, "Synth A");
    }
}

// How the names are written: beside the identifier, so that older programs
// still read the identifier; choosing no output removes both keys.
TEST (MidiDevicesByName, NamesAreWrittenBesideTheIdentifiers)
{
    TestHelpers::ScopedModuleFolder folder;
    auto settings = loadSettings();
    // Three records go in and two come out: spaces around both values are trimmed, the record
    // without an identifier is dropped, and the one without a name is kept.
    settings.setEnabledMidiDeviceRecords ({ { " 20-0 ", " Keys " }, { "", "Pads" }, { "24-0", "" } });
    settings.setStandaloneMidiOutputDevice ({ "28-0", "Synth A" });

    auto document = juce::parseXML (getSettingsFile());
    ASSERT_NE (document, nullptr);
    // This pointer belongs to the parsed document and is no longer valid once document is assigned
    // again further down.
    auto* list = document->getChildByName ("EnabledMidiDevices");
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->getNumChildElements(), 2);
    // Comparing the whole element also shows that an empty name leaves the attribute out, rather
    // than writing it with an empty value.
    EXPECT_EQ (list->getChildElement (0)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Device identifier=\"20-0\" name=\"Keys\"/>");
    EXPECT_EQ (list->getChildElement (1)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Device identifier=\"24-0\"/>");
    EXPECT_EQ (document->getStringAttribute ("standaloneMidiOutputDeviceIdentifier"), "28-0");
    EXPECT_EQ (document->getStringAttribute ("standaloneMidiOutputDeviceName"), "Synth A");

    // An identifier set alone goes without a name, as old files have it.
    loadSettings().setStandaloneMidiOutputDeviceIdentifier ("30-0");
    // "Synth A" was stored with 28-0 above. Were it kept, 30-0 would carry another device's name,
    // and the lookup by name would follow the wrong device.
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDevice().name, "");

    // Both keys are set again first, since the name was already gone after the step above and its
    // removal would otherwise prove nothing.
    loadSettings().setStandaloneMidiOutputDevice ({ "28-0", "Synth A" });
    loadSettings().setStandaloneMidiOutputDevice ({});
    document = juce::parseXML (getSettingsFile());
    EXPECT_FALSE (document->hasAttribute ("standaloneMidiOutputDeviceIdentifier"));
    EXPECT_FALSE (document->hasAttribute ("standaloneMidiOutputDeviceName"));
}
