/*
 * Checks the curves that computeOnsetEnvelope derives from audio, given as a buffer or as a file.
 * The first tests hold the frame grid, the refused inputs and the levels of tones whose values can
 * be worked out by hand. The later ones place clicks or drum hits at known times, pick the peaks
 * of the onset strength with onsetPeaks and match them to those times through expectPeaksOnOnsets.
 * The tests with files need the fixture, which supplies a temporary folder and the registered
 * audio formats.
 */
#include "analysis/OnsetEnvelope.h"
#include "tests/analysis/AnalysisTestSignals.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace analysis_test;

namespace
{
// Every channel gets the same samples, starting at phase zero; a fractional sample count is cut
// down to a whole one.
juce::AudioBuffer<float> sine (int channels, double rate, double seconds, double hz, float gain)
{
    juce::AudioBuffer<float> out (channels, static_cast<int> (rate * seconds));
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < out.getNumSamples(); ++s)
            out.setSample (c, s, gain * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * s / rate)));
    return out;
}

// Times (frame starts) of the local maxima of the onset strength above a fraction of its largest value.
std::vector<double> onsetPeaks (const OnsetEnvelope& envelope, float fractionOfMax)
{
    const auto& o = envelope.onsetStrength;
    // The threshold is relative to the loudest onset of the same envelope, so it does not depend
    // on the level of the audio. The curve must not be empty, since its largest value is
    // dereferenced.
    const auto threshold = fractionOfMax * *std::max_element (o.begin(), o.end());
    std::vector<double> peaks;
    // The first and last frames lack a neighbour and are never reported. Comparing with > on the
    // left and >= on the right counts a flat top once: 1, 3, 3, 2 gives one peak, at the first 3.
    // An all-zero curve gives none. The index becomes seconds through the frame rate: at 44100 /
    // 221 frames a second, frame 100 starts at about 0.501 s.
    for (size_t i = 1; i + 1 < o.size(); ++i)
        if (o[i] >= threshold && o[i] > o[i - 1] && o[i] >= o[i + 1])
            peaks.push_back (static_cast<double> (i) / envelope.frameRate);
    return peaks;
}

double nearestDistance (const std::vector<double>& times, double t)
{
    // With no times at all this large value is returned, so a missing peak list fails the 5 ms
    // limit instead of passing it.
    double best = 1e9;
    for (auto x : times)
        best = std::min (best, std::abs (x - t));
    return best;
}

// Every known onset has a peak within 5 ms and every peak belongs to a known onset.
void expectPeaksOnOnsets (const OnsetEnvelope& envelope, const std::vector<double>& onsets, float fractionOfMax,
                          bool everyPeakOnAnOnset = true)
{
    const auto peaks = onsetPeaks (envelope, fractionOfMax);
    for (auto t : onsets)
        EXPECT_LE (nearestDistance (peaks, t), 0.005) << "onset at " << t << " s";
    // When the flag is false the loop runs over an empty vector, so extra peaks are tolerated and
    // only the check above counts.
    for (auto p : everyPeakOnAnOnset ? peaks : std::vector<double>())
        EXPECT_LE (nearestDistance (onsets, p), 0.005) << "peak at " << p << " s has no onset";
}

// Hits that sound together, such as a kick under a hat, make one onset. The hits must ascend in
// time. Each is compared with the last time kept, not with the hit before it: 0, 0.008 and 0.016 s
// give 0 and 0.016.
std::vector<double> distinctTimes (const std::vector<Hit>& hits)
{
    std::vector<double> times;
    for (const auto& hit : hits)
        if (times.empty() || hit.seconds - times.back() > 0.01)
            times.push_back (hit.seconds);
    return times;
}
} // namespace

TEST (OnsetEnvelope, HopAndFrameRateFollowTheSampleRate)
{
    struct Case { double rate; int hop; };
    // The hop is 5 ms rounded to whole samples: 220.5 becomes 221 at 44.1 kHz and 110.25 becomes
    // 110 at 22.05 kHz. At 8 kHz 5 ms would be 40 samples, but the expected hop is 64.
    for (auto c : { Case { 44100.0, 221 }, Case { 48000.0, 240 }, Case { 96000.0, 480 }, Case { 8000.0, 64 }, Case { 22050.0, 110 } })
    {
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (sine (1, c.rate, 1.0, 440.0, 0.5), c.rate, envelope, 0.0)) << c.rate;
        EXPECT_EQ (onsetEnvelopeHop (c.rate), c.hop);
        EXPECT_DOUBLE_EQ (envelope.frameRate, c.rate / c.hop);
        // One second of audio holds as many samples as the rate, and only full frames count: 44100
        // / 221 gives 199, with the last 121 samples left over.
        const auto frames = static_cast<size_t> (static_cast<int> (c.rate) / c.hop);
        for (auto* curve : { &envelope.rms, &envelope.lowRms, &envelope.novelty, &envelope.lowNovelty, &envelope.onsetStrength })
            EXPECT_EQ (curve->size(), frames) << c.rate;
    }
}

TEST (OnsetEnvelope, FewerThanFortyFramesFail)
{
    OnsetEnvelope envelope;
    // One sample short of 40 hops (8839 samples) leaves 39 full frames, which is too few; the 8840
    // samples below are just enough.
    EXPECT_FALSE (computeOnsetEnvelope (juce::AudioBuffer<float> (1, 40 * 221 - 1), 44100.0, envelope, 0.0));
    juce::AudioBuffer<float> exact (1, 40 * 221);
    exact.clear();
    EXPECT_TRUE (computeOnsetEnvelope (exact, 44100.0, envelope, 0.0));
    EXPECT_EQ (envelope.numFrames(), 40);
    EXPECT_FALSE (computeOnsetEnvelope (exact, 1000.0, envelope, 0.0)) << "rates of 1000 Hz or less are refused";
}

TEST (OnsetEnvelope, MaxSecondsLimitsTheAnalysedPart)
{
    const auto audio = sine (1, 44100.0, 3.0, 220.0, 0.3);
    OnsetEnvelope whole, firstSecond;
    ASSERT_TRUE (computeOnsetEnvelope (audio, 44100.0, whole, 0.0));
    ASSERT_TRUE (computeOnsetEnvelope (audio, 44100.0, firstSecond, 1.0));
    // A limit of 0 means the whole file: 132300 / 221 gives 598 frames, against 199 for the first
    // second.
    EXPECT_EQ (whole.numFrames(), 3 * 44100 / 221);
    EXPECT_EQ (firstSecond.numFrames(), 44100 / 221);
    // The shared frames must agree, so cutting the audio short may not change the levels before
    // the cut.
    for (size_t i = 0; i < firstSecond.rms.size(); ++i)
        ASSERT_FLOAT_EQ (firstSecond.rms[i], whole.rms[i]);
}

TEST (OnsetEnvelope, LimitsBeyondTheFileAnalyseItWhole)
{
    const auto audio = sine (1, 44100.0, 1.0, 220.0, 0.3);
    // None of these can be turned into a sample count: the first two exceed any integer type and
    // NaN has no order, so a plain comparison or cast would not do.
    for (auto maxSeconds : { 1.0e300, std::numeric_limits<double>::infinity(), std::nan ("") })
    {
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (audio, 44100.0, envelope, maxSeconds)) << maxSeconds;
        EXPECT_EQ (envelope.numFrames(), 44100 / 221) << maxSeconds;
    }

    OnsetEnvelope envelope;
    for (auto rate : { std::numeric_limits<double>::infinity(), std::nan ("") })
        EXPECT_FALSE (computeOnsetEnvelope (audio, rate, envelope, 0.0)) << rate;
}

// A float file can carry NaN or infinite samples; they must not poison the filters for the rest of it.
TEST (OnsetEnvelope, NonFiniteSamplesCountAsSilence)
{
    const auto clean = makeClickTrain ({ 0.3, 0.8, 1.3 }, 1.6);
    auto broken = clean;
    for (auto [seconds, value] : { std::pair { 0.1, std::nanf ("") }, std::pair { 0.6, std::numeric_limits<float>::infinity() },
                                   std::pair { 1.1, -std::numeric_limits<float>::infinity() } })
    {
        const auto sample = static_cast<int> (seconds * sampleRate);
        // The curves are compared for exact equality below, which can only hold if the sample
        // being replaced was zero to begin with.
        ASSERT_EQ (clean.getSample (0, sample), 0.0f) << "placed between the clicks";
        broken.setSample (0, sample, value);
    }

    OnsetEnvelope expected, actual;
    ASSERT_TRUE (computeOnsetEnvelope (clean, sampleRate, expected, 0.0));
    ASSERT_TRUE (computeOnsetEnvelope (broken, sampleRate, actual, 0.0));
    for (auto curve : { &OnsetEnvelope::rms, &OnsetEnvelope::lowRms, &OnsetEnvelope::novelty, &OnsetEnvelope::lowNovelty,
                        &OnsetEnvelope::onsetStrength })
        EXPECT_EQ (actual.*curve, expected.*curve);
}

TEST (OnsetEnvelope, SilenceGivesZeroCurves)
{
    juce::AudioBuffer<float> silence (2, 44100);
    // A new juce::AudioBuffer holds undefined samples until it is cleared or written.
    silence.clear();
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (silence, 44100.0, envelope, 0.0));
    for (auto* curve : { &envelope.rms, &envelope.lowRms, &envelope.novelty, &envelope.lowNovelty, &envelope.onsetStrength })
        EXPECT_EQ (*std::max_element (curve->begin(), curve->end()), 0.0f);
}

TEST (OnsetEnvelope, SteadyToneHasRmsOfASineAndBassInTheLowBand)
{
    OnsetEnvelope bass, treble;
    ASSERT_TRUE (computeOnsetEnvelope (sine (1, 44100.0, 1.0, 60.0, 0.5), 44100.0, bass, 0.0));
    ASSERT_TRUE (computeOnsetEnvelope (sine (1, 44100.0, 1.0, 5000.0, 0.5), 44100.0, treble, 0.0));
    // A 5 ms frame holds less than a period of 60 Hz, so the levels are compared as means over frames.
    const auto mean = [] (const std::vector<float>& v) { return std::accumulate (v.begin() + 50, v.end(), 0.0) / static_cast<double> (v.size() - 50); };
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), about 0.354. At 5 kHz a frame holds
    // some 25 periods, so the frame levels barely vary.
    EXPECT_NEAR (mean (treble.rms), 0.5 / std::sqrt (2.0), 0.01);
    EXPECT_GT (mean (bass.lowRms), 0.8 * mean (bass.rms));
    EXPECT_LT (mean (treble.lowRms), 0.05 * mean (treble.rms));
}

TEST (OnsetEnvelope, ChannelsAreAveragedAndOnlySixteenAreMixed)
{
    const auto mono = sine (1, 44100.0, 0.5, 300.0, 0.4);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    // The right channel has to be cleared explicitly, as its memory starts out undefined.
    stereo.clear (1, 0, mono.getNumSamples());

    juce::AudioBuffer<float> many (24, mono.getNumSamples());
    for (int c = 0; c < 24; ++c)
        many.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());

    OnsetEnvelope m, s, w;
    ASSERT_TRUE (computeOnsetEnvelope (mono, 44100.0, m, 0.0));
    ASSERT_TRUE (computeOnsetEnvelope (stereo, 44100.0, s, 0.0));
    ASSERT_TRUE (computeOnsetEnvelope (many, 44100.0, w, 0.0));
    EXPECT_NEAR (s.rms[50], m.rms[50] / 2.0f, 1e-5f) << "a silent right channel halves the level";
    // All 24 channels are equal, so the mix is 16/24 of the mono level: about 0.189 where mono has
    // 0.283.
    EXPECT_NEAR (w.rms[50], m.rms[50] * 16.0f / 24.0f, 1e-5f) << "sixteen channels summed, divided by all 24";
}

TEST (OnsetEnvelope, FallingLevelHasNoNovelty)
{
    juce::AudioBuffer<float> fading (1, 44100);
    // Four whole periods fit each 221-sample frame, so the frame level follows the linear fade
    // alone. With a broken period the level would also ripple with the phase, and a ripple upwards
    // would count as novelty.
    for (int s = 0; s < fading.getNumSamples(); ++s)
        fading.setSample (0, s, static_cast<float> ((1.0 - s / 44100.0) * std::sin (juce::MathConstants<double>::twoPi * 4.0 * s / 221.0))); // whole periods per frame
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (fading, 44100.0, envelope, 0.0));
    // The tone begins at full level, yet the first frame must not count as a rise.
    EXPECT_EQ (envelope.novelty[0], 0.0f);
    // The first frames still rise while the low-pass filters settle; after that the level only falls.
    for (size_t i = 10; i < envelope.novelty.size(); ++i)
        ASSERT_EQ (envelope.novelty[i], 0.0f) << i;
}

TEST (OnsetEnvelope, ClickTrainPeaksLieWithinFiveMilliseconds)
{
    // The times are spaced unevenly and some fall between frame starts. Neighbours are at least
    // 0.24 s apart, far beyond the 5 ms tolerance, so no peak can match two clicks.
    const std::vector<double> clicks { 0.25, 0.61, 0.9037, 1.333, 1.75, 2.1011, 2.5, 2.777, 3.2 };
    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (makeClickTrain (clicks, 3.6), sampleRate, envelope, 0.0));
    expectPeaksOnOnsets (envelope, clicks, 0.2f);
}

TEST (OnsetEnvelope, SynthesisedDrumLoopPeaksLieWithinFiveMilliseconds)
{
    for (auto swing : { 0.0, 0.6 })
    {
        LoopSpec spec;
        spec.bpm = 100.0;
        spec.swing = swing;
        spec.seconds = 5.0;
        spec.leadInSeconds = 0.3;
        const auto hits = makeLoopHits (spec);
        OnsetEnvelope envelope;
        ASSERT_TRUE (computeOnsetEnvelope (renderHits (hits, spec.seconds), sampleRate, envelope, 0.0));
        // The expectations sit in a shared helper, so without this trace a failure would not tell
        // which swing value it came from.
        SCOPED_TRACE (swing);
        expectPeaksOnOnsets (envelope, distinctTimes (hits), 0.1f);
    }
}

class OnsetEnvelopeFiles : public tolvan::test::TempFolderTest
{
protected:
    // GoogleTest constructs the fixture anew for each test. Without registered formats the manager
    // could open no file, and the tests of unreadable sources would pass for the wrong reason.
    OnsetEnvelopeFiles() { formats.registerBasicFormats(); }
    juce::AudioFormatManager formats;
};

TEST_F (OnsetEnvelopeFiles, FileAndBufferGiveTheSameCurves)
{
    const auto audio = makeClickTrain ({ 0.2, 0.7, 1.1 }, 1.5);
    const auto file = temp.file ("clicks.wav");
    ASSERT_TRUE (writeWav (file, audio));

    OnsetEnvelope fromFile, fromBuffer;
    ASSERT_TRUE (computeOnsetEnvelope (formats, file, fromFile, 0.0));
    ASSERT_TRUE (computeOnsetEnvelope (audio, sampleRate, fromBuffer, 0.0));
    // Equal frame counts are asserted first, because the loop below indexes both envelopes with
    // one counter.
    ASSERT_EQ (fromFile.numFrames(), fromBuffer.numFrames());
    for (size_t i = 0; i < fromFile.rms.size(); ++i)
        ASSERT_NEAR (fromFile.onsetStrength[i], fromBuffer.onsetStrength[i], 1e-3f) << i; // 24-bit file
}

TEST_F (OnsetEnvelopeFiles, UnreadableSourcesFail)
{
    // A folder with an audio extension exists on disk but cannot be read as a file, and the text
    // file opens but has no valid header; both differ from the missing path and the empty
    // juce::File below.
    temp.file ("folder.wav").createDirectory();
    temp.file ("text.wav").replaceWithText ("not audio", false, false, "\n");
    OnsetEnvelope envelope;
    EXPECT_FALSE (computeOnsetEnvelope (formats, juce::File(), envelope, 0.0));
    EXPECT_FALSE (computeOnsetEnvelope (formats, temp.file ("missing.wav"), envelope, 0.0));
    EXPECT_FALSE (computeOnsetEnvelope (formats, temp.file ("folder.wav"), envelope, 0.0));
    EXPECT_FALSE (computeOnsetEnvelope (formats, temp.file ("text.wav"), envelope, 0.0));
}

TEST_F (OnsetEnvelopeFiles, RenderedGeneralMidiDrumPeaksLieWithinFiveMilliseconds)
{
    // A machine without the renderer reports the test as skipped, not as failed.
    if (! fluidsynthAvailable())
        GTEST_SKIP() << "fluidsynth or a General MIDI soundfont is not installed";

    LoopSpec spec;
    spec.bpm = 96.0;
    spec.swing = 0.5;
    spec.seconds = 6.0;
    spec.leadInSeconds = 0.4;
    // The same hits drive the MIDI file and the expected times, so the truth comes from the score
    // and not from the rendered audio.
    const auto hits = makeLoopHits (spec);
    const auto midi = temp.file ("loop.mid"), wav = temp.file ("loop.wav");
    ASSERT_TRUE (writeDrumMidi (midi, hits, spec.seconds));
    ASSERT_TRUE (renderWithFluidsynth ({ { midi, wav } }));

    OnsetEnvelope envelope;
    ASSERT_TRUE (computeOnsetEnvelope (formats, wav, envelope, 0.0));
    // Soft hats sit 27 dB under the kicks, so the threshold is low enough to meet the ripples of the
    // sampled kick's decay; only the direction "every hit has a peak" is held here.
    expectPeaksOnOnsets (envelope, distinctTimes (hits), 0.03f, false);
}
