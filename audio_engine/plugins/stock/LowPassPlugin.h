/*
 * Declares a filter plugin that keeps its audio history in a JUCE filter object and reads its
 * mode, cutoff and resonance from parameters as it renders.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
// 2-pole (12 dB per octave) TPT filter; "mode" below 0.5 low-pass, else high-pass.
class LowPassPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "lowpass" };

    explicit LowPassPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Low/High-Pass Filter"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    bool isHighPass() const noexcept { return valueOf (*mode) >= 0.5f; }

    AutomatableParameter *frequency, *resonance, *mode;

private:
    juce::dsp::StateVariableTPTFilter<float> filter;
    // Copy of the rate given to initialise, needed on each block to cap the cutoff.
    double sampleRate = 48000.0;

    void applyParameters() noexcept;
};
} // namespace audio_engine
