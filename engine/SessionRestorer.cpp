/*
 * Turns the open tabs into a SessionState and builds tabs from one again. Capturing takes each
 * tab's settings and then its plug-in's identity from the live instance, from copies kept for a
 * faulted one, or from the record of a plug-in that could not be restored. Restoring builds a new
 * list aside, takes each saved tab through quarantine check, file search, scan, creation and
 * plug-in state, and puts the new list into play before the old one is disposed of. A plug-in that
 * fails leaves a marked tab and a warning, and the restore goes on with the next tab. The loading
 * steps act on the selected tab, so the selection is moved for each and put back.
 */
#include "SessionRestorer.h"

#include "Base64Text.h"
#include "DebugLog.h"
#include "MessageThreadCall.h"
#include "MidiMessageRules.h"
#include "PluginHosting.h"
#include "PointerMapStore.h"
#include "SettingsStore.h"

namespace
{
    // Texts of nothing but white space count as empty, and the chosen one is returned trimmed.
    juce::String firstNonEmpty (std::initializer_list<juce::String> texts)
    {
        for (const auto& text : texts)
            if (text.trim().isNotEmpty())
                return text.trim();

        return {};
    }

    // How a restore's warnings name a tab: a tab that holds a plug-in keeps
    // the captured name "Empty", so the plug-in's own names come first.
    juce::String restoredTabLabel (int index, const TabState& state)
    {
        const auto label = firstNonEmpty ({ state.identity.pluginName, state.identity.pluginDescriptiveName, state.tabName });
        // Indices start at 0, the names users see at 1: index 2 becomes "Tab 3".
        return label.isNotEmpty() ? label : "Tab " + juce::String (index + 1);
    }
}

SessionRestorer::SessionRestorer (TabList& t, RestoreGuard& g, MacroBank& m, Engine& e)
    : tabs (t), guard (g), macros (m), engine (e)
{
}

//==============================================================================
TabState SessionRestorer::buildTabState (int index) const
{
    TabState state;
    state.index = index;
    state.tabName = "Empty";
    // The window size belongs to the whole session but travels in each tab's state, from where
    // restoreTab takes it back.
    state.hasSavedWindowBounds = savedWindowBoundsValid;
    state.savedWindowWidth = savedWindowWidth;
    state.savedWindowHeight = savedWindowHeight;

    auto* tab = tabs[index];
    // An index without a tab still gives a usable state: an empty tab with the session's window
    // size.
    if (tab == nullptr)
        return state;

    state.tabName = tab->tabName;
    state.bypassed = tab->userBypassed;
    state.pointerLaneTolerance = tab->pointer.laneTolerance;
    state.pointerAdjustSensitivity = tab->pointer.adjustSensitivity;
    state.pointerAdjustMethodOverride = tab->pointer.adjustMethodOverride;
    state.selectedGlobalPointerMapRelativePath = tab->pointer.relativePath;
    state.selectedGlobalPointerMapName = tab->pointer.name;
    state.midiAssignments = tab->midiAssignments;

    if (tab->instance != nullptr)
    {
        juce::PluginDescription description;
        juce::MemoryBlock block;

        if (tab->isFaulted())
        {
            // Never called again: the copies taken while it was healthy.
            description = tab->keptDescription;
            block = tab->keptState;
        }
        else
        {
            tab->instance->getStateInformation (block);
            tab->instance->fillInPluginDescription (description);

            // The identity is built from this description, so a file the plug-in does not report
            // is filled in from the kept copy.
            if (description.fileOrIdentifier.isEmpty())
                description.fileOrIdentifier = tab->keptDescription.fileOrIdentifier;

            // Kept for a later fault; the message thread owns the copy.
            if (MessageThreadCall::isOnMessageThread())
                tab->keptState = block;
        }

        state.type = description.isInstrument ? TabSlot::synth : TabSlot::fx;
        state.hasPlugin = true;
        state.identity = PluginHosting::makeIdentity (description, block);
    }
    else if (tab->problem.isProblem && tab->problem.hasType)
    {
        // A tab whose plug-in is missing or failed is saved as if it held it, with the identity it
        // was restored from. Saving a session again therefore does not lose the plug-in or its
        // saved state.
        state.type = tab->problem.type;
        state.hasPlugin = true;
        state.identity = tab->problem.identity;
    }

    return state;
}

SessionState SessionRestorer::buildSessionState (const juce::String& name) const
{
    SessionState session;
    session.name = name;
    session.hostTempoBpm = 120.0;
    session.selectedTabIndex = tabs.getSelectedIndex();

    for (int i = 0; i < tabs.size(); ++i)
        session.tabs.add (buildTabState (i));

    session.macroMappings = macros.getMappings();
    return session;
}

//==============================================================================
void SessionRestorer::tearDown (const juce::String& contextPrefix)
{
    // Disposes of the tabs in play directly, unlike restoreSessionState, which retires them first.
    // The reset comes last, so the selection is refreshed against the emptied list.
    tabs.checkListChange ("teardownTabs");
    disposeTabList (tabs.getTabs(), contextPrefix);
    resetSessionWideState();
}

// Works on the tabs in play and on retired ones alike. In each tab the listener is detached before
// the instance goes; the slots themselves live until the list is cleared, which deletes them.
void SessionRestorer::disposeTabList (juce::OwnedArray<TabSlot>& list, const juce::String& contextPrefix)
{
    for (int i = 0; i < list.size(); ++i)
    {
        auto& tab = *list.getUnchecked (i);
        const auto index = juce::String (i);
        debugLog ("[PresetTeardown] 12 listener detach begin | tab=" + index);
        engine.detachListener (tab);
        debugLog ("[PresetTeardown] 13 listener detach returned | tab=" + index);
        debugLog ("[PresetTeardown] 14 plugin disposal begin | tab=" + index);
        engine.disposeTabInstance (tab, contextPrefix + index);
        debugLog ("[PresetTeardown] 17 plugin disposal returned | tab=" + index);
    }

    debugLog ("[PresetTeardown] 18 hosted tabs clear begin");
    list.clear();
    debugLog ("[PresetTeardown] 18 hosted tabs clear returned");
}

// The size set here is only a default: the flag stays false until setSavedWindowSize or a restored
// tab supplies a real one.
void SessionRestorer::resetSessionWideState()
{
    tabs.setSelectedIndex (0);
    savedWindowWidth = 800;
    savedWindowHeight = 500;
    savedWindowBoundsValid = false;
    tabs.refreshSelectedInstance();
    macros.reset();
}

void SessionRestorer::setSavedWindowSize (int width, int height)
{
    savedWindowBoundsValid = true;
    // Sides below 100 are raised, not refused: 40 by 700 is kept as 100 by 700.
    savedWindowWidth = juce::jmax (100, width);
    savedWindowHeight = juce::jmax (100, height);
}

//==============================================================================
void SessionRestorer::restoreSessionState (const SessionState& session, juce::StringArray& warnings)
{
    warnings.clear();
    guard.clearMissingPlugins();
    // Comes after the warnings are cleared, as it may add one, and before any tab loads: a plug-in
    // that broke off the last load is then already quarantined in this restore, and its marker is
    // read before a new one is written.
    guard.checkInterruptedLoad (warnings);

    debugLog ("[PresetTeardown] 11 preset restore teardown entered | tabs=" + juce::String (tabs.size()));
    tabs.startBuildingAside();
    resetSessionWideState();

    if (session.tabs.isEmpty())
    {
        // A session without tabs still leaves one empty tab open.
        engine.addTab ("Empty");
    }
    else
    {
        // All tabs are added before the first is filled, because restoreTab finds its tab by index
        // and gives up when there is none.
        for (const auto& tabState : session.tabs)
            engine.addTab (tabState.tabName.isNotEmpty() ? tabState.tabName : juce::String ("Empty"));

        for (int i = 0; i < session.tabs.size(); ++i)
        {
            // restoreTab clears the list it is given, so each tab gets its own; handing over the
            // common list would lose the warnings of the tabs before it.
            juce::StringArray tabWarnings;
            restoreTab (i, session.tabs.getReference (i), tabWarnings);
            warnings.addArray (tabWarnings);
        }

        // The saved index may not fit the list: with three tabs, 7 becomes 2 and -1 becomes 0.
        tabs.setSelectedIndex (juce::jlimit (0, tabs.size() - 1, (int) session.selectedTabIndex));
        tabs.refreshSelectedInstance();
        // The reset above emptied the macros, so the saved mappings go in after it, once the
        // plug-ins have been loaded.
        macros.setMappings (session.macroMappings);
        tabs.rebuild();
    }

    // Must come before the disposal below: until then the audio pass can still reach the old tabs.
    tabs.playBuiltTabs();

    // No longer reached by the audio pass: disposed of without the lock.
    disposeTabList (tabs.getRetiredTabs(), "Preset restore tab ");
}

// True when the tab is empty as saved or its plug-in was loaded, even if the plug-in's state or
// pointer map gave a warning. False when there is no such tab, or when the plug-in is quarantined,
// missing or failed to load.
bool SessionRestorer::restoreTab (int index, const TabState& state, juce::StringArray& warnings)
{
    warnings.clear();

    auto* tab = tabs[index];
    if (tab == nullptr)
        return false;

    // The loading operations work on the selected tab.
    const auto previousSelection = tabs.getSelectedIndex();
    tabs.setSelectedIndex (index);

    // Each return from here on goes through this, or the selection would stay on the tab being
    // restored.
    const auto finish = [&] (bool result)
    {
        // The inner maximum keeps the upper bound at 0 for an empty list, where it would otherwise
        // be -1 and lie below the lower one.
        tabs.setSelectedIndex (juce::jlimit (0, juce::jmax (0, tabs.size() - 1), previousSelection));
        tabs.refreshSelectedInstance();
        tabs.rebuild();
        return result;
    };

    tab->tabName = state.tabName.isNotEmpty() ? state.tabName : juce::String ("Empty");
    // Clears the mark of an earlier failure; markProblemTab sets a new one if this restore fails
    // too.
    tab->problem = {};

    tabs.setUserBypassed (*tab, state.bypassed);
    tab->pointer.adjustMethodOverride = SessionLimits::clampMethodOverride (state.pointerAdjustMethodOverride);
    tab->pointer.laneTolerance = SessionLimits::clampLaneTolerance (state.pointerLaneTolerance);
    tab->pointer.adjustSensitivity = SessionLimits::clampSensitivity (state.pointerAdjustSensitivity);
    tab->pointer.relativePath = state.selectedGlobalPointerMapRelativePath;
    tab->pointer.name = state.selectedGlobalPointerMapName;
    tab->pointer.jumpPoints.clear();
    tab->pointer.freeZones.clear();

    const auto savedMapPath = state.selectedGlobalPointerMapRelativePath.trim();
    const auto savedMapName = state.selectedGlobalPointerMapName.trim();
    // Either a path or a name is enough to count as a chosen map.
    const auto hasMapSelection = savedMapPath.isNotEmpty() || savedMapName.isNotEmpty();

    // No saved assignment means all channels, not none.
    TabList::setAssignments (*tab, state.midiAssignments.isEmpty() ? juce::StringArray { MidiMessageRules::allChannelsLabel }
                                                                   : state.midiAssignments);

    // Taken only when both sides are positive. Each tab that has a size overwrites the one before,
    // so after a whole session the last such tab decides.
    if (state.hasSavedWindowBounds && state.savedWindowWidth > 0 && state.savedWindowHeight > 0)
    {
        savedWindowWidth = SessionLimits::clampWindowSize (state.savedWindowWidth);
        savedWindowHeight = SessionLimits::clampWindowSize (state.savedWindowHeight);
        savedWindowBoundsValid = true;
    }

    // Comes before the checks below, so a tab whose plug-in cannot be restored does not keep its
    // previous one.
    engine.unloadSelectedTab();

    if (! state.hasPlugin)
        return finish (true);

    const auto& identity = state.identity;
    const auto displayName = PluginHosting::getDisplayName (identity);
    juce::String reason;

    // Asked before the file is searched for, so a quarantined plug-in is neither scanned nor
    // created.
    if (guard.isQuarantined (identity, &reason))
    {
        markProblemTab (index, identity, false,
                        "This plugin was skipped because it is quarantined for this session.\n\n"
                        "Plugin: " + displayName + "\n"
                        "Reason: " + reason + "\n\n"
                        "The plugin was not loaded to protect the preset restore process. Use Replace Plugin or "
                        "reload the preset after restarting Selvaran to try again.");
        // The name in the problem record is there only because markProblemTab has just chosen it,
        // so the warning has to follow that call.
        warnings.add ("Skipped quarantined plugin for tab: " + tab->problem.pluginName + " (" + displayName + "): " + reason);
        tab->slotModel->setPluginPath (identity.pluginPath);
        tab->slotModel->setErrorText ("Quarantined: " + reason);
        engine.setStatusText ("Skipped quarantined plugin");
        return finish (false);
    }

    // Gets all three saved forms of the path; an empty File means that none of them led to the
    // plug-in.
    const auto located = locateMovedFile (identity.pluginPath, identity.pluginPathRelative, identity.pluginPathDriveFlexible);

    if (located == juce::File())
    {
        markProblemTab (index, identity, true,
                        "This plugin is missing and could not be restored.\n\n"
                        "Plugin: " + displayName + "\n"
                        "Saved path: " + identity.pluginPath + "\n\n"
                        "Use the button above or File > Locate Missing Plugins... to locate the plugin.");
        warnings.add ("Could not locate plugin for tab: " + tab->problem.pluginName);
        engine.setStatusText ("Plugin file missing");

        // A missing plug-in is recorded but not quarantined: nothing of it has failed, so it can
        // be loaded once it is found.
        guard.addMissingPlugin (MissingPluginRecord::of (identity, index));
        return finish (false);
    }

    // Covers the scan, the creation and the restoring of the plug-in's state. A crash in any of
    // them leaves the marker behind for checkInterruptedLoad, so each return below must delete it
    // first.
    guard.writeLoadMarker (identity, index);

    if (! loadPluginForRestore (located, identity))
    {
        // The process survived this failure, and loadPluginForRestore has already quarantined the
        // plug-in, so the marker has nothing left to tell.
        guard.deleteLoadMarker();
        auto failure = tab->slotModel->getErrorText();
        if (failure.isEmpty())
            failure = "Plugin load failed";

        markProblemTab (index, identity, false,
                        "This plugin file was found, but Selvaran could not load it.\n\n"
                        "Plugin: " + displayName + "\n"
                        "Reason: " + failure + "\n\n"
                        "The plugin has been quarantined for this session so preset restore will not keep retrying "
                        "it. You can replace it manually using the load button below.");
        warnings.add ("Failed to load plugin for tab: " + tab->problem.pluginName + " (quarantined for this session)");
        return finish (false);
    }

    if (hasMapSelection)
        reportRestoredPointerMap (index, state, savedMapPath, savedMapName, warnings);

    if (identity.pluginState.isNotEmpty())
    {
        juce::MemoryBlock block;

        // Unreadable state costs only the state: the plug-in stays loaded with its own defaults
        // and the tab counts as restored.
        if (! Base64Text::decode (identity.pluginState, block))
        {
            warnings.add ("Invalid plugin state data for tab: " + restoredTabLabel (index, state));
        }
        else if (tab->instance != nullptr && block.getSize() > 0)
        {
            tab->instance->setStateInformation (block.getData(), (int) block.getSize());
            // If the plug-in faults before the next capture, buildTabState saves this copy instead
            // of asking the plug-in.
            tab->keptState = block;
        }
        else
        {
            // Reached when the text decodes to no bytes or the tab holds no instance.
            warnings.add ("Failed to restore plugin state for tab: " + restoredTabLabel (index, state));
        }
    }

    // Only now, because setting the state has run the plug-in's code as well.
    guard.deleteLoadMarker();
    return finish (true);
}

// Loads the tab's pointer map and warns when it is not the one that was saved. A map found under
// the saved path, or found when only a name was saved, passes silently; the other outcomes are
// told apart as not found, moved, ambiguous or replaced by a fallback.
void SessionRestorer::reportRestoredPointerMap (int index, const TabState& state, const juce::String& savedPath,
                                                const juce::String& savedName, juce::StringArray& warnings)
{
    engine.loadSelectedPointerMap (index);

    const auto folder = PointerMapStore::getFolder();
    const auto loaded = engine.resolveSelectedPointerMapFile (index);
    const auto found = loaded.existsAsFile();
    // Made relative to the map folder because the saved path is relative too; the two could not be
    // compared otherwise.
    const auto loadedPath = found ? PointerMapStore::relativePathOf (loaded, folder).trim() : juce::String();
    const auto loadedName = found ? loaded.getFileNameWithoutExtension().trim() : juce::String();

    const auto tabLabel = restoredTabLabel (index, state);

    auto requested = savedName;
    // Without a saved name the path supplies one. Backslashes are turned first, so that a path
    // saved with them splits into folders on every system: "Synths\Lead.json" gives "Lead".
    if (requested.isEmpty())
        requested = juce::File::createFileWithoutCheckingPath (savedPath.replaceCharacter ('\\', '/'))
                        .getFileNameWithoutExtension().trim();
    if (requested.isEmpty())
        requested = "selected external pointer map";

    if (! found)
    {
        auto warning = "External pointer map not found for tab: " + tabLabel + " | requested=" + requested;
        if (savedPath.isNotEmpty())
            warning << " | saved relative path=" << savedPath;
        warnings.add (warning);
        return;
    }

    if (savedPath.isEmpty() || PointerMapStore::sameRelativePath (loadedPath, savedPath))
        return;

    const auto parts = tabLabel + " | requested=" + requested + " | saved relative path=" + savedPath + " | loaded=" + loadedPath;

    if (savedName.isNotEmpty() && savedName.equalsIgnoreCase (loadedName))
    {
        // Counts the candidates with the saved name. One means the file has merely changed
        // folders; with two or more it is open whether the right one was loaded; with none the
        // fallback warning below applies.
        int sameName = 0;
        for (const auto& file : engine.findMatchingPointerMaps (index))
            if (file.getFileNameWithoutExtension().trim().equalsIgnoreCase (savedName))
                ++sameName;

        if (sameName == 1)
        {
            warnings.add ("External pointer map moved for tab: " + parts);
            return;
        }

        if (sameName > 1)
        {
            warnings.add ("External pointer map path changed and filename is duplicated for tab: " + parts
                          + " | matching filenames=" + juce::String (sameName));
            return;
        }
    }

    // Also reached when the session saved a path but no name, since there is then no name to
    // recognise a moved file by.
    warnings.add ("External pointer map fallback used for tab: " + parts);
}

//==============================================================================
bool SessionRestorer::loadPluginForRestore (const juce::File& file, const PluginIdentity& identity)
{
    // Loads into the selected tab, so the caller must have selected the right one. A failure
    // quarantines the saved identity, and a success lifts its quarantine.
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;

    if (! engine.scanPluginFile (file.getFullPathName(), types, error))
    {
        if (auto* tab = tabs.getSelected())
        {
            tab->slotModel->setPluginPath (file.getFullPathName());
            // restoreTab reads this text back for its message, so the scan's error has to be put
            // here.
            tab->slotModel->setErrorText (error);
        }

        guard.quarantine (identity, "Plugin scan failed: " + error);
        engine.setStatusText ("Load failed: " + error);
        return false;
    }

    // One file can hold several plug-ins. The first is only the default: of three types where the
    // second matches the saved identity, the second is loaded; where none matches, the first is.
    auto* chosen = types.getFirst();

    for (auto* type : types)
    {
        if (PluginHosting::descriptionMatchesIdentity (*type, identity))
        {
            chosen = type;
            break;
        }
    }

    if (engine.loadPluginIntoSelectedTab (*chosen))
    {
        guard.unquarantine (identity);
        return true;
    }

    auto reason = juce::String ("Plugin instantiation failed");

    // The slot's error text, when there is one, is added behind the general reason after a colon.
    if (auto* tab = tabs.getSelected(); tab != nullptr && tab->slotModel->getErrorText().isNotEmpty())
        reason << ": " << tab->slotModel->getErrorText();

    guard.quarantine (identity, reason);
    return false;
}

void SessionRestorer::markProblemTab (int index, const PluginIdentity& identity, bool missing, const juce::String& message)
{
    auto* tab = tabs[index];
    if (tab == nullptr)
        return;

    // The first name that is not blank wins: plug-in name, descriptive name, tab name, file name,
    // then a fixed text. With both plug-in names blank and a tab called "Lead", the result is
    // "Lead".
    auto name = identity.pluginName.trim();
    if (name.isEmpty()) name = identity.pluginDescriptiveName.trim();
    if (name.isEmpty()) name = tab->tabName.trim();
    if (name.isEmpty()) name = juce::File::createFileWithoutCheckingPath (identity.pluginPath).getFileNameWithoutExtension();
    if (name.isEmpty()) name = "Problem Plugin";

    tab->problem.pluginName = name;
    tab->problem.isProblem = true;
    tab->problem.isMissingPlugin = missing;
    // Exactly one of the two flags is set, so a quarantined plug-in counts as failed to load, not
    // as missing.
    tab->problem.isLoadFailed = ! missing;
    tab->problem.message = message.trim().isNotEmpty() ? message.trim() : juce::String ("This plugin could not be restored.");
    tab->problem.type = identity.isInstrument ? TabSlot::synth : TabSlot::fx;
    tab->problem.hasType = true;
    // Kept whole, saved plug-in state included, because buildTabState writes it out again for this
    // tab.
    tab->problem.identity = identity;
    tab->tabName = name;
}
