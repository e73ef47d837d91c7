#pragma once

#include "Plugin.h"

namespace audio_engine
{
// The channel meter. It has no properties; measuring arrives with processing.
class LevelMeterPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "level" };

    explicit LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Level Meter"; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override {}
};
} // namespace audio_engine
