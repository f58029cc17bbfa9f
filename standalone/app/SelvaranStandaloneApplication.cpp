// The standalone program's application object; only the standalone program
// is built from this file.

#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "engine/SettingsReadNotes.h"
#include "engine/SettingsStore.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "platform/XErrorHandlers.h"
#include "standalone/AbnormalEndGuard.h"
#include "standalone/SecondStart.h"
#include "standalone/SelvaranStandaloneWindow.h"
#include "standalone/StandaloneCommandLine.h"
#include "standalone/StandaloneSplash.h"
#include "widgets/UiServices.h"

#include <utility>

#if SVI_HAS_SPLASH_LOGO
 #include "SviAppBinaryData.h"
#endif

#if SVI_TEST_MIDI_INPUT
 #include "standalone/app/TestMessageThreadHold.h"
 #include "standalone/app/TestMidiFifoInput.h"
#endif

namespace
{
class SelvaranStandaloneApplication : public juce::JUCEApplication
{
public:
    SelvaranStandaloneApplication()
    {
        const auto refused = StandaloneCommandLine::restoreProperties (properties, loadSettings().getAudioDeviceState());
        settingsNotReadNotice = takeSettingsNotReadNotice();

        // Logged once the window is there: its view starts the log afresh.
        if (const auto note = SettingsReadNotes::takeReadFromBackupNote(); note.isNotEmpty())
            startupLogLines.add ("[Startup] " + note);

        const juce::String key = BuildNames::audioDeviceStateKey;
        if (refused.text)
            startupLogLines.add ("[Startup] stored " + key + " refused as unsafe XML; starting with no device state");
        for (const auto& name : refused.values)
            startupLogLines.add ("[Startup] stored " + name + " in " + key + " refused as unsafe XML; left out");
    }

    const juce::String getApplicationName() override    { return BuildNames::applicationName; }
    const juce::String getApplicationVersion() override { return "2.5.35"; }

    // The framework's hand-over to a running instance is missing on Linux
    // (its message never arrives and the second start's files are lost):
    // there our own exclusion runs first thing in initialise.
    bool moreThanOneInstanceAllowed() override
    {
       #if JUCE_LINUX || JUCE_BSD
        return true;
       #else
        return false;
       #endif
    }

    void initialise (const juce::String& commandLine) override
    {
       #if JUCE_LINUX || JUCE_BSD
        instance = becomePrimary();

        if (instance == nullptr)
        {
            // Our paths mean nothing in the running instance's working folder.
            const auto line = StandaloneCommandLine::makeAbsoluteCommandLine (getCommandLineParameterArray(),
                                                                              juce::File::getCurrentWorkingDirectory());
            const auto choice = SecondStart::handOver (getApplicationName(), line);

            if (choice == SecondStart::Choice::handedOver || choice == SecondStart::Choice::quit)
            {
                handedOver = true;
                setApplicationReturnValue (0);
                quit();
                return;
            }

            besideUnansweringCopy = choice == SecondStart::Choice::startAnyway;
            if (! besideUnansweringCopy)
                instance = becomePrimary();

            // The lock is held but nobody listens: better a second instance
            // than a start that drops its files.
            if (instance == nullptr)
                instance = SingleInstance::unguarded (besideUnansweringCopy ? "started beside a running instance that did not answer"
                                                                            : "the running instance did not answer");
        }

        // The view empties the log as it opens: the last run's (a crash's
        // account of itself) is kept first, before this run's first line.
        if (loadSettings().getClearDebugLogOnStartup())
            keepPreviousDebugLogOnce();

        // Logged once the window is there: its view starts the log afresh.
        if (instance->getUnguardedReason().isNotEmpty())
            startupLogLines.add ("[Startup] single-instance check off | " + instance->getUnguardedReason());

        installQuitSignals();
       #endif

        abnormalEnd.begin();

        // The framework puts its X error handlers in place as its desktop
        // opens the display; they stay in front of any a plug-in installs.
        juce::Desktop::getInstance();
        XErrorHandlers::pinCurrent();

        debugLog ("[Startup] splash display begin");
        splash.reset();
        splash = std::make_unique<juce::SplashScreen> (getApplicationName(), createSplashImage(), true);
        splash->setAlwaysOnTop (true);
        splash->toFront (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        debugLog ("[Startup] splash display complete");

        const auto files = StandaloneCommandLine::getPluginFilesFromCommandLine (commandLine);
        const auto pluginPaths = StandaloneCommandLine::getPluginPathsFromCommandLine (commandLine);

        // Beside another copy, that copy's session is not restored a second time.
        if (! files.isEmpty() || besideUnansweringCopy)
            properties.removeValue ("filterState");

        abnormalEnd.takeSessionToHold (properties);
        auto holder = std::make_unique<juce::StandalonePluginHolder> (&properties, false, juce::String(), nullptr,
                                                                      juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                      false);
        abnormalEnd.sessionRestored (*holder);
       #if SVI_TEST_MIDI_INPUT
        testMidiInput = TestMidiFifoInput::createFromEnvironment (holder->player.getMidiMessageCollector());
       #endif

        window.reset();
        window = std::make_unique<SelvaranStandaloneWindow> (getApplicationName(), std::move (holder));
        window->mayStoreSession = [this] { return holdsStoredSession(); };
       #if SVI_HAS_SPLASH_LOGO
        window->setIcon (juce::ImageCache::getFromMemory (SviAppBinaryData::icon_png, SviAppBinaryData::icon_pngSize));
       #endif
        window->setVisible (true);
        reportSettingsProblems();
        abnormalEnd.report (window.get());

        // A path that leads nowhere is told once the window is there.
        if (! pluginPaths.isEmpty())
        {
            debugLog ("[ExternalOpen] startup plugin load queued until window is visible");
            juce::MessageManager::callAsync ([this, alive = juce::WeakReference<SelvaranStandaloneApplication> (this), commandLine]
            {
                if (alive == nullptr || window == nullptr)
                    return;

                debugLog ("[ExternalOpen] queued startup plugin load begin | windowShowing="
                          + juce::String (window->isShowing() ? "true" : "false"));
                openPluginFilesFromCommandLine (commandLine, true);
                debugLog ("[ExternalOpen] queued startup plugin load complete");
                queueFinalCentre();
                openHandedOverCommandLines();
            });
        }
        else
        {
            queueFinalCentre();
            openHandedOverCommandLines();
        }

       #if SVI_TEST_MIDI_INPUT
        TestMessageThreadHold::queueFromEnvironment();
       #endif
    }

    void shutdown() override
    {
        // A start that handed its files over leaves the running instance's state alone.
        if (handedOver)
            return;

        splash.reset();

        if (window != nullptr)
        {
            debugLog ("[Shutdown] window hide begin");
            window->setVisible (false);
            debugLog ("[Shutdown] window hide returned");
            window->saveStateForShutdown();

            debugLog ("[Shutdown] window destruction begin");
           #if SVI_TEST_MIDI_INPUT
            testMidiInput.reset();
           #endif
            window.reset();
            debugLog ("[Shutdown] window destruction returned");
        }

        if (! holdsStoredSession())
            debugLog ("[Shutdown] session not stored | another running instance holds it");
        else if (juce::String failure; ! StandaloneCommandLine::storeProperties (properties, &failure) && failure.isNotEmpty())
            debugLog ("[Shutdown] session not saved | reason=" + failure); // the quit goes on: a logout must not wait for a disk

        abnormalEnd.end();
        debugLog ("[Shutdown] complete");
        instance.reset();
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        // A start handed over while this one is still starting waits for the
        // window and for this start's own files, which replace the session.
        if (window == nullptr || ! acceptingHandOvers)
        {
            handedOverCommandLines.add (commandLine);
            return;
        }

        window->setMinimised (false);
        window->setVisible (true);
        window->toFront (true);
        openPluginFilesFromCommandLine (commandLine, false);
    }

    void systemRequestedQuit() override
    {
        auto* modal = juce::ModalComponentManager::getInstance();

        if (modal->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [alive = juce::WeakReference<SelvaranStandaloneApplication> (this)]
            {
                if (alive != nullptr)
                    alive->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    std::unique_ptr<SingleInstance> becomePrimary()
    {
        return SingleInstance::tryBecomePrimary (getApplicationName(), [this] (const juce::String& line)
        {
            anotherInstanceStarted (line);
        });
    }

    // A copy started beside one that did not answer leaves the stored
    // session to that one, until it has ended and the lock is ours.
    bool holdsStoredSession()
    {
        if (besideUnansweringCopy)
            if (auto primary = becomePrimary(); primary != nullptr && primary->getUnguardedReason().isEmpty())
            {
                instance = std::move (primary);
                besideUnansweringCopy = false;
                debugLog ("[Startup] single-instance lock taken | the instance that did not answer has ended");
            }

        return ! besideUnansweringCopy;
    }

   #if JUCE_LINUX || JUCE_BSD
    // A logout, a system shut-down or a service manager ends the program
    // with SIGTERM, a closed terminal with SIGHUP: they and Ctrl+C quit as
    // File > Quit does, so the session and the settings are saved.
    void installQuitSignals()
    {
        const auto installed = QuitSignals::install ([alive = juce::WeakReference<SelvaranStandaloneApplication> (this)]
                                                     (int signalNumber, bool firstRequest)
        {
            const juce::String name (QuitSignals::getSignalName (signalNumber));

            if (! firstRequest)
            {
                debugLog ("[Quit] " + name + " received | ignored, the quit is under way");
                return;
            }

            debugLog ("[Quit] " + name + " received | quit requested");

            if (alive != nullptr)
                alive->systemRequestedQuit();
        });

        if (! installed)
            debugLog ("[Quit] quit signals not handled | no pipe for them");
    }
   #endif

    juce::Image createSplashImage() const
    {
        juce::Image logo;
       #if SVI_HAS_SPLASH_LOGO
        logo = juce::ImageCache::getFromMemory (SviAppBinaryData::splashlogo_png, SviAppBinaryData::splashlogo_pngSize);
       #endif
        return StandaloneSplash::createSplashImage (BuildNames::applicationName, "2.5.35", logo);
    }

    void openPluginFilesFromCommandLine (const juce::String& commandLine, bool isStartup)
    {
        if (window == nullptr)
            return;

        bool first = true;

        for (const auto& plugin : StandaloneCommandLine::getPluginPathsFromCommandLine (commandLine))
        {
            if (window->getPluginHolder() == nullptr || window->getMainView() == nullptr)
                break;

            // One that leads nowhere gets the view's notice and leaves the
            // session and the first file's place alone.
            window->openPluginFile (plugin.path, ! (plugin.found && first && isStartup));
            first = first && ! plugin.found;
        }
    }

    void openHandedOverCommandLines()
    {
        acceptingHandOvers = true;
        const auto lines = std::exchange (handedOverCommandLines, {});

        for (const auto& line : lines)
            anotherInstanceStarted (line);
    }

    void reportSettingsProblems()
    {
        for (const auto& line : std::exchange (startupLogLines, {}))
            debugLog (line);

        if (settingsNotReadNotice.isEmpty())
            return;

        debugLog ("[Startup] " + settingsNotReadNotice);
        UiServices::notices().show ({ juce::MessageBoxIconType::WarningIcon, "Settings Not Read",
                                      std::exchange (settingsNotReadNotice, {}), window.get() });
    }

    void queueFinalCentre()
    {
        debugLog ("[Window] final startup centre queued");
        juce::MessageManager::callAsync ([this, alive = juce::WeakReference<SelvaranStandaloneApplication> (this)]
        {
            if (alive == nullptr || window == nullptr)
                return;

            debugLog ("[Window] final startup centre begin | size=" + juce::String (window->getWidth())
                      + "x" + juce::String (window->getHeight()));
            window->centreWithSize (window->getWidth(), window->getHeight());
            splash.reset();
            debugLog ("[Window] final startup centre complete");
        });
    }

    juce::PropertySet properties { false };   // keys are case-sensitive
    std::unique_ptr<juce::SplashScreen> splash;
    std::unique_ptr<SelvaranStandaloneWindow> window;
    std::unique_ptr<SingleInstance> instance;
    AbnormalEndGuard abnormalEnd { getSettingsFile().getParentDirectory(), BuildNames::applicationName };
   #if SVI_TEST_MIDI_INPUT
    std::unique_ptr<TestMidiFifoInput> testMidiInput;
   #endif
    juce::StringArray startupLogLines;
    juce::String settingsNotReadNotice;
    bool handedOver = false;
    bool besideUnansweringCopy = false;
    bool acceptingHandOvers = false;
    juce::StringArray handedOverCommandLines;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SelvaranStandaloneApplication)
};
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SelvaranStandaloneApplication();
}
