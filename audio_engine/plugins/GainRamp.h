#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace audio_engine
{
// Gain changes spread linearly over a block so a step never clicks: sample i of n gets
// startGain + (endGain - startGain) (i + 1) / n, so the block ends exactly on endGain.
inline void applyLinearGainRamp (float* samples, int numSamples, float startGain, float endGain) noexcept
{
    if (startGain == endGain)
    {
        // Unity is the common case (faders and trims at 0 dB): x * 1 is x, so skip the pass.
        if (startGain != 1.0f)
            juce::FloatVectorOperations::multiply (samples, startGain, numSamples);
        return;
    }

    const float step = (endGain - startGain) / (float) numSamples;
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= startGain + step * (float) (i + 1);
}

inline void addWithLinearGainRamp (float* dest, const float* source, int numSamples, float startGain,
                                   float endGain) noexcept
{
    if (startGain == endGain)
    {
        if (startGain == 1.0f)
            juce::FloatVectorOperations::add (dest, source, numSamples);
        else
            juce::FloatVectorOperations::addWithMultiply (dest, source, startGain, numSamples);
        return;
    }

    const float step = (endGain - startGain) / (float) numSamples;
    for (int i = 0; i < numSamples; ++i)
        dest[i] += source[i] * (startGain + step * (float) (i + 1));
}
} // namespace audio_engine
