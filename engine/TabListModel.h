#pragma once

#include <juce_core/juce_core.h>

struct TabListEntry
{
    juce::String label;
    int type = 0; // 0 Empty, 1 Synth, 2 FX
    bool selected = false;
};

// The tab strip's model; always rebuilt whole by the engine. A "tab", a
// "slot" (SlotModel, loadPluginIntoMainSlot) and a "module" (the routing
// page's RoutingModuleInfo) are one and the same: a place in the chain that
// holds at most one hosted plug-in.
class TabListModel
{
public:
    TabListModel();

    int size() const noexcept                       { return entries.size(); }
    juce::String getLabel (int index) const;
    TabListEntry getEntry (int index) const;
    int getSelectedIndex() const noexcept;
    void setSelected (int index) noexcept;
    void clear();
    void addTab (const juce::String& label, int type, bool selected);

private:
    juce::Array<TabListEntry> entries;
};
