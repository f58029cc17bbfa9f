#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace TestHelpers
{
    // Runs a command-line tool and returns what it printed. The tools are
    // installed with the project's dependencies, so a missing one is a
    // failure, never a reason to skip.
    inline juce::String runTool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;

        if (! process.start (arguments))
        {
            ADD_FAILURE() << arguments[0] << " could not be started (scripts/install-deps.sh installs it)";
            return {};
        }

        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        EXPECT_EQ (process.getExitCode(), 0u) << arguments.joinIntoString (" ") << "\n" << output;
        return output;
    }

    struct WavContents
    {
        int channels = 0;
        int bitsPerSample = 0;
        double sampleRate = 0;
        bool floatingPoint = true;
        juce::AudioBuffer<float> audio;
    };

    inline std::optional<WavContents> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr)
            return std::nullopt;

        WavContents contents;
        contents.channels = (int) reader->numChannels;
        contents.bitsPerSample = (int) reader->bitsPerSample;
        contents.sampleRate = reader->sampleRate;
        contents.floatingPoint = reader->usesFloatingPointData;
        contents.audio.setSize (contents.channels, (int) reader->lengthInSamples);
        reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return contents;
    }

    // Files directly in folder matching the wildcard, sorted by name.
    inline juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& wildcard = "*")
    {
        auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, false, wildcard);
        files.sort();
        return files;
    }

    // Polls until the condition holds or the time is up; returns the condition.
    inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }
}
