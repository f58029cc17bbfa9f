/*
 * Keeps the macros' values, their mappings to plug-in parameters and the record of the parameter
 * touched last. Every change to the mappings ends in publishRouting(), which builds a new snapshot
 * of targets, tabs and feedback callback; setValue() and feedBackParameterChange() work from that
 * snapshot instead of the live lists. Touches take another path: recordParameterTouch() leaves a
 * packed word and a stamp in the tab, and takeOverLastTouched() later turns the newest one into a
 * named record. Whatever reads or uses that record must therefore call takeOverLastTouched()
 * first.
 */
#include "MacroBank.h"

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

    // Only ever raises the stamp. Of two threads holding 7 and 8, the one with 7 may come last and
    // then leaves the 8 in place. A failed exchange reloads current, so the loop compares against
    // the latest value.
    void raiseStamp (std::atomic<juce::uint64>& stamp, juce::uint64 value) noexcept
    {
        auto current = stamp.load (std::memory_order_relaxed);
        while (value > current && ! stamp.compare_exchange_weak (current, value, std::memory_order_release,
                                                                 std::memory_order_relaxed))
        {
        }
    }
}

MacroBank::MacroBank (const juce::OwnedArray<TabSlot>& tabList, std::function<void()> edited)
    : tabs (tabList), onEdited (std::move (edited))
{
}

//==============================================================================
void MacroBank::publishRouting (const TabSlot* leaving)
{
    // Builds the whole routing anew. A tab passed as leaving is treated as if it had no instance,
    // so calls that use the new snapshot no longer reach its plug-in.
    auto next = std::make_unique<MacroRouting>();
    next->targets.reserve ((size_t) mappings.size());

    for (const auto& mapping : mappings)
        next->targets.push_back ({ mapping.macroIndex, mapping.tabIndex, mapping.parameterIndex, mapping.enabled });

    // One entry per tab, also for those without an instance: mappings name tabs by position, so
    // leaving one out would shift all tabs behind it.
    next->tabs.resize ((size_t) tabs.size());

    for (int i = 0; i < tabs.size(); ++i)
    {
        auto* tab = tabs.getUnchecked (i);

        if (tab != leaving && tab->instance != nullptr)
            next->tabs[(size_t) i] = { tab, tab->instance.get() };
    }

    next->feedback = feedbackCallback;
    routing.publish (std::move (next));
}

void MacroBank::edited()
{
    // Published before the callback runs, so whatever onEdited does already meets the new routing.
    publishRouting();

    if (onEdited != nullptr)
        onEdited();
}

void MacroBank::reset()
{
    mappings.clear();
    lastTouched = {};
    // Marks the touches reported so far as seen. With the counter at 12, a tab's stamp of 12 is no
    // longer newer and cannot bring back the record just cleared.
    touchSequenceTakenOver = touchSequence.load();

    for (auto& macro : values)
        macro.value.store (0.0f);

    publishRouting();
}

//==============================================================================
void MacroBank::recordParameterTouch (TabSlot& tab, const juce::AudioProcessor& instance, int parameterIndex,
                                       float value) noexcept
{
    // A report that could never become the record (a faulted tab, an index
    // with no parameter) must not take the place of the tab's last good one.
    if (tab.isFaulted() || instance.getParameters()[parameterIndex] == nullptr)
        return;

    // Index and value share one atomic word, so a reader never pairs one touch's index with
    // another's value. The word goes in before the stamp: whoever sees the stamp finds this word
    // or a later one.
    tab.lastParameterChange.store (PackedChange::pack (parameterIndex, value), std::memory_order_release);
    // The added 1 makes the stamp equal to the counter after this touch, the same number reset()
    // takes over as already seen.
    raiseStamp (tab.lastParameterChangeStamp, touchSequence.fetch_add (1) + 1);
}

void MacroBank::takeOverLastTouched() const
{
    // The latest change that can still be named; one whose tab faulted since
    // it was reported gives way to the one before it.
    auto newestStamp = touchSequenceTakenOver;
    // Two stamps are tracked: newestStamp covers every tab, candidateStamp only touches that can
    // be named. If 10 was taken over, tab A has 12 and faulted tab B has 14, A becomes the record
    // and 14 is remembered, so B's touch is not considered again.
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

        // An index out of range yields null here, and the tab is passed over.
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

    // Runs for the winner only, as it asks the plug-in for the parameter's name. Without a
    // candidate the earlier record stays.
    if (candidate != nullptr)
        noteLastTouched (position, PackedChange::index (change), *parameter, PackedChange::value (change));
}

// Copies the names as text, so the record needs neither the tab nor the parameter afterwards. The
// position is the tab's place in the list at this moment.
void MacroBank::noteLastTouched (int position, int parameterIndex, juce::AudioProcessorParameter& parameter, float value) const
{
    lastTouched.tabIndex = position;
    lastTouched.pluginName = pluginNameOf (*tabs.getUnchecked (position));
    lastTouched.parameterIndex = parameterIndex;
    lastTouched.parameterName = parameter.getName (128);
    lastTouched.value = value;
    lastTouched.touched = true;
}

bool MacroBank::hasLastTouchedParameter() const
{
    takeOverLastTouched();
    return lastTouched.touched;
}

LastTouchedParameter MacroBank::getLastTouchedParameter() const
{
    takeOverLastTouched();
    return lastTouched;
}

juce::String MacroBank::getLastTouchedDescription() const
{
    takeOverLastTouched();
    return MacroMappingList::describe (lastTouched);
}

void MacroBank::setLastTouchedParameter (const juce::AudioProcessor* instance, int parameterIndex, float value)
{
    // Waiting touches are taken over first; otherwise the next query would find them and replace
    // the record set here with an older touch.
    takeOverLastTouched();

    const auto position = findTabOfInstance (tabs, instance);
    if (position < 0 || tabs.getUnchecked (position)->isFaulted())
        return;

    auto* parameter = tabs.getUnchecked (position)->instance->getParameters()[parameterIndex];
    if (parameter == nullptr)
        return;

    noteLastTouched (position, parameterIndex, *parameter, value);
}

juce::String MacroBank::pluginNameOf (const TabSlot& tab)
{
    if (tab.slotModel == nullptr)
        return {};

    // The kept description: asking the instance would call into the plug-in.
    if (tab.instance != nullptr && tab.keptDescription.name.isNotEmpty())
        return tab.keptDescription.name;

    const auto slotName = tab.slotModel->getPluginName().trim();
    return slotName.isNotEmpty() ? slotName : tab.tabName;
}

int MacroBank::findTabOfInstance (const juce::OwnedArray<TabSlot>& list, const juce::AudioProcessor* instance)
{
    // Tabs without an instance hold null as well, so searching for null would find the first of
    // those.
    if (instance == nullptr)
        return -1;

    for (int i = 0; i < list.size(); ++i)
        if (list.getUnchecked (i)->instance.get() == instance)
            return i;

    return -1;
}

//==============================================================================
bool MacroBank::hasMapping (int macroIndex) const
{
    return MacroMappingList::find (mappings, macroIndex) >= 0;
}

int MacroBank::findMappingIndex (int macroIndex) const
{
    return MacroMappingList::find (mappings, macroIndex);
}

int MacroBank::findMappingForParameter (int tabIndex, int parameterIndex) const
{
    return MacroMappingList::findForParameter (mappings, tabIndex, parameterIndex);
}

int MacroBank::findFreeMacroIndex() const
{
    return MacroMappingList::findFreeMacroIndex (mappings);
}

// Leaves macroIndex alone but builds the label from it, so the caller must have set it before.
void MacroBank::pointAtLastTouched (MacroMapping& mapping) const
{
    mapping.tabIndex = lastTouched.tabIndex;
    mapping.pluginName = lastTouched.pluginName;
    mapping.parameterIndex = lastTouched.parameterIndex;
    mapping.parameterName = lastTouched.parameterName;
    mapping.enabled = true;
    mapping.label = MacroMappingList::makeLabel (mapping.macroIndex, mapping.pluginName, mapping.parameterName);
}

bool MacroBank::mapLastTouchedToMacro()
{
    takeOverLastTouched();

    // A parameter that already has a macro is refused, so no second macro is mapped to it here.
    if (! lastTouched.touched
        || findMappingForParameter (lastTouched.tabIndex, lastTouched.parameterIndex) >= 0)
        return false;

    const auto macroIndex = findFreeMacroIndex();
    if (macroIndex < 0)
        return false;

    MacroMapping mapping;
    mapping.macroIndex = macroIndex;
    pointAtLastTouched (mapping);
    mappings.add (mapping);
    edited();
    return true;
}

bool MacroBank::replaceTarget (int macroIndex)
{
    takeOverLastTouched();

    const auto position = findMappingIndex (macroIndex);
    if (! lastTouched.touched || position < 0)
        return false;

    // Refuses a parameter that another macro already controls; the entry being changed is left out
    // of the search.
    for (int i = 0; i < mappings.size(); ++i)
    {
        const auto& entry = mappings.getReference (i);

        if (i != position && entry.tabIndex == lastTouched.tabIndex && entry.parameterIndex == lastTouched.parameterIndex)
            return false;
    }

    auto mapping = mappings[position];

    // Nothing would change, so this returns before the snapshot and the earlier undo step
    // survives.
    if (mapping.tabIndex == lastTouched.tabIndex && mapping.parameterIndex == lastTouched.parameterIndex)
        return false;

    snapshotForUndo();
    pointAtLastTouched (mapping);
    mappings.set (position, mapping);
    edited();
    return true;
}

bool MacroBank::deleteMapping (int macroIndex)
{
    const auto position = findMappingIndex (macroIndex);
    if (position < 0)
        return false;

    snapshotForUndo();
    mappings.remove (position);
    edited();
    return true;
}

void MacroBank::clearMappings()
{
    if (mappings.isEmpty())
        return;

    snapshotForUndo();
    mappings.clear();
    edited();
}

bool MacroBank::moveMapping (int fromMacroIndex, int toMacroIndex)
{
    // Tried on a copy, so mappings still holds the old state when the undo snapshot is taken, and
    // a refused move leaves both untouched.
    auto moved = mappings;

    if (! MacroMappingList::move (moved, fromMacroIndex, toMacroIndex))
        return false;

    snapshotForUndo();
    mappings = moved;
    edited();
    return true;
}

bool MacroBank::swapWithPrevious (int macroIndex)
{
    if (macroIndex <= 0 || ! MacroMappingList::swap (mappings, macroIndex, macroIndex - 1))
        return false;

    edited();
    return true;
}

bool MacroBank::swapWithNext (int macroIndex)
{
    // numMacros - 2 is the last index with a neighbour above it: of 8 macros, 6 can swap with 7,
    // but 7 has no next.
    if (macroIndex > numMacros - 2 || ! MacroMappingList::swap (mappings, macroIndex, macroIndex + 1))
        return false;

    edited();
    return true;
}

void MacroBank::snapshotForUndo()
{
    // There is a single undo step: each snapshot replaces the one before.
    undoSnapshot = mappings;
    undoAvailable = true;
}

bool MacroBank::undo()
{
    if (! undoAvailable)
        return false;

    mappings = undoSnapshot;
    // The step is used up, so a second undo() returns false until another snapshot is taken.
    undoAvailable = false;
    edited();
    return true;
}

void MacroBank::setMappings (const juce::Array<MacroMapping>& newMappings)
{
    // Replaces the list without calling onEdited, unlike the editing methods.
    mappings = newMappings;
    publishRouting();
}

//==============================================================================
float MacroBank::getValue (int index) const noexcept
{
    return isMacroIndex (index) ? values[index].value.load() : 0.0f;
}

void MacroBank::setValueSilently (int index, float value) noexcept
{
    // Only stores the value; the mapped parameter is not moved. An index out of range is ignored.
    if (isMacroIndex (index))
        values[index].value.store (clampUnit (value));
}

void MacroBank::setValue (int index, float value)
{
    if (! isMacroIndex (index))
        return;

    const auto clamped = clampUnit (value);
    // Stored before the target is looked up, so a macro without a usable mapping keeps its value
    // too.
    values[index].value.store (clamped);

    // target and entry point into this snapshot, so the reader has to stay in scope until the
    // parameter has been set.
    const PublishedSnapshot<MacroRouting>::Reader current (routing);
    const auto* target = current->findTarget (index);

    if (target == nullptr || ! target->enabled || target->tabIndex < 0 || target->tabIndex >= (int) current->tabs.size())
        return;

    const auto& entry = current->tabs[(size_t) target->tabIndex];

    // A faulted instance is abandoned: never called again.
    if (entry.instance == nullptr || entry.tab->isFaulted())
        return;

    auto* parameter = entry.instance->getParameters()[target->parameterIndex];
    if (parameter == nullptr)
        return;

    // The change the instance reports back from inside this call is the
    // macro's own and must not be fed back to it.
    const auto wasApplying = applying.exchange (true);
    parameter->setValueNotifyingHost (clamped);
    // Puts back the earlier state instead of false: a call nested in another setValue() must not
    // lift the outer one's guard early.
    applying.store (wasApplying);
}

void MacroBank::setFeedbackCallback (std::function<void (int, float)> callback)
{
    feedbackCallback = std::move (callback);
    // Feedback runs from the snapshot's copy of the callback, so a new one takes effect only once
    // it is published.
    publishRouting();
}

void MacroBank::allowFeedbackFor (int milliseconds)
{
    const auto now = juce::Time::getMillisecondCounter();
    // The window is at least 1 ms long. The sum may wrap: 4294967290 + 6 gives 0, which would read
    // as closed and is stored as 1.
    const auto deadline = now + (juce::uint32) juce::jmax (1, milliseconds);

    // 0 means closed.
    feedbackDeadline = deadline == 0 ? 1u : deadline;
}

void MacroBank::feedBackParameterChange (TabSlot& tab, int parameterIndex, float value)
{
    // Read once, so both tests see the same deadline even if the window is extended meanwhile.
    // With deadline 5 and the counter at 4294967290, the signed difference is 11 and the window is
    // still open.
    const auto deadline = feedbackDeadline.load();

    // Compared by signed difference, so the counter's wrap after 49 days is harmless.
    if (deadline == 0 || (juce::int32) (deadline - juce::Time::getMillisecondCounter()) < 0 || applying.load())
        return;

    const PublishedSnapshot<MacroRouting>::Reader current (routing);

    if (! current->feedback)
        return;

    // The reporting tab is turned into its position in this snapshot, because the targets name
    // tabs by position; a tab the snapshot does not hold is ignored.
    const auto position = current->findTab (tab);
    if (position < 0)
        return;

    const auto* target = current->findTarget (position, parameterIndex);

    if (target == nullptr || ! target->enabled || ! isMacroIndex (target->macroIndex))
        return;

    // Runs synchronously on the thread that reported the change, with the snapshot still held.
    current->feedback (target->macroIndex, clampUnit (value));
}
