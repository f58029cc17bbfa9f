#include "standalone/SelvaranStandaloneWindow.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "engine/StateChunk.h"
#include "standalone/StandaloneCommandLine.h"
#include "support/RealInput.h"
#include "support/RecordingTestTools.h"
#include "support/StandaloneWindowFixture.h"
#include "ui/MainViewTestAccess.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // The program's own window, with what these tests read of it.
    struct WindowFixture : TestHelpers::StandaloneWindowFixture
    {
        juce::StringArray debugLogLines() const
        {
            juce::StringArray lines;
            lines.addLines (folder.get().getChildFile ("Settings").getChildFile ("debug.log").loadFileAsString());
            return lines;
        }

        // Each item of the main view's menu: its text, or "-" for a separator.
        juce::StringArray menuItems (const juce::String& name)
        {
            auto& view = *window->getMainView();
            const auto names = view.getMenuBarNames();
            auto menu = view.getMenuForIndex (names.indexOf (name), name);

            juce::StringArray items;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                items.add (it.getItem().isSeparator ? "-" : it.getItem().text);
            return items;
        }
    };
}

TEST (StandaloneWindowOnScreen, IsWiredIntoTheProcessorAndTheEditor)
{
    WindowFixture f;
    ASSERT_NE (f.window->getMainView(), nullptr);

    EXPECT_EQ (f.processor().getPlayHead(), &f.window->getPlayHead());
    EXPECT_GE (f.window->getWidth(), SelvaranStandaloneWindow::minimumWidth);
    ASSERT_NE (f.window->getConstrainer(), nullptr);
    const auto minimum = f.window->getMinimumWidth();
    EXPECT_GE (minimum, 530);
    EXPECT_EQ (f.window->getConstrainer()->getMinimumWidth(), minimum);

    // An editor that makes itself narrower (a narrow plug-in selected)
    // does not take the window below its minimum.
    f.window->getContentComponent()->setSize (400, 300);
    EXPECT_EQ (f.window->getWidth(), minimum);

    // There every menu name still shows left of the tempo strip (530 alone
    // put "Help" under it with this machine's font).
    MainViewTestAccess access (*f.window->getMainView());
    auto& bar = access.menuBar();
    int namesWidth = 0;
    const auto names = f.window->getMainView()->getMenuBarNames();
    for (int i = 0; i < names.size(); ++i)
        namesWidth += bar.getLookAndFeel().getMenuBarItemWidth (bar, i, names[i]);
    EXPECT_LE (bar.getX() + namesWidth, f.window->getMenuExtension().getToolbarComponent()->getX());

    f.window->getContentComponent()->setSize (700, 300);
    EXPECT_EQ (f.window->getWidth(), 700);

    // The tempo sits at the right end of the menu row, at its own size.
    f.window->getMainView()->setSize (900, 600);
    auto* tempo = f.window->getMenuExtension().getToolbarComponent();
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (tempo->getParentComponent(), f.window->getMainView());
    EXPECT_EQ (tempo->getWidth(), 252);
    EXPECT_EQ (tempo->getHeight(), 32);
    EXPECT_EQ (tempo->getRight(), 900);
    EXPECT_LE (tempo->getY(), access.menuBar().getY());
    EXPECT_LE (tempo->getBottom(), access.toolbar().getY());
}

TEST (StandaloneWindowOnScreen, MenusHoldTheStandalonesItems)
{
    WindowFixture f;
    ASSERT_NE (f.window->getMainView(), nullptr);

    const auto file = f.menuItems ("File");
    ASSERT_GE (file.size(), 2);
    EXPECT_EQ (file[file.size() - 2], "-");
    EXPECT_EQ (file[file.size() - 1], "Quit");

    const auto midi = f.menuItems ("MIDI");
    ASSERT_GE (midi.size(), 2);
    EXPECT_EQ (midi[0], "MIDI Settings...");
    EXPECT_EQ (midi[1], "-");

    EXPECT_TRUE (f.menuItems ("Options").contains ("Audio Settings"));
    EXPECT_FALSE (f.menuItems ("Help").contains ("Quit"));

    // Other names, in any case, get nothing.
    juce::PopupMenu other;
    f.window->getMenuExtension().addMenuItems ("file", other);
    EXPECT_EQ (other.getNumItems(), 0);

    auto& extension = f.window->getMenuExtension();
    EXPECT_TRUE (extension.handleMenuItem (StandaloneMenuExtension::quitId));
    EXPECT_EQ (f.quitRequests, 1);
    f.window->closeButtonPressed();
    EXPECT_EQ (f.quitRequests, 2);
    EXPECT_TRUE (f.window->isOnDesktop());
    EXPECT_FALSE (extension.handleMenuItem (10004));
}

TEST (StandaloneWindowOnScreen, TempoGoesThroughThePlayHead)
{
    WindowFixture f;
    auto& extension = f.window->getMenuExtension();

    extension.setTempoBpm (97.5);
    EXPECT_DOUBLE_EQ (extension.getTempoBpm(), 97.5);
    EXPECT_DOUBLE_EQ (f.window->getPlayHead().getBpm(), 97.5);

    extension.setTempoBpm (1000.0);
    EXPECT_DOUBLE_EQ (extension.getTempoBpm(), StandalonePlayHead::maximumTempo);
}

TEST (StandaloneWindowOnScreen, SavesItsStateForShutdownInTracedSteps)
{
    WindowFixture f;
    clearDebugLog();
    f.properties.removeValue ("filterState");

    f.window->saveStateForShutdown();

    EXPECT_TRUE (f.properties.containsKey ("filterState"));
    EXPECT_TRUE (f.properties.containsKey ("shouldMuteInput"));

    const char* expected[] { "[Shutdown] audio stop begin", "[Shutdown] audio stop returned",
                             "[Shutdown] hosted plugin state save begin", "[Shutdown] hosted plugin state save returned",
                             "[Shutdown] audio device state save begin", "[Shutdown] audio device state save returned" };
    juce::StringArray found;
    for (const auto& line : f.debugLogLines())
        if (line.contains ("[Shutdown]"))
            found.add (line.fromFirstOccurrenceOf ("| ", false, false));

    EXPECT_EQ (found, juce::StringArray (expected, 6));
}

// At quitting the enabled inputs are stored as they are now: one that was
// enabled but is unplugged is no longer listed, so it does not come back on
// by itself when it is plugged in later.
TEST (StandaloneWindowOnScreen, AnUnpluggedInputIsNoLongerEnabledAfterQuitting)
{
    WindowFixture f;
    loadSettings().setEnabledMidiDevices ({ "svi-unplugged-input" });

    f.window->saveStateForShutdown();

    EXPECT_FALSE (loadSettings().getEnabledMidiDevices().contains ("svi-unplugged-input"));
}

TEST (StandaloneWindowOnScreen, StoresTheMetronomeModeWhenItGoes)
{
    WindowFixture f;
    loadSettings().setMetronomeMode (StandalonePlayHeadTracker::metronomeOff);
    f.window->getTracker().metronomeMode = StandalonePlayHeadTracker::metronomeRecordOnly;

    f.window.reset();

    EXPECT_EQ (loadSettings().getMetronomeMode(), (int) StandalonePlayHeadTracker::metronomeRecordOnly);
}

TEST (StandaloneWindowOnScreen, OpenPluginFileGivesTheMainViewsResultAndRestartsTheAudio)
{
    WindowFixture f;
    auto* holder = f.window->getPluginHolder();
    MainViewTestAccess access (*f.window->getMainView());
    const auto tabsBefore = access.tabBar().getTabButtons().size();

    EXPECT_FALSE (f.window->openPluginFile ("/nonexistent/Nothing.vst3", true));
    EXPECT_EQ (holder->player.getCurrentProcessor(), holder->processor.get());

    EXPECT_TRUE (f.window->openPluginFile ("/usr/lib/vst3/ZamComp.vst3", true));
    EXPECT_EQ (holder->player.getCurrentProcessor(), holder->processor.get());
    EXPECT_EQ (access.tabBar().getTabButtons().size(), tabsBefore + 1);
}

// What the running program stores every few seconds: the session with its
// unsaved flag and the device state, in the settings, while the audio plays
// on. The capture does not wait for the callback lock, which the audio pass
// holds for every block: a muted VST3 effect is handed its pending
// parameter changes (under that lock) only at the shut-down.
TEST (StandaloneWindowOnScreen, StoresTheRunningSessionWithoutStoppingOrWaitingForTheAudio)
{
    SVI_REQUIRE_PLUGINS ("/usr/lib/vst3/ZamComp.vst3");
    WindowFixture f;
    auto* holder = f.window->getPluginHolder();
    auto& processor = f.processor();
    auto& core = processor.getPluginCore();
    ASSERT_TRUE (f.window->openPluginFile ("/usr/lib/vst3/ZamComp.vst3", false));
    processor.prepareToPlay (48000.0, 256);
    core.setTabBypassed (0, true);
    ASSERT_TRUE (core.isSessionModified());

    std::atomic<bool> locked { false }, release { false };
    std::thread audio ([&]
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        locked = true;
        for (int i = 0; i < 300 && ! release.load(); ++i)
            juce::Thread::sleep (10);
    });
    while (! locked.load())
        std::this_thread::yield();

    const auto started = juce::Time::getMillisecondCounter();
    const auto stored = f.window->storeRunningSession();
    const auto took = juce::Time::getMillisecondCounter() - started;
    release = true;
    audio.join();

    EXPECT_TRUE (stored);
    EXPECT_LT (took, 1000u) << "the capture waited for the callback lock";
    EXPECT_EQ (holder->player.getCurrentProcessor(), holder->processor.get());
    EXPECT_FALSE (processor.isSuspended());

    juce::PropertySet saved { false };
    StandaloneCommandLine::restoreProperties (saved, loadSettings().getAudioDeviceState());
    EXPECT_TRUE (saved.getBoolValue ("sessionModified"));
    EXPECT_TRUE (saved.containsKey ("shouldMuteInput"));

    juce::MemoryBlock chunk;
    StateChunkContents contents;
    SessionState session;
    ASSERT_TRUE (chunk.fromBase64Encoding (saved.getValue ("filterState")));
    ASSERT_TRUE (StateChunk::read (chunk.getData(), chunk.getSize(), contents));
    ASSERT_TRUE (StateChunk::decodeSession (contents.sessionDataXmlBase64, session));
    ASSERT_EQ (session.tabs.size(), 1);
    EXPECT_EQ (session.tabs[0].identity.pluginName, "ZamComp");
    EXPECT_TRUE (session.tabs[0].bypassed);
}

// The metronome switched on by a real click in the window's tempo strip
// sounds in what the processor hands the device, through the window's own
// play head and tracker, and never in the recording the strip started.
TEST (StandaloneWindowOnScreen, TheMetronomeButtonPutsTheClickInTheOutputButNotInTheRecording)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    WindowFixture f;
    loadSettings().setRecordingCountInMode (0);
    auto& processor = f.processor();
    auto& strip = f.window->getMenuExtension().getTempoControls();

    // No device runs the processor: the test hands it the device's blocks.
    constexpr int block = 480;
    f.window->getPluginHolder()->deviceManager.closeAudioDevice();
    processor.prepareToPlay (48000.0, block);

    f.window->setTopLeftPosition (40, 40);
    f.window->setVisible (true);
    f.window->toFront (true);
    ASSERT_TRUE (RealInput::moveOnto (strip.getMetronomeButton())) << "the window takes no pointer input";
    ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "a modal window would take the clicks";

    // The loudest output sample over half a second: a beat falls in it.
    const auto loudestOfHalfASecond = [&processor]
    {
        float loudest = 0.0f;
        juce::AudioBuffer<float> audio (2, block);
        for (int i = 0; i < 50; ++i)
        {
            audio.clear();
            juce::MidiBuffer midi;
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            }
            loudest = juce::jmax (loudest, audio.getMagnitude (0, block), audio.getMagnitude (1, block));
        }
        return loudest;
    };

    ASSERT_EQ (strip.getMetronomeButton().getTooltip(), "Metronome: Off");
    EXPECT_EQ (loudestOfHalfASecond(), 0.0f) << "an empty tab and no metronome are silent";

    RealInput::clickOn (strip.getMetronomeButton(), 1);
    EXPECT_EQ (strip.getMetronomeButton().getTooltip(), "Metronome: On");
    RealInput::clickOn (strip.getRecordButton(), 1);
    ASSERT_TRUE (processor.getAudioRecorder().isAudioRecordingArmed());

    EXPECT_GT (loudestOfHalfASecond(), 0.5f * StandalonePlayHeadTracker::clickLevel);

    RealInput::clickOn (strip.getRecordButton(), 1);
    const auto status = processor.getAudioRecorder().getAudioRecordingStatus();
    ASSERT_FALSE (status.armed);
    const auto wav = TestHelpers::readWav (status.lastCompletedFile);
    ASSERT_TRUE (wav.has_value()) << status.lastCompletedFile.getFullPathName();
    EXPECT_GT (wav->audio.getNumSamples(), 0);
    EXPECT_EQ (wav->audio.getMagnitude (0, wav->audio.getNumSamples()), 0.0f) << "the recording holds no click";

    RealInput::moveTo ({ 5, 5 });
    processor.releaseResources();
}
