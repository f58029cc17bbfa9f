#pragma once

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace TestHelpers
{
    // A fresh folder under the system's temporary folder, deleted with its
    // contents on destruction.
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();
        const juce::File& get() const noexcept { return folder; }

    private:
        juce::File folder;
    };

    // What the program does around every change to the tab list: processing
    // suspended and the processor's callback lock held.
    class ScopedProcessingSuspended
    {
    public:
        explicit ScopedProcessingSuspended (juce::AudioProcessor& p);
        ~ScopedProcessingSuspended();

    private:
        juce::AudioProcessor& processor;
        const juce::ScopedLock lock;
    };

    // What a host reserves for a block's MIDI (the framework's plug-in
    // wrappers ask for this much): an allocation test's host buffer has no
    // more, so MIDI written beyond it shows as growth on the audio thread.
    constexpr size_t hostMidiBufferBytes = 2048;

    // Empties the host's buffer and gives it back just that much room, as
    // if it had never grown, with the allocation counter disarmed: every
    // block's writes are then measured against what a host really holds.
    void renewHostMidiBuffer (juce::MidiBuffer& midi);

    // The engine's callback lock, when it has one (an engine of a processor).
    class ScopedEngineLock
    {
    public:
        explicit ScopedEngineLock (PluginCore& core);
        ~ScopedEngineLock();

    private:
        const juce::CriticalSection* lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedEngineLock)
    };

    // Puts an instance into the selected tab of the core, as a load does
    // (with the callback lock held when the core has one).
    void placeInSelectedTab (PluginCore& core, std::unique_ptr<juce::AudioPluginInstance> instance);

    // Adds a tab and places the instance in it; returns the new tab's index.
    int addTabWith (PluginCore& core, std::unique_ptr<juce::AudioPluginInstance> instance);

    // Prepares the bare engine and runs one silent block through it, as the
    // audio thread would (a tab whose plug-in faults in it is faulted after).
    void prepareAndRunOneBlock (PluginCore& core, double sampleRate = 48000.0, int blockSize = 64);

    // Runs silent blocks through a prepared processor as a host's audio
    // thread would, with the callback lock held for each.
    void runSilentBlocks (SelvaranPluginProcessor& processor, int count, int blockSize = 64);

    // Creates an instance of a real plug-in file (".vst3" bundle or VST2 ".so")
    // through the framework's formats; null with a test failure when it cannot.
    std::unique_ptr<juce::AudioPluginInstance> createRealInstance (const juce::String& path,
                                                                   double sampleRate = 48000.0,
                                                                   int blockSize = 512,
                                                                   int typeIndex = 0);

    // Debian's plug-ins come with the project's packages, which CI (CI=true)
    // and `make test` (SVI_MAKE_TEST=1) install: there a missing one is lost
    // coverage and fails the test. Elsewhere the test skips.
    bool missingPluginsFail();

    // The paths among these that do not exist, joined; empty when all do.
    juce::String missingPlugins (const juce::StringArray& paths);

    // For a test that can do part of its work without the plug-in: true when
    // it exists; when it does not, a failure too where missing ones fail.
    bool pluginExists (const juce::String& path);

    // The texts of the debug log's lines, without their time; only those
    // starting with the tag when one is given.
    juce::StringArray debugLogTexts (const juce::String& tag = {});

    // The value printed after "label: " in a diagnostics text, or a note that
    // the line is missing.
    juce::String valueOf (const juce::String& text, const juce::String& label);

    float peak (const juce::AudioBuffer<float>& buffer, int channel);
    float rms (const juce::AudioBuffer<float>& buffer, int channel);
}

// Skips the test (or fails it, where missing plug-ins fail) unless every
// named plug-in file exists. Use it in a test body or SetUp.
#define SVI_REQUIRE_PLUGINS(...)                                                           \
    do                                                                                     \
    {                                                                                      \
        const auto sviMissingPlugins = TestHelpers::missingPlugins ({ __VA_ARGS__ });       \
        if (sviMissingPlugins.isNotEmpty())                                                \
        {                                                                                  \
            if (TestHelpers::missingPluginsFail())                                         \
                FAIL() << "not installed: " << sviMissingPlugins                           \
                       << " (scripts/install-deps.sh installs it)";                       \
            else                                                                           \
                GTEST_SKIP() << "not installed: " << sviMissingPlugins;                    \
        }                                                                                  \
    } while (false)
