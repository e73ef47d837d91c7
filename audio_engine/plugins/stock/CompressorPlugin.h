/*
 * Declares a compressor plug-in with a separate make-up gain stage, both fed from automatable
 * parameters.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
class CompressorPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "compressor" };

    explicit CompressorPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Compressor"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    // Assigned in the constructor, which also sets the ranges and defaults.
    AutomatableParameter *threshold, *ratio, *attack, *release, *makeup;

private:
    juce::dsp::Compressor<float> compressor;
    // A stage of its own, since JUCE's compressor has no make-up control.
    juce::dsp::Gain<float> makeupGain;
    int maxBlock = 512;

    void applyParameters() noexcept;
};
} // namespace audio_engine
