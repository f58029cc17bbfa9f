// Our VST3 bundle as a DAW uses it, under the framework's VST3 hosting on the
// virtual display: the host opens our editor in its window, a project brings
// the test synth into a tab, the user touches the synth's Level and maps it
// with Map Last Touched, the host automates macros while it plays, saves the
// project, deletes the instance and reopens the project in a new one.
// Nothing inside the bundle is reachable from here: the host sees its
// parameters, its state chunk and its editor's size, and clicks go to the
// screen.

#include "engine/Base64Text.h"
#include "engine/SessionState.h"
#include "engine/StateChunk.h"
#include "support/EditorFixture.h"
#include "support/HostAudioFormat.h"
#include "support/HostWindow.h"
#include "support/RealInput.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;
    constexpr int mapLastTouchedId = 10009;

    // What the host can read of our state: the session and the synth's own
    // Level (its state, as our engine keeps it through the same hosting, is
    // an XML element with a "level" attribute).
    struct SavedProject
    {
        bool read = false;
        SessionState session;
        StateChunkContents contents;
        double synthLevel = -1.0;

        const MacroMapping* mappingOf (const juce::String& parameterName) const
        {
            for (const auto& m : session.macroMappings)
                if (m.parameterName == parameterName)
                    return &m;
            return nullptr;
        }
    };

    // The framework's hosting keeps a VST3's state as XML with the
    // component's stream in base 64; the stream is our chunk with the VST3
    // wrapper's private block behind it (two 64-bit sizes and a marker).
    juce::MemoryBlock componentStateIn (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock stream;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

        if (component == nullptr || ! stream.fromBase64Encoding (component->getAllSubText()))
            return {};

        const juce::String marker ("JUCEPrivateData");
        const auto markerSize = (size_t) marker.length();
        if (stream.getSize() < markerSize + 2 * sizeof (juce::int64)
            || juce::String::fromUTF8 (static_cast<const char*> (stream.getData()) + stream.getSize() - markerSize, (int) markerSize) != marker)
            return stream;

        juce::int64 privateSize = 0;
        std::memcpy (&privateSize, static_cast<const char*> (stream.getData()) + stream.getSize() - markerSize - sizeof (juce::int64), sizeof (privateSize));
        const auto trailer = markerSize + 2 * sizeof (juce::int64) + (size_t) privateSize;
        return trailer <= stream.getSize() ? juce::MemoryBlock (stream.getData(), stream.getSize() - trailer) : juce::MemoryBlock();
    }

    juce::MemoryBlock ourChunkOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        return componentStateIn (hostState);
    }

    // A project's chunk handed to the component, as a DAW restores it.
    void setOurChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    SavedProject readProject (const juce::MemoryBlock& chunk)
    {
        SavedProject project;
        project.read = StateChunk::read (chunk.getData(), chunk.getSize(), project.contents)
                       && StateChunk::decodeSession (project.contents.sessionDataXmlBase64, project.session);

        juce::MemoryBlock synthState;
        if (project.read && ! project.session.tabs.isEmpty()
            && Base64Text::decode (project.session.tabs.getReference (0).identity.pluginState, synthState))
            if (const auto own = componentStateIn (synthState); own.getSize() > 0)
                if (auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize()))
                project.synthLevel = xml->getDoubleAttribute ("level", -1.0);

        return project;
    }

    SavedProject readProject (juce::AudioPluginInstance& instance)
    {
        return readProject (ourChunkOf (instance));
    }

    // A project as a DAW keeps it: the state chunk of a session with the
    // synth in its one tab and macro 2 mapped to the synth's "Resize Mode"
    // (a mapping the user made in an earlier session), written by our
    // processor in this process.
    juce::MemoryBlock projectWithTheSynth()
    {
        TestHelpers::ScopedModuleFolder folder;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        auto& core = processor.getPluginCore();
        juce::MemoryBlock chunk;

        if (! core.loadPluginFileIntoSelectedTab (SVI_TEST_SYNTH_VST3))
            return chunk;

        MacroMapping resize;
        resize.macroIndex = 1;
        resize.tabIndex = 0;
        resize.pluginName = "SviTestSynth";
        resize.parameterIndex = 1;
        resize.parameterName = "Resize Mode";
        resize.label = "SviTestSynth Resize Mode";
        core.setMacroMappings ({ resize });

        processor.getStateInformation (chunk);
        return chunk;
    }

    // The host's audio thread: blocks in real time under the instance's
    // callback lock, as a DAW's engine runs them.
    struct HostAudio
    {
        explicit HostAudio (juce::AudioPluginInstance& i) : instance (i)
        {
            thread = std::thread ([this]
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;

                while (! stop)
                {
                    buffer.clear();
                    midi.clear();
                    {
                        const juce::ScopedLock lock (instance.getCallbackLock());
                        instance.processBlock (buffer, midi);
                    }
                    blocks.fetch_add (1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });
        }

        ~HostAudio()
        {
            stop = true;
            thread.join();
        }

        juce::AudioPluginInstance& instance;
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };

    template <typename Condition>
    bool settleUntil (Condition condition, int milliseconds = 4000)
    {
        for (int waited = 0; waited < milliseconds; waited += 25)
        {
            if (condition())
                return true;
            RealInput::settle (25);
        }
        return condition();
    }

    // Our editor in the host's window; closing it is what a host does.
    struct OpenOwnEditor
    {
        explicit OpenOwnEditor (juce::AudioPluginInstance& instance)
        {
            editor.reset (instance.createEditorIfNeeded());
            if (editor != nullptr)
                window = std::make_unique<TestHelpers::HostWindow> (*editor);
            RealInput::settle (500);
        }

        ~OpenOwnEditor() { close(); }

        void close()
        {
            // The framework's hosted view answers a resize of our window with
            // a message that holds a plain pointer to it: the host lets such
            // messages run, also those its window's removal brings, before it
            // deletes the view.
            RealInput::settle (100);
            window.reset();
            RealInput::settle (150);
            editor.reset();
            RealInput::settle (100);
        }

        juce::Rectangle<int> size() const { return { editor->getWidth(), editor->getHeight() }; }
        juce::Rectangle<int> windowSize() const { return { window->getWidth(), window->getHeight() }; }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<TestHelpers::HostWindow> window;
    };

    // Whether the screen shows the synth's editor over the whole of the
    // area it should fill: its background at the corners, in the middle and
    // near the bottom, where our own panels or an old picture of the window
    // would show through. Read back from a picture of the screen.
    bool screenShowsSynthIn (juce::Rectangle<int> synthArea, const juce::File& picture)
    {
        const juce::Colour background (0xff20303a);

        if (! Rendering::captureScreen (picture).wasOk())
            return false;

        const auto image = juce::ImageFileFormat::loadFrom (picture);
        if (! image.isValid())
            return false;

        const auto inner = synthArea.reduced (4);
        const auto left = inner.getX(), right = inner.getRight() - 1, top = inner.getY(), bottom = inner.getBottom() - 1;

        for (const auto point : { juce::Point<int> (left, top), juce::Point<int> (right, top), juce::Point<int> (left, bottom),
                                  juce::Point<int> (right, bottom), inner.getCentre(), juce::Point<int> (right, inner.getCentreY()),
                                  juce::Point<int> (inner.getCentreX(), bottom - 20) })
        {
            if (! PixelChecks::near (image.getPixelAt (point.x, point.y), background))
                return false;
        }

        return true;
    }

    void clickAt (juce::Point<int> screenPoint)
    {
        RealInput::moveTo (screenPoint);
        RealInput::settle (60);
        RealInput::press (1);
        RealInput::settle (60);
        RealInput::release (1);
        RealInput::settle (250);
    }
}

TEST (OwnVst3HostScenarioOnScreen, EditorHostsTheSynthFollowsItsSizeKeepsTheProjectAndMacrosMoveTheSynth)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable())
        << "needs a display with the X test extension";
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3, SVI_OWN_VST3);

    TestHelpers::TemporaryFolder folder;
    const auto bundle = folder.get().getChildFile ("SelvaranInterface.vst3");
    ASSERT_TRUE (juce::File (SVI_OWN_VST3).copyDirectoryTo (bundle));
    const auto shots = Rendering::artifactFolder (folder.get());

    const auto project = projectWithTheSynth();
    ASSERT_GT (project.getSize(), 0u);

    // The same layout code, off screen, says where our editor's controls are.
    TestHelpers::EditorFixture twin (TestHelpers::EditorFixture::WithoutEditor {});
    ASSERT_TRUE (twin.core().loadPluginFileIntoSelectedTab (SVI_TEST_SYNTH_VST3));
    twin.createEditor();
    twin.settle (100);

    // Where the synth's editor sits in ours, as the twin lays it out.
    juce::Point<int> synthOffset;

    auto instance = TestHelpers::createRealInstance (bundle.getFullPathName(), sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    setOurChunk (*instance, project);

    auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 128);

    {
        OpenOwnEditor open (*instance);
        ASSERT_NE (open.editor, nullptr);
        ASSERT_NE (open.window, nullptr);

        // Our editor takes the synth's 600 x 400 with our frame around it,
        // as the twin does, and the host's window has its size.
        ASSERT_TRUE (settleUntil ([&] { return open.size() == juce::Rectangle<int> (twin.editor->getWidth(), twin.editor->getHeight()); }))
            << open.size().toString() << " vs " << twin.editor->getBounds().toString();
        EXPECT_EQ (open.windowSize(), open.size());
        twin.editor->setSize (open.editor->getWidth(), open.editor->getHeight());
        auto access = twin.access();

        const auto origin = open.editor->getScreenPosition();
        const auto synthOrigin = origin + twin.editor->getLocalPoint (&access.hostedEditorContainer(), juce::Point<int>());
        synthOffset = synthOrigin - origin;
        EXPECT_TRUE (settleUntil ([&] { return screenShowsSynthIn ({ synthOrigin.x, synthOrigin.y, 600, 400 },
                                                                   shots.getChildFile ("our editor hosting the synth.png")); }));

        // A click on the synth's Level slider at
        // 0.8 (its editor puts x 50-550 at 0-1, y 60), then Map Last Touched.
        clickAt (synthOrigin + juce::Point<int> (50 + 400, 60));
        ASSERT_TRUE (settleUntil ([&] { return std::abs (readProject (*instance).synthLevel - 0.8) < 0.01; }))
            << readProject (*instance).synthLevel;

        auto* mapButton = access.toolbarButton (mapLastTouchedId);
        ASSERT_NE (mapButton, nullptr);
        clickAt (origin + twin.editor->getLocalPoint (mapButton, mapButton->getLocalBounds().getCentre()));

        ASSERT_TRUE (settleUntil ([&] { return readProject (*instance).mappingOf ("Level") != nullptr; }));
        const auto mapped = readProject (*instance);
        EXPECT_EQ (mapped.mappingOf ("Level")->macroIndex, 0) << "the first free macro";
        ASSERT_NE (mapped.mappingOf ("Resize Mode"), nullptr);
        EXPECT_EQ (mapped.mappingOf ("Resize Mode")->macroIndex, 1);

        HostAudio audio (*instance);

        // The host automates macro 1 while it plays: the synth's Level follows.
        for (const auto value : { 0.25f, 0.9f })
        {
            SCOPED_TRACE (value);
            parameters[0]->setValue (value);
            EXPECT_TRUE (settleUntil ([&] { return std::abs (readProject (*instance).synthLevel - value) < 0.001; }))
                << readProject (*instance).synthLevel;
        }

        // Macro 2 turns the synth's Resize Mode on: the synth's editor asks
        // for 700 x 450, ours grows by as much and asks the host, whose
        // window follows.
        const auto before = open.size();
        parameters[1]->setValue (1.0f);
        EXPECT_TRUE (settleUntil ([&] { return open.size() == juce::Rectangle<int> (before.getWidth() + 100, before.getHeight() + 50); }))
            << open.size().toString();
        EXPECT_EQ (open.windowSize(), open.size());
        // The whole of the grown synth shows, its right-hand strip too.
        EXPECT_TRUE (settleUntil ([&] { return screenShowsSynthIn ({ synthOrigin.x, synthOrigin.y, 700, 450 },
                                                                   shots.getChildFile ("our editor after the synth grew.png")); }));

        EXPECT_GT (audio.blocks.load(), 0);
    }

    // The editor closed cleanly; the host saves the project and deletes the
    // instance.
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto savedChunk = ourChunkOf (*instance);
    instance->releaseResources();
    instance.reset();
    RealInput::settle (100);

    const auto savedProject = readProject (savedChunk);
    ASSERT_TRUE (savedProject.read);
    EXPECT_NEAR (savedProject.synthLevel, 0.9, 0.001);
    EXPECT_NEAR (savedProject.contents.macroValues[0], 0.9f, 0.001f);

    // Reopened in a new instance, each time after an earlier instance's
    // editor was open and closed: a DAW reopening a project restores either
    // before it shows our editor (the window closed, so no run loop of the
    // host attached, and the host's main thread waits in the restore) or
    // while it shows it. Either way the tab, its synth, the synth's Level
    // and the mappings are back, the host reads back its macro values, and
    // the restored synth's editor shows.
    struct Reopening
    {
        const char* name;
        bool restoreBeforeEditor;
    };

    for (const auto& reopening : { Reopening { "restore, then editor", true },
                                   Reopening { "editor, then restore", false } })
    {
        SCOPED_TRACE (reopening.name);
        auto reopened = TestHelpers::createRealInstance (bundle.getFullPathName(), sampleRate, blockSize);
        ASSERT_NE (reopened, nullptr);
        reopened->prepareToPlay (sampleRate, blockSize);

        if (reopening.restoreBeforeEditor)
            setOurChunk (*reopened, savedChunk);

        {
            OpenOwnEditor open (*reopened);
            ASSERT_NE (open.editor, nullptr);

            if (! reopening.restoreBeforeEditor)
                setOurChunk (*reopened, savedChunk);

            const auto restored = readProject (*reopened);
            ASSERT_TRUE (restored.read);
            ASSERT_EQ (restored.session.tabs.size(), 1);
            EXPECT_TRUE (restored.session.tabs[0].hasPlugin);
            EXPECT_EQ (restored.session.tabs[0].identity.pluginName, "SviTestSynth");
            EXPECT_NEAR (restored.synthLevel, 0.9, 0.001);
            ASSERT_NE (restored.mappingOf ("Level"), nullptr);
            EXPECT_EQ (restored.mappingOf ("Level")->macroIndex, 0);
            EXPECT_NEAR (reopened->getParameters()[0]->getValue(), 0.9f, 0.001f);

            EXPECT_TRUE (settleUntil ([&] { return open.size() == juce::Rectangle<int> (640, 550); })) << open.size().toString();
            EXPECT_EQ (open.windowSize(), open.size());
            const auto synthOrigin = open.editor->getScreenPosition() + synthOffset;
            EXPECT_TRUE (settleUntil ([&] { return screenShowsSynthIn ({ synthOrigin.x, synthOrigin.y, 600, 400 },
                                                                       shots.getChildFile (juce::String ("reopened project, ") + reopening.name + ".png")); }));
        }

        reopened->releaseResources();
        reopened.reset();
        RealInput::settle (100);
    }

    RealInput::moveTo ({ 5, 5 });
    RealInput::settle (50);
}
