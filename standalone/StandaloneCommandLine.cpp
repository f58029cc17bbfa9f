/*
 * Finds plug-in paths in a command line, rebuilds a command line with absolute paths, and moves a
 * property set to and from XML text. Both path directions share one rule for relative paths, and
 * the list of existing files is a filtered view of the list with found flags. On the way in,
 * SafeXml checks the text before the property set sees it; on the way out, the set becomes text
 * first and then goes to a freshly loaded settings store.
 */
#include "StandaloneCommandLine.h"

#include "engine/SafeXml.h"
#include "engine/SettingsStore.h"

namespace StandaloneCommandLine
{
namespace
{
    bool hasPluginExtension (const juce::File& file)
    {
       #if JUCE_WINDOWS
        static constexpr const char* moduleExtension = ".dll";
       #else
        static constexpr const char* moduleExtension = ".so";
       #endif
        return file.hasFileExtension (".vst3") || file.hasFileExtension (moduleExtension);
    }

    // The juce::File constructor expects an absolute path, so a relative one is resolved through
    // its folder.
    juce::File asAbsolute (const juce::String& path, const juce::File& workingFolder)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : workingFolder.getChildFile (path);
    }
}

juce::Array<PluginPath> getPluginPathsFromCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");

    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    juce::StringArray seen;
    juce::Array<PluginPath> result;

    for (auto token : tokens)
    {
        // The tokenizer leaves quote marks in place, so they come off here; the second trim
        // removes spaces that stood inside them.
        token = token.trim().unquoted().trim();

        if (token.isEmpty())
            continue;

        // Duplicates are judged by the absolute path, so a relative and an absolute spelling of
        // one file can count as one.
        const auto file = asAbsolute (token, workingFolder);

        // A link loop does not exist: following it fails.
        if (hasPluginExtension (file) && seen.addIfNotAlreadyThere (file.getFullPathName()))
            result.add ({ file.getFullPathName(), file.exists() });
    }

    return result;
}

juce::StringArray getPluginFilesFromCommandLine (const juce::String& commandLine)
{
    juce::StringArray result;

    for (const auto& plugin : getPluginPathsFromCommandLine (commandLine))
        if (plugin.found)
            result.add (plugin.path);

    return result;
}

juce::String makeAbsoluteCommandLine (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    juce::StringArray parts;

    for (const auto& argument : arguments)
    {
        if (argument.isEmpty())
            continue;

        // Switches stay as they are; anything else may be a path.
        auto text = argument.startsWithChar ('-') ? argument
                                                  : asAbsolute (argument, workingFolder).getFullPathName();

        // In folder /home/u, the arguments -x and my synth.vst3 give -x "/home/u/my synth.vst3";
        // without the quotes the path would split into two tokens when read back.
        parts.add (text.containsChar (' ') ? text.quoted() : text);
    }

    return parts.joinIntoString (" ");
}

Refused restoreProperties (juce::PropertySet& properties, const juce::String& xmlText)
{
    Refused refused;
    // Cleared before any early return, so no old value outlives empty or refused text.
    properties.clear();

    const auto text = xmlText.trim();

    if (text.isEmpty())
        return refused;

    auto xml = SafeXml::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (xml == nullptr)
    {
        refused.text = true;
        return refused;
    }

    properties.restoreFromXml (*xml);

    // The framework's holder reads these through its own parser.
    for (auto* name : { "audioSetup" })
    {
        // The holder stores an empty one when it has no device state; the
        // framework reads that as none, without parsing anything.
        const auto value = properties.getValue (name);

        if (value.trim().isEmpty())
            continue;

        // The parsed result is thrown away: what counts is whether it parses, and the set keeps
        // the value as text.
        if (SafeXml::parse (value.toRawUTF8(), value.getNumBytesAsUTF8()) == nullptr)
        {
            properties.removeValue (name);
            refused.values.add (name);
        }
    }

    return refused;
}

juce::String propertiesToText (const juce::PropertySet& properties)
{
    if (auto xml = properties.createXml ("StandaloneProperties"))
        return xml->toString();

    return {};
}

bool storeProperties (const juce::PropertySet& properties, juce::String* failure)
{
    const auto text = propertiesToText (properties);

    // No write was tried, so failure stays untouched.
    if (text.isEmpty())
        return false;

    auto store = loadSettings();
    store.setAudioDeviceState (text);

    if (const auto& written = store.getLastWriteResult(); written.failed())
    {
        if (failure != nullptr)
            *failure = written.getErrorMessage();
        return false;
    }

    return true;
}
}
