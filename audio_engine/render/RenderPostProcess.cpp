/*
 * Stateless helpers work on one buffer at a time, while the silence, level and quantiser objects
 * carry their state from one process call to the next, so a signal can be fed in blocks of any
 * size. The level getters return a flag with their dB value, and normalisationGain takes both, so
 * an undefined level becomes unity gain. Quantising ends the chain, as its output is integer.
 */
#include "RenderPostProcess.h"

#include <cmath>

namespace audio_engine::RenderPostProcess
{
void foldToMono (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;
    auto* left = buffer.getWritePointer (0);
    const auto* right = buffer.getReadPointer (1);
    for (int i = 0; i < numSamples; ++i)
        left[i] = (left[i] + right[i]) * 0.5f;
}

bool channelsIdentical (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return true;
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    // Exact comparison: the smallest difference makes the channels distinct, and so does a NaN,
    // which never equals itself.
    for (int i = 0; i < numSamples; ++i)
        if (left[i] != right[i])
            return false;
    return true;
}

void SilenceBounds::process (const float* const* channels, int numChannels, int numSamples, int64_t startFrame) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            if (std::abs (channels[ch][i]) > silenceThreshold)
            {
                // Set once, while last moves with every loud frame, so blocks must arrive in
                // ascending startFrame order.
                if (first < 0)
                    first = startFrame + i;
                last = startFrame + i;
                break;
            }
}

int WrapLayout::numLayers() const noexcept
{
    if (rangeFrames <= 0)
        return 0;
    // Rounds up so a partial layer counts: 250 frames over a range of 100 give 349 / 100 = 3.
    return (int) ((totalFrames + rangeFrames - 1) / rangeFrames);
}

void LevelStatistics::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double v = channels[ch][i];
            peak = std::max (peak, std::abs (v));
            sumOfSquares += v * v;
        }
    // The cast comes before the product, which could overflow an int.
    numValues += (int64_t) numChannels * numSamples;
}

bool LevelStatistics::getPeakDb (double& db) const noexcept
{
    if (peak <= 0.0)
        return false;
    db = 20.0 * std::log10 (peak);
    return true;
}

bool LevelStatistics::getRmsDb (double& db) const noexcept
{
    if (numValues == 0 || sumOfSquares <= 0.0)
        return false;
    // The factor is 10 because the mean square is a power: 0.25 gives -6.02 dB, as an RMS of 0.5
    // would with 20.
    db = 10.0 * std::log10 (sumOfSquares / (double) numValues);
    return true;
}

double normalisationGain (bool measured, double measuredDb, double targetDb) noexcept
{
    // A NaN sample passes the RMS getter's checks as a NaN level; the finite test stops it here.
    if (! measured || ! std::isfinite (measuredDb))
        return 1.0;
    return std::pow (10.0, (targetDb - measuredDb) / 20.0);
}

namespace
{
// Nearest integer, ties to even (lrint in the default rounding mode) without a library call, for
// |v| < 2^51: adding and taking away 1.5 * 2^52 leaves no bits below the unit (strict IEEE maths
// keeps the pair; the quantiser tests would catch a fast-math build folding it away).
inline double roundHalfToEven (double v) noexcept
{
    constexpr double shifter = 6755399441055744.0;
    return (v + shifter) - shifter;
}
} // namespace

// At 16 bits the scale is 32768 and the range -32768..32767, so an input of +1.0 clips one step
// short.
Quantiser::Quantiser (int bitsPerSample, bool dither, int64_t seed)
    : bits (juce::jlimit (8, 31, bitsPerSample)),
      ditherEnabled (dither),
      scale ((double) (1LL << (bits - 1))),
      minValue (-(1LL << (bits - 1))),
      maxValue ((1LL << (bits - 1)) - 1),
      seed ((uint64_t) seed)
{
}

// The dither sequence runs on between calls, so output depends on the order in which buffers are
// passed.
void Quantiser::process (const float* in, int* out, int numSamples) noexcept
{
    const int shift = 32 - bits;
    const auto lowest = (double) minValue, highest = (double) maxValue;
    for (int i = 0; i < numSamples; ++i)
    {
        double v = (double) in[i] * scale;
        if (ditherEnabled)
        {
            // Drawn in its own statement, since the evaluation order of two calls in one
            // subtraction is unspecified and could flip the dither's sign.
            const auto a = nextFloat();
            v += (double) a - (double) nextFloat();
        }
        // Clamping to the integer bounds first gives the same step as after rounding; NaN goes low.
        v = v > lowest ? (v < highest ? v : highest) : lowest;
        // Shifting as unsigned keeps the sign bits right: at 16 bits, -32768 becomes 0xFFFF8000,
        // then 0x80000000.
        out[i] = (int) ((uint32_t) (int64_t) roundHalfToEven (v) << shift);
    }
}
} // namespace audio_engine::RenderPostProcess
