#pragma once

#include "PluginQuarantine.h"
#include "SessionState.h"
#include "TabSlot.h"

#include <juce_core/juce_core.h>

// What keeps a session restore from tripping over the same plug-in again:
// the session's quarantine of plug-ins whose scan or creation failed in a
// restore, the load marker that outlives a crash in the middle of a load, and
// the records of the plug-in files the restore could not find. Message thread.
class RestoreGuard
{
public:
    juce::String getQuarantineKey (const PluginIdentity& identity) const { return PluginQuarantine::getKey (identity); }
    bool isQuarantined (const PluginIdentity& identity, juce::String* reason = nullptr) const;
    void quarantine (const PluginIdentity& identity, const juce::String& reason);
    void unquarantine (const PluginIdentity& identity);

    static juce::File getLoadMarkerFile();
    void writeLoadMarker (const PluginIdentity& identity, int tabIndex);
    void deleteLoadMarker();
    // Only the engine that wrote the marker deletes it when it goes.
    bool wroteLoadMarker() const noexcept               { return markerWritten; }
    // A marker left by a load that never finished quarantines its plug-in
    // for every engine of the process, with a warning.
    void checkInterruptedLoad (juce::StringArray& warnings);

    const juce::Array<MissingPluginRecord>& getMissingPlugins() const noexcept { return missingPlugins; }
    void addMissingPlugin (const MissingPluginRecord& record) { missingPlugins.add (record); }
    void clearMissingPlugins()                          { missingPlugins.clear(); }
    // The first record equal to this one in every field goes; false when none is.
    bool removeMissingPlugin (const MissingPluginRecord& record);
    // A missing tab that gets a plug-in is resolved: its record goes.
    void forgetMissingPluginOf (const TabSlot& tab, int index);

private:
    PluginQuarantine sessionQuarantine;
    juce::Array<MissingPluginRecord> missingPlugins;
    juce::File markerFile;
    bool markerWritten = false;
};
