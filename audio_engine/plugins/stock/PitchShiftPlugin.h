#pragma once

#include "StockPlugin.h"

#include <memory>
#include <vector>

namespace soundtouch
{
class SoundTouch;
}

namespace audio_engine
{
// Real-time pitch shift through SoundTouch. The output lags by the shifter's latency (not compensated).
class PitchShiftPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "pitchShifter" };

    explicit PitchShiftPlugin (const PluginCreationInfo&);
    ~PitchShiftPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Pitch Shifter"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter* semitones;

private:
    static constexpr int chunkSize = 1024;
    std::unique_ptr<soundtouch::SoundTouch> shifter;
    std::vector<float> interleaved;
    float appliedSemitones = 0.0f;
    int startThreshold = 0;   // output starts once this much is queued, so bursts never leave a gap
    bool outputStarted = false;

    void prime (double sampleRate);
};
} // namespace audio_engine
