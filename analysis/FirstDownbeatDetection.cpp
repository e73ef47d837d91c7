#include "analysis/FirstDownbeatDetection.h"

#include "analysis/AnalysisMaths.h"
#include "analysis/TempoDetection.h"

#include <cmath>

namespace
{
using Status = FirstDownbeatResult::Status;

// Trailing mean of the RMS over up to `window` frames ending at each frame.
std::vector<float> trailingLoudness (const std::vector<float>& rms, int window)
{
    std::vector<float> loudness (rms.size(), 0.0f);
    double running = 0.0;
    for (size_t k = 0; k < rms.size(); ++k)
    {
        running += rms[k];
        if (k >= static_cast<size_t> (window))
            running -= rms[k - static_cast<size_t> (window)];
        const auto count = std::min<size_t> (static_cast<size_t> (window), k + 1);
        loudness[k] = static_cast<float> (running / static_cast<double> (count));
    }
    return loudness;
}
} // namespace

FirstDownbeatResult detectFirstDownbeat (const OnsetEnvelope& envelope, double bpm)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return { Status::invalidTempo, 0.0 };

    const auto n = envelope.numFrames();
    if (n < 3 || envelope.rms.size() != static_cast<size_t> (n) || envelope.frameRate <= 0.0)
        return { Status::silent, 0.0 };

    const auto beat = 60.0 / analysis_maths::clampValue (bpm, 20.0, 300.0) * envelope.frameRate;
    const auto window = static_cast<int> (std::max<long long> (4, analysis_maths::nearest (4.0 * beat)));

    std::vector<float> g (static_cast<size_t> (n));
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = 0.68f * envelope.lowNovelty[i] + 0.32f * envelope.novelty[i];

    const auto r = trailingLoudness (envelope.rms, window);
    const auto p90 = analysis_maths::percentile (r, 90);
    const auto p95 = analysis_maths::percentile (g, 95);
    if (p95 <= 0.000001f || p90 <= 0.000001f)
        return { Status::silent, 0.0 };

    int entry = 0;
    while (entry < n && r[static_cast<size_t> (entry)] < 0.35f * p90)
        ++entry;

    const auto wholeBeat = static_cast<int> (beat);
    const auto start = entry > wholeBeat ? entry - wholeBeat : 0;
    const auto halfBeat = static_cast<int> (beat * 0.5);

    for (int m = std::max (1, start); m + 1 < n; ++m)
    {
        const auto u = static_cast<size_t> (m);
        const bool strongPeak = g[u] >= 0.55f * p95 && g[u] >= g[u - 1] && g[u] >= g[u + 1];
        const bool sustained = r[static_cast<size_t> (std::min (m + halfBeat, n - 1))] >= 0.28f * p90;
        if (strongPeak && sustained)
            return { Status::found, m / envelope.frameRate };
    }

    return { Status::entryPointOnly, start / envelope.frameRate };
}

FirstDownbeatResult detectFirstDownbeatOfFile (juce::AudioFormatManager& formats, const juce::File& file, double bpm)
{
    OnsetEnvelope envelope;
    if (! computeOnsetEnvelope (formats, file, envelope, tempoAnalysisSeconds))
        return { Status::analysisFailed, 0.0 };
    return detectFirstDownbeat (envelope, bpm);
}
