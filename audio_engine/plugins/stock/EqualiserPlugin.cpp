/*
 * Filters audio in place through four second-order sections in series: a low shelf, two peaks and
 * a high shelf. At the start of a block the current parameter values are compared with those last
 * used, and only bands that changed get new coefficients. Sample history lives in each section and
 * survives such changes, so moving a control does not restart the filter. The coefficients depend
 * on the sample rate, so initialise has to run before rendering at a new rate.
 */
#include "EqualiserPlugin.h"

namespace audio_engine
{
namespace
{
// The upper limit keeps the angle computed from the frequency below pi, where the sine stays
// positive and the filters stable. At 44100 Hz the cap is 19845 Hz, so a high shelf set to 20000
// Hz is pulled down slightly.
double clampFrequency (double sampleRate, double frequency) noexcept
{
    return juce::jlimit (10.0, sampleRate * 0.45, frequency);
}
} // namespace

void Biquad::setLowShelf (double sampleRate, double frequency, double q, double gainDb) noexcept
{
    // Dividing by 40 instead of 20 makes A the square root of the amplitude gain, because the
    // shelf reaches A squared at its low end. For +6 dB, A is about 1.413 and its square about
    // 1.995.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * clampFrequency (sampleRate, frequency) / sampleRate;
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), sA = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1) + (A - 1) * cw + sA;
    b0 = A * ((A + 1) - (A - 1) * cw + sA) / a0;
    b1 = 2 * A * ((A - 1) - (A + 1) * cw) / a0;
    b2 = A * ((A + 1) - (A - 1) * cw - sA) / a0;
    a1 = -2 * ((A - 1) + (A + 1) * cw) / a0;
    a2 = ((A + 1) + (A - 1) * cw - sA) / a0;
}

void Biquad::setHighShelf (double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * clampFrequency (sampleRate, frequency) / sampleRate;
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), sA = 2.0 * std::sqrt (A) * alpha;
    // Mirrors the low shelf by flipping the sign of the cosine terms, which moves the full gain
    // from 0 Hz to the top of the spectrum.
    const double a0 = (A + 1) - (A - 1) * cw + sA;
    b0 = A * ((A + 1) + (A - 1) * cw + sA) / a0;
    b1 = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
    b2 = A * ((A + 1) + (A - 1) * cw - sA) / a0;
    a1 = 2 * ((A - 1) - (A + 1) * cw) / a0;
    a2 = ((A + 1) - (A - 1) * cw - sA) / a0;
}

void Biquad::setPeak (double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * clampFrequency (sampleRate, frequency) / sampleRate;
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    // The gain multiplies alpha above and divides it below, so the response at the centre is A
    // squared. At 0 dB numerator and denominator are equal and the section passes its input
    // unchanged.
    const double a0 = 1 + alpha / A;
    b0 = (1 + alpha * A) / a0;
    b1 = -2 * cw / a0;
    b2 = (1 - alpha * A) / a0;
    a1 = -2 * cw / a0;
    a2 = (1 - alpha / A) / a0;
}

void Biquad::reset() noexcept
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
}

EqualiserPlugin::EqualiserPlugin (const PluginCreationInfo& info) : StockPlugin (info)
{
    const juce::NormalisableRange<float> gainRange { -18.0f, 18.0f }, qRange { 0.1f, 10.0f };
    lowFreq = addStockParam ("lowFreq", "Low Frequency", { 20.0f, 2000.0f }, 100.0f);
    lowGain = addStockParam ("lowGain", "Low Gain", gainRange, 0.0f);
    lowQ = addStockParam ("lowQ", "Low Q", { 0.3f, 2.0f }, 0.707f);
    mid1Freq = addStockParam ("mid1Freq", "Mid 1 Frequency", { 40.0f, 10000.0f }, 500.0f);
    mid1Gain = addStockParam ("mid1Gain", "Mid 1 Gain", gainRange, 0.0f);
    mid1Q = addStockParam ("mid1Q", "Mid 1 Q", qRange, 0.7f);
    mid2Freq = addStockParam ("mid2Freq", "Mid 2 Frequency", { 40.0f, 18000.0f }, 2500.0f);
    mid2Gain = addStockParam ("mid2Gain", "Mid 2 Gain", gainRange, 0.0f);
    mid2Q = addStockParam ("mid2Q", "Mid 2 Q", qRange, 0.7f);
    highFreq = addStockParam ("highFreq", "High Frequency", { 1000.0f, 20000.0f }, 8000.0f);
    highGain = addStockParam ("highGain", "High Gain", gainRange, 0.0f);
    highQ = addStockParam ("highQ", "High Q", { 0.3f, 2.0f }, 0.707f);
}

AutomatableParameter* EqualiserPlugin::bandParams (int band, int which) const noexcept
{
    // The row order is also the processing order, and updateCoefficients relies on the shelves
    // being first and last. Columns are frequency, gain and Q; neither index is checked.
    AutomatableParameter* const table[numBands][3] { { lowFreq, lowGain, lowQ },
                                                    { mid1Freq, mid1Gain, mid1Q },
                                                    { mid2Freq, mid2Gain, mid2Q },
                                                    { highFreq, highGain, highQ } };
    return table[band][which];
}

void EqualiserPlugin::updateCoefficients (bool force) noexcept
{
    for (int band = 0; band < numBands; ++band)
    {
        const float f = valueOf (*bandParams (band, 0)), g = valueOf (*bandParams (band, 1)),
                    q = valueOf (*bandParams (band, 2));
        auto& last = lastValues[band];
        // Exact comparison is enough here, as it only detects whether a stored value has been
        // replaced. An untouched band skips the power and trigonometric calls.
        if (! force && last[0] == f && last[1] == g && last[2] == q)
            continue;
        last[0] = f;
        last[1] = g;
        last[2] = q;
        if (band == 0)
            bands[band].setLowShelf (sampleRate, f, q, g);
        else if (band == numBands - 1)
            bands[band].setHighShelf (sampleRate, f, q, g);
        else
            bands[band].setPeak (sampleRate, f, q, g);
    }
}

void EqualiserPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // Forced, because a new sample rate invalidates the coefficients even when no parameter value
    // has moved.
    updateCoefficients (true);
    for (auto& band : bands)
        band.reset();
}

void EqualiserPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;
    updateCoefficients (false);
    auto& buffer = *context.destBuffer;
    // A section holds history for two channels only, so further channels in the buffer are left as
    // they are.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, context.bufferStartSample);
        for (int i = 0; i < context.bufferNumSamples; ++i)
        {
            // Each band takes the previous band's output. Channels can run one after the other
            // because they share coefficients but not history.
            float x = samples[i];
            for (auto& band : bands)
                x = band.processSample (ch, x);
            samples[i] = x;
        }
    }
}
} // namespace audio_engine
