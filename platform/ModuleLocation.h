#pragma once

#include <juce_core/juce_core.h>

// Where the running module lives: every folder of the program (Settings,
// presets and the rest) sits beside it.
namespace ModuleLocation
{
    // The running module's file: the standalone program's executable, or the
    // plug-in's shared object inside its bundle.
    juce::File getModuleFile();

    // The file of the module that holds the code or data at address.
    juce::File getModuleFileContaining (const void* address);

    // The folder of the running module, or the test folder when one is set.
    juce::File getModuleFolder();

    // Points the module folder somewhere else (tests only); an empty file
    // returns to the real one. Returns the folder set before (empty for the
    // real one). Safe to call while other threads log.
    juce::File setModuleFolderForTesting (const juce::File& folder);
}
