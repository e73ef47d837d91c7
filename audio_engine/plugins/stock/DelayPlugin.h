#pragma once

#include "StockPlugin.h"

#include <vector>

namespace audio_engine
{
// Stereo delay line of up to 2 s. "syncBeats" above 0 sets the time in beats of the edit's tempo at the
// start position (read at initialise) instead of "timeMs".
class DelayPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "delay" };
    static constexpr double maxDelaySeconds = 2.0;

    explicit DelayPlugin (const PluginCreationInfo&);

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Delay"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    // Each echo comes a delay after the last, whatever the time is turned to meanwhile.
    double getSilentGapSeconds() override { return maxDelaySeconds; }

    // The delay in seconds the current values give (tempo as of the last initialise).
    double getDelaySeconds() const noexcept;

    AutomatableParameter *timeMs, *syncBeats, *feedback, *mix;

private:
    std::vector<float> lines[2];
    int lineLength = 0, writePos = 0;
    double sampleRate = 48000.0, bpm = 120.0;
    float currentDelaySamples = 0.0f;
};
} // namespace audio_engine
