// A tab's pointer map: finding, choosing, loading, saving and deleting its
// file, and the edits of its jump points and free zones. Message thread.

#include "PluginCore.h"

namespace
{
    // A faulted instance may not be called, and a VST2 description query
    // calls into the plug-in: every tab is matched by the copy it keeps.
    const juce::PluginDescription* descriptionOf (const TabSlot* tab)
    {
        // Null stands both for a missing tab and for a tab without an instance, so callers need a
        // single test before they use either. A faulted tab keeps its instance and therefore still
        // finds its maps.
        return tab != nullptr && tab->instance != nullptr ? &tab->keptDescription : nullptr;
    }

    // Takes the matches from the caller, so that getPointerMapChoices can use one folder search
    // for the list and for the selected entry in it.
    juce::File resolveFor (const TabSlot& tab, const juce::Array<juce::File>& matches, const juce::File& folder)
    {
        return PointerMapStore::resolveSelection (matches, folder, tab.pointer.relativePath, tab.pointer.name);
    }

    // Common end of both save methods. The document is built from keptDescription, so the caller
    // must first have made sure that the tab holds an instance. The tab's path and name change
    // only once the write has succeeded; a failed save leaves the earlier selection in place.
    juce::Result writeTabMap (TabSlot& tab, const juce::File& folder, const juce::File& target, const juce::String& userName)
    {
        const auto document = PointerMapStore::createDocument (tab.keptDescription, userName, tab.pointer.jumpPoints, tab.pointer.freeZones);

        if (const auto written = PointerMapStore::writeMapFile (target, *document); written.failed())
            return written;

        folder.createDirectory();
        tab.pointer.relativePath = PointerMapStore::relativePathOf (target, folder);
        tab.pointer.name = target.getFileNameWithoutExtension().trim();
        return juce::Result::ok();
    }

    const juce::Result noPlugin = juce::Result::fail ("the tab holds no plug-in");
    const juce::Result noFileName = juce::Result::fail ("no file name for the map");
}

juce::File PluginCore::getPointerMapsFolder()
{
    return PointerMapStore::getFolder();
}

juce::Array<juce::File> PluginCore::findMatchingPointerMaps (int tabIndex) const
{
    const auto* description = descriptionOf (tabList[tabIndex]);
    if (description == nullptr)
        return {};

    // Outside such a restore the folder itself is searched, so a map saved or deleted a moment ago
    // is taken into account.
    if (! restoreReadsMapsOnce)
        return PointerMapStore::findMatchingMaps (getPointerMapsFolder(), *description);

    // Each restored tab would list and parse the whole folder again.
    if (restoreMapReading == nullptr)
        restoreMapReading = PointerMapStore::readFolder (getPointerMapsFolder());

    // The first tab that asks fills the reading and the following ones reuse it, each matching its
    // own description against the same snapshot.
    return PointerMapStore::findMatchingMaps (*restoreMapReading, *description);
}

// Gives an empty File for a tab without a plug-in. A caller that needs a file on disk still has to
// test existsAsFile on the result, as the load, save and delete methods do.
juce::File PluginCore::resolveSelectedPointerMapFile (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return {};

    return resolveFor (*tab, findMatchingPointerMaps (tabIndex), getPointerMapsFolder());
}

bool PluginCore::hasPointerMapForTab (int tabIndex) const
{
    return resolveSelectedPointerMapFile (tabIndex).existsAsFile();
}

// Leaves the session unmarked, unlike selectPointerMapByRelativePath, which applies a map through
// the same method and then reports a change.
bool PluginCore::loadSelectedPointerMap (int tabIndex)
{
    const auto file = resolveSelectedPointerMapFile (tabIndex);
    return file.existsAsFile() && applyPointerMapFile (tabIndex, file);
}

// Does not check that the map belongs to the tab's plug-in; the methods here pass in files that
// came from the matching search or the resolution.
bool PluginCore::applyPointerMapFile (int tabIndex, const juce::File& file)
{
    auto* tab = tabList[tabIndex];
    if (tab == nullptr)
        return false;

    // Read into locals first: if the file cannot be read, the tab keeps its points, zones and
    // selection as they were.
    PointerMapStore::Points points;
    PointerMapStore::Zones zones;

    if (! PointerMapStore::readMapFile (file, points, zones))
        return false;

    // Replaces the tab's lists instead of merging them, so edits that were not saved are lost.
    // Path and name change along with them, which keeps the lists and the selected file in step.
    tab->pointer.jumpPoints = points;
    tab->pointer.freeZones = zones;
    tab->pointer.relativePath = PointerMapStore::relativePathOf (file, getPointerMapsFolder());
    tab->pointer.name = file.getFileNameWithoutExtension().trim();
    return true;
}

bool PluginCore::selectPointerMapByRelativePath (int tabIndex, const juce::String& relativePath)
{
    const auto wanted = relativePath.trim();
    if (wanted.isEmpty())
        return false;

    const auto folder = getPointerMapsFolder();

    // Only maps that match the tab's plug-in are candidates, so the path of another plug-in's map
    // gives false even when that file exists.
    for (const auto& file : findMatchingPointerMaps (tabIndex))
    {
        if (PointerMapStore::sameRelativePath (PointerMapStore::relativePathOf (file, folder), wanted))
        {
            // The first file with the wanted path decides. If it cannot be read the search ends
            // there, and the session is not marked.
            if (! applyPointerMapFile (tabIndex, file))
                return false;

            markSessionModified();
            return true;
        }
    }

    return false;
}

juce::Array<PointerMapChoice> PluginCore::getPointerMapChoices (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return {};

    const auto folder = getPointerMapsFolder();
    const auto matches = findMatchingPointerMaps (tabIndex);
    return PointerMapStore::makeChoices (matches, folder, resolveFor (*tab, matches, folder));
}

juce::String PluginCore::getPointerMapSourceText (int tabIndex) const
{
    const auto name = getSelectedPointerMapName (tabIndex);
    // Meant for display: a map file may itself be called None, so test getSelectedPointerMapName
    // for an empty string to learn whether there is a map.
    return name.isNotEmpty() ? name : juce::String ("None");
}

juce::String PluginCore::getSelectedPointerMapName (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    if (tab == nullptr)
        return {};

    // The resolved file wins over the stored name, so the text names the map that a load would
    // use.
    if (const auto file = resolveSelectedPointerMapFile (tabIndex); file != juce::File())
        return file.getFileNameWithoutExtension();

    // Keeps the name of a map whose file can no longer be resolved.
    return tab->pointer.name.trim();
}

// Returns the path as stored, without resolving it, so it may name a file that is gone.
juce::String PluginCore::getSelectedPointerMapRelativePath (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    return tab != nullptr ? tab->pointer.relativePath : juce::String();
}

// The target comes from the given name, else from the selected map if its file exists, else from
// the plug-in's default file.
juce::Result PluginCore::savePointerMap (int tabIndex, const juce::String& name)
{
    auto* tab = tabList[tabIndex];
    const auto* description = descriptionOf (tab);
    if (description == nullptr)
        return noPlugin;

    const auto folder = getPointerMapsFolder();
    const auto givenName = name.trim();
    juce::File target;

    if (givenName.isNotEmpty())
    {
        const auto candidate = PointerMapStore::mapFileInFolder (folder, PointerMapStore::sanitisePointerMapFileName (givenName));
        // A name that yields no file leaves the target empty and ends in noFileName; it does not
        // fall back to the selected or default map.
        if (candidate != juce::File())
            target = PointerMapStore::findExistingMapFileFor (folder, candidate, *description);
    }
    else if (const auto resolved = resolveSelectedPointerMapFile (tabIndex); resolved.existsAsFile())
    {
        target = resolved;
    }
    else
    {
        target = PointerMapStore::findExistingMapFileFor (folder, PointerMapStore::defaultMapFile (folder, *description), *description);
    }

    if (target == juce::File())
        return noFileName;

    // The typed name goes into the document unsanitised, so it may differ from the file name.
    const auto userName = givenName.isNotEmpty() ? givenName : target.getFileNameWithoutExtension();

    if (const auto written = writeTabMap (*tab, folder, target, userName); written.failed())
        return written;

    markSessionModified();
    return juce::Result::ok();
}

juce::Result PluginCore::savePointerMapAs (int tabIndex, const juce::String& name, bool overwrite)
{
    auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return noPlugin;

    const auto folder = getPointerMapsFolder();
    // Unlike savePointerMap, this does not look for an existing map of the plug-in; the name alone
    // sets the file.
    auto target = PointerMapStore::mapFileInFolder (folder, PointerMapStore::cleanSaveAsName (name));
    if (target == juce::File())
        return noFileName;

    // The name stored in the document is taken from the target after this step, so a number added
    // here shows up in it too.
    if (! overwrite)
        target = PointerMapStore::nextFreeNumberedFile (target);

    if (const auto written = writeTabMap (*tab, folder, target, target.getFileNameWithoutExtension()); written.failed())
        return written;

    markSessionModified();
    return juce::Result::ok();
}

bool PluginCore::pointerMapFileExists (const juce::String& name)
{
    // Cleans the name exactly as savePointerMapAs does, so the answer concerns the file that a
    // save with overwrite would write to.
    const auto target = PointerMapStore::mapFileInFolder (getPointerMapsFolder(), PointerMapStore::cleanSaveAsName (name));
    // Counts a directory of that name as well, since exists is wider than existsAsFile.
    return target != juce::File() && target.exists();
}

bool PluginCore::deleteSelectedPointerMap (int tabIndex, juce::String* deletedName)
{
    auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return false;

    const auto file = resolveSelectedPointerMapFile (tabIndex);
    if (! file.existsAsFile())
        return false;

    // Filled in before the deletion, so the caller also has the name when the file cannot be
    // deleted and the result is false.
    if (deletedName != nullptr)
        *deletedName = file.getFileNameWithoutExtension().trim();

    if (! file.deleteFile())
        return false;

    // Cleared before a successor is tried: if no map remains, or the next one cannot be read, the
    // tab ends up with no points, zones or selection.
    tab->pointer.relativePath.clear();
    tab->pointer.name.clear();
    tab->pointer.jumpPoints.clear();
    tab->pointer.freeZones.clear();

    if (const auto remaining = findMatchingPointerMaps (tabIndex); ! remaining.isEmpty())
        applyPointerMapFile (tabIndex, remaining.getFirst());

    markSessionModified();
    return true;
}

//==============================================================================
const TabPointerSettings& PluginCore::getPointerSettings (int tabIndex) const
{
    // Static because a reference is returned. For an existing tab the reference points into the
    // tab itself and is valid only as long as that tab lives.
    static const TabPointerSettings defaults;
    const auto* tab = tabList[tabIndex];
    return tab != nullptr ? tab->pointer : defaults;
}

// Runs the edit at once, which is why the setters may capture their arguments by reference. A
// missing tab is ignored and leaves the session unmarked; an existing one marks it even if the
// value stays the same.
void PluginCore::editPointerSettings (int tabIndex, const std::function<void (TabPointerSettings&)>& edit)
{
    if (auto* tab = tabList[tabIndex])
    {
        edit (tab->pointer);
        markSessionModified();
    }
}

int PluginCore::getTabPointerAdjustMethod (int index) const
{
    return getPointerSettings (index).adjustMethodOverride;
}

void PluginCore::setTabPointerAdjustMethod (int index, int method)
{
    // Clamped before it is stored, so the getter may return another value than the one passed in.
    editPointerSettings (index, [method] (auto& p) { p.adjustMethodOverride = SessionLimits::clampMethodOverride (method); });
}

float PluginCore::getTabPointerLaneTolerance (int index) const
{
    return getPointerSettings (index).laneTolerance;
}

void PluginCore::setTabPointerLaneTolerance (int index, float tolerance)
{
    editPointerSettings (index, [tolerance] (auto& p) { p.laneTolerance = SessionLimits::clampLaneTolerance (tolerance); });
}

int PluginCore::getTabPointerAdjustSensitivity (int index) const
{
    return getPointerSettings (index).adjustSensitivity;
}

void PluginCore::setTabPointerAdjustSensitivity (int index, int sensitivity)
{
    editPointerSettings (index, [sensitivity] (auto& p) { p.adjustSensitivity = SessionLimits::clampSensitivity (sensitivity); });
}

const juce::Array<juce::Point<float>>& PluginCore::getPointerJumpPoints (int tabIndex) const
{
    return getPointerSettings (tabIndex).jumpPoints;
}

void PluginCore::setPointerJumpPoints (int tabIndex, const juce::Array<juce::Point<float>>& points)
{
    editPointerSettings (tabIndex, [&points] (auto& p) { p.jumpPoints = points; });
}

const juce::Array<juce::Rectangle<float>>& PluginCore::getPointerFreeZones (int tabIndex) const
{
    return getPointerSettings (tabIndex).freeZones;
}

void PluginCore::setPointerFreeZones (int tabIndex, const juce::Array<juce::Rectangle<float>>& zones)
{
    editPointerSettings (tabIndex, [&zones] (auto& p) { p.freeZones = PointerMapStore::limitFreeZones (zones); });
}

void PluginCore::addPointerFreeZone (int tabIndex, juce::Rectangle<float> zone)
{
    const auto* tab = tabList[tabIndex];
    if (tab == nullptr || ! PointerMapStore::isUsableFreeZone (zone))
        return;

    // Goes through setPointerFreeZones so that the limit on zones applies to the extended list as
    // well.
    setPointerFreeZones (tabIndex, PointerMapStore::withFreeZoneAdded (tab->pointer.freeZones, zone));
}

bool PluginCore::removePointerFreeZone (int tabIndex, int zoneIndex)
{
    auto* tab = tabList[tabIndex];
    // With three zones, indexes 0 to 2 pass; -1 and 3 return false and change nothing.
    if (tab == nullptr || ! juce::isPositiveAndBelow (zoneIndex, tab->pointer.freeZones.size()))
        return false;

    // Later zones move down by one, so an index the caller still holds may now mean another zone.
    tab->pointer.freeZones.remove (zoneIndex);
    markSessionModified();
    return true;
}
