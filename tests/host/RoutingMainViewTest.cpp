// The Routing page inside the real main view, with our test plug-ins: a row
// dragged to another place moves the tab in the engine, and the audio takes
// the new order.
#include "support/EditorFixture.h"
#include "support/HostAudioFormat.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using HostAudioFormat::sampleRate;
    constexpr int routingBlockSize = 512;

    // The loudest sample of a few blocks with a note held.
    float playNote (SelvaranPluginProcessor& processor)
    {
        juce::AudioBuffer<float> block (2, routingBlockSize);
        float peak = 0.0f;

        for (int b = 0; b < 4; ++b)
        {
            block.clear();
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            processor.processBlock (block, midi);
            peak = juce::jmax (peak, block.getMagnitude (0, routingBlockSize));
        }

        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        block.clear();
        processor.processBlock (block, off);
        return peak;
    }
}

TEST (RoutingMainView, DraggingARowMovesTheTabAndTheAudioFollows)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3);

    TestHelpers::EditorFixture f;
    f.processor.prepareToPlay (sampleRate, routingBlockSize);

    auto synth = TestHelpers::createRealInstance (SVI_TEST_SYNTH_VST3, sampleRate, routingBlockSize);
    auto effect = TestHelpers::createRealInstance (SVI_TEST_EFFECT_VST3, sampleRate, routingBlockSize);
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (effect, nullptr);
    effect->getParameters()[0]->setValueNotifyingHost (0.0f); // gain 0: silences what reaches it
    TestHelpers::placeInSelectedTab (f.core(), std::move (synth));
    TestHelpers::addTabWith (f.core(), std::move (effect));
    f.view().newTab();
    f.editor->setSize (1000, 520);
    f.view().toggleRoutingView();

    auto& routing = f.access().routing();
    ASSERT_EQ (routing.getNumRows(), 3);
    EXPECT_EQ (routing.getRow (0)->typeBadge.getButtonText(), "Synth");
    EXPECT_EQ (routing.getRow (1)->typeBadge.getButtonText(), "FX");
    EXPECT_LT (playNote (f.processor), 1.0e-4f) << "the synth plays into the silencing effect";

    {
        // Each row's name in its colour and its badge in the badge colour of
        // its kind: the synth's and the effect's unlike each other.
        const auto image = Rendering::renderComponent (*f.editor);
        const auto area = [&] (juce::Component& c) { return f.editor->getLocalArea (&c, c.getLocalBounds()); };
        for (int i = 0; i < 3; ++i)
        {
            auto& row = *routing.getRow (i);
            SCOPED_TRACE (row.nameLabel.getText());
            EXPECT_TRUE (PixelChecks::holdsText (image, area (row.nameLabel), row.nameLabel.findColour (juce::Label::textColourId)));
            EXPECT_TRUE (PixelChecks::holdsColour (image, area (row.typeBadge), row.typeBadge.findColour (juce::TextButton::buttonColourId),
                                                   row.typeBadge.getWidth()));
        }
        auto& synthBadge = routing.getRow (0)->typeBadge;
        auto& effectBadge = routing.getRow (1)->typeBadge;
        EXPECT_TRUE (PixelChecks::lacksColour (image, area (effectBadge), synthBadge.findColour (juce::TextButton::buttonColourId)));
        Rendering::keepPicture (image, "routing-view.png");
    }

    // The synth's row, dragged to just below the middle of the effect's.
    const auto at = [&routing] (int row, int y) { return routing.getRow (row)->localPointToGlobal (juce::Point<int> (300, y)); };
    routing.beginRowDrag (0, at (0, 28));
    routing.continueRowDrag (0, at (1, 30));
    routing.endRowDrag (0, at (1, 30));
    f.settle();

    ASSERT_NE (f.core().getTab (0)->instance, nullptr);
    ASSERT_NE (f.core().getTab (1)->instance, nullptr);
    EXPECT_EQ (f.core().getTab (0)->instance->getName(), "SviTestEffect");
    EXPECT_EQ (f.core().getTab (1)->instance->getName(), "SviTestSynth");
    EXPECT_EQ (routing.getRow (0)->typeBadge.getButtonText(), "FX") << "the rows follow the engine";
    EXPECT_EQ (routing.getRow (1)->typeBadge.getButtonText(), "Synth");
    EXPECT_GT (playNote (f.processor), 1.0e-3f) << "the synth now plays after the effect";

    f.processor.releaseResources();
}
