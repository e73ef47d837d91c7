/*
 * Mixes the sends of one block into stereo buses and hands the sums to the returns. prepare
 * allocates the buffers, and clear, addFrom and addTo then work only inside them, skipping a
 * request that does not fit the prepared buses or block size. Within a block the order matters:
 * clear first, then the sends, then the returns, as a return gets only what was added before it
 * ran.
 */
#include "AuxBusSums.h"

#include "GainRamp.h"

namespace audio_engine
{
void AuxBusSums::prepare (int numBuses, int blockSize)
{
    maxBlockSize = juce::jmax (0, blockSize);
    // This frees the old buffers, so pointers taken from getBus earlier must not be used after it.
    buses.clear();
    buses.reserve ((size_t) juce::jmax (0, numBuses));
    for (int i = 0; i < numBuses; ++i)
    {
        buses.emplace_back (numChannels, maxBlockSize);
        // A new AudioBuffer's samples are not initialised.
        buses.back().clear();
    }
}

void AuxBusSums::clear() noexcept
{
    for (auto& bus : buses)
        bus.clear();
}

juce::AudioBuffer<float>* AuxBusSums::getBus (int busNumber) noexcept
{
    return juce::isPositiveAndBelow (busNumber, getNumBuses()) ? &buses[(size_t) busNumber] : nullptr;
}

const juce::AudioBuffer<float>* AuxBusSums::getBus (int busNumber) const noexcept
{
    return juce::isPositiveAndBelow (busNumber, getNumBuses()) ? &buses[(size_t) busNumber] : nullptr;
}

void AuxBusSums::addFrom (int busNumber, const juce::AudioBuffer<float>& source, int startSample, int numSamples,
                          float startGain, float endGain) noexcept
{
    auto* bus = getBus (busNumber);
    const int sourceChannels = source.getNumChannels();
    if (bus == nullptr || sourceChannels == 0 || ! isValidRange (startSample, numSamples)
        || startSample + numSamples > source.getNumSamples())
        return;

    // Of a source with more than two channels only the first two are read.
    for (int ch = 0; ch < numChannels; ++ch)
        addWithLinearGainRamp (bus->getWritePointer (ch, startSample),
                               source.getReadPointer (juce::jmin (ch, sourceChannels - 1), startSample), numSamples,
                               startGain, endGain);
}

void AuxBusSums::addTo (int busNumber, juce::AudioBuffer<float>& dest, int startSample, int numSamples) const noexcept
{
    auto* bus = getBus (busNumber);
    if (bus == nullptr || ! isValidRange (startSample, numSamples) || startSample + numSamples > dest.getNumSamples())
        return;

    // A mono destination gets bus channel 0 alone, not a mix of both.
    for (int ch = 0; ch < juce::jmin (numChannels, dest.getNumChannels()); ++ch)
        dest.addFrom (ch, startSample, *bus, ch, startSample, numSamples);
}
} // namespace audio_engine
