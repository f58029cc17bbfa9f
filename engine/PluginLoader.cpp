// Plug-in loading, reloading and the own-plug-in refusal. Message thread
// only.

#include "PluginLoader.h"

#include "DebugLog.h"
#include "MessageThreadCall.h"
#include "MidiMessageRules.h"
#include "PluginHosting.h"
#include "platform/XErrorHandlers.h"

namespace
{
    // The scan returns its text to the caller through error; the load writes its own, without the
    // line breaks, into the tab's slot model.
    const juce::String recursiveScanError { "SelvaranInterface cannot host its own VST3 recursively.\n\n"
                                            "The load request was blocked to prevent a crash." };
    const juce::String recursiveLoadError { "SelvaranInterface cannot host its own VST3 recursively. "
                                            "The load request was blocked to prevent a crash." };

    using PluginHosting::isVst2FormatName, PluginHosting::isVst3FormatName, PluginHosting::vst2Extension;

    // The text may be an identifier and not an absolute path, so the File is made without the path
    // check. The comparison ignores case.
    bool hasExtension (const juce::String& path, const char* extension)
    {
        return juce::File::createFileWithoutCheckingPath (path).hasFileExtension (extension);
    }
}

// The loader finds and creates plug-ins itself, but an instance enters or leaves a tab only
// through engine, which also takes the status text and the problem tabs.
PluginLoader::PluginLoader (TabList& tabs, const AudioChain& audioChain, TabPointerMaps& maps, Engine& loadEngine)
    : tabList (tabs), chain (audioChain), pointerMaps (maps), engine (loadEngine)
{
}

//==============================================================================
void PluginLoader::ensurePluginFormatsRegistered()
{
    // Scan and load both call this, and whichever comes first registers the formats. A second pass
    // would add each format twice.
    if (pluginFormatsRegistered)
        return;

    // The manager takes ownership of the formats it is given.
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new juce::VSTPluginFormat());
    pluginFormatsRegistered = true;
}

//==============================================================================
bool PluginLoader::scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types, juce::String& error)
{
    // Success is judged at the end by whether types holds anything, so results of an earlier scan
    // must not remain.
    types.clear();
    error.clear();
    debugLog ("[PluginLoadDiagnostic] 01 scan begin | path=" + path);

    // Returns false itself, so a failed check can set the error, log it and leave in one
    // statement.
    const auto rejected = [&] (const juce::String& reason)
    {
        error = reason;
        debugLog ("[PluginLoadDiagnostic] 02 scan rejected | reason=" + reason);
        return false;
    };

    // The absolute path test comes first because juce::File expects such a path. exists() accepts
    // directories too, which a ".vst3" bundle is.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
        return rejected ("Plugin file does not exist");

    const juce::File file (path);
    const auto isVst3 = file.hasFileExtension (".vst3");
    const auto isVst2 = file.hasFileExtension (vst2Extension);

    if (! isVst3 && ! isVst2)
        return rejected ("Unsupported plugin format");

    // Refused by file name alone, before a format opens the file. Only letters and digits count,
    // in lower case: "Selvaran Interface.vst3" becomes "selvaraninterface" and is blocked.
    if (isVst3 && PluginHosting::isOwnVst3File (file))
    {
        error = recursiveScanError;
        debugLog ("[Plugin] blocked recursive SelvaranInterface VST3 scan | path=" + path);
        return false;
    }

    // The framework's loader would wait for ever on a FIFO.
    if (const auto notLoadable = PluginHosting::whyNotLoadable (file); notLoadable.isNotEmpty())
        return rejected (notLoadable);

    ensurePluginFormatsRegistered();

    for (auto* format : formatManager.getFormats())
    {
        const auto name = format->getName();

        // The VST2 test excludes names containing "VST3", so for a ".so" file the format "VST3" is
        // skipped and "VST" is used.
        if (isVst3 ? ! isVst3FormatName (name) : ! isVst2FormatName (name))
            continue;

        debugLog ("[PluginLoadDiagnostic] 03 format scan call begin | format=" + name);
        // The returned true is not used; what the scan found is read from types afterwards.
        MessageThreadCall::call ([&]
        {
            // A VST2 scan creates the plug-in.
            XErrorHandlers::Keeper xErrorHandlers;
            format->findAllTypesForFile (types, path);

            if (const auto replaced = xErrorHandlers.putBackIfReplaced(); replaced.any())
                debugLog ("[Plugin] " + replaced.describe (file.getFileNameWithoutExtension(), "scan"));

            return true;
        });
        debugLog ("[PluginLoadDiagnostic] 04 format scan call returned | types=" + juce::String (types.size()));
        // Only the first fitting format is asked, even when it finds nothing.
        break;
    }

    // A true result guarantees at least one type, which loadPluginFileIntoSelectedTab relies on
    // when it takes the first.
    if (! types.isEmpty())
    {
        debugLog ("[PluginLoadDiagnostic] 06 scan complete | types=" + juce::String (types.size())
                  + " | firstName=" + types.getFirst()->name + " | firstFormat=" + types.getFirst()->pluginFormatName);
        return true;
    }

    error = "No plugin type found in file";
    debugLog ("[PluginLoadDiagnostic] 05 scan failed | reason=" + error);
    return false;
}

// description is captured by reference, which holds because the call returns the load's own result
// and so has to wait for it.
bool PluginLoader::loadPluginIntoSelectedTab (const juce::PluginDescription& description)
{
    return MessageThreadCall::call ([&] { return loadOnMessageThread (description); });
}

bool PluginLoader::loadOnMessageThread (const juce::PluginDescription& description)
{
    debugLog ("[PluginLoadDiagnostic] 10 core load begin | name=" + description.name + " | format="
              + description.pluginFormatName + " | path=" + description.fileOrIdentifier);

    auto* tab = tabList.getSelected();
    if (tab == nullptr)
    {
        debugLog ("[PluginLoadDiagnostic] 11 core load stopped | reason=no selected tab");
        return false;
    }

    // Checked before the unload, so a refused load leaves the tab's present instance in place and
    // changes only the path and error text shown for it.
    if (PluginHosting::isOwnVst3Description (description))
    {
        tab->slotModel->setPluginPath (description.fileOrIdentifier);
        tab->slotModel->setErrorText (recursiveLoadError);
        engine.setStatusText ("Load blocked: recursive SelvaranInterface hosting is not allowed");
        debugLog ("[Plugin] blocked recursive SelvaranInterface VST3 load | path=" + description.fileOrIdentifier);
        return false;
    }

    // The lock is held for the unload and the install, not for the creation
    // in between: the audio pass plays on meanwhile.
    debugLog ("[PluginLoadDiagnostic] 12 previous plugin unload begin");
    engine.unloadSelectedTab();
    debugLog ("[PluginLoadDiagnostic] 13 previous plugin unload returned");

    // Looked up again because the pointer from before the unload may no longer be the selected
    // tab.
    tab = tabList.getSelected();
    if (tab == nullptr)
    {
        debugLog ("[PluginLoadDiagnostic] 14 core load stopped | reason=selected tab lost after unload");
        return false;
    }

    const auto sampleRate = chain.getSampleRate() > 0.0 ? chain.getSampleRate() : 44100.0;
    const auto blockSize = chain.getBlockSize() >= 1 ? chain.getBlockSize() : 512;

    // Either the format name or the extension is enough: an empty format name with "Synth.vst3"
    // still needs VST3. If neither flag is set, no format is skipped and each is tried until one
    // creates an instance.
    const auto needsVst3 = isVst3FormatName (description.pluginFormatName) || hasExtension (description.fileOrIdentifier, ".vst3");
    const auto needsVst2 = isVst2FormatName (description.pluginFormatName) || hasExtension (description.fileOrIdentifier, vst2Extension);

    ensurePluginFormatsRegistered();

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    for (auto* format : formatManager.getFormats())
    {
        const auto name = format->getName();

        if ((needsVst3 && ! isVst3FormatName (name)) || (needsVst2 && ! isVst2FormatName (name)))
            continue;

        debugLog ("[PluginLoadDiagnostic] 20 instance creation call begin | format=" + name + " | sampleRate="
                  + juce::String (sampleRate, 2) + " | blockSize=" + juce::String (blockSize));
        // Cleared for each try, so the reason reported below comes from the last format asked.
        error.clear();
        XErrorHandlers::Keeper xErrorHandlers;
        instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);

        if (const auto replaced = xErrorHandlers.putBackIfReplaced(); replaced.any())
            debugLog ("[Plugin] " + replaced.describe (description.name, "creation"));

        debugLog ("[PluginLoadDiagnostic] 21 instance creation call returned | success="
                  + juce::String (instance != nullptr ? "true" : "false") + " | error=" + error);

        if (instance != nullptr)
            break;
    }

    if (instance == nullptr)
    {
        // The text is empty when no format was tried or the format gave no reason.
        const auto reason = error.isNotEmpty() ? error : juce::String ("Unknown instantiation failure");
        // The reset comes first so that the path and error written after it remain. reloadTab
        // reads this error text back when its load fails.
        tab->slotModel->reset();
        tab->slotModel->setPluginPath (description.fileOrIdentifier);
        tab->slotModel->setErrorText (reason);
        engine.setStatusText ("Load failed: " + reason);
        debugLog ("[PluginLoadDiagnostic] 22 core load failed | reason=" + reason);
        return false;
    }

    // Steps 30 to 53 and the slot model; the tab keeps the description the
    // scan gave, which names the file it came from.
    engine.installInstanceInSelectedTab (std::move (instance));

    // Replaces the path the install recorded, unless the description has none. reloadTab later
    // loads from this kept description.
    tab->keptDescription.fileOrIdentifier = description.fileOrIdentifier.isNotEmpty() ? description.fileOrIdentifier
                                                                                      : tab->keptDescription.fileOrIdentifier;
    tab->slotModel->setPluginName (description.name.isNotEmpty() ? description.name : tab->keptDescription.name);
    tab->slotModel->setPluginPath (description.fileOrIdentifier);

    // The tab keeps its map selection across loads; the install has emptied
    // its points and zones, so only a matching map brings them back.
    pointerMaps.loadSelectedPointerMap (tabList.getSelectedIndex());

    engine.setStatusText ("Plugin instantiated");
    debugLog ("[PluginLoadDiagnostic] 60 core load complete");
    // True means the plug-in is in the tab; whether a pointer map was found does not affect it.
    return true;
}

// Loads the first type only, even if the file holds several.
bool PluginLoader::loadPluginFileIntoSelectedTab (const juce::String& path)
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;

    if (scanPluginFile (path, types, error))
        return loadPluginIntoSelectedTab (*types.getFirst());

    // Reached only when the scan failed; a failed load has already reported its own reason. The
    // tab's present instance is not touched.
    if (auto* tab = tabList.getSelected())
    {
        tab->slotModel->setPluginPath (path);
        tab->slotModel->setErrorText (error);
    }

    engine.setStatusText ("Load failed: " + error);
    return false;
}

//==============================================================================
bool PluginLoader::reloadTab (int index)
{
    // Needs a tab that holds an instance, healthy or faulted; otherwise it leaves before the
    // selection moves.
    auto* tab = tabList[index];
    if (tab == nullptr || tab->instance == nullptr || tab->slotModel == nullptr)
        return false;

    // Unload and load act on the selected tab, so this one is selected meanwhile. Each way out
    // below must put the former selection back.
    const auto previousSelection = tabList.getSelectedIndex();
    tabList.setSelectedIndex (index);

    // A faulted instance is never asked again: its kept description and
    // state stand in for it.
    const auto description = tab->keptDescription;

    // With no path to load from, it stops while the old instance is still in place.
    if (tab->slotModel->getPluginPath().isEmpty() && description.fileOrIdentifier.isEmpty())
    {
        tabList.setSelectedIndex (previousSelection);
        return false;
    }

    juce::MemoryBlock state;
    if (tab->isFaulted())
        state = tab->keptState;
    else
        tab->instance->getStateInformation (state);

    // Copies, because the unload and the install may change the tab's own values. restoreSettings
    // writes them back on success and failure alike.
    const auto tabName = tab->tabName;
    const auto bypassed = tab->userBypassed;
    const auto pointer = tab->pointer;
    const auto assignments = tab->midiAssignments;

    const auto restoreSettings = [&]
    {
        tab->tabName = tabName;
        tabList.setUserBypassed (*tab, bypassed);
        tab->pointer = pointer;
        TabList::setAssignments (*tab, assignments);
    };

    // From here the old instance is gone whatever the load does, so everything to be kept has to
    // be copied above.
    engine.unloadSelectedTab();

    if (loadPluginIntoSelectedTab (description))
    {
        // An empty state is not handed over, and the new instance keeps its defaults. keptState is
        // set as well, since it stands in for the instance after a fault.
        if (state.getSize() > 0)
        {
            tab->instance->setStateInformation (state.getData(), (int) state.getSize());
            tab->keptState = state;
        }

        // Runs after the load, so the saved pointer replaces what a matching map put there, and
        // before the rebuild, which then finds the restored bypass and assignments.
        restoreSettings();
        tabList.setSelectedIndex (previousSelection);
        tabList.rebuild();
        engine.markSessionModified();
        engine.setStatusText ("Plugin reloaded");
        return true;
    }

    // The tab keeps what it held as a problem tab, so saving the session
    // does not lose the plug-in or its state.
    const auto slotError = tab->slotModel->getErrorText();
    // makeIdentity stores the state as Base64 text. slotError is the reason the failed load left
    // in the slot model, read before this call can change it.
    engine.markProblemTab (index, PluginHosting::makeIdentity (description, state), false, slotError);
    restoreSettings();
    tabList.setSelectedIndex (previousSelection);
    tabList.rebuild();
    // Replaces the "Load failed" status set by the load; the reason itself went to the problem
    // tab.
    engine.setStatusText ("Plugin reload failed");
    return false;
}
