#pragma once

#include "Plugin.h"

namespace audio_engine
{
// Fader law of volume and send levels: position 0 is silence, otherwise dB = 120 p - 96
// (-96..+24 dB; 0 dB at 0.8).
float faderPositionToDb (float position);
float dbToFaderPosition (float dB);   // -100 dB or below = 0
float faderPositionToGain (float position) noexcept;   // exactly 0 at position 0

// Balance pan: centre leaves both sides at unity, the far side is scaled by cos(|pan| pi / 2).
struct PanGains
{
    float left, right;
};
PanGains balancePanGains (float pan) noexcept;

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
    // Gain then pan; both ramp from the previous block's values to the current ones across the block.
    // A mono buffer gets the gain only; channels past the second get the gain only.
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    float getVolumeDb() const;
    void setVolumeDb (float dB);   // -100..+24
    float getPan() const { return pan.get(); }
    void setPan (float);           // -1..1

    bool isMasterVolumeFader() const override;

    juce::CachedValue<float> volume, pan;
    AutomatableParameter* volParam = nullptr;
    AutomatableParameter* panParam = nullptr;

private:
    float lastGain = 1.0f;
    PanGains lastPan { 1.0f, 1.0f };
};
} // namespace audio_engine
