#include "HostedEditorPanel.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "ui/EngineTabReads.h"
#include "ui/HostedEditor.h"
#include "widgets/UiServices.h"
#include "platform/NextEventLoopRound.h"

namespace
{
    // Kept reachable for the process's life, as the engine keeps the faulted
    // instances themselves: deleting either would run the plug-in's code.
    void keepAbandonedEditor (juce::AudioProcessorEditor* editor)
    {
        static auto* editors = new std::vector<juce::AudioProcessorEditor*>();
        editors->push_back (editor);
    }
}

//==============================================================================
HostedEditorPanel::HostedEditorPanel (MainViewContext c, Actions a) : context (std::move (c)), actions (std::move (a))
{
}

HostedEditorPanel::~HostedEditorPanel() = default;

void HostedEditorPanel::refreshHostedEditor()
{
    debugLog ("[PluginLoadDiagnostic] 80 editor refresh begin");

    const auto closingLine = [this]() -> juce::String
    {
        if (actions.isToolViewShown())
            return "[PluginLoadDiagnostic] 80 editor refresh skipped | non-plugin view visible";

        clearHostedEditor();
        debugLog ("[PluginLoadDiagnostic] 81 editor clear returned");

        // A faulted instance is never called again: its tab is shown as one
        // without an instance.
        auto& core = context.processor.getPluginCore();
        auto* instance = core.isTabFaulted (core.getSelectedTabIndex()) ? nullptr : core.getSelectedInstance();

        if (instance == nullptr)
        {
            debugLog ("[PluginLoadDiagnostic] 82 editor refresh stopped | no plugin instance");

            if (actions.isResettingUi())
                return "[PluginLoadDiagnostic] 82 parent editor resize deferred | New Preset reset";

            debugLog ("[PluginLoadDiagnostic] 82 default parent editor resize begin");
            resizeParentEditorToFitHostedPlugin();
            return "[PluginLoadDiagnostic] 82 default parent editor resize returned";
        }

        debugLog ("[PluginLoadDiagnostic] 83 hasEditor call begin");
        const auto hasEditor = instance->hasEditor();
        debugLog (juce::String ("[PluginLoadDiagnostic] 84 hasEditor call returned | hasEditor=") + trueOrFalse (hasEditor));

        if (! hasEditor)
        {
            resizeParentEditorToFitHostedPlugin();
            return {};
        }

        // A round a nested loop has run in may still call the callbacks an
        // editor's attach takes out of the event loop; the editor comes in a
        // round none has touched.
        if (attachHostedEditorInCleanRound())
            return "[PluginLoadDiagnostic] 80 editor attach deferred | a nested loop ran in this round";

        debugLog ("[PluginLoadDiagnostic] 90 createEditorAndMakeActive call begin");
        XErrorHandlers::Keeper xErrorHandlers;
        auto editor = HostedEditor::createEditorAndMakeActive (*instance);
        // Before the attach, whose X requests may fail harmlessly.
        HostedEditor::putBackXErrorHandlers (xErrorHandlers, *instance, "editor creation");
        debugLog (juce::String ("[PluginLoadDiagnostic] 91 createEditorAndMakeActive call returned | success=")
                  + trueOrFalse (editor != nullptr));
        hostedEditor = std::move (editor);
        debugLog ("[PluginLoadDiagnostic] 92 editor ownership transfer returned");

        if (hostedEditor != nullptr)
        {
            debugLog ("[PluginLoadDiagnostic] 93 editor attach begin");
            addAndMakeVisible (*hostedEditor);
            hostedEditor->setTopLeftPosition (0, 0);
            hostedEditor->setVisible (true);
            hostedEditor->toFront (true);
            HostedEditor::putBackXErrorHandlers (xErrorHandlers, *instance, "editor attach");
            debugLog ("[PluginLoadDiagnostic] 94 editor attach returned | width=" + juce::String (hostedEditor->getWidth())
                      + " | height=" + juce::String (hostedEditor->getHeight()));

            lastHostedEditorWidth = hostedEditor->getWidth();
            lastHostedEditorHeight = hostedEditor->getHeight();
            lastHostedEditorResizeTime = 0;
            actions.editorAttached();

            // A plug-in's view often settles its size and place only once it
            // is attached to the window: look again when that has happened.
            juce::MessageManager::callAsync ([safeThis = SafePointer<HostedEditorPanel> (this)]
            {
                if (safeThis == nullptr || safeThis->actions.isToolViewShown())
                    return;

                if (auto* e = safeThis->hostedEditor.get())
                {
                    XErrorHandlers::Keeper xErrorHandlers;
                    e->setTopLeftPosition (0, 0);
                    e->setVisible (true);
                    e->toFront (true);
                    HostedEditor::putBackXErrorHandlers (xErrorHandlers, e->processor, "editor attach");
                }

                safeThis->resizeParentEditorToFitHostedPlugin();
                safeThis->actions.relayout();
            });
        }
        else
        {
            resizeParentEditorToFitHostedPlugin();
        }

        actions.updatePointerEditOverlay();
        return "[PluginLoadDiagnostic] 99 editor refresh complete";
    }();

    if (closingLine.isNotEmpty())
        debugLog (closingLine);
}

bool HostedEditorPanel::attachHostedEditorInCleanRound()
{
    if (! NextEventLoopRound::nestedLoopTouchedThisRound())
        return false;

    if (hostedEditorAttachPending)
        return true;

    SafePointer<HostedEditorPanel> safeThis (this);
    hostedEditorAttachPending = NextEventLoopRound::call ([safeThis]
    {
        if (safeThis == nullptr)
            return;

        // The view as it is by then: another tab, a tool view or another
        // nested loop meanwhile is taken as it comes.
        safeThis->hostedEditorAttachPending = false;
        safeThis->context.refresh();
    });

    return hostedEditorAttachPending;
}

void HostedEditorPanel::clearHostedEditor()
{
    debugLog (juce::String ("[PresetTeardown] 01 editor clear entered | hasEditor=") + trueOrFalse (hostedEditor != nullptr));

    if (hostedEditor != nullptr)
    {
        debugLogAdvanced ("[HostedEditor] clearing hosted editor");

        // The editor's own processor: the selection has often moved on by
        // now. This call is the framework's own bookkeeping, never the
        // plug-in's code.
        debugLog ("[PresetTeardown] 02 editorBeingDeleted call begin");
        hostedEditor->processor.editorBeingDeleted (hostedEditor.get());
        debugLog ("[PresetTeardown] 03 editorBeingDeleted call returned");

        debugLog ("[PresetTeardown] 04 editor detach begin");
        // A host closing us takes our window off the screen before it
        // deletes us. Taking the editor out of the container now would tell
        // its embedded window, which holds the keyboard focus, of the change
        // through that window, which is gone; deleting the editor detaches it
        // without that.
        if (context.view.getPeer() != nullptr)
            removeChildComponent (hostedEditor.get());
        debugLog ("[PresetTeardown] 05 editor detach returned");

        debugLog ("[PresetTeardown] 06 editor delete begin");
        if (isFaultedInstance (hostedEditor->processor))
        {
            // Deleting it would call into the plug-in that faulted; like its
            // instance, it is let go and kept until the process ends.
            debugLog ("[PresetTeardown] 06 editor of a faulted plugin abandoned without delete");
            hostedEditor->setVisible (false);
            keepAbandonedEditor (hostedEditor.release());
        }
        else if (hostedEditor != nullptr && (NextEventLoopRound::nestedLoopTouchedThisRound() || editorDeleteMayMeetANestedLoop))
        {
            // Its display connections leave the event loop with it. A round a
            // nested loop (the chooser, a prompt, the load's short loop) has
            // run in, or one the caller says a prompt may yet run in, could
            // still call them once freed: it goes in a round none touched.
            // Otherwise it goes at once: some plug-ins keep one connection to
            // their views, and a new view made while the old one waits cuts
            // the old one off.
            debugLog ("[PresetTeardown] 06 editor delete deferred | until a round no nested loop touched");
            // Hidden only where it is on the screen, for the reason above.
            if (context.view.getPeer() != nullptr)
                hostedEditor->setVisible (false);
            retiringEditors.push_back (std::move (hostedEditor));
            SafePointer<HostedEditorPanel> safeThis (this);
            if (! NextEventLoopRound::call ([safeThis] { if (safeThis != nullptr) safeThis->retiringEditors.clear(); }))
                retiringEditors.clear();
        }
        hostedEditor.reset();
        debugLog ("[PresetTeardown] 07 editor delete returned");
    }

    lastHostedEditorWidth = lastHostedEditorHeight = 0;
    lastHostedEditorResizeTime = 0;
    actions.editorCleared();
    actions.updatePointerEditOverlay();

    debugLog ("[PresetTeardown] 08 editor clear complete");
}

bool HostedEditorPanel::isFaultedInstance (const juce::AudioProcessor& instance) const
{
    auto& core = context.processor.getPluginCore();
    return core.isTabFaulted (EngineTabReads::findTabOfInstance (core, instance));
}

void HostedEditorPanel::resizeParentEditorToFitHostedPlugin()
{
    auto* editor = context.editorWindow();
    if (editor == nullptr)
        return;

    const auto extra = actions.getExtraMenuRowHeight();

    if (hostedEditor != nullptr)
    {
        const auto w = hostedEditor->getWidth() > 0 ? hostedEditor->getWidth() : EditorWindowSize::defaultWidth;
        const auto h = (hostedEditor->getHeight() > 0 ? hostedEditor->getHeight() : EditorWindowSize::defaultHeight) + extra;
        debugLogAdvanced ("[HostedEditor] resizeParentEditorToFitHostedPlugin | size=" + juce::String (w) + "x" + juce::String (h));
        context.fitEditorToHostedPlugin (w, h);
    }
    else
    {
        debugLogAdvanced ("[HostedEditor] resizeParentEditorToFitHostedPlugin | no hosted editor, using default 800x"
                          + juce::String (EditorWindowSize::defaultHeight + extra));
        editor->setSize (EditorWindowSize::defaultWidth, EditorWindowSize::defaultHeight + extra);
    }
}

void HostedEditorPanel::detectHostedEditorSizeChange()
{
    if (hostedEditor == nullptr || ! hostedEditor->isShowing())
    {
        lastHostedEditorWidth = lastHostedEditorHeight = 0;
        lastHostedEditorResizeTime = 0;
        return;
    }

    if (! context.view.isShowing() || actions.isToolViewShown() || actions.isEditingPointerMap())
        return;

    const auto w = hostedEditor->getWidth(), h = hostedEditor->getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (lastHostedEditorWidth <= 0 || lastHostedEditorHeight <= 0)
    {
        lastHostedEditorWidth = w;
        lastHostedEditorHeight = h;
        return;
    }

    if (std::abs (w - lastHostedEditorWidth) <= sizeTolerancePx
        && std::abs (h - lastHostedEditorHeight) <= sizeTolerancePx)
        return;

    // The last size stays until the change is taken, so a later tick sees it again.
    const auto now = UiServices::clock().getMillisecondCounter();
    if (lastHostedEditorResizeTime != 0 && now - lastHostedEditorResizeTime < (juce::uint32) resizeIntervalMs)
        return;

    debugLogAdvanced ("[HostedEditor] detected hosted editor size change | old=" + juce::String (lastHostedEditorWidth) + "x"
                      + juce::String (lastHostedEditorHeight) + " | new=" + juce::String (w) + "x" + juce::String (h));
    lastHostedEditorWidth = w;
    lastHostedEditorHeight = h;
    lastHostedEditorResizeTime = now != 0 ? now : 1;
    resizeParentEditorToFitHostedPlugin();
    actions.relayout();
}

void HostedEditorPanel::refreshHostedEditorForWindowReopen()
{
    debugLogAdvanced ("[Window] refreshHostedEditorForWindowReopen requested");
    if (actions.isToolViewShown())
        return;

    clearHostedEditor();

    // Only the editor is made again, a moment later; never the plug-in.
    juce::MessageManager::callAsync ([safeThis = SafePointer<HostedEditorPanel> (this)]
    {
        if (safeThis == nullptr || safeThis->actions.isToolViewShown())
            return;

        safeThis->refreshHostedEditor();
        safeThis->actions.relayout();
    });
}

void HostedEditorPanel::putEditorAtTopLeft()
{
    if (hostedEditor != nullptr)
        hostedEditor->setTopLeftPosition (0, 0);
}
