#include "analysis/AudioToMidiConverter.h"

#include "analysis/AnalysisMaths.h"

#include <array>
#include <cmath>

namespace tolvan
{
namespace
{
constexpr std::array<int, 3> bandNotes { 36, 38, 42 }; // kick, snare, closed hat

float onePoleCoefficient (double cutoffHz, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * cutoffHz / sampleRate));
}

// Sparse hits (a hat on every eighth at a slow tempo) give novelty in fewer than 5 % of the frames,
// so the 95th percentile of all frames is zero and the band would yield nothing: the threshold's base
// is at least this share of the 95th percentile of the band's novelty peaks.
constexpr float sparsePeakShare = 0.2f;
// The one-pole bands overlap widely (a snare's body reaches the kick band, a hat's wash the snare
// band); a hit whose level in the band stays below this share of the band's loud level (97th
// percentile) is another drum's leak, not a hit of this one.
constexpr float leakLevelShare = 0.15f;

// The values of the curve's local maxima above zero.
std::vector<float> localPeaks (const std::vector<float>& curve)
{
    std::vector<float> peaks;
    for (size_t i = 1; i + 1 < curve.size(); ++i)
        if (curve[i] > 0.0f && curve[i] >= curve[i - 1] && curve[i] >= curve[i + 1])
            peaks.push_back (curve[i]);
    return peaks;
}

// The band's loudest level in the few frames from an onset on, where its hit peaks.
float levelAfter (const std::vector<float>& envelope, int frame)
{
    float level = 0.0f;
    for (size_t i = static_cast<size_t> (frame); i < envelope.size() && i < static_cast<size_t> (frame) + 6; ++i)
        level = std::max (level, envelope[i]);
    return level;
}

struct BandCurves
{
    std::array<std::vector<float>, 3> envelope;
    std::array<std::vector<float>, 3> novelty;
};

// Per 5 ms frame: the RMS of the three bands split by two one-pole low-passes (150 Hz, 2500 Hz)
// and the positive rise of its log level.
BandCurves bandCurves (const std::vector<float>& mono, double sampleRate, int hop, int frames)
{
    BandCurves curves;
    for (size_t b = 0; b < 3; ++b)
    {
        curves.envelope[b].assign (static_cast<size_t> (frames), 0.0f);
        curves.novelty[b].assign (static_cast<size_t> (frames), 0.0f);
    }

    const auto a150 = onePoleCoefficient (150.0, sampleRate);
    const auto a2500 = onePoleCoefficient (2500.0, sampleRate);
    float low = 0.0f, mid = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        std::array<double, 3> sums {};
        for (int s = i * hop; s < (i + 1) * hop; ++s)
        {
            const auto x = mono[static_cast<size_t> (s)];
            low += (x - low) * a150;
            mid += (x - mid) * a2500;
            const std::array<float, 3> band { low, mid - low, x - mid };
            for (size_t b = 0; b < 3; ++b)
                sums[b] += static_cast<double> (band[b]) * band[b];
        }

        const auto u = static_cast<size_t> (i);
        for (size_t b = 0; b < 3; ++b)
        {
            curves.envelope[b][u] = static_cast<float> (std::sqrt (sums[b] / hop));
            if (i > 0)
                curves.novelty[b][u] = std::max (0.0f, std::log1p (180.0f * curves.envelope[b][u])
                                                     - std::log1p (180.0f * curves.envelope[b][u - 1]));
        }
    }
    return curves;
}
} // namespace

AudioToMidiConverter::Result AudioToMidiConverter::transcribeDrums (const std::vector<float>& mono, double sampleRate,
                                                                    const Options& options)
{
    Result result;
    result.ok = true;

    const auto hop = std::max (64, static_cast<int> (analysis_maths::nearest (sampleRate * 0.005)));
    const auto frames = static_cast<int> (mono.size()) / hop;
    if (frames < 8)
        return result;

    const auto sPrime = analysis_maths::clampValue (options.sensitivity, 0.1, 1.0) - 0.1;
    const auto frameSeconds = hop / sampleRate;
    const auto bps = analysis_maths::clampValue (options.bpm, 20.0, 300.0) / 60.0;
    const auto minGap = std::max (6, static_cast<int> (analysis_maths::nearest ((0.14 - sPrime * 0.085 / 0.9) / frameSeconds)));
    const auto k = static_cast<float> (1.05 - 0.77 * sPrime / 0.9);

    const auto curves = bandCurves (mono, sampleRate, hop, frames);

    for (size_t b = 0; b < 3; ++b)
    {
        const auto& novelty = curves.novelty[b];
        const auto& envelope = curves.envelope[b];
        const auto p95 = std::max (analysis_maths::percentile (novelty, 95), sparsePeakShare * analysis_maths::percentile (localPeaks (novelty), 95));
        if (p95 <= 0.00001f)
            continue;

        const auto ref = std::max (analysis_maths::percentile (envelope, 85), 0.01f);
        const auto loudEnough = leakLevelShare * analysis_maths::percentile (envelope, 97);
        const auto thr = k * p95;
        int last = -minGap;
        for (int j = 1; j + 1 < frames; ++j)
        {
            const auto u = static_cast<size_t> (j);
            if (novelty[u] >= thr && novelty[u] >= novelty[u - 1] && novelty[u] >= novelty[u + 1] && j - last >= minGap
                && levelAfter (envelope, j) >= loudEnough)
            {
                result.notes.push_back ({ j * frameSeconds * bps, 0.25, bandNotes[b], velocityForLevel (envelope[u], ref) });
                last = j;
            }
        }
    }
    return result;
}
} // namespace tolvan
