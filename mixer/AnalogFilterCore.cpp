#include "mixer/AnalogFilterCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

double orDefault (float value, double fallback) noexcept
{
    return std::isfinite (value) ? (double) value : fallback;
}
} // namespace

AnalogFilterCore::Bounded AnalogFilterCore::bound (const Parameters& raw, double rate) noexcept
{
    const Parameters defaults;
    Bounded b;
    b.mode = (int) std::clamp (std::round (orDefault (raw.mode, defaults.mode)), 0.0, 3.0);

    const double cutoff = orDefault (raw.cutoffHz, defaults.cutoffHz);
    b.cutoffHz = cutoff < 20.0 ? 20.0 : std::min (cutoff, 0.45 * rate);
    b.resonance = std::clamp (orDefault (raw.resonance, defaults.resonance), 0.1, 10.0);
    b.driveDb = std::clamp (orDefault (raw.driveDb, defaults.driveDb), 0.0, 24.0);
    return b;
}

void AnalogFilterCore::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    reset();
    applied = { -1, -1.0, -1.0, -1.0 };
}

void AnalogFilterCore::reset() noexcept
{
    std::fill (std::begin (state1), std::end (state1), 0.0);
    std::fill (std::begin (state2), std::end (state2), 0.0);
}

void AnalogFilterCore::updateCoefficients() noexcept
{
    g = std::tan (pi * applied.cutoffHz / sampleRate);
    R2 = 1.0 / applied.resonance;
    h = 1.0 / (1.0 + R2 * g + g * g);
}

void AnalogFilterCore::applyParameters (const Bounded& b) noexcept
{
    applied.mode = b.mode;

    if (b.cutoffHz != applied.cutoffHz || b.resonance != applied.resonance)
    {
        applied.cutoffHz = b.cutoffHz;
        applied.resonance = b.resonance;
        updateCoefficients();
    }

    if (b.driveDb != applied.driveDb)
    {
        applied.driveDb = b.driveDb;
        driveGain = std::pow (10.0, b.driveDb / 20.0);
    }
}

template <int mode, bool drive>
void AnalogFilterCore::processChannel (float* samples, int numSamples, double& s1In, double& s2In) const noexcept
{
    const double gl = g, R2l = R2, hl = h, dg = driveGain;
    double s1 = s1In, s2 = s2In;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = drive ? std::tanh (dg * (double) samples[i]) : (double) samples[i];

        const double yHP = hl * (x - s1 * (gl + R2l) - s2);
        const double yBP = yHP * gl + s1;
        s1 = yHP * gl + yBP;
        const double yLP = yBP * gl + s2;
        s2 = yBP * gl + yLP;

        double y;
        if constexpr (mode == lowPass)
            y = yLP;
        else if constexpr (mode == bandPass)
            y = yBP;
        else if constexpr (mode == highPass)
            y = yHP;
        else
            y = x - R2l * yBP; // R2 x band-pass has unity gain at the cutoff, so this cancels it exactly

        samples[i] = (float) y;
    }

    s1In = s1;
    s2In = s2;
}

template <int mode>
void AnalogFilterCore::processChannelForMode (float* samples, int numSamples, double& s1, double& s2, bool drive) const noexcept
{
    if (drive)
        processChannel<mode, true> (samples, numSamples, s1, s2);
    else
        processChannel<mode, false> (samples, numSamples, s1, s2);
}

void AnalogFilterCore::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const Parameters& raw) noexcept
{
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    float* channels[numFilteredChannels] {};
    const int numChannels = std::min (buffer.getNumChannels(), numFilteredChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch, startSample);

    process (channels, numChannels, numSamples, raw);
}

void AnalogFilterCore::process (float* const* channels, int numChannels, int numSamples, const Parameters& raw) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    applyParameters (bound (raw, sampleRate));
    const bool drive = applied.driveDb > driveOnAboveDb;

    for (int ch = 0; ch < std::min (numChannels, numFilteredChannels); ++ch)
    {
        float* samples = channels[ch];
        auto& s1 = state1[ch];
        auto& s2 = state2[ch];

        switch (applied.mode)
        {
            case lowPass:  processChannelForMode<lowPass> (samples, numSamples, s1, s2, drive); break;
            case bandPass: processChannelForMode<bandPass> (samples, numSamples, s1, s2, drive); break;
            case highPass: processChannelForMode<highPass> (samples, numSamples, s1, s2, drive); break;
            default:       processChannelForMode<notch> (samples, numSamples, s1, s2, drive); break;
        }
    }
}
