#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TestHelpers
{
    // Stands for a host's window around our editor on the virtual screen: at
    // (40, 40), following the editor's size.
    struct HostWindow : juce::Component
    {
        explicit HostWindow (juce::Component& content) : editor (content)
        {
            addAndMakeVisible (editor);
            setBounds (40, 40, editor.getWidth(), editor.getHeight());
            addToDesktop (0);
            setVisible (true);
            toFront (true);
        }

        // As hosts do: the editor leaves the window before the window goes.
        ~HostWindow() override
        {
            removeChildComponent (&editor);
            removeFromDesktop();
        }

        void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight()); }

        juce::Component& editor;
    };
}
