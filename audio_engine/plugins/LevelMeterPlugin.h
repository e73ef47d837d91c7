#pragma once

#include "LevelMeasurer.h"
#include "Plugin.h"

namespace audio_engine
{
// The channel meter: measures the signal at its place in the chain and passes it on unchanged.
class LevelMeterPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "level" };

    explicit LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Level Meter"; }
    void initialise (const PluginInitialisationInfo& info) override { measurer.initialise (info.sampleRate); }
    void deinitialise() override {}

    // An offline render's meters are private instances: with no client to read them, measuring is
    // wasted work (live meters always measure, so a client added later starts from the true level).
    void applyToBuffer (const PluginRenderContext& context) override
    {
        if (context.isRendering && ! measurer.hasClients())
            return;
        if (context.destBuffer != nullptr)
            measurer.processBuffer (*context.destBuffer, context.bufferStartSample, context.bufferNumSamples);
    }

    // No more signal passes: the meters read silence at once rather than the last level.
    bool chainWentIdle() noexcept override { return measurer.publishSilence(); }

    LevelMeasurer& getLevelMeasurer() noexcept { return measurer; }

private:
    LevelMeasurer measurer;
};
} // namespace audio_engine
