#pragma once

#include "Plugin.h"

namespace audio_engine
{
// Fader law of volume and send levels: position 0 is silence, otherwise dB = 120 p - 96
// (-96..+24 dB; 0 dB at 0.8).
float faderPositionToDb (float position);
float dbToFaderPosition (float dB);   // -100 dB or below = 0

class VolumeAndPanPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin>;

    static inline const juce::String xmlTypeName { "volume" };
    static constexpr float minimumDb = -100.0f, maximumDb = 24.0f;

    explicit VolumeAndPanPlugin (const PluginCreationInfo&);
    ~VolumeAndPanPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Volume & Pan"; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override {}
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    float getVolumeDb() const;
    void setVolumeDb (float dB);   // -100..+24
    float getPan() const { return pan.get(); }
    void setPan (float);           // -1..1

    bool isMasterVolumeFader() const override;

    juce::CachedValue<float> volume, pan;
    AutomatableParameter* volParam = nullptr;
    AutomatableParameter* panParam = nullptr;
};
} // namespace audio_engine
