/*
 * Turns the stereo signal into three published loudness values. Each sample passes the shelf and
 * then the high-pass of its channel, and the squares of both channels add up until a 100 ms block
 * is full. The finished block enters a ring that gives the momentary and short-term values, and
 * its 400 ms window may then enter the gated histogram behind the integrated value. Filter state
 * and the partial block carry over between calls, so results do not depend on how the audio is cut
 * up.
 */
#include "mixer/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A mean square of 0.01 gives -20 - 0.691 = -20.691. The lower bound keeps log10 away from zero.
double toLufs (double meanSquare) noexcept
{
    return meanSquare > 1.0e-12 ? 10.0 * std::log10 (meanSquare) - 0.691 : LoudnessMeter::silenceLufs;
}

inline double runBiquad (LoudnessMeter::Biquad& f, double x) noexcept
{
    const double y = f.b0 * x + f.s1;
    // s1 must take the s2 of the previous sample, so it is updated before s2.
    f.s1 = f.b1 * x - f.a1 * y + f.s2;
    f.s2 = f.b2 * x - f.a2 * y;
    return y;
}
} // namespace

LoudnessMeter::LoudnessMeter()
{
    prepare (48000.0);
}

LoudnessMeter::Biquad LoudnessMeter::designShelf (double fs) noexcept
{
    // The tangent maps the analog corner frequency to this sample rate, so the curve keeps its
    // place at any rate. Gain is 1 at DC and Vh, about 1.585, at the top.
    const double K = std::tan (pi * 1681.974450955533 / fs);
    const double Q = 0.7071752369554196;
    const double Vh = std::pow (10.0, 0.19999219269866736); // +3.999843853973347 dB
    const double Vb = std::pow (Vh, 0.4996667741545416);
    const double a0 = 1.0 + K / Q + K * K;

    Biquad f;
    f.b0 = (Vh + Vb * K / Q + K * K) / a0;
    f.b1 = 2.0 * (K * K - Vh) / a0;
    f.b2 = (Vh - Vb * K / Q + K * K) / a0;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / Q + K * K) / a0;
    return f;
}

LoudnessMeter::Biquad LoudnessMeter::designHighPass (double fs) noexcept
{
    const double K = std::tan (pi * 38.13547087602444 / fs);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;

    // The numerator stays (1, -2, 1) as in the recommendation's table (48 kHz: b = 1, -2, 1;
    // a = -1.99004745483398, 0.99007225036621); only the denominator is normalised.
    Biquad f;
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / Q + K * K) / a0;
    return f;
}

void LoudnessMeter::prepare (double newSampleRate)
{
    // The lower limit prevents a division by zero and keeps both filter corners below half the
    // sample rate.
    sampleRate = std::max (newSampleRate, 8000.0);
    blockSize = std::max (64, (int) std::round (sampleRate * 0.1));

    const auto shelf = designShelf (sampleRate);
    const auto highPass = designHighPass (sampleRate);
    // Fresh copies also zero the filter memories, so nothing of the earlier signal leaks into the
    // new measurement.
    filters = { shelf, shelf, highPass, highPass };
    blockCount = 0;
    blockSum = 0.0;

    blockPowers.fill (0.0);
    ringIndex = 0;
    ringFilled = 0;
    histogramCounts.fill (0);
    histogramSums.fill (0.0);
    gatedCount = 0;
    gatedSum = 0.0;

    momentaryLufs.store ((float) silenceLufs, std::memory_order_relaxed);
    shortTermLufs.store ((float) silenceLufs, std::memory_order_relaxed);
    integratedLufs.store ((float) silenceLufs, std::memory_order_relaxed);
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    process (buffer.getReadPointer (0, startSample),
             buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, startSample),
             numSamples);
}

void LoudnessMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // Filters in locals so the compiler keeps them in registers across the loop.
    auto shelfL = filters[0], shelfR = filters[1], highL = filters[2], highR = filters[3];
    int count = blockCount;
    double sum = blockSum;

    for (int i = 0; i < numSamples; ++i)
    {
        const double yL = runBiquad (highL, runBiquad (shelfL, (double) left[i]));
        const double yR = runBiquad (highR, runBiquad (shelfR, (double) right[i]));
        // Channels are summed, not averaged: the same signal on both reads about 3 dB higher than
        // on one alone.
        sum += yL * yL + yR * yR;

        // With 4800-sample blocks and calls of 512, the tenth call completes a block and its last
        // 320 samples start the next.
        if (++count == blockSize)
        {
            pushBlock (sum / (double) count);
            sum = 0.0;
            count = 0;
        }
    }

    filters = { shelfL, shelfR, highL, highR };
    blockCount = count;
    blockSum = sum;
}

void LoudnessMeter::pushBlock (double meanSquare) noexcept
{
    blockPowers[(size_t) ringIndex] = meanSquare;
    ringIndex = (ringIndex + 1) % numRingBlocks;
    ringFilled = std::min (ringFilled + 1, numRingBlocks);

    // ringIndex already points at the next write position, so k = 1 is the newest block. With
    // ringIndex 2, k = 4 wraps to entry 28.
    const auto meanOfNewest = [this] (int blocks)
    {
        double total = 0.0;
        for (int k = 1; k <= blocks; ++k)
            total += blockPowers[(size_t) ((ringIndex - k + numRingBlocks) % numRingBlocks)];
        return total / (double) blocks;
    };

    // Until enough blocks exist, both values average what has arrived.
    const double window = meanOfNewest (std::min (ringFilled, 4));
    const double momentary = toLufs (window);
    momentaryLufs.store ((float) momentary, std::memory_order_relaxed);
    shortTermLufs.store ((float) toLufs (meanOfNewest (ringFilled)), std::memory_order_relaxed);

    if (ringFilled >= 4 && momentary > -70.0)
        updateIntegrated (window, momentary);
}

void LoudnessMeter::updateIntegrated (double windowMeanSquare, double windowLufs) noexcept
{
    // Bins start at -70 LUFS: -23.05 gives 469.5 and lands in bin 469. Louder values than the
    // range collect in the last bin.
    const int bin = std::clamp ((int) std::floor ((windowLufs + 70.0) / 0.1), 0, numBins - 1);
    histogramCounts[(size_t) bin] += 1;
    histogramSums[(size_t) bin] += windowMeanSquare;
    gatedCount += 1;
    gatedSum += windowMeanSquare;

    // The relative gate follows the mean of every window accepted so far, so earlier windows can
    // drop out or count again as it moves.
    const double threshold = 10.0 * std::log10 (std::max (gatedSum / (double) gatedCount, 1.0e-12)) - 0.691 - 10.0;
    // Rounding up leaves out the bin the threshold cuts through: -33.05 gives 369.5, so summing
    // starts at bin 370.
    const int firstBin = std::clamp ((int) std::ceil ((threshold + 70.0) / 0.1), 0, numBins);

    if (firstBin >= numBins)
        return;

    uint64_t count = 0;
    double power = 0.0;

    for (int b = firstBin; b < numBins; ++b)
    {
        count += histogramCounts[(size_t) b];
        power += histogramSums[(size_t) b];
    }

    if (count == 0)
        return;

    const double mean = power / (double) count;
    integratedLufs.store ((float) (mean > 1.0e-12 ? 10.0 * std::log10 (mean) - 0.691 : silenceLufs),
                          std::memory_order_relaxed);
}
