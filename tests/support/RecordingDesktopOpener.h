#pragma once

#include "platform/DesktopOpener.h"

#include <vector>

// An opener that only records what it was asked to open, and reports the
// outcome a test set; in place for its lifetime.
namespace TestHelpers
{
    class RecordingDesktopOpener final : public DesktopOpener
    {
    public:
        RecordingDesktopOpener()  { outcome.program = "xdg-open"; }

        std::vector<juce::String> opened;
        Outcome outcome;          // reported at once, as if the program ended that way

        void open (const juce::String& path, Completion whenDone) override
        {
            opened.push_back (path);
            if (whenDone != nullptr)
                whenDone (outcome);
        }

    private:
        DesktopOpener::ScopedOverride override { *this };
    };
}
