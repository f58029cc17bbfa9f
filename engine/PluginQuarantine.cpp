/*
 * Keeps quarantined plug-ins in two lists, one owned by the engine and one shared by the process,
 * both mapping an identity key to a reason. A look-up tries the engine's own list first and then
 * the shared one, and a removal clears the entry from both. The mutex guards only the shared list,
 * so access to an engine's own list must be serialised by its callers.
 */
#include "PluginQuarantine.h"

#include <mutex>

namespace
{
    struct SharedEntries
    {
        std::mutex mutex;
        juce::StringPairArray entries { true };
    };

    // Never destroyed: engines may outlive static destruction in a host.
    SharedEntries& sharedEntries()
    {
        static auto* shared = new SharedEntries();
        return *shared;
    }
}

juce::String PluginQuarantine::getKey (const PluginIdentity& identity)
{
    // Trimming and lower case make spellings that differ only in case or outer spaces give one
    // key. All seven parts count, so the same plug-in at another path is a separate entry.
    return juce::StringArray { identity.pluginFormatName.trim(),
                               juce::String (identity.pluginUniqueId),
                               identity.pluginManufacturer.trim(),
                               identity.pluginName.trim(),
                               identity.pluginDescriptiveName.trim(),
                               identity.pluginFileOrIdentifier.trim(),
                               identity.pluginPath.trim() }
        .joinIntoString ("|")
        .toLowerCase();
}

bool PluginQuarantine::isQuarantined (const PluginIdentity& identity, juce::String* reason) const
{
    const auto key = getKey (identity);
    auto found = entries.getValue (key, {});

    // An empty value can stand for "no entry" because quarantine replaces a blank reason with a
    // fixed text before storing it.
    if (found.isEmpty())
    {
        auto& shared = sharedEntries();
        const std::lock_guard<std::mutex> lock (shared.mutex);
        found = shared.entries.getValue (key, {});
    }

    if (found.isEmpty())
        return false;

    if (reason != nullptr)
        *reason = found;

    return true;
}

void PluginQuarantine::quarantine (const PluginIdentity& identity, const juce::String& reason, bool shareWithProcess)
{
    const auto key = getKey (identity);
    const auto text = reason.trim().isNotEmpty() ? reason.trim() : juce::String ("Plugin load/restore failed");
    entries.set (key, text);

    if (shareWithProcess)
    {
        auto& shared = sharedEntries();
        const std::lock_guard<std::mutex> lock (shared.mutex);
        shared.entries.set (key, text);
    }
}

// Other engines keep the entry if it is in their own lists; only this engine's list and the shared
// one are changed.
void PluginQuarantine::unquarantine (const PluginIdentity& identity)
{
    const auto key = getKey (identity);
    entries.remove (juce::StringRef (key));

    auto& shared = sharedEntries();
    const std::lock_guard<std::mutex> lock (shared.mutex);
    shared.entries.remove (juce::StringRef (key));
}

void PluginQuarantine::clearSharedEntriesForTesting()
{
    auto& shared = sharedEntries();
    const std::lock_guard<std::mutex> lock (shared.mutex);
    shared.entries.clear();
}
