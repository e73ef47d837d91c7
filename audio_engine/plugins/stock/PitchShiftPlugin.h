#pragma once

#include "StockPlugin.h"

#include <limits>
#include <vector>

namespace audio_engine
{
// Real-time pitch shift with a fixed latency: a delay line read by two heads that glide at the pitch
// ratio, each over a 40 ms grain with a sin^2 window, half a grain apart (the classic two-head shifter),
// their delays centred on the latency; a head starting a grain moves by up to 5 ms to start in phase
// with the other (so a tone does not beat at the grain rate). The latency is set when the plug-in is
// initialised (half a grain plus 8 ms, about 28 ms) and does not depend on the semitones, so the plan
// can compensate it.
//
// Exactly that delay: at 0 semitones the output is the input delayed by the latency, sample for
// sample. Shifted, a transient (a jump of the level) is seen a latency ahead, and around it the output
// cross-fades (2 ms) to the unshifted input delayed by exactly the latency, until neither head can read
// the transient any more: so a drum hit keeps its place to the sample and is never doubled or smeared
// by a head, while sustained sound is shifted. Every parameter value may change on any block.
class PitchShiftPlugin : public StockPlugin
{
public:
    static inline const juce::String xmlTypeName { "pitchShifter" };

    explicit PitchShiftPlugin (const PluginCreationInfo&);
    ~PitchShiftPlugin() override;

    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Pitch Shifter"; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
    int getLatencySamples() override { return latency; }

    // The number of transients the shifter has passed through unshifted so far (for tests).
    int getNumTransientsPassed() const noexcept { return transientsPassed; }

    AutomatableParameter* semitones;

private:
    std::vector<float> ring[2];
    int mask = 0;
    int grain = 0, fade = 0, seek = 0, match = 0, latency = 0;
    juce::int64 now = 0;                 // samples written so far
    double headPhase = 0.0;              // head A's place in its grain, 0..1; head B is half a grain on
    double headDelay[2] {};              // each head's delay in samples
    // The transient window: output times during which the unshifted path sounds.
    juce::int64 windowStart = -1, windowEnd = -1, nextStart = -1, nextEnd = -1;
    float transientGain = 0.0f;
    float fastEnergy = 0.0f, slowEnergy = 0.0f, fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    juce::int64 lastTransient = std::numeric_limits<juce::int64>::min() / 2;
    int transientsPassed = 0;

    float read (int channel, double delay) const noexcept;
    float at (int channel, juce::int64 index) const noexcept { return ring[channel][(size_t) (index & mask)]; }
    void detectTransient (float level, double ratio) noexcept;
    float nextTransientGain() noexcept;
    void advanceHeads (double ratio) noexcept;
    double matchedDelay (double delay, double otherDelay) const noexcept;
};
} // namespace audio_engine
