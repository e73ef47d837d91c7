/*
 * Measures what the effects do to known signals and compares it with figures worked out
 * beforehand: gain in decibels, echo time, pitch, latency and decay. A test creates a plugin, sets
 * its parameters by ID and either hands it to a gain measurement or initialises it and runs a
 * buffer through it in place. Because the buffer is overwritten, tests that compare input with
 * output keep a copy first. Where a plugin is rendered again with new settings, it is initialised
 * again before the run.
 */
#include "StockTestSupport.h"

namespace audio_engine::test
{
namespace
{
using StockEffects = PluginProcessingTest;

// One band setting and the frequency at which to check it. A shelf only approaches its full gain
// away from its corner, so a low shelf at 200 Hz is read at 25 Hz.
struct EqCase
{
    const char* freqID;
    float freq;
    const char* gainID;
    float gainDb;
    double measureAt;   // the band's centre; for shelves well inside the shelf
};

struct CompressorCase
{
    float ratio, makeupDb;
};
} // namespace

TEST_F (StockEffects, EqualiserBandsReachTheirGainAtTheirFrequencies)
{
    const EqCase cases[] {
        { "mid1Freq", 1000.0f, "mid1Gain", 12.0f, 1000.0 },
        { "mid1Freq", 300.0f, "mid1Gain", -9.0f, 300.0 },
        { "mid2Freq", 3000.0f, "mid2Gain", -15.0f, 3000.0 },
        { "mid2Freq", 6000.0f, "mid2Gain", 6.0f, 6000.0 },
        { "lowFreq", 200.0f, "lowGain", 6.0f, 25.0 },
        { "lowFreq", 400.0f, "lowGain", -12.0f, 40.0 },
        { "highFreq", 3000.0f, "highGain", -10.0f, 18000.0 },
        { "highFreq", 2000.0f, "highGain", 9.0f, 16000.0 },
    };
    for (auto& c : cases)
    {
        // A new equaliser for each case, so that the band moved by the previous case does not add
        // to this one.
        auto eq = make<EqualiserPlugin> ("4bandEq");
        eq->setParameterValue (c.freqID, c.freq);
        eq->setParameterValue (c.gainID, c.gainDb);
        EXPECT_NEAR (measuredGainDb (*eq, c.measureAt), c.gainDb, 0.5) << c.gainID << " at " << c.freq;
        // The other bands sit at 0 dB: far from this band the signal is untouched.
        const double far = c.freq < 1000.0f ? 16000.0 : 40.0;
        EXPECT_NEAR (measuredGainDb (*eq, far), 0.0, 0.5) << c.gainID << " at " << c.freq;
    }
}

TEST_F (StockEffects, EqualiserAtDefaultsIsFlat)
{
    auto eq = make<EqualiserPlugin> ("4bandEq");
    // The tolerance is ten times tighter than for a moved band, since a flat equaliser has no
    // curve to approximate.
    for (double f : { 40.0, 500.0, 2500.0, 12000.0 })
        EXPECT_NEAR (measuredGainDb (*eq, f), 0.0, 0.05) << f;
}

TEST_F (StockEffects, CompressorSteadyStateGainFollowsTheRatio)
{
    // The last case repeats the 4:1 ratio with make-up gain, so the two can be told apart if one
    // is wrong.
    const CompressorCase cases[] { { 2.0f, 0.0f }, { 4.0f, 0.0f }, { 10.0f, 0.0f }, { 4.0f, 6.0f } };
    constexpr float threshold = -30.0f, overDb = 10.0f;
    for (auto& c : cases)
    {
        auto comp = makeInitialised<CompressorPlugin> ("compressor");
        comp->setParameterValue ("threshold", threshold);
        comp->setParameterValue ("ratio", c.ratio);
        comp->setParameterValue ("attack", 1.0f);
        comp->setParameterValue ("release", 200.0f);
        comp->setParameterValue ("makeup", c.makeupDb);
        comp->initialise (makeInitialisationInfo());

        // A square wave: its peak equals its level, so the detector sees exactly 10 dB over the threshold.
        const int numSamples = (int) testSampleRate;
        // -30 dB + 10 dB is -20 dB, an amplitude of 0.1.
        const float amplitude = decibelsToGain (threshold + overDb);
        juce::AudioBuffer<float> buffer (2, numSamples);
        // The sign flips every 24 samples, a period of 48, which is 1 kHz at 48 kHz.
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (i / 24) % 2 == 0 ? amplitude : -amplitude);
        processInBlocks (*comp, buffer, testBlockSize);

        // Only the second half is measured, long after the 1 ms attack has settled. The RMS of a
        // square wave equals its amplitude, so an unchanged signal reads 0 dB.
        const double gainDb = toDb (rmsOf (buffer, 0, numSamples / 2, numSamples / 2) / amplitude);
        // Of the 10 dB above the threshold, 10 / ratio remain. At 4:1 that is 2.5 - 10 = -7.5 dB,
        // and with 6 dB of make-up -1.5 dB.
        const double expected = overDb / c.ratio - overDb + c.makeupDb;
        EXPECT_NEAR (gainDb, expected, 0.5) << "ratio " << c.ratio << " makeup " << c.makeupDb;
    }
}

TEST_F (StockEffects, CompressorBelowThresholdOnlyAddsMakeUp)
{
    auto comp = make<CompressorPlugin> ("compressor");
    comp->setParameterValue ("threshold", -6.0f);
    comp->setParameterValue ("makeup", 3.0f);
    // This holds only while the measuring tone stays below the -6 dB threshold; a louder one would
    // bring the ratio, left at its default here, into the result.
    EXPECT_NEAR (measuredGainDb (*comp, 1000.0), 3.0, 0.1);
}

TEST_F (StockEffects, LowPassAndHighPassFallByTheirSlopeAnOctaveAway)
{
    auto filter = make<LowPassPlugin> ("lowpass");
    filter->setParameterValue ("frequency", 1000.0f);
    // A 2-pole Butterworth response is -12.3 dB an octave past the cutoff, flat well inside.
    EXPECT_NEAR (measuredGainDb (*filter, 2000.0), -12.3, 1.0);
    // Two octaves past the cutoff the loss is 10 * log10 (1 + 4^4) = 24.1 dB. At 125 Hz, three
    // octaves inside, it is about 0.001 dB.
    EXPECT_NEAR (measuredGainDb (*filter, 4000.0), -24.1, 1.5);
    EXPECT_NEAR (measuredGainDb (*filter, 125.0), 0.0, 0.2);

    filter->setParameterValue ("mode", 1.0f);
    EXPECT_TRUE (filter->isHighPass());
    // The high-pass mirrors the low-pass: 500 Hz is now the octave past the cutoff, and 8 kHz lies
    // three octaves inside.
    EXPECT_NEAR (measuredGainDb (*filter, 500.0), -12.3, 1.0);
    EXPECT_NEAR (measuredGainDb (*filter, 8000.0), 0.0, 0.2);
}

TEST_F (StockEffects, LowPassCutoffIsTheSameAtEveryRate)
{
    auto filter = make<LowPassPlugin> ("lowpass");
    filter->setParameterValue ("frequency", 1000.0f);
    // A Butterworth filter loses 10 * log10 (2) = 3 dB at its cutoff. Coefficients worked out for
    // the wrong rate would move that point and change the reading.
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        EXPECT_NEAR (measuredGainDb (*filter, 1000.0, rate), -3.0, 0.3) << rate;
}

TEST_F (StockEffects, DelayEchoLandsAtTheSetTime)
{
    // When syncBeats is above zero it overrides timeMs: the last two cases set 100 ms but expect
    // the length in beats.
    struct Case
    {
        float timeMs, syncBeats;
        double expectedSeconds;
    };
    // At 90 bpm a beat lasts 60 / 90 = 0.667 s, so one beat is 32000 samples at 48 kHz and half a
    // beat 16000.
    edit->getTempoSequence().getTempo (0)->setBpm (90.0);
    const Case cases[] { { 250.0f, 0.0f, 0.25 }, { 1500.0f, 0.0f, 1.5 }, { 100.0f, 1.0f, 60.0 / 90.0 }, { 100.0f, 0.5f, 30.0 / 90.0 } };
    for (auto& c : cases)
    {
        auto delay = make<DelayPlugin> ("delay");
        delay->setParameterValue ("timeMs", c.timeMs);
        delay->setParameterValue ("syncBeats", c.syncBeats);
        // No feedback and full mix leave a single echo and no dry signal, which would otherwise
        // correlate best at lag 0.
        delay->setParameterValue ("feedback", 0.0f);
        delay->setParameterValue ("mix", 1.0f);
        delay->initialise (makeInitialisationInfo());

        // The burst lasts 50 ms at 48 kHz. The longest echo starts at 1.5 s and ends at 1.55 s,
        // well inside the 2 s buffer.
        const int inputLength = 2400, total = (int) (2.0 * testSampleRate);
        auto input = makeNoise (total);
        for (int ch = 0; ch < 2; ++ch)
            input.clear (ch, inputLength, total - inputLength);
        auto output = input;
        processInBlocks (*delay, output, testBlockSize);

        // The lag of the strongest cross-correlation between input and output.
        int bestLag = 0;
        double best = 0.0;
        // The limit keeps i + lag inside the buffer: the highest index read is below inputLength +
        // (total - inputLength).
        for (int lag = 0; lag < total - inputLength; lag += 1)
        {
            double sum = 0.0;
            // Every fourth sample is enough to find the peak, because noise matches itself at one
            // lag only; it cuts the work to a quarter.
            for (int i = 0; i < inputLength; i += 4)
                sum += (double) input.getSample (0, i) * output.getSample (0, i + lag);
            // If nothing comes out, no sum exceeds zero, bestLag stays at 0 and the expectation
            // below fails.
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_NEAR (bestLag / testSampleRate, c.expectedSeconds, 1.0 / testSampleRate) << c.timeMs << " ms, " << c.syncBeats << " beats";
    }
}

TEST_F (StockEffects, DelayFeedbackRepeatsAndMixZeroIsDry)
{
    auto delay = make<DelayPlugin> ("delay");
    delay->setParameterValue ("timeMs", 100.0f);
    delay->setParameterValue ("feedback", 0.5f);
    delay->setParameterValue ("mix", 1.0f);
    delay->initialise (makeInitialisationInfo());
    juce::AudioBuffer<float> buffer (2, 24000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    processInBlocks (*delay, buffer, testBlockSize);
    // 100 ms is 4800 samples at 48 kHz. The first echo comes at full level, since feedback scales
    // only what goes round again: 1, 0.5, 0.25.
    EXPECT_NEAR (buffer.getSample (0, 4800), 1.0f, 1e-5f);
    EXPECT_NEAR (buffer.getSample (0, 9600), 0.5f, 1e-5f);
    EXPECT_NEAR (buffer.getSample (0, 14400), 0.25f, 1e-5f);

    delay->setParameterValue ("mix", 0.0f);
    delay->initialise (makeInitialisationInfo());
    auto sine = makeStereoSine (440.0, testSampleRate, 9600);
    const auto dry = sine;
    processInBlocks (*delay, sine, testBlockSize);
    // Compared bit for bit, so even a rounding error from mixing in a silent wet path would fail.
    EXPECT_TRUE (buffersAreBitIdentical (sine, dry));
}

TEST_F (StockEffects, ReverbDryOnlyIsTransparentAndItsTailDecays)
{
    auto reverb = make<ReverbPlugin> ("reverb");
    // With the wet level at zero the output has to equal the input exactly, not just nearly.
    reverb->setParameterValue ("wet", 0.0f);
    reverb->setParameterValue ("dry", 1.0f);
    reverb->initialise (makeInitialisationInfo());
    auto sine = makeStereoSine (440.0, testSampleRate, 9600);
    const auto dry = sine;
    processInBlocks (*reverb, sine, testBlockSize);
    EXPECT_TRUE (buffersAreBitIdentical (sine, dry));

    reverb->setParameterValue ("wet", 1.0f);
    reverb->setParameterValue ("dry", 0.0f);
    reverb->initialise (makeInitialisationInfo());
    const int rate = (int) testSampleRate;
    // Six seconds hold the 100 ms burst and leave room to follow the tail to its end.
    juce::AudioBuffer<float> buffer (2, 6 * rate);
    buffer.clear();
    auto burst = makeNoise (rate / 10);
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, burst, ch, 0, burst.getNumSamples());
    processInBlocks (*reverb, buffer, testBlockSize);

    // This window runs from 0.2 to 0.4 s, after the burst is over, so it holds reverb tail alone.
    // The others cover 1.0 to 1.2 s and 5 to 6 s.
    const double early = rmsOf (buffer, 0, rate / 5, rate / 5);
    const double later = rmsOf (buffer, 0, rate, rate / 5);
    const double end = rmsOf (buffer, 0, 5 * rate, rate);
    // A reverb that stayed silent fails here; it also keeps the division below from resting on an
    // early level near zero.
    EXPECT_GT (early, 1.0e-3);
    EXPECT_LT (later, early);
    EXPECT_LT (toDb (end / early), -60.0);
}

TEST_F (StockEffects, PitchShifterMovesASineBySemitones)
{
    struct Case
    {
        float semitones;
        double ratio;
    };
    // Twelve semitones double or halve the frequency. Seven give a ratio of 1.498, which moves 440
    // Hz to about 659 Hz.
    const Case cases[] { { 12.0f, 2.0 }, { -12.0f, 0.5 }, { 7.0f, std::pow (2.0, 7.0 / 12.0) }, { 0.0f, 1.0 } };
    for (auto& c : cases)
    {
        auto shifter = make<PitchShiftPlugin> ("pitchShifter");
        shifter->setParameterValue ("semitones", c.semitones);
        shifter->initialise (makeInitialisationInfo());
        auto buffer = makeStereoSine (440.0, testSampleRate, (int) (1.5 * testSampleRate));
        processInBlocks (*shifter, buffer, testBlockSize);
        // The first half second is skipped, so the start-up of the shifter does not blur the peak.
        const double frequency = peakFrequency (buffer, (int) (0.5 * testSampleRate), testSampleRate);
        // The tolerance is 1 % of the ratio, while a semitone is about 6 %, so an error of one
        // semitone cannot pass.
        EXPECT_NEAR (frequency / 440.0, c.ratio, 0.01 * c.ratio) << c.semitones;
        // A spectrum has a highest peak even when the signal is faint, so the level is checked as
        // well.
        EXPECT_GT (rmsOf (buffer, 0, (int) (0.5 * testSampleRate), 16384), 0.1) << c.semitones;
    }
}

// Over a minute of noise with the pitch moving, the shifter keeps the latency it was initialised with
// (whatever the pitch) and its output never runs dry (a gap) nor grows (a head running away).
TEST_F (StockEffects, PitchShifterKeepsItsLatencyAndNeverGapsWhileThePitchMoves)
{
    auto shifter = makeInitialised<PitchShiftPlugin> ("pitchShifter");
    const auto latency = shifter->getLatencySamples();
    EXPECT_GT (latency, 0);
    EXPECT_LT (latency, (int) (0.03 * testSampleRate)) << "a short fixed delay";
    // The same block of noise is fed in each time, so one input level serves as the reference for
    // every output block.
    auto noise = makeNoise (testBlockSize);
    const auto inputRms = rmsOf (noise, 0, 0, testBlockSize);
    juce::AudioBuffer<float> buffer (2, testBlockSize);
    double lowest = 1.0e9, highest = 0.0;
    const int numBlocks = (int) (60.0 * testSampleRate / testBlockSize);
    for (int block = 0; block < numBlocks; ++block)
    {
        // Phases 0, 1 and 2 set +12, -12 and +5 semitones, then the cycle repeats.
        const int phase = block / 1000;   // about 5 s per setting
        // Set as automation between two blocks, without initialising again, so the jump meets a
        // shifter in full flow.
        shifter->semitones->setCurrentValueFromAutomation (phase % 3 == 0 ? 12.0f : phase % 3 == 1 ? -12.0f : 5.0f);
        buffer.makeCopyOf (noise, true);
        shifter->applyToBuffer (makeContext (buffer));
        EXPECT_EQ (shifter->getLatencySamples(), latency);
        // The first blocks are left out, because output still filling the latency would count as a
        // gap.
        if (block > 200)
        {
            const auto level = rmsOf (buffer, 0, 0, testBlockSize) / inputRms;
            lowest = juce::jmin (lowest, level);
            highest = juce::jmax (highest, level);
        }
    }
    EXPECT_GT (lowest, 0.3);
    EXPECT_LT (highest, 2.0);
}

// A click through the shifter comes out exactly its latency later, shifted or not, and at 0 semitones
// the whole signal is the input delayed by exactly the latency.
TEST_F (StockEffects, PitchShifterDelaysByExactlyItsLatency)
{
    for (const float semitones : { 0.0f, 7.0f, -5.0f, 12.0f, -12.0f })
    {
        auto shifter = make<PitchShiftPlugin> ("pitchShifter");
        shifter->setParameterValue ("semitones", semitones);
        shifter->initialise (makeInitialisationInfo());
        const auto latency = shifter->getLatencySamples();

        const int length = (int) testSampleRate, clickAt = 20000;
        auto input = makeStereoSine (220.0, testSampleRate, length, 0.005f);
        // The sign alternates from sample to sample, which puts the click's energy at the top of
        // the spectrum, far from the 220 Hz tone. By the last sample it has decayed to about
        // 0.002.
        for (int i = 0; i < 48; ++i)   // a 1 ms decaying click over a faint tone
            for (int ch = 0; ch < 2; ++ch)
                input.addSample (ch, clickAt + i, 0.8f * std::exp (-i / 8.0f) * (i % 2 == 0 ? 1.0f : -1.0f));
        auto output = input;
        processInBlocks (*shifter, output, testBlockSize);

        // Covers the 48 samples of the click and 48 more. Equality is exact at every pitch, so
        // this stretch has to come through as an unshifted copy.
        for (int i = 0; i < 96; ++i)
            EXPECT_EQ (output.getSample (0, clickAt + latency + i), input.getSample (0, clickAt + i)) << semitones << " at " << i;
        if (semitones == 0.0f)
        {
            // Starts at the latency so that i - latency is never negative. ASSERT stops at the
            // first mismatch rather than reporting thousands, and channel 1 is read here because
            // the click check reads channel 0.
            for (int i = latency; i < length; ++i)
                ASSERT_EQ (output.getSample (1, i), input.getSample (1, i - latency)) << i;
        }
        // Exactly one: the click has to be recognised, and the steady tone must not be taken for
        // another.
        EXPECT_EQ (shifter->getNumTransientsPassed(), 1) << semitones;
    }
}

TEST_F (StockEffects, ChorusAndPhaserPassTheDryAtMixZeroAndChangeItAtFullMix)
{
    for (const juce::String type : { "chorus", "phaser" })
    {
        auto plugin = edit->getPluginCache().createNewPlugin (type);
        ASSERT_NE (plugin, nullptr) << type;
        auto* stock = dynamic_cast<StockPlugin*> (plugin.get());
        stock->setParameterValue ("mix", 0.0f);
        plugin->initialise (makeInitialisationInfo());
        auto buffer = makeNoise (9600);
        const auto dry = buffer;
        processInBlocks (*plugin, buffer, testBlockSize);
        double difference = 0.0;
        // Takes the largest single deviation, so one bad sample is enough to fail. Unlike the
        // delay and reverb tests, this allows a tiny rounding error.
        for (int i = 0; i < 9600; ++i)
            difference = juce::jmax (difference, (double) std::abs (buffer.getSample (0, i) - dry.getSample (0, i)));
        EXPECT_LT (difference, 1.0e-5) << type;

        stock->setParameterValue ("mix", 1.0f);
        plugin->initialise (makeInitialisationInfo());
        // The first run worked in place, so the original noise is put back before the second.
        buffer = dry;
        processInBlocks (*plugin, buffer, testBlockSize);
        // From here the variable sums the deviations instead. The mean over 9600 samples has to
        // exceed 0.01, which a few isolated differences would not reach.
        difference = 0.0;
        for (int i = 0; i < 9600; ++i)
            difference += std::abs (buffer.getSample (0, i) - dry.getSample (0, i));
        EXPECT_GT (difference / 9600.0, 0.01) << type;
    }
}
} // namespace audio_engine::test
