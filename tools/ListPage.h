#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the Routing and Macro Mappings pages share besides the row drag: the
// heading, the scrolled list with its hint for an empty one, and the rows'
// places down the list.
namespace ListPage
{
    void setUpHeading (juce::Component& page, juce::Label& title, const juce::String& titleText,
                       juce::Label& subtitle, const juce::String& subtitleText);

    void setUpList (juce::Component& page, juce::Label& emptyListLabel, const juce::String& emptyListText,
                    juce::Viewport& viewport, juce::Component& rowContainer);

    // The rows one under the other, as wide as the viewport leaves beside its
    // scroll bar; the container holds them all and fills the viewport.
    template <typename RowArray>
    void layOutRows (const juce::Viewport& viewport, juce::Component& rowContainer, const RowArray& rows,
                     int top, int pitch, int height)
    {
        const auto rowWidth = juce::jmax (0, viewport.getWidth() - 12);
        for (int i = 0; i < rows.size(); ++i)
            rows[i]->setBounds (0, top + pitch * i, rowWidth, height);

        rowContainer.setSize (rowWidth, juce::jmax (viewport.getHeight(), top + pitch * rows.size() + 2));
    }
}
