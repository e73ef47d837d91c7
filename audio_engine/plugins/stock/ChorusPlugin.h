/*
 * Declares a chorus plug-in that pairs automatable parameters with a JUCE processor and copies the
 * first into the second before each processed buffer.
 */
#pragma once

#include "StockPlugin.h"

namespace audio_engine
{
class ChorusPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "chorus" };

    explicit ChorusPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Chorus"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    // Not initialised here: the constructor assigns each one, with its range and default.
    AutomatableParameter *rate, *depth, *centreDelay, *feedback, *mix;

private:
    juce::dsp::Chorus<float> processor;
    // Replaced by initialise.
    int maxBlock = 512;

    void applyParameters() noexcept;
};
} // namespace audio_engine
