#pragma once

// The steps the program's end-to-end scenarios share: starting and closing
// the program, the JACK dummy server and a client reading its outputs, the
// test MIDI input, the saved session.

#include "JackRig.h"
#include "ProgramRig.h"
#include "engine/SessionState.h"
#include "engine/StateChunk.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <tuple>
#include <csignal>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProgramScenario
{
    inline const juce::String appName = "SelvaranInterface";
    inline const juce::File synth (SVI_TEST_SYNTH_VST3), effect (SVI_TEST_EFFECT_VST3);

    // The trace's lines in the order the log has them (other lines between
    // them are allowed).
    inline juce::StringArray shutdownLinesIn (const juce::StringArray& log)
    {
        juce::StringArray found;
        for (const auto& line : log)
            if (line.startsWith ("[Shutdown] "))
                found.add (line);
        return found;
    }

    // The session in the saved state chunk; empty when there is none.
    inline SessionState savedSession (const ProgramRig& rig)
    {
        const auto chunk = rig.savedFilterState();
        StateChunkContents contents;
        SessionState session;
        if (StateChunk::read (chunk.getData(), chunk.getSize(), contents))
            StateChunk::decodeSession (contents.sessionDataXmlBase64, session);
        return session;
    }

    // The tab names of the session in the saved state chunk.
    inline juce::StringArray savedTabs (const ProgramRig& rig)
    {
        juce::StringArray names;
        for (const auto& tab : savedSession (rig).tabs)
            names.add (tab.hasPlugin ? tab.identity.pluginName : "(empty)");
        return names;
    }

    // The stored audioDeviceState as the property set it was made from.
    inline void readSavedProperties (const ProgramRig& rig, juce::PropertySet& saved)
    {
        if (auto stored = juce::parseXML (rig.folder().getChildFile ("Settings/settings.xml")))
            if (auto properties = juce::parseXML (stored->getStringAttribute ("audioDeviceState")))
                saved.restoreFromXml (*properties);
    }

    inline ::testing::AssertionResult started (ProgramRig& rig)
    {
        if (! rig.waitForLogLine ("[Window] final startup centre complete", 20000))
            return ::testing::AssertionFailure() << "no final centring; running=" << rig.isRunning() << "\n" << rig.output();

        if (! ProgramDisplay::waitForWindow (appName, 5000))
            return ::testing::AssertionFailure() << "no window; running=" << rig.isRunning() << "\n" << rig.output();

        return ::testing::AssertionSuccess();
    }

    // Closes the main window as a window manager would; the exit status.
    inline int closeAndWait (ProgramRig& rig, const juce::String& title = appName)
    {
        EXPECT_TRUE (ProgramDisplay::sendCloseRequest (ProgramDisplay::findWindow (title)));
        return rig.waitForExit (30000);
    }

    // A picture of the whole screen to check (kept under the name when the
    // run keeps its artifacts or the test has failed); an empty one, and a
    // failure, when there is none.
    inline juce::Image screenshot (const juce::String& name)
    {
        juce::Image screen;
        const auto captured = Rendering::captureScreen (screen);
        EXPECT_TRUE (captured.wasOk()) << captured.getErrorMessage();
        Rendering::keepPicture (screen, name);
        return screen;
    }

    // Pictures of the screen until the check holds on one (the window
    // repaints on its timer), for at most the time given; the last one,
    // kept as screenshot keeps it.
    inline juce::Image screenshotShowing (const juce::String& name,
                                          const std::function<::testing::AssertionResult (const juce::Image&)>& check,
                                          int milliseconds = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        juce::Image screen;
        int taken = 0;

        for (;;)
        {
            ++taken;
            if (Rendering::captureScreen (screen).failed() || check (screen) || juce::Time::getMillisecondCounter() > end)
                break;
            juce::Thread::sleep (100);
        }

        if (taken > 1)
            std::cout << "[picture] " << name << ": " << taken << " pictures until it showed" << std::endl;

        EXPECT_TRUE (screen.isValid()) << "no picture of the screen";
        Rendering::keepPicture (screen, name);
        return screen;
    }

    // The first check that fails, or success: for a picture that must show
    // several things at once.
    inline ::testing::AssertionResult allOf (std::initializer_list<::testing::AssertionResult> checks)
    {
        for (const auto& check : checks)
            if (! check)
                return check;

        return ::testing::AssertionSuccess();
    }

    inline juce::Rectangle<int> mainWindowOnScreen() { return ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName)); }

    // The main view's look in the program's window: a 32 px menu row (the
    // tempo strip sets its height), the 28 px toolbar row (the preset box in
    // its left 220 px, the map box in its right 158), the tab strip 8 px
    // below it from 16 px in, and the 24 px status bar with its text left of
    // the 150 px meters.
    namespace Look
    {
        const juce::Colour menuRow { 0xff1e2430 }, toolbarButton { 0xff263238 }, statusRow { 0xff0f3460 },
                           statusText { 0xffd3d3d3 }, tabText { 0xffffffff };
        constexpr int menuRowHeight = 32, toolbarRowHeight = 28, statusRowHeight = 24, metersWidth = 150,
                      tabRowY = 68, tabHeight = 24, contentX = 20, contentY = 106;

        // A tab's fill by its kind; the tabs not selected are darker.
        const juce::Colour synthTab { 0xff3a7bd5 }, effectTab { 0xffe67e22 }, emptyTab { 0xff555555 }, attentionTab { 0xffb3261e };
        inline juce::Colour tabFill (juce::Colour kind, bool selected) { return selected ? kind : kind.darker (0.6f); }
    }

    // The tab's place on the screen, its labels before it laid out as the
    // strip does (8 px a character and 22, within 58..230, 2 px apart).
    inline juce::Rectangle<int> tabOnScreen (int index, const juce::StringArray& labels)
    {
        const auto width = [&] (int i) { return juce::jlimit (58, 230, 8 * labels[i].length() + 22); };
        int x = 16;
        for (int i = 0; i < index; ++i)
            x += width (i) + 2;
        return juce::Rectangle<int> (x, Look::tabRowY, width (index), Look::tabHeight) + mainWindowOnScreen().getPosition();
    }

    // The preset box: 8 px into the toolbar row's left 220 px, inset 2 x 4.
    inline juce::Rectangle<int> presetBoxOnScreen()
    {
        return juce::Rectangle<int> (10, Look::menuRowHeight + 4, 202, 20) + mainWindowOnScreen().getPosition();
    }

    // A part of a picture of the screen, to compare with a later one; empty
    // when the picture does not hold it.
    inline juce::Image clipped (const juce::Image& screen, juce::Rectangle<int> area)
    {
        return screen.isValid() && screen.getBounds().contains (area) ? screen.getClippedImage (area).createCopy() : juce::Image();
    }

    // The program's window drawn on the screen, not covered: its rows in
    // their colours and the status bar's text.
    inline ::testing::AssertionResult showsMainWindow (const juce::Image& screen)
    {
        const auto w = mainWindowOnScreen();
        if (w.isEmpty())
            return ::testing::AssertionFailure() << "no main window";

        const juce::Rectangle<int> menu (w.getX(), w.getY(), w.getWidth(), Look::menuRowHeight),
                                   toolbar (w.getX() + 220, w.getY() + Look::menuRowHeight, w.getWidth() - 220 - 158, Look::toolbarRowHeight),
                                   status (w.getX(), w.getBottom() - Look::statusRowHeight, w.getWidth() - Look::metersWidth,
                                           Look::statusRowHeight);

        // Much of each row is its plain colour (the toolbar's, its buttons'
        // fill); names, icons and boxes stand on it.
        for (const auto& [what, area, colour] : { std::tuple { "menu row", menu, Look::menuRow },
                                                  std::tuple { "toolbar", toolbar, Look::toolbarButton },
                                                  std::tuple { "status bar", status, Look::statusRow } })
            if (auto seen = PixelChecks::holdsColour (screen, area, colour, area.getWidth() * area.getHeight() / 5); ! seen)
                return seen << " (the " << what << ")";

        return PixelChecks::holdsText (screen, status.reduced (8, 4), Look::statusText) << " (the status text)";
    }

    // A tab with its label in white on its fill.
    inline ::testing::AssertionResult showsTab (const juce::Image& screen, int index, const juce::StringArray& labels, juce::Colour fill)
    {
        const auto tab = tabOnScreen (index, labels);
        if (auto text = PixelChecks::holdsText (screen, tab.reduced (8, 4), Look::tabText); ! text)
            return text << " (tab " << index << ")";
        return PixelChecks::holdsColour (screen, tab, fill, tab.getWidth() * 4) << " (tab " << index << ")";
    }

    inline juce::File shippedProgram() { return juce::File (SVI_PROGRAM); }
    inline juce::File testProgram()    { return juce::File (SVI_TEST_PROGRAM); }

    // The test copy of the program on a dummy JACK server of its own, with
    // the test MIDI input and our reader on its first output.
    struct JackScenario
    {
        explicit JackScenario (const juce::File& program = testProgram()) : rig (program) {}

        ProgramRig rig;
        DummyJackServer server { rig.folder() };
        PeakReader reader { server.name };
        juce::File fifo = rig.folder().getChildFile ("midi-in");

        juce::StringArray environment() const
        {
            return { "JACK_DEFAULT_SERVER=" + server.name, "SVI_TEST_MIDI_FIFO=" + fifo.getFullPathName() };
        }

        // Starts it with the plug-ins on its command line; done once they are
        // loaded and the reader hears the program's output.
        ::testing::AssertionResult start (const juce::StringArray& plugins)
        {
            if (! fifo.exists() && mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
                return ::testing::AssertionFailure() << "no FIFO at " << fifo.getFullPathName();

            if (reader.client == nullptr)
                return reader.listening() << "\n" << server.complaints();

            rig.start (plugins, environment());

            if (auto shown = started (rig); ! shown)
                return shown;

            if (! rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000))
                return ::testing::AssertionFailure() << "the plug-ins did not load\n" << rig.output();

            // The program's outputs exist once its device runs.
            if (! reader.connectFrom (appName + ":out_1", 10000))
                return ::testing::AssertionFailure() << "no JACK output\n" << rig.output() << "\n" << server.complaints();

            return ::testing::AssertionSuccess();
        }
    };

    // Options, then its first item, "Audio Settings", clicked in the
    // program's window until the dialog shows (a few tries).
    inline void openAudioSettings()
    {
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));

        Retries::until ("Options > Audio Settings", "\"Audio Settings\" window", 3,
                        [] { return ProgramDisplay::findWindow ("Audio Settings") != 0; },
                        [&]
                        {
                            ProgramDisplay::clickMenuItem (window.getPosition() + juce::Point<int> (223, 16),
                                                           window.getPosition() + juce::Point<int> (240, 42));
                            ProgramDisplay::waitForWindow ("Audio Settings", 2000);
                        });
    }

    // A File menu item, by its place, clicked until one of the windows it
    // may bring up shows (a few tries); true when one did. The menu opens
    // below the 24 px menu bar centred in the 32 px row; items are 22 px,
    // separators 10 px.
    inline bool openFromFileMenu (const juce::String& item, int itemsAbove, int separatorsAbove,
                                  const juce::StringArray& titles)
    {
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));
        const auto anyShown = [&]
        {
            for (const auto& title : titles)
                if (ProgramDisplay::findWindow (title) != 0)
                    return true;
            return false;
        };

        return Retries::until ("File > " + item, "\"" + titles.joinIntoString ("\" or \"") + "\" window", 3, anyShown, [&]
        {
            ProgramDisplay::clickMenuItem (window.getPosition() + juce::Point<int> (20, 16),
                                           window.getPosition() + juce::Point<int> (60, 42 + 22 * itemsAbove + 10 * separatorsAbove));
            waitUntil (anyShown, 2000);
        });
    }

    // The settings a recording test starts with, written before the
    // program's first start.
    inline void writeSettings (ProgramRig& rig, const juce::String& attributes)
    {
        const auto folder = rig.folder().getChildFile ("Settings");
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile ("settings.xml").replaceWithText ("<SelvaranSettings " + attributes + "/>\n"));
    }

    inline juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return "(could not start " + command[0] + ")";
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (20000);
        return output;
    }

    // The record button is the strip's rightmost, 2 px from the window's
    // right edge, in the middle of the 32 px menu row.
    inline juce::Point<int> recordButtonOnScreen()
    {
        const auto window = ProgramDisplay::getScreenBounds (ProgramDisplay::findWindow (appName));
        return { window.getRight() - 2 - 15, window.getY() + 16 };
    }

    // Clicks the record button until the recorder has reserved a new file
    // (the arm creates it); the file.
    inline juce::File clickRecordUntilArmed (ProgramRig& rig, const juce::String& pattern)
    {
        const auto folder = rig.folder().getChildFile ("Recordings");

        const auto earlier = folder.findChildFiles (juce::File::findFiles, false, pattern);
        juce::File armed;
        const auto found = [&]
        {
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, pattern))
                if (! earlier.contains (f))
                    armed = f;
            return armed != juce::File();
        };

        Retries::until ("the record button", "new " + pattern + " in " + folder.getFullPathName(), 3, found, [&]
        {
            ProgramDisplay::click (recordButtonOnScreen());
            waitUntil (found, 2000);
        });
        return armed;
    }

    struct MidiFifo
    {
        int fd = -1;
        explicit MidiFifo (const juce::File& fifo) : fd (open (fifo.getFullPathName().toRawUTF8(), O_WRONLY)) {}
        ~MidiFifo() { if (fd >= 0) close (fd); }

        bool send (std::initializer_list<unsigned char> bytes)
        {
            const std::vector<unsigned char> data (bytes);
            return write (fd, data.data(), data.size()) == (ssize_t) data.size();
        }
    };

    // The synth with the test MIDI input on the dummy JACK server, its
    // sound running.
    struct RecordingRig : JackScenario
    {
        ::testing::AssertionResult start (const juce::String& settings)
        {
            writeSettings (rig, settings);

            if (auto running = JackScenario::start ({ synth.getFullPathName() }); ! running)
                return running;

            juce::Thread::sleep (300);
            return ::testing::AssertionSuccess();
        }
    };

    //==============================================================================
    // The next start of a recording rig's program: no plug-ins named, so it
    // restores the session it saved, on the same JACK server and MIDI FIFO;
    // done once its outputs exist.
    inline ::testing::AssertionResult restartWithSavedSession (RecordingRig& r)
    {
        r.rig.start ({}, r.environment());

        if (auto shown = started (r.rig); ! shown)
            return shown;

        if (! r.reader.connectFrom (appName + ":out_1", 10000))
            return ::testing::AssertionFailure() << "no JACK output\n" << r.rig.output() << "\n" << r.server.complaints();

        return ::testing::AssertionSuccess();
    }
}

//==============================================================================
// A recording read back with sox: its rate, its channels and its samples as
// floats, interleaved (sox writes them raw to a file of the caller's).
namespace ProgramScenario
{
    struct SoxRecording
    {
        double rate = 0.0;
        int channels = 0;
        std::vector<float> samples;

        int frames() const { return channels > 0 ? (int) samples.size() / channels : 0; }
        float at (int frame, int channel) const { return samples[(size_t) (frame * channels + channel)]; }
    };

    inline SoxRecording readWithSox (const juce::File& wav, const juce::File& raw)
    {
        SoxRecording recording;
        recording.rate = run ({ "sox", "--i", "-r", wav.getFullPathName() }).trim().getDoubleValue();
        recording.channels = run ({ "sox", "--i", "-c", wav.getFullPathName() }).trim().getIntValue();

        run ({ "sox", wav.getFullPathName(), "-e", "floating-point", "-b", "32", "-t", "raw", raw.getFullPathName() });
        juce::MemoryBlock data;
        if (recording.channels > 0 && raw.loadFileAsData (data))
        {
            recording.samples.resize (data.getSize() / sizeof (float));
            std::memcpy (recording.samples.data(), data.getData(), recording.samples.size() * sizeof (float));
        }

        return recording;
    }
}
