// The plug-in's entry points: the framework's wrappers create the processor
// here, and the processor its editor. The editor is made on the interface's
// side, so the engine never depends on it.
#include "engine/PluginProcessor.h"
#include "ui/SelvaranPluginEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using Variant = SelvaranPluginProcessor::Variant;
    const auto loadedAs = juce::PluginHostType::getPluginLoadedAs();
    return new SelvaranPluginProcessor (loadedAs == juce::AudioProcessor::wrapperType_Standalone ? Variant::standalone
                                                                                                 : Variant::plugin);
}

juce::AudioProcessorEditor* SelvaranPluginProcessor::createEditor()
{
    return new SelvaranPluginEditor (*this, nullptr);
}
