/*
 * Checks a loudness meter against libebur128, against fixed reference values, and against rules
 * for gating, silence and block handling. In the comparison, one generated stereo signal goes to
 * both meters in equal 100 ms blocks; the sliding readings are compared after each block and the
 * integrated ones at the end. The remaining tests drive the meter alone through prepare, process
 * and its published readings, where -100 stands for nothing measured yet or silence.
 */
#include "MixerTestSignals.h"

#include "mixer/LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
using namespace mixer_test;

// libebur128 as the independent reference, fed the same samples.
class Reference
{
public:
    // The mode flags choose which windows libebur128 maintains, so each of the three getters below
    // needs its flag here.
    explicit Reference (double sampleRate)
        : state (ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I))
    {
    }
    ~Reference() { ebur128_destroy (&state); }

    // libebur128 takes interleaved samples and a count in frames, so n stays the per-channel
    // length while the buffer holds 2 * n floats. The buffer is a member so that later blocks of
    // the same size reuse its memory.
    void add (const float* left, const float* right, int n)
    {
        interleaved.resize ((size_t) n * 2);
        for (int i = 0; i < n; ++i)
        {
            interleaved[(size_t) i * 2] = left[i];
            interleaved[(size_t) i * 2 + 1] = right[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
    }

    // On silence libebur128 reports minus infinity, which is why the caller checks the level
    // before it takes a difference.
    double momentary() { double v = 0; ebur128_loudness_momentary (state, &v); return v; }
    double shortTerm() { double v = 0; ebur128_loudness_shortterm (state, &v); return v; }
    double integrated() { double v = 0; ebur128_loudness_global (state, &v); return v; }

private:
    ebur128_state* state;
    std::vector<float> interleaved;
};

struct Comparison
{
    // Largest absolute difference seen at any compared block boundary, in LU; one bad block is
    // enough to fail the test.
    double maxMomentaryDiff = 0, maxShortTermDiff = 0;
    double integrated = -100, referenceIntegrated = -100;
};

// Feeds both meters block by block (100 ms) and compares the sliding values at each block boundary,
// once their windows are full; the integrated values are compared at the end.
Comparison compareWithReference (const StereoSignal& signal, double sampleRate)
{
    LoudnessMeter meter;
    meter.prepare (sampleRate);
    Reference reference (sampleRate);
    Comparison result;

    const int block = meter.getBlockSize();
    int blocksDone = 0;
    // Only whole blocks are fed, so both meters stand at the same boundary when they are read. A 5
    // s signal at 48 kHz gives 240000 / 4800 = 50 blocks; a remainder shorter than a block would
    // be left out for both.
    for (int start = 0; start + block <= signal.size(); start += block)
    {
        meter.process (signal.left.data() + start, signal.right.data() + start, block);
        reference.add (signal.left.data() + start, signal.right.data() + start, block);
        ++blocksDone;

        const double m = reference.momentary();
        // Four blocks fill the 400 ms momentary window and thirty the 3 s short-term window below.
        // Levels at or below -70 are skipped, since near silence the two meters may report
        // different floors and the difference would say nothing.
        if (blocksDone >= 4 && m > -70.0)
            result.maxMomentaryDiff = std::max (result.maxMomentaryDiff, std::abs (meter.momentaryLufs.load() - m));
        const double s = reference.shortTerm();
        if (blocksDone >= 30 && s > -70.0)
            result.maxShortTermDiff = std::max (result.maxShortTermDiff, std::abs (meter.shortTermLufs.load() - s));
    }

    result.integrated = meter.integratedLufs.load();
    result.referenceIntegrated = reference.integrated();
    return result;
}

// Joins sine segments of different levels into one signal. Each segment is given the number of
// samples before it: at 48 kHz, the segment after a first one of 3 s gets position 144000.
StereoSignal levelSequence (std::initializer_list<std::pair<double, double>> levelsAndSeconds, double sampleRate)
{
    StereoSignal s;
    int64_t position = 0;
    for (auto [level, seconds] : levelsAndSeconds)
    {
        s.append (stereoSine (1000.0, level, seconds, sampleRate, position));
        position += (int64_t) std::lround (seconds * sampleRate);
    }
    return s;
}

struct SignalCase
{
    const char* name;
    double expectedIntegrated; // NAN: only compared with the reference
    // A plain function pointer, so the lambdas in the table must not capture anything. The signal
    // is built inside the test, for the sample rate under test.
    StereoSignal (*make) (double sampleRate);
};

// The test suite picks entries by index through Range (0, 5), so adding or removing a case means
// changing that range too.
const SignalCase signalCases[] {
    // The test signals of EBU Tech 3341 (cases 1 to 4), shortened where the gating allows.
    { "sine1k_minus23", -23.0, [] (double fs) { return stereoSine (1000.0, -23.0, 5.0, fs); } },
    { "sine1k_minus33", -33.0, [] (double fs) { return stereoSine (1000.0, -33.0, 5.0, fs); } },
    { "gated_36_23_36", -23.0, [] (double fs) { return levelSequence ({ { -36, 3 }, { -23, 18 }, { -36, 3 } }, fs); } },
    { "gated_72_36_23_36_72", NAN, [] (double fs) { return levelSequence ({ { -72, 3 }, { -36, 3 }, { -23, 6 }, { -36, 3 }, { -72, 3 } }, fs); } },
    { "noiseSteps", NAN, [] (double fs)
      {
          auto s = stereoNoise (-20.0, 4.0, fs, 1);
          s.append (stereoNoise (-32.0, 3.0, fs, 2));
          s.append (stereoNoise (-14.0, 4.0, fs, 3));
          return s;
      } },
};

// The parameters are the sample rate and an index into signalCases.
class LoudnessAgainstLibebur128 : public ::testing::TestWithParam<std::tuple<double, int>> {};

TEST_P (LoudnessAgainstLibebur128, MomentaryShortTermAndIntegratedAgreeWithin0_1LU)
{
    const auto [sampleRate, caseIndex] = GetParam();
    const auto& c = signalCases[caseIndex];
    const auto result = compareWithReference (c.make (sampleRate), sampleRate);
    // The differences go into the test report even when the test passes, so a slow drift towards
    // the 0.1 LU limit can be seen early.
    RecordProperty ("maxMomentaryDiffLU", std::to_string (result.maxMomentaryDiff));
    RecordProperty ("maxShortTermDiffLU", std::to_string (result.maxShortTermDiff));
    RecordProperty ("integratedDiffLU", std::to_string (result.integrated - result.referenceIntegrated));

    EXPECT_LT (result.maxMomentaryDiff, 0.1) << c.name;
    EXPECT_LT (result.maxShortTermDiff, 0.1) << c.name;
    EXPECT_NEAR (result.integrated, result.referenceIntegrated, 0.1) << c.name;
    // gated_72_36_23_36_72 has no fixed target because its loud part is short. Of its 6 s at -23,
    // 57 windows are full and 6 straddle an edge with half the energy on average, so the mean is
    // about 60 / 63, or 0.2 LU low. With 18 s it is about 180 / 183, or 0.07 LU, which fits the
    // tolerance.
    if (! std::isnan (c.expectedIntegrated))
    {
        EXPECT_NEAR (result.integrated, c.expectedIntegrated, 0.1) << c.name;
    }
}

// Three rates times five signals give 15 tests with names such as sine1k_minus23_44100. GoogleTest
// needs unique names of letters, digits and underscores, hence the cast to int, which drops the
// decimal point.
INSTANTIATE_TEST_SUITE_P (RatesAndSignals, LoudnessAgainstLibebur128,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Range (0, 5)),
                          [] (const auto& info)
                          {
                              return signalCases[std::get<1> (info.param)].name + std::string ("_")
                                   + std::to_string ((int) std::get<0> (info.param));
                          });

// EBU Tech 3341 case 4 at its full length: the gating must pull the integrated value to -23.0.
TEST (LoudnessMeter, EbuTech3341Case4ReadsMinus23Integrated)
{
    // The absolute gate at -70 drops the -72 parts. The mean of the rest is near -25.8, which puts
    // the relative gate 10 LU lower at about -35.8, so the -36 parts fall out as well and the -23
    // part remains.
    const auto signal = levelSequence ({ { -72, 10 }, { -36, 10 }, { -23, 20 }, { -36, 10 }, { -72, 10 } }, 48000.0);
    LoudnessMeter meter;
    meter.prepare (48000.0);
    // The whole minute goes in as one call, so process has to cut it into blocks itself.
    meter.process (signal.left.data(), signal.right.data(), signal.size());
    EXPECT_NEAR (meter.integratedLufs.load(), -23.0, 0.1);
}

TEST (LoudnessMeter, BlockIsAHundredMillisecondsAndRateNeverBelow8000)
{
    LoudnessMeter meter;
    // The last pair asks for 4000 Hz but expects 800 samples, the block of 8000 Hz: lower rates
    // are raised to that minimum.
    for (auto [rate, block] : { std::pair { 48000.0, 4800 }, { 44100.0, 4410 }, { 8000.0, 800 }, { 4000.0, 800 } })
    {
        meter.prepare (rate);
        EXPECT_EQ (meter.getBlockSize(), block) << rate;
    }
}

TEST (LoudnessMeter, FilterMatchesTheRecommendationsCoefficientsAt48k)
{
    // The filter is computed from the sample rate, and 48 kHz is the rate for which ITU-R BS.1770
    // tabulates coefficients. The high pass numerator is exactly 1, -2, 1, so it is compared
    // without a tolerance.
    const auto shelf = LoudnessMeter::designShelf (48000.0);
    EXPECT_NEAR (shelf.b0, 1.53512485958697, 1e-7);
    EXPECT_NEAR (shelf.b1, -2.69169618940638, 1e-7);
    EXPECT_NEAR (shelf.b2, 1.19839281085285, 1e-7);
    EXPECT_NEAR (shelf.a1, -1.69065929318241, 1e-7);
    EXPECT_NEAR (shelf.a2, 0.73248077421585, 1e-7);

    const auto highPass = LoudnessMeter::designHighPass (48000.0);
    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);
    EXPECT_NEAR (highPass.a1, -1.99004745483398, 1e-7);
    EXPECT_NEAR (highPass.a2, 0.99007225036621, 1e-7);
}

TEST (LoudnessMeter, FullScale997HzReadsZeroOnStereoAndOnMono)
{
    // 0.4 s is 19200 samples, exactly the four blocks of a momentary window. A full-scale sine has
    // a mean square of -3.01 dB; two equal channels add 3.01 dB, which brings the reading to 0.
    const auto sine = stereoSine (997.0, 0.0, 0.4, 48000.0);

    LoudnessMeter stereo;
    stereo.prepare (48000.0);
    stereo.process (sine.left.data(), sine.right.data(), sine.size());
    EXPECT_NEAR (stereo.momentaryLufs.load(), 0.0, 0.01);

    LoudnessMeter mono;
    mono.prepare (48000.0);
    juce::AudioBuffer<float> monoBuffer (1, sine.size());
    monoBuffer.copyFrom (0, 0, sine.left.data(), sine.size());
    mono.process (monoBuffer, 0, sine.size());
    // A single channel has to count as both left and right. If it were counted once, the reading
    // would be 3.01 LU lower.
    EXPECT_EQ (mono.momentaryLufs.load(), stereo.momentaryLufs.load());
}

TEST (LoudnessMeter, IntegratedStartsWithTheFourthBlock)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    const auto sine = stereoSine (1000.0, -20.0, 0.4, 48000.0);

    // Three blocks do not fill a 400 ms gating window, so nothing has entered the integrated value
    // yet.
    meter.process (sine.left.data(), sine.right.data(), 3 * 4800);
    EXPECT_EQ (meter.integratedLufs.load(), -100.0f);
    // Even if the missing fourth block counted as silence, three quarters of the energy is only
    // about 1.2 dB below -20, well above this bound.
    EXPECT_GT (meter.momentaryLufs.load(), -30.0f) << "momentary follows from the first block";

    // With a single window in the measurement, the gated mean is that window itself, so the
    // integrated and momentary values must coincide.
    meter.process (sine.left.data() + 3 * 4800, sine.right.data() + 3 * 4800, 4800);
    EXPECT_NEAR (meter.integratedLufs.load(), meter.momentaryLufs.load(), 1e-4) << "one gated window";
}

TEST (LoudnessMeter, SilenceNeverEntersTheIntegratedValue)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    const auto quiet = silence (1.0, 48000.0);
    meter.process (quiet.left.data(), quiet.right.data(), quiet.size());
    EXPECT_EQ (meter.momentaryLufs.load(), -100.0f);
    EXPECT_EQ (meter.shortTermLufs.load(), -100.0f);
    EXPECT_EQ (meter.integratedLufs.load(), -100.0f);

    // Windows straddling the start and the stop hold part of the tone, so they count (slightly below -18).
    const auto loud = stereoSine (1000.0, -18.0, 4.0, 48000.0);
    meter.process (loud.left.data(), loud.right.data(), loud.size());
    // The 40 blocks of tone end 40 windows, 37 full and 3 partly silent. Their mean is about 38.5
    // / 40 of the tone's energy, or 0.17 LU low, which the 0.2 tolerance allows.
    EXPECT_NEAR (meter.integratedLufs.load(), -18.0, 0.2);

    // 0.4 s plus one block for the K-weighting filters' tail after the abrupt stop.
    const auto tail = silence (0.5, 48000.0);
    meter.process (tail.left.data(), tail.right.data(), tail.size());
    EXPECT_EQ (meter.momentaryLufs.load(), -100.0f);
    EXPECT_GT (meter.shortTermLufs.load(), -100.0f);
    const float integrated = meter.integratedLufs.load();
    // Three more partial windows arrive after the stop: about 40 / 43 of the energy, or 0.31 LU
    // low, hence the wider tolerance.
    EXPECT_NEAR (integrated, -18.0, 0.4);

    // Together with the 0.5 s before, this makes 3.1 s of silence: the 3 s short-term window plus
    // one block for the filter tail.
    const auto longTail = silence (2.6, 48000.0);
    meter.process (longTail.left.data(), longTail.right.data(), longTail.size());
    EXPECT_EQ (meter.shortTermLufs.load(), -100.0f);
    EXPECT_EQ (meter.integratedLufs.load(), integrated) << "silence never enters the histogram";
}

TEST (LoudnessMeter, BlocksRunOnAcrossCallsOfAnySize)
{
    const auto noise = stereoNoise (-25.0, 2.0, 44100.0, 7);
    LoudnessMeter whole, pieces;
    whole.prepare (44100.0);
    pieces.prepare (44100.0);
    whole.process (noise.left.data(), noise.right.data(), noise.size());
    // The call sizes run 1, 4, 13, 40, 121, 364, 96 and so on, staying between 1 and 997, so calls
    // end at irregular places within the 4410-sample blocks. start advances by the old step before
    // the new one is computed, and std::min cuts the last call at the end of the signal.
    for (int start = 0, step = 1; start < noise.size(); start += step, step = step * 3 % 997 + 1)
        pieces.process (noise.left.data() + start, noise.right.data() + start, std::min (step, noise.size() - start));
    // Exact equality is intended: how the samples are split into calls must not change the
    // arithmetic at all.
    EXPECT_EQ (whole.momentaryLufs.load(), pieces.momentaryLufs.load());
    EXPECT_EQ (whole.integratedLufs.load(), pieces.integratedLufs.load());
}

TEST (LoudnessMeter, PrepareStartsANewMeasurement)
{
    LoudnessMeter meter;
    const auto loud = stereoSine (1000.0, -10.0, 1.0, 48000.0);
    // The meter is used here without prepare, so it must be able to measure as constructed. The
    // assertion then makes sure there is a reading for prepare to clear.
    meter.process (loud.left.data(), loud.right.data(), loud.size());
    ASSERT_GT (meter.integratedLufs.load(), -20.0f);
    meter.prepare (48000.0);
    EXPECT_EQ (meter.integratedLufs.load(), -100.0f);
    EXPECT_EQ (meter.momentaryLufs.load(), -100.0f);
    EXPECT_EQ (meter.shortTermLufs.load(), -100.0f);
}
} // namespace
