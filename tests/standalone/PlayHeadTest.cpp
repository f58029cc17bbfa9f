// The standalone's play head: the position it reports, and a musical
// position that runs on across tempo changes.

#include "standalone/StandalonePlayHead.h"

#include <gtest/gtest.h>

TEST (StandalonePlayHead, ReportsAPlayingFourFourPositionFromItsSamples)
{
    StandalonePlayHead playHead;
    playHead.setSampleRate (48000.0);
    playHead.setBpm (120.0);

    struct Case { juce::int64 samples; double ppq, barStart; int beatInBar; double phase; };
    const Case cases[] = {
        { 0,      0.0,  0.0, 0, 0.0 },
        { 12000,  0.5,  0.0, 0, 0.5 },
        { 96000,  4.0,  4.0, 0, 0.0 },
        { 156000, 6.5,  4.0, 2, 0.5 },  // 2.5 beats into bar 2
        { 192000, 8.0,  8.0, 0, 0.0 },
    };

    juce::int64 at = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        playHead.advance (c.samples - at);
        at = c.samples;

        const auto position = playHead.getPosition();
        ASSERT_TRUE (position.hasValue());
        EXPECT_TRUE (position->getIsPlaying());
        EXPECT_FALSE (position->getIsRecording());
        EXPECT_FALSE (position->getIsLooping());
        EXPECT_EQ (*position->getBpm(), 120.0);
        EXPECT_EQ (position->getTimeSignature()->numerator, 4);
        EXPECT_EQ (position->getTimeSignature()->denominator, 4);
        EXPECT_EQ (*position->getTimeInSamples(), c.samples);
        EXPECT_DOUBLE_EQ (*position->getTimeInSeconds(), (double) c.samples / 48000.0);
        EXPECT_DOUBLE_EQ (*position->getPpqPosition(), c.ppq);
        EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), c.barStart);
        EXPECT_FALSE (position->getLoopPoints().hasValue());
        EXPECT_EQ (playHead.getBeatInBar(), c.beatInBar);
        EXPECT_DOUBLE_EQ (playHead.getBeatPhase(), c.phase);
    }

    // Negative steps do not move it; a reset returns it to the start.
    playHead.advance (-500);
    EXPECT_EQ (*playHead.getPosition()->getTimeInSamples(), 192000);
    playHead.resetPosition();
    EXPECT_EQ (*playHead.getPosition()->getTimeInSamples(), 0);
    EXPECT_EQ (*playHead.getPosition()->getPpqPosition(), 0.0);
}

TEST (StandalonePlayHead, TheMusicalPositionRunsOnAcrossTempoChanges)
{
    StandalonePlayHead playHead;
    playHead.setSampleRate (48000.0);
    playHead.setBpm (120.0);
    playHead.advance (60 * 48000); // one minute: 120 beats

    playHead.setBpm (60.0);
    EXPECT_DOUBLE_EQ (*playHead.getPosition()->getPpqPosition(), 120.0);
    EXPECT_DOUBLE_EQ (*playHead.getPosition()->getPpqPositionOfLastBarStart(), 120.0);
    EXPECT_EQ (playHead.getBeatInBar(), 0);

    // Half as fast from there on: one and a half beats later it is beat 2 of the bar.
    playHead.advance (72000);
    EXPECT_DOUBLE_EQ (*playHead.getPosition()->getPpqPosition(), 121.5);
    EXPECT_EQ (playHead.getBeatInBar(), 1);
    EXPECT_DOUBLE_EQ (playHead.getBeatPhase(), 0.5);

    // Up again to 300 (the limit), then a clamp at 20 and back.
    playHead.setBpm (1000.0);
    EXPECT_EQ (playHead.getBpm(), 300.0);
    playHead.advance (4800); // 0.1 s at 300: half a beat
    EXPECT_DOUBLE_EQ (*playHead.getPosition()->getPpqPosition(), 122.0);
    playHead.setBpm (1.0);
    EXPECT_EQ (playHead.getBpm(), 20.0);
    EXPECT_DOUBLE_EQ (*playHead.getPosition()->getPpqPosition(), 122.0);

    // The beat grid the metronome reads carries on from there.
    const auto grid = playHead.getBeatGrid();
    EXPECT_DOUBLE_EQ (grid.beatAtAnchor, 122.0);
    EXPECT_EQ (grid.samplesSinceAnchor, 0);
    EXPECT_DOUBLE_EQ (grid.samplesPerBeat, 144000.0);

    // A new sample rate starts from 0; none at all means 44100.
    playHead.setSampleRate (0.0);
    EXPECT_EQ (*playHead.getPosition()->getPpqPosition(), 0.0);
    playHead.advance (44100);
    EXPECT_DOUBLE_EQ (*playHead.getPosition()->getTimeInSeconds(), 1.0);
}
