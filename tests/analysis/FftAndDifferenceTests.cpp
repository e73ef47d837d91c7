/*
 * Checks signal arithmetic against independent references: RealFft against JUCE's own transform
 * and against a forward and inverse round trip, DifferenceFunction against a plain double loop.
 * The three tests draw their input from testSignal, whose seed fixes the noise, so a failure
 * repeats on the next run. In two of them the tolerance scales with the signal's strength, as
 * float rounding errors do.
 */
#include "analysis/DifferenceFunction.h"
#include "analysis/RealFft.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace
{
std::vector<float> testSignal (int size, unsigned seed)
{
    std::mt19937 engine (seed);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    std::vector<float> x (static_cast<size_t> (size));
    for (int i = 0; i < size; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (0.6 * std::sin (0.0628 * i) + 0.3 * std::sin (0.1913 * i + 1.0)) + noise (engine);
    return x;
}
} // namespace

TEST (RealFft, MagnitudesMatchJuceFrequencyOnlyTransform)
{
    for (int order : { 11, 12, 13 })
    {
        const auto size = 1 << order;
        const auto x = testSignal (size, static_cast<unsigned> (order));

        // JUCE transforms in place and needs room for 2 * size floats, though the signal fills
        // just the first half.
        std::vector<float> juceData (static_cast<size_t> (2 * size), 0.0f);
        std::copy (x.begin(), x.end(), juceData.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (juceData.data(), true);

        tolvan::RealFft fft (size);
        std::vector<float> ours (static_cast<size_t> (fft.numBins()));
        fft.magnitudes (x.data(), ours.data());

        // Rounding errors spread from the strongest bin over the whole spectrum, so the tolerance
        // is a share of the largest magnitude; a relative error per bin could fail on nearly empty
        // bins.
        float largest = 0.0f;
        for (auto v : ours)
            largest = std::max (largest, v);
        for (int k = 0; k < size / 2; ++k)
            ASSERT_NEAR (ours[static_cast<size_t> (k)], juceData[static_cast<size_t> (k)], largest * 1e-5f) << "order " << order << ", bin " << k;
    }
}

TEST (RealFft, InverseUndoesForward)
{
    const auto x = testSignal (2048, 3);
    tolvan::RealFft fft (2048);
    std::vector<std::complex<float>> bins (static_cast<size_t> (fft.numBins()));
    std::vector<float> back (2048);
    fft.forward (x.data(), bins.data());
    fft.inverse (bins.data(), back.data());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (back[i], x[i], 1e-5f);
    EXPECT_THROW (tolvan::RealFft (1000), std::invalid_argument);
}

TEST (DifferenceFunction, EqualsTheDirectSumWithinFloatRounding)
{
    for (int frameLength : { 2048, 4096 })
    {
        const auto half = frameLength / 2;
        // The largest index read below is (half - 1) + maxLag: for 2048 samples 1023 + 1022 =
        // 2045, still inside the frame.
        const auto maxLag = half - 2;
        const auto x = testSignal (frameLength, static_cast<unsigned> (frameLength));

        std::vector<float> d (static_cast<size_t> (maxLag) + 1);
        tolvan::DifferenceFunction difference (frameLength);
        difference.compute (x.data(), maxLag, d);

        // The tolerance follows this energy; the added 1e-6 keeps it above zero for a silent
        // frame.
        double energy = 0.0;
        for (int l = 0; l < half; ++l)
            energy += static_cast<double> (x[static_cast<size_t> (l)]) * x[static_cast<size_t> (l)];
        for (int k = 0; k <= maxLag; ++k)
        {
            double direct = 0.0;
            for (int l = 0; l < half; ++l)
            {
                const float diff = x[static_cast<size_t> (l)] - x[static_cast<size_t> (l + k)];
                direct += static_cast<double> (diff) * diff;
            }
            ASSERT_NEAR (d[static_cast<size_t> (k)], direct, 1e-5 * energy + 1e-6) << "frame " << frameLength << ", lag " << k;
        }
    }
}
