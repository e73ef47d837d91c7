/*
 * Declares a reverb effect whose settings are read afresh from its parameters for each block.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
class ReverbPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "reverb" };

    explicit ReverbPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Reverb"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    // "dry" 1 with "wet" 0 is bit-transparent.
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter *roomSize, *damping, *wet, *dry, *width;

private:
    juce::dsp::Reverb reverb;
    // The longest piece handed to the reverb in one call; initialise replaces it with the prepared
    // block size, at least 1.
    int maxBlock = 512;

    juce::dsp::Reverb::Parameters currentParameters() const noexcept;
};
} // namespace audio_engine
