#include "analysis/TransientDetection.h"

#include "analysis/AnalysisMaths.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double edgeSeconds = 0.045;

struct Thresholds
{
    float levelGate;
    float peak;
    int minGap;
    float riseDb;
};

constexpr float silenceFloor = 0.000001f;
constexpr double attackSeconds = 0.05;
constexpr double lowBandShare = 0.3;
constexpr float lowBandCompanionRiseDb = 0.5f;
constexpr float sparseOnsetShare = 0.2f;

// A quiet hit out of silence or a quieter passage (a ghost note between louder hits, a soft note after
// a rest) is an onset even though it is small beside the loud ones: where the level rises by this
// much (its power quadruples), the onset strength needs only this share of the peak threshold and the
// level only this share of the level gate.
constexpr float riseOutOfSilenceDb = 6.0f;
constexpr float quietHitShare = 0.3f;
constexpr float quietHitGateShare = 0.5f;

// A file is silent when its curves are, not when their percentiles are: a few clicks in digital
// silence (hits on fewer than one frame in twenty) have zero percentiles, and then the thresholds
// derived from them fall to zero and every frame with an onset is a candidate.
bool isSilent (const OnsetEnvelope& envelope)
{
    const auto loudest = [] (const std::vector<float>& v) { return *std::max_element (v.begin(), v.end()); };
    return loudest (envelope.onsetStrength) <= silenceFloor || loudest (envelope.rms) <= silenceFloor;
}

Thresholds thresholdsFor (const OnsetEnvelope& envelope, float sensitivity)
{
    const auto amount = (sensitivity - 0.05f) / 0.95f; // 0 at the least sensitive, 1 at the most
    // The onset strength the peaks are measured against: its 95th percentile, but at least a fifth of
    // its 99th. Where onsets fill fewer than one frame in twenty (a slow legato line), the 95th
    // percentile is the ripple between them, and the tremolo of a held note would pass.
    const auto p95 = analysis_maths::percentile (envelope.onsetStrength, 95);
    const auto reference = std::max (p95, sparseOnsetShare * analysis_maths::percentile (envelope.onsetStrength, 99));
    const auto p85 = analysis_maths::percentile (envelope.rms, 85);
    const auto gapSeconds = 0.22 - 0.155 * amount;
    return { (0.22f - 0.18f * amount) * p85,
             (1.15f - 0.91f * amount) * reference,
             static_cast<int> (std::max<long long> (4, analysis_maths::nearest (envelope.frameRate * gapSeconds))),
             3.0f - 2.5f * amount };
}

bool isLocalPeak (const std::vector<float>& o, int i)
{
    const auto v = o[static_cast<size_t> (i)];
    for (int d : { -2, -1, 1, 2 })
        if (v < o[static_cast<size_t> (i + d)])
            return false;
    return true;
}

int framesIn (const OnsetEnvelope& envelope, double seconds)
{
    return static_cast<int> (analysis_maths::nearest (seconds * envelope.frameRate));
}

// Mean of energyAt (frame) over frames from..to, clipped to the curve.
template <typename EnergyAt>
double meanEnergy (EnergyAt energyAt, int frames, int from, int to)
{
    from = std::max (0, from);
    to = std::min (frames - 1, to);
    double sum = 0.0;
    for (int k = from; k <= to; ++k)
        sum += energyAt (static_cast<size_t> (k));
    return to >= from ? sum / (to - from + 1) : 0.0;
}

// How far the level rises across frame i, in dB: the mean energy over about 25 ms after the frame's
// start against about 25 ms ending 15 ms before it. Averaging over more than one period of a bass
// note keeps the frame-to-frame ripple of low notes (and the beating of a held chord) from looking
// like a rise. Three bands are judged and the largest rise counts: the full band; the part above
// 150 Hz (full-band energy less the low band's), where a hi-hat or a chord over the decay of a kick
// or a bass note rises although the whole barely does; and the band below 150 Hz where it carries a
// good part of the sound (a bass note) or where the whole level rises a little too (a low note under
// chords). Otherwise what reaches that band is the filter's leakage of higher notes, whose beating
// would pass for rises there while the whole stays level.
float levelRiseDb (const OnsetEnvelope& envelope, int i)
{
    const auto frames = static_cast<int> (envelope.rms.size());
    const auto squared = [] (float x) { return static_cast<double> (x) * x; };
    const auto full = [&] (size_t k) { return squared (envelope.rms[k]); };
    const auto rise = [&] (auto energyAt)
    {
        const auto before = meanEnergy (energyAt, frames, i - framesIn (envelope, 0.04), i - framesIn (envelope, 0.015));
        const auto after = meanEnergy (energyAt, frames, i - framesIn (envelope, 0.005), i + framesIn (envelope, 0.02));
        return static_cast<float> (10.0 * std::log10 ((after + 1e-12) / (before + 1e-12)));
    };
    if (envelope.lowRms.size() != envelope.rms.size())
        return rise (full);

    const auto low = [&] (size_t k) { return squared (envelope.lowRms[k]); };
    const auto upper = [&] (size_t k) { return std::max (0.0, full (k) - low (k)); };
    const auto fullRise = rise (full);
    auto largest = std::max (fullRise, rise (upper));

    const auto from = i - framesIn (envelope, 0.04), to = i + framesIn (envelope, 0.02);
    if (fullRise >= lowBandCompanionRiseDb
        || meanEnergy (low, frames, from, to) >= lowBandShare * meanEnergy (full, frames, from, to))
        largest = std::max (largest, rise (low));
    return largest;
}

// The loudest frame over the first 50 ms from frame i: a note with a soft attack (bowed, blown, or a
// pad) takes that long to reach its level.
float loudnessAround (const OnsetEnvelope& envelope, int i)
{
    const auto n = static_cast<int> (envelope.rms.size());
    const auto end = std::min (n - 1, i + std::max (2, framesIn (envelope, attackSeconds)));
    return *std::max_element (envelope.rms.begin() + i, envelope.rms.begin() + end + 1);
}
} // namespace

float clampTransientSensitivity (float sensitivity)
{
    if (std::isnan (sensitivity))
        return 0.05f;
    return juce::jlimit (0.05f, 1.0f, sensitivity);
}

int transientSensitivityPercent (float sensitivity)
{
    return static_cast<int> (analysis_maths::nearest (clampTransientSensitivity (sensitivity) * 100.0));
}

std::vector<double> detectTransientTimes (const OnsetEnvelope& envelope, float sensitivity, double sourceLengthSeconds)
{
    const auto& o = envelope.onsetStrength;
    const auto n = static_cast<int> (o.size());
    const auto rate = envelope.frameRate;
    if (n < 16 || rate <= 0.0 || envelope.rms.size() != o.size())
        return {};

    const auto s = clampTransientSensitivity (sensitivity);
    if (isSilent (envelope))
        return {};

    const auto thresholds = thresholdsFor (envelope, s);
    const auto latest = std::max (sourceLengthSeconds, 0.05) - edgeSeconds;
    const auto inRange = [latest] (double t) { return t > edgeSeconds && t < latest; };

    std::vector<double> times;
    int last = -thresholds.minGap;
    for (int i = 2; i <= n - 3; ++i)
    {
        const auto u = static_cast<size_t> (i);
        // A frame without onset or sound is no transient, whatever the thresholds fell to.
        if (o[u] < quietHitShare * thresholds.peak || o[u] <= silenceFloor || ! isLocalPeak (o, i))
            continue;
        const auto loudness = loudnessAround (envelope, i);
        if (loudness < quietHitGateShare * thresholds.levelGate || loudness <= silenceFloor)
            continue;
        const auto rise = levelRiseDb (envelope, i);
        const bool quietHit = rise >= riseOutOfSilenceDb;
        if (rise < thresholds.riseDb || (! quietHit && (o[u] < thresholds.peak || loudness < thresholds.levelGate)))
            continue;

        const auto t = i / rate;
        if (i - last < thresholds.minGap)
        {
            // Inside the gap only a clearly stronger hit moves the previous marker onto itself.
            if (! times.empty() && o[u] > 1.15f * o[static_cast<size_t> (last)] && inRange (t))
            {
                times.back() = t;
                last = i;
            }
        }
        else if (inRange (t))
        {
            times.push_back (t);
            last = i;
        }
    }
    return times;
}

TransientDetectionResult detectTransientsOfFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                 float sensitivity, double sourceLengthSeconds)
{
    using Status = TransientDetectionResult::Status;
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return { Status::missingFile, {} };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    OnsetEnvelope envelope;
    if (reader == nullptr || ! computeOnsetEnvelope (*reader, envelope, 0.0))
        return { Status::analysisFailed, {} };

    const auto length = sourceLengthSeconds > 0.0 ? sourceLengthSeconds
                                                  : static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
    auto times = detectTransientTimes (envelope, sensitivity, length);
    if (times.empty())
        return { Status::noneFound, {} };
    return { Status::detected, std::move (times) };
}

juce::String chooseWarpStretchMode (const juce::StringArray& modeNames)
{
    for (const auto& name : modeNames)
        if (name.containsIgnoreCase ("rubber band") || name.containsIgnoreCase ("soundtouch"))
            return name;
    return modeNames.isEmpty() ? juce::String() : modeNames[0];
}
