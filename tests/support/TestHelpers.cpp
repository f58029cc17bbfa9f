/*
 * Gives tests their temporary folders, locks, plug-in instances and readings of logs and audio.
 * Changes to a PluginCore's tabs go through ScopedEngineLock, and addTabWith builds on
 * placeInSelectedTab, so that lock is entered twice on one thread, which juce::CriticalSection
 * allows. Plug-in files are looked for by missingPlugins or pluginExists, with missingPluginsFail
 * deciding whether an absent one is a failure. Problems in the helpers are reported with
 * ADD_FAILURE, which does not leave the test, so callers still have to handle a null or false
 * result.
 */
#include "TestHelpers.h"

#include "engine/DebugLog.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace TestHelpers
{
    TemporaryFolder::TemporaryFolder()
    {
        // mkdtemp: unique across the test processes ctest runs side by side.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("svi-test-XXXXXX").getFullPathName().toStdString();

        // mkdtemp overwrites the six X's in place, hence the writable string, which afterwards
        // holds the real path.
        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
        else
            ADD_FAILURE() << "cannot create a temporary folder";
    }

    TemporaryFolder::~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    ScopedProcessingSuspended::ScopedProcessingSuspended (juce::AudioProcessor& p)
        : processor (p), lock (p.getCallbackLock())
    {
        // The lock member is already held here. On destruction the body runs before members are
        // released, so processing resumes while the lock is still held.
        processor.suspendProcessing (true);
    }

    ScopedProcessingSuspended::~ScopedProcessingSuspended()
    {
        processor.suspendProcessing (false);
    }

    ScopedEngineLock::ScopedEngineLock (PluginCore& core) : lock (core.getCallbackLock())
    {
        if (lock != nullptr)
            lock->enter();
    }

    ScopedEngineLock::~ScopedEngineLock()
    {
        if (lock != nullptr)
            lock->exit();
    }

    void renewHostMidiBuffer (juce::MidiBuffer& midi)
    {
        const AllocationCounter::ScopedDisarm disarm;
        // Assigning a new buffer drops the grown storage, which clear() would keep. The disarm
        // lasts to the end of the function and so covers the reservation too.
        midi = juce::MidiBuffer();
        midi.ensureSize (hostMidiBufferBytes);
    }

    void placeInSelectedTab (PluginCore& core, std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        const ScopedEngineLock lock (core);
        core.installInstanceInSelectedTab (std::move (instance));
        core.refreshTabs();
    }

    int addTabWith (PluginCore& core, std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        const ScopedEngineLock lock (core);
        // The steps after this act on the selected tab, so they rely on addTab leaving the new tab
        // selected. Holding the lock throughout keeps the audio pass from running between them.
        core.addTab ("Tab");
        placeInSelectedTab (core, std::move (instance));
        return core.getSelectedTabIndex();
    }

    void prepareAndRunOneBlock (PluginCore& core, double sampleRate, int blockSize)
    {
        core.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> audio (2, blockSize);
        audio.clear();
        juce::MidiBuffer midi;
        core.processBlock (audio, midi, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> createRealInstance (const juce::String& path, double sampleRate,
                                                                   int blockSize, int typeIndex)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::VSTPluginFormat());

        const auto wantsVst3 = path.endsWithIgnoreCase (".vst3");

        for (auto* format : formats.getFormats())
        {
            // For "/usr/lib/vst/Kars-vst.so" wantsVst3 is false, so the VST3 format is skipped and
            // the other one scans the file.
            if ((format->getName() == "VST3") != wantsVst3)
                continue;

            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, path);

            // One file can hold several types. When the scan finds none, even index 0 is out of
            // range and ends here.
            if (! juce::isPositiveAndBelow (typeIndex, types.size()))
            {
                ADD_FAILURE() << "no plug-in type " << typeIndex << " in " << path;
                return nullptr;
            }

            juce::String error;
            auto instance = format->createInstanceFromDescription (*types[typeIndex], sampleRate, blockSize, error);

            if (instance == nullptr)
                ADD_FAILURE() << "cannot create " << path << ": " << error;

            return instance;
        }

        ADD_FAILURE() << "no format for " << path;
        return nullptr;
    }

    bool missingPluginsFail()
    {
        const auto isSet = [] (const char* name, const char* value)
        {
            // The whole value must match: CI=1 does not count as CI=true.
            const auto* text = std::getenv (name);
            return text != nullptr && std::string (text) == value;
        };

        return isSet ("CI", "true") || isSet ("SVI_MAKE_TEST", "1");
    }

    juce::String missingPlugins (const juce::StringArray& paths)
    {
        juce::StringArray missing;

        // exists() accepts folders as well as files, which a VST3 bundle needs.
        for (const auto& path : paths)
            if (! juce::File (path).exists())
                missing.add (path);

        return missing.joinIntoString (", ");
    }

    bool pluginExists (const juce::String& path)
    {
        if (juce::File (path).exists())
            return true;

        if (missingPluginsFail())
            ADD_FAILURE() << "not installed: " << path << " (scripts/install-deps.sh installs it)";

        return false;
    }

    juce::StringArray debugLogTexts (const juce::String& tag)
    {
        juce::StringArray lines, texts;
        lines.addLines (getDebugLogFile().loadFileAsString());

        for (const auto& line : lines)
        {
            // Cut at the first separator only: "12:00 | load | done" gives "load | done". A line
            // without one gives an empty text, which a non-empty tag filters out.
            const auto text = line.fromFirstOccurrenceOf (" | ", false, false);
            if (line.isNotEmpty() && text.startsWith (tag))
                texts.add (text);
        }

        return texts;
    }

    juce::String valueOf (const juce::String& text, const juce::String& label)
    {
        juce::StringArray lines;
        lines.addLines (text);

        // The label has to open the line, so "rate" does not find "Sample rate: 48000". The first
        // match wins, and a label containing ": " itself would cut the value too early.
        for (const auto& line : lines)
            if (line.startsWith (label + ": "))
                return line.fromFirstOccurrenceOf (": ", false, false);

        return "<no line " + label + ">";
    }

    float peak (const juce::AudioBuffer<float>& buffer, int channel)
    {
        // The magnitude ignores sign: samples of -0.8 and 0.5 give 0.8.
        return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
    }

    float rms (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
    }
}

// Each block gets new, cleared buffers, so one block's output never becomes the next one's input.
// The lock is released between blocks, which lets other threads in.
void TestHelpers::runSilentBlocks (SelvaranPluginProcessor& processor, int count, int blockSize)
{
    for (int i = 0; i < count; ++i)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        audio.clear();
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (audio, midi);
    }
}
