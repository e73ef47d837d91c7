#include "analysis/FirstDownbeatDetection.h"

#include "analysis/AnalysisMaths.h"
#include "analysis/TempoDetection.h"

#include <algorithm>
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

// Bass-weighted level per frame, the same weighting as the onset curve the search walks.
std::vector<float> accentLevel (const OnsetEnvelope& envelope)
{
    std::vector<float> level (envelope.rms.size());
    for (size_t i = 0; i < level.size(); ++i)
        level[i] = 0.68f * envelope.lowRms[i] + 0.32f * envelope.rms[i];
    return level;
}

int firstFrameAtOrAbove (const std::vector<float>& curve, float threshold)
{
    const auto found = std::find_if (curve.begin(), curve.end(), [threshold] (float v) { return v >= threshold; });
    return static_cast<int> (found - curve.begin());
}

float meanOver (const std::vector<float>& curve, int from, int to)
{
    const auto last = std::min (to, static_cast<int> (curve.size()));
    if (from >= last)
        return 0.0f;
    double sum = 0.0;
    for (int i = from; i < last; ++i)
        sum += curve[static_cast<size_t> (i)];
    return static_cast<float> (sum / (last - from));
}

float peakOver (const std::vector<float>& curve, int from, int to)
{
    const auto last = std::min (to, static_cast<int> (curve.size()));
    return from < last ? *std::max_element (curve.begin() + from, curve.begin() + last) : 0.0f;
}

// Phase in frames (0 <= phase < beat) of the beat grid that the onset curve follows most strongly
// over the first bars from `from`: the mean of the curve's peaks (within two frames) on a grid of
// spacing `beat`, at the best of about one phase per frame.
double beatGridPhase (const std::vector<float>& curve, double beat, int from, int bars)
{
    const auto n = static_cast<int> (curve.size());
    const auto end = std::min (static_cast<double> (n - 2), from + bars * 4.0 * beat);
    const auto phases = std::max (1, static_cast<int> (std::ceil (beat)));
    double best = -1.0, bestPhase = 0.0;
    for (int p = 0; p < phases; ++p)
    {
        double sum = 0.0;
        for (double t = from + p; t < end; t += beat)
        {
            const auto k = static_cast<int> (analysis_maths::nearest (t));
            sum += peakOver (curve, std::max (0, k - 2), k + 3);
        }
        if (sum > best)
        {
            best = sum;
            bestPhase = std::fmod (from + p, beat);
        }
    }
    return bestPhase;
}

// Log energies of the low band and of the whole signal over each eighth of the beat from frame m:
// the beat's sound, rhythm and balance, compared with the same beat of later bars.
std::vector<float> beatProfile (const OnsetEnvelope& envelope, int m, double beat)
{
    const auto n = static_cast<int> (envelope.rms.size());
    std::vector<float> profile;
    for (int part = 0; part < 8; ++part)
    {
        const auto from = m + static_cast<int> (part * beat / 8.0);
        const auto to = std::min (n, std::max (from + 1, m + static_cast<int> ((part + 1) * beat / 8.0)));
        double low = 0.0, all = 0.0;
        for (int k = from; k < to; ++k)
        {
            low += static_cast<double> (envelope.lowRms[static_cast<size_t> (k)]) * envelope.lowRms[static_cast<size_t> (k)];
            all += static_cast<double> (envelope.rms[static_cast<size_t> (k)]) * envelope.rms[static_cast<size_t> (k)];
        }
        const auto frames = static_cast<double> (std::max (1, to - from));
        profile.push_back (static_cast<float> (std::log (1e-7 + low / frames)));
        profile.push_back (static_cast<float> (std::log (1e-7 + all / frames)));
    }
    return profile;
}

float profileDistance (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs (a[i] - b[i]);
    return a.empty() ? 0.0f : static_cast<float> (sum / static_cast<double> (a.size()));
}

bool hasConsistentCurves (const OnsetEnvelope& envelope)
{
    const auto n = envelope.onsetStrength.size();
    return envelope.rms.size() == n && envelope.lowRms.size() == n && envelope.novelty.size() == n
        && envelope.lowNovelty.size() == n;
}
} // namespace

FirstDownbeatResult detectFirstDownbeat (const OnsetEnvelope& envelope, double bpm)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return { Status::invalidTempo, 0.0 };

    const auto n = envelope.numFrames();
    if (n < 3 || ! hasConsistentCurves (envelope) || envelope.frameRate <= 0.0)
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

    // The trailing mean still counts a long lead-in's silence, so it crosses its threshold well
    // after the music starts; the search therefore also starts no later than the first strong onset.
    const auto entry = firstFrameAtOrAbove (r, 0.35f * p90);
    const auto wholeBeat = static_cast<int> (beat);
    const auto entryStart = entry > wholeBeat ? entry - wholeBeat : 0;
    const auto start = std::min (entryStart, firstFrameAtOrAbove (g, 0.55f * p95));

    // A pickup note after silence rises as steeply as a downbeat, so the onset curve alone cannot
    // tell them apart; its level can: a downbeat is among the loudest hits of the bar it opens
    // (looked at up to half a beat before the next bar line).
    const auto level = accentLevel (envelope);
    const auto attack = static_cast<int> (std::max<long long> (2, analysis_maths::nearest (0.015 * envelope.frameRate)));
    const auto restOfBar = static_cast<int> (beat * 3.5);

    // Loud over the beat it opens: a trailing mean would still hold a lead-in's silence, and a
    // longer look ahead would let a quiet bar borrow the loudness of the next one.
    const auto opensLoudAccentedBeat = [&] (int m)
    {
        const bool sustained = meanOver (envelope.rms, m, m + std::max (1, wholeBeat)) >= 0.28f * p90;
        const bool accented = peakOver (level, m, m + attack)
                              >= 0.7f * peakOver (level, m, m + restOfBar + attack);
        return sustained && accented;
    };

    // A groove whose loudest hit comes later in the bar (a one-drop's kick on three) fails that test
    // on its downbeat, yet the loop is already playing there: the beat comes back twelve and
    // twenty-four beats later (three and six bars of four, four and eight of three), within the
    // variation those two later beats show between themselves. A pickup or a fill does not come back.
    const auto sustainedBeat = [&] (int m) { return meanOver (envelope.rms, m, m + std::max (1, wholeBeat)) >= 0.28f * p90; };
    const auto twelveBeats = static_cast<int> (12.0 * beat);
    const auto beatLength = static_cast<int> (std::ceil (beat));
    const auto loopAlreadyPlays = [&] (int m)
    {
        if (m + twelveBeats + beatLength > n)
            return false;
        const auto here = beatProfile (envelope, m, beat);
        const auto later = beatProfile (envelope, m + twelveBeats, beat);
        if (m + 2 * twelveBeats + beatLength > n)
            return profileDistance (here, later) <= 0.35f;
        const auto later2 = beatProfile (envelope, m + 2 * twelveBeats, beat);
        return std::max (profileDistance (here, later), profileDistance (here, later2)) <= 0.15f + profileDistance (later, later2);
    };
    const auto opensTheLoop = [&] (int m) { return opensLoudAccentedBeat (m) || (sustainedBeat (m) && loopAlreadyPlays (m)); };

    // A loop cut on its first beat shows no rise inside the file: its onset is the rise from the
    // silence before the first sample. Without this its decay's ripples would be taken for the beat.
    if (start == 0)
    {
        const auto riseFromSilence = 0.68f * std::log1p (120.0f * envelope.lowRms[0]) + 0.32f * std::log1p (120.0f * envelope.rms[0]);
        if (riseFromSilence >= 0.55f * p95 && riseFromSilence >= g[1] && opensTheLoop (0))
            return { Status::found, 0.0 };
    }

    const auto qualifies = [&] (int m)
    {
        const auto u = static_cast<size_t> (m);
        const bool strongPeak = g[u] >= 0.55f * p95 && g[u] >= g[u - 1] && g[u] >= g[u + 1];
        return strongPeak && opensTheLoop (m);
    };

    // A fill's notes and a pickup that starts on an off-beat fall between the beats the rest of the
    // loop keeps: candidates are first looked for on the loop's beat grid (its phase taken from the
    // first bars), and anywhere only when none is on it.
    const auto phase = beatGridPhase (envelope.onsetStrength, beat, std::max (1, start), 8);
    const auto tolerance = 0.12 * beat;
    const auto onGrid = [&] (int m)
    {
        const auto offset = std::fmod (std::abs (m - phase), beat);
        return std::min (offset, beat - offset) <= tolerance;
    };

    // Syncopated grooves (funk, bossa) can pull the grid's phase half a beat or a sixteenth off the
    // beats: a peak that is among the loudest hits of its bar and also comes back in the later bars
    // counts as on the grid where it stands.
    const auto onGridOrPlainlyOpensTheLoop = [&] (int m)
    {
        return onGrid (m) || (opensLoudAccentedBeat (m) && loopAlreadyPlays (m));
    };

    // The last notes of a fill land just before bar one and are loud too, but the downbeat's hit,
    // with the kick and the bass under it, is clearly stronger in the bass-weighted curve: a peak
    // more than 1.3 times as strong that qualifies less than a beat later takes the place of the
    // one found (and is looked past in turn).
    const auto lookAhead = static_cast<int> (0.9 * beat);
    for (const bool gridOnly : { true, false })
        for (int m = std::max (1, start); m + 1 < n && (! gridOnly || m < start + 8.0 * beat); ++m)
        {
            if (! qualifies (m) || (gridOnly && ! onGridOrPlainlyOpensTheLoop (m)))
                continue;
            for (int next = m + 1; next + 1 < n && next <= m + lookAhead; ++next)
                if (g[static_cast<size_t> (next)] > 1.3f * g[static_cast<size_t> (m)] && qualifies (next)
                    && (! gridOnly || onGrid (next)))
                    m = next;
            return { Status::found, m / envelope.frameRate };
        }

    return { Status::entryPointOnly, entryStart / envelope.frameRate };
}

FirstDownbeatResult detectFirstDownbeatOfFile (juce::AudioFormatManager& formats, const juce::File& file, double bpm)
{
    OnsetEnvelope envelope;
    if (! computeOnsetEnvelope (formats, file, envelope, tempoAnalysisSeconds))
        return { Status::analysisFailed, 0.0 };
    return detectFirstDownbeat (envelope, bpm);
}
