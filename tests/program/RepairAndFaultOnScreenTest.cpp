// The standalone program end to end with plug-ins that go wrong: a preset
// whose plug-in file was moved, repaired through the report and the file
// browser, and a plug-in that crashes in its audio processing between two
// healthy ones. Each preset is loaded through the file browser while a
// plug-in's editor is open: the editor then goes inside a round of the event
// loop that the browser's nested loop has run in, and the loaded tab's
// editor comes in a later one.

#include "FixtureState.h"
#include "PresetSteps.h"
#include "engine/PresetFile.h"

using namespace ProgramScenario;
using namespace FixtureState;

namespace
{
    juce::Rectangle<int> boundsOf (const juce::String& title)
    {
        return ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (title));
    }

    // The browser's own button, right in its bottom row.
    void clickFileBrowserButton (const juce::String& title)
    {
        const auto dialog = boundsOf (title);
        ProgramDisplay::click ({ dialog.getRight() - 16 - 25, dialog.getBottom() - 10 - 13 });
    }

    SessionState readPreset (const juce::File& file)
    {
        SessionState session;
        juce::StringArray warnings;
        EXPECT_TRUE (PresetFile::readPresetFile (file, session, warnings)) << file.getFullPathName();
        return session;
    }
}


// A preset of our synth with its Level moved; the synth's bundle then moves
// to a folder the program does not search. Loading the preset brings up the
// report; its button, the browser with the new path and the confirmation
// put the synth back with the Level it was saved with. The preset file on
// disk gets the new path only when it is saved: by the automatic save when
// the setting asks for it, by "Save Now", and not after "Later".
TEST (RepairAndFaultOnScreen, AMovedPluginIsLocatedWithItsSavedStateAndSavedAsTheSettingSays)
{
    enum class Ending { later, saveNow, automatic };
    const struct { const char* name; Ending ending; } cases[] {
        { "Later", Ending::later }, { "Save Now", Ending::saveNow }, { "auto-save on", Ending::automatic } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramRig rig (shippedProgram());
        const auto bundle = rig.folder().getChildFile ("Plug-ins").getChildFile (synth.getFileName());
        const auto moved = rig.folder().getChildFile ("Moved away").getChildFile (synth.getFileName());
        const auto preset = rig.folder().getChildFile ("Presets").getChildFile ("Moved Synth.xml");
        ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
        ASSERT_TRUE (synth.copyDirectoryTo (bundle));
        if (c.ending == Ending::automatic)
            writeSettings (rig, "autoSaveAfterPluginRepair=\"1\"");

        rig.start ({ bundle.getFullPathName() });
        ASSERT_TRUE (started (rig));
        ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
        juce::Thread::sleep (400);

        // The hosted editor sits at the content's corner (20, 106): the
        // window's 32 px menu row, the 28 px toolbar, 8 + 30 px of tab row
        // and 8 px more; the synth's slider runs from x 50 to 550 at y 60.
        const auto window = boundsOf (appName);
        ProgramDisplay::click (window.getPosition() + juce::Point<int> (20 + 50 + 400, 106 + 60));
        juce::Thread::sleep (300);

        ASSERT_TRUE (saveAs (rig, preset));
        {
            const auto saved = readPreset (preset);
            ASSERT_EQ (saved.tabs.size(), 1);
            EXPECT_EQ (saved.tabs[0].identity.pluginPath, bundle.getFullPathName());
            const auto state = fixtureState (saved.tabs[0].identity.pluginState);
            ASSERT_NE (state, nullptr);
            EXPECT_NEAR (state->getDoubleAttribute ("level"), 0.8, 0.01);
        }

        ASSERT_TRUE (moved.getParentDirectory().createDirectory());
        ASSERT_TRUE (bundle.moveFileTo (moved));
        const auto presetBeforeRepair = preset.loadFileAsString();

        ASSERT_TRUE (loadPreset (rig, preset));
        if (! ProgramDisplay::waitForWindow ("Preset Load Report", 5000))
        {
            FAIL() << "running=" << rig.isRunning() << " status=" << rig.waitForExit (100) << "\n" << rig.output();
        }
        juce::Thread::sleep (400);

        // The report's "Locate Missing Plugins": its button row is the
        // bottom 30 px inside a 14 px margin; from the right "Close" (90),
        // "Copy" (90) and it (170), 8 px apart.
        const auto report = boundsOf ("Preset Load Report");
        ProgramDisplay::click ({ report.getRight() - 14 - 90 - 8 - 90 - 8 - 85, report.getBottom() - 14 - 15 });

        ASSERT_TRUE (ProgramDisplay::waitForWindow ("Repair Missing Plugin", 5000));
        EXPECT_TRUE (ProgramDisplay::waitForWindow ("Preset Load Report", 2000, false));
        ProgramDisplay::pressKeys ("Repair Missing Plugin", { "Return" }); // "Locate"

        const juce::String chooser = "Locate Plugin: SviTestSynth";
        ASSERT_TRUE (ProgramDisplay::waitForWindow (chooser, 5000));
        juce::Thread::sleep (300);
        // The bundle is a folder: Return on its path opens it, and the
        // browser's button then picks the folder shown. A busy machine can
        // drop a typed key: the path is typed again while the browser stays.
        Retries::until ("the moved bundle's path typed into the Locate browser", "\"Confirm Replacement Plugin\" window", 3,
                        [&] { return ProgramDisplay::findWindow ("Confirm Replacement Plugin") != 0
                                      || ProgramDisplay::findWindow (chooser) == 0; },
                        [&]
                        {
                            typeIntoFileBrowser (chooser, moved);
                            juce::Thread::sleep (300);
                            clickFileBrowserButton (chooser);
                            ProgramDisplay::waitForWindow ("Confirm Replacement Plugin", 5000);
                        });

        ASSERT_TRUE (ProgramDisplay::waitForWindow ("Confirm Replacement Plugin", 5000));
        ProgramDisplay::pressKeys ("Confirm Replacement Plugin", { "Return" }); // "Use Replacement"

        ASSERT_TRUE (ProgramDisplay::waitForWindow ("Plugin Repair Complete", 10000)) << rig.logLines().joinIntoString ("\n");
        juce::Thread::sleep (300);
        // "Save Now" takes Return, "Later" Escape; the notice after the
        // automatic save closes on Return.
        ProgramDisplay::pressKeys ("Plugin Repair Complete", { c.ending == Ending::later ? "Escape" : "Return" });
        ASSERT_TRUE (ProgramDisplay::waitForWindow ("Plugin Repair Complete", 5000, false));

        if (c.ending == Ending::later)
        {
            EXPECT_EQ (preset.loadFileAsString(), presetBeforeRepair);
        }
        else
        {
            // The prompt's window goes before the save it answered is written.
            EXPECT_TRUE (waitUntil ([&] { return preset.loadFileAsString() != presetBeforeRepair; }, 5000))
                << rig.logLines().joinIntoString ("\n");
            const auto saved = readPreset (preset);
            ASSERT_EQ (saved.tabs.size(), 1);
            EXPECT_EQ (saved.tabs[0].identity.pluginPath, moved.getFullPathName());
            const auto state = fixtureState (saved.tabs[0].identity.pluginState);
            ASSERT_NE (state, nullptr);
            EXPECT_NEAR (state->getDoubleAttribute ("level"), 0.8, 0.01);
        }

        EXPECT_EQ (closeAndWait (rig), 0);

        // The running synth had the saved Level whichever way it ended: the
        // session kept at the exit holds it, at the new path.
        const auto chunk = rig.savedFilterState();
        StateChunkContents contents;
        SessionState session;
        ASSERT_TRUE (StateChunk::read (chunk.getData(), chunk.getSize(), contents));
        ASSERT_TRUE (StateChunk::decodeSession (contents.sessionDataXmlBase64, session));
        ASSERT_EQ (session.tabs.size(), 1);
        EXPECT_EQ (session.tabs[0].identity.pluginPath, moved.getFullPathName());
        const auto state = fixtureState (session.tabs[0].identity.pluginState);
        ASSERT_NE (state, nullptr);
        EXPECT_NEAR (state->getDoubleAttribute ("level"), 0.8, 0.01);
    }
}

// Our synth and two of our effects, on the dummy JACK server with the test
// MIDI input; a preset of that chain then comes back with the middle
// effect's state set to crash in its audio processing. The program keeps
// running and the note still sounds through the synth and the last effect;
// the faulted tab is shown without its editor, and Save As keeps its
// plug-in and the state it was loaded with.
TEST (RepairAndFaultOnScreen, AnEffectThatCrashesInItsAudioLeavesTheOthersPlayingAndIsSavedAsItWas)
{
    JackScenario scenario;
    auto& rig = scenario.rig;
    auto& reader = scenario.reader;

    // The same path twice opens once: the last effect is a copy of ours.
    const auto secondEffect = rig.folder().getChildFile ("Plug-ins").getChildFile (effect.getFileName());
    ASSERT_TRUE (secondEffect.getParentDirectory().createDirectory());
    ASSERT_TRUE (effect.copyDirectoryTo (secondEffect));

    ASSERT_TRUE (scenario.start ({ synth.getFullPathName(), effect.getFullPathName(), secondEffect.getFullPathName() }));
    MidiFifo midi (scenario.fifo);
    ASSERT_GE (midi.fd, 0);
    juce::Thread::sleep (300);

    const auto presets = rig.folder().getChildFile ("Presets");
    const auto chain = presets.getChildFile ("Chain.xml"), crashing = presets.getChildFile ("Crashing Chain.xml");
    const auto afterFault = presets.getChildFile ("After The Fault.xml");
    ASSERT_TRUE (saveAs (rig, chain));

    // The middle effect's state as a preset made elsewhere has it: Mode
    // "Segfault", and a gain of its own to know the state by.
    juce::String crashingState;
    {
        auto xml = juce::parseXML (chain);
        ASSERT_NE (xml, nullptr);
        juce::Array<juce::XmlElement*> tabs;
        for (auto* tab : xml->getChildWithTagNameIterator ("Tab"))
            tabs.add (tab);
        ASSERT_EQ (tabs.size(), 3);
        crashingState = withFixtureState (tabs[1]->getStringAttribute ("pluginState"), [] (juce::XmlElement& state)
        {
            state.setAttribute ("mode", "Segfault");
            state.setAttribute ("gain", 0.75);
        });
        ASSERT_TRUE (crashingState.isNotEmpty());
        tabs[1]->setAttribute ("pluginState", crashingState);
        ASSERT_TRUE (xml->writeTo (crashing));
    }

    ASSERT_TRUE (loadPreset (rig, crashing));
    juce::Thread::sleep (500);
    ASSERT_TRUE (rig.isRunning()) << "status=" << rig.waitForExit (100) << "\n" << rig.output();

    // Silence, then the note through the synth and the last effect.
    reader.peak = 0.0f;
    juce::Thread::sleep (300);
    ASSERT_TRUE (reader.listening());
    EXPECT_LT (reader.peak.load(), 0.001f);
    ASSERT_TRUE (midi.send ({ 0x90, 60, 100 }));
    // What a silent output leaves to go by: the program's log and output, and the server's.
    const auto silence = [&]
    {
        return juce::String (reader.peak.load()) + "\n" + rig.logLines().joinIntoString ("\n") + "\n" + rig.output()
               + "\njackd: " + rig.folder().getChildFile ("jackd.txt").loadFileAsString();
    };
    const auto heard = waitUntil ([&] { return reader.peak.load() > 0.01f; }, 2000);
    ASSERT_TRUE (reader.listening());
    EXPECT_TRUE (heard) << silence();

    // The middle tab: the tab strip starts 16 px in, 68 px down; the
    // synth's tab is 118 px wide ("SviTestSynth"), the effect's 126 px.
    const auto window = boundsOf (appName);
    const auto selectedBefore = rig.logLines().size();
    ProgramDisplay::click (window.getPosition() + juce::Point<int> (16 + 118 + 2 + 63, 68 + 12));
    ASSERT_TRUE (rig.waitForLogLine ("[Tabs] selectTab | tabIndex=1", 3000));
    {
        // On the screen: the faulted tab selected, and no editor of the
        // effect (which fills itself dark slate grey) in the content panel.
        const auto tab = tabOnScreen (1, { "SviTestSynth", "SviTestEffect" });
        const auto content = window.getPosition() + juce::Point<int> (Look::contentX, Look::contentY);
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsMainWindow (screen),
                            PixelChecks::holdsText (screen, tab.reduced (8, 4), Look::tabText),
                            PixelChecks::lacksColour (screen, { content.x, content.y, 300, 200 }, juce::Colours::darkslategrey) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("crashed-effect-tab.png", shown)));
    }
    {
        // Shown as a tab whose instance is not called any more: no editor.
        // The picture can show that before the refresh has said why.
        EXPECT_TRUE (waitUntil ([&] { return rig.logLines().indexOf ("[PluginLoadDiagnostic] 82 editor refresh stopped | no plugin instance",
                                                                     false, selectedBefore) >= 0; }, 3000));
        const auto log = rig.logLines();
        juce::StringArray afterSelect;
        for (int i = selectedBefore; i < log.size(); ++i)
            afterSelect.add (log[i]);
        EXPECT_TRUE (afterSelect.contains ("[PluginLoadDiagnostic] 82 editor refresh stopped | no plugin instance"))
            << afterSelect.joinIntoString ("\n");
        EXPECT_FALSE (afterSelect.contains ("[PluginLoadDiagnostic] 83 hasEditor call begin"));
    }

    // Still sounding with the faulted tab on screen.
    reader.peak = 0.0f;
    const auto stillHeard = waitUntil ([&] { return reader.peak.load() > 0.01f; }, 2000);
    ASSERT_TRUE (reader.listening());
    EXPECT_TRUE (stillHeard) << silence();
    EXPECT_TRUE (midi.send ({ 0x80, 60, 0 }));

    ASSERT_TRUE (saveAs (rig, afterFault));
    {
        const auto saved = readPreset (afterFault);
        const auto loaded = readPreset (crashing);
        ASSERT_EQ (saved.tabs.size(), 3);
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_TRUE (saved.tabs[i].hasPlugin);
            EXPECT_EQ (saved.tabs[i].identity.pluginName, i == 0 ? "SviTestSynth" : "SviTestEffect");
            EXPECT_EQ (saved.tabs[i].identity.pluginPath, loaded.tabs[i].identity.pluginPath);
            EXPECT_EQ (saved.tabs[i].type, loaded.tabs[i].type);
        }
        const auto state = fixtureState (saved.tabs[1].identity.pluginState);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("mode"), "Segfault");
        EXPECT_NEAR (state->getDoubleAttribute ("gain"), 0.75, 1.0e-6);
    }

    EXPECT_TRUE (rig.isRunning());
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));
}
