#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace audio_engine
{
// A fast path for the most common clip sources: uncompressed WAV (8, 16, 24 or 32-bit integers, 32-bit
// floats). It reads the sample data ahead in 64 kB positioned reads and converts it with tight loops into
// exactly the floats JUCE's WAV reader gives (the same integer scaling), so playback and renders sound
// the same bit for bit, at a fraction of the cost. Anything else keeps JUCE's reader.
//
// Not thread-safe; one user (like AudioFormatReader).
class PcmWaveReader
{
public:
    // Null unless `reference` is JUCE's reader of this WAV file and this reader finds the same data
    // (channels, sample format, length).
    static std::unique_ptr<PcmWaveReader> open (const juce::File&, const juce::AudioFormatReader& reference);
    ~PcmWaveReader();

    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getLengthInSamples() const noexcept { return lengthInSamples; }

    // As AudioFormatReader::read (float* const*, numDestChannels, start, num): channels beyond the
    // file's are left untouched, frames outside the file are silent.
    void read (float* const* dest, int numDestChannels, juce::int64 startSample, int numSamples) noexcept;

private:
    PcmWaveReader() = default;

    int fd = -1;
    juce::int64 dataStart = 0, lengthInSamples = 0;
    int numChannels = 0, bytesPerSample = 0, bytesPerFrame = 0;
    bool isFloat = false;
    // A window of the file's interleaved frames [windowStart, windowStart + windowFrames), read ahead
    // in one go: clips are read a block at a time, mostly forwards.
    std::vector<char> window;
    juce::int64 windowStart = 0;
    int windowCapacity = 0, windowFrames = 0;

    void fillWindow (juce::int64 firstFrame) noexcept;
    void convert (float* const* dest, int numDestChannels, int offset, const char* frames, int numFrames) const noexcept;
};
} // namespace audio_engine
