#pragma once

#include "ui/MainView.h"
#include "tools/PointerEditOverlayContent.h"

// The desktop window that carries the pointer edit overlay over the hosted
// editor (and a strip below it for the overlay's bar). The view hides it
// when it is not wanted and deletes it only in its destructor: the
// overlay's own buttons run inside its mouse handlers.
class MainView::PointerEditOverlayHost : public juce::Component
{
public:
    explicit PointerEditOverlayHost (MainView& owner) : view (owner)
    {
        setOpaque (false);
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (content);
    }

    ~PointerEditOverlayHost() override = default;

    void resized() override    { content.setBounds (getLocalBounds()); }

    PointerEditOverlayContent& getContent() noexcept    { return content; }

private:
    MainView& view;
    PointerEditOverlayContent content;
};
