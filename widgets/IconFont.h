#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The icon font the program draws its glyphs with. The vocabulary keeps the
// code points of the icon font the program was designed with; the font here
// is a free icon font built into the program, and each of those code points
// is drawn as the icon of this font that means the same.
namespace IconFont
{
    struct Icon
    {
        juce::juce_wchar designCodePoint; // the vocabulary's value
        const char* name;                 // the icon of the built-in font
        juce::juce_wchar fontCodePoint;   // where the built-in font has it
    };

    // One row per code point the vocabulary uses.
    const std::vector<Icon>& getTable();

    // The built-in typeface (loaded once from the program's own data).
    juce::Typeface::Ptr getTypeface();

    // The icon font at the given height, plain style.
    juce::Font getFont (float height);

    // The text to draw in the icon font for a vocabulary text: every known
    // code point replaced by its icon, anything else kept.
    juce::String toFontText (const juce::String& text);
}
