#include "SlotModel.h"

void SlotModel::reset()
{
    loaded = false;
    pluginName.clear();
    pluginPath.clear();
    errorText.clear();
}

juce::String SlotModel::getStatusText() const
{
    if (loaded)
        return "Loaded: " + pluginName;

    if (errorText.isNotEmpty())
        return "Error: " + errorText;

    return "Empty";
}
