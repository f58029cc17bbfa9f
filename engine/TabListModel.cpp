/*
 * Holds the tab strip's entries with the selection as a flag on each entry, so selecting one
 * clears the others.
 */
#include "TabListModel.h"

TabListModel::TabListModel()
{
    addTab ("Empty", 0, true);
}

juce::String TabListModel::getLabel (int index) const
{
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).label : juce::String();
}

TabListEntry TabListModel::getEntry (int index) const
{
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index) : TabListEntry();
}

// Also 0 when no entry is flagged or the list is empty, so the result doesn't prove an entry
// exists.
int TabListModel::getSelectedIndex() const noexcept
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).selected)
            return i;

    return 0;
}

// An index outside the list deselects every entry.
void TabListModel::setSelected (int index) noexcept
{
    for (int i = 0; i < entries.size(); ++i)
        entries.getReference (i).selected = (i == index);
}

void TabListModel::clear()
{
    entries.clear();
    entries.minimiseStorageOverheads();
}

void TabListModel::addTab (const juce::String& label, int type, bool selected)
{
    if (selected)
        for (auto& entry : entries)
            entry.selected = false;

    entries.add ({ label, type, selected });

    // The first entry after a clear is selected even when the caller passed false.
    if (entries.size() == 1)
        entries.getReference (0).selected = true;
}
