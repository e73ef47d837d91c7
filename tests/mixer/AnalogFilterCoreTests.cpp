/*
 * Checks AnalogFilterCore against models written out in double precision. A biquad from the
 * bilinear transform and the matching closed-form frequency response cover the four modes at
 * several settings, and a plain sample loop then demands the same output bits with the drive off
 * and on. Further tests cover parameter limits, channels that must stay untouched and the clearing
 * of state. A filter is prepared before it processes, because prepare sets the sample rate and
 * zeroes the state that process carries from block to block.
 */
#include "MixerTestSignals.h"

#include "mixer/AnalogFilterCore.h"
#include "mixer/TanhApproximation.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace mixer_test;
using Complex = std::complex<double>;
using Params = AnalogFilterCore::Parameters;

// The analog prototypes at a normalised cutoff: LP 1/D, BP s/D, HP s^2/D, notch (s^2 + 1)/D with
// D = s^2 + s/Q + 1. The bilinear transform with the cutoff prewarped maps z = e^jw to s = j tan(w/2) / g.
Complex analogResponse (int mode, Complex s, double resonance)
{
    // At the cutoff s = j, so s * s + 1 vanishes and d is j / Q. The band-pass is then exactly Q
    // and the notch 0, the two values that the sine tests further down measure.
    const Complex d = s * s + s / resonance + 1.0;
    switch (mode)
    {
        case AnalogFilterCore::lowPass: return 1.0 / d;
        case AnalogFilterCore::bandPass: return s / d;
        case AnalogFilterCore::highPass: return s * s / d;
        default: return (s * s + 1.0) / d;
    }
}

Complex bilinearResponse (int mode, double frequency, double cutoff, double resonance, double fs)
{
    // Dividing by g does the prewarping: frequency == cutoff gives s = j at any rate, so the
    // corner lies exactly on the cutoff although tan bends the rest of the axis. Frequencies must
    // stay below fs / 2, where the tangent runs to infinity.
    const double g = std::tan (pi * cutoff / fs);
    const Complex s (0.0, std::tan (pi * frequency / fs) / g);
    return analogResponse (mode, s, resonance);
}

// The same prototype as a biquad through the bilinear transform: s = c (1 - z^-1) / (1 + z^-1), c = 1/g.
std::vector<double> bilinearImpulseResponse (int mode, double cutoff, double resonance, double fs, int length)
{
    const double c = 1.0 / std::tan (pi * cutoff / fs);
    const double q = 1.0 / resonance;
    // Numerator n2 s^2 + n1 s + n0 of each mode.
    double n2 = 0, n1 = 0, n0 = 0;
    switch (mode)
    {
        case AnalogFilterCore::lowPass: n0 = 1; break;
        case AnalogFilterCore::bandPass: n1 = 1; break;
        case AnalogFilterCore::highPass: n2 = 1; break;
        default: n2 = 1; n0 = 1; break;
    }
    // Numerator and denominator are multiplied by (1 + z^-1)^2 to clear the fractions: s^2 becomes
    // c^2 (1 - 2 z^-1 + z^-2), s becomes c (1 - z^-2) and 1 becomes 1 + 2 z^-1 + z^-2. That is why
    // n1 is absent from b1 and enters b2 with a minus sign. The low-pass comes out as b0 = 1, b1 =
    // 2, b2 = 1.
    const double a0 = c * c + q * c + 1.0, a1 = 2.0 - 2.0 * c * c, a2 = c * c - q * c + 1.0;
    const double b0 = n2 * c * c + n1 * c + n0, b1 = 2.0 * n0 - 2.0 * n2 * c * c, b2 = n2 * c * c - n1 * c + n0;

    std::vector<double> y ((size_t) length);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < length; ++i)
    {
        const double x = i == 0 ? 1.0 : 0.0;
        const double out = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1; x1 = x; y2 = y1; y1 = out;
        y[(size_t) i] = out;
    }
    return y;
}

std::vector<float> coreImpulseResponse (int mode, double cutoff, double resonance, double fs, int length)
{
    AnalogFilterCore filter;
    filter.prepare (fs);
    std::vector<float> samples ((size_t) length, 0.0f);
    samples[0] = 1.0f;
    float* channel = samples.data();
    // Drive 0 keeps the tanh stage out. An impulse response describes only a linear filter, and
    // tanh would squash the leading 1.0 to about 0.76.
    const Params params { (float) mode, (float) cutoff, (float) resonance, 0.0f };
    // One filter runs through all the blocks, so the response is whole only if its state carries
    // over between calls. A length of 4096 makes eight blocks of 512, a length of 64 one short
    // block.
    for (int start = 0; start < length; start += 512)
    {
        float* block = channel + start;
        filter.process (&block, 1, std::min (512, length - start), params);
    }
    return samples;
}

struct ResponseCase
{
    int mode;
    double cutoff, resonance, fs;
};

std::string caseName (const ResponseCase& c)
{
    static const char* modes[] { "LP", "BP", "HP", "Notch" };
    // gtest wants unique names made of letters, digits and underscores, hence the resonance in
    // hundredths: mode 0 with 1000 Hz, 0.707 and 44100 becomes LP_1000Hz_Q71_44100.
    return std::string (modes[c.mode]) + "_" + std::to_string ((int) c.cutoff) + "Hz_Q"
         + std::to_string ((int) std::lround (c.resonance * 100)) + "_" + std::to_string ((int) c.fs);
}

class FilterResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P (FilterResponse, ImpulseResponseIsTheBilinearTransformOfThePrototype)
{
    const auto& c = GetParam();
    const int length = 4096;
    const auto expected = bilinearImpulseResponse (c.mode, c.cutoff, c.resonance, c.fs, length);
    const auto actual = coreImpulseResponse (c.mode, c.cutoff, c.resonance, c.fs, length);

    double peak = 0;
    for (double v : expected)
        peak = std::max (peak, std::abs (v));
    for (int i = 0; i < length; ++i)
        ASSERT_NEAR (actual[(size_t) i], expected[(size_t) i], 1e-6 * std::max (1.0, peak)) << "sample " << i;
}

TEST_P (FilterResponse, MagnitudeMatchesWithin0_1dBBelowAQuarterOfTheRate)
{
    const auto& c = GetParam();
    // The response falls as exp(-pi * cutoff * t / Q), at 100 Hz and Q 10 by a factor of e about
    // every 32 ms. 65536 samples at 48 kHz last 1.37 s, some 43 of those steps, so ending the sum
    // there costs nothing measurable.
    const int length = 1 << 16; // long enough for the slowest decay tested (Q 10 at 100 Hz)
    const auto impulse = coreImpulseResponse (c.mode, c.cutoff, c.resonance, c.fs, length);

    for (int k = 0; k < 60; ++k)
    {
        const double frequency = 20.0 * std::pow ((c.fs / 4.0) / 20.0, k / 59.0) * 0.999;
        Complex sum = 0;
        const Complex step = std::polar (1.0, -2.0 * pi * frequency / c.fs);
        Complex phasor = 1.0;
        for (int i = 0; i < length; ++i)
        {
            sum += (double) impulse[(size_t) i] * phasor;
            phasor *= step;
            if ((i & 1023) == 1023)
                phasor /= std::abs (phasor); // keep the rotation on the unit circle
        }
        const double expected = std::abs (bilinearResponse (c.mode, frequency, c.cutoff, c.resonance, c.fs));
        const double actual = std::abs (sum);

        // Decibels lose their meaning near zero. The high-pass at 5000 Hz is expected to pass only
        // about 1.5e-5 at 20 Hz, where a tiny absolute error swings the dB figure, so below -60 dB
        // the plain gains are compared.
        if (expected > 1e-3)
            EXPECT_NEAR (20.0 * std::log10 (actual), 20.0 * std::log10 (expected), 0.1) << frequency << " Hz";
        else
            EXPECT_NEAR (actual, expected, 1e-4) << frequency << " Hz (deep in the stop band)";
    }
}

std::vector<ResponseCase> responseCases()
{
    std::vector<ResponseCase> cases;
    // Four modes, three settings and two rates make 24 cases. The first pair names its type
    // because the type of the whole list is deduced from it.
    for (int mode = 0; mode < 4; ++mode)
        for (auto [cutoff, resonance] : { std::pair { 1000.0, 0.707 }, { 100.0, 10.0 }, { 5000.0, 0.3 } })
            for (double fs : { 44100.0, 48000.0 })
                cases.push_back ({ mode, cutoff, resonance, fs });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (ModesAndSettings, FilterResponse, ::testing::ValuesIn (responseCases()),
                          [] (const auto& info) { return caseName (info.param); });

// Steady-state gain of the filter for a sine, measured after the transient has died away.
double sineGainDb (const Params& params, double frequency, double fs)
{
    AnalogFilterCore filter;
    filter.prepare (fs);
    const auto input = stereoSine (frequency, -20.0, 2.0, fs);
    auto buffer = toBuffer (input);
    filter.process (buffer, 0, buffer.getNumSamples(), params);

    // The last half second holds whole cycles of the frequencies used, 500 at 1000 Hz and 25 at 50
    // Hz, so the RMS has no part-cycle error. It is divided by the RMS of the input sine, its peak
    // over the square root of 2. Only channel 0 is read.
    const int tail = (int) fs / 2;
    const int start = buffer.getNumSamples() - tail;
    return 20.0 * std::log10 (buffer.getRMSLevel (0, start, tail) / (dbToGain (-20.0) / std::sqrt (2.0)));
}

TEST (AnalogFilterCore, NotchCutsTheCutoffAtEveryResonance)
{
    for (float resonance : { 0.3f, 1.0f, 10.0f })
    {
        EXPECT_LT (sineGainDb ({ 3.0f, 1000.0f, resonance, 0.0f }, 1000.0, 48000.0), -60.0) << resonance;
        // Resonance 0.3 makes the widest notch, and 50 Hz already loses about 0.12 dB there:
        // 0.9975 / |0.9975 + 0.167j| = 0.986. The 0.2 dB limit leaves room for that.
        EXPECT_NEAR (sineGainDb ({ 3.0f, 1000.0f, resonance, 0.0f }, 50.0, 48000.0), 0.0, 0.2) << "passes far below";
    }
}

TEST (AnalogFilterCore, BandPassGainAtTheCutoffIsTheResonance)
{
    EXPECT_NEAR (sineGainDb ({ 1.0f, 1000.0f, 10.0f, 0.0f }, 1000.0, 48000.0), 20.0, 0.05);
    EXPECT_NEAR (sineGainDb ({ 1.0f, 1000.0f, 1.0f, 0.0f }, 1000.0, 48000.0), 0.0, 0.05);
}

struct BoundCase
{
    Params raw;
    double fs;
    AnalogFilterCore::Bounded expected;
};

TEST (AnalogFilterCore, ParametersAreBoundedBeforeUse)
{
    // The rows fix the limits: cutoff from 20 Hz to 0.45 of the rate (19845 at 44100), resonance
    // 0.1 to 10, drive 0 to 24 dB, and mode rounded and held to 0 to 3, with 2.5 going up to 3.
    // The last row shows that non-finite values take defaults instead of being clamped: an
    // infinite drive becomes 3, not 24.
    const BoundCase cases[] {
        { { 0.0f, 20000.0f, 0.707f, 3.0f }, 44100.0, { 0, 19845.0, 0.707f, 3.0 } },
        { { 0.0f, 5.0f, 0.707f, 3.0f }, 48000.0, { 0, 20.0, 0.707f, 3.0 } },
        { { 2.5f, 1000.0f, 0.707f, 3.0f }, 48000.0, { 3, 1000.0, 0.707f, 3.0 } },
        { { 1.49f, 1000.0f, 0.707f, 3.0f }, 48000.0, { 1, 1000.0, 0.707f, 3.0 } },
        { { -1.0f, 1000.0f, 0.01f, -3.0f }, 48000.0, { 0, 1000.0, 0.1, 0.0 } },
        { { 9.0f, 1000.0f, 50.0f, 30.0f }, 48000.0, { 3, 1000.0, 10.0, 24.0 } },
        { { NAN, NAN, NAN, INFINITY }, 48000.0, { 0, 1200.0, 0.707f, 3.0 } },
    };
    for (const auto& c : cases)
    {
        const auto b = AnalogFilterCore::bound (c.raw, c.fs);
        EXPECT_EQ (b.mode, c.expected.mode);
        EXPECT_NEAR (b.cutoffHz, c.expected.cutoffHz, 1e-9);
        // The expected 0.707f stays a float because it lies about 1.7e-8 away from the double
        // 0.707, more than the 1e-9 allowed.
        EXPECT_NEAR (b.resonance, c.expected.resonance, 1e-9);
        EXPECT_EQ (b.driveDb, c.expected.driveDb);
    }
}

// The filter fed tanh(gain x) by hand, with the drive stage off, is the reference for the driven filter.
TEST (AnalogFilterCore, DriveIsATanhStageInFrontOfTheFilter)
{
    for (float driveDb : { 3.0f, 24.0f })
    {
        const auto input = stereoSine (220.0, 0.0, 0.05, 48000.0);
        auto driven = toBuffer (input);
        AnalogFilterCore filter;
        filter.prepare (48000.0);
        filter.process (driven, 0, driven.getNumSamples(), { 0.0f, 1200.0f, 0.707f, driveDb });

        auto shaped = toBuffer (input);
        const double gain = std::pow (10.0, driveDb / 20.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < shaped.getNumSamples(); ++i)
                shaped.setSample (ch, i, (float) std::tanh (gain * shaped.getSample (ch, i)));
        AnalogFilterCore plain;
        plain.prepare (48000.0);
        plain.process (shaped, 0, shaped.getNumSamples(), { 0.0f, 1200.0f, 0.707f, 0.0f });

        // One side uses std::tanh and the other the filter's own approximation, so they agree
        // closely but not bit for bit.
        for (int i = 0; i < driven.getNumSamples(); ++i)
            ASSERT_NEAR (driven.getSample (0, i), shaped.getSample (0, i), 2e-6) << driveDb << " dB, sample " << i;
    }
}

// The filter's arithmetic written out plainly, one channel, with the drive stage as `shape`.
std::vector<float> referenceFilter (const std::vector<float>& input, int mode, float cutoff, float resonance, double fs,
                                    const std::function<double (float)>& shape)
{
    // R2 is 1 / Q, and h solves the feedback loop without a unit delay. With yBP = g yHP + s1 and
    // yLP = g yBP + s2, the relation yHP = x - R2 yBP - yLP gives yHP (1 + R2 g + g^2) = x - s1 (g
    // + R2) - s2.
    const double g = std::tan (pi * (double) cutoff / fs), R2 = 1.0 / (double) resonance;
    const double h = 1.0 / (1.0 + R2 * g + g * g);
    double s1 = 0.0, s2 = 0.0;
    std::vector<float> output;
    for (float sample : input)
    {
        const double x = shape (sample);
        // The order of operations and the double state matter, since the next test compares bits.
        // Writing the notch as yHP + yLP, for instance, is equal in algebra yet may round
        // differently.
        const double yHP = h * (x - s1 * (g + R2) - s2);
        const double yBP = yHP * g + s1;
        // s1 is replaced only after yBP has used its old value, and s2 likewise after yLP.
        // Swapping the steps would feed this sample's state back into itself.
        s1 = yHP * g + yBP;
        const double yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        const double outputs[] { yLP, yBP, yHP, x - R2 * yBP };
        output.push_back ((float) outputs[mode]);
    }
    return output;
}

// Stereo and mono buffers in blocks of odd sizes, against the plain reference: bit for bit with the drive
// off (the input reaches the filter untouched) and with the drive on (the drive is exactly the
// approximation in front of the filter).
TEST (AnalogFilterCore, EveryModeGivesTheReferenceBitsWithDriveOffAndOn)
{
    const auto input = stereoNoise (-1.0, 0.1, 48000.0, 11);
    for (int mode = 0; mode < 4; ++mode)
    {
        for (float driveDb : { 0.0f, 3.0f, 24.0f })
        {
            const double gain = std::pow (10.0, driveDb / 20.0);
            const auto shape = [&] (float x) { return driveDb > 0.0f ? TanhApproximation::approximate (gain * x) : (double) x; };
            const Params params { (float) mode, 2500.0f, 3.0f, driveDb };
            const std::vector<float>* sides[] { &input.left, &input.right };

            for (int numChannels : { 1, 2 })
            {
                SCOPED_TRACE ("mode " + std::to_string (mode) + ", drive " + std::to_string (driveDb) + " dB, "
                              + std::to_string (numChannels) + " channels");
                auto buffer = toBuffer (input);
                AnalogFilterCore filter;
                filter.prepare (48000.0);
                // Sizes run 1, 4, 13, 40, 121, 364, 92 and so on, at most 1001, with the last cut
                // to what is left. Where the signal is split must not change a single bit.
                for (int start = 0, block = 1; start < buffer.getNumSamples(); start += block, block = block * 3 % 1001 + 1)
                {
                    const int n = std::min (block, buffer.getNumSamples() - start);
                    // Both pointers are passed even when numChannels is 1, so an unchanged right
                    // side proves that the filter obeys the count.
                    float* channels[] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
                    filter.process (channels, numChannels, n, params);
                }
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const auto expected = referenceFilter (*sides[ch], mode, 2500.0f, 3.0f, 48000.0, shape);
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_EQ (buffer.getSample (ch, i), expected[(size_t) i]) << "channel " << ch << ", sample " << i;
                }
                if (numChannels == 1)
                {
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_EQ (buffer.getSample (1, i), input.right[(size_t) i]) << "the second channel was not given";
                }
            }
        }
    }
}

TEST (AnalogFilterCore, ZeroDriveBypassesTheTanhExactly)
{
    const auto input = stereoNoise (-3.0, 0.05, 48000.0, 3);
    auto a = toBuffer (input), b = toBuffer (input);
    AnalogFilterCore f1, f2;
    f1.prepare (48000.0);
    f2.prepare (48000.0);
    f1.process (a, 0, a.getNumSamples(), { 2.0f, 3000.0f, 2.0f, 0.0f });
    // 0.00005 dB is above zero but must still count as off. A tanh at practically unit gain would
    // show at once, as it turns 0.5 into 0.462.
    f2.process (b, 0, b.getNumSamples(), { 2.0f, 3000.0f, 2.0f, 0.00005f });
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i));
}

TEST (AnalogFilterCore, OnlyTheFirstTwoChannelsAreFiltered)
{
    auto buffer = juce::AudioBuffer<float> (4, 256);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, (i % 2) ? 0.5f : -0.5f);
    const auto original = buffer;
    AnalogFilterCore filter;
    filter.prepare (48000.0);
    filter.process (buffer, 0, 256, Params {});
    EXPECT_NE (buffer.getSample (0, 100), original.getSample (0, 100));
    EXPECT_NE (buffer.getSample (1, 100), original.getSample (1, 100));
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (AnalogFilterCore, PrepareClearsStateAndFallsBackTo48k)
{
    AnalogFilterCore filter;
    filter.prepare (0.0);
    EXPECT_EQ (filter.getSampleRate(), 48000.0);

    const auto first = coreImpulseResponse (0, 1200.0, 0.707, 48000.0, 64);
    std::vector<float> samples (64, 0.0f);
    samples[0] = 1.0f;
    float* channel = samples.data();
    // The block of ones leaves the integrators charged. If the second prepare did not zero them,
    // their decay would add to the impulse response and samples would differ from first.
    std::vector<float> kick (64, 1.0f);
    float* kickChannel = kick.data();
    filter.prepare (48000.0);
    filter.process (&kickChannel, 1, 64, { 0.0f, 1200.0f, 0.707f, 0.0f });
    filter.prepare (48000.0);
    filter.process (&channel, 1, 64, { 0.0f, 1200.0f, 0.707f, 0.0f });
    EXPECT_EQ (samples, first);
}
} // namespace
