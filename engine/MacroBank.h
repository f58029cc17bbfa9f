#pragma once

#include "MacroMapping.h"
#include "PublishedSnapshot.h"
#include "TabSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// The engine's macros: the last-touched parameter, the mapping list with its
// one-level undo, the 128 macro values and the feedback of hosted changes to
// the macros. It reads the engine's tab list to name and reach the targets.
//
// Threads. The list, the record and the undo snapshot are the message
// thread's. A host sets macro values from its audio thread (or its own user
// interface thread), and hosted instances report changes from any thread;
// those paths take no lock, allocate nothing and never touch the tab list:
//  - setValue and the feedback step read the published MacroRouting, which
//    the message thread rebuilds (publishRouting) after every change to the
//    mappings, the tab positions, an instance or the callback. Before an
//    instance or a tab goes, a routing without it is published, and
//    publishing waits until no reader holds the old one.
//  - A reported change is stored in its tab as one packed word and stamped
//    from touchSequence; the message thread takes the latest one over into
//    the last-touched record whenever it reads the record, and before an
//    instance is disposed of. The tab index is therefore the reporting tab's
//    position at that moment, and the names are asked of the instance there,
//    on the message thread (asking a VST3 parameter its name calls into the
//    plug-in's controller).
class MacroBank
{
public:
    static constexpr int numMacros = MacroMappingList::numMacros;

    // edited is called after every edit of the mapping list.
    MacroBank (const juce::OwnedArray<TabSlot>& tabs, std::function<void()> edited);

    bool hasLastTouchedParameter() const;
    LastTouchedParameter getLastTouchedParameter() const;
    juce::String getLastTouchedDescription() const;
    void setLastTouchedParameter (const juce::AudioProcessor* instance, int parameterIndex, float value);

    const juce::Array<MacroMapping>& getMappings() const noexcept { return mappings; }
    bool hasMapping (int macroIndex) const;
    int findMappingIndex (int macroIndex) const;
    int findMappingForParameter (int tabIndex, int parameterIndex) const;
    int findFreeMacroIndex() const;
    bool mapLastTouchedToMacro();
    bool replaceTarget (int macroIndex);
    bool deleteMapping (int macroIndex);
    void clearMappings();
    bool moveMapping (int fromMacroIndex, int toMacroIndex);
    bool swapWithPrevious (int macroIndex);
    bool swapWithNext (int macroIndex);
    void snapshotForUndo();
    bool undo();
    bool canUndo() const noexcept                   { return undoAvailable; }

    // A restore's take-over of a saved list: no edit, no undo.
    void setMappings (const juce::Array<MacroMapping>& newMappings);

    float getValue (int index) const noexcept;
    void setValue (int index, float value);
    void setValueSilently (int index, float value) noexcept;

    // When this returns, no thread is inside the previous callback any more.
    void setFeedbackCallback (std::function<void (int macroIndex, float value)> callback);
    void allowFeedbackFor (int milliseconds);

    // A hosted instance's parameter change, from any thread: kept for the
    // last-touched record, and fed back to its macro while feedback is allowed.
    void recordParameterTouch (TabSlot& tab, const juce::AudioProcessor& instance, int parameterIndex, float value) noexcept;
    void feedBackParameterChange (TabSlot& tab, int parameterIndex, float value);

    // Message thread. The routing after a change to the tabs; leaving is a
    // tab that is about to lose its instance.
    void publishRouting (const TabSlot* leaving = nullptr);
    // Resolves the latest reported touch while its instance is still there.
    void takeOverLastTouched() const;
    // A new session: no mappings, no record, every value 0.
    void reset();

    // The name a tab's plug-in goes by, without calling it.
    static juce::String pluginNameOf (const TabSlot& tab);
    // The position of the tab holding the instance, -1 when none does.
    static int findTabOfInstance (const juce::OwnedArray<TabSlot>& list, const juce::AudioProcessor* instance);

private:
    void noteLastTouched (int position, int parameterIndex, juce::AudioProcessorParameter& parameter, float value) const;
    void pointAtLastTouched (MacroMapping& mapping) const;
    void edited();

    const juce::OwnedArray<TabSlot>& tabs;
    std::function<void()> onEdited;

    juce::Array<MacroMapping> mappings;
    mutable LastTouchedParameter lastTouched;
    juce::Array<MacroMapping> undoSnapshot;
    bool undoAvailable = false;
    struct Value { std::atomic<float> value { 0.0f }; };
    Value values[numMacros];
    std::function<void (int, float)> feedbackCallback;
    std::atomic<juce::uint32> feedbackDeadline { 0 };
    std::atomic<bool> applying { false };
    std::atomic<juce::uint64> touchSequence { 0 };
    mutable juce::uint64 touchSequenceTakenOver = 0;
    PublishedSnapshot<MacroRouting> routing { std::make_unique<MacroRouting>() };

    JUCE_DECLARE_NON_COPYABLE (MacroBank)
};
