// An alert's words too wide for it (long paths) broken into lines that fit,
// with nothing of them lost; everything else left for the framework to wrap.

#include "widgets/AlertText.h"

#include <gtest/gtest.h>

namespace
{
    // A folder deep down, 390 characters, with no space to wrap at.
    juce::String deepFolder (const juce::String& leaf)
    {
        juce::String path ("/home/someone");
        for (int i = 0; path.length() < 390 - leaf.length(); ++i)
            path << "/Plugins_" << i;
        return path.substring (0, 390 - leaf.length()) + leaf;
    }

    int layoutLines (const juce::String& text, const juce::Font& font, float width)
    {
        juce::AttributedString attributed;
        attributed.append (text, font);
        juce::TextLayout layout;
        layout.createLayout (attributed, width);
        return layout.getNumLines();
    }
}

TEST (AlertText, AWordTooWideIsBrokenIntoLinesThatFitWithNothingLost)
{
    const juce::Font font (15.0f);
    const auto& more = AlertText::continuation;

    struct Case
    {
        const char* what;
        juce::String text;
        float width;
        bool broken;            // false: the text as it came
        bool atSeparators;      // every broken line ends at a '/'
    };

    const Case cases[] {
        { "a short path stays", "Added:\n/home/someone/plugins", 400.0f, false, false },
        { "words with spaces are the framework's to wrap", "Remove all configured plugin scan folders from the list now?", 100.0f, false, false },
        { "a long path after a label", "Added:\n" + deepFolder ("/Synths"), 400.0f, true, true },
        { "a list of long paths, each on its own lines", "Configured plugin scan folders:\n\n" + deepFolder ("/A") + "\n/usr/lib/vst3\n"
                                                             + deepFolder ("/B"), 400.0f, true, true },
        { "a long name without separators", juce::String::repeatedString ("Synth", 60) + ".vst3", 300.0f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto wrapped = AlertText::wrapLongWords (c.text, font, c.width);

        if (! c.broken)
        {
            EXPECT_EQ (wrapped, c.text);
            continue;
        }

        EXPECT_EQ (wrapped.replace (more, {}), c.text);

        const auto lines = juce::StringArray::fromLines (wrapped);
        EXPECT_GT (lines.size(), juce::StringArray::fromLines (c.text).size());

        for (int i = 0; i < lines.size(); ++i)
        {
            EXPECT_LE (font.getStringWidthFloat (lines[i]), c.width) << lines[i];

            // A broken path breaks where a folder name ends.
            const auto continued = i + 1 < lines.size() && lines[i + 1].startsWith (more.removeCharacters ("\n"));
            if (continued && c.atSeparators)
                EXPECT_TRUE (lines[i].endsWithChar ('/')) << lines[i];
        }

        // The framework balances an alert's lines and may lay the text out
        // narrower than asked: an indented line must not wrap again there.
        for (const auto share : { 0.5f, 0.75f, 1.0f })
            EXPECT_EQ (layoutLines (wrapped, font, c.width * share), layoutLines (wrapped.replace (more, "\n"), font, c.width * share))
                << c.width * share;
    }

    // However narrow, every character is shown.
    EXPECT_EQ (AlertText::wrapLongWords ("abc", font, 1.0f), "a" + more + "b" + more + "c");
}
