#pragma once

#include "engine/SaveProblems.h"
#include "platform/ModuleLocation.h"
#include "support/TestHelpers.h"

#include <juce_core/juce_core.h>


namespace TestHelpers
{
    // Points the module folder (and with it the Settings and presets folders
    // and the debug log) at a fresh temporary folder for the scope. Each is
    // a run of its own: what one run told of its save problems stays there.
    class ScopedModuleFolder
    {
    public:
        ScopedModuleFolder() : previous (ModuleLocation::setModuleFolderForTesting (folder.get()))
        {
            SaveProblems::startNewRunForTesting();
        }

        ~ScopedModuleFolder()
        {
            ModuleLocation::setModuleFolderForTesting (previous);
            SaveProblems::startNewRunForTesting();
        }

        const juce::File& get() const noexcept { return folder.get(); }

    private:
        TemporaryFolder folder;
        juce::File previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedModuleFolder)
    };
}
