#pragma once

#include "PluginIdentity.h"

// Plug-ins that a session restore must skip for the rest of the run: those
// whose scan or creation failed in a restore, or whose restore load was
// interrupted by a crash (found through the load marker).
//
// Each engine keeps its own list. Entries that come from a marker are also
// shared with every engine in the process: in a host with several instances
// of the plug-in, the instance that finds the marker is not always the one
// that crashed, and the one that crashed must not load the plug-in again.
class PluginQuarantine
{
public:
    static juce::String getKey (const PluginIdentity& identity);

    bool isQuarantined (const PluginIdentity& identity, juce::String* reason = nullptr) const;

    // An empty reason becomes "Plugin load/restore failed".
    void quarantine (const PluginIdentity& identity, const juce::String& reason, bool shareWithProcess = false);
    void unquarantine (const PluginIdentity& identity);

    // For tests: forgets the entries shared by the engines of this process.
    static void clearSharedEntriesForTesting();

private:
    juce::StringPairArray entries { true };
};
