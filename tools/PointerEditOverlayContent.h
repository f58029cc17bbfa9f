#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the pointer edit overlay shows over the hosted editor: for now an
// empty, see-through component; the editing itself comes later.
class PointerEditOverlayContent : public juce::Component
{
public:
    PointerEditOverlayContent()
    {
        setOpaque (false);
    }
};
