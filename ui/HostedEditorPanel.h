#pragma once

#include "ui/MainViewContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// The hosted editor's container: makes the selected tab's editor, attaches
// it in a round of the event loop no nested loop touched, clears and retires
// it before its instance goes, watches its size and fits the editor window
// to it. Message thread only.
class HostedEditorPanel : public juce::Component
{
public:
    // What the panel asks of the view around it.
    struct Actions
    {
        std::function<bool()> isToolViewShown;
        std::function<bool()> isResettingUi;       // New Preset sizes the window itself, later
        std::function<bool()> isEditingPointerMap; // Pointer Edit Mode, or a press on its overlay
        std::function<int()> getExtraMenuRowHeight; // what a tall menu row adds to the window
        std::function<void()> editorAttached;      // the empty-slot panel goes
        std::function<void()> editorCleared;       // its headline comes back
        std::function<void()> updatePointerEditOverlay;
        std::function<void()> relayout;            // the view laid out and repainted
    };

    // The debounce of the size watch.
    static constexpr int sizeTolerancePx = 2;
    static constexpr int resizeIntervalMs = 180;

    HostedEditorPanel (MainViewContext, Actions);
    ~HostedEditorPanel() override;

    void refreshHostedEditor();
    void clearHostedEditor();
    // After a nested loop in this round: has the selected tab's editor made
    // and attached in a round none has touched, and says so.
    bool attachHostedEditorInCleanRound();
    void resizeParentEditorToFitHostedPlugin();
    void detectHostedEditorSizeChange();
    void refreshHostedEditorForWindowReopen();
    void putEditorAtTopLeft();
    void deleteRetiringEditors() { retiringEditors.clear(); }

    juce::AudioProcessorEditor* getEditor() const noexcept { return hostedEditor.get(); }
    bool isAttachPending() const noexcept                 { return hostedEditorAttachPending; }
    int getLastEditorWidth() const noexcept               { return lastHostedEditorWidth; }
    int getLastEditorHeight() const noexcept              { return lastHostedEditorHeight; }

    // Held around a clear that a prompt may follow in the same round: the
    // editor then waits for a round no nested loop touched.
    class NestedLoopMayFollow
    {
    public:
        explicit NestedLoopMayFollow (HostedEditorPanel& panel) : setter (panel.editorDeleteMayMeetANestedLoop, true) {}

    private:
        juce::ScopedValueSetter<bool> setter;
    };

private:
    bool isFaultedInstance (const juce::AudioProcessor& instance) const;

    MainViewContext context;
    Actions actions;
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    // Cleared editors wait here for a round no nested loop touched
    // (platform/NextEventLoopRound.h).
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> retiringEditors;
    bool hostedEditorAttachPending = false;
    bool editorDeleteMayMeetANestedLoop = false;
    int lastHostedEditorWidth = 0, lastHostedEditorHeight = 0;
    juce::uint32 lastHostedEditorResizeTime = 0;
};
