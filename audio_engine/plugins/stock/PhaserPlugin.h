/*
 * Declares a phaser plugin that wraps a JUCE processor and exposes its settings as automatable
 * parameters.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
class PhaserPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "phaser" };

    explicit PhaserPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Phaser"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter *rate, *depth, *centreFreq, *feedback, *mix;

private:
    juce::dsp::Phaser<float> processor;
    // Replaced in initialise by the size the processor was prepared with; rendering depends on the
    // two matching.
    int maxBlock = 512;

    void applyParameters() noexcept;
};
} // namespace audio_engine
