// A sheet of every icon of the vocabulary, drawn as the buttons draw them,
// written as "icon-sheet.png" for people to look at; the test itself only
// asks that every cell has ink.

#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"
#include "widgets/ButtonStyling.h"
#include "widgets/IconFont.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    constexpr int columns = 6, cellSize = 72, glyphArea = 52;
    constexpr float glyphSize = 40.0f;
    const juce::Colour sheetBackground (0xff23283a);

    // One cell per vocabulary code point in table order: the glyph above,
    // its index in the table below.
    struct IconSheet : juce::Component
    {
        IconSheet()
        {
            const auto count = (int) IconFont::getTable().size();
            const auto rows = (count + columns - 1) / columns;
            setSize (columns * cellSize, rows * cellSize);
        }

        static juce::Rectangle<int> cell (int index)
        {
            return { (index % columns) * cellSize, (index / columns) * cellSize, cellSize, cellSize };
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (sheetBackground);
            const auto& table = IconFont::getTable();

            for (int i = 0; i < (int) table.size(); ++i)
            {
                auto area = cell (i);
                g.setColour (juce::Colours::white.withAlpha (0.14f));
                g.drawRect (area);

                g.setColour (juce::Colours::white);
                g.setFont (ButtonStyling::getIconFont (glyphSize));
                g.drawFittedText (IconFont::toFontText (ButtonStyling::glyph (table[(size_t) i].designCodePoint)),
                                  area.removeFromTop (glyphArea), juce::Justification::centred, 1, 0.0f);

                g.setColour (juce::Colour (0xffd3d3d3));
                g.setFont (juce::Font (12.0f, juce::Font::plain));
                g.drawText (juce::String (i), area, juce::Justification::centred, false);
            }
        }
    };
}

TEST (IconSheet, EveryVocabularyIconDrawsInk)
{
    TestHelpers::TemporaryFolder folder;
    IconSheet sheet;

    juce::File written;
    const auto result = Rendering::writeComponentPng (sheet, "icon-sheet.png", folder.get(), written);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    std::cout << "icon sheet: " << written.getFullPathName() << std::endl;

    // What was written, read back: the picture people see is the one checked.
    const auto image = juce::ImageFileFormat::loadFrom (written);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), sheet.getLocalBounds());

    const auto& table = IconFont::getTable();

    for (int i = 0; i < (int) table.size(); ++i)
    {
        // Inside the cell's glyph area, clear of its frame and of the index.
        // A 40 px icon covers far more than this; a missing glyph none.
        const auto area = IconSheet::cell (i).removeFromTop (glyphArea).reduced (2);
        EXPECT_TRUE (PixelChecks::holdsColour (image, area, juce::Colours::white, 41, 100))
            << "cell " << i << ", icon " << table[(size_t) i].name;
    }
}
