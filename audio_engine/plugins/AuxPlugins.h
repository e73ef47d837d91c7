#pragma once

#include "Plugin.h"

namespace audio_engine
{
// Adds its input, scaled by the send level, into aux bus "busNumber" of the context's AuxBusSums;
// audio passes unchanged. The send gain ramps from the previous block's across the block.
class AuxSendPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "auxsend" };

    explicit AuxSendPlugin (const PluginCreationInfo&);
    ~AuxSendPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Aux Send"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    int getBusNumber() const { return busNumber.get(); }
    void setBusNumber (int);
    float getGainDb() const;
    void setGainDb (float dB);   // same law as the volume fader

    juce::CachedValue<int> busNumber;
    juce::CachedValue<float> sendLevel;
    AutomatableParameter* sendLevelParam = nullptr;

private:
    std::atomic<int> busForAudio { 0 };
    float lastGain = 0.0f;

    void statePropertyChanged (const juce::Identifier&) override;
};

// Adds the whole sum of aux bus "busNumber" at its place in the chain.
class AuxReturnPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "auxreturn" };

    explicit AuxReturnPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Aux Return"; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    int getBusNumber() const { return busNumber.get(); }
    void setBusNumber (int);

    juce::CachedValue<int> busNumber;

private:
    std::atomic<int> busForAudio { 0 };

    void statePropertyChanged (const juce::Identifier&) override;
};
} // namespace audio_engine
