/*
 * Feeds signals with known answers into AnalyzerAnalysis and compares what the displays would show
 * with figures worked out from the signal. An AnalyzerFeed drives the analysis one tick at a time:
 * tick and ticks deliver new samples, while staleTick stands for a tap that has stopped. Displays
 * are smoothed, so most tests run a number of ticks before they read a value, and `only` limits a
 * tick to one analysis. The later tests need no audio and cover note names, colours, slot layouts
 * and the stored settings.
 */
#include "AnalyzerTestSignals.h"

#include "analysis/AnalyzerLayout.h"
#include "analysis/AnalyzerSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace tolvan::test
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

int loudestBin (const AnalyzerAnalysis& a)
{
    // The search skips bin 0, which holds the constant offset, but the distance is taken from
    // begin(), so the result is a true bin index.
    return (int) (std::max_element (a.spectrumDb.begin() + 1, a.spectrumDb.end()) - a.spectrumDb.begin());
}

// Raises one flag and leaves the others as AnalyzerNeeds sets them. HiddenViewsKeepTheirValues
// relies on those being off.
AnalyzerNeeds only (AnalyzerType type)
{
    AnalyzerNeeds needs;
    switch (type)
    {
        case AnalyzerType::Spectrum: needs.spectrum = true; break;
        case AnalyzerType::Spectrogram: needs.spectrogram = true; break;
        case AnalyzerType::Correlation: needs.correlation = true; break;
        case AnalyzerType::Vectorscope: needs.vectorscope = true; break;
        case AnalyzerType::Oscilloscope: needs.oscilloscope = true; break;
        case AnalyzerType::Tuner: needs.tuner = true; break;
    }
    return needs;
}

//==============================================================================
// Spectrum

struct BinSine
{
    double rate;
    int bin;
    float amplitude;
};

class SpectrumSineTest : public ::testing::TestWithParam<BinSine>
{
};

// A sine at a bin centre peaks at its own bin, at its level within 0.5 dB once the rise settled.
TEST_P (SpectrumSineTest, PeaksAtItsBinAtItsLevel)
{
    const auto [rate, bin, amplitude] = GetParam();
    AnalyzerFeed feed (rate);
    // Putting the frequency exactly on a bin centre keeps the reading free of the loss a tone
    // between two bins would show, which is what allows a tolerance of 0.5 dB.
    const auto hz = bin * rate / AnalyzerAnalysis::fftSize;
    feed.ticks (40, sine (hz, rate, amplitude), only (AnalyzerType::Spectrum));

    const auto& a = *feed.analysis;
    EXPECT_NEAR (loudestBin (a), bin, 1);
    // The scale has a full-scale sine at 0 dB, so amplitude 0.5 must read -6.02 dB and 0.1 must
    // read -20 dB.
    EXPECT_NEAR (a.spectrumDb[(size_t) bin], 20.0 * std::log10 (amplitude), 0.5);
    EXPECT_GE (a.spectrumPeakDb[(size_t) bin], a.spectrumDb[(size_t) bin]);
    EXPECT_TRUE (a.wasLive());
}

INSTANTIATE_TEST_SUITE_P (BinCentres, SpectrumSineTest,
                          ::testing::Values (BinSine { 48000.0, 100, 1.0f }, BinSine { 48000.0, 37, 0.5f }, BinSine { 44100.0, 512, 0.25f },
                                             BinSine { 96000.0, 1500, 0.1f }, BinSine { 48000.0, 1900, 0.7f }));

// Fitted slope in dB per octave of the smoothed spectrum between 100 Hz and 10 kHz, from octave-wide
// averages of the bins (so the bins' count per octave does not weigh the fit).
double spectrumSlopePerOctave (const AnalyzerAnalysis& a)
{
    std::vector<double> xs, ys;
    // Seven octaves, starting at 100, 200, 400, 800, 1600, 3200 and 6400 Hz. Each must contain at
    // least one bin, or its average would divide by zero.
    for (double lo = 100.0; lo * 2.0 <= 12800.0; lo *= 2.0)
    {
        double sum = 0.0;
        int count = 0;
        for (int k = 1; k < AnalyzerAnalysis::numBins; ++k)
        {
            const auto f = k * a.binWidth();
            if (f >= lo && f < lo * 2.0)
            {
                sum += a.spectrumDb[(size_t) k];
                ++count;
            }
        }
        // On a log2 axis neighbouring octaves are 1 apart, so the slope comes out directly in dB
        // per octave. Using the lower edge instead of the centre shifts all points alike and
        // leaves the slope unchanged.
        xs.push_back (std::log2 (lo));
        ys.push_back (sum / count);
    }
    const auto mx = std::accumulate (xs.begin(), xs.end(), 0.0) / (double) xs.size();
    const auto my = std::accumulate (ys.begin(), ys.end(), 0.0) / (double) ys.size();
    // Ordinary least squares: the summed products of the deviations over the summed squares of x.
    // For seven points one apart the divisor is 9 + 4 + 1 + 0 + 1 + 4 + 9 = 28.
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < xs.size(); ++i)
    {
        num += (xs[i] - mx) * (ys[i] - my);
        den += (xs[i] - mx) * (xs[i] - mx);
    }
    return num / den;
}

struct NoiseSlope
{
    const char* name;
    // A factory instead of a finished source, so that the test chooses the seed and starts from a
    // fresh generator.
    std::function<StereoSource (unsigned)> make;
    double expectedDbPerOctave;
};

class SpectrumSlopeTest : public ::testing::TestWithParam<NoiseSlope>
{
};

// Pink noise falls 3 dB per octave in a per-bin spectrum and white noise is flat. The filter and the
// tolerance were set on seed 7; the figure is checked on seed 20261218.
TEST_P (SpectrumSlopeTest, FollowsTheNoisesSlope)
{
    const auto& param = GetParam();
    AnalyzerFeed feed;
    feed.ticks (150, param.make (20261218u), only (AnalyzerType::Spectrum));
    EXPECT_NEAR (spectrumSlopePerOctave (*feed.analysis), param.expectedDbPerOctave, 0.5);
}

// Pink noise halves its power with each octave, and 10 * log10 (0.5) = -3.01 dB.
INSTANTIATE_TEST_SUITE_P (Noises, SpectrumSlopeTest,
                          ::testing::Values (NoiseSlope { "pink", [] (unsigned seed) { return pinkNoise (seed, 0.3f); }, -3.01 },
                                             NoiseSlope { "white", [] (unsigned seed) { return whiteNoise (seed, 0.1f, false); }, 0.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Bands follow the largest bin of their range; the band holding a 1 kHz sine is the loudest.
TEST (AnalyzerBands, TheSinesBandIsTheLoudest)
{
    AnalyzerFeed feed;
    feed.ticks (40, sine (1000.0, 48000.0, 0.5f), only (AnalyzerType::Spectrum));
    const auto& a = *feed.analysis;
    const auto loudest = (int) (std::max_element (a.bandDb.begin(), a.bandDb.end()) - a.bandDb.begin());
    // Band i spans 20 * 1000^(i/64) .. 20 * 1000^((i+1)/64) Hz; 1 kHz lies in band 36.
    EXPECT_NEAR (loudest, 36, 1);
    // Amplitude 0.5 is -6.02 dB. A 1 kHz tone need not lie on a bin centre, so the tolerance is
    // twice that of the bin-centred sines.
    EXPECT_NEAR (a.bandDb[(size_t) loudest], -6.0, 1.0);
    EXPECT_GE (a.bandPeakDb[(size_t) loudest], a.bandDb[(size_t) loudest]);
}

// The spectrogram's newest column is hot at the row of the sine's frequency and cold far from it.
TEST (AnalyzerSpectrogram, WritesOneColumnPerTickWithTheSineHot)
{
    AnalyzerFeed feed;
    feed.ticks (30, sine (1000.0, 48000.0, 0.5f), only (AnalyzerType::Spectrogram));
    const auto& a = *feed.analysis;
    // spectrogramColumn is the next column to be written: after 30 ticks it is 30, and the newest
    // data stands in column 29.
    EXPECT_EQ (a.spectrogramColumn, 30);

    const auto column = a.spectrogramColumn - 1;
    // Row y shows 20 * 1000^(1 - y / 179) Hz: 1 kHz is row 179 * (1 - log(50) / log(1000)) = 77.
    const auto hot = a.spectrogramImage.getPixelAt (column, 77);
    // Row 170 shows 20 * 1000^(1 - 170 / 179), about 28 Hz, far below the sine.
    const auto cold = a.spectrogramImage.getPixelAt (column, 170);
    EXPECT_GT (hot.getBrightness(), 0.8f);
    EXPECT_LT (cold.getBrightness(), 0.2f);
    // Columns ahead of the writing position still have the background, the same colour
    // spectrogramColour gives for 0.
    EXPECT_EQ (a.spectrogramImage.getPixelAt (column + 5, 77), juce::Colour (0xff0c0d10));
}

//==============================================================================
// Stereo

struct StereoCase
{
    const char* name;
    StereoSource source;
    // tolerance applies to the correlation alone; balance and width have fixed tolerances in the
    // test.
    float correlation, balance, width, tolerance;
};

class StereoMeasuresTest : public ::testing::TestWithParam<StereoCase>
{
};

TEST_P (StereoMeasuresTest, ReadTheKnownRelation)
{
    const auto& param = GetParam();
    AnalyzerFeed feed;
    feed.ticks (60, param.source, only (AnalyzerType::Correlation));
    const auto& a = *feed.analysis;
    EXPECT_NEAR (a.correlation, param.correlation, param.tolerance);
    EXPECT_NEAR (a.balance, param.balance, 0.02f);
    EXPECT_NEAR (a.stereoWidth, param.width, 3.0f);
    // The history is a ring of 220 values whose index points at the next slot. Adding 219 before
    // the modulo steps back by one without going negative: index 0 leads to slot 219.
    EXPECT_NEAR (a.correlationHistory[(size_t) ((a.correlationHistoryIndex + 219) % 220)], a.correlation, 1e-6f);
}

// Width is 0 for mono, 100 where mid and side are equally strong and 200 where there is no mid.
// With one channel silent there is nothing to correlate, and the expected value is 0. Independent
// noise correlates slightly by chance over a finite stretch, hence its wider tolerance.
INSTANTIATE_TEST_SUITE_P (
    Relations, StereoMeasuresTest,
    ::testing::Values (StereoCase { "identical", sine (440.0, 48000.0, 0.5f), 1.0f, 0.0f, 0.0f, 0.01f },
                       StereoCase { "inverted", sine (440.0, 48000.0, 0.5f, pi), -1.0f, 0.0f, 200.0f, 0.01f },
                       StereoCase { "independentNoise", whiteNoise (20261218u, 0.2f, true), 0.0f, 0.0f, 100.0f, 0.1f },
                       StereoCase { "leftOnly",
                                    [] (uint64_t n) { return std::pair<float, float> ((float) (0.5 * std::sin (0.05 * (double) n)), 0.0f); },
                                    0.0f, -1.0f, 100.0f, 0.01f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AnalyzerStereo, IdenticalChannelsHaveNoSide)
{
    AnalyzerFeed feed;
    feed.ticks (10, sine (440.0, 48000.0, 0.5f), only (AnalyzerType::Correlation));
    // Left minus right is exactly zero here, so the side level must sit on the -90 dB floor itself
    // and not merely near it.
    EXPECT_FLOAT_EQ (feed.analysis->sideDb, -90.0f);
    // Mid = (L + R) / sqrt(2): a 0.5 sine on both sides gives a mid of RMS 0.5.
    EXPECT_NEAR (feed.analysis->midDb, 20.0 * std::log10 (0.5), 0.1);
}

struct VectorCase
{
    const char* name;
    StereoSource source;
    // The NaN selects a different check in the test, because no finite factor describes a vertical
    // mid of 0.
    float sideForMid; // side = sideForMid * mid for every point (nan: mid is 0)
};

class VectorscopeTest : public ::testing::TestWithParam<VectorCase>
{
};

// Left only lies on the diagonal marked L (side = mid), right only on R (side = -mid), identical channels
// on the vertical axis (side 0) and opposite channels on the horizontal axis (mid 0).
TEST_P (VectorscopeTest, PointsLieOnTheRelationsLine)
{
    const auto& param = GetParam();
    AnalyzerFeed feed;
    feed.ticks (3, param.source, only (AnalyzerType::Vectorscope));
    const auto& a = *feed.analysis;
    // The frames form a ring of 8, and adding 7 before the modulo gives the one written last.
    const auto& frame = a.vectorFrames[(size_t) ((a.vectorFrameIndex + 7) % 8)];
    // Fatal on purpose: an empty frame would skip the loop below and check no point.
    ASSERT_EQ (frame.count, 256);
    // Points that are all zero lie on every line, so the spread proves that the signal really
    // reached the frame.
    float spread = 0.0f;
    for (int j = 0; j < frame.count; ++j)
    {
        spread = std::max (spread, std::abs (frame.mid[(size_t) j]) + std::abs (frame.side[(size_t) j]));
        // A comparison with NaN fails for every value, so this case tests the mid directly and
        // leaves the side free.
        if (std::isnan (param.sideForMid))
            EXPECT_NEAR (frame.mid[(size_t) j], 0.0f, 1e-6f);
        else
            EXPECT_NEAR (frame.side[(size_t) j], param.sideForMid * frame.mid[(size_t) j], 1e-6f);
    }
    EXPECT_GT (spread, 0.3f);
}

INSTANTIATE_TEST_SUITE_P (
    Relations, VectorscopeTest,
    ::testing::Values (
        VectorCase { "leftOnly", [] (uint64_t n) { return std::pair<float, float> ((float) (0.5 * std::sin (0.05 * (double) n)), 0.0f); }, 1.0f },
        VectorCase { "rightOnly", [] (uint64_t n) { return std::pair<float, float> (0.0f, (float) (0.5 * std::sin (0.05 * (double) n))); },
                     -1.0f },
        VectorCase { "identical", sine (440.0, 48000.0, 0.5f), 0.0f },
        VectorCase { "opposite", sine (440.0, 48000.0, 0.5f, pi), std::numeric_limits<float>::quiet_NaN() }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Oscilloscope

// The trace starts at a rising zero crossing of the mid signal and follows the sine from there; a right
// channel a quarter period ahead starts at its crest.
TEST (AnalyzerScope, TriggersOnARisingZeroCrossing)
{
    const auto rate = 48000.0, hz = 220.0;
    AnalyzerFeed feed (rate);
    feed.ticks (6, sine (hz, rate, 0.8f, pi / 2.0), only (AnalyzerType::Oscilloscope)); // the tap holds 4096 frames of it
    // The same curve is expected on five ticks in a row, so the trigger has to hold the picture
    // still while new samples arrive.
    for (int tick = 0; tick < 5; ++tick)
    {
        feed.tick (sine (hz, rate, 0.8f, pi / 2.0), only (AnalyzerType::Oscilloscope));
        const auto& a = *feed.analysis;
        const auto w = (int) std::lround (rate * 0.018);
        // The mid signal's zero lies an eighth of a period before the left channel's.
        const auto midLead = 0.125;
        for (int k = 0; k < AnalyzerAnalysis::scopePoints; k += 17)
        {
            // Time in periods. The division is between integers because each point shows a whole
            // sample: w is 864, so point 17 shows sample 17 * 864 / 512 = 28, and 28 * 220 / 48000
            // = 0.128 periods.
            const auto t = ((k * w) / 512) * hz / rate;
            // One sample of offset changes this sine by at most 0.8 * 2 pi * 220 / 48000 = 0.023,
            // so the tolerance allows a trigger that is off by a sample.
            EXPECT_NEAR (a.scopeLeft[(size_t) k], 0.8 * std::sin (2.0 * pi * (t - midLead)), 0.04) << "point " << k;
            EXPECT_NEAR (a.scopeRight[(size_t) k], 0.8 * std::sin (2.0 * pi * (t - midLead) + pi / 2.0), 0.04) << "point " << k;
        }
        EXPECT_NEAR (a.scopePeakDb, 20.0 * std::log10 (0.8), 0.1);
        // The RMS of a sine lies 3.01 dB below its peak: -1.94 dB becomes -4.95 dB.
        EXPECT_NEAR (a.scopeRmsDb, 20.0 * std::log10 (0.8 / std::sqrt (2.0)), 0.3);
    }
}

//==============================================================================
// Tuner

struct TunerCase
{
    double rate;
    double hz;
};

class TunerAccuracyTest : public ::testing::TestWithParam<TunerCase>
{
};

// Within one cent across the detector's range at the three common rates: down to the lowest pitch its
// lag range holds (about 70 Hz at 96 kHz) and up to A6; the shortest lag it accepts (one above
// rate / 1800) ends the range near 1800 Hz.
TEST_P (TunerAccuracyTest, ReadsTheSineWithinOneCent)
{
    const auto [rate, hz] = GetParam();
    AnalyzerFeed feed (rate);
    feed.ticks (25, sine (hz, rate, 0.3f, 0.4), only (AnalyzerType::Tuner));
    const auto& a = *feed.analysis;
    // Fatal, because the frequency and name below mean nothing without a valid pitch.
    ASSERT_TRUE (a.pitchValid);
    // The error is measured as a ratio, so it is equally strict at every pitch; at 440 Hz one cent
    // is about 0.25 Hz.
    EXPECT_NEAR (1200.0 * std::log2 (a.pitchHz / hz), 0.0, 1.0);
    // The cents count from the nearest note, not from the reference: 70 Hz is MIDI 37.175, so the
    // tuner must show +17.5 cents.
    const auto midi = 12.0 * std::log2 (hz / 440.0) + 69.0;
    EXPECT_NEAR (a.pitchCents, (midi - std::round (midi)) * 100.0, 1.0);
    EXPECT_EQ (a.pitchName, noteNameForFrequency (hz, 440.0));
    EXPECT_GT (a.pitchConfidence, 0.9f);
}

std::vector<TunerCase> tunerCases()
{
    // Three rates by eleven pitches give 33 cases.
    std::vector<TunerCase> cases;
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (auto hz : { 70.0, 82.41, 110.0, 196.0, 261.63, 440.0, 659.26, 987.77, 1318.5, 1661.2, 1760.0 })
            cases.push_back ({ rate, hz });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesAndPitches, TunerAccuracyTest, ::testing::ValuesIn (tunerCases()),
                          [] (const auto& info)
                          { return std::to_string ((int) info.param.rate) + "Hz_" + std::to_string ((int) (info.param.hz * 100)); });

TEST (AnalyzerTuner, ReferencePitchMovesTheCents)
{
    AnalyzerFeed feed;
    feed.ticks (20, sine (440.0, 48000.0, 0.3f), only (AnalyzerType::Tuner), 440.0);
    EXPECT_EQ (feed.analysis->pitchName, "A4");
    EXPECT_NEAR (feed.analysis->pitchCents, 0.0, 0.5);

    // The shift of 31.8 cents is less than half a semitone, so the nearest note is still A4 and
    // the new reference shows in the cents alone.
    AnalyzerFeed at432;
    at432.ticks (20, sine (440.0, 48000.0, 0.3f), only (AnalyzerType::Tuner), 432.0);
    EXPECT_NEAR (at432.analysis->pitchCents, 1200.0 * std::log2 (440.0 / 432.0), 0.5); // about +32
}

TEST (AnalyzerTuner, QuietOrUnpitchedSignalsShowNoPitch)
{
    // Amplitude 0.002 is about -54 dB: perfectly periodic but too quiet. The noise below is the
    // opposite case, loud but without a period.
    AnalyzerFeed quiet;
    quiet.ticks (20, sine (440.0, 48000.0, 0.002f), only (AnalyzerType::Tuner));
    EXPECT_FALSE (quiet.analysis->pitchValid);
    EXPECT_EQ (quiet.analysis->pitchName, "--");

    AnalyzerFeed noise;
    noise.ticks (20, whiteNoise (20261218u, 0.3f, false), only (AnalyzerType::Tuner));
    EXPECT_FALSE (noise.analysis->pitchValid);
}

// After the tap stops, the pitch fades out: the confidence falls by 0.82 per tick until it drops below
// 0.12, then the name returns to "--".
TEST (AnalyzerTuner, PitchFadesAfterTheTapStops)
{
    AnalyzerFeed feed;
    feed.ticks (20, sine (440.0, 48000.0, 0.3f), only (AnalyzerType::Tuner));
    ASSERT_TRUE (feed.analysis->pitchValid);
    // From confidence 1 the fade takes 11 ticks, as 0.82^10 = 0.137 and 0.82^11 = 0.113. Even with
    // 17 stale ticks passing before the signal counts as ended, 40 are enough.
    for (int i = 0; i < 40; ++i)
        feed.staleTick (only (AnalyzerType::Tuner));
    EXPECT_FALSE (feed.analysis->pitchValid);
    EXPECT_EQ (feed.analysis->pitchName, "--");
}

//==============================================================================
// Liveness

TEST (AnalyzerLiveness, NothingIsLiveBeforeTheTapMoves)
{
    AnalyzerFeed feed;
    feed.staleTick();
    const auto& a = *feed.analysis;
    EXPECT_FALSE (a.wasLive());
    // 60 is also where the counter stops, so an analysis that has received nothing starts out as
    // stale as it can become.
    EXPECT_EQ (a.staleTicks, 60);
    EXPECT_DOUBLE_EQ (a.sampleRate, 48000.0);
    EXPECT_EQ (a.pitchName, "--");
    EXPECT_EQ (a.vectorFrames[0].count, 0);
}

TEST (AnalyzerLiveness, SilenceIsNotLive)
{
    AnalyzerFeed feed;
    // Zeros still move the tap, so the stale count is 0. Being live takes both new frames and a
    // signal in them.
    feed.ticks (3, [] (uint64_t) { return std::pair<float, float> (0.0f, 0.0f); });
    EXPECT_FALSE (feed.analysis->wasLive());
    EXPECT_EQ (feed.analysis->staleTicks, 0);
}

// The 18th tick without a new frame count ends the live signal; from then on the spectrum falls 1.2 dB
// and its peaks 0.6 dB per tick, the scope goes flat and the vectorscope draws nothing.
TEST (AnalyzerLiveness, DisplaysDecayOnceTheTapStops)
{
    AnalyzerFeed feed;
    feed.ticks (30, sine (1000.0, 48000.0, 0.5f));
    // Seventeen stale ticks, one short of the limit. The check is fatal because the values saved
    // below must come from the last live state.
    for (int i = 1; i < 18; ++i)
    {
        feed.staleTick();
        ASSERT_TRUE (feed.analysis->wasLive()) << "stale tick " << i;
    }
    const auto& a = *feed.analysis;
    // These are copies. `a` refers to the analysis itself and changes with the next tick.
    const auto spectrumBefore = a.spectrumDb, peakBefore = a.spectrumPeakDb;
    feed.staleTick();
    EXPECT_EQ (a.staleTicks, 18);
    EXPECT_FALSE (a.wasLive());
    for (int k : { 10, 85, 500 })
    {
        // The max covers bins already near the floor, which stop at -90 instead of falling a full
        // step.
        EXPECT_NEAR (a.spectrumDb[(size_t) k], std::max (spectrumBefore[(size_t) k] - 1.2f, -90.0f), 1e-4f);
        EXPECT_NEAR (a.spectrumPeakDb[(size_t) k], std::max (peakBefore[(size_t) k] - 0.6f, -90.0f), 1e-4f);
    }
    EXPECT_FLOAT_EQ (a.scopePeakDb, -90.0f);
    EXPECT_TRUE (std::all_of (a.scopeLeft.begin(), a.scopeLeft.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (a.vectorFrames[(size_t) ((a.vectorFrameIndex + 7) % 8)].count, 0);

    // At 1.2 dB per tick, 120 ticks cover 144 dB, more than any bin at or below 0 dB needs to
    // reach -90.
    for (int i = 0; i < 120; ++i)
        feed.staleTick();
    EXPECT_FLOAT_EQ (*std::max_element (a.spectrumDb.begin(), a.spectrumDb.end()), -90.0f);
    EXPECT_EQ (a.staleTicks, 60);
}

// After the music stops every display falls to rest, none frozen where it was, and from then on a step
// changes nothing: whether the tap stands still (the stream stopped) or runs on in silence (the
// transport stopped, the master bus still running).
class AnalyzerRest : public ::testing::TestWithParam<bool>
{
};

TEST_P (AnalyzerRest, DisplaysComeToRestAndThenStepsChangeNothing)
{
    const bool tapRunsOn = GetParam();
    AnalyzerFeed feed;
    const auto silence = [] (uint64_t) { return std::pair<float, float> (0.0f, 0.0f); };
    // A tick returns whether it changed anything on display; the loop below depends on that
    // answer.
    EXPECT_TRUE (feed.tick (sine (440.0, 48000.0, 0.5f, 1.3)));
    feed.ticks (30, sine (440.0, 48000.0, 0.5f, 1.3));

    int steps = 0;
    // Stops at the first tick that reports no change. The limit of 2000 keeps a display that never
    // settles from hanging the test, and the check after the loop then fails.
    for (bool changed = true; changed && steps < 2000; ++steps)
        changed = tapRunsOn ? feed.tick (silence) : feed.staleTick();
    EXPECT_LT (steps, 1000) << "the displays never came to rest";

    const auto& a = *feed.analysis;
    // Exact equality is meant: a value merely close to the floor would still be moving, and a tick
    // would go on reporting changes.
    const auto atFloor = [] (const auto& values) { return std::all_of (values.begin(), values.end(), [] (float v) { return v == -90.0f; }); };
    EXPECT_TRUE (atFloor (a.spectrumDb));
    EXPECT_TRUE (atFloor (a.spectrumPeakDb));
    EXPECT_TRUE (atFloor (a.bandDb));
    EXPECT_TRUE (atFloor (a.bandPeakDb));
    EXPECT_EQ (a.correlation, 0.0f);
    // The minimum rests at the top of the correlation range, so that the next lower reading can
    // replace it.
    EXPECT_EQ (a.correlationMinHold, 1.0f);
    EXPECT_EQ (a.midDb, -90.0f);
    EXPECT_EQ (a.sideDb, -90.0f);
    EXPECT_EQ (a.balance, 0.0f);
    EXPECT_EQ (a.stereoWidth, 0.0f);
    EXPECT_TRUE (std::all_of (a.vectorFrames.begin(), a.vectorFrames.end(), [] (const auto& f) { return f.count == 0; }));
    EXPECT_FALSE (a.pitchValid);

    // A juce::Image shares its pixels when assigned, so only createCopy preserves the state before
    // the next tick. At rest the opposite corners have the same colour.
    const auto image = a.spectrogramImage.createCopy();
    EXPECT_FALSE (tapRunsOn ? feed.tick (silence) : feed.staleTick());
    EXPECT_EQ (a.spectrogramImage.getPixelAt (0, 0), image.getPixelAt (319, 179));
    // Resting must not be final: the first tick with sound has to report a change again.
    EXPECT_TRUE (feed.tick (sine (440.0, 48000.0, 0.5f))) << "music again";
}

INSTANTIATE_TEST_SUITE_P (Tap, AnalyzerRest, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? std::string ("RunsOnInSilence") : std::string ("StandsStill"); });

// Analyses of views not on screen keep their state.
TEST (AnalyzerLiveness, HiddenViewsKeepTheirValues)
{
    AnalyzerFeed feed;
    feed.ticks (20, sine (1000.0, 48000.0, 0.5f));
    const auto spectrum = feed.analysis->spectrumDb;
    const auto column = feed.analysis->spectrogramColumn;
    const auto correlation = feed.analysis->correlation;
    // This signal differs in every measured respect: another frequency, and opposite channels that
    // would pull the correlation towards -1 if the hidden analysis ran.
    feed.ticks (10, sine (3000.0, 48000.0, 0.5f, pi), only (AnalyzerType::Tuner));
    EXPECT_EQ (feed.analysis->spectrumDb, spectrum);
    EXPECT_EQ (feed.analysis->spectrogramColumn, column);
    EXPECT_EQ (feed.analysis->correlation, correlation);
}

TEST (AnalyzerLiveness, ALowTapRateCountsAs48k)
{
    AnalyzerAnalysis a;
    // The first argument rises with each call, as the frame count of a running tap does. A rate of
    // 0 and one of 7999 both give way to 48000, while 96000 is taken as it is.
    a.process (4096, 0.0, only (AnalyzerType::Spectrum), 440.0);
    EXPECT_DOUBLE_EQ (a.sampleRate, 48000.0);
    a.process (8192, 7999.0, only (AnalyzerType::Spectrum), 440.0);
    EXPECT_DOUBLE_EQ (a.sampleRate, 48000.0);
    a.process (12288, 96000.0, only (AnalyzerType::Spectrum), 440.0);
    EXPECT_DOUBLE_EQ (a.sampleRate, 96000.0);
}

//==============================================================================
// Names and colours

TEST (AnalyzerNames, NoteNamesWithOctave)
{
    // 15.9 Hz is nearest to C0 by rounding (MIDI 11.52) and yet has no name, so a lower limit
    // applies somewhere between it and the 16.35 Hz of C0.
    const std::pair<double, const char*> cases[] = { { 440.0, "A4" }, { 261.63, "C4" }, { 27.5, "A0" }, { 16.35, "C0" },
                                                     { 15.9, "--" }, { 4186.0, "C8" }, { 466.16, "A#4" }, { 1318.5, "E6" } };
    for (const auto& [hz, name] : cases)
        EXPECT_EQ (noteNameForFrequency (hz, 440.0), name) << hz;
    EXPECT_EQ (noteNameForFrequency (432.0, 432.0), "A4");
}

TEST (AnalyzerNames, SpectrogramColoursRunThroughTheStops)
{
    EXPECT_EQ (spectrogramColour (0.0f), juce::Colour (0xff0c0d10));
    EXPECT_EQ (spectrogramColour (0.68f), juce::Colour (0xff22d3ee));
    EXPECT_EQ (spectrogramColour (1.0f), juce::Colour (0xfffffcf0));
    // Values outside 0..1 take the colour of the nearer end.
    EXPECT_EQ (spectrogramColour (2.0f), juce::Colour (0xfffffcf0));
    EXPECT_EQ (spectrogramColour (-1.0f), juce::Colour (0xff0c0d10));
    // Halfway between 0.84 (ff7a18) and 0.95 (ffc85a).
    EXPECT_EQ (spectrogramColour (0.895f), juce::Colour (0xffffa139));
}

//==============================================================================
// Modular layouts

TEST (AnalyzerLayout, SlotCounts)
{
    // Indexed by layout number, so a new layout needs an entry here and a row in the table of
    // rectangles below.
    const int expected[] = { 4, 3, 3, 4, 2, 2, 4, 1 };
    for (int layout = 0; layout < analyzerLayoutCount; ++layout)
        EXPECT_EQ (slotCountForLayout (layout), expected[layout]);
    EXPECT_EQ (analyzerLayoutNames().size(), analyzerLayoutCount);
}

TEST (AnalyzerLayout, RectanglesOfEachLayoutAt800By400)
{
    using R = juce::Rectangle<int>;
    // The area does not start at the origin, so a slot computed without the offset would be found
    // out.
    const R area (4, 4, 800, 400);
    // Sizes are what remains after the 4-pixel gaps: two columns are (800 - 4) / 2 = 398 wide,
    // four are (800 - 12) / 4 = 197. Where the division leaves a rest the last slot takes it: 392
    // / 3 gives heights of 130, 130 and 132. R() marks a slot the layout does not use.
    const std::array<R, 4> expected[] = {
        { R (4, 4, 398, 198), R (406, 4, 398, 198), R (4, 206, 398, 198), R (406, 206, 398, 198) },
        { R (4, 4, 800, 216), R (4, 224, 398, 180), R (406, 224, 398, 180), R() },
        { R (4, 4, 464, 400), R (472, 4, 332, 198), R (472, 206, 332, 198), R() },
        { R (4, 4, 448, 400), R (456, 4, 348, 130), R (456, 138, 348, 130), R (456, 272, 348, 132) },
        { R (4, 4, 398, 400), R (406, 4, 398, 400), R(), R() },
        { R (4, 4, 800, 198), R (4, 206, 800, 198), R(), R() },
        { R (4, 4, 197, 400), R (205, 4, 197, 400), R (406, 4, 197, 400), R (607, 4, 197, 400) },
        { area, R(), R(), R() },
    };
    for (int layout = 0; layout < analyzerLayoutCount; ++layout)
    {
        const auto slots = computeSlotBounds (area, layout);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (slots[(size_t) k], expected[layout][(size_t) k]) << "layout " << layout << " slot " << k;
    }
}

// For every layout and a range of sizes (odd and even, tiny to large): the shown slots lie inside the
// area, do not overlap, keep at least the 4-pixel gap, and the unshown ones are empty; below 20 pixels in
// either direction every slot is empty.
TEST (AnalyzerLayout, SlotsTileTheAreaForEverySize)
{
    for (int layout = 0; layout < analyzerLayoutCount; ++layout)
        for (int w : { 0, 19, 20, 21, 57, 100, 333, 1001 })
            for (int h : { 0, 19, 20, 23, 64, 199, 720 })
            {
                const juce::Rectangle<int> area (7, 11, w, h);
                const auto slots = computeSlotBounds (area, layout);
                const auto count = slotCountForLayout (layout);
                for (int k = 0; k < 4; ++k)
                {
                    const auto& slot = slots[(size_t) k];
                    if (w < 20 || h < 20 || k >= count)
                    {
                        EXPECT_TRUE (slot.isEmpty()) << layout << " " << w << "x" << h << " slot " << k;
                        continue;
                    }
                    EXPECT_TRUE (area.contains (slot)) << layout << " " << w << "x" << h << " slot " << k;
                    // Growing the slot turns a gap that is too narrow into an overlap. With other
                    // < k each pair is tested once.
                    for (int other = 0; other < k; ++other)
                        EXPECT_FALSE (slot.expanded (3).intersects (slots[(size_t) other]))
                            << layout << " " << w << "x" << h << " slots " << other << "," << k;
                }
            }
}

//==============================================================================
// Stored choices

class AnalyzerSettingsTest : public TempFolderTest
{
protected:
    // Every call makes a new object over the same path, so tests that both store and load keep one
    // in `f`.
    std::unique_ptr<juce::PropertiesFile> file()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "AnalyzerSettingsTest";
        options.filenameSuffix = ".settings";
        return std::make_unique<juce::PropertiesFile> (temp.file ("a.settings"), options);
    }
};

TEST_F (AnalyzerSettingsTest, DefaultsWithoutStoredKeys)
{
    AnalyzerSettings s;
    s.load (*file());
    EXPECT_EQ (s.viewPage, 0);
    EXPECT_EQ (s.spectrumMode, 2);
    EXPECT_EQ (s.modularLayout, 0);
    // The default slots are not simply 0 to 3 in order.
    EXPECT_EQ (s.slotTypes, (std::array<int, 4> { 0, 3, 1, 2 }));
    EXPECT_DOUBLE_EQ (s.tunerA4Hz, 440.0);
    EXPECT_TRUE (s.haltDuringAiGen);
}

TEST_F (AnalyzerSettingsTest, StoredValuesAreClampedIntoRange)
{
    auto f = file();
    // The values are text, as in a settings file, and lie outside their ranges or cannot be read
    // as a number.
    const std::pair<const char*, const char*> stored[] = { { "analyzerViewPage", "9" },          { "analyzerSpectrumMode", "-4" },
                                                           { "analyzerModularLayout", "12" },    { "analyzerTunerA4Hz", "500" },
                                                           { "analyzerHaltDuringAiGen", "0" },   { "analyzerModSlot0", "7" },
                                                           { "analyzerModSlot1", "not a number" }, { "analyzerModSlot2", "-1" } };
    for (const auto& [key, value] : stored)
        f->setValue (key, value);
    AnalyzerSettings s;
    s.load (*f);
    EXPECT_EQ (s.viewPage, 6);
    EXPECT_EQ (s.spectrumMode, 0);
    EXPECT_EQ (s.modularLayout, 7);
    EXPECT_DOUBLE_EQ (s.tunerA4Hz, 444.0);
    EXPECT_FALSE (s.haltDuringAiGen);
    // Slot 0 is cut from 7 to 5 and slot 2 raised from -1 to 0. Slot 1 cannot be read and gets its
    // default 3, not the 0 a plain conversion of the text would give. Slot 3 was not stored and
    // keeps its default 2.
    EXPECT_EQ (s.slotTypes, (std::array<int, 4> { 5, 3, 0, 2 }));

    f->setValue ("analyzerTunerA4Hz", "438");
    // A number is accepted as well as text and replaces the value before it; 12 rises to the lower
    // end, 432.
    f->setValue ("analyzerTunerA4Hz", 12.0);
    s.load (*f);
    EXPECT_DOUBLE_EQ (s.tunerA4Hz, 432.0);
    f->setValue ("analyzerTunerA4Hz", "438");
    // Loading again into the same object overwrites what the earlier load left, and a value within
    // 432..444 passes unchanged.
    s.load (*f);
    EXPECT_DOUBLE_EQ (s.tunerA4Hz, 438.0);
}

TEST_F (AnalyzerSettingsTest, RoundTripThroughTheStoredKeys)
{
    AnalyzerSettings written;
    // Apart from the last slot's 2, each value differs from its default, so a setting that was not
    // written or not read back would show.
    written.viewPage = 6;
    written.spectrumMode = 1;
    written.modularLayout = 3;
    written.slotTypes = { 5, 4, 3, 2 };
    written.tunerA4Hz = 436.0;
    written.haltDuringAiGen = false;
    auto f = file();
    written.store (*f);
    // Five single settings and one key for each of the four slots.
    EXPECT_EQ (f->getAllProperties().size(), 9);
    AnalyzerSettings read;
    read.load (*f);
    EXPECT_EQ (read.viewPage, 6);
    EXPECT_EQ (read.spectrumMode, 1);
    EXPECT_EQ (read.modularLayout, 3);
    EXPECT_EQ (read.slotTypes, written.slotTypes);
    EXPECT_DOUBLE_EQ (read.tunerA4Hz, 436.0);
    EXPECT_FALSE (read.haltDuringAiGen);
}
} // namespace
} // namespace tolvan::test
