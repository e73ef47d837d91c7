/*
 * Runs one block through MIDI routing, de-click and trim, and on the master bus also meters it and
 * copies it to the tap. The sample rate is shared through an atomic: prepare stores it, held to at
 * least 8000, and the arm calls and the tap write read it back. The two free functions at the end
 * only forward to the bus's MIDI route.
 */
#include "mixer/MixBusProcessor.h"

#include <algorithm>
#include <cmath>

MixBusProcessor::MixBusProcessor (MidiRouteTable& routeTable)
    : midiRoute (routeTable),
      tapTarget (&masterTap())
{
    // Gives the loudness meter a rate at once, so the object can process before the first outside
    // call to prepare.
    prepare (48000.0, 512);
}

void MixBusProcessor::prepare (double newSampleRate, int /*blockSize*/)
{
    const double rate = std::max (newSampleRate, minSampleRate);
    sampleRate.store (rate, std::memory_order_relaxed);

    loudness.prepare (rate);
}

void MixBusProcessor::process (juce::AudioBuffer<float>* buffer, int startSample, int numSamples,
                               MidiEventBuffer* midi, float gainDb) noexcept
{
    if (midi != nullptr)
        processMidi (*midi);

    if (buffer != nullptr && numSamples > 0)
        processAudio (*buffer, startSample, numSamples, gainDb);
}

void MixBusProcessor::processAudio (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float gainDb) noexcept
{
    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    // The order matters: loudness and tap come last, so they see the block as it leaves the bus,
    // de-clicked and trimmed.
    declick.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), startSample, numSamples);
    applyTrim (buffer, startSample, numSamples, gainDb);

    if (isMasterBus())
    {
        loudness.process (buffer, startSample, numSamples);
        tapTarget->write (buffer, startSample, numSamples, getSampleRate());
    }
}

void MixBusProcessor::applyTrim (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float gainDb) noexcept
{
    const double dB = (double) gainDb;

    if (std::abs (dB) < 0.000001)
        return;

    // pow runs only when the dB value changes. For example, -20 dB gives 10^-1 = 0.1, which later
    // blocks reuse. The starting pair, 0 dB and 1.0, already agrees.
    if (dB != cachedGainDb)
    {
        cachedGainDb = dB;
        cachedGain = std::pow (10.0, dB / 20.0);
    }

    // Each sample widened, scaled in double and rounded once; one pass, in place.
    const double gain = cachedGain;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* samples = buffer.getWritePointer (ch, startSample);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = (float) (gain * (double) samples[i]);
    }
}

void MixBusProcessor::armDeclickEnvelope (float fadeOutMs, float holdMs, float fadeInMs, bool untilReleased) noexcept
{
    declick.arm (DeclickEnvelope::lengthsForEnvelope (fadeOutMs, holdMs, fadeInMs, getSampleRate()), untilReleased);
}

void MixBusProcessor::armDeclick (float ms, bool untilReleased) noexcept
{
    declick.arm (DeclickEnvelope::lengthsForDuration (ms, getSampleRate()), untilReleased);
}

int setMidiRouteOwner (MixBusProcessor& mixBus, uint64_t trackId)
{
    return mixBus.getMidiRoute().setOwner (trackId);
}

int setMidiRouteSource (MixBusProcessor& mixBus, uint64_t trackId)
{
    return mixBus.getMidiRoute().setSource (trackId);
}
