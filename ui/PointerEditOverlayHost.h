#pragma once

#include "ui/MainView.h"

// The desktop window that carries the pointer edit overlay over the hosted
// editor. The overlay's content comes with the pointer edit mode.
class MainView::PointerEditOverlayHost : public juce::Component
{
public:
    explicit PointerEditOverlayHost (MainView& owner) : view (owner) {}
    ~PointerEditOverlayHost() override = default;

private:
    MainView& view;
};
