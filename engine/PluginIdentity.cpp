/*
 * Copies a plug-in's identity to and from the attributes of one XML element. Writer and reader
 * share the attribute names, so a name changed in one must change in the other, and a file saved
 * under the old name would then read as if the attribute were absent. Neither touches other
 * attributes or children, so a caller can keep its own data on the same element.
 */
#include "PluginIdentity.h"

void writeIdentityAttributes (juce::XmlElement& element, const PluginIdentity& identity, bool withState)
{
    element.setAttribute ("pluginName", identity.pluginName);
    element.setAttribute ("pluginDescriptiveName", identity.pluginDescriptiveName);
    element.setAttribute ("pluginPath", identity.pluginPath);
    element.setAttribute ("pluginPathRelative", identity.pluginPathRelative);
    element.setAttribute ("pluginPathDriveFlexible", identity.pluginPathDriveFlexible);
    // Without the state the attribute is left out altogether, not written empty; the reader
    // returns an empty text in both cases.
    if (withState)
        element.setAttribute ("pluginState", identity.pluginState);
    element.setAttribute ("pluginFormatName", identity.pluginFormatName);
    element.setAttribute ("pluginFileOrIdentifier", identity.pluginFileOrIdentifier);
    element.setAttribute ("pluginUniqueId", identity.pluginUniqueId);
    element.setAttribute ("isInstrument", identity.isInstrument ? 1 : 0);
    element.setAttribute ("pluginManufacturer", identity.pluginManufacturer);
    element.setAttribute ("pluginVersion", identity.pluginVersion);
}

PluginIdentity readIdentityAttributes (const juce::XmlElement& element, bool instrumentByDefault)
{
    PluginIdentity identity;
    identity.pluginName = element.getStringAttribute ("pluginName");
    identity.pluginDescriptiveName = element.getStringAttribute ("pluginDescriptiveName");
    identity.pluginPath = element.getStringAttribute ("pluginPath");
    identity.pluginPathRelative = element.getStringAttribute ("pluginPathRelative");
    identity.pluginPathDriveFlexible = element.getStringAttribute ("pluginPathDriveFlexible");
    identity.pluginState = element.getStringAttribute ("pluginState");
    identity.pluginFormatName = element.getStringAttribute ("pluginFormatName");
    identity.pluginFileOrIdentifier = element.getStringAttribute ("pluginFileOrIdentifier");
    identity.pluginUniqueId = element.getIntAttribute ("pluginUniqueId", 0);
    // The default counts only when the attribute is absent: a stored 0 stays false even if
    // instrumentByDefault is true.
    identity.isInstrument = element.getBoolAttribute ("isInstrument", instrumentByDefault);
    identity.pluginManufacturer = element.getStringAttribute ("pluginManufacturer");
    identity.pluginVersion = element.getStringAttribute ("pluginVersion");
    return identity;
}
