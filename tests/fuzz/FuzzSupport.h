#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

// Shared by the fuzz targets; header only, so each target stays one file.
namespace FuzzSupport
{
    // Ends the run the way a sanitizer does, so that libFuzzer keeps the input
    // as a crash.
    [[noreturn]] inline void fail (const juce::String& what)
    {
        std::fprintf (stderr, "\n==== fuzz check failed: %s\n", what.toRawUTF8());
        std::fflush (stderr);
        std::abort();
    }

    inline void check (bool condition, const juce::String& what)
    {
        if (! condition)
            fail (what);
    }

    // The input as the text a file reader would see: the framework's file
    // loading always hands its parser a terminated buffer.
    inline juce::String textOf (const uint8_t* data, size_t size)
    {
        const std::string terminated (reinterpret_cast<const char*> (data), size);
        return juce::String::fromUTF8 (terminated.c_str(), (int) terminated.size());
    }

    // A fresh folder of the run's own in TMPDIR, removed when the run ends
    // normally.
    inline const juce::File& runFolder()
    {
        struct Folder
        {
            Folder()
            {
                const char* base = std::getenv ("TMPDIR");
                std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/svi-fuzz-XXXXXX";

                if (::mkdtemp (pattern.data()) == nullptr)
                    fail ("cannot create a temporary folder in " + juce::String (pattern));

                file = juce::File (juce::String (pattern));
            }

            ~Folder() { file.deleteRecursively(); }

            juce::File file;
        };

        static Folder folder;
        return folder.file;
    }

    // With SVI_FUZZ_MAKE_SEEDS=<folder> in the environment the target writes
    // its seed inputs there, made by the real writers, and ends.
    inline void makeSeedsIfAsked (const std::function<void (const juce::File&)>& writeSeeds)
    {
        const char* target = std::getenv ("SVI_FUZZ_MAKE_SEEDS");

        if (target == nullptr || *target == 0)
            return;

        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (target)));

        if (! folder.createDirectory())
            fail ("cannot create the seed folder " + folder.getFullPathName());

        writeSeeds (folder);
        std::exit (0);
    }

    inline void writeSeed (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
    {
        if (! folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
            fail ("cannot write the seed " + name);
    }

    inline void writeSeed (const juce::File& folder, const juce::String& name, const juce::String& text)
    {
        const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        writeSeed (folder, name, bytes);
    }

    inline juce::String xmlText (const juce::XmlElement& element)
    {
        return element.toString();
    }
}
