// The 32-bit program end to end: started under the i386 emulator (the
// machines here run no 32-bit code natively), it shows its window under its
// own name, writes its own debug log, loads and saves presets in its own
// folder through its window and quits cleanly.

#include "ProgramRig.h"

#include <gtest/gtest.h>

TEST (Program32OnScreen, StartsShowsItsWindowAndQuitsCleanly)
{
    const juce::String appName = "SelvaranInterface32";
    ProgramRig rig ((juce::File (SVI_PROGRAM)));
    rig.setDebugLogName ("debug32.log");

    // Under its own key, a device state the framework's parser never returns
    // from: refused, and the window shows all the same.
    juce::XmlElement damaged ("SelvaranSettings");
    damaged.setAttribute ("audioDeviceState32", "<e><?" "?>x");
    ASSERT_TRUE (rig.folder().getChildFile ("Settings").createDirectory());
    ASSERT_TRUE (rig.folder().getChildFile ("Settings").getChildFile ("settings.xml").replaceWithText (damaged.toString()));

    rig.start ({}, {}, {}, { "qemu-i386", "-L", "/" });
    ASSERT_TRUE (rig.waitForLogLine ("[Window] final startup centre complete", 120000)) << rig.output();
    EXPECT_TRUE (rig.logLines().contains ("[Startup] stored audioDeviceState32 refused as unsafe XML; starting with no device state"));
    ASSERT_TRUE (ProgramDisplay::waitForWindow (appName, 20000));
    juce::Thread::sleep (1000);

    EXPECT_GE (ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)).getWidth(), 530);
    EXPECT_FALSE (rig.folder().getChildFile ("Settings").getChildFile ("debug.log").exists());

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName)));
    EXPECT_EQ (rig.waitForExit (120000), 0);
    EXPECT_EQ (rig.logLines().strings.getLast(), "[Shutdown] complete");

    // Its own key in the settings: the 64-bit program's state stays apart.
    const auto settings = juce::parseXML (rig.folder().getChildFile ("Settings").getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->hasAttribute ("audioDeviceState32"));
    EXPECT_FALSE (settings->hasAttribute ("audioDeviceState"));
}

//==============================================================================
namespace
{
    const juce::String appName32 = "SelvaranInterface32";

    bool logHasLineAfter (const ProgramRig& rig, const juce::String& text, int linesBefore)
    {
        const auto lines = rig.logLines();
        for (int i = linesBefore; i < lines.size(); ++i)
            if (lines[i].contains (text))
                return true;
        return false;
    }

    juce::Rectangle<int> boundsOf (const juce::String& title)
    {
        return ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (title));
    }

    juce::String presetText (const juce::String& name, const juce::String& tabs, const juce::String& macros)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SelvaranPreset name=\"" + name
               + "\" hostTempoBpm=\"120.0\" selectedTabIndex=\"2\">\n" + tabs + macros + "</SelvaranPreset>\n";
    }

    // One line per tab and mapping of a preset document: what the scenario
    // must find again in the saved file.
    juce::StringArray describePreset (const juce::XmlElement& root)
    {
        juce::StringArray lines { "name=" + root.getStringAttribute ("name")
                                  + " selected=" + root.getStringAttribute ("selectedTabIndex") };
        for (auto* tab : root.getChildWithTagNameIterator ("Tab"))
            lines.add ("tab " + tab->getStringAttribute ("tabName") + " " + tab->getStringAttribute ("type")
                       + (tab->hasAttribute ("pluginPath") ? " plugin=" + tab->getStringAttribute ("pluginName")
                                                               + " path=" + tab->getStringAttribute ("pluginPath") : juce::String()));
        if (auto* macros = root.getChildByName ("MacroMappings"))
            for (auto* m : macros->getChildWithTagNameIterator ("Macro"))
                lines.add ("macro " + m->getStringAttribute ("macroIndex") + " " + m->getStringAttribute ("label")
                           + " tab=" + m->getStringAttribute ("tabIndex") + " " + m->getStringAttribute ("parameterName"));
        return lines;
    }

    juce::StringArray presetPaths (const juce::XmlElement& settings, const juce::String& list)
    {
        juce::StringArray paths;
        if (auto* element = settings.getChildByName (list))
            for (auto* preset : element->getChildWithTagNameIterator ("Preset"))
                paths.add (preset->getStringAttribute ("path"));
        return paths;
    }
}

// A preset picked from the toolbar's preset box and saved again under a new
// name, all through the window, by the 32-bit program: there are no 32-bit
// plug-ins here, so its tabs are named empty ones and one whose plug-in is
// missing. The program keeps to its own presets folder and recent list; the
// 64-bit program's, in the same folder, stay as they were.
TEST (Program32OnScreen, LoadsAPresetFromThePresetBoxAndSavesItUnderANewName)
{
    ProgramRig rig ((juce::File (SVI_PROGRAM)));
    rig.setDebugLogName ("debug32.log");

    const auto presets32 = rig.folder().getChildFile ("Presets32");
    const auto night = presets32.getChildFile ("Night Set.xml"), late = presets32.getChildFile ("Late Set.xml");
    const auto day = rig.folder().getChildFile ("Presets").getChildFile ("Day Set.xml");
    const auto gone = rig.folder().getChildFile ("gone").getChildFile ("GoneSynth.so").getFullPathName();

    ASSERT_TRUE (presets32.createDirectory());
    ASSERT_TRUE (day.getParentDirectory().createDirectory());
    ASSERT_TRUE (night.replaceWithText (presetText ("Night Set",
        "<Tab index=\"0\" type=\"Empty\" tabName=\"Drums\"/>\n"
        "<Tab index=\"1\" type=\"Synth\" tabName=\"GoneSynth\" pluginName=\"GoneSynth\" pluginPath=\"" + gone + "\""
        " pluginFormatName=\"VST\" pluginFileOrIdentifier=\"" + gone + "\" isInstrument=\"1\"/>\n"
        "<Tab index=\"2\" type=\"Empty\" tabName=\"Pads &amp; Strings\"/>\n",
        "<MacroMappings>\n"
        "<Macro macroIndex=\"0\" label=\"Cutoff\" tabIndex=\"1\" pluginName=\"GoneSynth\" parameterIndex=\"3\" parameterName=\"Filter\" enabled=\"1\"/>\n"
        "<Macro macroIndex=\"7\" label=\"Space\" tabIndex=\"1\" pluginName=\"GoneSynth\" parameterIndex=\"5\" parameterName=\"Reverb\" enabled=\"1\"/>\n"
        "</MacroMappings>\n")));
    ASSERT_TRUE (day.replaceWithText (presetText ("Day Set", "<Tab index=\"0\" type=\"Empty\" tabName=\"Daylight\"/>\n", {})));

    // Both builds' recent lists in the one settings file: the 32-bit
    // program's box must offer only its own.
    rig.folder().getChildFile ("Settings").createDirectory();
    ASSERT_TRUE (rig.folder().getChildFile ("Settings").getChildFile ("settings.xml").replaceWithText (
        "<SelvaranSettings lastPresetPath=\"Presets/Day Set.xml\">\n"
        "<recentPresets><Preset path=\"Presets/Day Set.xml\"/></recentPresets>\n"
        "<recentPresets32><Preset path=\"Presets32/Night Set.xml\"/></recentPresets32>\n"
        "</SelvaranSettings>\n"));

    rig.start ({}, {}, {}, { "qemu-i386", "-L", "/" });
    ASSERT_TRUE (rig.waitForLogLine ("[Window] final startup centre complete", 120000)) << rig.output();
    ASSERT_TRUE (ProgramDisplay::waitForWindow (appName32, 20000));
    juce::Thread::sleep (1000);

    // The preset box fills the toolbar row's first 220 px (8 px in, 6 px
    // off its right), below the 32 px menu row; its list shows "New Preset",
    // a separator and the recent presets: Down twice reaches the first.
    const auto linesBeforeLoad = rig.logLines().size();
    const auto window = boundsOf (appName32);
    for (int attempt = 0, takenBefore = 0; attempt < 3 && ! logHasLineAfter (rig, "[Preset] handlePresetSelection", linesBeforeLoad);
         ++attempt)
    {
        if (attempt > 0)
            ASSERT_TRUE (Retries::note ("the preset box, Down, Down, Return", "no preset selection logged 3 s after; windows shown: "
                                                                              + ProgramDisplay::shownWindows(), takenBefore));
        takenBefore = Retries::inputTaken();
        ProgramDisplay::click (window.getPosition() + juce::Point<int> (110, 32 + 14));
        // The keys go to the box's list (the framework's "menu" window) once it shows.
        ProgramDisplay::waitForWindow ("menu", 5000);
        juce::Thread::sleep (1500);
        ProgramDisplay::pressKeys (appName32, { "Down", "Down", "Return" });
        waitUntil ([&] { return logHasLineAfter (rig, "[Preset] handlePresetSelection", linesBeforeLoad); }, 3000);
    }

    ASSERT_TRUE (waitUntil ([&] { return logHasLineAfter (rig, "[Preset] deferred preset UI refresh complete | success=true", linesBeforeLoad); }, 30000))
        << rig.logLines().joinIntoString ("\n");
    EXPECT_TRUE (logHasLineAfter (rig, "[Preset] Dropdown preset selected | file=" + night.getFullPathName(), linesBeforeLoad));

    // The missing plug-in brings up the load report; its "Close" is the
    // rightmost 90 px button of the bottom 30 px row inside a 14 px margin.
    ASSERT_TRUE (ProgramDisplay::waitForWindow ("Preset Load Report", 20000)) << rig.logLines().joinIntoString ("\n");
    juce::Thread::sleep (1000);
    const auto report = boundsOf ("Preset Load Report");
    Retries::until ("the report's Close", "closing of the report", 3,
                    [] { return ProgramDisplay::findWindow ("Preset Load Report") == 0; },
                    [&]
                    {
                        ProgramDisplay::click ({ report.getRight() - 14 - 45, report.getBottom() - 14 - 15 });
                        ProgramDisplay::waitForWindow ("Preset Load Report", 5000, false);
                    });
    ASSERT_EQ (ProgramDisplay::findWindow ("Preset Load Report"), 0u);
    juce::Thread::sleep (800);

    // File > "Save Preset As...": the menu opens below the 24 px menu bar
    // centred in the 32 px row; items 22 px, separators 10 px; six items
    // and three separators above it.
    const juce::String chooser = "Save Selvaran preset";
    Retries::until ("File > Save Preset As...", "\"" + chooser + "\" window", 3,
                    [&] { return ProgramDisplay::findWindow (chooser) != 0; },
                    [&]
                    {
                        ProgramDisplay::clickMenuItem (window.getPosition() + juce::Point<int> (20, 16),
                                                       window.getPosition() + juce::Point<int> (60, 42 + 22 * 6 + 10 * 3));
                        ProgramDisplay::waitForWindow (chooser, 5000);
                    });
    ASSERT_NE (ProgramDisplay::findWindow (chooser), 0u);
    juce::Thread::sleep (1000);

    // The browser's file name box is the row above its button row (26 px
    // buttons with 10 px around them); a full path and Return take the
    // folder and name, Return again saves.
    const auto linesBeforeSave = rig.logLines().size();
    const auto dialog = boundsOf (chooser);
    ProgramDisplay::click ({ dialog.getCentreX(), dialog.getBottom() - 46 - 4 - 11 });
    juce::Thread::sleep (300);
    ProgramDisplay::pressKeys (chooser, { "ctrl+a" });
    ProgramDisplay::xdotool ({ "type", "--delay", "20", late.getFullPathName() });
    juce::Thread::sleep (500);
    ProgramDisplay::pressKeys (chooser, { "Return" });
    juce::Thread::sleep (1000);
    if (ProgramDisplay::findWindow (chooser) != 0)
        ProgramDisplay::pressKeys (chooser, { "Return" });

    ASSERT_TRUE (waitUntil ([&] { return logHasLineAfter (rig, "[Preset] savePresetAs completed | success=true", linesBeforeSave); }, 20000))
        << rig.logLines().joinIntoString ("\n");
    juce::Thread::sleep (800);

    // The saved file: the loaded session under its new name, the missing
    // plug-in's identity and the macro names kept.
    const auto expected = juce::StringArray {
        "name=Late Set selected=2",
        "tab Drums Empty",
        "tab GoneSynth Synth plugin=GoneSynth path=" + gone,
        "tab Pads & Strings Empty",
        "macro 0 Cutoff tab=1 Filter",
        "macro 7 Space tab=1 Reverb" }.joinIntoString ("\n");
    const auto saved = juce::parseXML (late);
    ASSERT_NE (saved, nullptr) << late.getFullPathName();
    EXPECT_EQ (saved->getTagName(), "SelvaranPreset");
    EXPECT_EQ (describePreset (*saved).joinIntoString ("\n"), expected);

    EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (appName32)));
    EXPECT_EQ (rig.waitForExit (120000), 0);

    juce::StringArray trace;
    for (const auto& line : rig.logLines())
        if (line.startsWith ("[Shutdown] "))
            trace.add (line);
    EXPECT_EQ (trace, juce::StringArray (shutdownTrace, 11));

    // Its own keys: the new preset heads its recent list, the 64-bit
    // program's list and last path are untouched.
    const auto settings = juce::parseXML (rig.folder().getChildFile ("Settings").getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (presetPaths (*settings, "recentPresets32"), (juce::StringArray { "Presets32/Late Set.xml", "Presets32/Night Set.xml" }));
    EXPECT_EQ (settings->getStringAttribute ("lastPresetPath32"), "Presets32/Late Set.xml");
    EXPECT_EQ (presetPaths (*settings, "recentPresets"), juce::StringArray { "Presets/Day Set.xml" });
    EXPECT_EQ (settings->getStringAttribute ("lastPresetPath"), "Presets/Day Set.xml");
    EXPECT_TRUE (settings->hasAttribute ("audioDeviceState32"));
    EXPECT_FALSE (settings->hasAttribute ("audioDeviceState"));
    EXPECT_TRUE (day.existsAsFile());
}
