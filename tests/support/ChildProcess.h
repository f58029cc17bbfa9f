#pragma once

#include <juce_core/juce_core.h>

namespace TestHelpers
{
    struct ChildResult
    {
        bool started = false, finished = false;
        int status = 0; // as waitpid gives it
        juce::String output;
    };

    // Runs this test binary again with only the tests the filter names (the
    // disabled ones included) and the extra environment (its entries replace
    // inherited ones of the same name), its output going to the given file;
    // waits for it, killing it after two minutes.
    ChildResult runThisBinaryAsChild (const juce::String& gtestFilter, const juce::File& outputFile,
                                      const juce::StringArray& extraEnvironment);

    // For the child: no core file for the crash it is there to have.
    void disableCoreFiles();
}
