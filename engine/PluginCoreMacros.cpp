// The engine's macros: the last-touched parameter, the mapping list and its
// undo, the macro values and the feedback of hosted changes to the macros.
//
// Threads. The list, the record and the undo snapshot are the message
// thread's. A host sets macro values from its audio thread (or its own user
// interface thread), and hosted instances report changes from any thread;
// those paths take no lock, allocate nothing and never touch the tab list:
//  - setMacroValue and the feedback step read the published MacroRouting,
//    which the message thread rebuilds after every change to the mappings,
//    the tab positions, an instance or the callback. Before an instance or a
//    tab goes, a routing without it is published, and publishing waits until
//    no reader holds the old one.
//  - A reported change is stored in its tab as one packed word and stamped
//    from touchSequence; the message thread takes the latest one over into
//    the last-touched record whenever it reads the record, and before an
//    instance is disposed of. The tab index is therefore the reporting tab's
//    position at that moment, and the names are asked of the instance there,
//    on the message thread (asking a VST3 parameter its name calls into the
//    plug-in's controller).

#include "PluginCore.h"

namespace
{
    float clampUnit (float value) noexcept
    {
        return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }

    bool isMacroIndex (int index) noexcept
    {
        return index >= 0 && index < MacroMappingList::numMacros;
    }

    void raiseStamp (std::atomic<juce::uint64>& stamp, juce::uint64 value) noexcept
    {
        auto current = stamp.load (std::memory_order_relaxed);
        while (value > current && ! stamp.compare_exchange_weak (current, value, std::memory_order_release,
                                                                 std::memory_order_relaxed))
        {
        }
    }
}

//==============================================================================
void PluginCore::publishMacroRouting (const TabSlot* leaving)
{
    auto routing = std::make_unique<MacroRouting>();
    routing->targets.reserve ((size_t) macroMappings.size());

    for (const auto& mapping : macroMappings)
        routing->targets.push_back ({ mapping.macroIndex, mapping.tabIndex, mapping.parameterIndex, mapping.enabled });

    routing->tabs.resize ((size_t) tabs.size());

    for (int i = 0; i < tabs.size(); ++i)
    {
        auto* tab = tabs.getUnchecked (i);

        if (tab != leaving && tab->instance != nullptr)
            routing->tabs[(size_t) i] = { tab, tab->instance.get() };
    }

    routing->feedback = macroFeedbackCallback;
    macroRouting.publish (std::move (routing));
}

void PluginCore::macroMappingsEdited()
{
    publishMacroRouting();
    markSessionModified();
}

void PluginCore::resetMacroState()
{
    macroMappings.clear();
    lastTouched = {};
    touchSequenceTakenOver = touchSequence.load();

    for (auto& macro : macroValues)
        macro.value.store (0.0f);

    publishMacroRouting();
}

//==============================================================================
void PluginCore::recordParameterTouch (TabSlot& tab, const juce::AudioProcessor& instance, int parameterIndex,
                                       float value) noexcept
{
    // A report that could never become the record (a faulted tab, an index
    // with no parameter) must not take the place of the tab's last good one.
    if (tab.isFaulted() || instance.getParameters()[parameterIndex] == nullptr)
        return;

    tab.lastParameterChange.store (PackedChange::pack (parameterIndex, value), std::memory_order_release);
    raiseStamp (tab.lastParameterChangeStamp, touchSequence.fetch_add (1) + 1);
}

void PluginCore::takeOverLastTouched() const
{
    // The latest change that can still be named; one whose tab faulted since
    // it was reported gives way to the one before it.
    auto newestStamp = touchSequenceTakenOver;
    auto candidateStamp = touchSequenceTakenOver;
    TabSlot* candidate = nullptr;
    int position = -1;
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::uint64 change = 0;

    for (int i = 0; i < tabs.size(); ++i)
    {
        auto* tab = tabs.getUnchecked (i);
        const auto stamp = tab->lastParameterChangeStamp.load (std::memory_order_acquire);
        newestStamp = juce::jmax (newestStamp, stamp);

        // A faulted instance is never called again, not even for a name.
        if (stamp <= candidateStamp || tab->instance == nullptr || tab->isFaulted())
            continue;

        const auto word = tab->lastParameterChange.load (std::memory_order_acquire);

        if (auto* p = tab->instance->getParameters()[PackedChange::index (word)])
        {
            candidate = tab;
            candidateStamp = stamp;
            position = i;
            parameter = p;
            change = word;
        }
    }

    touchSequenceTakenOver = newestStamp;

    if (candidate != nullptr)
        noteLastTouched (position, PackedChange::index (change), *parameter, PackedChange::value (change));
}

void PluginCore::noteLastTouched (int position, int parameterIndex, juce::AudioProcessorParameter& parameter, float value) const
{
    lastTouched.tabIndex = position;
    lastTouched.pluginName = getTabPluginName (position);
    lastTouched.parameterIndex = parameterIndex;
    lastTouched.parameterName = parameter.getName (128);
    lastTouched.value = value;
    lastTouched.touched = true;
}

bool PluginCore::hasLastTouchedParameter() const
{
    takeOverLastTouched();
    return lastTouched.touched;
}

LastTouchedParameter PluginCore::getLastTouchedParameter() const
{
    takeOverLastTouched();
    return lastTouched;
}

juce::String PluginCore::getLastTouchedDescription() const
{
    takeOverLastTouched();
    return MacroMappingList::describe (lastTouched);
}

void PluginCore::setLastTouchedParameter (const juce::AudioProcessor* instance, int parameterIndex, float value)
{
    takeOverLastTouched();

    const auto position = findTabIndexOfInstance (instance);
    if (position < 0 || tabs.getUnchecked (position)->isFaulted())
        return;

    auto* parameter = tabs.getUnchecked (position)->instance->getParameters()[parameterIndex];
    if (parameter == nullptr)
        return;

    noteLastTouched (position, parameterIndex, *parameter, value);
}

juce::String PluginCore::getTabPluginName (int tabIndex) const
{
    auto* tab = tabs[tabIndex];
    if (tab == nullptr || tab->slotModel == nullptr)
        return {};

    // The kept description: asking the instance would call into the plug-in.
    if (tab->instance != nullptr && tab->keptDescription.name.isNotEmpty())
        return tab->keptDescription.name;

    const auto slotName = tab->slotModel->getPluginName().trim();
    return slotName.isNotEmpty() ? slotName : tab->tabName;
}

int PluginCore::findTabIndexOfInstance (const juce::AudioProcessor* instance) const
{
    if (instance == nullptr)
        return -1;

    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.getUnchecked (i)->instance.get() == instance)
            return i;

    return -1;
}

//==============================================================================
bool PluginCore::hasMacroMapping (int macroIndex) const
{
    return MacroMappingList::find (macroMappings, macroIndex) >= 0;
}

int PluginCore::findMacroMappingIndex (int macroIndex) const
{
    return MacroMappingList::find (macroMappings, macroIndex);
}

int PluginCore::findMacroMappingForParameter (int tabIndex, int parameterIndex) const
{
    return MacroMappingList::findForParameter (macroMappings, tabIndex, parameterIndex);
}

int PluginCore::findFreeMacroIndex() const
{
    return MacroMappingList::findFreeMacroIndex (macroMappings);
}

void PluginCore::pointAtLastTouched (MacroMapping& mapping) const
{
    mapping.tabIndex = lastTouched.tabIndex;
    mapping.pluginName = lastTouched.pluginName;
    mapping.parameterIndex = lastTouched.parameterIndex;
    mapping.parameterName = lastTouched.parameterName;
    mapping.enabled = true;
    mapping.label = MacroMappingList::makeLabel (mapping.macroIndex, mapping.pluginName, mapping.parameterName);
}

bool PluginCore::mapLastTouchedToMacro()
{
    takeOverLastTouched();

    if (! lastTouched.touched
        || findMacroMappingForParameter (lastTouched.tabIndex, lastTouched.parameterIndex) >= 0)
        return false;

    const auto macroIndex = findFreeMacroIndex();
    if (macroIndex < 0)
        return false;

    MacroMapping mapping;
    mapping.macroIndex = macroIndex;
    pointAtLastTouched (mapping);
    macroMappings.add (mapping);
    macroMappingsEdited();
    return true;
}

bool PluginCore::replaceMacroTarget (int macroIndex)
{
    takeOverLastTouched();

    const auto position = findMacroMappingIndex (macroIndex);
    if (! lastTouched.touched || position < 0)
        return false;

    for (int i = 0; i < macroMappings.size(); ++i)
    {
        const auto& entry = macroMappings.getReference (i);

        if (i != position && entry.tabIndex == lastTouched.tabIndex && entry.parameterIndex == lastTouched.parameterIndex)
            return false;
    }

    auto mapping = macroMappings[position];

    if (mapping.tabIndex == lastTouched.tabIndex && mapping.parameterIndex == lastTouched.parameterIndex)
        return false;

    snapshotMacroMappingsForUndo();
    pointAtLastTouched (mapping);
    macroMappings.set (position, mapping);
    macroMappingsEdited();
    return true;
}

bool PluginCore::deleteMacroMapping (int macroIndex)
{
    const auto position = findMacroMappingIndex (macroIndex);
    if (position < 0)
        return false;

    snapshotMacroMappingsForUndo();
    macroMappings.remove (position);
    macroMappingsEdited();
    return true;
}

void PluginCore::clearMacroMappings()
{
    if (macroMappings.isEmpty())
        return;

    snapshotMacroMappingsForUndo();
    macroMappings.clear();
    macroMappingsEdited();
}

bool PluginCore::moveMacroMapping (int fromMacroIndex, int toMacroIndex)
{
    auto moved = macroMappings;

    if (! MacroMappingList::move (moved, fromMacroIndex, toMacroIndex))
        return false;

    snapshotMacroMappingsForUndo();
    macroMappings = moved;
    macroMappingsEdited();
    return true;
}

bool PluginCore::swapMacroWithPrevious (int macroIndex)
{
    if (macroIndex <= 0 || ! MacroMappingList::swap (macroMappings, macroIndex, macroIndex - 1))
        return false;

    macroMappingsEdited();
    return true;
}

bool PluginCore::swapMacroWithNext (int macroIndex)
{
    if (macroIndex > numMacros - 2 || ! MacroMappingList::swap (macroMappings, macroIndex, macroIndex + 1))
        return false;

    macroMappingsEdited();
    return true;
}

void PluginCore::snapshotMacroMappingsForUndo()
{
    macroUndoSnapshot = macroMappings;
    macroUndoAvailable = true;
}

bool PluginCore::undoMacroMappingEdit()
{
    if (! macroUndoAvailable)
        return false;

    macroMappings = macroUndoSnapshot;
    macroUndoAvailable = false;
    macroMappingsEdited();
    return true;
}

void PluginCore::setMacroMappings (const juce::Array<MacroMapping>& mappings)
{
    macroMappings = mappings;
    publishMacroRouting();
}

//==============================================================================
float PluginCore::getMacroValue (int index) const noexcept
{
    return isMacroIndex (index) ? macroValues[index].value.load() : 0.0f;
}

void PluginCore::setMacroValueSilently (int index, float value) noexcept
{
    if (isMacroIndex (index))
        macroValues[index].value.store (clampUnit (value));
}

void PluginCore::setMacroValue (int index, float value)
{
    if (! isMacroIndex (index))
        return;

    const auto clamped = clampUnit (value);
    macroValues[index].value.store (clamped);

    const PublishedSnapshot<MacroRouting>::Reader routing (macroRouting);
    const auto* target = routing->findTarget (index);

    if (target == nullptr || ! target->enabled || target->tabIndex < 0 || target->tabIndex >= (int) routing->tabs.size())
        return;

    const auto& entry = routing->tabs[(size_t) target->tabIndex];

    // A faulted instance is abandoned: never called again.
    if (entry.instance == nullptr || entry.tab->isFaulted())
        return;

    auto* parameter = entry.instance->getParameters()[target->parameterIndex];
    if (parameter == nullptr)
        return;

    // The change the instance reports back from inside this call is the
    // macro's own and must not be fed back to it.
    const auto wasApplying = applyingMacro.exchange (true);
    parameter->setValueNotifyingHost (clamped);
    applyingMacro.store (wasApplying);
}

void PluginCore::setMacroFeedbackCallback (std::function<void (int, float)> callback)
{
    macroFeedbackCallback = std::move (callback);
    publishMacroRouting();
}

void PluginCore::allowMacroFeedbackFor (int milliseconds)
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto deadline = now + (juce::uint32) juce::jmax (1, milliseconds);

    // 0 means closed.
    macroFeedbackDeadline = deadline == 0 ? 1u : deadline;
}

void PluginCore::feedBackParameterChange (TabSlot& tab, int parameterIndex, float value)
{
    const auto deadline = macroFeedbackDeadline.load();

    // Compared by signed difference, so the counter's wrap after 49 days is harmless.
    if (deadline == 0 || (juce::int32) (deadline - juce::Time::getMillisecondCounter()) < 0 || applyingMacro.load())
        return;

    const PublishedSnapshot<MacroRouting>::Reader routing (macroRouting);

    if (! routing->feedback)
        return;

    const auto position = routing->findTab (tab);
    if (position < 0)
        return;

    const auto* target = routing->findTarget (position, parameterIndex);

    if (target == nullptr || ! target->enabled || ! isMacroIndex (target->macroIndex))
        return;

    routing->feedback (target->macroIndex, clampUnit (value));
}
