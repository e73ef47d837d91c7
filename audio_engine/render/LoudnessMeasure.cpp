/*
 * Turns blocks of samples into one gated loudness figure. The constructor sets up a shelf and a
 * high-pass filter for each side, process runs the samples through them and banks the power of
 * each full 100 ms, and getIntegratedLoudness averages those powers into windows and gates them
 * twice. Filter state and the unfinished 100 ms carry over between process calls, so blocks must
 * come in order but may have any size. Asking for the result changes no state.
 */
#include "LoudnessMeasure.h"

#include <algorithm>
#include <cmath>

namespace audio_engine
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double powerToLufs (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); }
} // namespace

LoudnessMeasure::LoudnessMeasure (double sampleRate)
    : quarterLength (std::max (1, (int) std::lround (sampleRate * 0.1)))
{
    // K-weighting: the high-shelf and high-pass stages, designed for this rate by the bilinear
    // transform so rates other than 48 kHz weigh the same.
    Biquad shelf;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    Biquad highPass;
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    filters = { shelf, shelf, highPass, highPass };
}

void LoudnessMeasure::process (const float* left, const float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double l = filters[2].run (filters[0].run (left[i]));
        // Mono input feeds the left sample to the right side's filters too, so the summed power is
        // twice that of one side, about 3 LU more.
        const double r = filters[3].run (filters[1].run (right != nullptr ? right[i] : left[i]));
        quarterSum += l * l + r * r;

        if (++quarterCount == quarterLength)
        {
            quarterPowers.push_back (quarterSum / quarterLength);
            quarterSum = 0.0;
            quarterCount = 0;
        }
    }
}

bool LoudnessMeasure::getIntegratedLoudness (double& lufs) const
{
    std::vector<double> windows;
    // Starts at the fourth power, so neighbouring windows share 300 ms: 10 powers give 7 windows,
    // while 3 give none and the first gate then returns false.
    for (size_t i = 3; i < quarterPowers.size(); ++i)
        windows.push_back ((quarterPowers[i - 3] + quarterPowers[i - 2] + quarterPowers[i - 1] + quarterPowers[i]) / 4.0);

    auto gatedMean = [&windows] (double thresholdPower, double& mean) {
        double sum = 0.0;
        size_t count = 0;
        for (auto w : windows)
            if (w > thresholdPower)
            {
                sum += w;
                ++count;
            }
        if (count == 0)
            return false;
        mean = sum / (double) count;
        return true;
    };

    const double absoluteGate = std::pow (10.0, (-70.0 + 0.691) / 10.0);
    double absoluteMean = 0.0;
    if (! gatedMean (absoluteGate, absoluteMean))
        return false;

    double relativeMean = 0.0;
    // A factor of 0.1 in power is 10 LU down: a mean of -20 LUFS puts this gate at -30 LUFS.
    if (! gatedMean (absoluteMean * std::pow (10.0, -1.0), relativeMean))
        return false;

    lufs = powerToLufs (relativeMean);
    return true;
}
} // namespace audio_engine
