#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace audio_engine
{
// Header values the program accepts from an audio file it did not write.
struct AudioHeaderLimits
{
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 768000.0;
    static constexpr unsigned int maxChannels = 64;
    static constexpr double maxCompressedHours = 12.0;
};

// Empty when the reader's header is sane; otherwise why the file is refused. A sample rate outside
// 1 kHz..768 kHz, no channels or too many, no samples, or more samples than the file can hold (an
// uncompressed file) or than 12 hours (a compressed one) are refused.
juce::String checkAudioHeader (const juce::AudioFormatReader&, juce::int64 fileSizeBytes);
} // namespace audio_engine
