#include "RestoreGuard.h"

#include "DebugLog.h"
#include "PluginHosting.h"
#include "SafeXml.h"
#include "SettingsStore.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
    // The marker only has to outlive a crash of this process, and no reader
    // may take a torn one for a marker. It is written to its own name in one
    // call: a crash leaves it whole, empty or absent, and an empty or cut
    // text fails to parse, so it blames no plug-in. This costs a fraction of
    // a temporary, a rename and the sweep for stale temporaries, once per
    // plug-in of a restore.
    bool writeMarkerFile (const juce::File& file, const juce::MemoryOutputStream& text)
    {
        const auto path = file.getFullPathName();

        // A link, FIFO or device in the marker's place is replaced, as a
        // rename would, and never written through or waited on: what a link
        // points at is not ours to cut, and a FIFO would block the restore.
        juce::String reason;
        const auto fd = RegularFile::openForWriting (file, O_TRUNC | O_NOFOLLOW, RegularFile::OtherThing::replace, reason);

        if (fd < 0)
            return false;

        const auto whole = AtomicFile::writeAll (fd, text.getData(), text.getDataSize());
        const auto ok = ::close (fd) == 0 && whole;

        // A short write (a full disk) leaves no cut marker behind.
        if (! ok)
            ::unlink (path.toRawUTF8());

        return ok;
    }
}

bool RestoreGuard::isQuarantined (const PluginIdentity& identity, juce::String* reason) const
{
    return sessionQuarantine.isQuarantined (identity, reason);
}

void RestoreGuard::quarantine (const PluginIdentity& identity, const juce::String& reason)
{
    sessionQuarantine.quarantine (identity, reason);

    juce::String stored;
    sessionQuarantine.isQuarantined (identity, &stored);
    debugLog ("[PluginQuarantine] blocked for this session | plugin=" + PluginHosting::getDisplayName (identity) + " | reason=" + stored);
}

void RestoreGuard::unquarantine (const PluginIdentity& identity)
{
    sessionQuarantine.unquarantine (identity);
}

juce::File RestoreGuard::getLoadMarkerFile()
{
    return getSettingsFile().getSiblingFile ("plugin-load-marker.xml");
}

void RestoreGuard::writeLoadMarker (const PluginIdentity& identity, int tabIndex)
{
    juce::XmlElement marker ("SelvaranPluginLoadMarker");
    marker.setAttribute ("tabIndex", tabIndex);
    marker.setAttribute ("displayName", PluginHosting::getDisplayName (identity));
    marker.setAttribute ("key", getQuarantineKey (identity));
    marker.setAttribute ("startedAt", juce::Time::getCurrentTime().toString (true, true, true, false));
    writeIdentityAttributes (marker, identity);

    juce::MemoryOutputStream text;
    marker.writeTo (text, juce::XmlElement::TextFormat());

    // Remembered for the delete, which then costs one call.
    markerFile = getLoadMarkerFile();

    if (writeMarkerFile (markerFile, text))
        markerWritten = true;
}

void RestoreGuard::deleteLoadMarker()
{
    if (markerFile == juce::File())
        markerFile = getLoadMarkerFile();

    // Only a file: a folder in the marker's place is no marker.
    ::unlink (markerFile.getFullPathName().toRawUTF8());
    markerWritten = false;
}

void RestoreGuard::checkInterruptedLoad (juce::StringArray& warnings)
{
    const auto file = getLoadMarkerFile();
    if (! file.existsAsFile())
        return;

    juce::String unread;
    const auto marker = SafeXml::parseFile (file, &unread);
    file.deleteFile();

    if (marker == nullptr)
        debugLog ("[PluginQuarantine] load marker ignored | file=" + file.getFullPathName() + " | reason=" + unread);

    if (marker == nullptr || ! marker->getTagName().equalsIgnoreCase ("SelvaranPluginLoadMarker"))
        return;

    const auto identity = readIdentityAttributes (*marker);
    const auto displayName = marker->hasAttribute ("displayName") ? marker->getStringAttribute ("displayName")
                                                                   : PluginHosting::getDisplayName (identity);
    const auto startedAt = marker->getStringAttribute ("startedAt");

    auto reason = juce::String ("Previous plugin load/restore did not complete");
    if (startedAt.isNotEmpty())
        reason << " (started " << startedAt << ")";

    // Shared with every engine of the process: the instance that crashed may
    // not be the one that finds its marker.
    sessionQuarantine.quarantine (identity, reason, true);
    debugLog ("[PluginQuarantine] blocked for this session | plugin=" + PluginHosting::getDisplayName (identity) + " | reason=" + reason);
    warnings.add ("Quarantined plugin after previous interrupted load/restore: " + displayName);
}

//==============================================================================
bool RestoreGuard::removeMissingPlugin (const MissingPluginRecord& record)
{
    for (int i = 0; i < missingPlugins.size(); ++i)
    {
        if (missingPlugins.getReference (i) == record)
        {
            missingPlugins.remove (i);
            return true;
        }
    }

    return false;
}

// Records keep the index of the restore, which moves and closes may have
// made stale, so the tab is known by the identity it kept.
void RestoreGuard::forgetMissingPluginOf (const TabSlot& tab, int index)
{
    if (! tab.problem.isProblem || ! tab.problem.isMissingPlugin)
        return;

    // Of equal records (the same plug-in in two tabs), the one that still
    // names this index.
    auto found = -1;
    for (int i = 0; i < missingPlugins.size(); ++i)
    {
        const auto& record = missingPlugins.getReference (i);
        if (! record.isOf (tab.problem.identity))
            continue;

        if (found < 0 || record.tabIndex == index)
            found = i;

        if (record.tabIndex == index)
            break;
    }

    if (found >= 0)
        missingPlugins.remove (found);
}
