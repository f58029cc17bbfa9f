// The standalone program's application object; only the standalone program
// is built from this file.

#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "engine/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "standalone/SelvaranStandaloneWindow.h"
#include "standalone/StandaloneCommandLine.h"

#if SVI_HAS_SPLASH_LOGO
 #include "SviAppBinaryData.h"
#endif

#if SVI_TEST_MIDI_INPUT
 #include "standalone/app/TestMidiFifoInput.h"
#endif

namespace
{
class SelvaranStandaloneApplication : public juce::JUCEApplication
{
public:
    SelvaranStandaloneApplication()
    {
        StandaloneCommandLine::restoreProperties (properties, loadSettings().getAudioDeviceState());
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
        instance = SingleInstance::tryBecomePrimary (getApplicationName(), [this] (const juce::String& line)
        {
            anotherInstanceStarted (line);
        });

        if (instance == nullptr)
        {
            // Our paths mean nothing in the running instance's working folder.
            const auto line = StandaloneCommandLine::makeAbsoluteCommandLine (getCommandLineParameterArray(),
                                                                              juce::File::getCurrentWorkingDirectory());
            SingleInstance::sendToPrimary (getApplicationName(), line);
            handedOver = true;
            setApplicationReturnValue (0);
            quit();
            return;
        }
       #endif

        debugLog ("[Startup] splash display begin");
        splash.reset();
        splash = std::make_unique<juce::SplashScreen> (getApplicationName(), createSplashImage(), true);
        splash->setAlwaysOnTop (true);
        splash->toFront (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        debugLog ("[Startup] splash display complete");

        const auto files = StandaloneCommandLine::getPluginFilesFromCommandLine (commandLine);

        if (! files.isEmpty())
            properties.removeValue ("filterState");

        auto holder = std::make_unique<juce::StandalonePluginHolder> (&properties, false, juce::String(), nullptr,
                                                                      juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                      false);
       #if SVI_TEST_MIDI_INPUT
        testMidiInput = TestMidiFifoInput::createFromEnvironment (holder->player.getMidiMessageCollector());
       #endif

        window.reset();
        window = std::make_unique<SelvaranStandaloneWindow> (getApplicationName(), std::move (holder));
       #if SVI_HAS_SPLASH_LOGO
        window->setIcon (juce::ImageCache::getFromMemory (SviAppBinaryData::icon_png, SviAppBinaryData::icon_pngSize));
       #endif
        window->setVisible (true);

        if (! files.isEmpty())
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
            });
        }
        else
        {
            queueFinalCentre();
        }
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

        if (const auto text = StandaloneCommandLine::propertiesToText (properties); text.isNotEmpty())
            loadSettings().setAudioDeviceState (text);

        debugLog ("[Shutdown] complete");
        instance.reset();
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        if (window == nullptr)
            return;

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
    juce::Image createSplashImage() const
    {
        juce::Image image (juce::Image::ARGB, 500, 210, true);
        juce::Graphics g (image);

        const auto area = image.getBounds().reduced (8).toFloat();
        g.setColour (juce::Colour (0xff1d2230));
        g.fillRoundedRectangle (area, 12.0f);
        g.setColour (juce::Colour (0xff566072));
        g.drawRoundedRectangle (area, 12.0f, 1.0f);

       #if SVI_HAS_SPLASH_LOGO
        const auto logo = juce::ImageCache::getFromMemory (SviAppBinaryData::splashlogo_png, SviAppBinaryData::splashlogo_pngSize);

        if (logo.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (logo, juce::Rectangle<float> (32.0f, 32.0f, 68.0f, 68.0f), juce::RectanglePlacement::centred);
        }
       #endif

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (27.0f, juce::Font::bold));
        g.drawText (getApplicationNameText(), juce::Rectangle<int> (120, 37, 336, 38), juce::Justification::centredLeft, false);

        g.setColour (juce::Colour (0xffd3d3d3));
        g.setFont (juce::Font (15.0f));
        g.drawText ("Version 2.5.35", juce::Rectangle<int> (121, 75, 335, 24), juce::Justification::centredLeft, false);

        const juce::Rectangle<float> track (38.0f, 117.0f, 424.0f, 3.0f);
        g.setColour (juce::Colour (0xffe67e22));
        g.fillRoundedRectangle (track, 1.5f);
        {
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path shape;
            shape.addRoundedRectangle (track, 1.5f);
            g.reduceClipRegion (shape);
            g.setColour (juce::Colour (0xff3f8ad8));
            g.fillRect (juce::Rectangle<float> (38.0f, 117.0f, 106.0f, 3.0f));
        }

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (16.0f));
        g.drawText ("Loading last session...", juce::Rectangle<int> (38, 137, 424, 28), juce::Justification::centred, false);
        return image;
    }

    static juce::String getApplicationNameText() { return BuildNames::applicationName; }

    void openPluginFilesFromCommandLine (const juce::String& commandLine, bool isStartup)
    {
        if (window == nullptr)
            return;

        bool first = true;

        for (const auto& path : StandaloneCommandLine::getPluginFilesFromCommandLine (commandLine))
        {
            if (window->getPluginHolder() == nullptr || window->getMainView() == nullptr)
                break;

            window->openPluginFile (path, ! (first && isStartup));
            first = false;
        }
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
   #if SVI_TEST_MIDI_INPUT
    std::unique_ptr<TestMidiFifoInput> testMidiInput;
   #endif
    bool handedOver = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SelvaranStandaloneApplication)
};
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SelvaranStandaloneApplication();
}
