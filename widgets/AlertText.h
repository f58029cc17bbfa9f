#pragma once

#include <juce_graphics/juce_graphics.h>

// An alert's message as the framework can lay it out: it wraps only at
// spaces, so a word wider than the alert (a long path) would run off the
// window. Such a word is broken into lines that fit, after a '/' where one
// is near the end of the line, with the lines that continue it indented, so
// that the whole of it, its start and its end, stays readable.
namespace AlertText
{
    // The text with every word wider than maxLineWidth (in the font) broken
    // so; everything else as it was.
    juce::String wrapLongWords (const juce::String& text, const juce::Font& font, float maxLineWidth);

    // What continues a broken word on the next line: its indent is of
    // no-break spaces, which the framework's layout never breaks after.
    inline const juce::String continuation = "\n" + juce::String::repeatedString (juce::String::charToString (0xa0), 4);
}
