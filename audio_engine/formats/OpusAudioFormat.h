#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace audio_engine
{
// Ogg Opus files. Writing goes through libopusenc (any input rate 8000..192000 is resampled by the
// encoder; 1 or 2 channels in mapping family 0, up to 8 in family 1; float input). Reading goes
// through libopusfile and always yields 48000 Hz float samples; it is seekable and exposes the
// stream's comments as metadata under the same keys the Ogg Vorbis format uses ("encoder",
// "id3title", "id3artist", "id3album"; other comments under their own upper-case names).
class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();

    // Quality option index 0 is the encoder's automatic bitrate, the others total bitrates.
    static juce::StringArray qualityOptionNames();
    // 0 for "Auto", else the total bitrate in bits per second.
    static int bitrateForQualityIndex (int qualityOptionIndex);

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override { return qualityOptionNames(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double sampleRate, unsigned int numberOfChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;
};
} // namespace audio_engine
