#pragma once

#include "ui/MainView.h"
#include "engine/PluginProcessor.h"
#include "tools/PointerEditOverlayContent.h"

// The desktop window that carries the pointer edit overlay over the hosted
// editor (and a strip below it for the overlay's bar). The view hides it
// when it is not wanted and deletes it only in its destructor: the
// overlay's own buttons run inside its mouse handlers. Hidden, the overlay
// reads no side buttons.
class MainView::PointerEditOverlayHost : public juce::Component
{
public:
    explicit PointerEditOverlayHost (MainView& owner)
        : view (owner), content (owner.processor.getPluginCore(), owner.settings)
    {
        setOpaque (false);
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);

        SafePointer<MainView> safeView (&view);
        content.onStatus = [safeView] (const juce::String& text) { if (safeView != nullptr) safeView->showStatusMessage (text); };
        content.getDialogParent = [safeView]() -> juce::Component* { return safeView != nullptr ? safeView->getDialogParent() : nullptr; };
        content.onExitEditMode = [safeView] { if (safeView != nullptr) safeView->exitPointerEditMode(); };
        content.onCycleMap = [safeView] (int direction) { if (safeView != nullptr) safeView->cyclePointerMap (direction); };
        content.onMapFilesChanged = [safeView] { if (safeView != nullptr) safeView->rebuildPointerMapBox(); };
        content.onMapDeleted = [safeView]
        {
            if (safeView != nullptr)
            {
                safeView->rebuildPointerMapBox();
                safeView->repaint();
            }
        };
        content.onPressActiveChanged = [safeView] (bool active) { if (safeView != nullptr) safeView->overlayPressActive = active; };

        addAndMakeVisible (content);
    }

    ~PointerEditOverlayHost() override = default;

    void resized() override    { content.setBounds (getLocalBounds()); }
    void visibilityChanged() override    { content.setSideButtonPolling (isVisible()); }

    PointerEditOverlayContent& getContent() noexcept    { return content; }

private:
    MainView& view;
    PointerEditOverlayContent content;
};
