/*
 * Loads plug-ins from fixed paths and prints what they report and how they sound, directly or
 * hosted in the processor's tabs. Nothing is asserted, so the results are to be read from the
 * output. The hosted runs prepare the processor first, then place the plug-in, then push eight
 * blocks of 512 samples through it.
 */
#include "support/TestHelpers.h"
#include <gtest/gtest.h>
#include <cmath>
TEST (ZzProbe, Info)
{
    const char* paths[] = { "/usr/lib/vst/amsynth_vst.so", "/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/Nekobi-vst.so",
        "/usr/lib/vst3/ZamComp.vst3", SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3 };
    for (auto* p : paths)
    {
        auto inst = TestHelpers::createRealInstance (p, 48000.0, 512);
        // A plug-in that could not be created is passed over and leaves no line in the output.
        if (! inst) continue;
        auto d = inst->getPluginDescription();
        printf ("%s: name=%s instr=%d in=%d out=%d params=%d\n", p, d.name.toRawUTF8(), d.isInstrument,
                inst->getTotalNumInputChannels(), inst->getTotalNumOutputChannels(), inst->getParameters().size());
        int k = 0;
        // Lists at most the first 14 parameters; the line above gives the full count.
        for (auto* par : inst->getParameters()) { if (k++ < 14) printf ("   param %s = %f\n", par->getName (64).toRawUTF8(), par->getValue()); }
    }
}
// Renders one held note through the plug-in, with the second one in a further tab if asked. Unless
// null, out must have room for 4096 floats and receives the left channel only.
static void runOne (const char* path, bool withComp, float* out)
{
    SelvaranPluginProcessor proc (SelvaranPluginProcessor::Variant::plugin);
    proc.prepareToPlay (48000.0, 512);
    auto& core = proc.getPluginCore();
    TestHelpers::placeInSelectedTab (core, TestHelpers::createRealInstance (path, 48000.0, 512));
    if (withComp) TestHelpers::addTabWith (core, TestHelpers::createRealInstance ("/usr/lib/vst3/ZamComp.vst3", 48000.0, 512));
    juce::AudioBuffer<float> buf (2, 512); std::srand (77);
    juce::MidiBuffer midi;
    double s0 = 0, s1 = 0;
    for (int b = 0; b < 8; ++b)
    {
        // The buffer still holds the last block's output and the MIDI buffer may hold its events,
        // so both are emptied before each block.
        buf.clear(); midi.clear();
        if (b == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        proc.processBlock (buf, midi);
        for (int i = 0; i < 512; ++i) { s0 += buf.getSample (0, i) * buf.getSample (0, i); s1 += buf.getSample (1, i) * buf.getSample (1, i); if (out) out[b*512+i] = buf.getSample(0,i); }
    }
    // 4096 is 8 blocks of 512 samples, the number of squares in each sum.
    printf ("%s comp=%d rmsL=%g rmsR=%g\n", path, withComp, std::sqrt (s0 / 4096), std::sqrt (s1 / 4096));
}
TEST (ZzProbe, Sound)
{
    static float a[4096], b[4096], c[4096];
    runOne ("/usr/lib/vst/amsynth_vst.so", false, nullptr);
    runOne ("/usr/lib/vst/Nekobi-vst.so", false, nullptr);
    runOne ("/usr/lib/vst/Kars-vst.so", false, a);
    runOne ("/usr/lib/vst/Kars-vst.so", false, b);
    runOne ("/usr/lib/vst/Kars-vst.so", true, c);
    // Largest sample differences: two identical runs give the baseline against which the run with
    // the second plug-in is judged.
    float dab = 0, dac = 0;
    for (int i = 0; i < 4096; ++i) { dab = std::max (dab, std::abs (a[i]-b[i])); dac = std::max (dac, std::abs (a[i]-c[i])); }
    printf ("kars diff run-run %g, kars vs comp %g\n", dab, dac);
}

TEST (ZzProbe, CompSine)
{
    SelvaranPluginProcessor proc (SelvaranPluginProcessor::Variant::plugin);
    proc.prepareToPlay (48000.0, 512);
    auto& core = proc.getPluginCore();
    TestHelpers::placeInSelectedTab (core, TestHelpers::createRealInstance ("/usr/lib/vst3/ZamComp.vst3", 48000.0, 512));
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        // Counting samples across blocks keeps the sine's phase continuous. At 48 kHz the step of
        // 0.0576 radians is about 440 Hz, and the input's RMS is about 0.354.
        for (int ch = 0; ch < 2; ++ch) for (int i = 0; i < 512; ++i) buf.setSample (ch, i, 0.5f * std::sin ((b*512+i) * 0.0576f));
        proc.processBlock (buf, midi);
        printf ("blk %d rmsL=%g rmsR=%g peakL=%g s100=%g\n", b, TestHelpers::rms (buf, 0), TestHelpers::rms (buf, 1), TestHelpers::peak (buf, 0), buf.getSample(0,100));
    }
}
