/*
 * Copies a message character by character, collecting a run of non-whitespace as a word and
 * measuring it once whitespace or the end of the text is reached. Whitespace, line breaks
 * included, goes through unchanged, and a word that fits is copied as it stands. A wider one is
 * cut into pieces measured against the line limit.
 */
#include "AlertText.h"

#include <utility>

namespace
{
    bool isBreakAfter (juce::juce_wchar c) { return c == '/' || c == '\\'; }

    void appendWord (juce::String& out, const juce::String& word, const juce::Font& font, float maxLineWidth)
    {
        if (font.getStringWidthFloat (word) <= maxLineWidth)
        {
            out << word;
            return;
        }

        // Measured without its line break, which leaves the width that the indent takes from a
        // continued line.
        const auto indentWidth = font.getStringWidthFloat (AlertText::continuation.removeCharacters ("\n"));
        const auto length = word.length();

        for (int start = 0; start < length;)
        {
            // At least one character a line, however narrow the alert.
            const auto limit = maxLineWidth - (start > 0 ? indentWidth : 0.0f);
            auto end = start + 1;

            while (end < length && font.getStringWidthFloat (word.substring (start, end + 1)) <= limit)
                ++end;

            // After a separator in the line's second half, not in the middle of a name.
            if (end < length)
                for (auto i = end; i > start + (end - start) / 2; --i)
                    if (isBreakAfter (word[i - 1]))
                    {
                        // With start 0 and end 20, i runs from 20 down to 11, so a separator at
                        // index 10 to 19 ends the line and stays on it.
                        end = i;
                        break;
                    }

            if (start > 0)
                out << AlertText::continuation;

            out << word.substring (start, end);
            start = end;
        }
    }
}

namespace AlertText
{
    juce::String wrapLongWords (const juce::String& text, const juce::Font& font, float maxLineWidth)
    {
        juce::String out, word;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (juce::CharacterFunctions::isWhitespace (c))
            {
                appendWord (out, std::exchange (word, {}), font, maxLineWidth);
                out << juce::String::charToString (c);
            }
            else
            {
                word << juce::String::charToString (c);
            }
        }

        // No whitespace follows the last word to flush it in the loop.
        appendWord (out, word, font, maxLineWidth);
        return out;
    }
}
