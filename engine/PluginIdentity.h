#pragma once

#include <juce_core/juce_core.h>

// What identifies a hosted plug-in in files.
struct PluginIdentity
{
    juce::String pluginName;
    juce::String pluginDescriptiveName;
    juce::String pluginPath;
    juce::String pluginPathRelative;
    juce::String pluginPathDriveFlexible;
    juce::String pluginState;
    juce::String pluginFormatName;
    juce::String pluginFileOrIdentifier;
    juce::int32 pluginUniqueId = 0;
    bool isInstrument = false;
    juce::String pluginManufacturer;
    juce::String pluginVersion;
};

// The identity's attributes on an element (marker and preset files), in the
// files' order; the state text only where the file carries it (presets).
// Reading gives empty texts, id 0 and the given instrument flag for what is
// absent.
void writeIdentityAttributes (juce::XmlElement& element, const PluginIdentity& identity, bool withState = false);
PluginIdentity readIdentityAttributes (const juce::XmlElement& element, bool instrumentByDefault = false);
