/*
 * Finds several simultaneous notes in mono audio and returns them in beats. A first pass slides a
 * window over the signal and stores per frame the RMS, the spectral flux and a salience value for
 * each candidate pitch. The salience comes from repeatedly picking the pitch whose harmonics fit
 * the spectrum best and subtracting it before the next pick. A second pass needs the whole first
 * pass, because its thresholds are relative to percentiles and to the highest salience. It then
 * follows each pitch through time and turns stretches of high salience into notes.
 */
#include "analysis/AudioToMidiConverter.h"

#include "analysis/AnalysisMaths.h"
#include "analysis/RealFft.h"

#include <array>
#include <cmath>

namespace tolvan
{
namespace
{
constexpr int frameLength = 4096;
constexpr int hop = 512;
// Twice the frame length: the zero padding halves the bin spacing, to about 5.4 Hz at 44.1 kHz,
// which helps to tell low pitches apart.
constexpr int fftSize = 8192;
constexpr int usedBins = 4096;
constexpr int lowestPitch = 28;
constexpr int numCandidates = 73; // MIDI 28..100
constexpr int maxHarmonics = 6;
// A note's salience crosses the on gate once the note fills enough of the 93 ms window, which happens
// while the window still starts before the attack: starts are reported one hop later, where the
// attack lies (measured on rendered piano and electric piano parts).
constexpr int attackDelayFrames = 1;
constexpr std::array<float, maxHarmonics> harmonicWeights { 1.0f, 0.78f, 0.60f, 0.45f, 0.34f, 0.25f };

// Where one pitch's partials fall in the spectrum. Only the first numHarmonics entries of `bins`
// may be read from the spectrum; the rest can lie past its end.
struct Candidate
{
    std::array<double, maxHarmonics> bins {}; // fractional bin of harmonic h + 1
    int numHarmonics = 0;
};

// One entry per pitch, index 0 being lowestPitch. At 44.1 kHz a 440 Hz fundamental lies at bin
// 81.7 and its second harmonic at 163.5.
std::vector<Candidate> candidateTable (double sampleRate)
{
    std::vector<Candidate> table (numCandidates);
    const auto binHz = sampleRate / fftSize;
    for (int c = 0; c < numCandidates; ++c)
    {
        const auto f0 = AudioToMidiConverter::midiToFrequency (lowestPitch + c);
        auto& candidate = table[static_cast<size_t> (c)];
        for (int h = 0; h < maxHarmonics; ++h)
        {
            candidate.bins[static_cast<size_t> (h)] = (h + 1) * f0 / binHz;
            // The bins rise with h, so the ones counted are always the leading ones. The margin of
            // 3 keeps interpolation off the end of the spectrum.
            if (candidate.bins[static_cast<size_t> (h)] < usedBins - 3)
                ++candidate.numHarmonics;
        }
    }
    return table;
}

std::vector<float> hannWindow()
{
    std::vector<float> window (frameLength);
    for (int i = 0; i < frameLength; ++i)
        window[static_cast<size_t> (i)] = static_cast<float> (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameLength - 1))));
    return window;
}

// Looks at a partial and slightly to both sides, so that mistuned or stretched partials are still
// found.
float largestOf3 (const std::vector<float>& r, double a, double b, double c)
{
    return std::max ({ AudioToMidiConverter::sampleLinear (r, a), AudioToMidiConverter::sampleLinear (r, b),
                       AudioToMidiConverter::sampleLinear (r, c) });
}

// Holds a reference to the candidate table, which must outlive it. `pick` writes only the winners,
// so the salience row passed in must have numCandidates entries that are already 0.
struct FramePicker
{
    const std::vector<Candidate>& table;
    int maxVoices;
    float sPrime;

    // Iterative harmonic-template search on one frame's spectrum m; writes the winners' scores into `salience`.
    void pick (const std::vector<float>& m, float top, std::vector<float>& r, float* salience) const
    {
        // `r` is the residual that the subtraction eats into; `m` stays intact. Passing it in lets
        // its memory be reused from frame to frame.
        r = m;
        std::array<bool, numCandidates> taken {};
        // With sPrime from 0 to 0.9, the fundamental's threshold falls from 0.22 to 0.035 of the
        // frame's peak and the minimum score from 0.42 to 0.09. Both refer to the untouched
        // spectrum, so later voices meet the same bar as the first.
        const auto fundThr = (0.22f - 0.185f * sPrime / 0.9f) * top;
        const auto minSal = (0.42f - 0.33f * sPrime / 0.9f) * top;

        for (int voice = 0; voice < maxVoices; ++voice)
        {
            int best = -1;
            float bestScore = 0.0f, bestD = 0.0f;
            for (int c = 0; c < numCandidates; ++c)
            {
                const auto& candidate = table[static_cast<size_t> (c)];
                if (taken[static_cast<size_t> (c)] || candidate.numHarmonics < 2)
                    continue;
                const auto score = scoreOf (candidate, c, r, fundThr);
                // The strict comparison keeps the lower pitch on a tie.
                if (score.has && (best < 0 || score.value > bestScore))
                {
                    best = c;
                    bestScore = score.value;
                    bestD = score.fundamental;
                }
            }

            if (best < 0 || bestScore < minSal)
                return;

            // Subtraction leaves some energy behind, so without this mark the same pitch could win
            // again and use up another voice.
            taken[static_cast<size_t> (best)] = true;
            salience[best] = bestScore;
            subtract (table[static_cast<size_t> (best)], bestD, r);
        }
    }

    struct Score
    {
        bool has = false;
        float value = 0.0f;
        float fundamental = 0.0f;
    };

    // Weighted sum of the partials over the square root of the summed weights. The root rewards a
    // fuller series: equal partials of level 1 score 3.42 / 1.85 = 1.85 with six harmonics, but
    // only 1.78 / 1.33 = 1.33 with two.
    static Score scoreOf (const Candidate& candidate, int c, const std::vector<float>& r, float fundThr)
    {
        const auto b1 = candidate.bins[0];
        // 1.5 percent is about a quarter of a semitone, too little to reach the neighbouring
        // pitch.
        const auto d = largestOf3 (r, b1, 0.985 * b1, 1.015 * b1);
        if (d < fundThr)
            return {};

        float h = d, j = 1.0f;
        int strong = 1;
        for (int k = 1; k < candidate.numHarmonics; ++k)
        {
            const auto bh = candidate.bins[static_cast<size_t> (k)];
            const auto a = largestOf3 (r, bh, 0.992 * bh, 1.008 * bh);
            h += harmonicWeights[static_cast<size_t> (k)] * a;
            j += harmonicWeights[static_cast<size_t> (k)];
            if (a > 0.45f * fundThr)
                ++strong;
        }
        // A fundamental with no other strong partial passes only when it is well above the
        // threshold, which still admits nearly pure tones.
        if (strong < 2 && d < 2.5f * fundThr)
            return {};

        // A dominant second harmonic with hardly any third suggests that the note sounds an octave
        // higher. With d = 0.1, a second of 0.3 and a third of 0.02 pass both tests, and the score
        // drops to 45 percent. Applies up to MIDI 88.
        if (c < 61)
        {
            const auto a2 = AudioToMidiConverter::sampleLinear (r, candidate.bins[1]);
            const auto a3 = candidate.numHarmonics >= 3 ? AudioToMidiConverter::sampleLinear (r, candidate.bins[2]) : 0.0f;
            if (a2 > 2.2f * d && a3 < 0.35f * d)
                h *= 0.45f;
        }
        return { true, h / std::max (std::sqrt (j), 1.0f), d };
    }

    // Lowers a triangle around each partial of the chosen note. The amount is capped by what the
    // template predicts, so a partial shared with another note keeps its excess: bestD 0.4 and
    // weight 0.78 cap at 0.39, so a level of 0.6 loses 0.36 and keeps about 0.24.
    static void subtract (const Candidate& candidate, float bestD, std::vector<float>& r)
    {
        for (int k = 0; k < candidate.numHarmonics; ++k)
        {
            const auto p = candidate.bins[static_cast<size_t> (k)];
            const auto a = AudioToMidiConverter::sampleLinear (r, p);
            const auto centre = static_cast<int> (analysis_maths::nearest (p));
            const auto hw = std::max (2, static_cast<int> (std::ceil (0.025 * p)));
            const auto lo = std::max (centre - hw, 0);
            const auto hi = std::min (centre + hw, usedBins - 1);
            const auto amount = std::min (bestD * harmonicWeights[static_cast<size_t> (k)] * 1.25f, a) * 0.92f;
            for (int q = lo; q <= hi; ++q)
            {
                // Dividing by hw + 1 keeps the outermost bins slightly above zero weight, even
                // when p lies between two bins.
                const auto tri = static_cast<float> (std::max (0.0, 1.0 - std::abs (q - p) / (hw + 1)));
                auto& value = r[static_cast<size_t> (q)];
                value = std::max (0.0f, value - tri * amount);
            }
        }
    }
};
} // namespace

// Input shorter than one window, or without any salience, is a success with no notes, which is why
// `ok` is set first.
AudioToMidiConverter::Result AudioToMidiConverter::transcribePolyphonic (const std::vector<float>& mono, double sampleRate,
                                                                         const Options& options)
{
    Result result;
    result.ok = true;

    const auto n = static_cast<int> (mono.size());
    if (n < frameLength)
        return result;

    // Counts full windows only: 44100 samples give 40004 / 512 + 1 = 79 frames.
    const auto frames = (n - frameLength) / hop + 1;
    const auto sPrime = static_cast<float> (analysis_maths::clampValue (options.sensitivity, 0.1, 1.0) - 0.1);
    const auto voices = std::clamp (options.maxVoices, 1, 10);
    const auto bps = analysis_maths::clampValue (options.bpm, 20.0, 300.0) / 60.0;

    const auto table = candidateTable (sampleRate);
    const auto window = hannWindow();
    const FramePicker picker { table, voices, sPrime };
    RealFft fft (fftSize);

    std::vector<float> rms (static_cast<size_t> (frames)), flux (static_cast<size_t> (frames), 0.0f);
    std::vector<float> sal (static_cast<size_t> (frames) * numCandidates, 0.0f);
    // The zeroed prevLog makes the first frame's flux count its whole spectrum. The second half of
    // `padded` is never written and stays the zero padding.
    std::vector<float> prevLog (usedBins, 0.0f), padded (fftSize, 0.0f), magnitudes (static_cast<size_t> (fft.numBins()));
    std::vector<float> m (usedBins), residual (usedBins);

    for (int f = 0; f < frames; ++f)
    {
        const auto* frame = mono.data() + static_cast<size_t> (f) * hop;
        const auto u = static_cast<size_t> (f);
        double sum = 0.0;
        for (int i = 0; i < frameLength; ++i)
            sum += static_cast<double> (frame[i]) * frame[i];
        rms[u] = static_cast<float> (std::sqrt (sum / frameLength));

        for (int i = 0; i < frameLength; ++i)
            padded[static_cast<size_t> (i)] = frame[i] * window[static_cast<size_t> (i)];
        fft.magnitudes (padded.data(), magnitudes.data());

        float top = 0.0f, frameFlux = 0.0f;
        for (size_t k = 0; k < usedBins; ++k)
        {
            // The window sums to about 2048, so a steady sine of amplitude 1 centred on a bin
            // comes out near 0.5.
            m[k] = magnitudes[k] / 2048.0f;
            top = std::max (top, m[k]);
            const auto logLevel = std::log1p (60.0f * m[k]);
            frameFlux += std::max (0.0f, logLevel - prevLog[k]);
            prevLog[k] = logLevel;
        }
        flux[u] = frameFlux;

        // Must follow the flux loop: prevLog has to keep up through quiet frames, or the next loud
        // one would be compared with an old spectrum. The skipped frame's salience stays 0.
        if (rms[u] < 0.006f || top < 0.0001f)
            continue;
        picker.pick (m, top, residual, sal.data() + u * numCandidates);
    }

    // Stage 2: salience smoothed over three frames, hysteresis gates, splits at new attacks.
    const auto ref = std::max (analysis_maths::percentile (rms, 85), 0.02f);
    // The factor falls from 0.95 to 0.38 as sensitivity rises, so more flux peaks count as
    // attacks.
    const auto onsetThr = (0.95f - 0.57f * sPrime / 0.9f) * std::max (analysis_maths::percentile (flux, 92), 0.05f);

    // A copy, so each frame is smoothed from raw neighbours. The first and last frames keep their
    // raw values.
    auto smoothed = sal;
    if (frames > 2)
        for (int f = 1; f < frames - 1; ++f)
            for (int c = 0; c < numCandidates; ++c)
            {
                const auto at = static_cast<size_t> (f) * numCandidates + static_cast<size_t> (c);
                smoothed[at] = 0.22f * sal[at - numCandidates] + 0.56f * sal[at] + 0.22f * sal[at + numCandidates];
            }

    float wMax = 0.0f;
    for (auto v : smoothed)
        wMax = std::max (wMax, v);
    if (wMax <= 0.000001f)
        return result;

    // The on gate runs from 0.28 down to 0.07 of the highest salience. Closing at 45 percent of it
    // keeps a wavering note from breaking into pieces.
    const auto on = (0.28f - 0.21f * sPrime / 0.9f) * wMax;
    const auto off = 0.45f * on;
    const auto hopSeconds = hop / sampleRate;
    // Kept fractional for the test in `emit`: 100 ms at 44.1 kHz is 8.6 frames, so nine are the
    // shortest kept.
    const auto minFrames = std::max (options.minNoteLengthMs * 0.001 / hopSeconds, 2.0);
    const auto minFramesWhole = static_cast<int> (minFrames);

    // A local flux peak above the threshold. The end frames are excluded because both neighbours
    // are read.
    auto isOnset = [&] (int f)
    {
        const auto u = static_cast<size_t> (f);
        return f > 0 && f + 1 < frames && flux[u] >= onsetThr && flux[u] >= flux[u - 1] && flux[u] >= flux[u + 1];
    };

    for (int c = 0; c < numCandidates; ++c)
    {
        // `end` is exclusive. Salience scales the velocity gently: a peak of 0.45 * wMax gives a
        // factor of 1, and wMax itself would give 1.49 but is held at 1.15.
        auto emit = [&] (int first, int end, float peakRms, float peakSalience)
        {
            if (end - first < minFrames)
                return;
            const auto level = std::clamp (std::sqrt (peakSalience / std::max (0.45f * wMax, 0.00001f)), 0.65f, 1.15f);
            Note note;
            // Hops become seconds and then beats. The delay moves the start only and does not
            // shorten the length.
            note.start = (first + attackDelayFrames) * hopSeconds * bps;
            note.length = std::max ((end - first) * hopSeconds * bps, 0.0625);
            note.pitch = lowestPitch + c;
            note.velocity = std::clamp (static_cast<int> (std::lround (static_cast<float> (velocityForLevel (peakRms, ref)) * level)), 28, 124);
            result.notes.push_back (note);
        };

        bool active = false;
        int start = 0;
        float peakRms = 0.0f, peakSalience = 0.0f, previous = 0.0f;
        for (int f = 0; f < frames; ++f)
        {
            const auto k = smoothed[static_cast<size_t> (f) * numCandidates + static_cast<size_t> (c)];
            const auto u = static_cast<size_t> (f);
            if (! active)
            {
                if (k >= on)
                {
                    active = true;
                    start = f;
                    peakRms = rms[u];
                    peakSalience = k;
                }
            }
            else if (isOnset (f) && f - start >= minFramesWhole && k > 1.45f * previous && k >= on)
            {
                // The same pitch struck again: the old note ends where the new one begins. Flux
                // covers the whole spectrum, so the jump in this pitch's own salience is also
                // required; otherwise another note's attack would split it.
                emit (start, f, peakRms, peakSalience);
                start = f;
                peakRms = rms[u];
                peakSalience = k;
            }
            else if (k < off)
            {
                emit (start, f, peakRms, peakSalience);
                active = false;
                peakRms = 0.0f;
                peakSalience = 0.0f;
            }
            else
            {
                peakRms = std::max (peakRms, rms[u]);
                peakSalience = std::max (peakSalience, k);
            }
            // Updated whether or not a note is active, since the split test needs the value of the
            // frame just before.
            previous = k;
        }
        // A note still sounding at the end has met no closing gate and is ended at the last frame.
        if (active)
            emit (start, frames, peakRms, peakSalience);
    }
    // Notes are grouped by rising pitch and ordered by time only within a pitch.
    return result;
}
} // namespace tolvan
