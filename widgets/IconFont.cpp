/*
 * Translates text written in the vocabulary's code points into the code points of the embedded
 * font, and supplies that font for drawing. Text must go through toFontText and be drawn with
 * getFont, since the two code point sets differ. The table and the typeface are built on first use
 * and then shared.
 */
#include "IconFont.h"

#include "SviBinaryData.h"

namespace IconFont
{
    const std::vector<Icon>& getTable()
    {
        static const std::vector<Icon> table {
            { 0xE74E, "save",         0xE161 },
            { 0xE792, "save_as",      0xEB60 },
            { 0xE72C, "restore",      0xE8B3 },
            { 0xE783, "error",        0xE000 },
            { 0xF003, "account_tree", 0xE97A },
            { 0xE7C9, "touch_app",    0xE913 },
            { 0xE767, "volume_up",    0xE050 },
            { 0xE826, "add_link",     0xE178 },
            { 0xF8A6, "tune",         0xE429 },
            { 0xEA39, "close",        0xE5CD },
            { 0xE895, "find_replace", 0xE881 },
            { 0xE930, "check_circle", 0xE86C },
            { 0xF140, "block",        0xE14B },
            { 0xE946, "info",         0xE88E },
            { 0xE777, "restart_alt",  0xF053 },
            { 0xE15D, "music_note",   0xE405 },
            { 0xF271, "ads_click",    0xE762 },
            { 0xE7C8, "fiber_manual_record", 0xE061 },
        };
        return table;
    }

    juce::Typeface::Ptr getTypeface()
    {
        // The static pointer keeps a reference, so later fonts reuse this typeface instead of
        // parsing the data again.
        static const auto typeface = juce::Typeface::createSystemTypefaceFor (SviBinaryData::MaterialIconsRegular_ttf,
                                                                              (size_t) SviBinaryData::MaterialIconsRegular_ttfSize);
        return typeface;
    }

    juce::Font getFont (float height)
    {
        return juce::Font (getTypeface()).withHeight (height);
    }

    juce::String toFontText (const juce::String& text)
    {
        juce::String result;

        for (auto c : text)
        {
            auto drawn = c;

            // A linear search is enough for so short a table; the first matching row wins. 0xE74E
            // becomes 0xE161, while a letter matches no row and stays as it is.
            for (const auto& icon : getTable())
            {
                if (icon.designCodePoint == c)
                {
                    drawn = icon.fontCodePoint;
                    break;
                }
            }

            result += juce::String::charToString (drawn);
        }

        return result;
    }
}
