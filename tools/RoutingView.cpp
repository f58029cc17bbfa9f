#include "RoutingView.h"

RoutingView::RoutingView() = default;

RoutingView::~RoutingView() = default;

void RoutingView::setModules (const juce::Array<RoutingModuleInfo>& newModules)
{
    modules = newModules;
}
