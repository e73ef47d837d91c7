#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace audio_engine
{
// The sums of the aux buses for one block. The playback graph owns one per plan (a render owns its
// own), prepares it on the message thread, clears it at every block start and passes it in
// PluginRenderContext::auxBuses. Sends add into it, returns read it; bus samples are indexed like
// the chain's buffer (the context's bufferStartSample applies to both).
class AuxBusSums
{
public:
    static constexpr int numChannels = 2;

    AuxBusSums() = default;
    AuxBusSums (int numBuses, int maxBlockSize) { prepare (numBuses, maxBlockSize); }

    // Message thread: buses 0 .. numBuses - 1, silent.
    void prepare (int numBuses, int maxBlockSize);
    int getNumBuses() const noexcept { return (int) buses.size(); }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    // Audio thread, at the start of a block.
    void clear() noexcept;

    // Null for a bus number outside the prepared range.
    juce::AudioBuffer<float>* getBus (int busNumber) noexcept;
    const juce::AudioBuffer<float>* getBus (int busNumber) const noexcept;

    // Adds source samples [start, start + num) into the bus at the same positions, with a gain ramped
    // linearly from startGain to endGain (sample i gets startGain + (endGain - startGain) (i + 1) / num).
    // A mono source feeds both bus channels. Out-of-range buses or samples add nothing.
    void addFrom (int busNumber, const juce::AudioBuffer<float>& source, int startSample, int numSamples,
                  float startGain, float endGain) noexcept;

    // Adds the bus's samples [start, start + num) into dest at the same positions.
    void addTo (int busNumber, juce::AudioBuffer<float>& dest, int startSample, int numSamples) const noexcept;

private:
    std::vector<juce::AudioBuffer<float>> buses;
    int maxBlockSize = 0;

    bool isValidRange (int startSample, int numSamples) const noexcept
    {
        return startSample >= 0 && numSamples > 0 && startSample + numSamples <= maxBlockSize;
    }
};
} // namespace audio_engine
