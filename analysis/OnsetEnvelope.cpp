/*
 * Reduces audio to short frames and derives level and onset curves from them. The public overloads
 * differ in where samples come from: each wraps its source in a callback, and the shared analysis
 * pulls blocks through it, mixes them to mono, runs the band filters and stores one RMS per frame
 * and band. Once the last frame is stored, the rises between neighbouring frames are taken, the
 * four bands are merged, and the result is flattened and smoothed. These later steps write by
 * index into curves that the analysis has already sized, so they cannot run before it.
 */
#include "analysis/OnsetEnvelope.h"

#include "analysis/AnalysisMaths.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
// At 48 kHz the hop is 240 samples, so 40 frames need at least 9600 samples, or 0.2 s.
constexpr int minimumFrames = 40;
constexpr int framesPerReadBlock = 512;
constexpr int maxMixedChannels = 16;
// Ordered from the lowest band to the highest. The weights add up to 1.
constexpr std::array<float, 4> bandWeights { 0.36f, 0.24f, 0.24f, 0.16f };

// Fills `dest` (numChannels pointers) with numSamples samples from sample position `start`.
using BlockReader = std::function<bool (float* const* dest, int numChannels, juce::int64 start, int numSamples)>;

// Step size of a one-pole low-pass: the fraction of the remaining distance to the input covered
// per sample. 150 Hz at 48 kHz gives 1 - exp(-0.0196), about 0.0194. For a positive cutoff and
// rate it stays between 0 and 1, so the filter cannot overshoot its input.
float onePoleCoefficient (double cutoffHz, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * cutoffHz / sampleRate));
}

// Falls give 0. The logarithm makes a rise count by ratio at higher levels, while changes close to
// silence stay small. With scale 120, going from 0.01 to 0.02 gives log(3.4) - log(2.2), about
// 0.44.
float positiveLogRise (float current, float previous, float scale)
{
    return std::max (0.0f, std::log1p (scale * current) - std::log1p (scale * previous));
}

// Three low-passes fed with the same sample. Their outputs are the state that carries over from
// one sample to the next, so samples must be pushed in order and without gaps.
struct BandFilters
{
    float a150, a600, a2500;
    float lp150 = 0.0f, lp600 = 0.0f, lp2500 = 0.0f;

    explicit BandFilters (double sampleRate)
        : a150 (onePoleCoefficient (150.0, sampleRate)),
          a600 (onePoleCoefficient (600.0, sampleRate)),
          a2500 (onePoleCoefficient (2500.0, sampleRate)) {}

    void push (float x)
    {
        lp150 += (x - lp150) * a150;
        lp600 += (x - lp600) * a600;
        lp2500 += (x - lp2500) * a2500;
    }
};

struct FrameSums
{
    double full = 0.0;
    std::array<double, 4> band {};
};

// Expects the envelope's own novelty curves to be sized to `frames` already; only the band curves
// are allocated here. Frame 0 has no predecessor, so the loop starts at 1 and leaves it at 0.
void computeNoveltyCurves (OnsetEnvelope& envelope, std::array<std::vector<float>, 4>& bands,
                           std::array<std::vector<float>, 4>& bandNovelty, int frames)
{
    for (auto& curve : bandNovelty)
        curve.assign (static_cast<size_t> (frames), 0.0f);

    for (int i = 1; i < frames; ++i)
    {
        const auto u = static_cast<size_t> (i);
        envelope.novelty[u] = positiveLogRise (envelope.rms[u], envelope.rms[u - 1], 120.0f);
        envelope.lowNovelty[u] = positiveLogRise (envelope.lowRms[u], envelope.lowRms[u - 1], 120.0f);

        for (size_t b = 0; b < 4; ++b)
            bandNovelty[b][u] = positiveLogRise (bands[b][u], bands[b][u - 1], 200.0f);
    }
}

// Divides each band's rises by their RMS over the whole analysed stretch before weighting, so a
// loud band does not drown a quiet one. A first band with RMS 0.02 gets a gain of 0.36 / 0.02 =
// 18.
std::vector<float> combineBands (const std::array<std::vector<float>, 4>& bandNovelty, int frames)
{
    std::vector<float> combined (static_cast<size_t> (frames), 0.0f);

    for (size_t b = 0; b < 4; ++b)
    {
        double sumSquares = 0.0;
        for (auto v : bandNovelty[b])
            sumSquares += static_cast<double> (v) * v;

        const auto bandRms = std::sqrt (sumSquares / frames);
        if (static_cast<float> (bandRms) <= 0.000001f)
            continue; // a band without any rise adds nothing

        const auto gain = static_cast<float> (bandWeights[b] / bandRms);
        for (size_t i = 0; i < combined.size(); ++i)
            combined[i] += gain * bandNovelty[b][i];
    }

    return combined;
}

// Keeps what stands out from the surroundings of each frame, then blurs it slightly. At 200 frames
// per second halfWidth is 30, a window of 61 frames or about 0.3 s.
void subtractLocalMeanAndSmooth (OnsetEnvelope& envelope, const std::vector<float>& combined)
{
    const auto frames = static_cast<int> (combined.size());
    const auto halfWidth = static_cast<int> (std::max<long long> (4, analysis_maths::nearest (envelope.frameRate * 0.15)));

    // prefix[i] is the sum of the first i values, so any window's sum is one subtraction, whatever
    // its width.
    std::vector<double> prefix (combined.size() + 1, 0.0);
    for (size_t i = 0; i < combined.size(); ++i)
        prefix[i + 1] = prefix[i] + combined[i];

    std::vector<float> tmp (combined.size(), 0.0f);
    for (int i = 0; i < frames; ++i)
    {
        const int lo = i > halfWidth ? i - halfWidth : 0;
        // `hi` is exclusive. Near the ends the window shrinks and the divisor with it: frame 0
        // with a half width of 30 averages frames 0 to 30, 31 values.
        const int hi = std::min (i + halfWidth + 1, frames);
        const auto mean = (prefix[static_cast<size_t> (hi)] - prefix[static_cast<size_t> (lo)]) / (hi - lo);
        tmp[static_cast<size_t> (i)] = static_cast<float> (std::max (0.0, combined[static_cast<size_t> (i)] - 0.9 * mean));
    }

    auto& out = envelope.onsetStrength;
    // The end frames lack a neighbour and are copied unsmoothed. The others read from `tmp`, not
    // `out`, so that smoothed values never feed into the next frame.
    out[0] = tmp[0];
    out[static_cast<size_t> (frames - 1)] = tmp[static_cast<size_t> (frames - 1)];
    for (size_t i = 1; i + 1 < tmp.size(); ++i)
        out[i] = 0.25f * tmp[i - 1] + 0.5f * tmp[i] + 0.25f * tmp[i + 1];
}

bool analyse (const BlockReader& readBlock, double sampleRate, juce::int64 length, int numChannels,
              OnsetEnvelope& envelope, double maxSeconds)
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (! (sampleRate > 1000.0) || ! std::isfinite (sampleRate) || length <= 0)
        return false;

    const int hop = onsetEnvelopeHop (sampleRate);
    envelope.frameRate = sampleRate / hop;

    // Compared in double first: a limit past the end (or an endless one) cannot be rounded to an integer.
    const auto limit = maxSeconds * sampleRate;
    // A limit that is zero, negative or NaN selects the whole length.
    const auto total = maxSeconds > 0.0 && limit < static_cast<double> (length) ? analysis_maths::nearest (limit) : length;
    // Integer division drops a tail shorter than one hop, so every frame is complete and can be
    // divided by the full hop.
    const auto frames64 = total / hop;
    if (frames64 < minimumFrames || frames64 > std::numeric_limits<int>::max())
        return false;

    const auto frames = static_cast<int> (frames64);
    const auto size = static_cast<size_t> (frames);
    for (auto* curve : { &envelope.rms, &envelope.lowRms, &envelope.novelty, &envelope.lowNovelty, &envelope.onsetStrength })
        curve->assign (size, 0.0f);

    std::array<std::vector<float>, 4> bands;
    for (auto& band : bands)
        band.assign (size, 0.0f);

    const int channels = std::max (1, numChannels);
    const int mixed = std::min (channels, maxMixedChannels);
    const float channelScale = 1.0f / static_cast<float> (channels); // unmixed channels still count
    // A whole number of hops, so no frame straddles two reads.
    const int blockSamples = hop * framesPerReadBlock;
    juce::AudioBuffer<float> block (channels, blockSamples);
    // Lives outside the read loop so the filter state runs on across blocks; a reset per block
    // would look like an onset at each border.
    BandFilters filters (sampleRate);

    int frame = 0;
    juce::int64 position = 0;
    while (frame < frames && position < total)
    {
        const auto toRead = static_cast<int> (std::min<juce::int64> (blockSamples, total - position));
        // Channels the callback leaves unwritten must count as silence, not repeat the previous
        // block.
        block.clear();
        if (! readBlock (block.getArrayOfWritePointers(), channels, position, toRead))
            return false;

        const int blockFrames = toRead / hop;
        for (int f = 0; f < blockFrames && frame < frames; ++f, ++frame)
        {
            FrameSums sums;
            for (int s = f * hop, end = s + hop; s < end; ++s)
            {
                float x = 0.0f;
                for (int c = 0; c < mixed; ++c)
                    x += block.getSample (c, s);
                x *= channelScale;
                if (! std::isfinite (x))
                    x = 0.0f; // one broken sample would otherwise stick in the filters for the rest of the file

                filters.push (x);
                // The upper bands are differences between neighbouring low-passes, and the top one
                // is what the highest low-pass leaves. Together with lp150 they add up to x again,
                // apart from rounding.
                const float b1 = filters.lp600 - filters.lp150;
                const float b2 = filters.lp2500 - filters.lp600;
                const float b3 = x - filters.lp2500;
                sums.full += static_cast<double> (x) * x;
                sums.band[0] += static_cast<double> (filters.lp150) * filters.lp150;
                sums.band[1] += static_cast<double> (b1) * b1;
                sums.band[2] += static_cast<double> (b2) * b2;
                sums.band[3] += static_cast<double> (b3) * b3;
            }

            const auto u = static_cast<size_t> (frame);
            envelope.rms[u] = static_cast<float> (std::sqrt (sums.full / hop));
            for (size_t b = 0; b < 4; ++b)
                bands[b][u] = static_cast<float> (std::sqrt (sums.band[b] / hop));
            envelope.lowRms[u] = bands[0][u];
        }

        position += toRead;
    }

    std::array<std::vector<float>, 4> bandNovelty;
    computeNoveltyCurves (envelope, bands, bandNovelty, frames);
    subtractLocalMeanAndSmooth (envelope, combineBands (bandNovelty, frames));
    return true;
}
} // namespace

// 48 kHz gives 240 samples. 8 kHz would give 40 and is raised to 64, which makes 125 frames per
// second instead of 200, so timing must use the envelope's frameRate.
int onsetEnvelopeHop (double sampleRate)
{
    return static_cast<int> (std::max<long long> (64, analysis_maths::nearest (sampleRate * 0.005)));
}

bool computeOnsetEnvelope (juce::AudioFormatReader& reader, OnsetEnvelope& envelope, double maxSeconds)
{
    const auto channels = static_cast<int> (reader.numChannels);
    const BlockReader readBlock = [&reader] (float* const* dest, int numChannels, juce::int64 start, int numSamples)
    {
        return reader.read (dest, numChannels, start, numSamples);
    };
    return analyse (readBlock, reader.sampleRate, reader.lengthInSamples, channels, envelope, maxSeconds);
}

bool computeOnsetEnvelope (juce::AudioFormatManager& formats, const juce::File& file,
                           OnsetEnvelope& envelope, double maxSeconds)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    // The format manager hands over ownership of the reader, which must outlive the analysis below
    // because the callback refers to it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    return computeOnsetEnvelope (*reader, envelope, maxSeconds);
}

bool computeOnsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate,
                           OnsetEnvelope& envelope, double maxSeconds)
{
    const BlockReader readBlock = [&audio] (float* const* dest, int numChannels, juce::int64 start, int numSamples)
    {
        // `start` fits an int because the analysis stays below the buffer's own sample count. A
        // buffer without channels copies nothing and leaves the cleared block silent.
        for (int c = 0; c < std::min (numChannels, audio.getNumChannels()); ++c)
            juce::FloatVectorOperations::copy (dest[c], audio.getReadPointer (c, static_cast<int> (start)), numSamples);
        return true;
    };
    return analyse (readBlock, sampleRate, audio.getNumSamples(), audio.getNumChannels(), envelope, maxSeconds);
}
