#include "PitchShiftPlugin.h"

#include <cmath>

namespace audio_engine
{
namespace
{
constexpr double grainSeconds = 0.040, fadeSeconds = 0.002, marginSeconds = 0.001;
constexpr double seekSeconds = 0.005, matchSeconds = 0.006;   // how far a new grain may move to match
constexpr float transientJump = 8.0f;        // the 1 ms energy over the 50 ms one (9 dB)
constexpr float transientFloor = 1.0e-4f;    // energy: -40 dBFS

double semitonesToRatio (float semitones) noexcept
{
    return std::pow (2.0, semitones / 12.0);
}

// 4-point Hermite interpolation between y1 and y2.
inline float hermite (float y0, float y1, float y2, float y3, float t) noexcept
{
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}

inline float raisedCosine (float x) noexcept
{
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * juce::jlimit (0.0f, 1.0f, x));
}
} // namespace

PitchShiftPlugin::PitchShiftPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    semitones = addStockParam ("semitones", "Semitones", { -12.0f, 12.0f }, 0.0f);
}

PitchShiftPlugin::~PitchShiftPlugin() = default;

void PitchShiftPlugin::initialise (const PluginInitialisationInfo& info)
{
    grain = juce::jmax (64, (int) std::lround (grainSeconds * info.sampleRate));
    fade = juce::jmax (8, (int) std::lround (fadeSeconds * info.sampleRate));
    seek = juce::jmax (4, (int) std::lround (seekSeconds * info.sampleRate));
    match = juce::jmax (16, (int) std::lround (matchSeconds * info.sampleRate));
    // A head's delay strays at most half a grain (ratios 0.5..2) and a seek from the latency, and a
    // transient must be seen a fade and a margin before a head could reach it.
    latency = grain / 2 + seek + fade + juce::jmax (4, (int) std::lround (marginSeconds * info.sampleRate));

    int size = 1;
    while (size < latency + grain / 2 + seek + match + 16)
        size <<= 1;
    mask = size - 1;
    for (auto& channel : ring)
        channel.assign ((size_t) size, 0.0f);

    now = 0;
    headPhase = 0.0;
    const auto ratio = semitonesToRatio (valueOf (*semitones));
    headDelay[0] = latency - 0.5 * (1.0 - ratio) * grain;
    headDelay[1] = latency;
    windowStart = windowEnd = nextStart = nextEnd = -1;
    transientGain = 0.0f;
    fastEnergy = slowEnergy = 0.0f;
    fastCoefficient = (float) (1.0 - std::exp (-1.0 / (0.001 * info.sampleRate)));
    slowCoefficient = (float) (1.0 - std::exp (-1.0 / (0.050 * info.sampleRate)));
    lastTransient = std::numeric_limits<juce::int64>::min() / 2;
}

float PitchShiftPlugin::read (int channel, double delay) const noexcept
{
    const double position = (double) now - delay;
    const auto base = (juce::int64) std::floor (position);
    const auto t = (float) (position - (double) base);
    return hermite (at (channel, base - 1), at (channel, base), at (channel, base + 1), at (channel, base + 2), t);
}

// A jump of the level at input time `now` reaches the output a latency later; the unshifted path takes
// over from before any head can read it until after the last one has passed it.
void PitchShiftPlugin::detectTransient (float level, double ratio) noexcept
{
    const auto energy = level * level;
    fastEnergy += fastCoefficient * (energy - fastEnergy);
    const bool jump = fastEnergy > transientFloor && fastEnergy > transientJump * slowEnergy;
    slowEnergy += slowCoefficient * (energy - slowEnergy);
    if (! jump || now - lastTransient < grain)
        return;

    lastTransient = now;
    const auto guard = (juce::int64) std::ceil (std::abs (1.0 - ratio) * grain * 0.5) + seek + fade / 2;
    const auto start = now + latency - guard - fade, end = now + latency + guard;
    if (windowEnd >= 0 && start <= windowEnd + fade)
        windowEnd = juce::jmax (windowEnd, end);
    else if (windowEnd < now)
        windowStart = start, windowEnd = end;
    else
        nextStart = start, nextEnd = end;
    ++transientsPassed;
}

// Raised-cosine fades: up over the fade before the window, down over the fade after it.
float PitchShiftPlugin::nextTransientGain() noexcept
{
    const auto outputTime = now;
    if (windowEnd >= 0 && outputTime > windowEnd + fade)
    {
        windowStart = nextStart, windowEnd = nextEnd;
        nextStart = nextEnd = -1;
    }
    if (windowStart < 0 || outputTime < windowStart)
        return 0.0f;
    if (outputTime < windowStart + fade)
        return raisedCosine ((float) (outputTime - windowStart + 1) / (float) fade);
    if (outputTime <= windowEnd)
        return 1.0f;
    return 1.0f - raisedCosine ((float) (outputTime - windowEnd) / (float) fade);
}

// The offset (within +-seek) that puts a head starting at `delay` in phase with the other head, which
// sounds at full weight as the new one fades in: the best normalised cross-correlation of the input
// around the other head's read position, every second offset and every fourth sample.
double PitchShiftPlugin::matchedDelay (double delay, double otherDelay) const noexcept
{
    const auto base = (juce::int64) std::floor ((double) now - otherDelay) - match;
    const auto shift = (juce::int64) std::lround (delay - otherDelay);
    double best = -1.0e30;
    int bestOffset = 0;
    for (int offset = -seek; offset <= seek; offset += 2)
    {
        double cross = 0.0, energy = 1.0e-9;
        for (int k = 0; k < match; k += 4)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto theirs = at (ch, base + k), ours = at (ch, base + k - shift - offset);
                cross += (double) theirs * ours;
                energy += (double) ours * ours;
            }
        const auto score = cross / std::sqrt (energy);
        if (score > best)
            best = score, bestOffset = offset;
    }
    return delay + bestOffset;
}

// Each head's delay changes by 1 - ratio per sample (so it reads at the ratio); a head starting a new
// grain jumps back to the delay that centres its grain on the latency, moved to match the other head.
void PitchShiftPlugin::advanceHeads (double ratio) noexcept
{
    const auto slope = 1.0 - ratio;
    const auto lowest = 2.0, highest = (double) (mask - match - 8);
    headPhase += 1.0 / grain;
    for (int head = 0; head < 2; ++head)
        headDelay[head] = juce::jlimit (lowest, highest, headDelay[head] + slope);
    const auto restart = [&] (int head)
    {
        const auto nominal = latency - 0.5 * slope * grain;
        // Unshifted, both heads read the same delay: nothing to match.
        headDelay[head] = slope == 0.0 ? nominal : juce::jlimit (lowest, highest, matchedDelay (nominal, headDelay[1 - head]));
    };
    if (headPhase >= 1.0)
    {
        headPhase -= 1.0;
        restart (0);
    }
    else if (headPhase >= 0.5 && headPhase - 1.0 / grain < 0.5)
    {
        restart (1);
    }
}

void PitchShiftPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr || ring[0].empty())
        return;

    auto& buffer = *context.destBuffer;
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    if (numChannels == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    const auto ratio = semitonesToRatio (valueOf (*semitones));
    const bool unshifted = std::abs (ratio - 1.0) < 1.0e-9;
    float* channels[2] { buffer.getWritePointer (0, context.bufferStartSample),
                         buffer.getWritePointer (numChannels - 1, context.bufferStartSample) };

    for (int i = 0; i < context.bufferNumSamples; ++i)
    {
        const float inL = channels[0][i], inR = channels[1][i];
        ring[0][(size_t) (now & mask)] = inL;
        ring[1][(size_t) (now & mask)] = inR;
        detectTransient (juce::jmax (std::abs (inL), std::abs (inR)), ratio);

        const auto transient = nextTransientGain();
        if (unshifted || transient >= 1.0f)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = at (ch, now - latency);
        }
        else
        {
            const auto sine = (float) std::sin (juce::MathConstants<double>::pi * headPhase);
            const auto windowA = sine * sine;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto shifted = windowA * read (ch, headDelay[0]) + (1.0f - windowA) * read (ch, headDelay[1]);
                channels[ch][i] = transient * at (ch, now - latency) + (1.0f - transient) * shifted;
            }
        }
        advanceHeads (ratio);
        ++now;
    }
}
} // namespace audio_engine
