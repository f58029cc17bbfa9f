// A tab's pointer map: finding, choosing, loading, saving and deleting its
// file, and the edits of its jump points and free zones. Message thread.

#include "TabPointerMaps.h"

#include "SessionState.h"

namespace
{
    // A faulted instance may not be called, and a VST2 description query
    // calls into the plug-in: every tab is matched by the copy it keeps.
    const juce::PluginDescription* descriptionOf (const TabSlot* tab)
    {
        // The instance is only tested for presence; without one the result is null, whatever the
        // kept description still holds.
        return tab != nullptr && tab->instance != nullptr ? &tab->keptDescription : nullptr;
    }

    // Takes the matches from the caller, so a caller that also needs the list searches the folder
    // once for both.
    juce::File resolveFor (const TabSlot& tab, const juce::Array<juce::File>& matches, const juce::File& folder)
    {
        return PointerMapStore::resolveSelection (matches, folder, tab.pointer.relativePath, tab.pointer.name);
    }

    // Writes the tab's current points and zones, and only after a successful write points the tab
    // at the target. A failed write leaves the tab's earlier selection as it was. The tab takes
    // its name from the file, which can differ from the user name stored in the document.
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

TabPointerMaps::TabPointerMaps (TabList& tabs, std::function<void()> markModified)
    : tabList (tabs), markSessionModified (std::move (markModified))
{
}

// The reading has to go together with the flag: a search fills it only while it is null, so one
// left behind would serve the next restore an old picture of the folder.
void TabPointerMaps::stopReadingFolderOnce()
{
    readsFolderOnce = false;
    restoreMapReading.reset();
}

juce::Array<juce::File> TabPointerMaps::findMatchingPointerMaps (int tabIndex) const
{
    const auto* description = descriptionOf (tabList[tabIndex]);
    if (description == nullptr)
        return {};

    // Outside a restore each search goes to the folder itself, so maps saved or deleted since the
    // last call are taken into account.
    if (! readsFolderOnce)
        return PointerMapStore::findMatchingMaps (PointerMapStore::getFolder(), *description);

    // Each restored tab would list and parse the whole folder again.
    if (restoreMapReading == nullptr)
        restoreMapReading = PointerMapStore::readFolder (PointerMapStore::getFolder());

    // The reading does not depend on the plug-in: the first tab that searches fills it, and later
    // tabs filter the same one by their own description.
    return PointerMapStore::findMatchingMaps (*restoreMapReading, *description);
}

juce::File TabPointerMaps::resolveSelectedPointerMapFile (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return {};

    return resolveFor (*tab, findMatchingPointerMaps (tabIndex), PointerMapStore::getFolder());
}

bool TabPointerMaps::hasPointerMapForTab (int tabIndex) const
{
    return resolveSelectedPointerMapFile (tabIndex).existsAsFile();
}

// Does not mark the session modified, unlike choosing a map by its path.
bool TabPointerMaps::loadSelectedPointerMap (int tabIndex)
{
    const auto file = resolveSelectedPointerMapFile (tabIndex);
    return file.existsAsFile() && applyPointerMapFile (tabIndex, file);
}

// Neither checks that the map belongs to the tab's plug-in nor marks the session modified; both
// are left to the caller.
bool TabPointerMaps::applyPointerMapFile (int tabIndex, const juce::File& file)
{
    auto* tab = tabList[tabIndex];
    if (tab == nullptr)
        return false;

    PointerMapStore::Points points;
    PointerMapStore::Zones zones;

    // Read into locals first, so a file that cannot be read leaves the tab's points, zones and
    // selection untouched.
    if (! PointerMapStore::readMapFile (file, points, zones))
        return false;

    tab->pointer.jumpPoints = points;
    tab->pointer.freeZones = zones;
    tab->pointer.relativePath = PointerMapStore::relativePathOf (file, PointerMapStore::getFolder());
    tab->pointer.name = file.getFileNameWithoutExtension().trim();
    return true;
}

bool TabPointerMaps::selectPointerMapByRelativePath (int tabIndex, const juce::String& relativePath)
{
    const auto wanted = relativePath.trim();
    if (wanted.isEmpty())
        return false;

    const auto folder = PointerMapStore::getFolder();

    // Searches just the maps that match the tab's plug-in, so the path of another plug-in's map
    // gives false even if that file exists.
    for (const auto& file : findMatchingPointerMaps (tabIndex))
    {
        if (PointerMapStore::sameRelativePath (PointerMapStore::relativePathOf (file, folder), wanted))
        {
            // The first file with the wanted path decides: if it cannot be read the search ends,
            // and the session stays unmarked.
            if (! applyPointerMapFile (tabIndex, file))
                return false;

            markSessionModified();
            return true;
        }
    }

    return false;
}

juce::Array<PointerMapChoice> TabPointerMaps::getPointerMapChoices (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return {};

    const auto folder = PointerMapStore::getFolder();
    const auto matches = findMatchingPointerMaps (tabIndex);
    return PointerMapStore::makeChoices (matches, folder, resolveFor (*tab, matches, folder));
}

juce::String TabPointerMaps::getPointerMapSourceText (int tabIndex) const
{
    const auto name = getSelectedPointerMapName (tabIndex);
    return name.isNotEmpty() ? name : juce::String ("None");
}

// The resolved file's name comes first, then the name the tab remembers. A tab without a plug-in
// resolves to no file, so with " Lead " remembered it still answers "Lead".
juce::String TabPointerMaps::getSelectedPointerMapName (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    if (tab == nullptr)
        return {};

    if (const auto file = resolveSelectedPointerMapFile (tabIndex); file != juce::File())
        return file.getFileNameWithoutExtension();

    return tab->pointer.name.trim();
}

// The stored path as it stands, not resolved against the folder, so it may name a file that is no
// longer there.
juce::String TabPointerMaps::getSelectedPointerMapRelativePath (int tabIndex) const
{
    const auto* tab = tabList[tabIndex];
    return tab != nullptr ? tab->pointer.relativePath : juce::String();
}

// Picks the target in three steps: a given name leads to a file for that name, no name saves over
// the selected map, and with no selected map either the plug-in's default file is used. A name of
// spaces alone is trimmed to nothing and counts as no name.
juce::Result TabPointerMaps::savePointerMap (int tabIndex, const juce::String& name)
{
    auto* tab = tabList[tabIndex];
    const auto* description = descriptionOf (tab);
    if (description == nullptr)
        return noPlugin;

    const auto folder = PointerMapStore::getFolder();
    const auto givenName = name.trim();
    juce::File target;

    if (givenName.isNotEmpty())
    {
        const auto candidate = PointerMapStore::mapFileInFolder (folder, PointerMapStore::sanitisePointerMapFileName (givenName));
        // When the name yields no file the target stays empty and the save fails below; it does
        // not fall back to the selected map, which would overwrite a map the user did not name.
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

    // The name as typed goes into the document, while the file carries its sanitised form.
    const auto userName = givenName.isNotEmpty() ? givenName : target.getFileNameWithoutExtension();

    if (const auto written = writeTabMap (*tab, folder, target, userName); written.failed())
        return written;

    markSessionModified();
    return juce::Result::ok();
}

// Unlike savePointerMap, this never turns to the selected map or the default file: the name alone
// decides the target, and an unusable one fails.
juce::Result TabPointerMaps::savePointerMapAs (int tabIndex, const juce::String& name, bool overwrite)
{
    auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return noPlugin;

    const auto folder = PointerMapStore::getFolder();
    auto target = PointerMapStore::mapFileInFolder (folder, PointerMapStore::cleanSaveAsName (name));
    if (target == juce::File())
        return noFileName;

    // Without permission to overwrite, the save moves on to a free numbered name instead of
    // failing.
    if (! overwrite)
        target = PointerMapStore::nextFreeNumberedFile (target);

    // The user name is taken from the target after any numbering, so the name in the document
    // agrees with the file.
    if (const auto written = writeTabMap (*tab, folder, target, target.getFileNameWithoutExtension()); written.failed())
        return written;

    markSessionModified();
    return juce::Result::ok();
}

// Cleans the name exactly as savePointerMapAs does, so the answer concerns the file that save
// would aim at. A folder of that name counts as existing too.
bool TabPointerMaps::pointerMapFileExists (const juce::String& name)
{
    const auto target = PointerMapStore::mapFileInFolder (PointerMapStore::getFolder(), PointerMapStore::cleanSaveAsName (name));
    return target != juce::File() && target.exists();
}

bool TabPointerMaps::deleteSelectedPointerMap (int tabIndex, juce::String* deletedName)
{
    auto* tab = tabList[tabIndex];
    if (descriptionOf (tab) == nullptr)
        return false;

    const auto file = resolveSelectedPointerMapFile (tabIndex);
    if (! file.existsAsFile())
        return false;

    // Filled before the deletion is tried, so it can be set although the result is false; the
    // return value tells whether the file is gone.
    if (deletedName != nullptr)
        *deletedName = file.getFileNameWithoutExtension().trim();

    if (! file.deleteFile())
        return false;

    // Cleared only once the file is deleted. The lane tolerance, sensitivity and adjust method are
    // not part of the map and stay.
    tab->pointer.relativePath.clear();
    tab->pointer.name.clear();
    tab->pointer.jumpPoints.clear();
    tab->pointer.freeZones.clear();

    // Searches again now that the file is gone, and the first remaining map for the plug-in takes
    // over. If there is none, or it cannot be read, the tab keeps the cleared settings.
    if (const auto remaining = findMatchingPointerMaps (tabIndex); ! remaining.isEmpty())
        applyPointerMapFile (tabIndex, remaining.getFirst());

    markSessionModified();
    return true;
}

//==============================================================================
const TabPointerSettings& TabPointerMaps::getPointerSettings (int tabIndex) const
{
    // Static because a reference is returned: it must outlive the call. For a valid index the
    // reference leads into the tab itself, so it shows later edits and ends with the tab.
    static const TabPointerSettings defaults;
    const auto* tab = tabList[tabIndex];
    return tab != nullptr ? tab->pointer : defaults;
}

// The edit runs before this returns, which is why the setters below may capture their arguments by
// reference. The session is marked even when the edit leaves the values as they were.
void TabPointerMaps::editPointerSettings (int tabIndex, const std::function<void (TabPointerSettings&)>& edit)
{
    if (auto* tab = tabList[tabIndex])
    {
        edit (tab->pointer);
        markSessionModified();
    }
}

int TabPointerMaps::getTabPointerAdjustMethod (int index) const
{
    return getPointerSettings (index).adjustMethodOverride;
}

void TabPointerMaps::setTabPointerAdjustMethod (int index, int method)
{
    // Clamped on the way in; the getter hands out the stored value without another check.
    editPointerSettings (index, [method] (auto& p) { p.adjustMethodOverride = SessionLimits::clampMethodOverride (method); });
}

float TabPointerMaps::getTabPointerLaneTolerance (int index) const
{
    return getPointerSettings (index).laneTolerance;
}

void TabPointerMaps::setTabPointerLaneTolerance (int index, float tolerance)
{
    editPointerSettings (index, [tolerance] (auto& p) { p.laneTolerance = SessionLimits::clampLaneTolerance (tolerance); });
}

int TabPointerMaps::getTabPointerAdjustSensitivity (int index) const
{
    return getPointerSettings (index).adjustSensitivity;
}

void TabPointerMaps::setTabPointerAdjustSensitivity (int index, int sensitivity)
{
    editPointerSettings (index, [sensitivity] (auto& p) { p.adjustSensitivity = SessionLimits::clampSensitivity (sensitivity); });
}

const juce::Array<juce::Point<float>>& TabPointerMaps::getPointerJumpPoints (int tabIndex) const
{
    return getPointerSettings (tabIndex).jumpPoints;
}

void TabPointerMaps::setPointerJumpPoints (int tabIndex, const juce::Array<juce::Point<float>>& points)
{
    // Stored as given, whereas the free zones below pass through a limit first.
    editPointerSettings (tabIndex, [&points] (auto& p) { p.jumpPoints = points; });
}

const juce::Array<juce::Rectangle<float>>& TabPointerMaps::getPointerFreeZones (int tabIndex) const
{
    return getPointerSettings (tabIndex).freeZones;
}

void TabPointerMaps::setPointerFreeZones (int tabIndex, const juce::Array<juce::Rectangle<float>>& zones)
{
    editPointerSettings (tabIndex, [&zones] (auto& p) { p.freeZones = PointerMapStore::limitFreeZones (zones); });
}

// An unusable zone is dropped without marking the session. A usable one goes through
// setPointerFreeZones, which applies the limit to the whole list and does the marking.
void TabPointerMaps::addPointerFreeZone (int tabIndex, juce::Rectangle<float> zone)
{
    const auto* tab = tabList[tabIndex];
    if (tab == nullptr || ! PointerMapStore::isUsableFreeZone (zone))
        return;

    setPointerFreeZones (tabIndex, PointerMapStore::withFreeZoneAdded (tab->pointer.freeZones, zone));
}

bool TabPointerMaps::removePointerFreeZone (int tabIndex, int zoneIndex)
{
    auto* tab = tabList[tabIndex];
    if (tab == nullptr || ! juce::isPositiveAndBelow (zoneIndex, tab->pointer.freeZones.size()))
        return false;

    // Later zones move down by one: with three zones, removing index 1 turns the former index 2
    // into 1, so indices a caller kept from before no longer fit.
    tab->pointer.freeZones.remove (zoneIndex);
    markSessionModified();
    return true;
}
