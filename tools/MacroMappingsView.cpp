#include "MacroMappingsView.h"

MacroMappingsView::MacroMappingsView() = default;

MacroMappingsView::~MacroMappingsView() = default;

void MacroMappingsView::setMappings (const juce::Array<MacroMapping>& newMappings)
{
    mappings = newMappings;
}

void MacroMappingsView::setUndoEnabled (bool shouldBeEnabled)
{
    undoEnabled = shouldBeEnabled;
}
