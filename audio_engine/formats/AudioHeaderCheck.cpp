/*
 * Checks a reader's header values for plausibility before its audio is used, and returns the first
 * objection as a phrase for a message, or an empty string if there is none. The rate is tested
 * first because a later check divides by it.
 */
#include "AudioHeaderCheck.h"

#include <cmath>

namespace audio_engine
{
juce::String checkAudioHeader (const juce::AudioFormatReader& reader, juce::int64 fileSizeBytes)
{
    const auto rate = reader.sampleRate;
    if (! std::isfinite (rate) || rate < AudioHeaderLimits::minSampleRate || rate > AudioHeaderLimits::maxSampleRate)
        return "its sample rate (" + juce::String (rate) + " Hz) is outside 1 kHz to 768 kHz";
    if (reader.numChannels == 0 || reader.numChannels > AudioHeaderLimits::maxChannels)
        return "its channel count (" + juce::String (reader.numChannels) + ") is outside 1 to "
               + juce::String (AudioHeaderLimits::maxChannels);
    if (reader.lengthInSamples <= 0)
        return "it holds no samples";

    const auto name = reader.getFormatName();
    const bool uncompressed = name.containsIgnoreCase ("WAV") || name.containsIgnoreCase ("AIFF");
    if (uncompressed)
    {
        // Stereo at 24 bits takes 2 * 3 = 6 bytes a frame, so 1000000 frames need 6000000 bytes.
        // Doubles keep a huge claimed length from overflowing the product.
        const auto bytesPerFrame = (double) reader.numChannels * juce::jmax (1u, reader.bitsPerSample / 8);
        if ((double) reader.lengthInSamples * bytesPerFrame > (double) fileSizeBytes)
            return "its header claims " + juce::String (reader.lengthInSamples) + " samples, more than the file holds";
    }
    else if ((double) reader.lengthInSamples / rate > AudioHeaderLimits::maxCompressedHours * 3600.0)
    {
        return "its header claims more than 12 hours of audio";
    }
    return {};
}
} // namespace audio_engine
