/*
 * Filters audio in place with a two-integrator state-variable filter, optionally after a drive
 * stage. Each process call bounds the raw parameters, recomputes only the coefficients whose
 * inputs changed, then picks a processChannels variant compiled for the mode, drive and channel
 * count, so the sample loop has no such branches. The integrator states carry over from block to
 * block, which keeps the sound continuous. prepare must run whenever the sample rate changes,
 * because the coefficients depend on it.
 */
#include "mixer/AnalogFilterCore.h"

#include "mixer/TanhApproximation.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

double orDefault (float value, double fallback) noexcept
{
    // NaN and infinity must be caught here: std::clamp would let NaN through, and once in the
    // filter state it would stay there.
    return std::isfinite (value) ? (double) value : fallback;
}
} // namespace

AnalogFilterCore::Bounded AnalogFilterCore::bound (const Parameters& raw, double rate) noexcept
{
    const Parameters defaults;
    Bounded b;
    // Rounds before limiting, so 1.6 becomes mode 2 and 7 becomes mode 3.
    b.mode = (int) std::clamp (std::round (orDefault (raw.mode, defaults.mode)), 0.0, 3.0);

    const double cutoff = orDefault (raw.cutoffHz, defaults.cutoffHz);
    // At 48000 Hz the upper limit is 21600 Hz. Staying below half the rate keeps the tangent in
    // updateCoefficients finite and positive. std::clamp is not used because at a very low rate
    // the upper limit could fall below 20, which it does not allow.
    b.cutoffHz = cutoff < 20.0 ? 20.0 : std::min (cutoff, 0.45 * rate);
    b.resonance = std::clamp (orDefault (raw.resonance, defaults.resonance), 0.1, 10.0);
    b.driveDb = std::clamp (orDefault (raw.driveDb, defaults.driveDb), 0.0, 24.0);
    return b;
}

void AnalogFilterCore::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    reset();
    // No bounded parameter can be -1, so the next applyParameters recomputes everything, even when
    // the parameters are the same as before the rate change.
    applied = { -1, -1.0, -1.0, -1.0 };
}

void AnalogFilterCore::reset() noexcept
{
    std::fill (std::begin (state1), std::end (state1), 0.0);
    std::fill (std::begin (state2), std::end (state2), 0.0);
}

void AnalogFilterCore::updateCoefficients() noexcept
{
    // The tangent corrects the frequency warping of the digital integrators, so the cutoff lands
    // where it was asked for. At 48000 Hz, a cutoff of 12000 and a resonance of 1 give g = 1, R2 =
    // 1 and h = 1/3.
    g = std::tan (pi * applied.cutoffHz / sampleRate);
    R2 = 1.0 / applied.resonance;
    h = 1.0 / (1.0 + R2 * g + g * g);
}

void AnalogFilterCore::applyParameters (const Bounded& b) noexcept
{
    applied.mode = b.mode;

    // Exact comparison is intended: it skips the costly tangent while a parameter rests. The new
    // values must be stored before updateCoefficients, which reads them from applied.
    if (b.cutoffHz != applied.cutoffHz || b.resonance != applied.resonance)
    {
        applied.cutoffHz = b.cutoffHz;
        applied.resonance = b.resonance;
        updateCoefficients();
    }

    if (b.driveDb != applied.driveDb)
    {
        applied.driveDb = b.driveDb;
        // Decibels to amplitude: 20 dB gives a gain of 10, and 0 dB gives 1.
        driveGain = std::pow (10.0, b.driveDb / 20.0);
    }
}

namespace
{
// One step of the topology-preserving state-variable filter for input x; the output of the mode.
template <int mode>
inline double filterStep (double x, double g, double R2, double h, double& s1, double& s2) noexcept
{
    // h solves the feedback loop directly, without a one-sample delay. From zero states with g =
    // 1, R2 = 1, h = 1/3 and x = 1, all three outputs are 1/3 and both states become 2/3. Each
    // output must be computed before the state it reads is overwritten.
    const double yHP = h * (x - s1 * (g + R2) - s2);
    const double yBP = yHP * g + s1;
    s1 = yHP * g + yBP;
    const double yLP = yBP * g + s2;
    s2 = yBP * g + yLP;

    if constexpr (mode == AnalogFilterCore::lowPass)
        return yLP;
    else if constexpr (mode == AnalogFilterCore::bandPass)
        return yBP;
    else if constexpr (mode == AnalogFilterCore::highPass)
        return yHP;
    else
        return x - R2 * yBP; // R2 x band-pass has unity gain at the cutoff, so this cancels it exactly
}

// The drive stage shapes this many samples at a time into a buffer on the stack.
constexpr int driveChunk = 256;
} // namespace

// The channels run side by side in one loop: each filter step waits on the previous one, so two
// independent recurrences interleaved keep the processor busy. Every channel still sees exactly the
// operations it would alone.
template <int mode, bool drive, int numChannels>
void AnalogFilterCore::processChannels (float* const* channels, int numSamples) noexcept
{
    // Coefficients and states are worked on as local copies, which the compiler can keep in
    // registers through the loop.
    const double gl = g, R2l = R2, hl = h;
    double s1[numChannels], s2[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        s1[ch] = state1[ch];
        s2[ch] = state2[ch];
    }

    for (int start = 0; start < numSamples; start += driveChunk)
    {
        // The last chunk takes the rest: 600 samples run as 256, 256 and 88. The states live
        // outside this loop, so chunk borders are not audible.
        const int n = std::min (driveChunk, numSamples - start);
        // Left uninitialised, since it is filled below when drive is on and never read when it is
        // off.
        [[maybe_unused]] double shaped[numChannels][driveChunk];
        if constexpr (drive)
            for (int ch = 0; ch < numChannels; ++ch)
                TanhApproximation::applyScaled (channels[ch] + start, driveGain, shaped[ch], n);

        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float& sample = channels[ch][start + i];
                const double x = drive ? shaped[ch][i] : (double) sample;
                sample = (float) filterStep<mode> (x, gl, R2l, hl, s1[ch], s2[ch]);
            }
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Without this the next block would start from old states and click.
        state1[ch] = s1[ch];
        state2[ch] = s2[ch];
    }
}

template <int mode, bool drive>
void AnalogFilterCore::processForDrive (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Turns the runtime count into a template argument, so the channel loops have a fixed length.
    if (numChannels >= 2)
        processChannels<mode, drive, 2> (channels, numSamples);
    else
        processChannels<mode, drive, 1> (channels, numSamples);
}

template <int mode>
void AnalogFilterCore::processForMode (float* const* channels, int numChannels, int numSamples, bool drive) noexcept
{
    if (drive)
        processForDrive<mode, true> (channels, numChannels, numSamples);
    else
        processForDrive<mode, false> (channels, numChannels, numSamples);
}

void AnalogFilterCore::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const Parameters& raw) noexcept
{
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    float* channels[numFilteredChannels] {};
    const int numChannels = std::min (buffer.getNumChannels(), numFilteredChannels);

    // The start offset goes into the pointers, so the code below counts from 0. The caller must
    // keep startSample + numSamples within the buffer. Channels beyond numFilteredChannels are
    // left untouched.
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch, startSample);

    process (channels, numChannels, numSamples, raw);
}

void AnalogFilterCore::process (float* const* channels, int numChannels, int numSamples, const Parameters& raw) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // Parameters are read once per call and hold for the whole block. A mode change keeps the
    // filter states, as all modes share them.
    applyParameters (bound (raw, sampleRate));
    // At or below the threshold the drive stage is skipped altogether, and samples reach the
    // filter unshaped.
    const bool drive = applied.driveDb > driveOnAboveDb;
    const int filtered = std::min (numChannels, numFilteredChannels);

    switch (applied.mode)
    {
        case lowPass:  processForMode<lowPass> (channels, filtered, numSamples, drive); break;
        case bandPass: processForMode<bandPass> (channels, filtered, numSamples, drive); break;
        case highPass: processForMode<highPass> (channels, filtered, numSamples, drive); break;
        default:       processForMode<notch> (channels, filtered, numSamples, drive); break;
    }
}
