#include "PluginHosting.h"

#include "DebugLog.h"
#include "HostedInstanceListener.h"
#include "PluginMatchKey.h"
#include "SettingsStore.h"
#include "platform/RegularFile.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <sys/utsname.h>
#include <vector>

#include <pluginterfaces/vst/ivstcomponent.h>

// Last: its macros stay out of the headers above.
#include <pluginterfaces/vst2.x/aeffect.h>

namespace
{
    const juce::String ownNormalisedName { "selvaraninterface" };

    juce::String normaliseName (const juce::String& name)
    {
        return name.trim().toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
    }

    // Stands in for a faulted VST2 instance's entry point. The framework's
    // idle timer stops at the first 0 it gets, and its editor's timer and
    // every other dispatch of the framework's get nothing from the plug-in.
    t_fstPtrInt dispatchToFaultedVst2 (AEffect*, int, int, t_fstPtrInt, void* const, float)
    {
        return 0;
    }

    // Faulted instances are given up, never deleted: the crashed call may have
    // left their locks and heap as they were. Kept reachable here so that leak
    // checkers see them as intended.
    void keepAbandoned (juce::AudioPluginInstance* instance, HostedInstanceListener* listener)
    {
        static std::mutex mutex;
        static auto* instances = new std::vector<void*>();
        const std::lock_guard<std::mutex> lock (mutex);
        instances->push_back (instance);
        instances->push_back (listener);
    }

    // The framework unloads plug-in modules at shutdown whether instances
    // remain or not; an abandoned instance's threads would then run unmapped
    // code. Marks every loaded object inside the plug-in's file or bundle as
    // never to be unloaded.
    void keepModuleLoaded (const juce::String& pluginPath)
    {
        if (pluginPath.isEmpty())
            return;

        struct Search
        {
            std::string prefix;
            std::vector<std::string> matches;
        } search { pluginPath.toStdString(), {} };

        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* context)
        {
            auto& s = *static_cast<Search*> (context);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";

            if (name.compare (0, s.prefix.size(), s.prefix) == 0
                && (name.size() == s.prefix.size() || name[s.prefix.size()] == '/'))
                s.matches.push_back (name);

            return 0;
        }, &search);

        // Outside the iteration: it holds the loader's lock.
        for (const auto& name : search.matches)
            dlopen (name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }

    // The framework's VST3 instance lets go of its component before the
    // interfaces it took from it (the audio processor, the connection
    // point), so the component is deleted while those are still held, which
    // plug-ins report or trip over. A reference of ours makes it go last.
    struct LastComponentReference
    {
        explicit LastComponentReference (juce::AudioPluginInstance& instance)
        {
            struct Finder final : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
                Steinberg::Vst::IComponent* component = nullptr;
            } finder;

            instance.getExtensions (finder);
            component = finder.component;

            if (component != nullptr)
                component->addRef();
        }

        ~LastComponentReference()
        {
            if (component != nullptr)
                component->release();
        }

        Steinberg::Vst::IComponent* component = nullptr;
        JUCE_DECLARE_NON_COPYABLE (LastComponentReference)
    };
}

namespace PluginHosting
{
bool isVst3FormatName (const juce::String& name)   { return name.containsIgnoreCase ("VST3"); }
bool isVst2FormatName (const juce::String& name)   { return name.containsIgnoreCase ("VST") && ! isVst3FormatName (name); }

bool isOwnVst3File (const juce::File& file)
{
    return file.hasFileExtension (".vst3") && normaliseName (file.getFileNameWithoutExtension()) == ownNormalisedName;
}

bool isOwnVst3Description (const juce::PluginDescription& description)
{
    const auto file = juce::File::createFileWithoutCheckingPath (description.fileOrIdentifier);

    if (! isVst3FormatName (description.pluginFormatName) && ! file.hasFileExtension (".vst3"))
        return false;

    auto name = normaliseName (description.name);
    if (name.isEmpty())
        name = normaliseName (description.descriptiveName);
    if (name.isEmpty())
        name = normaliseName (file.getFileNameWithoutExtension());

    return name == ownNormalisedName;
}

juce::File loadedLibraryOf (const juce::File& pluginPath)
{
    if (! pluginPath.hasFileExtension (".vst3") || ! pluginPath.isDirectory())
        return pluginPath;

    // Where the framework's VST3 loader looks, by the machine's own name.
    struct utsname machine {};
    const juce::String machineName = ::uname (&machine) == 0 ? machine.machine : "";

    return pluginPath.getChildFile ("Contents").getChildFile (machineName + "-linux")
                     .getChildFile (pluginPath.getFileNameWithoutExtension() + ".so");
}

juce::String whyNotLoadable (const juce::File& pluginPath)
{
    for (const auto& file : { pluginPath, loadedLibraryOf (pluginPath) })
        if (! file.isDirectory() && RegularFile::isSomethingElse (file))
            return "Plugin file is not a regular file: " + file.getFullPathName();

    return {};
}

juce::String getDisplayName (const PluginIdentity& identity)
{
    auto name = identity.pluginName.trim();
    if (name.isEmpty())
        name = identity.pluginDescriptiveName.trim();
    if (name.isEmpty())
        name = juce::File::createFileWithoutCheckingPath (identity.pluginPath).getFileNameWithoutExtension();
    if (name.isEmpty())
        name = "Unknown Plugin";

    const auto manufacturer = identity.pluginManufacturer.trim();
    return manufacturer.isNotEmpty() ? manufacturer + " - " + name : name;
}

PluginIdentity makeIdentity (const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    PluginIdentity identity;
    identity.pluginName = description.name;
    identity.pluginDescriptiveName = description.descriptiveName;
    identity.pluginFormatName = description.pluginFormatName;
    identity.pluginFileOrIdentifier = description.fileOrIdentifier;
    identity.pluginUniqueId = description.uniqueId;
    identity.isInstrument = description.isInstrument;
    identity.pluginManufacturer = description.manufacturerName;
    identity.pluginVersion = description.version;

    if (juce::File::isAbsolutePath (description.fileOrIdentifier))
    {
        const juce::File file (description.fileOrIdentifier);
        identity.pluginPath = file.getFullPathName();
        identity.pluginPathRelative = makeModuleRelativePath (file);
        identity.pluginPathDriveFlexible = stripDriveLetter (identity.pluginPath);
    }

    if (state.getSize() > 0)
        identity.pluginState = state.toBase64Encoding();

    return identity;
}

bool descriptionMatchesIdentity (const juce::PluginDescription& description, const PluginIdentity& identity)
{
    const PluginMatchKey identityKey { identity.pluginFormatName, identity.pluginManufacturer, identity.pluginUniqueId,
                                       { identity.pluginName, identity.pluginDescriptiveName } };
    const PluginMatchKey found { description.pluginFormatName, description.manufacturerName, description.uniqueId,
                                 { description.name, description.descriptiveName } };
    return identityKey.matches (found);
}

//==============================================================================
RetiredInstance::RetiredInstance (std::unique_ptr<HostedInstanceListener> l,
                                              std::unique_ptr<juce::AudioPluginInstance> i,
                                              bool stillActive)
    : listener (std::move (l)), instance (std::move (i)), active (stillActive)
{
}

RetiredInstance::~RetiredInstance()
{
    // The formats' order: deactivated, then deleted. Once it is gone none of
    // its threads can still be on the way into the listener.
    if (instance != nullptr)
    {
        const LastComponentReference component (*instance);

        if (active)
            instance->releaseResources();

        instance.reset();
    }

    if (listener != nullptr)
        listener->waitUntilIdle();
}

void abandonFaultedInstance (TabSlot& tab, const juce::String& context)
{
    stopFaultedInstanceTimers (tab);
    auto name = tab.slotModel != nullptr ? tab.slotModel->getPluginName() : juce::String();
    if (name.isEmpty())
        name = "Unknown";

    keepModuleLoaded (tab.keptDescription.fileOrIdentifier);
    keepAbandoned (tab.instance.release(), nullptr);
    releaseListener (tab);
    tab.faulted.store (false, std::memory_order_release);
    debugLog ("[PluginQuarantine] faulted instance abandoned without cleanup | context=" + context
              + " | plugin=" + name);
}

void stopFaultedInstanceTimers (TabSlot& tab)
{
    if (! tab.isFaulted() || tab.instance == nullptr)
        return;

    // The framework's VST2 instance hands out the plug-in's entry structure
    // without calling the plug-in, and every call it makes, its timers'
    // included, goes through that structure's dispatcher.
    struct Vst2EffectFinder final : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override { effect = client.getAEffectPtr(); }
        AEffect* effect = nullptr;
    };

    Vst2EffectFinder finder;
    tab.instance->getExtensions (finder);

    if (auto* effect = finder.effect;
        effect != nullptr && effect->magic == kEffectMagic && effect->dispatcher != dispatchToFaultedVst2)
    {
        effect->dispatcher = dispatchToFaultedVst2;
        debugLog ("[PluginQuarantine] faulted VST2 instance cut off from the framework's calls | plugin="
                  + tab.keptDescription.name);
    }
}

void releaseListener (TabSlot& tab)
{
    if (tab.listener == nullptr)
        return;

    tab.listener->detach();

    if (tab.isFaulted())
    {
        keepAbandoned (nullptr, tab.listener.release());
    }
    else
    {
        tab.listener->waitUntilIdle();
        tab.listener.reset();
    }
}
}
