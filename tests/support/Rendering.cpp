/*
 * Turns components and the X screen into PNG files, or into images a test can check. Component
 * pictures pass through renderComponent, artifactFolder and writePng; screen pictures come from an
 * external program that writes the file itself, and the image overload reads that file back.
 * Failures travel as juce::Result up to the caller, except in keepPicture, which prints them. The
 * SVI_TEST_ARTIFACTS variable is read afresh on each call and steers both where a picture goes and
 * whether keepPicture writes one at all.
 */
#include "Rendering.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace Rendering
{
    juce::Image renderComponent (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    juce::File artifactFolder (const juce::File& fallbackFolder)
    {
        const auto* named = std::getenv ("SVI_TEST_ARTIFACTS");

        // A variable set to nothing counts as unset. Run from /build, "shots" gives /build/shots,
        // while an absolute "/tmp/shots" stays as it is.
        if (named == nullptr || *named == 0)
            return fallbackFolder;

        // A relative name is taken from where the test runs.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (named));
        folder.createDirectory();
        return folder;
    }

    juce::Result writePng (const juce::Image& image, const juce::File& file)
    {
        if (! image.isValid())
            return juce::Result::fail ("no image to write to " + file.getFullPathName());

        // The image goes to a temporary file beside the target first, so a write that fails
        // halfway leaves an older picture intact. The inner scope closes the stream before the
        // file is moved into place.
        juce::TemporaryFile temporary (file);

        {
            juce::FileOutputStream out (temporary.getFile());
            juce::PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (image, out))
                return juce::Result::fail ("cannot write " + file.getFullPathName());

            // Buffered bytes may reach the disk only here, so the status is read after the flush:
            // a full disk can show up this late.
            out.flush();

            if (out.getStatus().failed())
                return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage());
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot replace " + file.getFullPathName());

        return juce::Result::ok();
    }

    juce::Result writeComponentPng (juce::Component& component, const juce::String& fileName,
                                    const juce::File& fallbackFolder, juce::File& written)
    {
        const auto file = artifactFolder (fallbackFolder).getChildFile (fileName);
        const auto result = writePng (renderComponent (component), file);

        if (result.wasOk())
            written = file;

        return result;
    }

    juce::Result captureScreen (const juce::File& file)
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return juce::Result::fail ("no display to capture");

        // A picture left by an earlier run would otherwise satisfy the existence and size checks
        // below.
        file.deleteFile();

        // An argument list, no shell: the path is passed as it is, after the
        // format so that the file's name does not choose it.
        juce::ChildProcess import;

        if (! import.start (juce::StringArray { "import", "-window", "root", "png:" + file.getFullPathName() },
                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return juce::Result::fail ("cannot start ImageMagick's import (scripts/install-deps.sh installs it)");

        if (! import.waitForProcessToFinish (30000))
        {
            import.kill();
            return juce::Result::fail ("import did not finish within 30 s");
        }

        const auto output = import.readAllProcessOutput().trim();
        const auto exitCode = import.getExitCode();

        if (exitCode != 0 || ! file.existsAsFile() || file.getSize() == 0)
            return juce::Result::fail ("import exited with " + juce::String (exitCode) + (output.isEmpty() ? "" : ": " + output));

        return juce::Result::ok();
    }

    juce::Result captureScreen (juce::Image& picture)
    {
        // Cleared first, so the caller holds an invalid image, not an old one, whichever step
        // fails.
        picture = {};
        juce::TemporaryFile file (".png");

        if (const auto captured = captureScreen (file.getFile()); captured.failed())
            return captured;

        picture = juce::ImageFileFormat::loadFrom (file.getFile());

        if (! picture.isValid())
            return juce::Result::fail ("the screen's capture does not load");

        return juce::Result::ok();
    }

    void keepPicture (const juce::Image& image, const juce::String& fileName)
    {
        const auto* named = std::getenv ("SVI_TEST_ARTIFACTS");
        const auto wanted = named != nullptr && *named != 0;

        // HasFailure sees the checks made so far in the running test, so call this after them.
        if (! wanted && ! ::testing::Test::HasFailure())
            return;

        // The fallback is the system's temporary folder, not a TemporaryFolder, whose destructor
        // would delete the evidence.
        const auto file = artifactFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)).getChildFile (fileName);

        if (const auto written = writePng (image, file); written.failed())
            std::cout << "picture not kept: " << written.getErrorMessage() << std::endl;
        else if (! wanted)
            std::cout << "the picture checked: " << file.getFullPathName() << std::endl;
    }
}
