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
// Real-time pitch shift: SoundTouch stretches time by the pitch ratio and our own resampler reads the
// result back at that ratio. (SoundTouch's own pitch setting rebuilds filters on the heap, so it
// cannot follow automation on the audio thread; its tempo setting can.) The output lags by the
// shifter's latency, which is not compensated.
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

    // Frames of stretched audio waiting for the resampler (the part of the latency we control).
    double getQueuedFrames() const noexcept { return (double) written - readPosition; }

    AutomatableParameter* semitones;

private:
    static constexpr int chunkSize = 1024;
    static constexpr int ringSize = 1 << 15;   // stretched frames waiting for the resampler
    std::unique_ptr<soundtouch::SoundTouch> stretcher;
    std::vector<float> interleaved, ring[2];
    juce::int64 written = 0;      // frames written into the ring so far
    double readPosition = 0.0;    // frame position of the resampler in the ring
    double appliedRatio = 1.0;
    double smoothedQueue = 0.0;
    int startThreshold = 0;       // output starts once this much is queued, so bursts never leave a gap
    bool outputStarted = false;

    void prime();
    void setRatio (double ratio) noexcept;
    void drainStretcher() noexcept;
    float readRing (int channel, juce::int64 index) const noexcept
    {
        return ring[channel][(size_t) (index & (ringSize - 1))];
    }
};
} // namespace audio_engine
