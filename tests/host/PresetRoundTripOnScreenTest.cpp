// A session of our real test synth and test effect, with changed parameters,
// saved through the main view, replaced by New Preset and loaded back, with
// the editor in a window on the virtual screen; the end state is kept as a
// screenshot.

#include "fixtures/SviTestEffectModes.h"
#include "support/FakeUiServices.h"
#include "support/HostWindow.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/RealInput.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
    // A copy of what a tab holds, in plain values, so it stays usable after the tab and its
    // plug-in are gone. parameterNames and values run in parallel: entry n of one belongs to entry
    // n of the other.
    struct TabPicture
    {
        juce::String tabName, pluginName;
        juce::StringArray parameterNames;
        juce::Array<float> values;
    };

    // Records the tabs in their order, so two pictures can be compared index by index.
    std::vector<TabPicture> picture (PluginCore& core)
    {
        std::vector<TabPicture> result;

        for (int i = 0; i < core.getNumTabs(); ++i)
        {
            const auto* tab = core.getTab (i);
            TabPicture p;
            p.tabName = tab->tabName;

            // A tab without a plug-in still gets an entry, with an empty plug-in name and no
            // parameters, so the number of entries equals the number of tabs.
            if (tab->instance != nullptr)
            {
                p.pluginName = tab->instance->getName();
                for (auto* parameter : tab->instance->getParameters())
                {
                    // The skip comes before both add calls, which keeps names and values aligned.
                    if (! parameter->isAutomatable())
                        continue;
                    p.parameterNames.add (parameter->getName (64));
                    // This is the normalised value from 0 to 1, the same scale that
                    // setTabParameter writes.
                    p.values.add (parameter->getValue());
                }
            }

            result.push_back (p);
        }

        return result;
    }

    // Sets the first parameter whose name matches exactly and returns. An unknown name is recorded
    // as a non-fatal failure, so the test goes on and reports what follows as well.
    void setTabParameter (juce::AudioPluginInstance& instance, const juce::String& name, float value)
    {
        for (auto* parameter : instance.getParameters())
        {
            if (parameter->getName (64) == name)
            {
                parameter->setValueNotifyingHost (value);
                return;
            }
        }

        ADD_FAILURE() << "no parameter " << name << " in " << instance.getName();
    }

    // Lets the message loop run for the given time. Work that the view has queued happens during
    // this call, not before it, so the test pumps before it checks the outcome.
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

TEST (PresetRoundTripOnScreen, SynthAndEffectSavedReplacedAndLoadedBack)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs the virtual display";

    TestHelpers::ScopedModuleFolder folder;
    TestHelpers::ScopedFakeUiServices services;
    SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
    auto& core = processor.getPluginCore();
    processor.prepareToPlay (48000.0, 512);

    // Held by pointer so that the test decides when the editor dies: after the window that shows
    // it, and before the processor it was built on.
    auto editor = std::make_unique<SelvaranPluginEditor> (processor, nullptr);
    auto& view = editor->getMainView();
    MainViewTestAccess access (view);

    {
        // The inner block ends the window's life before the editor is destroyed below.
        TestHelpers::HostWindow window (*editor);
        RealInput::settle (200);

        // The session's own tab takes the synth; a second tab the effect.
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_SYNTH_VST3));
        {
            // The engine lock covers the adding of the tab and is released again before the
            // plug-in is loaded.
            const TestHelpers::ScopedEngineLock lock (core);
            core.addTab ("Effect");
        }
        // Loads into whichever tab is selected, so the new tab has to be the selected one by now;
        // the parameter calls below look for the effect in tab 1.
        ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));
        ASSERT_EQ (core.getNumTabs(), 2);

        setTabParameter (*core.getTab (0)->instance, "Level", 0.3f);
        setTabParameter (*core.getTab (1)->instance, "Gain", 0.65f);
        // Parameters take values from 0 to 1, so the mode is converted to its place on that scale
        // first.
        setTabParameter (*core.getTab (1)->instance, "Mode", SviTestEffectModes::normalisedValue (SviTestEffectModes::Mode::echoMidi));
        core.selectTab (0);
        pump (100);
        view.refreshFromCore();
        // The session must count as modified here, or the check for an unmodified session after
        // loading would prove nothing.
        ASSERT_TRUE (core.isSessionModified());

        // Taken before saving, while the changed values are live, as the reference for the loaded
        // session.
        const auto saved = picture (core);
        // The labels are copied as text, because the buttons may not outlive the change of
        // session.
        juce::StringArray savedLabels;
        for (auto* tab : access.tabBar().getTabButtons())
            savedLabels.add (tab->getButtonText());
        // The second tab was added as "Effect", yet its button shows the name of the plug-in
        // loaded into it.
        EXPECT_EQ (savedLabels, (juce::StringArray { "SviTestSynth", "SviTestEffect" }));
        const auto file = getPresetsFolder().getChildFile ("Round Trip.xml");

        // The answer for the file chooser has to be in place before the view asks for a file.
        services.chooser.results = { { file } };
        view.savePresetAs();
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_EQ (core.getPresetFile(), file);

        // New Preset: the view asks first (nothing to ask now), then queues.
        ASSERT_TRUE (view.promptToSaveIfNeeded());
        view.queueNewPreset();
        // New Preset was merely queued, so nothing can be expected of it until the loop has run.
        pump (400);
        // One empty tab is left. What the later picture shows must therefore come from the file
        // and not from the old session.
        ASSERT_EQ (core.getNumTabs(), 1);
        ASSERT_EQ (core.getSelectedInstance(), nullptr);
        ASSERT_EQ (access.presetComboBox().getText(), "Untitled");

        services.chooser.results = { { file } };
        view.loadPresetFromFile();
        pump (400);

        // One request from saving and one from loading. The count is asserted because back() needs
        // a non-empty list.
        ASSERT_EQ (services.chooser.requests.size(), 2u);
        EXPECT_EQ (services.chooser.requests.back().title, "Load Selvaran preset");
        EXPECT_EQ (services.chooser.requests.back().initialLocation, getPresetsFolder());

        const auto loaded = picture (core);
        // Fatal on a mismatch, since the loop indexes both pictures with the same i; the value
        // counts inside are asserted for the same reason.
        ASSERT_EQ (loaded.size(), saved.size());
        for (size_t i = 0; i < saved.size(); ++i)
        {
            SCOPED_TRACE ("tab " + juce::String ((int) i));
            EXPECT_EQ (loaded[i].tabName, saved[i].tabName);
            EXPECT_EQ (loaded[i].pluginName, saved[i].pluginName);
            EXPECT_EQ (loaded[i].parameterNames, saved[i].parameterNames);
            ASSERT_EQ (loaded[i].values.size(), saved[i].values.size());
            for (int p = 0; p < saved[i].values.size(); ++p)
                EXPECT_NEAR (loaded[i].values[p], saved[i].values[p], 1.0e-6f) << saved[i].parameterNames[p];
        }
        // Two pictures with empty names would also compare equal, so the names are pinned to the
        // expected plug-ins here.
        EXPECT_EQ (saved[0].pluginName, "SviTestSynth");
        EXPECT_EQ (saved[1].pluginName, "SviTestEffect");

        EXPECT_EQ (core.getPresetFile(), file);
        EXPECT_FALSE (core.isSessionModified());
        EXPECT_EQ (core.getStatusText(), "Preset loaded");
        EXPECT_EQ (access.presetComboBox().getText(), "Round Trip");
        // The two lines below index the buttons directly and need both to exist.
        ASSERT_EQ (access.tabBar().getTabButtons().size(), 2);
        EXPECT_EQ (access.tabBar().getTabButtons()[0]->getButtonText(), savedLabels[0]);
        EXPECT_EQ (access.tabBar().getTabButtons()[1]->getButtonText(), savedLabels[1]);

        // On the screen: the preset's name in its box and both tabs, as the
        // view draws them.
        RealInput::settle (300);
        juce::Image screen;
        ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
        EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, access.presetComboBox()));
        auto& box = access.presetComboBox();
        // The picture covers the screen, so the box is located by its screen bounds; the text is
        // looked for in the box's own text colour.
        EXPECT_TRUE (PixelChecks::holdsText (screen, box.getScreenBounds(), box.findColour (juce::ComboBox::textColourId)));
        for (auto* tab : access.tabBar().getTabButtons())
            EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, *tab)) << tab->getButtonText();
        Rendering::keepPicture (screen, "preset-round-trip-screen.png");
    }

    // The processor is told while the pointer is still valid. After that the editor is destroyed,
    // and the processor's resources are released last.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
}
