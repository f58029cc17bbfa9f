#pragma once

#include "engine/MacroMapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The page listing the engine's macro mappings. It changes nothing in the
// engine; its owner carries out the requests it raises. For now it keeps
// what it was given and shows nothing.
class MacroMappingsView : public juce::Component
{
public:
    MacroMappingsView();
    ~MacroMappingsView() override;

    std::function<void (int macroIndex)> onDeleteMapping;
    std::function<void (int fromMacroIndex, int toMacroIndex)> onMoveMapping;
    std::function<void (int macroIndex)> onReplaceMapping;
    std::function<void()> onUndo;
    std::function<void()> onClearAll;

    void setMappings (const juce::Array<MacroMapping>& newMappings);
    const juce::Array<MacroMapping>& getMappings() const noexcept       { return mappings; }

    void setUndoEnabled (bool shouldBeEnabled);
    bool isUndoEnabled() const noexcept                                 { return undoEnabled; }

private:
    juce::Array<MacroMapping> mappings;
    bool undoEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroMappingsView)
};
