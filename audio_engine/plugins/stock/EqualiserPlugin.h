/*
 * Declares a four-band equaliser and the second-order filter section it is built from. The plugin
 * keeps one section per band, together with the parameter values its coefficients were computed
 * from, and both channels share those coefficients.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
// Biquad in transposed direct form II; coefficients normalised so a0 = 1.
struct Biquad
{
    // These defaults pass the signal through unchanged until a shape is set.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {}, z2[2] {};

    // Audio EQ cookbook shapes; frequency is clamped below Nyquist.
    void setLowShelf (double sampleRate, double frequency, double q, double gainDb) noexcept;
    void setHighShelf (double sampleRate, double frequency, double q, double gainDb) noexcept;
    void setPeak (double sampleRate, double frequency, double q, double gainDb) noexcept;
    void reset() noexcept;

    float processSample (int channel, float x) noexcept
    {
        const double in = x;
        const double out = b0 * in + z1[channel];
        // This must come before the z2 update, since it needs z2 from the previous sample.
        z1[channel] = b1 * in - a1 * out + z2[channel];
        z2[channel] = b2 * in - a2 * out;
        return (float) out;
    }
};

class EqualiserPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "4bandEq" };

    explicit EqualiserPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "4-Band Equaliser"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter *lowFreq, *lowGain, *lowQ;
    AutomatableParameter *mid1Freq, *mid1Gain, *mid1Q;
    AutomatableParameter *mid2Freq, *mid2Gain, *mid2Q;
    AutomatableParameter *highFreq, *highGain, *highQ;

private:
    static constexpr int numBands = 4;
    Biquad bands[numBands];
    // Frequency, gain and Q last turned into coefficients for each band. The initial zeros are no
    // valid Q, but initialise forces the first calculation anyway.
    float lastValues[numBands][3] {};
    double sampleRate = 48000.0;

    AutomatableParameter* bandParams (int band, int which) const noexcept;
    void updateCoefficients (bool force) noexcept;
};
} // namespace audio_engine
