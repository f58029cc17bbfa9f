// The program's JACK server goes away under it, killed and then stopped
// cleanly, and comes back with the same name: the program says so in its
// status bar and its log, looks for the server without filling the
// terminal, and plays on the new server once it is there.

#include "ProgramScenario.h"

using namespace ProgramScenario;

namespace
{
    bool waitForLines (const ProgramRig& rig, const juce::String& text, int count, int milliseconds)
    {
        return waitUntil ([&] { return rig.countLogLines (text) >= count; }, milliseconds);
    }

    // The status bar left of the meters as the main view draws it with that
    // text (the same fonts draw it here).
    ::testing::AssertionResult showsStatus (const juce::Image& screen, const juce::String& text)
    {
        const auto w = mainWindowOnScreen();
        const juce::Rectangle<int> area (w.getX(), w.getBottom() - Look::statusRowHeight, w.getWidth() - Look::metersWidth,
                                         Look::statusRowHeight);
        if (area.isEmpty())
            return ::testing::AssertionFailure() << "no main window";

        juce::Image expected (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g (expected);
            g.fillAll (Look::statusRow);
            g.setColour (Look::statusText);
            g.setFont (juce::Font (14.0f));
            g.drawText ("SelvaranInterface VST3  |  " + text, 8, 0, area.getWidth() - 16, area.getHeight(),
                        juce::Justification::centredLeft, true);
        }

        return PixelChecks::same (screen, area, expected, expected.getBounds(), 24, 12) << " (status \"" << text << "\")";
    }

    float peakOfANote (MidiFifo& midi, PeakReader& reader)
    {
        reader.peak = 0.0f;
        midi.send ({ 0x90, 60, 100 });
        waitUntil ([&] { return reader.peak.load() > 0.01f; }, 3000);
        midi.send ({ 0x80, 60, 0 });
        return reader.peak.load();
    }
}

TEST (AudioDeviceOnScreen, AServerThatGoesIsSaidAndTheProgramPlaysOnItWhenItIsBack)
{
    ProgramRig rig (testProgram());
    auto server = std::make_unique<DummyJackServer> (rig.folder());
    const auto fifo = rig.folder().getChildFile ("midi-in");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto environment = juce::StringArray { "JACK_DEFAULT_SERVER=" + server->name, "SVI_TEST_MIDI_FIFO=" + fifo.getFullPathName() };

    // The device the user chose last time: the server's system ports.
    juce::PropertySet lastSession;
    lastSession.setValue ("audioSetup", juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                                        "audioInputDeviceName=\"system\"/>").get());
    juce::XmlElement settings ("SelvaranSettings");
    settings.setAttribute ("audioDeviceState", lastSession.createXml ("PROPERTIES")->toString());
    rig.folder().getChildFile ("Settings").createDirectory();
    ASSERT_TRUE (settings.writeTo (rig.folder().getChildFile ("Settings/settings.xml")));

    {
        PeakReader reader (server->name);
        ASSERT_NE (reader.client, nullptr) << rig.folder().getChildFile ("jackd.txt").loadFileAsString();
        rig.start ({ synth.getFullPathName() }, environment);
        ASSERT_TRUE (started (rig));
        ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
        ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.output();
    }

    MidiFifo midi (fifo);
    ASSERT_GE (midi.fd, 0);

    const juce::String stopped = "Audio device stopped: JACK system", reopened = "Audio device reopened: JACK system";
    int outage = 0;

    for (const auto& [how, signalNumber] : { std::pair { "killed", SIGKILL }, std::pair { "stopped", SIGTERM } })
    {
        SCOPED_TRACE (how);
        ++outage;
        const auto printedBefore = rig.output().length();

        kill (server->pid, signalNumber);
        waitpid (server->pid, nullptr, 0);
        server->pid = 0;

        ASSERT_TRUE (waitForLines (rig, "[AudioDevice] " + stopped, outage, 5000)) << rig.logLines().joinIntoString ("\n");
        {
            const auto shown = [&] (const juce::Image& screen) { return showsStatus (screen, stopped); };
            EXPECT_TRUE (shown (screenshotShowing ("audio-device-stopped-" + juce::String (how) + ".png", shown, 7000)));
        }

        // Two tries without a server: the terminal stays as it was.
        juce::Thread::sleep (2 * 3000 + 500);
        const auto printed = rig.output().substring (printedBefore);
        EXPECT_FALSE (printed.contains ("Cannot connect to server")) << printed;
        EXPECT_TRUE (rig.isRunning());

        // The same name again: the program's ports are on it within 10 s.
        server = std::make_unique<DummyJackServer> (rig.folder());
        const auto serverStarted = juce::Time::getMillisecondCounter();
        PeakReader reader (server->name);
        ASSERT_NE (reader.client, nullptr) << rig.folder().getChildFile ("jackd.txt").loadFileAsString();
        ASSERT_TRUE (reader.connectFrom (appName + ":out_1", 10000)) << rig.logLines().joinIntoString ("\n");
        EXPECT_LT (juce::Time::getMillisecondCounter() - serverStarted, 10000u);

        ASSERT_TRUE (waitForLines (rig, "[AudioDevice] " + reopened, outage, 2000)) << rig.logLines().joinIntoString ("\n");
        {
            const auto shown = [&] (const juce::Image& screen) { return showsStatus (screen, reopened); };
            EXPECT_TRUE (shown (screenshotShowing ("audio-device-reopened-" + juce::String (how) + ".png", shown, 3000)));
        }

        const auto peak = peakOfANote (midi, reader);
        ASSERT_TRUE (reader.listening());
        EXPECT_GT (peak, 0.01f) << "no sound from the synth on the new server";
    }

    EXPECT_EQ (closeAndWait (rig), 0);
    EXPECT_EQ (shutdownLinesIn (rig.logLines()), juce::StringArray (shutdownTrace, 11));

    // The device stored for the next start is the one chosen, not changed by
    // the reopening.
    juce::PropertySet saved;
    readSavedProperties (rig, saved);
    const auto setup = saved.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "system");
}
