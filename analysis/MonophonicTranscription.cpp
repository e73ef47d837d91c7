#include "analysis/AudioToMidiConverter.h"

#include "analysis/AnalysisMaths.h"
#include "analysis/DifferenceFunction.h"

#include <algorithm>
#include <cmath>

namespace tolvan
{
namespace
{
struct PitchTrackerSettings
{
    int frameLength;
    int hop;
    double maxHz;
    double minHz;
    int minNote;
    int maxNote;
};

PitchTrackerSettings settingsFor (bool bassline)
{
    if (bassline)
        return { 4096, 512, 350.0, 28.0, 24, 64 };
    return { 2048, 256, 1800.0, 55.0, 33, 96 };
}

// How far the frame's log level rises above the loudest of the previous few frames. A frame that
// holds a fractional number of periods of a low note ripples in level from frame to frame; against
// the previous frame alone those ripples read as new attacks and chop a held note into a stutter,
// while a real attack still rises above everything just before it.
constexpr int attackLookbackFrames = 4;
// A new attack on the sounding pitch must lift the level by about a fifth over those frames: the
// swell of a slow (bowed, sung) attack and a tremolo rise by less and would otherwise split a held
// note into several.
constexpr float minimumAttackRise = 0.2f;

// How far before its first pitched frame a note's attack is looked for, how far after, and how close
// after the previous note's start it may lie.
constexpr double attackSearchSeconds = 0.25;
constexpr double attackLeadSeconds = 0.03;
constexpr double minimumAttackGapSeconds = 0.06;

float attackNovelty (const std::vector<float>& logLevel, int frame)
{
    if (frame == 0)
        return 0.0f;
    float before = 0.0f;
    for (int j = std::max (0, frame - attackLookbackFrames); j < frame; ++j)
        before = std::max (before, logLevel[static_cast<size_t> (j)]);
    return std::max (0.0f, logLevel[static_cast<size_t> (frame)] - before);
}

float frameRms (const float* frame, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += static_cast<double> (frame[i]) * frame[i];
    return static_cast<float> (std::sqrt (sum / length));
}

// The frame's pitch as an unrounded MIDI number, or -1: the first dip of the cumulative-mean
// normalised difference below the threshold, followed down to its local minimum and refined by a
// parabola through its neighbours.
double framePitch (const std::vector<float>& d, std::vector<float>& c, int tauMin, int tauMax, float threshold,
                   double sampleRate, const PitchTrackerSettings& settings)
{
    double running = 0.0;
    c[0] = 1.0f;
    for (int k = 1; k <= tauMax; ++k)
    {
        running += d[static_cast<size_t> (k)];
        c[static_cast<size_t> (k)] = running > 1e-12 ? static_cast<float> (k * d[static_cast<size_t> (k)] / running) : 1.0f;
    }

    int k = -1;
    for (int lag = tauMin; lag < tauMax; ++lag)
        if (c[static_cast<size_t> (lag)] < threshold)
        {
            k = lag;
            break;
        }
    if (k < 0)
        return -1.0;

    while (k + 1 < tauMax && c[static_cast<size_t> (k)] > c[static_cast<size_t> (k) + 1])
        ++k;

    auto refined = static_cast<double> (k);
    if (k > 1)
    {
        const double before = c[static_cast<size_t> (k) - 1], at = c[static_cast<size_t> (k)], after = c[static_cast<size_t> (k) + 1];
        const auto den = 2.0 * (before - 2.0 * at + after);
        if (std::abs (den) > 1e-9)
            refined = k + analysis_maths::clampValue ((before - after) / den, -0.5, 0.5);
    }

    const auto pitch = AudioToMidiConverter::frequencyToMidi (sampleRate / std::max (refined, 1.0));
    if (pitch < settings.minNote - 0.5 || pitch > settings.maxNote + 0.5)
        return -1.0;
    return pitch;
}

// The level's rise on a fine grid (a window of about 23 ms every 6 ms), against the loudest of the
// few windows before. The pitch frames are long (up to 93 ms) and a plucked or slapped note often
// holds no steady pitch for its first tenth of a second or more, so the first frame with a pitch can
// lie well after the attack; this grid places the attack itself. Melodies keep their frame timing:
// their short frames already start near the attack, and a bowed or sung swell has no clear one.
class FineAttacks
{
public:
    FineAttacks (const std::vector<float>& mono, double sampleRate)
        : window (std::max (64, static_cast<int> (analysis_maths::nearest (0.023 * sampleRate)))),
          hop (std::max (16, window / 4)), rate (sampleRate)
    {
        const auto n = static_cast<int> (mono.size());
        const auto count = n >= window ? (n - window) / hop + 1 : 0;
        std::vector<float> level (static_cast<size_t> (count));
        rise.assign (static_cast<size_t> (count), 0.0f);
        for (int j = 0; j < count; ++j)
        {
            level[static_cast<size_t> (j)] = std::log1p (120.0f * frameRms (mono.data() + static_cast<size_t> (j) * static_cast<size_t> (hop), window));
            rise[static_cast<size_t> (j)] = attackNovelty (level, j);
        }
    }

    // The time in seconds of the strongest attack between the two times, or -1 when none rises enough.
    double strongestBetween (double fromSeconds, double toSeconds) const
    {
        const auto first = std::max (1, static_cast<int> (std::ceil ((fromSeconds - centre()) * rate / hop)));
        const auto last = std::min (static_cast<int> (rise.size()) - 1, static_cast<int> (std::floor ((toSeconds - centre()) * rate / hop)));
        int best = -1;
        for (int j = first; j <= last; ++j)
            if (rise[static_cast<size_t> (j)] >= minimumAttackRise && (best < 0 || rise[static_cast<size_t> (j)] > rise[static_cast<size_t> (best)]))
                best = j;
        return best < 0 ? -1.0 : best * hop / rate + centre();
    }

private:
    // A window's rise is strongest when the attack reaches about its middle.
    double centre() const { return 0.5 * window / rate; }

    int window, hop;
    double rate;
    std::vector<float> rise;
};

int roundedNote (double pitch, const PitchTrackerSettings& settings)
{
    return std::clamp (static_cast<int> (analysis_maths::nearest (pitch)), settings.minNote, settings.maxNote);
}

// Three-frame median of the frame pitches; a frame without pitch stays without one.
std::vector<int> smoothedNotes (const std::vector<double>& pitch, const PitchTrackerSettings& settings)
{
    const auto frames = static_cast<int> (pitch.size());
    std::vector<int> notes (pitch.size(), -1);
    for (int i = 0; i < frames; ++i)
    {
        double values[3];
        int count = 0;
        for (int j = i - 1; j <= i + 1; ++j)
            if (j >= 0 && j < frames && pitch[static_cast<size_t> (j)] > 0.0)
                values[count++] = pitch[static_cast<size_t> (j)];

        if (count == 3)
        {
            std::sort (values, values + 3);
            notes[static_cast<size_t> (i)] = roundedNote (values[1], settings);
        }
        else if (pitch[static_cast<size_t> (i)] > 0.0)
        {
            notes[static_cast<size_t> (i)] = roundedNote (pitch[static_cast<size_t> (i)], settings);
        }
    }
    return notes;
}
} // namespace

AudioToMidiConverter::Result AudioToMidiConverter::transcribeMonophonic (const std::vector<float>& mono, double sampleRate,
                                                                         const Options& options, bool bassline)
{
    Result result;
    result.ok = true;

    const auto settings = settingsFor (bassline);
    const auto wn = settings.frameLength;
    const auto half = wn / 2;
    const auto n = static_cast<int> (mono.size());
    const auto tauMin = std::max (4, static_cast<int> (std::floor (sampleRate / settings.maxHz)));
    const auto tauMax = std::min (static_cast<int> (std::ceil (sampleRate / settings.minHz)), half - 2);
    if (n < wn || tauMax <= tauMin + 4)
        return result;

    const auto frames = (n - wn) / settings.hop + 1;
    const auto sPrime = static_cast<float> (analysis_maths::clampValue (options.sensitivity, 0.1, 1.0) - 0.1);
    const auto bps = analysis_maths::clampValue (options.bpm, 20.0, 300.0) / 60.0;
    const auto hopSeconds = settings.hop / sampleRate;
    const auto threshold = 0.12f + 0.16f * sPrime / 0.9f;

    std::vector<float> rms (static_cast<size_t> (frames)), novelty (static_cast<size_t> (frames), 0.0f);
    std::vector<double> pitch (static_cast<size_t> (frames), -1.0);
    std::vector<float> d (static_cast<size_t> (tauMax) + 2, 0.0f), c (static_cast<size_t> (tauMax) + 2, 1.0f);
    DifferenceFunction difference (wn);
    std::vector<float> logLevel (static_cast<size_t> (frames), 0.0f);

    for (int i = 0; i < frames; ++i)
    {
        const auto* frame = mono.data() + static_cast<size_t> (i) * static_cast<size_t> (settings.hop);
        const auto u = static_cast<size_t> (i);
        rms[u] = frameRms (frame, wn);
        logLevel[u] = std::log1p (120.0f * rms[u]);
        novelty[u] = attackNovelty (logLevel, i);

        if (rms[u] < 0.008f)
            continue;

        difference.compute (frame, tauMax, d);
        pitch[u] = framePitch (d, c, tauMin, tauMax, threshold, sampleRate, settings);
    }

    const auto notes = smoothedNotes (pitch, settings);
    const auto ref = std::max (analysis_maths::percentile (rms, 85), 0.02f);
    const auto gate = (0.2f - 0.15f * sPrime / 0.9f) * ref;
    const auto onsetThr = std::max ((1.0f - 0.55f * sPrime / 0.9f) * analysis_maths::percentile (novelty, 94), minimumAttackRise);
    const auto minFrames = std::max (2, static_cast<int> (analysis_maths::nearest (options.minNoteLengthMs * 0.001 / hopSeconds)));

    const FineAttacks attacks (mono, sampleRate);
    double earliestAttack = 0.0;
    auto emit = [&] (int pitchNumber, int first, int end, float peak)
    {
        auto startSeconds = first * hopSeconds;
        const auto attack = ! bassline ? -1.0 : attacks.strongestBetween (std::max (earliestAttack, startSeconds - attackSearchSeconds),
                                                      startSeconds + attackLeadSeconds);
        if (attack >= 0.0)
            startSeconds = attack;
        earliestAttack = startSeconds + minimumAttackGapSeconds;
        const auto endSeconds = end * hopSeconds;
        Note note;
        note.start = startSeconds * bps;
        note.length = std::max ((endSeconds - startSeconds) * bps, 0.0625);
        note.pitch = pitchNumber;
        note.velocity = velocityForLevel (peak, ref);
        result.notes.push_back (note);
    };

    int current = -1, start = 0;
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const auto u = static_cast<size_t> (i);
        const auto heard = rms[u] >= gate ? notes[u] : -1;
        const bool onset = i > 0 && i + 1 < frames && novelty[u] >= onsetThr && novelty[u] >= novelty[u - 1] && novelty[u] >= novelty[u + 1];
        const bool tooShort = i - start < minFrames;

        if (heard >= 0)
        {
            if (current >= 0 && heard == current && (! onset || tooShort))
            {
                peak = std::max (peak, rms[u]);
                continue;
            }
            if (current >= 0 && ! tooShort)
                emit (current, start, i, peak);
            current = heard;
            start = i;
            peak = rms[u];
        }
        else if (current >= 0)
        {
            if (! tooShort)
                emit (current, start, i, peak);
            current = -1;
            peak = 0.0f;
        }
    }
    if (current >= 0 && frames - start >= minFrames)
        emit (current, start, frames, peak);

    return result;
}
} // namespace tolvan
