#include "analysis/TempoDetection.h"

#include "analysis/AnalysisMaths.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using analysis_maths::nearest;

class TempoScorer
{
public:
    TempoScorer (const std::vector<float>& onset, double frameRate, int minLagFrames, int maxLagFrames)
        : o (onset), n (static_cast<int> (onset.size())), rate (frameRate), minLag (minLagFrames), maxLag (maxLagFrames),
          ac (static_cast<size_t> (maxLagFrames) + 1, 0.0)
    {
        for (int lag = 1; lag <= maxLag; ++lag)
        {
            double sum = 0.0;
            for (int i = 0; i + lag < n; ++i)
                sum += static_cast<double> (o[static_cast<size_t> (i)]) * o[static_cast<size_t> (i + lag)];
            ac[static_cast<size_t> (lag)] = sum / (n - lag);
        }
    }

    double lagFor (double bpm) const { return rate * 60.0 / bpm; }

    double harmonic (double lag) const
    {
        auto score = 0.8 * interpolated (2.0 * lag) + interpolated (lag) + 0.45 * interpolated (3.0 * lag)
                   + 0.7 * interpolated (4.0 * lag);
        if (lag / 2.0 >= minLag)
            score += 0.25 * interpolated (lag / 2.0);
        return score;
    }

    // How strongly onsets line up on a grid of spacing `lag`, at the best of up to 64 phases.
    double comb (double lag) const
    {
        if (lag < 4.0 || 2.0 * lag >= n)
            return 0.0;

        const auto phases = static_cast<int> (analysis_maths::clampValue (static_cast<double> (nearest (lag)), 16.0, 64.0));
        double best = 0.0;
        bool any = false;
        for (int p = 0; p < phases; ++p)
        {
            double sum = 0.0;
            int count = 0;
            for (double g = lag * p / phases; g < n - 2; g += lag)
            {
                const auto k = static_cast<int> (nearest (g));
                float v = o[static_cast<size_t> (k)];
                if (k >= 1)
                    v = std::max (v, o[static_cast<size_t> (k - 1)]);
                if (k + 1 < n)
                    v = std::max (v, o[static_cast<size_t> (k + 1)]);
                sum += v;
                ++count;
            }
            if (count == 0)
                continue;
            const auto mean = sum / count;
            if (! any || mean > best)
                best = mean;
            any = true;
        }
        return any ? best : 0.0;
    }

private:
    double interpolated (double x) const
    {
        if (x < 1.0 || x > maxLag - 1)
            return 0.0;
        const auto i = static_cast<size_t> (std::floor (x));
        const auto frac = x - static_cast<double> (i);
        return ac[i] + (ac[i + 1] - ac[i]) * frac;
    }

    const std::vector<float>& o;
    int n;
    double rate;
    int minLag, maxLag;
    std::vector<double> ac;
};

// Mean over a grid of spacing `lag` from `start` of the curve's peak within two frames of each point.
double gridPeakMean (const std::vector<float>& curve, double lag, double start)
{
    const auto n = static_cast<int> (curve.size());
    double sum = 0.0;
    int count = 0;
    for (double g = start; g < n - 2; g += lag)
    {
        const auto k = static_cast<int> (nearest (g));
        float peak = 0.0f;
        for (int i = std::max (0, k - 2); i <= std::min (n - 1, k + 2); ++i)
            peak = std::max (peak, curve[static_cast<size_t> (i)]);
        sum += peak;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

// The comb and the lag scores favour sparser grids, so a fast loop can win at half its tempo with
// its backbeat on the slow grid's off-beats. Kicks and snares reach below 150 Hz where hats barely
// do: when the low-band onsets halfway between the slow grid's beats are nearly as strong as those
// on them, and clearly above the curve's level at an arbitrary phase, the off-beats are beats too.
// A bass line on eighths puts low onsets on the off-beats as well, so above 180 BPM (where a
// groove of 90 to 100 with a busy bass would land) only an even pulse, off-beats about as strong
// as the beats, is read at double time.
bool offBeatsCarryBeats (const std::vector<float>& lowNovelty, double lag, double doubledBpm)
{
    if (lag < 4.0 || 2.0 * lag >= static_cast<double> (lowNovelty.size()) || doubledBpm > 200.0)
        return false;

    const auto phases = static_cast<int> (std::ceil (lag));
    double onBeats = 0.0, anyPhase = 0.0, beatPhase = 0.0;
    for (int p = 0; p < phases; ++p)
    {
        const auto mean = gridPeakMean (lowNovelty, lag, p);
        anyPhase += mean / phases;
        if (mean > onBeats)
        {
            onBeats = mean;
            beatPhase = p;
        }
    }
    if (onBeats <= 0.0)
        return false;

    const auto offPhase = beatPhase + lag / 2.0 < lag ? beatPhase + lag / 2.0 : beatPhase - lag / 2.0;
    const auto offBeats = gridPeakMean (lowNovelty, lag, offPhase);
    const auto nearlyAsStrong = doubledBpm <= 180.0 ? 0.4 : 0.95;
    return offBeats >= nearlyAsStrong * onBeats && offBeats >= 1.6 * anyPhase;
}

// Rises of the level above 150 Hz (the whole signal's energy less the low band's), each level taken
// over four frames so a low note's cycle does not ripple through it.
std::vector<float> upperBandRises (const OnsetEnvelope& envelope)
{
    const auto n = envelope.rms.size();
    constexpr size_t span = 4;
    std::vector<double> sums (n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + std::max (0.0, static_cast<double> (envelope.rms[i]) * envelope.rms[i]
                                                   - static_cast<double> (envelope.lowRms[i]) * envelope.lowRms[i]);
    std::vector<float> level (n, 0.0f), rises (n, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const auto from = i + 1 >= span ? i + 1 - span : 0;
        level[i] = static_cast<float> (std::log (1e-7 + (sums[i + 1] - sums[from]) / static_cast<double> (i + 1 - from)));
    }
    for (size_t i = span; i < n; ++i)
        rises[i] = std::max (0.0f, level[i] - level[i - span]);
    return rises;
}

// A half-time groove (a trap beat) reads at half its tempo: kick and snare half a bar apart, the hats the
// only sign of the faster pulse. When the upper band rises on nearly every eighth of the slow
// reading's beat (at least seven of eight places, each clearly above the level between them), the
// hats run in sixteenths of the doubled tempo. Only slow readings (90 BPM or less) are looked at:
// sixteenth hats under a slow backbeat fill every other place and keep their tempo.
bool hatsRunInSixteenthsOfDoubleTime (const OnsetEnvelope& envelope, double lag)
{
    if (envelope.rms.size() != envelope.lowRms.size() || lag < 16.0 || 2.0 * lag >= static_cast<double> (envelope.rms.size()))
        return false;
    const auto rises = upperBandRises (envelope);
    const auto step = lag / 8.0;
    double best = -1.0, bestPhase = 0.0;
    for (int p = 0; p < static_cast<int> (std::ceil (step)); ++p)
    {
        const auto mean = gridPeakMean (rises, step, p);
        if (mean > best)
        {
            best = mean;
            bestPhase = p;
        }
    }
    const auto between = gridPeakMean (rises, step, bestPhase + step / 2.0);
    std::vector<double> places;
    for (int j = 0; j < 8; ++j)
        places.push_back (gridPeakMean (rises, lag, bestPhase + j * step));
    std::sort (places.begin(), places.end());
    return between > 0.0 && places[1] >= 1.6 * between;
}

double tempoPrior (double bpm)
{
    const auto octaves = std::log2 (bpm / 115.0);
    return std::exp (-0.5 * octaves * octaves / 0.4624);
}

double coarseTempo (const TempoScorer& scorer)
{
    double best = 120.0, bestScore = -1.0;
    for (int step = 0; step <= 560; ++step) // 60 .. 200 BPM in quarter steps
    {
        const auto bpm = 60.0 + 0.25 * step;
        const auto score = scorer.harmonic (scorer.lagFor (bpm)) * (0.65 + 0.35 * tempoPrior (bpm));
        if (score > bestScore)
        {
            best = bpm;
            bestScore = score;
        }
    }
    return best;
}

struct Refined
{
    double bpm;
    double score;
};

Refined refine (const TempoScorer& scorer, double candidate)
{
    const auto start = std::max (candidate - 2.0, 58.0);
    const auto end = std::min (candidate + 2.0, 202.0);
    Refined best { start, -1.0 };
    bool any = false;
    for (int step = 0;; ++step)
    {
        const auto bpm = start + 0.05 * step;
        if (bpm > end + 1e-9)
            break;
        const auto lag = scorer.lagFor (bpm);
        const auto s2 = scorer.comb (lag) + 1.2 * scorer.harmonic (lag);
        if (! any || s2 > best.score)
            best = { bpm, s2 };
        any = true;
    }
    return { best.bpm, best.score * (0.62 + 0.38 * tempoPrior (best.bpm)) };
}
} // namespace

double detectTempo (const OnsetEnvelope& envelope)
{
    const auto& o = envelope.onsetStrength;
    const auto n = static_cast<int> (o.size());
    const auto rate = envelope.frameRate;
    if (n < 80 || rate <= 0.0)
        return 0.0;

    const auto minLag = std::max (8, static_cast<int> (std::floor (rate * 60.0 / 210.0)));
    const auto maxLag = std::min (4 * static_cast<int> (std::ceil (rate * 60.0 / 55.0)) + 4, n / 2 - 1);
    if (maxLag <= minLag + 4)
        return 0.0;

    double energy = 0.0;
    for (auto v : o)
        energy += static_cast<double> (v) * v;
    if (energy <= 1e-12)
        return 0.0;

    const TempoScorer scorer (o, rate, minLag, maxLag);
    const auto best = coarseTempo (scorer);

    std::vector<double> candidates { best };
    if (best / 2.0 >= 60.0) candidates.push_back (best / 2.0);
    if (best * 2.0 <= 200.0) candidates.push_back (best * 2.0);
    if (best * 2.0 / 3.0 >= 60.0) candidates.push_back (best * 2.0 / 3.0);
    if (best * 1.5 <= 200.0) candidates.push_back (best * 1.5);

    Refined winner { 0.0, 0.0 };
    bool any = false;
    for (auto candidate : candidates)
    {
        const auto refined = refine (scorer, candidate);
        if (! any || refined.score > winner.score)
            winner = refined;
        any = true;
    }
    if (envelope.lowNovelty.size() == o.size() && offBeatsCarryBeats (envelope.lowNovelty, scorer.lagFor (winner.bpm), winner.bpm * 2.0))
        return refine (scorer, winner.bpm * 2.0).bpm;
    if (winner.bpm <= 90.0 && hatsRunInSixteenthsOfDoubleTime (envelope, scorer.lagFor (winner.bpm)))
        return refine (scorer, winner.bpm * 2.0).bpm;
    return winner.bpm;
}

double snapDetectedTempo (double bpm)
{
    const auto whole = static_cast<double> (nearest (bpm));
    if (std::abs (bpm - whole) <= 0.08)
        return whole;
    return static_cast<double> (nearest (bpm * 100.0)) / 100.0;
}

TempoDetectionResult detectTempoOfFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    OnsetEnvelope envelope;
    if (! computeOnsetEnvelope (formats, file, envelope, tempoAnalysisSeconds))
        return { TempoDetectionResult::Status::analysisFailed, 0.0 };

    const auto bpm = detectTempo (envelope);
    if (bpm <= 0.0)
        return { TempoDetectionResult::Status::notDetected, 0.0 };

    return { TempoDetectionResult::Status::detected, snapDetectedTempo (bpm) };
}
