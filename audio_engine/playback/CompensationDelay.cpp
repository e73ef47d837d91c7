/*
 * Delays two channels by swapping each block with a ring exactly as long as the delay, so what
 * comes out of a slot went in that many samples earlier. process() runs both channels from one
 * shared position, then shapes the first real audio with an optional fade. processInto() copies
 * into another buffer first and delays it there.
 */
#include "CompensationDelay.h"

#include <algorithm>
#include <cmath>

namespace audio_engine
{
CompensationDelay::CompensationDelay (int delaySamples, int fadeInSamples) : delay (juce::jmax (0, delaySamples))
{
    // The zeros are the silence the line gives out first; fadeInFirstAudio relies on there being
    // exactly this many.
    for (auto& channel : ring)
        channel.assign ((size_t) delay, 0.0f);
    fadeLength = delay > 0 ? juce::jmax (0, fadeInSamples) : 0;
}

void CompensationDelay::delayChannel (float* samples, int channel, int numSamples) noexcept
{
    auto* line = ring[channel].data();
    int pos = position;
    for (int done = 0; done < numSamples;)
    {
        // Each run stops at the end of the ring: with delay 3, position 2 and 4 samples, the runs
        // are 1 and 3.
        const int run = juce::jmin (numSamples - done, delay - pos);
        std::swap_ranges (samples + done, samples + done + run, line + pos);   // out: the old, in: the new
        done += run;
        pos = (pos + run) % delay;
    }
}

void CompensationDelay::fadeInFirstAudio (float* const* channels, int numSamples) noexcept
{
    // Output sample i left the line after samplesPushed + i inputs; the first `delay` of them are the
    // silence the line was made with, the next fadeLength are faded in.
    for (int i = 0; i < numSamples; ++i)
    {
        // With a fade length of 3, indices 0, 1 and 2 get gains of about 0.146, 0.5 and 0.854;
        // index 3 is left alone.
        const auto index = samplesPushed + i - delay;
        if (index >= fadeLength)
            return;
        const float gain = index < 0 ? 0.0f
                                     : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) (index + 1) / (float) (fadeLength + 1));
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}

void CompensationDelay::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay == 0 || numSamples <= 0 || buffer.getNumChannels() < numChannels)
        return;

    float* channels[numChannels] { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    for (int ch = 0; ch < numChannels; ++ch)
        delayChannel (channels[ch], ch, numSamples);
    // Moved on only after both channels, which must start from the same slot.
    position = (int) ((position + numSamples) % delay);

    if (fadeLength > 0 && samplesPushed < (juce::int64) delay + fadeLength)
        fadeInFirstAudio (channels, numSamples);
    samplesPushed = juce::jmin (samplesPushed + numSamples, (juce::int64) delay + fadeLength + 1);
}

void CompensationDelay::processInto (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest, int numSamples) noexcept
{
    // A mono source feeds both channels.
    for (int ch = 0; ch < numChannels; ++ch)
        dest.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), 0, numSamples);
    process (dest, numSamples);
}
} // namespace audio_engine
