// The standalone program after runs that did not end normally: a session
// with a plug-in that ends the process from its audio, started again and
// again on the dummy JACK server.

#include "FixtureState.h"
#include "ProgramScenario.h"
#include "engine/PresetFile.h"
#include "widgets/ButtonStyling.h"

using namespace ProgramScenario;

namespace
{
    const juce::String noticeTitle = "Last Run Ended Abnormally";
    constexpr int exitInAudioStatus = 88; // the fixture's own, see SviTestEffect

    // The stored session with the tab's plug-in state changed by the edit,
    // as the plug-in's own settings; the same session written as the preset
    // it is the session of.
    ::testing::AssertionResult storeSessionWith (ProgramRig& rig, int tab, const std::function<void (juce::XmlElement&)>& edit,
                                                 const juce::File& preset)
    {
        const auto settingsFile = rig.folder().getChildFile ("Settings").getChildFile ("settings.xml");
        auto settings = juce::parseXML (settingsFile);
        auto properties = settings != nullptr ? juce::parseXML (settings->getStringAttribute ("audioDeviceState")) : nullptr;
        if (properties == nullptr)
            return ::testing::AssertionFailure() << "no stored session in " << settingsFile.loadFileAsString();

        for (auto* value : properties->getChildWithTagNameIterator ("VALUE"))
        {
            if (value->getStringAttribute ("name") != "filterState")
                continue;

            juce::MemoryBlock chunk;
            StateChunkContents contents;
            SessionState session;
            if (! chunk.fromBase64Encoding (value->getStringAttribute ("val"))
                || ! StateChunk::read (chunk.getData(), chunk.getSize(), contents)
                || ! StateChunk::decodeSession (contents.sessionDataXmlBase64, session) || session.tabs.size() <= tab)
                return ::testing::AssertionFailure() << "the stored session does not read";

            auto& state = session.tabs.getReference (tab).identity.pluginState;
            state = FixtureState::withFixtureState (state, edit);
            if (state.isEmpty())
                return ::testing::AssertionFailure() << "tab " << tab << " holds no state of our fixture";

            if (! preset.getParentDirectory().createDirectory() || ! PresetFile::writePresetFile (session, preset))
                return ::testing::AssertionFailure() << "no preset written";

            contents.sessionDataXmlBase64 = StateChunk::encodeSession (session);
            contents.currentPresetFile = "Presets/" + preset.getFileName();
            contents.sessionName = preset.getFileNameWithoutExtension();
            chunk.reset();
            StateChunk::write (contents, chunk);
            value->setAttribute ("val", chunk.toBase64Encoding());
            settings->setAttribute ("audioDeviceState", properties->toString());
            return settings->writeTo (settingsFile) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not stored";
        }

        return ::testing::AssertionFailure() << "no filterState stored";
    }

    juce::StringArray savedBypass (const ProgramRig& rig)
    {
        juce::StringArray flags;

        for (const auto& tab : savedSession (rig).tabs)
            flags.add (tab.hasPlugin ? tab.identity.pluginName + (tab.bypassed ? " bypassed" : " playing") : "(empty)");

        return flags;
    }

    int countLinesWith (const juce::StringArray& lines, const juce::String& text)
    {
        int count = 0;
        for (const auto& line : lines)
            count += line.contains (text) ? 1 : 0;
        return count;
    }

    // File > Quit, the menu's last item: thirteen items and five separators
    // above it.
    bool quitFromFileMenu (ProgramRig& rig)
    {
        const auto window = mainWindowOnScreen();
        return Retries::until ("File > Quit", "the program ended", 3, [&] { return ! rig.isRunning(); }, [&]
        {
            ProgramDisplay::clickMenuItem (window.getPosition() + juce::Point<int> (20, 16),
                                           window.getPosition() + juce::Point<int> (60, 42 + 22 * 13 + 10 * 5));
            waitUntil ([&] { return ! rig.isRunning(); }, 10000);
        });
    }
}

// Our synth and two of our effects, the middle one set to end the process
// from its audio about a second in, saved as the session and as its preset.
// The first start dies. The second comes up with every tab held and a
// notice that says why, and stays up; the Routing view shows the tabs
// bypassed, and a click releases the last one. Quit through File > Quit, it
// stores the tabs as they are then. The third comes up as that quit left
// it, says nothing and stays up. No start writes the preset.
TEST (AbnormalEndOnScreen, APluginThatEndsTheProcessFromItsAudioIsHeldAtTheNextStartOnly)
{
    ProgramRig rig (shippedProgram());
    DummyJackServer server (rig.folder());
    PeakReader reader (server.name);
    ASSERT_NE (reader.client, nullptr) << rig.folder().getChildFile ("jackd.txt").loadFileAsString();
    const juce::StringArray jack { "JACK_DEFAULT_SERVER=" + server.name };

    const auto secondEffect = rig.folder().getChildFile ("Plug-ins").getChildFile (effect.getFileName());
    ASSERT_TRUE (secondEffect.getParentDirectory().createDirectory());
    ASSERT_TRUE (effect.copyDirectoryTo (secondEffect));

    rig.start ({ synth.getFullPathName(), effect.getFullPathName(), secondEffect.getFullPathName() }, jack);
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
    ASSERT_EQ (closeAndWait (rig), 0);

    const auto preset = rig.folder().getChildFile ("Presets").getChildFile ("Exits.xml");
    ASSERT_TRUE (storeSessionWith (rig, 1, [] (juce::XmlElement& state) { state.setAttribute ("mode", "Exit In Audio"); }, preset));
    juce::MemoryBlock presetBytes;
    ASSERT_TRUE (preset.loadFileAsData (presetBytes));
    const auto presetUnchanged = [&] { juce::MemoryBlock now; return preset.loadFileAsData (now) && now == presetBytes; };

    // First: the session restored, the effect ends the process.
    rig.start ({}, jack);
    ASSERT_EQ (rig.waitForExit (30000), exitInAudioStatus) << rig.output();
    EXPECT_TRUE (presetUnchanged());

    // Second: held, said, and up.
    rig.start ({}, jack);
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (ProgramDisplay::waitForWindow (noticeTitle, 5000)) << "running=" << rig.isRunning() << "; windows: "
                                                                     << ProgramDisplay::shownWindows() << "\n"
                                                                     << rig.logLines().joinIntoString ("\n");
    ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.output();
    {
        // The notice stands over the window, centred on it.
        const auto notice = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (noticeTitle));
        const auto shown = [&] (const juce::Image& screen)
        {
            return PixelChecks::holdsText (screen, notice.reduced (80, 60), juce::Colours::white) << " (the notice)";
        };
        EXPECT_TRUE (shown (screenshotShowing ("held-session-notice.png", shown)));
    }

    const auto log = rig.logLines();
    EXPECT_EQ (countLinesWith (log, "[Startup] last run ended abnormally | pid="), 1) << log.joinIntoString ("\n");
    EXPECT_EQ (countLinesWith (log, "[Startup] session restored with every tab held | tabs=SviTestSynth, SviTestEffect, SviTestEffect"), 1)
        << log.joinIntoString ("\n");

    // Well past the blocks after which the effect would end the process.
    juce::Thread::sleep (3000);
    ASSERT_TRUE (rig.isRunning()) << "status=" << rig.waitForExit (100) << "\n" << rig.output();

    ProgramDisplay::pressKeys (noticeTitle, { "Return" });
    ASSERT_TRUE (ProgramDisplay::waitForWindow (noticeTitle, 5000, false));
    {
        // The three tabs, the last one selected as it was.
        const juce::StringArray labels { "SviTestSynth", "SviTestEffect", "SviTestEffect" };
        const auto shown = [&] (const juce::Image& screen)
        {
            return allOf ({ showsMainWindow (screen),
                            showsTab (screen, 0, labels, Look::tabFill (Look::synthTab, false)),
                            showsTab (screen, 1, labels, Look::tabFill (Look::effectTab, false)),
                            showsTab (screen, 2, labels, Look::tabFill (Look::effectTab, true)) });
        };
        EXPECT_TRUE (shown (screenshotShowing ("held-session-tabs.png", shown)));
    }

    // The Routing view (the toolbar's first button) shows each held tab
    // bypassed; a click on the last one's bypass releases it. The view's
    // rows are 64 px apart from 231 px down, their bypass button 188 px left
    // of the window's right edge.
    ProgramDisplay::click (mainWindowOnScreen().getPosition() + juce::Point<int> (235, 46));
    ASSERT_TRUE (rig.waitForLogLine ("[Routing] toggleRoutingView new state=true", 5000)) << rig.logLines().joinIntoString ("\n");
    const auto bypassButton = [] (int row)
    {
        const auto w = mainWindowOnScreen();
        return juce::Rectangle<int> (24, 24).withCentre ({ w.getRight() - 188, w.getY() + 231 + 64 * row });
    };
    const auto showsBypass = [&] (const juce::Image& screen, std::initializer_list<bool> bypassed)
    {
        int row = 0;
        for (const auto b : bypassed)
        {
            const auto colour = b ? ButtonStyling::bypassedRedColour() : ButtonStyling::greenColour();
            if (auto seen = PixelChecks::holdsColour (screen, bypassButton (row), colour, 100); ! seen)
                return seen << " (row " << row << ")";
            ++row;
        }
        return ::testing::AssertionSuccess();
    };
    {
        const auto shown = [&] (const juce::Image& screen) { return showsBypass (screen, { true, true, true }); };
        EXPECT_TRUE (shown (screenshotShowing ("held-session-routing.png", shown)));
    }
    // One click: a second would bypass it again. The pointer then leaves
    // the button, which lights up under it.
    ProgramDisplay::click (bypassButton (2).getCentre());
    juce::Thread::sleep (200);
    ProgramDisplay::xdotool ({ "mousemove", "0", "0" });
    {
        const auto shown = [&] (const juce::Image& screen) { return showsBypass (screen, { true, true, false }); };
        EXPECT_TRUE (shown (screenshotShowing ("released-tab-routing.png", shown, 3000)));
    }
    ASSERT_TRUE (quitFromFileMenu (rig));
    EXPECT_EQ (rig.waitForExit (1000), 0);
    const juce::StringArray leftByTheQuit { "SviTestSynth bypassed", "SviTestEffect bypassed", "SviTestEffect playing" };
    EXPECT_EQ (savedBypass (rig), leftByTheQuit);
    EXPECT_TRUE (presetUnchanged());

    // Third: as the quit left it, and nothing to say.
    rig.start ({}, jack);
    ASSERT_TRUE (started (rig));
    ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.output();
    juce::Thread::sleep (3000);
    ASSERT_TRUE (rig.isRunning()) << "status=" << rig.waitForExit (100) << "\n" << rig.output();
    EXPECT_EQ (ProgramDisplay::findWindow (noticeTitle), 0ul);
    EXPECT_EQ (countLinesWith (rig.logLines(), "ended abnormally"), 0) << rig.logLines().joinIntoString ("\n");
    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (savedBypass (rig), leftByTheQuit);
    EXPECT_TRUE (presetUnchanged());
}
