#pragma once

#include <juce_core/juce_core.h>

// What the standalone program reads from its command line and keeps between
// runs in its settings value: free functions, so they are testable without
// an application object.
namespace StandaloneCommandLine
{
    // Existing plug-in paths on the command line, in order, each once: a
    // ".vst3" bundle folder or file, or a VST2 module (".so" here, ".dll" on
    // Windows). Quoted sections stay together; a relative path is taken
    // against the working folder.
    juce::StringArray getPluginFilesFromCommandLine (const juce::String& commandLine);

    // A token with a plug-in extension, made absolute; found is false when it
    // leads to no file or folder (a typo, a moved file, a broken or looping
    // link), which the user is told about.
    struct PluginPath
    {
        juce::String path;
        bool found = false;
    };

    // Every token with a plug-in extension, found or not, in order, each
    // once; other tokens are left out.
    juce::Array<PluginPath> getPluginPathsFromCommandLine (const juce::String& commandLine);

    // The arguments made absolute against the given folder and joined into
    // one command line, quoted as the framework quotes them; for handing the
    // command line to another process with another working folder.
    juce::String makeAbsoluteCommandLine (const juce::StringArray& arguments, const juce::File& workingFolder);

    // What a restore refused as unsafe for the framework's XML parser.
    struct Refused
    {
        bool text = false;           // the whole text: the set stays empty
        juce::StringArray values;    // values removed from the set, by name
    };

    // The property set from its "StandaloneProperties" text. The set is
    // cleared first; an empty or broken text leaves it empty. A value that
    // the framework parses as XML itself ("audioSetup") is checked here and
    // left out when refused, as if it had never been stored.
    Refused restoreProperties (juce::PropertySet& properties, const juce::String& xmlText);

    // The set as "StandaloneProperties" text; empty when it yields no XML.
    juce::String propertiesToText (const juce::PropertySet& properties);

    // The set's text into the settings (audioDeviceState), in one atomic
    // write: the one way the set reaches the disk, while the program runs and
    // at its shut-down. False when nothing was written; a write that failed
    // gives its reason through failure.
    bool storeProperties (const juce::PropertySet& properties, juce::String* failure = nullptr);
}
