#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class SelvaranPluginProcessor;

// The whole user interface inside the editor: menu row, toolbar row, tab
// strip, content panel and status bar.
class MainView : public juce::Component
{
public:
    class MenuExtension;
    class ToolbarFactory;
    class StatusMetersComponent;
    class PointerMapComboBox;
    class TabButton;
    class AddTabButton;
    class PointerEditOverlayHost;
};
