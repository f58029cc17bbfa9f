/*
 * Pairs a pause in processing with the callback lock: the constructor suspends and then locks, the
 * destructor unlocks and then resumes. Whether the pause is ours to end is read before anything
 * changes and kept for the destructor.
 */
#include "PresetSafetyScope.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"

PresetSafetyScope::PresetSafetyScope (SelvaranPluginProcessor& p, const juce::String& operationName)
    : processor (p), operation (operationName), wasSuspended (p.isSuspended())
{
    debugLog ("[PresetSafety] processing suspension begin | operation=" + operation);

    if (! wasSuspended)
        processor.suspendProcessing (true);

    // Held in an optional so that the lock can be taken after the suspension and dropped in the
    // middle of the destructor, before processing resumes.
    lockHolder.emplace (processor.getCallbackLock());
    debugLog ("[PresetSafety] callback lock acquired | operation=" + operation);
}

PresetSafetyScope::~PresetSafetyScope()
{
    // The lock goes before processing resumes: the first block after the
    // change must not wait for us.
    debugLog ("[PresetSafety] callback lock release begin | operation=" + operation);
    lockHolder.reset();
    debugLog ("[PresetSafety] callback lock release returned | operation=" + operation);

    if (! wasSuspended)
    {
        debugLog ("[PresetSafety] processing resume call begin | operation=" + operation);
        processor.suspendProcessing (false);
        debugLog ("[PresetSafety] processing resume call returned | operation=" + operation);
    }

    debugLog ("[PresetSafety] processing resumed | operation=" + operation);
}
